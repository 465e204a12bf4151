#pragma once
// The effect parameter table: the 230 numbered values an effect can take from the engine (names and
// kinds), the parameters each of the eight interface kinds supplies, the named groups the interfaces
// use, and the platform table. Built once by BuildEffectParameterTable (rebuilding yields the same
// content); read-only afterwards. Main thread only.
#include "core/SArray.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

constexpr int32_t kEffectParameterCount = 230;
constexpr int32_t kEffectParameterBits = 256;
constexpr int32_t kEffectInterfaceKindCount = 8;
constexpr int32_t kEffectPlatformCount = 9;
// The texture parameters, bound to texture units by the GLSL effects.
constexpr int32_t kFirstTextureParameter = 108;
constexpr int32_t kLastTextureParameter = 166;

enum EffectParameterKind : int32_t {
    eEffectParamNone = 0,
    eEffectParamFloat = 1,   // one float
    eEffectParamVector = 2,  // a float4 or an array of float4
    eEffectParamMatrix = 3,  // 4x4 floats
    eEffectParamTexture = 4, // a texture
};

// A set of parameter numbers: bit i of word i / 32 for parameter i. Bits 230-255 name no parameter
// but are kept. Reflected with the one member "mParameters".
struct K3EffectParameters {
    SArray<unsigned int, 8> mParameters;

    void Clear();
    // Numbers outside 0-255 are ignored.
    void Set(int32_t parameter);
    // Inline: the upload handlers ask it for every parameter they might set.
    bool Test(int32_t parameter) const {
        return parameter >= 0 && parameter < kEffectParameterBits &&
               (mParameters[parameter >> 5] >> (parameter & 31)) & 1u;
    }
    void Union(const K3EffectParameters& other);
    void Assign(const K3EffectParameters& other) { mParameters = other.mParameters; }
    bool IsEmpty() const;
    bool Intersects(const K3EffectParameters& other) const;
    // The next parameter at or after `from` that is set, or -1.
    int32_t FindNext(int32_t from) const;

    friend bool operator==(const K3EffectParameters& a, const K3EffectParameters& b) {
        return a.mParameters == b.mParameters;
    }
};

QV_TYPE_NAME(K3EffectParameters, "K3EffectParameters");
QV_DECLARE_TYPE_DESCRIPTION(K3EffectParameters);

// Fills names, kinds, interface-kind sets, named groups and the platform table.
void BuildEffectParameterTable();

// The name of a parameter ("sWorldMatrix"); null outside 0-229.
const char* GetEffectParameterName(int32_t parameter);
// The kind of a parameter; eEffectParamNone outside 0-229.
EffectParameterKind GetEffectParameterKind(int32_t parameter);
inline bool IsTextureParameter(int32_t parameter) {
    return parameter >= kFirstTextureParameter && parameter <= kLastTextureParameter;
}
// The number of a parameter name (exact match), or -1.
int32_t FindEffectParameter(const char* name);

// The parameters interface kind k supplies (0 matrices ... 7 screen space); the empty set outside 0-7.
const K3EffectParameters& GetEffectInterfaceParameters(int32_t kind);
// Bit k set when the set shares a parameter with interface kind k.
uint32_t GetParameterInterfaceMask(const K3EffectParameters& parameters);

// One row per platform kind 0-8; only the layout hash reads it.
const int32_t* GetEffectPlatformRow(int32_t platform);

// Continues a layout hash (FNV-1 over bytes, words most significant byte first) over the names and
// kinds, the platform table and the interface-kind sets.
void HashEffectParameterTable(uint32_t& hash);
void HashLayoutByte(uint32_t& hash, uint8_t byte);
void HashLayoutWord(uint32_t& hash, uint32_t word);
// Each character sign-extended to 32 bits before the XOR; nothing for null.
void HashLayoutText(uint32_t& hash, const char* text);

// Named groups, filled by BuildEffectParameterTable.
extern K3EffectParameters kEffectParamsAfterEffectValues;
extern K3EffectParameters kEffectParamsAfterEffectTextures;
extern K3EffectParameters kEffectParamsDepthOfField;
extern K3EffectParameters kEffectParamsLights;
extern K3EffectParameters kEffectParamsLight0;
extern K3EffectParameters kEffectParamsLight1;
extern K3EffectParameters kEffectParamsSH;
extern K3EffectParameters kEffectParamsShadowLight[8];
extern K3EffectParameters kEffectParamsMaterialSpecular;
extern K3EffectParameters kEffectParamsEnvMap;
extern K3EffectParameters kEffectParamsFXAA;
extern K3EffectParameters kEffectParamsAll;
