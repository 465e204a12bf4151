#pragma once
// The effect system's front: every draw names an effect type (0-71) and a feature mask; the manager
// reconciles the mask with what the type allows and asks the current implementation for the
// binary of that variant. The FXB implementation (ES 2) loads "k3fxb" files named after the variant;
// the fixed-function implementation (ES 1.1) makes empty binaries in memory.
//
// Static facade, main thread only. The tables are filled by BuildEffectTable and stay until the
// next build (a build while an implementation exists changes nothing).
#include "core/String.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class K3Effect;
class K3EffectBinary;
class K3EffectParameterInterface;
class K3RenderInst;
struct K3EffectParameters;

constexpr int32_t kEffectTypeCount = 72;
// The types the engine asks for by number (rows of the effect table).
constexpr int32_t kEffectTypeNormalMap3Lights = 0;
constexpr int32_t kEffectTypeNPRendering = 1;
constexpr int32_t kEffectTypeNPRenderingEnv = 2;
constexpr int32_t kEffectTypeText = 3;
constexpr int32_t kEffectTypeFXScreenSpaceUV = 10;
constexpr int32_t kEffectTypeScenePreZ = 15;
constexpr int32_t kEffectTypeScenePreZAlphaTest = 16;

// Quality levels: 0 high ("_QHi"), 1 low ("_QLo"), 2 the fixed-function technique (no suffix).
constexpr int32_t kEffectQualityHigh = 0;
constexpr int32_t kEffectQualityLow = 1;
constexpr int32_t kEffectQualityFixedFunction = 2;

// The platform kind of this build's effect records.
constexpr int32_t kEffectPlatformThisBuild = 7;

// Feature bits (static part of a variant, named in its file).
enum EffectFeature : uint32_t {
    eEffectFeatureSkinning = 0x1,        // "_SKN"
    eEffectFeatureBump = 0x2,            // "_BMP"
    eEffectFeatureSCM = 0x4,             // "_SCM"
    eEffectFeatureLighting = 0x8,        // "_LGT"
    eEffectFeatureEnv = 0x10,            // "_ENV"
    eEffectFeatureSSS = 0x20,            // "_SSS"
    eEffectFeatureDetail = 0x40,         // "_DTL"
    eEffectFeatureDetailBump = 0x80,     // "_DBMP"
    eEffectFeatureOutline = 0x100,       // "_OUT"
    eEffectFeatureVertexColor = 0x200,   // "_VCOL"
    eEffectFeatureShadow = 0x400,        // "_SDW"
    eEffectFeatureToonDetail = 0x800,    // "_TDTL"
    eEffectFeatureColorCorrect = 0x1000, // "_CC"
    eEffectFeatureTone = 0x2000,         // "_TONE"
};

// Variance bits the render state raises (the rest come from the parameter interfaces).
constexpr uint32_t kEffectVarianceAlphaBlend = 1u << 19;
constexpr uint32_t kEffectVarianceAlphaTest = 1u << 20;

class K3EffectManagerImpl {
public:
    virtual ~K3EffectManagerImpl() = default;
    virtual bool Initialize() = 0;
    // Features are already normalised.
    virtual Handle<K3EffectBinary> GetEffectBinary(int32_t type, uint32_t features, int32_t quality) = 0;
    virtual K3Effect* CreateEffect(int32_t type, int32_t technique, uint32_t features, uint32_t variance) = 0;
    virtual void BeginFrame() = 0;
};

class EffectManager {
public:
    EffectManager() = delete;

    // Whether a type number names a row of the table (0-71).
    static bool IsValidType(int32_t type) { return type >= 0 && type < kEffectTypeCount; }

    // GetEffectBinaryAtQuality at mQualityLevel.
    static Handle<K3EffectBinary> GetEffectBinary(int32_t type, uint32_t features);
    // An empty handle when the type is outside 0-71 (with a "Render" line), when the type does not
    // exist at that quality, or without an implementation; else the implementation's handle for the
    // normalised features.
    static Handle<K3EffectBinary> GetEffectBinaryAtQuality(int32_t type, uint32_t features, int32_t quality);
    // Rewrites both masks in place; a type outside 0-71 clears both.
    static void NormalizeFeatures(int32_t type, int32_t quality, uint32_t& features, uint32_t& variance);
    // The implementation's effect, else null; null for a type outside 0-71 (with a "Render" line).
    static K3Effect* CreateEffect(int32_t type, int32_t technique, uint32_t features, uint32_t variance);
    static void BeginFrame();
    // Unloads the cache's unlocked effect binaries and deletes the implementation.
    static void Shutdown();
    // Sets the quality level to 1; true.
    static bool SetQualityLevel();
    static int32_t GetQualityLevel() { return mQualityLevel; }
    static K3EffectManagerImpl* GetImpl() { return mImpl; }
    // The layout hash over the effect tables, the parameter table and the render-state layout;
    // PrepareTables keeps it in mLayoutHash.
    static uint32_t ComputeLayoutHash();
    // Fills the type table, the parameter table and the layout hash without choosing an
    // implementation (tools that write binaries); the same values BuildEffectTable stores.
    static void PrepareTables();
    // The type whose name equals the text (exact), or -1.
    static int32_t FindEffectType(const char* name);

    // The upload with change detection (defined with the effects): true when any kind changed.
    static bool ApplyParameterInterfaces(K3Effect* effect, K3RenderInst& instance,
                                         const K3EffectParameters& passParameters, uint32_t neededKinds);
    static bool ApplyParameterInterfacesFixedFunction(K3Effect* effect, K3RenderInst& instance, uint32_t neededKinds);

    static uint32_t mCurrentInterfaceKeys[8];
    static K3EffectParameterInterface* mCurrentInterfaces[8];
    static uint32_t mLayoutHash;
    static K3EffectManagerImpl* mImpl;
    static int32_t mQualityLevel;
    static const char* mEffectNames[kEffectTypeCount];
    static const char* mEffectFiles[kEffectTypeCount];
    static uint32_t mAllowedFeatures[kEffectTypeCount];
    static uint32_t mAllowedVariance[kEffectTypeCount];
    static int32_t mMaxQualityLevel[kEffectTypeCount];

private:
    static void FillTables();
};

// Fills the tables once and creates the implementation from the view's context kind; true (and
// nothing changes) while an implementation exists. False, with a "Render" line, when the
// implementation does not initialise.
bool BuildEffectTable();
// name + feature suffixes + "_QHi" (quality 0) / "_QLo" (quality 1) / nothing (other qualities).
String BuildEffectVariantName(const String& name, uint32_t features, int32_t quality);
// The suffix of every set feature bit, in the fixed suffix order (not bit order).
void AppendEffectFeatureSuffixes(String& name, uint32_t features);
// The suffix of one feature bit (0-13), or null.
const char* GetEffectFeatureSuffix(int32_t bit);
