// Descriptions of the IK modules: the abstract base (nothing to create, not serialised), and the
// two modules with their length and chore set-up operations. InverseKinematics is stored member by
// member (its target animation's name); the attach module stores nothing of its own.
#include "chore/InverseKinematics.h"

#include "animation/PlaybackController.h"
#include "meta/HandleReflection.h"
#include "meta/MetaOperation.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"

namespace {

// Objects of a described module are reached as their most-derived type.
template <class T>
void CastModuleToConcrete(void** object, TypeDescription** description) {
    if (!object || !*object || !description)
        return;
    // The pointer has to be a T; going through T* first lets the compiler adjust it to the base
    // part. The virtual calls then name the real type, so a base pointer to an attach module comes
    // back described as InverseKinematicsAttach.
    InverseKinematicsBase* module = static_cast<T*>(*object);
    *description = module->GetTypeDescription();
    *object = module->GetObjectPointer();
}

template <class T>
inline constexpr TypeFunctionTable kModuleFunctions = [] {
    // Starts from the usual functions of T and swaps just the cast, so the rest behaves as for
    // other types.
    TypeFunctionTable table = TypeFunctions<T>::MakeTable();
    table.mpCastToConcrete = &CastModuleToConcrete<T>;
    return table;
}();

constexpr TypeFunctionTable kBaseFunctions = [] {
    // The base has pure virtual methods and cannot be constructed, so its table starts empty and
    // holds the cast alone.
    TypeFunctionTable table{};
    table.mpCastToConcrete = &CastModuleToConcrete<InverseKinematicsBase>;
    return table;
}();

int32_t InverseKinematicsGetLength(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // Fails without writing a length. Otherwise GetLength may load the target animation to answer.
    if (!object || !userData)
        return eOpFailed;
    *static_cast<float*>(userData) = static_cast<InverseKinematics*>(object)->GetLength();
    return eOpDone;
}

// The target is a scene node, not an animation, so the length is a fixed 1, the same as
// InverseKinematics without an animation.
int32_t AttachGetLength(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    *static_cast<float*>(userData) = 1.0f;
    return eOpDone;
}

} // namespace

TypeDescription* TypeDescriptionGetter<InverseKinematicsBase>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<InverseKinematicsBase> builder(sDescription, kTypeNotSerialized);
    builder.SetFunctions(&kBaseFunctions);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<InverseKinematics>::Get() {
    static TypeDescription sDescription;
    // Later calls return the finished description; running the builder again would add the same
    // static members and operations twice.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<InverseKinematics> builder(sDescription);
    builder.SetFunctions(&kModuleFunctions<InverseKinematics>);
    static MemberDescription sBase, sTarget;
    builder.AddBase<InverseKinematicsBase>(sBase, "Baseclass_InverseKinematicsBase");
    QV_META_MEMBER(builder, sTarget, InverseKinematics, mhTargetAnimation);
    static OperationNode sLength, sSetUp;
    builder.InstallOperation(sLength, eMetaOpGetLength, &InverseKinematicsGetLength)
        .InstallOperation(sSetUp, eMetaOpAddToChoreInst, &InverseKinematicsBase::MetaSetUpForChoreAgent);
    ::GetTypeDescription<InverseKinematicsBase>(); // known to readers checking an embedded base
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<InverseKinematicsAttach>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // No members of its own are listed, since mAttachAgent and mAttachNode are filled from the
    // chore resource's property set at set-up.
    TypeDescriptionBuilder<InverseKinematicsAttach> builder(sDescription);
    builder.SetFunctions(&kModuleFunctions<InverseKinematicsAttach>);
    static MemberDescription sBase;
    builder.AddBase<InverseKinematicsBase>(sBase, "Baseclass_InverseKinematicsBase");
    static OperationNode sLength, sSetUp;
    builder.InstallOperation(sLength, eMetaOpGetLength, &AttachGetLength)
        .InstallOperation(sSetUp, eMetaOpAddToChoreInst, &InverseKinematicsBase::MetaSetUpForChoreAgent);
    ::GetTypeDescription<InverseKinematicsBase>();
    return builder.Get();
}

void InstallInverseKinematicsTypes() {
    // Getters are passed, not built descriptions. The base gets no entry by name here; it is
    // described when either getter asks for it.
    SetExternalTypeGetter("InverseKinematics", &TypeDescriptionGetter<InverseKinematics>::Get);
    SetExternalTypeGetter("InverseKinematicsAttach", &TypeDescriptionGetter<InverseKinematicsAttach>::Get);
}

// The leading :: picks the free template, which this method's own name would otherwise hide.
TypeDescription* InverseKinematics::GetTypeDescription() { return ::GetTypeDescription<InverseKinematics>(); }

TypeDescription* InverseKinematicsAttach::GetTypeDescription() {
    return ::GetTypeDescription<InverseKinematicsAttach>();
}
