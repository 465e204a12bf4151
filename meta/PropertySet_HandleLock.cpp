// The description of HandleLock<PropertySet>: a handle that keeps its set loaded.
#include "meta/PropertySet.h"

#include "core/String.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"

namespace {

using SetLock = HandleLock<PropertySet>;

SetLock& LockOf(void* object) { return *static_cast<SetLock*>(object); }

// Writing as any handle; a read name is locked once it is pointed at.
int32_t LockSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto& stream = *static_cast<MetaStream*>(userData);
    if (stream.IsWriting())
        return HandleBase::MetaSerialize(object, description, member, userData);
    HandleBase read(LockOf(object).GetHandleObjectInfo());
    HandleBase::MetaSerialize(&read, description, member, userData);
    LockOf(object) = read;
    return eOpDone;
}

int32_t LockToString(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (userData)
        *static_cast<String*>(userData) = LockOf(object).GetObjectName();
    return eOpDone;
}

int32_t LockFromString(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (userData)
        LockOf(object).SetObject(*static_cast<const String*>(userData));
    return eOpDone;
}

int32_t LockEquivalence(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* data = static_cast<MetaEquivalenceData*>(userData);
    data->mbEqual = data->mpOther && LockOf(object).GetHandleObjectInfo() ==
                                         static_cast<const SetLock*>(data->mpOther)->GetHandleObjectInfo();
    return eOpDone;
}

int32_t LockConvertFrom(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto* data = static_cast<MetaConvertFromData*>(userData);
    if (data->mpSource && data->mpSourceDescription == GetTypeDescription<String>())
        return LockFromString(object, description, member, const_cast<void*>(data->mpSource));
    if (data->mpSource && data->mpSourceDescription && (data->mpSourceDescription->mFlags & kTypeHandle)) {
        LockOf(object) = *static_cast<const HandleBase*>(data->mpSource);
        return eOpDone;
    }
    return TypeRegistry::ConvertContainer(object, description, member, userData);
}

} // namespace

TypeDescription* TypeDescriptionGetter<HandleLock<PropertySet>>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SetLock> builder(sDescription, kTypeIntrinsic);
    static OperationNode sSerialize, sChecksum, sToString, sFromString, sEquivalence, sConvert;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &LockSerialize)
        .InstallOperation(sChecksum, eMetaOpStateChecksum, &HandleBase::MetaCRC32)
        .InstallOperation(sToString, eMetaOpToString, &LockToString)
        .InstallOperation(sFromString, eMetaOpFromString, &LockFromString)
        .InstallOperation(sEquivalence, eMetaOpEquivalence, &LockEquivalence)
        .InstallOperation(sConvert, eMetaOpConvertFrom, &LockConvertFrom);
    return builder.Get();
}
