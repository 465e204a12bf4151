/*
 * Moves counts between resource records as handles are pointed, copied and cleared. SetObjectInfo
 * and Clear are the two places that change a count, and the other setters go through them. The
 * state queries read the record's flags and pointers directly, so asking starts no load.
 */
#include "meta/resource/HandleBase.h"

#include "core/String.h"
#include "meta/resource/ObjectCache.h"

void HandleBase::CopyFrom(const HandleBase& other) {
    // Set without dropping a count: a record already held would stay counted, so this suits a
    // handle under construction.
    mpHandleObjectInfo = nullptr;
    SetObjectInfo(other.mpHandleObjectInfo);
}

void HandleBase::SetObjectInfo(HandleObjectInfo* info) {
    if (info)
        info->ModifyHandleCount(1);
    HandleObjectInfo* old = mpHandleObjectInfo;
    // Switched before the old count drops, so whatever that drop sets off already sees the new
    // record.
    mpHandleObjectInfo = info;
    if (old)
        old->ModifyHandleCount(-1);
}

int32_t HandleBase::Clear() {
    HandleObjectInfo* old = mpHandleObjectInfo;
    if (!old)
        return 0;
    mpHandleObjectInfo = nullptr;
    old->ModifyHandleCount(-1);
    return old->mHandleCount;
}

void HandleBase::SetObject(const String& name, TypeDescription* type) {
    ObjectCache* cache = ObjectCache::Get();
    if (!cache) {
        Clear();
        return;
    }
    SetObjectInfo(cache->GetObjectInfo(name, type));
}

const String& HandleBase::GetObjectName() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->mObjectName : String::EmptyString;
}

TypeDescription* HandleBase::GetTypeDescription() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->mpTypeDescription : nullptr;
}

bool HandleBase::IsLoaded() const {
    const HandleObjectInfo* info = mpHandleObjectInfo;
    if (!info || info->HasFlag(HandleObjectInfo::eLoadFailed))
        return false;
    if (info->HasFlag(HandleObjectInfo::eCacheResource))
        return info->HasFlag(HandleObjectInfo::eLoaded);
    return true;
}

bool HandleBase::Equals(const HandleBase& other) const {
    const HandleObjectInfo* a = mpHandleObjectInfo;
    const HandleObjectInfo* b = other.mpHandleObjectInfo;
    if (!a || !b)
        return a == b;
    // Two records sharing one object are equal; while either object is absent, only the same
    // record matches.
    if (a->mpObject && b->mpObject)
        return a->mpObject == b->mpObject;
    return a == b;
}

bool HandleBase::Save() const { return mpHandleObjectInfo && mpHandleObjectInfo->Save(); }
