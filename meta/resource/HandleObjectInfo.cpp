/*
 * Keeps the shared records behind resource handles: it makes them in a pool, counts their handles
 * and locks, and writes their objects back to files. Create puts a record in the global list;
 * count changes only raise signals, and DeleteUnreferenced later walks that list to free records
 * at 0. Changes to the object pointer pass through StoreObject, which keeps the list of loaded
 * records in step. A dereference stamps the current frame and, when the flags ask for it, goes
 * through LoadOnAccess to LoadObject.
 */
#include "meta/resource/HandleObjectInfo.h"

#include "core/Assert.h"
#include "core/ConsoleGuards.h"
#include "core/FixedSizePool.h"
#include "core/PoolTable.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/resource/EngineServices.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleBase.h"
#include "meta/resource/ObjectCache.h"

#include <new>

// Records are built in raw pool blocks, so a new field means changing the pool's element size too.
static_assert(sizeof(HandleObjectInfo) == kPoolElementSizeHandleObjectInfo, "pool element size");

namespace {

// constinit has both lists ready before any dynamic initialisation, so a record made by another
// static object finds them usable.
constinit HandleObjectInfo::List gRecords;
constinit HandleObjectInfo::LoadedList gLoadedRecords;
int32_t gPendingDeletion = 0;
int32_t gCacheOnly = 0;

// The top byte stays in place instead of being shifted down: a checksum of 0xA1B2C3D4 gives
// 0xA1000000, which GetBucket reads as 0xA1, or 161.
uint32_t BucketFlags(const String& name) { return name.Crc32(true) & HandleObjectInfo::kBucketMask; }

} // namespace

uint16_t HandleObjectInfoKB(uint32_t bytes) {
    // The sum is widened to 64 bits so that adding 1023 cannot wrap near the 32-bit limit. 1025
    // bytes give 2048 / 1024 = 2 KB, 0 bytes give 0, and 64 MB (65536 KB) is held at 65535.
    const uint64_t kb = (uint64_t(bytes) + 1023u) / 1024u;
    return kb > 65535u ? uint16_t(65535u) : uint16_t(kb);
}

HandleObjectInfo::List& HandleObjectInfo::GetList() { return gRecords; }
HandleObjectInfo::LoadedList& HandleObjectInfo::GetLoadedList() { return gLoadedRecords; }
int32_t HandleObjectInfo::GetPendingDeletionSignal() { return gPendingDeletion; }
int32_t HandleObjectInfo::GetCacheOnlySignal() { return gCacheOnly; }

int32_t HandleObjectInfo::TakeCacheOnlySignal() {
    const int32_t signal = gCacheOnly;
    gCacheOnly = 0;
    return signal;
}

int32_t HandleObjectInfo::GetCurrentFrame() { return EngineServices::Get().GetFrameNumber(); }

HandleObjectInfo::HandleObjectInfo(const String& name, TypeDescription* type, void* object)
    : mObjectName(name), mpTypeDescription(type), mFlags(BucketFlags(name)) {
    StoreObject(object);
}

void HandleObjectInfo::StoreObject(void* object) {
    // Only a change between null and non-null touches the list. Swapping one object for another
    // leaves the record where it is, so it is never linked twice.
    if (object && !mpObject)
        gLoadedRecords.PushBack(this);
    else if (!object && mpObject)
        gLoadedRecords.Remove(this);
    mpObject = object;
}

HandleObjectInfo* HandleObjectInfo::Create(const String& name, TypeDescription* type, void* object) {
    void* block = PoolTable::Get(ePoolHandleObjectInfo).Alloc();
    if (!block) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryCache, "record \"%s\": out of memory", name.c_str());
        return nullptr;
    }
    // Placement new into a pool block is why Free runs the destructor by hand and returns the
    // block; such a record must not be passed to delete.
    HandleObjectInfo* info = ::new (block) HandleObjectInfo(name, type, object);
    gRecords.PushBack(info);
    return info;
}

// Leaves the global list (when still in it) and its bucket, and goes back to the pool.
void HandleObjectInfo::Free() {
    if (HandleObjectInfoSetHook::is_linked())
        ObjectCache::NoteMembershipChange(); // its hook takes it out of its bucket below
    gRecords.Remove(this);
    gLoadedRecords.Remove(this);
    // The destructor does not destroy mpObject. AddObject relies on that when it frees the record
    // of a duplicate name.
    this->~HandleObjectInfo();
    PoolTable::Get(ePoolHandleObjectInfo).Free(this);
}

void HandleObjectInfo::SetObjectName(const String& name) {
    mObjectName = name;
    // The bucket byte follows the name, so a record must be out of its bucket when it is renamed;
    // otherwise the cache would look for it in the wrong set.
    mFlags = (mFlags & ~kBucketMask) | BucketFlags(mObjectName);
}

void HandleObjectInfo::SetObject(void* object) {
    if (object == mpObject)
        return;
    if (!object) {
        StoreObject(nullptr);
        if (!(mFlags & eCacheResource))
            mFlags |= eObjectDestroyed;
        return;
    }
    // Both operations reach the new object while mpObject still has its previous value. The lock
    // operation makes up for locks taken while the record was empty, when ModifyLockCount could
    // only count.
    if (mFlags & eCacheResource)
        PerformMetaOperation(object, mpTypeDescription, nullptr, eMetaOpSetHandleObjectInfo, this);
    if (mLockCount >= 1)
        PerformMetaOperation(object, mpTypeDescription, nullptr, eMetaOpLock, nullptr);
    StoreObject(object);
}

void HandleObjectInfo::ModifyHandleCount(int32_t delta) {
    mHandleCount += delta;
    QV_ASSERT(mHandleCount >= 0); // every drop matches an earlier raise
    // Comparing three flags at once asks for a cache resource that is neither loaded nor
    // non-purgeable: 0x1002 masks to 0x2 and matches, 0x4002 keeps eLoaded and does not. The one
    // count left is normally the cache's own.
    if (delta < 0 && mHandleCount == 1 && (mFlags & (eLoaded | eCacheResource | eNonPurgable)) == eCacheResource)
        ++gCacheOnly;
    else if (mHandleCount == 0)
        ++gPendingDeletion;
}

void HandleObjectInfo::ModifyLockCount(int32_t delta) {
    const int32_t old = mLockCount;
    mLockCount += delta;
    QV_ASSERT(mLockCount >= 0); // every unlock matches an earlier lock
    if (!mpObject)
        return;
    // Counts going 0, 1, 2, 1, 0 run one lock operation at the first step and one unlock at the
    // last; the steps between run nothing.
    if (old == 0 && mLockCount > 0)
        PerformMetaOperation(mpObject, mpTypeDescription, nullptr, eMetaOpLock, nullptr);
    else if (delta < 0 && mLockCount == 0)
        PerformMetaOperation(mpObject, mpTypeDescription, nullptr, eMetaOpUnlock, nullptr);
}

int32_t HandleObjectInfo::DeleteUnreferenced() {
    if (gPendingDeletion == 0)
        return 0;
    // Cleared before the walk, so a count that reaches 0 during it raises the signal again for the
    // next call.
    gPendingDeletion = 0;
    int32_t freed = 0;
    for (HandleObjectInfo* info = gRecords.GetFirst(); info;) {
        // The successor is read first because Free gives the record's memory back to the pool.
        HandleObjectInfo* next = List::GetNext(info);
        if (info->mHandleCount == 0) {
            info->Free();
            ++freed;
        }
        info = next;
    }
    return freed;
}

void HandleObjectInfo::MarkForReload() {
    // LoadObject answers false while eLoadFailed is set and returns early while eLoaded is set, so
    // both must go before a reload can read anything.
    mFlags &= ~(eReloadOnAccess | eLoadFailed | eLoaded | eUnloadedByCache | eExists);
    mFlags |= eReloadOnAccess;
}

bool HandleObjectInfo::Revert() {
    MarkForReload();
    return LoadObject(String());
}

void HandleObjectInfo::SetNonPurgable(bool nonPurgable) {
    if (nonPurgable)
        mFlags |= eNonPurgable;
    else
        mFlags &= ~eNonPurgable;
}

void HandleObjectInfo::SetMemoryUsage(uint32_t bytes) { mMemoryKB = HandleObjectInfoKB(bytes); }
void HandleObjectInfo::SetVideoMemoryUsage(uint32_t bytes) { mVideoMemoryKB = HandleObjectInfoKB(bytes); }

bool HandleObjectInfo::PreloadAsync(float) { return false; }

bool HandleObjectInfo::CheckExists() {
    MetaResourceExistsData request;
    request.mName = mObjectName;
    if (request.mName.empty())
        return false;
    PerformMetaOperation(nullptr, mpTypeDescription, nullptr, eMetaOpResourceExists, &request);
    if (request.mbResult) {
        mFlags |= eExists;
    } else {
        mFlags &= ~eExists;
        // From here LoadObject refuses the record until MarkForReload clears the flag.
        mFlags |= eLoadFailed;
    }
    return request.mbResult;
}

void* HandleObjectInfo::GetObjectPointerProtected() {
    mLastUsedFrame = GetCurrentFrame();
    // Stamped before a possible load, so the object is already protected from UnloadObject when it
    // arrives.
    mProtectGeneration = ObjectCache::GetGeneration();
    return mpObject ? mpObject : LoadOnAccess();
}

void* HandleObjectInfo::LoadOnAccess() {
    if (!IsLoadableOnAccess())
        return nullptr;
    LoadObject(String());
    return mpObject;
}

// The object goes to the file it is named after through a write stream; the directory serving the
// name replaces the old file in one step (device files write a temporary file beside it, sync it
// and rename it over the target), so a failure at any point leaves the old file whole.
bool HandleObjectInfo::Save() {
    // This is a normal dereference, so saving an unloaded cache resource may load it first.
    void* object = GetObjectPointer();
    QV_GUARD_CAT(object, false, kConsoleLevelError, kConsoleCategoryFileSystem, "Save \"%s\": nothing loaded",
                 mObjectName.c_str());
    String path = mObjectName;
    FileSysBase* fileSystem = FileSysBase::Get();
    QV_GUARD_CAT(fileSystem && fileSystem->CompleteName(path), false, kConsoleLevelError, kConsoleCategoryFileSystem,
                 "Save \"%s\": no folder holds it", mObjectName.c_str());
    if (HandleBase* prefs = EngineServices::Get().GetPreferences(); prefs && prefs->GetHandleObjectInfo() == this)
        return EngineServices::Get().SavePrefs(1);
    MetaStream stream;
    QV_GUARD_CAT(stream.Open(path, MetaStream::eModeWrite), false, kConsoleLevelError, kConsoleCategoryFileSystem,
                 "Save \"%s\": cannot write \"%s\"", mObjectName.c_str(), path.c_str());
    PerformMetaOperation(object, mpTypeDescription, nullptr, eMetaOpSerialize, &stream);
    // Only an answer of 1 from Close counts as written.
    QV_GUARD_CAT(stream.Close() == 1, false, kConsoleLevelError, kConsoleCategoryFileSystem,
                 "Save \"%s\": writing failed, the old file is kept", mObjectName.c_str());
    return true;
}
