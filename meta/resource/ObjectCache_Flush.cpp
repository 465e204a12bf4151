// Unloading on demand: single records, whole passes, flushes and the cache-only clean-up.
#include "meta/resource/ObjectCache.h"

#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "meta/resource/HandleBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/detail/ObjectCacheBuckets.h"

namespace {

// IsEvictable refuses a record whose mProtectGeneration equals this value, so advancing it ends
// the protection of every record stamped with the old one, without visiting them.
int32_t gGeneration = 0;

} // namespace

int32_t ObjectCache::GetGeneration() { return gGeneration; }

void ObjectCache::AdvanceGeneration() {
    // The sum is made unsigned because signed overflow is undefined: 2147483647 steps on to
    // -2147483648.
    gGeneration = int32_t(uint32_t(gGeneration) + 1u);
    // Resting on this value would make records that carry it compare equal in IsEvictable, and so
    // count as protected.
    if (gGeneration == HandleObjectInfo::kUnprotectedGeneration)
        gGeneration = int32_t(uint32_t(gGeneration) + 1u);
}

void ObjectCache::SetGenerationForTests(int32_t generation) { gGeneration = generation; }

bool ObjectCache::IsEvictable(const HandleObjectInfo* info) const {
    return !info->HasFlag(HandleObjectInfo::eNonPurgable | HandleObjectInfo::eLoading) && info->mLockCount <= 0 &&
           info->mProtectGeneration != gGeneration;
}

bool ObjectCache::UnloadObject(HandleObjectInfo* info) { return info && info->UnloadObject(); }

bool ObjectCache::UnloadHandle(const HandleBase& handle) { return UnloadObject(handle.GetHandleObjectInfo()); }

bool ObjectCache::IsHeldOnlyByCache(const HandleObjectInfo* info) const {
    // This test must come first: a handle count of 1 means "the cache alone" only for a cache
    // resource. For other records it would be somebody else's handle.
    if (!info->HasFlag(HandleObjectInfo::eCacheResource))
        return false;
    if (info->mpObject && !IsEvictable(info))
        return false;
    return info->mHandleCount == 1;
}

// Counts only records it changed (removed or unloaded): one that is found but refuses to unload
// (marked for reload while still holding its object) does not keep FlushAll going.
int32_t ObjectCache::UnloadPass(TypeDescription* type) {
    int32_t changed = 0;
    HandleObjectInfo::List& records = HandleObjectInfo::GetList();
    for (HandleObjectInfo* info = records.GetFirst(); info;) {
        // Read before the record is touched, so the walk does not depend on its links after a
        // removal or an unload.
        HandleObjectInfo* next = HandleObjectInfo::List::GetNext(info);
        const bool found = info->HasFlag(HandleObjectInfo::eCacheResource) && info->mpObject && IsEvictable(info) &&
                           (!type || info->mpTypeDescription == type);
        // A record that is also held elsewhere loses only its object and stays in its bucket, so
        // those holders and later lookups still share one record.
        if (found && IsHeldOnlyByCache(info)) {
            RemoveObjectInfo(info);
            ++changed;
        } else if (found && info->UnloadObject()) {
            ++changed;
        }
        info = next;
    }
    ConsoleReport(kConsoleLevelNotice, kConsoleCategoryCache, "cache: unload pass changed %d records", changed);
    return changed;
}

int32_t ObjectCache::UnloadAllPass() { return UnloadPass(nullptr); }

// Null answers 0 here, because UnloadPass would take it to mean every type.
int32_t ObjectCache::UnloadAllOfType(TypeDescription* type) { return type ? UnloadPass(type) : 0; }

// Each pass must change a record to earn another; the cap only guards against destructors that
// keep loading what the previous pass dropped.
int32_t ObjectCache::FlushAll() {
    // Counted once, before the first pass: with 10 records at most 11 passes run, even if
    // destructors load more meanwhile.
    const int32_t maxPasses = HandleObjectInfo::GetList().GetCount() + 1;
    for (int32_t pass = 0; pass < maxPasses && UnloadAllPass() > 0; ++pass) {
    }
    // The passes come first so that records they emptied can go now. Freeing comes last because a
    // removal drops the cache's count, which may have been the last one.
    const int32_t removed = RemoveCacheOnlyInfos();
    HandleObjectInfo::DeleteUnreferenced();
    return removed;
}

int32_t ObjectCache::RemoveCacheOnlyInfos() {
    // Spares the walk over the whole list when no signal was raised, which matters because
    // ReclaimMemory comes here on every run that is not nested.
    if (HandleObjectInfo::TakeCacheOnlySignal() == 0)
        return 0;
    constexpr uint32_t kKeeps =
        HandleObjectInfo::eLoaded | HandleObjectInfo::eNonPurgable | HandleObjectInfo::eKeepInCache;
    int32_t removed = 0;
    HandleObjectInfo::List& records = HandleObjectInfo::GetList();
    for (HandleObjectInfo* info = records.GetFirst(); info;) {
        HandleObjectInfo* next = HandleObjectInfo::List::GetNext(info);
        if (info->HasFlag(HandleObjectInfo::eCacheResource) && !info->HasFlag(kKeeps) && info->mHandleCount == 1) {
            RemoveObjectInfo(info);
            ++removed;
        }
        info = next;
    }
    return removed;
}

void ObjectCache::RemoveHandle(HandleBase& handle) {
    // Taken before the handle is cleared, since the handle is the only way to the record here.
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    handle.Clear();
    if (info && info->HasFlag(HandleObjectInfo::eCacheResource))
        RemoveObjectInfo(info);
}

void ObjectCache::ClearNonPurgableFlags() {
    // IsEvictable looks at the generation as well as the flags, so clearing the flags alone would
    // leave records stamped with the current generation protected.
    AdvanceGeneration();
    for (HandleObjectInfo* info = HandleObjectInfo::GetList().GetFirst(); info;
         info = HandleObjectInfo::List::GetNext(info)) {
        if (info->HasFlag(HandleObjectInfo::eCacheResource))
            info->SetNonPurgable(false);
    }
}

void ObjectCache::OnLowMemoryWarning() {
    // Done even when there is no cache to flush.
    EngineHeap::RelieveMemoryPressure();
    if (ObjectCache* cache = Get())
        cache->FlushAll();
}
