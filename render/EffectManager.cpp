/*
 * Turns an effect type number and a feature mask into an effect binary, working from one constant
 * table with a row for each type. BuildEffectTable copies the rows into static arrays, computes
 * the layout hash and picks an implementation by context kind; before that, lookups return empty
 * handles. A lookup checks the type, compares the quality with the row's limit, passes the mask
 * through NormalizeFeatures and hands the result to the implementation. The suffix helpers spell
 * such a mask as text for variant names. Shutdown drops the implementation but leaves the arrays
 * filled.
 */
#include "render/EffectManager.h"

#include "core/ConsoleGuards.h"
#include "meta/TypeDescription.h"
#include "render/EffectManager_Impl.h"
#include "render/EffectParameters.h"
#include "render/K3EffectBinary.h"
#include "render/K3EffectScreenSpaceInterface.h"
#include "render/K3RenderStateBlock.h"
#include "render/PlatformViewServices.h"
#include "meta/resource/ObjectCache.h"

#include <cstring>

namespace {

// The row's index is the type number callers pass, so inserting or moving a row renumbers types
// and breaks the kEffectType constants.
struct EffectTypeRow {
    // Base of the variant name and the text FindEffectType matches. It can differ from the file
    // name, as FXScreenSpaceUV does from FX_ScreenSpaceUV.fx.
    const char* mpName;
    // Enters the layout hash; variant names are built from mpName instead.
    const char* mpFile;
    // Feature bits outside this mask are dropped before the other rules run. Text has 0x0, so each
    // request for it ends with an empty mask.
    uint32_t mFeatures;
    uint32_t mVariance;
    // Quality numbers grow as quality falls: 0 means only the high level exists, 1 admits high and
    // low. No row reaches 2, so a lookup at the fixed-function quality returns an empty handle.
    int32_t mMaxQuality;
};

// Type, name, source file, allowed features, allowed variance, largest quality level.
const EffectTypeRow kEffectTypes[kEffectTypeCount] = {
    {"NormalMap3Lights", "NormalMap3Lights.fx", 0x3EFF, 0x1C007F, 1},
    {"NPRendering", "NPRendering.fx", 0x3141, 0x1C0000, 1},
    {"NPRenderingEnv", "NPRenderingEnv.fx", 0x3141, 0x1C0000, 1},
    {"Text", "Text.fx", 0x0, 0x0, 1},
    {"Movie", "Movie.fx", 0x1, 0x0, 1},
    {"SceneGlowAlphaBlend", "SceneGlowAlphaBlend.fx", 0x1, 0x0, 0},
    {"SceneGlowAlphaTest", "SceneGlowAlphaTest.fx", 0x1, 0x0, 0},
    {"SceneGlow", "SceneGlow.fx", 0x1, 0x0, 0},
    {"SceneShadowBuffer", "SceneShadowBuffer.fx", 0x1, 0x63F80, 0},
    {"SceneSoftShadowBuffer", "SceneSoftShadowBuffer.fx", 0x1, 0x23F80, 0},
    {"FXScreenSpaceUV", "FX_ScreenSpaceUV.fx", 0x1, 0x0, 1},
    {"SceneShadowMap", "SceneShadowMap.fx", 0x1, 0x0, 0},
    {"SceneSoftShadowMap", "SceneSoftShadowMap.fx", 0x1, 0x0, 0},
    {"SceneSoftShadowMapClear", "SceneSoftShadowMapClear.fx", 0x0, 0x0, 1},
    {"Scene2DShadow", "Scene2DShadow.fx", 0x1, 0x0, 1},
    {"ScenePreZ", "ScenePreZ.fx", 0x1, 0x0, 1},
    {"ScenePreZAlphaTest", "ScenePreZAlphaTest.fx", 0x1, 0x0, 1},
    {"SceneDepthOfField", "SceneDepthOfField.fx", 0x1, 0x0, 0},
    {"Simple", "Simple.fx", 0x0, 0x0, 1},
    {"FX_ShadowMap0Blur", "ScreenSpaceFX\\FullScreenShadowMap0Blur.fx", 0x0, 0x0, 0},
    {"FX_ShadowMap1Blur", "ScreenSpaceFX\\FullScreenShadowMap1Blur.fx", 0x0, 0x0, 0},
    {"FX_ShadowMap2Blur", "ScreenSpaceFX\\FullScreenShadowMap2Blur.fx", 0x0, 0x0, 0},
    {"FX_ShadowMap3Blur", "ScreenSpaceFX\\FullScreenShadowMap3Blur.fx", 0x0, 0x0, 0},
    {"FX_ShadowMap4Blur", "ScreenSpaceFX\\FullScreenShadowMap4Blur.fx", 0x0, 0x0, 0},
    {"FX_ShadowMap5Blur", "ScreenSpaceFX\\FullScreenShadowMap5Blur.fx", 0x0, 0x0, 0},
    {"FX_ShadowMap6Blur", "ScreenSpaceFX\\FullScreenShadowMap6Blur.fx", 0x0, 0x0, 0},
    {"FX_ShadowMap7Blur", "ScreenSpaceFX\\FullScreenShadowMap7Blur.fx", 0x0, 0x0, 0},
    {"FX_2DShadowDiffMask", "ScreenSpaceFX\\FullScreen2DShadowDiffMask.fx", 0x0, 0x0, 1},
    {"FX_2DShadowFinal", "ScreenSpaceFX\\FullScreen2DShadowFinal.fx", 0x0, 0x0, 1},
    {"FX_Glow", "ScreenSpaceFX\\FullScreenGlow.fx", 0x0, 0x0, 0},
    {"FX_DepthOfField", "ScreenSpaceFX\\FullScreenDepthOfField.fx", 0x0, 0x0, 0},
    {"FX_DimSelection", "ScreenSpaceFX\\FullScreenDimSelection.fx", 0x0, 0x0, 1},
    {"FX_GaussianBlurX1", "ScreenSpaceFX\\FullScreenGaussianBlur.fx", 0x0, 0x2000000, 0},
    {"FX_GaussianBlurX2", "ScreenSpaceFX\\FullScreenGaussianBlurX2.fx", 0x0, 0x0, 0},
    {"FX_GaussianBlurX3", "ScreenSpaceFX\\FullScreenGaussianBlurX3.fx", 0x0, 0x0, 0},
    {"FX_GaussianBlurX4", "ScreenSpaceFX\\FullScreenGaussianBlurX4.fx", 0x0, 0x0, 0},
    {"FX_Simple", "ScreenSpaceFX\\FullScreenSimple.fx", 0x0, 0x0, 1},
    {"FX_SimpleAlpha", "ScreenSpaceFX\\FullScreenSimpleAlphaBlend.fx", 0x0, 0x0, 1},
    {"FX_Color", "ScreenSpaceFX\\FullScreenColor.fx", 0x0, 0x0, 1},
    {"FX_Levels", "ScreenSpaceFX\\FullScreenLevels.fx", 0x0, 0x0, 1},
    {"SceneNormal", "SceneNormal.fx", 0x1, 0x0, 1},
    {"SceneDepth", "SceneDepth.fx", 0x1, 0x0, 1},
    {"SceneDepthVisibility", "SceneDepthVisibility.fx", 0x1, 0x0, 1},
    {"SceneFlatColor", "SceneFlatColor.fx", 0x1, 0x0, 1},
    {"SceneEnvLighting", "SceneEnvLighting.fx", 0x3, 0x0, 1},
    {"FX_Outline", "ScreenSpaceFX\\FullScreenOutline.fx", 0x0, 0x1C000, 0},
    {"FX_FinalOutline", "ScreenSpaceFX\\FullScreenFinalOutline.fx", 0x0, 0x0, 0},
    {"FX_OutlineBlur", "ScreenSpaceFX\\FullScreenOutlineBlur.fx", 0x0, 0x0, 0},
    {"SceneFlatColorNoAlpha", "SceneFlatColorNoAlpha.fx", 0x1, 0x0, 1},
    {"SceneFlatColorClearAlpha", "SceneFlatColorClearAlpha.fx", 0x1, 0x0, 1},
    {"SceneShadowBufferAlpha", "SceneShadowBufferAlpha.fx", 0x1, 0x63F80, 0},
    {"DynamicLightMap", "DynamicLightMap.fx", 0x203, 0x60, 0},
    {"SceneShadowBufferHQ", "SceneShadowBufferHQ.fx", 0x1, 0x63F80, 0},
    {"SceneDepthOfFieldAlphaTest", "SceneDepthOfFieldAlphaTest.fx", 0x1, 0x0, 0},
    {"SceneSpotLight", "SceneSpotLight.fx", 0x1, 0x1E40000, 0},
    {"SceneSortedAlpha", "SceneSortedAlpha.fx", 0x1, 0x0, 1},
    {"FX_SortedAlpha", "ScreenSpaceFX\\FullScreenSortedAlpha.fx", 0x0, 0x0, 1},
    {"FX_Antialias", "ScreenSpaceFX\\FullScreenAntialias.fx", 0x0, 0x0, 0},
    {"FX_EdgeDetect", "ScreenSpaceFX\\FullScreenEdgeDetect.fx", 0x0, 0x0, 0},
    {"FX_EdgeLength", "ScreenSpaceFX\\FullScreenEdgeLength.fx", 0x0, 0x0, 0},
    {"FX_RadialBlur", "ScreenSpaceFX\\FullScreenRadialBlur.fx", 0x0, 0x0, 0},
    {"FX_MotionBlur", "ScreenSpaceFX\\FullScreenMotionBlur.fx", 0x0, 0x0, 0},
    {"SceneVelocity", "SceneVelocity.fx", 0x1, 0x0, 0},
    {"SceneVelocityAlpha", "SceneVelocityAlpha.fx", 0x1, 0x0, 0},
    {"FX_DepthBlur", "ScreenSpaceFX\\FullScreenDepthBlur.fx", 0x0, 0x0, 0},
    {"FX_SSAO", "ScreenSpaceFX\\FullScreenSSAO.fx", 0x0, 0x0, 0},
    {"FX_FXAA", "ScreenSpaceFX\\FullScreenFXAA.fx", 0x0, 0x0, 1},
    {"FX_DownSampleDepth", "ScreenSpaceFX\\FullScreenDownSampleDepth.fx", 0x0, 0x0, 0},
    {"FX_OcclusionUpSample", "ScreenSpaceFX\\FullScreenOcclusionUpSample.fx", 0x0, 0x0, 0},
    {"RenderNormalmapIntoLightmap_Tool", "RenderNormalmapIntoLightmap_Tool.fx", 0x2, 0x0, 0},
    {"DebugMipUsage_Tool", "DebugMipUsage_Tool.fx", 0x1, 0x0, 0},
    {"BakeVertexLighting_Tool", "BakeVertexLighting_Tool.fx", 0x0, 0x0, 0},
};

// Feature suffixes in the order they appear in a variant name (not bit order).
struct FeatureSuffix {
    // A bit index, not a mask: 10 stands for 0x400.
    int32_t mBit;
    const char* mpSuffix;
};
// The order is part of the file names the ES 2 implementation asks for, so moving an entry makes
// it look for differently named files. Mask 0x1C gives "_ENV_SCM_LGT", although SCM is the lowest
// of the three bits.
const FeatureSuffix kFeatureSuffixes[] = {
    {0, "_SKN"}, {1, "_BMP"},   {4, "_ENV"},  {2, "_SCM"}, {3, "_LGT"},  {10, "_SDW"}, {5, "_SSS"},
    {6, "_DTL"}, {11, "_TDTL"}, {7, "_DBMP"}, {8, "_OUT"}, {9, "_VCOL"}, {12, "_CC"},  {13, "_TONE"},
};

// Range check that has to come before the type indexes a table; operation only names the caller in
// the console line.
bool CheckType(int32_t type, const char* operation) {
    QV_GUARD_CAT(EffectManager::IsValidType(type), false, kConsoleLevelError, kConsoleCategoryRender,
                 "%s: effect type %d is outside 0-%d", operation, type, kEffectTypeCount - 1);
    return true;
}

} // namespace

// One slot per interface kind, compared to skip repeated uploads. The slots start at zero, so a
// kind whose key is 0 counts as unchanged until another key is stored.
uint32_t EffectManager::mCurrentInterfaceKeys[8];
// Stored together with the key and passed on as the previous interface at the next upload of that
// kind. It can be null, since ApplyParameterInterfaces records the key of a null interface too.
K3EffectParameterInterface* EffectManager::mCurrentInterfaces[8];
uint32_t EffectManager::mLayoutHash = 0;
// Created by BuildEffectTable and deleted by Shutdown. It is null outside that span, and the entry
// points test for this.
K3EffectManagerImpl* EffectManager::mImpl = nullptr;
// Starts at 0, the high level, until SetQualityLevel moves it to 1.
int32_t EffectManager::mQualityLevel = 0;
// This array and the four below are the table's columns, indexed by type, and stay null or zero
// until FillTables runs. The text pointers refer to string literals, so nothing frees them.
const char* EffectManager::mEffectNames[kEffectTypeCount];
const char* EffectManager::mEffectFiles[kEffectTypeCount];
uint32_t EffectManager::mAllowedFeatures[kEffectTypeCount];
uint32_t EffectManager::mAllowedVariance[kEffectTypeCount];
int32_t EffectManager::mMaxQualityLevel[kEffectTypeCount];

void EffectManager::FillTables() {
    for (int32_t type = 0; type < kEffectTypeCount; ++type) {
        mEffectNames[type] = kEffectTypes[type].mpName;
        mEffectFiles[type] = kEffectTypes[type].mpFile;
        mAllowedFeatures[type] = kEffectTypes[type].mFeatures;
        mAllowedVariance[type] = kEffectTypes[type].mVariance;
        mMaxQualityLevel[type] = kEffectTypes[type].mMaxQuality;
    }
}

// The order matters: the hash covers the type arrays and the parameter table, so both must be
// filled first. Hashing earlier would read null file names.
void EffectManager::PrepareTables() {
    FillTables();
    BuildEffectParameterTable();
    mLayoutHash = ComputeLayoutHash();
    InstallEffectParameterUploadHandlers();
}

// After a failed start mImpl is null again while the tables stay filled, so a later call prepares
// them once more and makes a fresh attempt.
bool BuildEffectTable() {
    if (EffectManager::mImpl)
        return true;
    EffectManager::PrepareTables();
    K3EffectManagerImpl* impl = nullptr;
    if (PlatformViewServices::Get().IsGLES2Context())
        impl = new K3EffectManagerFXBImpl();
    else
        impl = new K3EffectManagerFFImpl_GL();
    // The pointer is visible while Initialize runs, so the failure path has to clear it as well as
    // delete the object, or later calls would use freed memory.
    EffectManager::mImpl = impl;
    if (impl->Initialize())
        return true;
    ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "effect manager: the implementation did not start");
    EffectManager::mImpl = nullptr;
    delete impl;
    return false;
}

// Once this has run, GetEffectBinary returns an empty handle for types whose limit is 0, such as
// SceneGlow; those need GetEffectBinaryAtQuality with quality 0.
bool EffectManager::SetQualityLevel() {
    mQualityLevel = kEffectQualityLow;
    return true;
}

Handle<K3EffectBinary> EffectManager::GetEffectBinary(int32_t type, uint32_t features) {
    return GetEffectBinaryAtQuality(type, features, mQualityLevel);
}

Handle<K3EffectBinary> EffectManager::GetEffectBinaryAtQuality(int32_t type, uint32_t features, int32_t quality) {
    // The type is tested first because it indexes mMaxQualityLevel. SceneGlow has limit 0, so
    // quality 1 is refused (0 < 1) and quality 0 passes.
    if (!CheckType(type, "GetEffectBinary") || mMaxQualityLevel[type] < quality || !mImpl)
        return Handle<K3EffectBinary>();
    // Binaries are looked up without variance bits. NormalizeFeatures keeps SCM only beside
    // variance 0x2 or 0x8, so a lookup drops SCM whatever the caller asked for.
    uint32_t variance = 0;
    NormalizeFeatures(type, quality, features, variance);
    return mImpl->GetEffectBinary(type, features, quality);
}

// Every step sees the result of the one before.
void EffectManager::NormalizeFeatures(int32_t type, int32_t quality, uint32_t& features, uint32_t& variance) {
    if (!IsValidType(type)) {
        features = variance = 0;
        return;
    }
    // Disallowed bits go first so that they cannot trigger later rules. Example: type 0, quality
    // 1, no variance, features 0xC6A (bump, lighting, SSS, detail, shadow, toon detail) passes
    // whole here. SSS then removes lighting (0xC62), the lack of lighting removes shadow (0x862),
    // and that removes toon detail, ending at 0x62.
    uint32_t f = features & mAllowedFeatures[type];
    uint32_t v = variance & mAllowedVariance[type];
    // At high quality 0x2 and 0x4 depend on 0x8; the other qualities drop 0x8 itself and keep the
    // pair.
    if (quality == 0 && !(v & 0x8))
        v &= ~0x6u;
    if (quality != 0)
        v &= ~0x8u;
    // 0x1 needs 0x2, and with bump also 0x4. Variance 0x7 at quality 0 has already lost 0x6 above,
    // so it ends at 0 here.
    if (!(v & 0x2) || ((f & eEffectFeatureBump) && !(v & 0x4)))
        v &= ~0x1u;
    // The two bits exclude each other and 0x1 wins. It must have survived its own test first, or
    // 0x10 would be cleared for a bit that is then dropped.
    if (v & 0x1)
        v &= ~0x10u;
    if (!(v & 0x2) && !(v & 0x8))
        f &= ~uint32_t(eEffectFeatureSCM);
    // Settled before the environment test below, so that a detail-bump bit lacking detail or bump
    // cannot cost the variant its environment feature.
    if (!((f & eEffectFeatureDetail) && (f & eEffectFeatureBump)))
        f &= ~uint32_t(eEffectFeatureDetailBump);
    if (!(f & eEffectFeatureBump))
        f &= ~uint32_t(eEffectFeatureSSS);
    // Detail bump is gone before the environment test below, so environment survives at this
    // quality.
    if (quality == kEffectQualityFixedFunction)
        f &= ~uint32_t(eEffectFeatureBump | eEffectFeatureSCM | eEffectFeatureSSS | eEffectFeatureDetailBump);
    if (quality != 0) {
        if ((f & eEffectFeatureDetailBump) && (f & eEffectFeatureEnv))
            f &= ~uint32_t(eEffectFeatureEnv);
        if (v & 0x1)
            f &= ~uint32_t(eEffectFeatureSSS);
        v &= ~0x60u;
    } else {
        // At high quality 0x20 and 0x40 act as one: 0x20 alone becomes 0x60. The SSS test that
        // follows therefore needs to look at 0x20 only.
        if (v & 0x60)
            v |= 0x60;
        if ((v & 0x1) && (v & 0x4) && !(v & 0x20))
            f &= ~uint32_t(eEffectFeatureSSS);
        v &= ~0x10u;
    }
    // Has to run before the shadow and toon-detail rules, which react to the lighting bit cleared
    // here; run later, it could leave shadow without lighting.
    if (f & eEffectFeatureSSS)
        f &= ~uint32_t(eEffectFeatureLighting | eEffectFeatureEnv | eEffectFeatureDetailBump);
    if (!(f & eEffectFeatureLighting))
        f &= ~uint32_t(eEffectFeatureShadow);
    if (!((f & eEffectFeatureShadow) && (f & eEffectFeatureDetail)))
        f &= ~uint32_t(eEffectFeatureToonDetail);
    // For type 0, 0x2000 alone becomes 0 while 0x3000 stays whole.
    if ((f & eEffectFeatureTone) && !(f & eEffectFeatureColorCorrect))
        f &= ~uint32_t(eEffectFeatureTone);
    features = f;
    variance = v;
}

// Unlike the binary lookup, this passes the masks on without normalising them. Under the ES 2
// implementation the result is null even for a valid type.
K3Effect* EffectManager::CreateEffect(int32_t type, int32_t technique, uint32_t features, uint32_t variance) {
    if (!CheckType(type, "CreateEffect") || !mImpl)
        return nullptr;
    return mImpl->CreateEffect(type, technique, features, variance);
}

void EffectManager::BeginFrame() {
    if (mImpl)
        mImpl->BeginFrame();
}

void EffectManager::Shutdown() {
    if (!mImpl)
        return;
    // Cached binaries are unloaded while the implementation still exists; without a cache only
    // this step is skipped.
    if (ObjectCache* cache = ObjectCache::Get())
        cache->UnloadAllOfType(::GetTypeDescription<K3EffectBinary>());
    delete mImpl;
    mImpl = nullptr;
}

// Needs the arrays filled by FillTables. Type names are not hashed, so renaming a type while
// keeping its file leaves the result unchanged.
uint32_t EffectManager::ComputeLayoutHash() {
    uint32_t hash = 0x4B95F517u;
    for (int32_t type = 0; type < kEffectTypeCount; ++type) {
        HashLayoutText(hash, mEffectFiles[type]);
        HashLayoutWord(hash, mAllowedFeatures[type]);
        HashLayoutWord(hash, mAllowedVariance[type]);
        HashLayoutWord(hash, uint32_t(mMaxQualityLevel[type]));
    }
    HashEffectParameterTable(hash);
    K3RenderStateBlock::HashLayout(hash);
    return hash;
}

// Searches the constant table rather than the arrays, so it works before any build.
// "FXScreenSpaceUV" gives 10, while "FX_ScreenSpaceUV" gives -1.
int32_t EffectManager::FindEffectType(const char* name) {
    if (!name)
        return -1;
    for (int32_t type = 0; type < kEffectTypeCount; ++type) {
        if (strcmp(kEffectTypes[type].mpName, name) == 0)
            return type;
    }
    return -1;
}

// Expects an index: 10 gives "_SDW", while the mask 0x400 matches no entry and gives null.
const char* GetEffectFeatureSuffix(int32_t bit) {
    for (const FeatureSuffix& entry : kFeatureSuffixes) {
        if (entry.mBit == bit)
            return entry.mpSuffix;
    }
    return nullptr;
}

// Walking the suffix table instead of the mask fixes the order and ignores bits 14 and up.
void AppendEffectFeatureSuffixes(String& name, uint32_t features) {
    for (const FeatureSuffix& entry : kFeatureSuffixes) {
        if (features & (1u << entry.mBit))
            name += entry.mpSuffix;
    }
}

// Bits are spelled out without checking the type, so the mask should already be normalised.
// "NormalMap3Lights" with 0x62 at quality 1 gives "NormalMap3Lights_BMP_SSS_DTL_QLo".
String BuildEffectVariantName(const String& name, uint32_t features, int32_t quality) {
    String variant(name);
    AppendEffectFeatureSuffixes(variant, features);
    if (quality == kEffectQualityHigh)
        variant += "_QHi";
    else if (quality == kEffectQualityLow)
        variant += "_QLo";
    return variant;
}
