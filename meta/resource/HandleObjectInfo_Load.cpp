// Loading a cache resource on demand, and the cache's unload of one record.
#include "meta/resource/HandleObjectInfo.h"

#include "core/ConsoleGuards.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "meta/resource/HandleBase.h"
#include "meta/resource/ObjectCache.h"

namespace {

constexpr uint32_t kClearedByLoad = HandleObjectInfo::eReloadOnAccess | HandleObjectInfo::eLoadFailed |
                                    HandleObjectInfo::eLoaded | HandleObjectInfo::eUnloadedByCache |
                                    HandleObjectInfo::eExists | HandleObjectInfo::eKeepInCache;

} // namespace

// eLoading makes a dereference of this record from inside its own load answer null instead of
// recursing. The record holds a count of its own while the load runs: the reclaim before the load
// and the loads the type starts may remove and free records that only the cache holds.
bool HandleObjectInfo::LoadObject(const String& nameOverride) {
    if (mFlags & eLoading)
        return false;
    if (!(mFlags & eCacheResource))
        return true;
    HandleBase keep(this);
    ObjectCache* cache = ObjectCache::Get();
    if (!(mFlags & (eLoadFailed | eLoaded)) && cache)
        cache->ReclaimMemory();
    if (mFlags & eLoadFailed)
        return false;
    mLastUsedFrame = GetCurrentFrame();
    if (mFlags & eLoaded)
        return true;
    mFlags |= eLoading;
    if (cache)
        cache->UpdateLoadingProgress(false);
    mFlags &= ~kClearedByLoad;
    if (void* old = mpObject) {
        StoreObject(nullptr);
        mpTypeDescription->Delete(old);
    }
    MetaLoadRequest request;
    request.mName = nameOverride.empty() ? mObjectName : nameOverride;
    const int32_t answer = PerformMetaOperation(nullptr, mpTypeDescription, nullptr, eMetaOpLoad, &request);
    if (answer != eOpFailed && request.mbOk && request.mpObject) {
        mFlags |= eLoaded | eExists;
        mMemoryKB = HandleObjectInfoKB(request.mBytesConsumed);
        mVideoMemoryKB = 0;
        SetObject(request.mpObject);
        if (!nameOverride.empty()) {
            String ownName = mObjectName;
            PerformMetaOperation(mpObject, mpTypeDescription, nullptr, eMetaOpSetObjectName, &ownName);
        }
        ConsoleReport(kConsoleLevelNotice, kConsoleCategoryCache, "loaded \"%s\"", request.mName.c_str());
    } else {
        // A half-read object handed back with a failure is the type's to destroy.
        if (request.mpObject && mpTypeDescription)
            mpTypeDescription->Delete(request.mpObject);
        mFlags |= eLoadFailed;
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryCache, "cannot load \"%s\"", request.mName.c_str());
    }
    mFlags &= ~eLoading;
    return !(mFlags & eLoadFailed);
}

bool HandleObjectInfo::UnloadObject() {
    if (!mpObject || mLockCount > 0 || mProtectGeneration == ObjectCache::GetGeneration() ||
        (mFlags & (eNonPurgable | eLoading | eReloadOnAccess | eLoadFailed)))
        return false;
    ConsoleReport(kConsoleLevelNotice, kConsoleCategoryCache, "unload \"%s\"", mObjectName.c_str());
    mFlags &= ~(eReloadOnAccess | eLoaded | eUnloadedByCache | eKeepInCache);
    mFlags |= eUnloadedByCache | eReloadOnAccess;
    mLastUsedFrame = GetCurrentFrame();
    mpTypeDescription->Delete(mpObject);
    StoreObject(nullptr);
    if (!(mFlags & eCacheResource))
        mFlags |= eObjectDestroyed;
    return true;
}
