/*
 * Gives a new triangle set its starting flags and texture indices, and describes the type to the
 * default serialiser. The description is filled once, on the first request, and shared afterwards.
 * Flag and enumeration members also receive their value names, copied by AddNames from the
 * constant tables into static entries that live as long as the description.
 */
#include "render/D3DMeshTriangleSet.h"

#include "meta/ContainerReflection.h"
#include "meta/EnumReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/SArrayReflection.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "render/RenderValueTypes.h"

#include <iterator>

// The remaining defaults stand beside the fields in the header. The two shadow bits make 0x180,
// and each texture slot starts at -1 because 0 would already name the first texture of that slot's
// list.
D3DMeshTriangleSet::D3DMeshTriangleSet() {
    mFlags.mFlags = int32_t(eFlagReceiveShadows | eFlagCastShadows);
    for (int32_t& index : mTxIndex)
        index = -1;
}

namespace {

// Marks a Flags member whose enumerators are bit values.
constexpr uint32_t kMemberBitFlags = 0x40000;

// The values repeat the header's flag enumeration as literals, so a change there has to be made
// here by hand. The header's 0x20000 and 0x80000 bits have no entry; they are stored with the rest
// of mFlags, only without a name.
constexpr EnumName kTriangleSetFlagNames[] = {
    {"eFlagSelected", 0x1},
    {"eFlagToonRendering", 0x2},
    {"eFlagToonEnvLighting", 0x4},
    {"eFlagVertexAnimation", 0x8},
    {"eFlagDoubleSided", 0x10},
    {"eFlagBumpAsNormalMap", 0x20},
    {"eFlagDetailBumpAsNormalMap", 0x40},
    {"eFlagReceiveShadows", 0x80},
    {"eFlagCastShadows", 0x100},
    {"eFlagSelfIlluminated", 0x200},
    {"eFlagVertexAlpha", 0x400},
    {"eFlagCameraFacing", 0x800},
    {"eFlagHasLocalTransform", 0x1000},
    {"eFlagOverride3DAlpha", 0x2000},
    {"eFlagUVScreenSpaceZoom", 0x4000},
    {"eFlagEnvLightUseSphericalNormal", 0x8000},
};
// mAlphaMode is a plain integer holding one of these values; a new set has 3, which this table
// names kBlendAlphaTest.
constexpr EnumName kAlphaModeNames[] = {
    {"RenderDevice::kBlendNormal", 0},         {"RenderDevice::kBlendAlpha", 1},
    {"RenderDevice::kBlendAlphaAlphaTest", 2}, {"RenderDevice::kBlendAlphaTest", 3},
    {"RenderDevice::kBlendInvAlphaTest", 4},   {"RenderDevice::kBlendAdd", 5},
    {"RenderDevice::kBlendMultiply", 6},       {"RenderDevice::kBlendInvMultiply", 7},
    {"RenderDevice::kBlendAlphaAdd", 8},       {"RenderDevice::kBlendAlphaSubtract", 9},
};
// These numbers must agree with ToonShades in the header; the compiler does not compare the two
// lists.
constexpr EnumName kToonShadeNames[] = {
    {"TriangleSet::kNumToonShades7", 0},          {"TriangleSet::kNumToonShades6", 1},
    {"TriangleSet::kNumToonShades5", 2},          {"TriangleSet::kNumToonShades4", 3},
    {"TriangleSet::kNumToonShades3", 4},          {"TriangleSet::kNumToonShades2", 5},
    {"TriangleSet::kNumToonShadesUseTexture", 6},
};
constexpr EnumName kUVGenNames[] = {
    {"TriangleSet::eUVGENDefault", 0},
    {"TriangleSet::eUVGENPositionCameraSpace", 1},
};

// Both arrays share N, so an entry array of another size than its name table does not compile. The
// entries are passed by reference and must be static, since the member description goes on using
// them after the getter returns.
template <size_t N>
void AddNames(MemberDescription& member, EnumDescription (&entries)[N], const EnumName (&names)[N]) {
    for (size_t i = 0; i < N; ++i)
        member.AddEnumValue(entries[i], names[i].mpName, names[i].mValue);
}

} // namespace

TypeDescription* TypeDescriptionGetter<D3DMeshTriangleSet>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using TS = D3DMeshTriangleSet;
    TypeDescriptionBuilder<TS> builder(sDescription);
    // Indices 0 to 33 are each used once below. A new member needs a larger array and an index of
    // its own, and its place among the registrations decides its place in the file.
    static MemberDescription sM[34];
    // Sizing these from the tables lets a name be added to a table without touching the getter.
    static EnumDescription sFlagNames[std::size(kTriangleSetFlagNames)], sAlphaNames[std::size(kAlphaModeNames)],
        sShadeNames[std::size(kToonShadeNames)], sUVGenNames[std::size(kUVGenNames)];
    QV_META_MEMBER(builder, sM[0], TS, mFlags, kMemberBitFlags);
    // Names are attached after the member itself is registered, here and for the three
    // enumerations below.
    AddNames(sM[0], sFlagNames, kTriangleSetFlagNames);
    QV_META_MEMBER(builder, sM[1], TS, mBonePaletteIndex);
    QV_META_MEMBER(builder, sM[2], TS, mBoneMatrixIndex);
    QV_META_MEMBER(builder, sM[3], TS, mMinVertIndex);
    QV_META_MEMBER(builder, sM[4], TS, mMaxVertIndex);
    QV_META_MEMBER(builder, sM[5], TS, mStartIndex);
    QV_META_MEMBER(builder, sM[6], TS, mNumPrimitives);
    QV_META_MEMBER(builder, sM[7], TS, mBoundingBox);
    QV_META_MEMBER(builder, sM[8], TS, mBoundingSphere);
    // The whole fixed array is one member, so a set stores an index for every texture slot, -1
    // included.
    QV_META_MEMBER(builder, sM[9], TS, mTxIndex);
    QV_META_MEMBER(builder, sM[10], TS, mTriStrips);
    QV_META_MEMBER(builder, sM[11], TS, mNumTotalIndices);
    QV_META_MEMBER(builder, sM[12], TS, mfBumpHeight);
    QV_META_MEMBER(builder, sM[13], TS, mfDetailBumpHeight);
    QV_META_MEMBER(builder, sM[14], TS, mfEccentricity);
    QV_META_MEMBER(builder, sM[15], TS, mSpecularColor);
    QV_META_MEMBER(builder, sM[16], TS, mAmbientColor);
    QV_META_MEMBER(builder, sM[17], TS, mToonOutlineColor);
    QV_META_MEMBER(builder, sM[18], TS, mToonOutlineSize);
    QV_META_MEMBER(builder, sM[19], TS, mToonMaxZConstOutlineSize);
    QV_META_MEMBER(builder, sM[20], TS, mToonMinZConstOutlineSize);
    QV_META_MEMBER(builder, sM[21], TS, mGlowIntensity);
    QV_META_MEMBER(builder, sM[22], TS, mReceiveShadowIntensity);
    // The field is an int32_t, so its C++ type says nothing of an enumeration; kMemberEnum marks
    // it as one for the reflection code.
    QV_META_MEMBER(builder, sM[23], TS, mAlphaMode, kMemberEnum);
    AddNames(sM[23], sAlphaNames, kAlphaModeNames);
    QV_META_MEMBER(builder, sM[24], TS, mfReflectivity);
    QV_META_MEMBER(builder, sM[25], TS, mToonNumShades, kMemberEnum);
    AddNames(sM[25], sShadeNames, kToonShadeNames);
    QV_META_MEMBER(builder, sM[26], TS, mUVGenMode, kMemberEnum);
    AddNames(sM[26], sUVGenNames, kUVGenNames);
    QV_META_MEMBER(builder, sM[27], TS, mUVScreenSpaceScaling);
    QV_META_MEMBER(builder, sM[28], TS, mSpecularOnAlpha);
    QV_META_MEMBER(builder, sM[29], TS, mToonSphericalNormalBoneName);
    QV_META_MEMBER(builder, sM[30], TS, mCameraFacingType);
    QV_META_MEMBER(builder, sM[31], TS, mLocalTransform);
    QV_META_MEMBER(builder, sM[32], TS, mSubsurfaceScateringRadius);
    QV_META_MEMBER(builder, sM[33], TS, mDiffuseColor);
    return builder.Get();
}
