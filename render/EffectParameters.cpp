/*
 * Keeps the fixed numbering of effect parameters and answers questions about it: name to number,
 * number to name and kind, and which interface kinds a set of parameters touches. The range tables
 * are the source; BuildEffectParameterTable expands them into gKinds, the named groups and
 * gInterfaceSets, and the lookups then only read those arrays. K3EffectParameters is the bit set
 * shared by the groups, the interface sets and the mask computation. Name lookups work from
 * constant data, but kinds, sets, platform rows and the layout hash depend on the build having run
 * first.
 */
#include "render/EffectParameters.h"

#include "meta/SArrayReflection.h"
#include "meta/TypeDescriptionBuilder.h"

#include <cstring>

namespace {

// Names by number; 56 ends in a blank and 72 repeats 71, as effect binaries and the layout hash
// expect.
const char* const kParameterNames[kEffectParameterCount] = {
    "sLightMinDistance",
    "sLightInvDeltaDistance",
    "sLightIntensity",
    "sLightWrapAroundA",
    "sLightWrapAroundB",
    "sLightAmbientOcclusion",
    "sLightSpot0Intensity",
    "sLightSpot1Intensity",
    "sLightSpot2Intensity",
    "sLightSpot3Intensity",
    "sLightPositionX",
    "sLightPositionY",
    "sLightPositionZ",
    "sLight0Position",
    "sLight1Position",
    "sLight0Color",
    "sLight0SpecularColor",
    "sLight1Color",
    "sLight1SpecularColor",
    "sLight2Color",
    "sLight2SpecularColor",
    "sLight3Color",
    "sLight3SpecularColor",
    "sLightColorCorrection",
    "sSHParam0",
    "sSHSpecularHalfVecX",
    "sSHSpecularHalfVecY",
    "sSHSpecularHalfVecZ",
    "sSHSpecularColorR",
    "sSHSpecularColorG",
    "sSHSpecularColorB",
    "sLightAmbientParam",
    "sLightDirShadow0Intensity",
    "sLightDirShadow1Intensity",
    "sLightDirShadow2Intensity",
    "sLightDirShadow3Intensity",
    "sLightDirShadow4Intensity",
    "sLightDirShadow5Intensity",
    "sLightDirShadow6Intensity",
    "sLightDirShadow7Intensity",
    "sLightDirShadow0Direction",
    "sLightDirShadow1Direction",
    "sLightDirShadow2Direction",
    "sLightDirShadow3Direction",
    "sLightDirShadow4Direction",
    "sLightDirShadow5Direction",
    "sLightDirShadow6Direction",
    "sLightDirShadow7Direction",
    "sShadowColor",
    "sWorldMatrix",
    "sInvWorldMatrix",
    "sViewMatrix",
    "sInvViewMatrix",
    "sProjectionMatrix",
    "sWorldViewMatrix",
    "sWorldViewProjectionMatrix",
    "sWorldViewProjectionMatrixPrev ",
    "sLightDirShadow0Matrix",
    "sLightDirShadow1Matrix",
    "sLightDirShadow2Matrix",
    "sLightDirShadow3Matrix",
    "sLightDirShadow4Matrix",
    "sLightDirShadow5Matrix",
    "sLightDirShadow6Matrix",
    "sLightDirShadow7Matrix",
    "sLightDirShadow0ViewMatrix",
    "sLightDirShadow1ViewMatrix",
    "sLightDirShadow2ViewMatrix",
    "sLightDirShadow3ViewMatrix",
    "sLightDirShadow4ViewMatrix",
    "sLightDirShadow5ViewMatrix",
    "sLightDirShadow6ViewMatrix",
    "sLightDirShadow6ViewMatrix",
    "sLightSpot0Matrix",
    "sLightSpot1Matrix",
    "sLightSpot2Matrix",
    "sLightSpot3Matrix",
    "sLightSpot0ViewMatrix",
    "sLightSpot1ViewMatrix",
    "sLightSpot2ViewMatrix",
    "sLightSpot3ViewMatrix",
    "sScreenAspectRatio",
    "sTransposeWorldViewZ",
    "sEnvMapMatrix0",
    "sEnvMapMatrix1",
    "sEnvMapX",
    "sEnvMapY",
    "sTextureMatrix0",
    "sTextureMatrix1",
    "sTextureMatrix2",
    "sLightmapMatrix",
    "sShadowmapMatrix",
    "sCameraPosition",
    "sBackbufferParams",
    "sCameraParams",
    "sViewport",
    "sFogParams",
    "sSpotTextureMatrix0_0",
    "sSpotTextureMatrix0_1",
    "sSpotTextureMatrix0_2",
    "sSpotTextureMatrix0_3",
    "sSpotTextureMatrix1_0",
    "sSpotTextureMatrix1_1",
    "sSpotTextureMatrix1_2",
    "sSpotTextureMatrix1_3",
    "sScreenSpaceUVDepthScaling",
    "sScreenSpaceUVScaling",
    "sScreenSpaceUVTranslation",
    "sDiffuseMap",
    "sSpecularMap",
    "sNormalMap",
    "sReflectionMap",
    "sLightMap",
    "sStaticShadowMap",
    "sAmbientTexTexture",
    "sDetailMap",
    "sDetailNormalMap",
    "sBumpLightmapLookup",
    "sCartoonLightingMap",
    "sOutlineDiscontinuityMap",
    "sDynamicLightMap",
    "sBeckmannLookup",
    "sMLAALookup",
    "sSubsurfaceScatteringMap",
    "sDebugMipUsageMap",
    "sMovieTex0",
    "sMovieTex1",
    "sMovieTex2",
    "sRenderTargetMap",
    "sGaussX1Map",
    "sGaussX2Map",
    "sGaussX3Map",
    "sGaussX4Map",
    "sDepthOfFieldMap",
    "sTempTextureMap",
    "sGlowMap",
    "s2DShadowTexture",
    "s2DShadowMaskTexture",
    "sShadowMap",
    "sShadowMap1",
    "sShadowMap2",
    "sShadowMap3",
    "sShadowMap4",
    "sShadowMap5",
    "sShadowMap6",
    "sShadowMap7",
    "sShadowAccumulationBuffer",
    "sDepthtTargetMap",
    "sOutlineTargetMap",
    "sNormalTargetMap",
    "sLinearDepthMap",
    "sLinearDepthQuarterMap",
    "sBlurredLinearDepthMap",
    "sEdgesMap",
    "sEdgeLengthMap",
    "sSortedAlphaMap",
    "sOcclusionMap",
    "sOcclusionQuarterMap",
    "sFxaaConsole360TexExpBiasNegOne",
    "sFxaaConsole360TexExpBiasNegTwo",
    "sSpotLight1Map",
    "sSpotLight2Map",
    "sSpotLight3Map",
    "sSpotLight4Map",
    "sSpotMaskTexture",
    "sVelocityMap",
    "sVelocityMapPrev",
    "sShadowAccTexWidth",
    "sShadowAccTexHeight",
    "sTextureSize0",
    "sMaterialVertexParams",
    "sMaterialPixelParams",
    "sMaterialSpecularParams0",
    "sMaterialSpecularParams1",
    "sMaterialBumpScale",
    "sMaterialBumpOffset",
    "sMaterialDetailBumpScale",
    "sMaterialDetailBumpOffset",
    "sMaterialDiffuseColor",
    "sMaterialShadowIntensity",
    "sMaterialSilhouetteColor",
    "sMaterialSilhouetteSize",
    "sFogColor",
    "sSubsurfaceScatteringParameters",
    "sColorPlaneColor",
    "sTonemapParams",
    "sAmbientOcclusionParams",
    "sLightmapParams",
    "sVertexColorParams",
    "sAlphaParams",
    "sDepthOfFieldFar",
    "sDepthOfFieldNear",
    "sDepthOfFieldFarRamp",
    "sDepthOfFieldNearRamp",
    "sGlowIntensity",
    "s2DShadowNear",
    "s2DShadowFar",
    "sFXColorPlaneColor",
    "levelsWhite",
    "levelsBlack",
    "levelsIntensity",
    "levelsSatR",
    "levelsSatG",
    "levelsSatB",
    "levelsSatRGB",
    "sDimSelectionIntensity",
    "sDeltaU",
    "sDeltaV",
    "sBackgroundStrenght",
    "sContourStrenght",
    "sCartoonNearZ",
    "sCartoonFarZ",
    "sOutlineDistFader",
    "sOutlineDistFaderColors",
    "sOutlineAlpha",
    "sFXCameraParameters",
    "sFXAmbientOcclusionParams",
    "sFxaaConsoleRcpFrameOpt",
    "sFxaaConsoleRcpFrameOpt2",
    "sFxaaConsole360RcpFrameOpt2",
    "sFxaaConsole360ConstDir",
    "sEnvLightPivotPoint",
    "sEnvLightUseSphericalNormals",
    "sRadialBlurParam0",
    "sRadialBlurParam1",
    "sMotionBlurScale",
    "sMotionBlurIntensity",
    "sSHParam123",
    "sSHParam45678",
    "sSkinningMatrices",
};

// Inclusive ranges of parameter numbers.
struct ParameterRange {
    int32_t mFirst;
    // Belongs to the range too: {6, 9} stands for 6, 7, 8 and 9, and {81, 81} for the single
    // parameter 81.
    int32_t mLast;
};

// The float, vector, matrix and texture ranges together cover 0-229 with no gap and no overlap.
// Keep it so: a number left out stays eEffectParamNone, and one listed twice takes the kind that
// is set last.
constexpr ParameterRange kFloatRanges[] = {{6, 9},     {32, 39},   {81, 81},   {105, 106}, {167, 168}, {179, 179},
                                           {181, 181}, {190, 196}, {198, 214}, {222, 222}, {225, 226}};
constexpr ParameterRange kVectorRanges[] = {{0, 5},     {10, 31},   {40, 48},   {82, 104},  {107, 107}, {169, 178},
                                            {180, 180}, {182, 189}, {197, 197}, {215, 221}, {223, 224}, {227, 229}};
constexpr ParameterRange kMatrixRanges[] = {{49, 80}};
// Built from the header's limits, so a parameter's kind and IsTextureParameter cannot disagree
// when the limits move.
constexpr ParameterRange kTextureRanges[] = {{kFirstTextureParameter, kLastTextureParameter}};

// The interface tables from here on place a parameter in at most one of the eight kinds, so each
// bit of an interface mask points to a distinct supplier. Moving a parameter means removing it
// from one table and adding it to another. 167 and 168 are in no table.
constexpr ParameterRange kMatricesKind[] = {{49, 56}, {82, 86}, {92, 96}, {182, 182}, {195, 196}};
constexpr ParameterRange kSkinningKind[] = {{229, 229}};
constexpr ParameterRange kMaterialKind[] = {{48, 48}, {170, 181}, {183, 186}, {189, 189}, {194, 194}, {221, 222}};
constexpr ParameterRange kTexturesKind[] = {{81, 81},   {87, 91},   {105, 119}, {121, 121},
                                            {123, 127}, {146, 146}, {169, 169}};
constexpr ParameterRange kLightsKind[] = {{0, 5}, {10, 31}, {187, 188}, {227, 228}};
constexpr ParameterRange kShadowLightsKind[] = {{32, 47}, {57, 72}, {138, 145}};
constexpr ParameterRange kSpotLightsKind[] = {{6, 9}, {73, 80}, {97, 104}, {160, 164}};
constexpr ParameterRange kAfterEffectTextures[] = {{120, 120}, {122, 122}, {128, 137}, {147, 159}, {165, 166}};
constexpr ParameterRange kAfterEffectValues[] = {{205, 220}};
// 197-220 takes in 205-220 again, which kAfterEffectValues already lists. The overlap has no
// effect because ranges are ORed into the set. 190-193 are the same numbers as
// kEffectParamsDepthOfField.
constexpr ParameterRange kScreenSpaceRest[] = {{190, 193}, {197, 220}, {223, 226}};

EffectParameterKind gKinds[kEffectParameterCount];
K3EffectParameters gInterfaceSets[kEffectInterfaceKindCount];
// Lets GetEffectInterfaceParameters return a reference even for a kind outside 0-7.
const K3EffectParameters kEmptySet{};
int32_t gPlatformTable[kEffectPlatformCount][3];

// Only adds bits and never removes any, so the caller must clear a set that is to hold nothing but
// these ranges.
template <size_t Count>
void AddRanges(K3EffectParameters& set, const ParameterRange (&ranges)[Count]) {
    for (const ParameterRange& range : ranges) {
        for (int32_t p = range.mFirst; p <= range.mLast; ++p)
            set.Set(p);
    }
}

// Writes gKinds without a bounds check, unlike K3EffectParameters::Set, so every range passed here
// must stay within 0-229.
template <size_t Count>
void SetKinds(const ParameterRange (&ranges)[Count], EffectParameterKind kind) {
    for (const ParameterRange& range : ranges) {
        for (int32_t p = range.mFirst; p <= range.mLast; ++p)
            gKinds[p] = kind;
    }
}

// The order of the list and repeated numbers make no difference, since Set ORs each bit in.
K3EffectParameters Make(std::initializer_list<int32_t> parameters) {
    K3EffectParameters set;
    for (int32_t p : parameters)
        set.Set(p);
    return set;
}

} // namespace

K3EffectParameters kEffectParamsAfterEffectValues;
K3EffectParameters kEffectParamsAfterEffectTextures;
K3EffectParameters kEffectParamsDepthOfField;
K3EffectParameters kEffectParamsLights;
K3EffectParameters kEffectParamsLight0;
K3EffectParameters kEffectParamsLight1;
K3EffectParameters kEffectParamsSH;
// Indexed by the shadow light's number, 0-7.
K3EffectParameters kEffectParamsShadowLight[8];
K3EffectParameters kEffectParamsMaterialSpecular;
K3EffectParameters kEffectParamsEnvMap;
K3EffectParameters kEffectParamsFXAA;
K3EffectParameters kEffectParamsAll;

void K3EffectParameters::Clear() { mParameters = SArray<unsigned int, 8>{}; }

// The upper bits of the number pick the word and the lower five the bit: 70 goes to word 70 >> 5 =
// 2, bit 70 & 31 = 6. The range test comes first because a negative number would index before the
// array.
void K3EffectParameters::Set(int32_t parameter) {
    if (parameter >= 0 && parameter < kEffectParameterBits)
        mParameters[parameter >> 5] |= 1u << (parameter & 31);
}

// Works in place and leaves the other set as it was.
void K3EffectParameters::Union(const K3EffectParameters& other) {
    for (int32_t i = 0; i < 8; ++i)
        mParameters[i] |= other.mParameters[i];
}

// Looks at whole words, so a set holding only bits from 230-255 does not count as empty.
bool K3EffectParameters::IsEmpty() const {
    for (unsigned int word : mParameters) {
        if (word)
            return false;
    }
    return true;
}

// One shared bit is enough. An empty set intersects nothing, not even itself.
bool K3EffectParameters::Intersects(const K3EffectParameters& other) const {
    for (int32_t i = 0; i < 8; ++i) {
        if (mParameters[i] & other.mParameters[i])
            return true;
    }
    return false;
}

// Shifts away the bits below p, then counts trailing zeros to reach the next set bit. With only 70
// set and from = 40, word 1 is empty, p moves on to 64, and word 2 gives 64 + 6 = 70. To walk a
// set, call again with the result plus one; 256 gives -1.
int32_t K3EffectParameters::FindNext(int32_t from) const {
    for (int32_t p = from < 0 ? 0 : from; p < kEffectParameterBits; ++p) {
        uint32_t word = mParameters[p >> 5] >> (p & 31);
        if (!word) {
            // Moves p to the last bit of this word, so the loop's increment lands on the first bit
            // of the next one: 40 becomes 63, then 64.
            p |= 31; // nothing more in this word
            continue;
        }
        // The word is not zero here, which __builtin_ctz requires, as its result for zero is
        // undefined.
        return p + __builtin_ctz(word);
    }
    return -1;
}

// The order matters in one place: the two after-effect groups must be filled before they are
// merged into the screen-space set near the end.
void BuildEffectParameterTable() {
    for (EffectParameterKind& kind : gKinds)
        kind = eEffectParamNone;
    SetKinds(kFloatRanges, eEffectParamFloat);
    SetKinds(kVectorRanges, eEffectParamVector);
    SetKinds(kMatrixRanges, eEffectParamMatrix);
    SetKinds(kTextureRanges, eEffectParamTexture);

    kEffectParamsAfterEffectValues = Make({});
    AddRanges(kEffectParamsAfterEffectValues, kAfterEffectValues);
    kEffectParamsAfterEffectTextures = Make({});
    AddRanges(kEffectParamsAfterEffectTextures, kAfterEffectTextures);
    kEffectParamsDepthOfField = Make({190, 191, 192, 193});
    // The groups may overlap. 15-18 are here and also in the groups of light 0 and light 1, while
    // the positions 13 and 14 are only in those two.
    kEffectParamsLights = Make({0, 1, 2, 3, 4, 5, 10, 11, 12, 15, 16, 17, 18, 19, 20, 21, 22, 23});
    kEffectParamsLight0 = Make({13, 15, 16});
    kEffectParamsLight1 = Make({14, 17, 18});
    kEffectParamsSH = Make({227, 228});
    // Each shadow light takes one number from five parallel runs: intensity, direction, matrix,
    // view matrix and shadow map. Light 3 gets 35, 43, 60, 68 and 141. The runs must therefore
    // stay eight long and in light order.
    for (int32_t i = 0; i < 8; ++i)
        kEffectParamsShadowLight[i] = Make({32 + i, 40 + i, 57 + i, 65 + i, 138 + i});
    kEffectParamsMaterialSpecular = Make({172, 173});
    kEffectParamsEnvMap = Make({85, 86});
    kEffectParamsFXAA = Make({217, 218, 219, 220});
    // Sets all 256 bits, including 230-255, which have no parameter. Code that walks this group
    // with FindNext must stop at kEffectParameterCount, since names beyond it are null.
    for (unsigned int& word : kEffectParamsAll.mParameters)
        word = 0xFFFFFFFFu;

    K3EffectParameters* sets = gInterfaceSets;
    // Needed for a rebuild, as AddRanges and Union below only add bits and would keep what an
    // earlier build left.
    for (int32_t k = 0; k < kEffectInterfaceKindCount; ++k)
        sets[k].Clear();
    // The index is the interface kind's number, and also its bit in GetParameterInterfaceMask and
    // its place in the layout hash, so the order of these calls is fixed.
    AddRanges(sets[0], kMatricesKind);
    AddRanges(sets[1], kSkinningKind);
    AddRanges(sets[2], kMaterialKind);
    AddRanges(sets[3], kTexturesKind);
    AddRanges(sets[4], kLightsKind);
    AddRanges(sets[5], kShadowLightsKind);
    AddRanges(sets[6], kSpotLightsKind);
    // Screen space: the after-effect textures and values, depth of field and the rest.
    sets[7].Union(kEffectParamsAfterEffectTextures);
    sets[7].Union(kEffectParamsAfterEffectValues);
    AddRanges(sets[7], kScreenSpaceRest);

    // The rows differ only in the last column: 84 for platform 7 and 66 for the others. The values
    // go into the layout hash, so changing one changes the hash.
    for (int32_t platform = 0; platform < kEffectPlatformCount; ++platform) {
        gPlatformTable[platform][0] = 3;
        gPlatformTable[platform][1] = 5;
        gPlatformTable[platform][2] = platform == 7 ? 3 * 28 : 3 * 22;
    }
}

const char* GetEffectParameterName(int32_t parameter) {
    return parameter >= 0 && parameter < kEffectParameterCount ? kParameterNames[parameter] : nullptr;
}

// Before the build this gives eEffectParamNone for every number, since gKinds starts out zeroed.
EffectParameterKind GetEffectParameterKind(int32_t parameter) {
    return parameter >= 0 && parameter < kEffectParameterCount ? gKinds[parameter] : eEffectParamNone;
}

// Searches upwards, so the lowest number wins for a repeated name: "sLightDirShadow6ViewMatrix"
// gives 71 and never 72. The match includes blanks, so number 56 is found only with its trailing
// blank. The cost is a string comparison per entry.
int32_t FindEffectParameter(const char* name) {
    if (!name)
        return -1;
    for (int32_t p = 0; p < kEffectParameterCount; ++p) {
        if (strcmp(kParameterNames[p], name) == 0)
            return p;
    }
    return -1;
}

const K3EffectParameters& GetEffectInterfaceParameters(int32_t kind) {
    return kind >= 0 && kind < kEffectInterfaceKindCount ? gInterfaceSets[kind] : kEmptySet;
}

// Tests the set against each interface kind in turn. A set of 49 and 229 touches kinds 0 and 1 and
// gives binary 11, or 3. A set of only 167 and 168 gives 0.
uint32_t GetParameterInterfaceMask(const K3EffectParameters& parameters) {
    uint32_t mask = 0;
    for (int32_t k = 0; k < kEffectInterfaceKindCount; ++k) {
        if (parameters.Intersects(gInterfaceSets[k]))
            mask |= 1u << k;
    }
    return mask;
}

// Points at a row of three values.
const int32_t* GetEffectPlatformRow(int32_t platform) {
    return platform >= 0 && platform < kEffectPlatformCount ? gPlatformTable[platform] : nullptr;
}

// Multiplies before the XOR, which is what makes this FNV-1; the other order is FNV-1a and gives
// different hashes. The product wraps at 32 bits by design. The caller supplies the starting
// value.
void HashLayoutByte(uint32_t& hash, uint8_t byte) { hash = (hash * 16777619u) ^ byte; }

// Takes the bytes by shifting, so the result does not depend on the machine's byte order:
// 0x01020304 feeds 1, 2, 3, 4.
void HashLayoutWord(uint32_t& hash, uint32_t word) {
    for (int32_t shift = 24; shift >= 0; shift -= 8)
        HashLayoutByte(hash, uint8_t(word >> shift));
}

void HashLayoutText(uint32_t& hash, const char* text) {
    if (!text)
        return;
    // Not the same as HashLayoutByte for characters above 127: 0xE9 is XORed in as 0xFFFFFFE9 and
    // so changes the upper bits too. The terminator is not hashed, so an empty text leaves the
    // hash unchanged.
    for (const char* c = text; *c; ++c)
        hash = (hash * 16777619u) ^ uint32_t(int32_t(static_cast<signed char>(*c)));
}

// Call it only after BuildEffectParameterTable. The sequence is part of the result: each name
// followed by its kind, then the platform rows, then the eight words of each interface set. The
// named groups are not hashed by themselves.
void HashEffectParameterTable(uint32_t& hash) {
    for (int32_t p = 0; p < kEffectParameterCount; ++p) {
        HashLayoutText(hash, kParameterNames[p]);
        HashLayoutWord(hash, uint32_t(gKinds[p]));
    }
    for (const auto& row : gPlatformTable) {
        for (int32_t value : row)
            HashLayoutWord(hash, uint32_t(value));
    }
    for (const K3EffectParameters& set : gInterfaceSets) {
        for (unsigned int word : set.mParameters)
            HashLayoutWord(hash, word);
    }
}

TypeDescription* TypeDescriptionGetter<K3EffectParameters>::Get() {
    static TypeDescription sDescription;
    // The descriptions are function statics, so the returned pointer stays valid, and this test
    // keeps a second call from adding the member again.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<K3EffectParameters> builder(sDescription);
    static MemberDescription sParameters;
    QV_META_MEMBER(builder, sParameters, K3EffectParameters, mParameters);
    return builder.Get();
}
