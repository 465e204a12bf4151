/*
 * Finds or makes a property set under a name and pins its record in the object cache. The public
 * functions differ in how they search the cache, by plain name or through a memo, and pass the
 * answer to FromRecord, which tries the existing record first and makes a new set only when that
 * gives nothing loaded. The object variant first tests the record's flags directly and takes the
 * handle route only if that test fails.
 */
#include "meta/RuntimePropertySets.h"

#include "core/ConsoleGuards.h"
#include "core/String.h"
#include "meta/PropertySet.h"
#include "meta/PropertySet_local.h"
#include "meta/TypeDescription.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

namespace runtime_property_sets {

// Puts the new set on the record in place of whatever failed or was never loaded there.
void AdoptIntoRecord(HandleObjectInfo* info, PropertySet* set) {
    info->MarkForReload();
    void* old = info->GetObject();
    if (old && old != set) {
        // The record lets go of the old object before it is deleted, so it never points at freed
        // memory. The delete goes through the record's own type description, which FromRecord has
        // already checked to be the property set type.
        info->SetObject(nullptr);
        info->GetTypeDescription()->Delete(old);
    }
    info->mFlags &= ~uint32_t(HandleObjectInfo::eReloadOnAccess);
    info->mFlags |= HandleObjectInfo::eLoaded;
    info->SetObject(set);
}

// found: the cache's answer for the name (null without a cache).
Handle<PropertySet> FromRecord(const String& name, ObjectCache* cache, HandleObjectInfo* found) {
    TypeDescription* setType = GetTypeDescription<PropertySet>();
    Handle<PropertySet> handle;
    if (cache)
        handle = Handle<PropertySet>(found);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // This must come before the dereference and the adoption below, since both treat the record's
    // object as a PropertySet. A name held by another type gives an empty handle and leaves that
    // record as it was.
    if (info && info->HasFlag(HandleObjectInfo::eCacheResource) && info->GetTypeDescription() != setType) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryCache, "run-time property set \"%s\": name held by a %s",
                      name.c_str(), info->GetTypeDescription() ? info->GetTypeDescription()->mpName : "?");
        return Handle<PropertySet>();
    }
    if (!DerefPropertySet(handle) || !handle.IsLoaded()) {
        auto* set = new PropertySet();
        QV_GUARD(set, Handle<PropertySet>(), "run-time property set \"%s\": no memory", name.c_str());
        set->mPropertyFlags.Set(PropertySet::eRuntime);
        // A record already in the cache is reused, so handles that point to it see the new set.
        // Otherwise the set is added under the name, or, with no cache, reached through its own
        // handle.
        if (info && info->HasFlag(HandleObjectInfo::eCacheResource)) {
            AdoptIntoRecord(info, set);
        } else if (cache) {
            info = cache->AddObject(name, set, setType);
            if (!info || cache->IsEmptyInfo(info)) {
                // The cache did not take the set, so it is still ours to delete.
                delete set;
                return Handle<PropertySet>();
            }
            info->mFlags |= HandleObjectInfo::eLoaded;
            handle = Handle<PropertySet>(info);
        } else {
            handle = set->GetHandle();
            info = handle.GetHandleObjectInfo();
        }
    }
    // Reached for sets that were found as well as for new ones, so asking for a set by name is
    // enough to pin it.
    if (info)
        info->SetNonPurgable(true);
    return handle;
}

} // namespace runtime_property_sets

Handle<PropertySet> GetOrCreateRuntimePropertySet(const String& name) {
    ObjectCache* cache = ObjectCache::Get();
    return runtime_property_sets::FromRecord(name, cache, cache ? cache->FindObjectInfo(name) : nullptr);
}

Handle<PropertySet> GetOrCreateRuntimePropertySet(ObjectCacheNameMemo& name) {
    ObjectCache* cache = ObjectCache::Get();
    return runtime_property_sets::FromRecord(name.GetName(), cache, cache ? name.Find() : nullptr);
}

PropertySet* GetOrCreateRuntimePropertySetObject(ObjectCacheNameMemo& name) {
    constexpr uint32_t kReady = HandleObjectInfo::eCacheResource | HandleObjectInfo::eLoaded |
                                HandleObjectInfo::eNonPurgable | HandleObjectInfo::eLoadFailed;
    // One masked compare checks four flags: the first three must be set and eLoadFailed must be
    // clear. A record with all four set fails the test and goes the slow way.
    constexpr uint32_t kReadyWant = kReady & ~uint32_t(HandleObjectInfo::eLoadFailed);
    if (ObjectCache::Get()) {
        HandleObjectInfo* info = name.Find();
        if (info && (info->mFlags & kReady) == kReadyWant && info->GetObject() &&
            info->GetTypeDescription() == GetTypeDescription<PropertySet>())
            return static_cast<PropertySet*>(info->GetObjectPointer());
    }
    // The temporary handle ends with this statement, so the caller gets a bare pointer that holds
    // no reference.
    return GetOrCreateRuntimePropertySet(name).Get();
}
