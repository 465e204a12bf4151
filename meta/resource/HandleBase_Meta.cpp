// HandleBase's own description and the operations through which handles take part in reflection and
// streams.
#include "meta/resource/HandleBase.h"

#include "core/CRC32.h"
#include "core/String.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/TypeVersionRecord.h"

#include <cstring>

QV_TYPE_NAME(HandleBase, "HandleBase");

namespace {

HandleBase& HandleOf(void* object) { return *static_cast<HandleBase*>(object); }

} // namespace

int32_t HandleBase::MetaSerialize(void* object, TypeDescription* description, MemberDescription*, void* userData) {
    HandleBase& handle = HandleOf(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    String name;
    if (stream.IsWriting()) {
        // Only the write path hands the type's version record to the stream; a read goes straight
        // to the name.
        stream.AddVersionInfo(*GetTypeVersionRecord(description));
        const HandleObjectInfo* info = handle.mpHandleObjectInfo;
        // A null handle and a record outside the cache both write an empty string, so the stream
        // holds one string whatever the handle's state and the reader needs no extra marker.
        if (info && info->HasFlag(HandleObjectInfo::eCacheResource))
            name = info->mObjectName;
        stream.SerializeString(name);
        return eOpDone;
    }
    stream.SerializeString(name);
    // An empty name or a stream error leaves the handle pointing where it did before; reading does
    // not clear it. The stream carries no type for the resource, so it is found from the name's
    // extension.
    if (!name.empty() && !stream.HasError())
        handle.SetObject(name, FindTypeDescriptionByExtension(name.GetExtension()));
    return eOpDone;
}

int32_t HandleBase::ConvertFrom(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    const auto* data = static_cast<const MetaConvertFromData*>(userData);
    // A source whose description carries kTypeHandle can be read as a HandleBase whatever its
    // resource type, so it is assigned directly. Any other source, or incomplete data, falls
    // through to the general container conversion.
    if (data && data->mpSource && data->mpSourceDescription && (data->mpSourceDescription->mFlags & kTypeHandle)) {
        HandleOf(object).Assign(*static_cast<const HandleBase*>(data->mpSource));
        return eOpDone;
    }
    TypeRegistry::ConvertContainer(object, description, member, userData);
    return eOpDone;
}

int32_t HandleBase::MetaCRC32(void* object, TypeDescription*, MemberDescription*, void* userData) {
    const HandleBase& handle = HandleOf(object);
    auto* data = static_cast<MetaStateChecksumData*>(userData);
    // The running checksum seeds the next one, so several handles chain and their order counts. A
    // null handle adds nothing and leaves mCrc as it was.
    if (!handle.IsNull()) {
        const String& name = handle.GetObjectName();
        data->mCrc = CRC32(data->mCrc, name.data(), name.size());
    }
    return eOpDone;
}

int32_t HandleBase::MetaLoadDependentResources(void* object, TypeDescription*, MemberDescription*, void* userData) {
    HandleObjectInfo* info = HandleOf(object).mpHandleObjectInfo;
    // The empty override makes the record load from its own name. LoadObject also answers true for
    // a record outside the cache, which may hold no object, so the pointer is tested again below.
    if (!info || !info->LoadObject(String()))
        return eOpFailed;
    // UnloadObject refuses a locked record, so the object cannot be evicted while its dependents
    // load. No return may come between this and the matching -1.
    info->ModifyLockCount(1);
    void* loaded = info->GetObjectPointer();
    const int32_t answer =
        loaded ? PerformMetaOperation(loaded, info->mpTypeDescription, nullptr, eMetaOpLoadDependentResources, userData)
               : int32_t(eOpFailed);
    info->ModifyLockCount(-1);
    // Whatever the object's type answers other than eOpFailed is reported as eOpDone.
    return answer != eOpFailed ? eOpDone : eOpFailed;
}

int32_t HandleBase::MetaGetObjectName(void* object, TypeDescription*, MemberDescription*, void* userData) {
    const HandleBase& handle = HandleOf(object);
    // For a null handle the caller's string keeps its old content, so the caller should set it
    // beforehand.
    if (!handle.IsNull() && userData)
        *static_cast<String*>(userData) = handle.GetObjectName();
    return eOpDone;
}

int32_t HandleBase::MetaEquivalence(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* data = static_cast<MetaEquivalenceData*>(userData);
    // A missing other side counts as unequal, and the short circuit keeps it from being
    // dereferenced.
    data->mbEqual = data->mpOther && HandleOf(object).Equals(*static_cast<const HandleBase*>(data->mpOther));
    return eOpDone;
}

int32_t HandleBase::MetaFromString(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpDone;
    const String& text = *static_cast<const String*>(userData);
    if (text == kHandleEmptyText)
        HandleOf(object).Clear();
    else
        HandleOf(object).SetObject(text, nullptr);
    return eOpDone;
}

int32_t HandleBase::MetaPreloadAsync(void* object, TypeDescription*, MemberDescription*, void* userData) {
    HandleObjectInfo* info = HandleOf(object).mpHandleObjectInfo;
    if (!info)
        return eOpDone;
    float time = 0.0f;
    // The bytes are copied rather than read through a float pointer, so userData need not be
    // aligned. Without userData the time stays 0.
    if (userData)
        std::memcpy(&time, userData, sizeof(time));
    info->PreloadAsync(time);
    return eOpDone;
}

TypeDescription* TypeDescriptionGetter<HandleBase>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<HandleBase> builder(sDescription, kTypeHandle);
    // The nodes are static like sDescription, so they last as long as the description they are
    // installed in.
    static OperationNode sSerialize, sConvert, sCrc, sDependents, sName, sEquivalence, sFromText, sPreload;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &HandleBase::MetaSerialize)
        .InstallOperation(sConvert, eMetaOpConvertFrom, &HandleBase::ConvertFrom)
        .InstallOperation(sCrc, eMetaOpStateChecksum, &HandleBase::MetaCRC32)
        .InstallOperation(sDependents, eMetaOpLoadDependentResources, &HandleBase::MetaLoadDependentResources)
        .InstallOperation(sName, eMetaOpGetObjectName, &HandleBase::MetaGetObjectName)
        .InstallOperation(sEquivalence, eMetaOpEquivalence, &HandleBase::MetaEquivalence)
        .InstallOperation(sFromText, eMetaOpFromString, &HandleBase::MetaFromString)
        .InstallOperation(sPreload, eMetaOpReportHandles, &HandleBase::MetaPreloadAsync);
    return builder.Get();
}
