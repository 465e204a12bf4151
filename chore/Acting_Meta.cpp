// The descriptions of the acting types: overridable owners, resources, palettes, groups, classes,
// style guides, references, and the override and actor maps. Members are listed in stream order.
#include "chore/ActingPalette.h"
#include "chore/ActingPaletteClass.h"
#include "chore/ActingPaletteGroup.h"
#include "chore/ActingResource.h"
#include "chore/ActingTypes.h"
#include "chore/ActorAgentMapper.h"
#include "chore/StyleGuide.h"
#include "chore/StyleGuideMapper.h"
#include "chore/StyleGuideRef.h"
#include "meta/ContainerReflection.h"
#include "meta/DArrayReflection.h"
#include "meta/EnumReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/UIDReflection.h"
#include "meta/ValueTypeReflection.h"

// These are the element types of the pointer arrays described as members further down, named here
// along with the style guide's handle type.
QV_TYPE_NAME(Ptr<ActingResource>, "Ptr<ActingResource>");
QV_TYPE_NAME(Ptr<ActingPalette>, "Ptr<ActingPalette>");
QV_TYPE_NAME(Ptr<ActingPaletteGroup>, "Ptr<ActingPaletteGroup>");
QV_TYPE_NAME(Ptr<ActingPaletteClass>, "Ptr<ActingPaletteClass>");
QV_TYPE_NAME(Handle<StyleGuide>, "Handle<StyleGuide>");

namespace {

// Carried from the stored layout; no reader here consults it.
constexpr uint32_t kMemberLayoutMark = 0x20;

// Each table pairs an enumerator's text with its number for DescribeEnum.
constexpr EnumName kTangentModes[] = {
    {"eTangentUnknown", 0}, {"eTangentStepped", 1}, {"eTangentKnot", 2}, {"eTangentSmooth", 3}, {"eTangentFlat", 4},
};
// The numbers repeat ActingPalette::EnumActiveDuring::Value, so a change to that enum has to be
// made here as well.
constexpr EnumName kActiveDuring[] = {{"always", 1}, {"talking", 2}, {"listening", 3}};
// Must agree with ActingPalette::EnumEndRelativeTo::Value in the same way.
constexpr EnumName kEndRelativeTo[] = {{"beginning", 1}, {"end", 2}, {"transition", 3}};
// Must agree with ActingPaletteGroup::EnumIdleTransition::Value. IsEaseInOut compares against the
// value 2 listed here.
constexpr EnumName kIdleTransitions[] = {{"transitionLinear", 1}, {"transitionEaseInOut", 2}, {"transitionUnused", 3}};

// Each transition k (1 … 15) is stored as its name, its resource and its centre offset.
const char* const kTransitionNames[] = {"mTransition1",  "mTransition2",  "mTransition3",  "mTransition4",
                                        "mTransition5",  "mTransition6",  "mTransition7",  "mTransition8",
                                        "mTransition9",  "mTransition10", "mTransition11", "mTransition12",
                                        "mTransition13", "mTransition14", "mTransition15"};
// The three name tables are indexed together by a zero-based k, so entry 0 holds the names ending
// in 1. Each needs kNumTransitions entries, because the loop that describes the group reads them
// all.
const char* const kTransitionInNames[] = {"mTransitionIn1",  "mTransitionIn2",  "mTransitionIn3",  "mTransitionIn4",
                                          "mTransitionIn5",  "mTransitionIn6",  "mTransitionIn7",  "mTransitionIn8",
                                          "mTransitionIn9",  "mTransitionIn10", "mTransitionIn11", "mTransitionIn12",
                                          "mTransitionIn13", "mTransitionIn14", "mTransitionIn15"};
const char* const kCenterOffsetNames[] = {"mCenterOffset1",  "mCenterOffset2",  "mCenterOffset3",  "mCenterOffset4",
                                          "mCenterOffset5",  "mCenterOffset6",  "mCenterOffset7",  "mCenterOffset8",
                                          "mCenterOffset9",  "mCenterOffset10", "mCenterOffset11", "mCenterOffset12",
                                          "mCenterOffset13", "mCenterOffset14", "mCenterOffset15"};

// Accepts the handle's object information for a style guide without storing it; only a null object
// fails.
int32_t StyleGuideSetRecord(void* object, TypeDescription*, MemberDescription*, void*) {
    return object ? eOpDone : eOpFailed;
}

} // namespace

// The getters in this file share one pattern: a function-local static description is filled on the
// first call and returned as it is afterwards. Testing IsInitialized on each call, rather than
// filling it in the static's initialiser, lets a description that was cleared by a registry
// shutdown be built again.
TypeDescription* TypeDescriptionGetter<TangentModeValue>::Get() {
    static TypeDescription sDescription;
    return sDescription.IsInitialized() ? &sDescription : DescribeEnum<TangentModeValue>(sDescription, kTangentModes);
}

TypeDescription* TypeDescriptionGetter<ActingPalette::EnumActiveDuring>::Get() {
    static TypeDescription sDescription;
    return sDescription.IsInitialized() ? &sDescription
                                        : DescribeEnum<ActingPalette::EnumActiveDuring>(sDescription, kActiveDuring);
}

TypeDescription* TypeDescriptionGetter<ActingPalette::EnumEndRelativeTo>::Get() {
    static TypeDescription sDescription;
    return sDescription.IsInitialized() ? &sDescription
                                        : DescribeEnum<ActingPalette::EnumEndRelativeTo>(sDescription, kEndRelativeTo);
}

// transitionUnused is described too, so a stored 3 still has a name, although IsEaseInOut treats
// it as linear.
TypeDescription* TypeDescriptionGetter<ActingPaletteGroup::EnumIdleTransition>::Get() {
    static TypeDescription sDescription;
    return sDescription.IsInitialized()
               ? &sDescription
               : DescribeEnum<ActingPaletteGroup::EnumIdleTransition>(sDescription, kIdleTransitions);
}

TypeDescription* TypeDescriptionGetter<ResourceGroups>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ResourceGroups> builder(sDescription);
    // The member and operation records are static like the description they are attached to, so
    // they live as long as it does. The same holds for the records in the functions below.
    static MemberDescription sGroups;
    QV_META_MEMBER(builder, sGroups, ResourceGroups, mGroups);
    static OperationNode sReserved4;
    builder.InstallOperation(sReserved4, eMetaOpReserved4, &MetaOperation_AnswerDone);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<ActingOverridablePropOwner>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // Only the flags are listed as a member. The type installs its own serialise operation, so the
    // member list alone does not tell what is stored.
    TypeDescriptionBuilder<ActingOverridablePropOwner> builder(sDescription);
    static MemberDescription sFlags;
    QV_META_MEMBER(builder, sFlags, ActingOverridablePropOwner, mSerializationFlags);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &ActingOverridablePropOwner::MetaSerialize);
    // The key value types, findable by their Symbols from the first read on (also after a registry
    // shutdown cleared them).
    GetTypeDescription<int32_t>();
    // The results of these calls are dropped on purpose; what counts is that each type has been
    // described once they return.
    GetTypeDescription<float>();
    GetTypeDescription<TRange<float>>();
    GetTypeDescription<TangentModeValue>();
    GetTypeDescription<ResourceGroups>();
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<ActingResource>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ActingResource> builder(sDescription);
    static MemberDescription sBase, sResource;
    // The base is added before the member because the order of these calls is the stored order:
    // the override part, then the AnimOrChore.
    QV_META_BASE(builder, sBase, ActingResource, ActingOverridablePropOwner);
    QV_META_MEMBER(builder, sResource, ActingResource, mResource);
    return builder.Get();
}

// The :: reaches the global template; without it the name would find this member function, which
// takes no template argument.
TypeDescription* ActingResource::GetTypeDescription() const { return ::GetTypeDescription<ActingResource>(); }

TypeDescription* TypeDescriptionGetter<ActingPalette>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using P = ActingPalette;
    TypeDescriptionBuilder<P> builder(sDescription);
    // Two bases and thirteen members make fifteen. The array has to grow with each entry added
    // below, or i++ runs past its end.
    static MemberDescription sMembers[15];
    int32_t i = 0;
    QV_META_BASE(builder, sMembers[i++], P, ActingOverridablePropOwner);
    QV_META_BASE(builder, sMembers[i++], P, UID::Owner);
    QV_META_MEMBER(builder, sMembers[i++], P, mName);
    QV_META_MEMBER(builder, sMembers[i++], P, mActiveDuring);
    QV_META_MEMBER(builder, sMembers[i++], P, mTimeBetweenActions);
    QV_META_MEMBER(builder, sMembers[i++], P, mFirstActionDelayRange);
    QV_META_MEMBER(builder, sMembers[i++], P, mSpilloutBufPreRange);
    QV_META_MEMBER(builder, sMembers[i++], P, mSpilloutBufPostRange);
    // Default serialisation skips the resource array. It holds pointers to owned objects, and the
    // type's serialise operation is the MetaSerialize installed below.
    QV_META_MEMBER(builder, sMembers[i++], P, mResourcePtrs, kMemberNotSerialized);
    QV_META_MEMBER(builder, sMembers[i++], P, mGroupMembershipUID);
    QV_META_MEMBER(builder, sMembers[i++], P, mFlags);
    QV_META_MEMBER(builder, sMembers[i++], P, mFirstActionEndRel);
    QV_META_MEMBER(builder, sMembers[i++], P, mOverrunAllowed);
    QV_META_MEMBER(builder, sMembers[i++], P, mDisableAct);
    QV_META_MEMBER(builder, sMembers[i++], P, mJunket);
    static OperationNode sSerialize, sDependents;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &ActingPalette::MetaSerialize)
        .InstallOperation(sDependents, eMetaOpLoadDependentResources, &ActingPalette::MetaLoadDependentResources);
    // Describes the resource type together with the palette, since the palette's list reaches it
    // only through pointers.
    GetTypeDescription<ActingResource>();
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<ActingPaletteGroup>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using G = ActingPaletteGroup;
    TypeDescriptionBuilder<G> builder(sDescription);
    // Holds the ten entries before the transitions and the two after them. The transitions have
    // their own array, so they do not count here.
    static MemberDescription sMembers[12];
    int32_t i = 0;
    QV_META_BASE(builder, sMembers[i++], G, UID::Owner);
    QV_META_MEMBER(builder, sMembers[i++], G, mName);
    QV_META_MEMBER(builder, sMembers[i++], G, mIdle);
    QV_META_MEMBER(builder, sMembers[i++], G, mTalkingIdle);
    QV_META_MEMBER(builder, sMembers[i++], G, mMumbleMouth);
    QV_META_MEMBER(builder, sMembers[i++], G, mWeight);
    QV_META_MEMBER(builder, sMembers[i++], G, mTransitionIn);
    QV_META_MEMBER(builder, sMembers[i++], G, mTransitionOut);
    QV_META_MEMBER(builder, sMembers[i++], G, mIdleTransitionTimeOverride);
    QV_META_MEMBER(builder, sMembers[i++], G, mIdleTransitionKind);
    // One record for each described field: 15 transitions of 3 fields give 45, which brings the
    // group to 57 entries in all.
    static MemberDescription sTransitions[G::kNumTransitions][3];
    // The transitions sit in an array inside the group, but each field is described as a direct
    // member of the group, so its offset from the start of the group is worked out by hand.
    const size_t first = QV_META_OFFSETOF(G, mTransitions);
    for (int32_t k = 0; k < G::kNumTransitions; ++k) {
        // For k = 2 the base is first plus two whole Transition sizes, and the fields found there
        // are described as mTransition3, mTransitionIn3 and mCenterOffset3.
        const size_t base = first + size_t(k) * sizeof(G::Transition);
        // Name, resource and offset follow each other for one transition before the next begins.
        // Splitting this into three loops would change the stored order.
        builder.AddMember<String>(sTransitions[k][0], kTransitionNames[k],
                                  base + QV_META_OFFSETOF(G::Transition, mName));
        builder.AddMember<AnimOrChore>(sTransitions[k][1], kTransitionInNames[k],
                                       base + QV_META_OFFSETOF(G::Transition, mResource));
        builder.AddMember<float>(sTransitions[k][2], kCenterOffsetNames[k],
                                 base + QV_META_OFFSETOF(G::Transition, mCenterOffset));
    }
    // The random range comes after the transitions in the stream, so these two calls must stay
    // below the loop. The index i goes on from 10.
    QV_META_MEMBER(builder, sMembers[i++], G, mRandomAutoMin);
    QV_META_MEMBER(builder, sMembers[i++], G, mRandomAutoMax);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<ActingPaletteClass>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using C = ActingPaletteClass;
    TypeDescriptionBuilder<C> builder(sDescription);
    // Three bases and seven members; the size has to follow when an entry is added.
    static MemberDescription sMembers[10];
    int32_t i = 0;
    // The generator comes first, so its id counter has been read before
    // ActingPaletteClass::Serialize adds any palette or group.
    QV_META_BASE(builder, sMembers[i++], C, UID::Generator);
    QV_META_BASE(builder, sMembers[i++], C, UID::Owner);
    QV_META_BASE(builder, sMembers[i++], C, ActingOverridablePropOwner);
    QV_META_MEMBER(builder, sMembers[i++], C, mName);
    // Both pointer arrays are skipped by default serialisation. ActingPaletteClass::Serialize
    // writes them itself, as counts and records after all the other members, so
    // mDefaultPaletteGroupID is already read when the first palette is added.
    QV_META_MEMBER(builder, sMembers[i++], C, mPalettePtrs, kMemberNotSerialized);
    QV_META_MEMBER(builder, sMembers[i++], C, mPaletteGroupPtrs, kMemberNotSerialized);
    QV_META_MEMBER(builder, sMembers[i++], C, mAlternateNames);
    QV_META_MEMBER(builder, sMembers[i++], C, mDefaultPaletteGroupID);
    QV_META_MEMBER(builder, sMembers[i++], C, mFlags);
    QV_META_MEMBER(builder, sMembers[i++], C, mInstantChange);
    static OperationNode sDependents, sSerialize;
    builder.InstallOperation(sDependents, eMetaOpLoadDependentResources, &ActingPaletteClass::LoadDependents)
        .InstallOperation(sSerialize, eMetaOpSerialize, &ActingPaletteClass::Serialize);
    // Serialize asks for both of these types by itself, but describing them here makes them known
    // as soon as the class is.
    GetTypeDescription<ActingPalette>();
    GetTypeDescription<ActingPaletteGroup>();
    return builder.Get();
}

// A plain function and not a TypeDescriptionGetter specialisation; InstallActingTypes registers it
// under the type's name.
TypeDescription* BuildStyleGuideDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using S = StyleGuide;
    TypeDescriptionBuilder<S> builder(sDescription);
    builder.SetExtension("style");
    // Two bases and six members, in stream order.
    static MemberDescription sMembers[8];
    int32_t i = 0;
    QV_META_BASE(builder, sMembers[i++], S, UID::Generator);
    QV_META_BASE(builder, sMembers[i++], S, ActingOverridablePropOwner);
    QV_META_MEMBER(builder, sMembers[i++], S, mDefPaletteClassID);
    QV_META_MEMBER(builder, sMembers[i++], S, mbGeneratesLookAts);
    // Left out of default serialisation like the class's own pointer arrays; StyleGuide::Serialize
    // is installed for the type below.
    QV_META_MEMBER(builder, sMembers[i++], S, mPaletteClassPtrs, kMemberNotSerialized);
    QV_META_MEMBER(builder, sMembers[i++], S, mFlags);
    // The mark on this member and the next has no effect in this file, as its definition says.
    // They keep their places at the end of the list because the list is the stream order.
    QV_META_MEMBER(builder, sMembers[i++], S, mPaletteClasses, kMemberLayoutMark);
    QV_META_MEMBER(builder, sMembers[i++], S, mDefPaletteClassIndex, kMemberLayoutMark);
    static OperationNode sDependents, sNames, sSerialize, sRecord;
    builder.InstallOperation(sDependents, eMetaOpLoadDependentResources, &StyleGuide::LoadDependents)
        .InstallOperation(sNames, eMetaOpCollectResourceNames, &StyleGuide::MetaCollectResourceNames)
        .InstallOperation(sSerialize, eMetaOpSerialize, &StyleGuide::Serialize)
        .InstallOperation(sRecord, eMetaOpSetHandleObjectInfo, &StyleGuideSetRecord);
    // Describes the palette class, which in turn describes palettes, groups and resources, so one
    // request for the style guide covers the whole tree.
    GetTypeDescription<ActingPaletteClass>();
    return builder.Get();
}

TypeDescription* BuildStyleGuideRefDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using R = StyleGuideRef;
    TypeDescriptionBuilder<R> builder(sDescription);
    // Six members and no base. The last three carry the layout mark, and StyleGuideRef::Serialize
    // handles the storing.
    static MemberDescription sMembers[6];
    int32_t i = 0;
    QV_META_MEMBER(builder, sMembers[i++], R, mhStyleGuide);
    QV_META_MEMBER(builder, sMembers[i++], R, mPaletteClassUID);
    QV_META_MEMBER(builder, sMembers[i++], R, mPaletteClassGroupUID);
    QV_META_MEMBER(builder, sMembers[i++], R, mOverridden, kMemberLayoutMark);
    QV_META_MEMBER(builder, sMembers[i++], R, mPaletteClassIndex, kMemberLayoutMark);
    QV_META_MEMBER(builder, sMembers[i++], R, mPalettesUsed, kMemberLayoutMark);
    static OperationNode sReserved4, sSerialize;
    builder.InstallOperation(sReserved4, eMetaOpReserved4, &MetaOperation_AnswerDone)
        .InstallOperation(sSerialize, eMetaOpSerialize, &StyleGuideRef::Serialize);
    return builder.Get();
}

// Wraps the generic map description in an ordinary function, so that its address can be registered
// by name like the others.
TypeDescription* BuildStyleGuideRefMapDescription() { return GetTypeDescription<Map<String, StyleGuideRef>>(); }

// Has a single member and installs no operation of its own, so the map is all this description
// adds.
TypeDescription* TypeDescriptionGetter<StyleGuideMapper>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<StyleGuideMapper> builder(sDescription);
    builder.SetExtension("sgm");
    static MemberDescription sMap;
    QV_META_MEMBER(builder, sMap, StyleGuideMapper, mStyleGuideMap);
    return builder.Get();
}

TypeDescription* BuildActorAgentMapperDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ActorAgentMapper> builder(sDescription);
    builder.SetExtension("aam");
    static MemberDescription sMap, sActors;
    QV_META_MEMBER(builder, sMap, ActorAgentMapper, mActorAgentMap);
    QV_META_MEMBER(builder, sActors, ActorAgentMapper, mActionActors);
    // The three operations share one handler that answers that they are done, so each needs a
    // separate node but no code of its own.
    static OperationNode sReserved4, sReserved16, sSetName;
    builder.InstallOperation(sReserved4, eMetaOpReserved4, &MetaOperation_AnswerDone)
        .InstallOperation(sReserved16, eMetaOpReserved16, &MetaOperation_AnswerDone)
        .InstallOperation(sSetName, eMetaOpSetObjectName, &MetaOperation_AnswerDone);
    return builder.Get();
}

// Only hands over the getters' addresses. No description is built here; each is built when its
// getter is first called, so the order of these lines does not matter.
void InstallActingTypes() {
    SetExternalTypeGetter("ActingOverridablePropOwner", &TypeDescriptionGetter<ActingOverridablePropOwner>::Get);
    SetExternalTypeGetter("StyleGuide", &BuildStyleGuideDescription);
    SetExternalTypeGetter("StyleGuideRef", &BuildStyleGuideRefDescription);
    // The text spells out the map's comparator as well. A getter is registered under exactly the
    // name given, so it has to match the name the type is asked for by.
    SetExternalTypeGetter("Map<String,StyleGuideRef,less<String>>", &BuildStyleGuideRefMapDescription);
    SetExternalTypeGetter("ActorAgentMapper", &BuildActorAgentMapperDescription);
}
