// The descriptions of the look-at and eye modules, their value, the constraint record and its array.
// The modules store only their Animation part; the look-at's settings come from its resource's
// property set, the eyes have none.
#include "chore/ChoreInst.h"
#include "chore/ProceduralEyes.h"
#include "chore/Procedural_LookAt.h"

#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "scene/Agent.h"

#include <new>

namespace {

// The function table of a polymorphic class described here: a copy is the class's own copy
// constructor (which takes the source's values over).
template <class T>
struct PolymorphicFunctions {
    static void* New() { return new T(); }
    static void Delete(void* object) { delete static_cast<T*>(object); }
    // Construct and CopyConstruct build in memory the caller supplies, so they pair with Destroy,
    // which runs the destructor without freeing; New pairs with Delete.
    static void Construct(void* memory) { ::new (memory) T(); }
    static void CopyConstruct(void* memory, const void* source) { ::new (memory) T(*static_cast<const T*>(source)); }
    static void Destroy(void* object) { static_cast<T*>(object)->~T(); }
    // Both arguments are replaced through virtual calls, so a caller holding a base description
    // ends with the one the object itself reports and the matching address.
    static void CastToConcrete(void** object, TypeDescription** description) {
        auto* typed = static_cast<T*>(*object);
        *description = typed->GetTypeDescription();
        *object = typed->GetObjectPointer();
    }
    // The initialisers are positional, so their order has to follow the fields of
    // TypeFunctionTable.
    static constexpr TypeFunctionTable kTable = {&New, &Delete, &Construct, &CopyConstruct, &Destroy, &CastToConcrete};
};

// Answers an operation with success and touches nothing. It stands in for work a type does not
// have, such as eMetaOpAddToChore for both modules.
int32_t Succeed(void*, TypeDescription*, MemberDescription*, void*) { return eOpDone; }

// userData points to the float that receives the length. The void pointer is cast to its exact
// class first and to Animation after that, because a base part need not lie at the object's own
// address.
int32_t GetModuleLength(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    *static_cast<float*>(userData) = static_cast<Animation*>(static_cast<Procedural_LookAt*>(object))->mLength;
    return eOpDone;
}

// Separate from GetModuleLength, since the void pointer has to be cast back to the class it came
// from.
int32_t GetEyesLength(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    *static_cast<float*>(userData) = static_cast<Animation*>(static_cast<ProceduralEyes*>(object))->mLength;
    return eOpDone;
}

// The Animation part; afterwards the read (or kept) look-at value answers to this module.
int32_t SerializeLookAt(void* object, TypeDescription*, MemberDescription* member, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    auto* module = static_cast<Procedural_LookAt*>(object);
    Animation* animation = module;
    // The Animation pointer and the Animation description go together, so the look-at's own
    // described settings are not part of what is streamed here.
    const int32_t result = Animation::MetaSerialize(animation, GetTypeDescription<Animation>(), member, userData);
    // Runs whatever the result is: a read may have replaced the value list, which would leave
    // mpValue pointing at a value that is no longer there. AdoptValue finds the look-at value
    // again or adds a new one.
    module->AdoptValue();
    return result;
}

// Missing arguments count as done here, unlike in the length operations: without a context there
// is nothing to set up. The bool from the module's set-up is not passed on.
int32_t LookAtSetUpForChoreAgent(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpDone;
    static_cast<Procedural_LookAt*>(object)->SetUpForChoreAgent(*static_cast<ChoreSetUpContext*>(userData));
    return eOpDone;
}

int32_t EyesSetUpForChoreAgent(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpDone;
    static_cast<ProceduralEyes*>(object)->SetUpForChoreAgent(*static_cast<ChoreSetUpContext*>(userData));
    return eOpDone;
}

TypeDescription* GetConstraintArrayDescription() {
    return GetTypeDescription<DCArray<Procedural_LookAt::Constraint>>();
}

} // namespace

TypeDescription* Procedural_LookAt::GetTypeDescription() { return ::GetTypeDescription<Procedural_LookAt>(); }

TypeDescription* ProceduralEyes::GetTypeDescription() { return ::GetTypeDescription<ProceduralEyes>(); }

// AdoptValue compares this address to recognise a look-at value in the value list, so the type
// must keep a single description.
TypeDescription* Procedural_LookAt_Value::GetTypeDescription() {
    return ::GetTypeDescription<Procedural_LookAt_Value>();
}

// The getters below share this pattern: the static description is filled on the first call and
// returned as it stands later. The member records are static too, so they outlive the call that
// fills them.
TypeDescription* TypeDescriptionGetter<Procedural_LookAt::Constraint>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using Constraint = Procedural_LookAt::Constraint;
    TypeDescriptionBuilder<Constraint> builder(sDescription);
    static MemberDescription sMaxLR, sMinLR, sMaxUp, sMinUp, sOffsetLR, sOffsetUD;
    QV_META_MEMBER(builder, sMaxLR, Constraint, mMaxLeftRight);
    QV_META_MEMBER(builder, sMinLR, Constraint, mMinLeftRight);
    QV_META_MEMBER(builder, sMaxUp, Constraint, mMaxUp);
    QV_META_MEMBER(builder, sMinUp, Constraint, mMinUp);
    QV_META_MEMBER(builder, sOffsetLR, Constraint, mLeftRightFixedOffsset);
    QV_META_MEMBER(builder, sOffsetUD, Constraint, mUpDownFixedOffsset);
    return builder.Get();
}

// This description is the key under which a controller's record of the instance data is looked up.
// The counted hold in mpController is not described.
TypeDescription* TypeDescriptionGetter<Procedural_LookAt_InstanceData>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Procedural_LookAt_InstanceData> builder(sDescription);
    static MemberDescription sHost;
    QV_META_MEMBER(builder, sHost, Procedural_LookAt_InstanceData, mpHostAgent);
    return builder.Get();
}

// Stored in animation files (nothing but its name and flags), so a written look-at reads back.
TypeDescription* TypeDescriptionGetter<Procedural_LookAt_Value>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Procedural_LookAt_Value> builder(sDescription);
    builder.SetFunctions(&PolymorphicFunctions<Procedural_LookAt_Value>::kTable);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, Procedural_LookAt_Value, AnimatedValueInterface<Transform>);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &Succeed);
    TypeDescription* description = builder.Get();
    // Registration takes the finished description, so it follows builder.Get(); the guard at the
    // top keeps it to the first call.
    Animation::RegisterStoredValueClass(description);
    return description;
}

TypeDescription* TypeDescriptionGetter<Procedural_LookAt>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Procedural_LookAt> builder(sDescription);
    builder.SetFunctions(&PolymorphicFunctions<Procedural_LookAt>::kTable);
    static MemberDescription sBase, sHost, sTarget, sTargetNode, sOffset, sUsePrivate;
    QV_META_BASE(builder, sBase, Procedural_LookAt, Animation);
    // These settings are described, but SerializeLookAt leaves them out of the stream; the key
    // callbacks fill them from the resource's property set during set-up.
    QV_META_MEMBER(builder, sHost, Procedural_LookAt, mHostNode);
    QV_META_MEMBER(builder, sTarget, Procedural_LookAt, mTargetAgent);
    QV_META_MEMBER(builder, sTargetNode, Procedural_LookAt, mTargetNode);
    QV_META_MEMBER(builder, sOffset, Procedural_LookAt, mTargetOffset);
    QV_META_MEMBER(builder, sUsePrivate, Procedural_LookAt, mbUsePrivateNode);
    static OperationNode sSerialize, sLength, sAddToChore, sAddToChoreInst;
    // eMetaOpAddToChoreInst is where the module gets to work: it leads to SetUpForChoreAgent with
    // userData as the ChoreSetUpContext.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &SerializeLookAt)
        .InstallOperation(sLength, eMetaOpGetLength, &GetModuleLength)
        .InstallOperation(sAddToChore, eMetaOpAddToChore, &Succeed)
        .InstallOperation(sAddToChoreInst, eMetaOpAddToChoreInst, &LookAtSetUpForChoreAgent);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<ProceduralEyes>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ProceduralEyes> builder(sDescription);
    builder.SetFunctions(&PolymorphicFunctions<ProceduralEyes>::kTable);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, ProceduralEyes, Animation);
    static OperationNode sSerialize, sLength, sAddToChore, sAddToChoreInst;
    // Unlike the look-at, the eyes answer serialising with Succeed, so this operation moves no
    // bytes.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &Succeed)
        .InstallOperation(sLength, eMetaOpGetLength, &GetEyesLength)
        .InstallOperation(sAddToChore, eMetaOpAddToChore, &Succeed)
        .InstallOperation(sAddToChoreInst, eMetaOpAddToChoreInst, &EyesSetUpForChoreAgent);
    return builder.Get();
}

void InstallProceduralMotionTypes() {
    // Getters are handed over rather than descriptions, and this function calls none of them
    // itself; a description is built when its getter first runs.
    SetExternalTypeGetter("Procedural_LookAt", &GetTypeDescription<Procedural_LookAt>);
    SetExternalTypeGetter("Procedural_LookAt::Constraint", &GetTypeDescription<Procedural_LookAt::Constraint>);
    SetExternalTypeGetter("DCArray<Procedural_LookAt::Constraint>", &GetConstraintArrayDescription);
    SetExternalTypeGetter("Procedural_LookAt_Value", &GetTypeDescription<Procedural_LookAt_Value>);
    SetExternalTypeGetter("ProceduralEyes", &GetTypeDescription<ProceduralEyes>);
}
