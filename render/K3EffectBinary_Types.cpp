// The descriptions of the effect binary and its records. Records are read by the Symbol of their
// type, so a record class is known to the reader only through its description here.
#include "render/K3EffectBinary.h"

#include "meta/ContainerReflection.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeDescriptionBuilder.h"

namespace {

// The resource flag the GPU-backed resource types carry.
constexpr uint32_t kTypeGpuResource = 0x200000;

} // namespace

// Builds the description on the first call and returns the same static object from then on, so the
// pointer stays valid and can be kept. The getters below follow the same pattern, with one object
// per type.
TypeDescription* TypeDescriptionGetter<K3EffectBinary>::Get() {
    static TypeDescription sDescription;
    // Without this return each call would run the builder over a finished description again.
    if (sDescription.IsInitialized())
        return &sDescription;
    // This type alone passes the GPU resource flag; the record types below pass none.
    TypeDescriptionBuilder<K3EffectBinary> builder(sDescription, kTypeGpuResource);
    builder.SetExtension("k3fxb");
    // Static like the description itself, which outlives this call; members and operations
    // attached to it must live as long.
    static MemberDescription sStateCrc, sVersion, sType, sFeatures, sTechnique;
    QV_META_MEMBER(builder, sStateCrc, K3EffectBinary, mStateCrc);
    QV_META_MEMBER(builder, sVersion, K3EffectBinary, mVersion);
    QV_META_MEMBER(builder, sType, K3EffectBinary, mEffectType);
    QV_META_MEMBER(builder, sFeatures, K3EffectBinary, mEffectFeatures);
    QV_META_MEMBER(builder, sTechnique, K3EffectBinary, mEffectTechnique);
    static OperationNode sSerialize, sSetInfo;
    // WriteEffectBinary performs eMetaOpSerialize on this type, and this line routes that to
    // K3EffectBinary::MetaSerialize. The five members above do not include the records, so the
    // member list alone does not cover the whole binary.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &K3EffectBinary::MetaSerialize);
    builder.InstallOperation(sSetInfo, eMetaOpSetHandleObjectInfo, &K3EffectBinary::MetaSetHandleObjectInfo);
    return builder.Get();
}

// The platform and variance are the fields shared by the record types derived from this one, which
// reach them through their base links.
TypeDescription* TypeDescriptionGetter<K3EffectBinaryData>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<K3EffectBinaryData> builder(sDescription);
    static MemberDescription sPlatform, sVariance;
    QV_META_MEMBER(builder, sPlatform, K3EffectBinaryData, mPlatform);
    QV_META_MEMBER(builder, sVariance, K3EffectBinaryData, mVariance);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<K3EffectBinaryDataCg>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<K3EffectBinaryDataCg> builder(sDescription);
    static MemberDescription sBase, sPasses, sSamplerState, sParameters;
    // Makes mPlatform and mVariance part of this type without listing them a second time.
    QV_META_BASE(builder, sBase, K3EffectBinaryDataCg, K3EffectBinaryData);
    QV_META_MEMBER(builder, sPasses, K3EffectBinaryDataCg, mPasses);
    QV_META_MEMBER(builder, sSamplerState, K3EffectBinaryDataCg, mSamplerState);
    QV_META_MEMBER(builder, sParameters, K3EffectBinaryDataCg, mParameters);
    return builder.Get();
}

// Adds no member of its own: the content comes through the chain from Cg_GL to Cg to
// K3EffectBinaryData. It still needs its own description, because this is the type registered by
// name below.
TypeDescription* TypeDescriptionGetter<K3EffectBinaryDataCg_GL>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<K3EffectBinaryDataCg_GL> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, K3EffectBinaryDataCg_GL, K3EffectBinaryDataCg);
    return builder.Get();
}

// A field of Pass that is missing here is unknown to code working from the description, so a new
// field needs both a static MemberDescription and a line of its own. mFragmentParameterOffsets and
// mFragmentOffsets are separate members despite their similar names, and mParameters is the pass's
// own, not the one of the record.
TypeDescription* TypeDescriptionGetter<K3EffectBinaryDataCg::Pass>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using Pass = K3EffectBinaryDataCg::Pass;
    TypeDescriptionBuilder<Pass> builder(sDescription);
    static MemberDescription sVertexProgram, sFragmentProgram, sVertexDecl, sVertexParameters, sFragmentParameters,
        sFragmentParameterOffsets, sStateBlock, sStateMask, sParameters, sFragmentOffsets, sNeededInterface;
    QV_META_MEMBER(builder, sVertexProgram, Pass, mVertexProgram);
    QV_META_MEMBER(builder, sFragmentProgram, Pass, mFragmentProgram);
    QV_META_MEMBER(builder, sVertexDecl, Pass, mVertexDecl);
    QV_META_MEMBER(builder, sVertexParameters, Pass, mVertexParameters);
    QV_META_MEMBER(builder, sFragmentParameters, Pass, mFragmentParameters);
    QV_META_MEMBER(builder, sFragmentParameterOffsets, Pass, mFragmentParameterOffsets);
    QV_META_MEMBER(builder, sStateBlock, Pass, mStateBlock);
    QV_META_MEMBER(builder, sStateMask, Pass, mStateMask);
    QV_META_MEMBER(builder, sParameters, Pass, mParameters);
    QV_META_MEMBER(builder, sFragmentOffsets, Pass, mFragmentOffsets);
    QV_META_MEMBER(builder, sNeededInterface, Pass, mNeededInterface);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<K3EffectBinaryDataCg::ParameterLocation>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using Location = K3EffectBinaryDataCg::ParameterLocation;
    TypeDescriptionBuilder<Location> builder(sDescription);
    static MemberDescription sParameter, sLocation;
    QV_META_MEMBER(builder, sParameter, Location, mParameter);
    QV_META_MEMBER(builder, sLocation, Location, mLocation);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<K3EffectBinaryDataCg::ParameterOffsets>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using Offsets = K3EffectBinaryDataCg::ParameterOffsets;
    TypeDescriptionBuilder<Offsets> builder(sDescription);
    static MemberDescription sParameter, sArrayIndex, sOffsetCount, sFirstOffset;
    QV_META_MEMBER(builder, sParameter, Offsets, mParameter);
    QV_META_MEMBER(builder, sArrayIndex, Offsets, mArrayIndex);
    QV_META_MEMBER(builder, sOffsetCount, Offsets, mOffsetCount);
    QV_META_MEMBER(builder, sFirstOffset, Offsets, mFirstOffset);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<K3EffectBinaryDataCg::SamplerState>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using Sampler = K3EffectBinaryDataCg::SamplerState;
    TypeDescriptionBuilder<Sampler> builder(sDescription);
    static MemberDescription sParameter, sStateBlock, sStateMask;
    // Ties the state block and mask to one parameter; Pass has a pair of the same names without
    // such a link.
    QV_META_MEMBER(builder, sParameter, Sampler, mParameter);
    QV_META_MEMBER(builder, sStateBlock, Sampler, mStateBlock);
    QV_META_MEMBER(builder, sStateMask, Sampler, mStateMask);
    return builder.Get();
}

// Has to run before Cg_GL records are read, since the reader finds a record class by the Symbol of
// its type. Passes, locations, offsets and sampler states are not registered here: they are nested
// parts of a record, not records.
void InstallEffectBinaryTypes() {
    // Hands over the getter, not its result, so the description is built on first use rather than
    // here.
    SetExternalTypeGetter("K3EffectBinaryDataCg_GL", &TypeDescriptionGetter<K3EffectBinaryDataCg_GL>::Get);
}
