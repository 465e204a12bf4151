/*
 * Holds the bodies that typed handles share, with the target type passed in as a description so
 * that one copy serves each Handle<T>. A handle is stored as its resource name alone, and reading
 * or converting resolves that name again for the target type. The last two functions swap in
 * HandleBase's description before forwarding.
 */
#include "meta/HandleReflection.h"

#include "meta/IntrinsicTypes.h"
#include "meta/TypeRegistry.h"
#include "meta/TypeVersionRecord.h"

namespace handle_reflection_detail {

int32_t Serialize(HandleBase& handle, TypeDescription* description, TypeDescription* target, MetaStream& stream) {
    if (stream.IsWriting()) {
        stream.AddVersionInfo(*GetTypeVersionRecord(description));
        String name = handle.GetObjectName();
        stream.SerializeString(name);
        return eOpDone;
    }
    String name;
    stream.SerializeString(name);
    // An empty name or a stream error leaves the handle pointing where it did, and the answer is
    // still eOpDone, so a caller must look at the stream for errors.
    if (!name.empty() && !stream.HasError())
        handle.SetObject(name, target);
    return eOpDone;
}

int32_t ConvertFrom(void* object, TypeDescription* description, MemberDescription* member, TypeDescription* target,
                    const MetaConvertFromData& data) {
    TypeDescription* source = data.mpSourceDescription;
    if (!data.mpSource || !source)
        return eOpFailed;
    String name;
    if (source == GetTypeDescription<String>()) {
        name = *static_cast<const String*>(data.mpSource);
    } else if (source->mFlags & kTypeHandle) {
        name = static_cast<const HandleBase*>(data.mpSource)->GetObjectName();
    } else {
        MetaOperation fallback = GetDefaultMetaOperation(eMetaOpConvertFrom);
        return fallback ? fallback(object, description, member, const_cast<MetaConvertFromData*>(&data)) : eOpFailed;
    }
    // The cache's record of that name and type, not the source's record.
    HandleBase named;
    named.SetObject(name, target);
    HandleBase& handle = *static_cast<HandleBase*>(object);
    // The new record is already held by the local handle before the old one is let go, so a handle
    // converted from itself still has its name to give.
    handle.Clear();
    handle.SetObjectInfo(named.GetHandleObjectInfo());
    return eOpDone;
}

int32_t LoadDependentResources(void* object, MemberDescription* member, void* userData) {
    return HandleBase::MetaLoadDependentResources(object, GetTypeDescription<HandleBase>(), member, userData);
}

int32_t FromString(void* object, MemberDescription* member, void* userData) {
    return HandleBase::MetaFromString(object, GetTypeDescription<HandleBase>(), member, userData);
}

} // namespace handle_reflection_detail
