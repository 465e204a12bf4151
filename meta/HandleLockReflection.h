#pragma once
// The description of HandleLock<T>: a handle that keeps its object loaded (type flag 0x4;
// eMetaOpSerialize, eMetaOpStateChecksum, eMetaOpToString, eMetaOpFromString, eMetaOpEquivalence,
// eMetaOpConvertFrom). Its stored form is the handle's resource name; a name read, converted or
// parsed is locked once it is pointed at. Used as
//     TypeDescription* TypeDescriptionGetter<HandleLock<Foo>>::Get() {
//         static TypeDescription sDescription;
//         return BuildHandleLockDescription<Foo>(sDescription);
//     }
#include "core/String.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/HandleLock.h"

template <class T>
struct HandleLockOperations {
    using Lock = HandleLock<T>;
    static Lock& LockOf(void* object) { return *static_cast<Lock*>(object); }

    // Writing as any handle; a read name is locked once it is pointed at.
    static int32_t Serialize(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
        auto& stream = *static_cast<MetaStream*>(userData);
        if (stream.IsWriting())
            return HandleBase::MetaSerialize(object, description, member, userData);
        HandleBase read(LockOf(object).GetHandleObjectInfo());
        HandleBase::MetaSerialize(&read, description, member, userData);
        LockOf(object) = read;
        return eOpDone;
    }
    static int32_t ToString(void* object, TypeDescription*, MemberDescription*, void* userData) {
        if (userData)
            *static_cast<String*>(userData) = LockOf(object).GetObjectName();
        return eOpDone;
    }
    // The empty text (or the null handle's text) empties the handle.
    static int32_t FromString(void* object, TypeDescription*, MemberDescription*, void* userData) {
        if (!userData)
            return eOpDone;
        const String& text = *static_cast<const String*>(userData);
        if (text.empty() || text == String(kHandleEmptyText))
            LockOf(object).ReleaseLock();
        else
            LockOf(object).SetObject(text);
        return eOpDone;
    }
    static int32_t Equivalence(void* object, TypeDescription*, MemberDescription*, void* userData) {
        auto* data = static_cast<MetaEquivalenceData*>(userData);
        data->mbEqual = data->mpOther && LockOf(object).GetHandleObjectInfo() ==
                                             static_cast<const Lock*>(data->mpOther)->GetHandleObjectInfo();
        return eOpDone;
    }
    static int32_t ConvertFrom(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
        auto* data = static_cast<MetaConvertFromData*>(userData);
        if (data->mpSource && data->mpSourceDescription == GetTypeDescription<String>())
            return FromString(object, description, member, const_cast<void*>(data->mpSource));
        if (data->mpSource && data->mpSourceDescription && (data->mpSourceDescription->mFlags & kTypeHandle)) {
            LockOf(object) = *static_cast<const HandleBase*>(data->mpSource);
            return eOpDone;
        }
        return TypeRegistry::ConvertContainer(object, description, member, userData);
    }
};

template <class T>
TypeDescription* BuildHandleLockDescription(TypeDescription& description) {
    if (description.IsInitialized())
        return &description;
    using Operations = HandleLockOperations<T>;
    TypeDescriptionBuilder<HandleLock<T>> builder(description, kTypeIntrinsic);
    static OperationNode sSerialize, sChecksum, sToString, sFromString, sEquivalence, sConvert;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &Operations::Serialize)
        .InstallOperation(sChecksum, eMetaOpStateChecksum, &HandleBase::MetaCRC32)
        .InstallOperation(sToString, eMetaOpToString, &Operations::ToString)
        .InstallOperation(sFromString, eMetaOpFromString, &Operations::FromString)
        .InstallOperation(sEquivalence, eMetaOpEquivalence, &Operations::Equivalence)
        .InstallOperation(sConvert, eMetaOpConvertFrom, &Operations::ConvertFrom);
    return builder.Get();
}
