// The cache's life, its lookups and its membership changes.
#include "meta/resource/ObjectCache.h"

#include "core/AbsoluteClock.h"
#include "core/ConsoleGuards.h"
#include "core/Set.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/HandleBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/detail/ObjectCacheBuckets.h"

namespace {

ObjectCache* gpObjectCache = nullptr;
// Starts at 1 and skips 0 when it wraps, which leaves 0 free to mean "nothing remembered" in
// ObjectCacheNameMemo.
uint64_t gMembershipStamp = 1;

// The files layer drops a resource whose folder goes away; a protected object stays.
String LowerCased(const String& name) {
    String lower = name;
    lower.ToLower();
    return lower;
}

} // namespace

double ObjectCacheNow() { return double(AbsoluteClock::GetCoarseTicks()) * GetSecondsPerTick(); }

ObjectCache* ObjectCache::Get() { return gpObjectCache; }

uint64_t ObjectCache::GetMembershipStamp() { return gMembershipStamp; }

void ObjectCache::NoteMembershipChange() {
    if (++gMembershipStamp == 0)
        gMembershipStamp = 1;
}

void ObjectCache::Shutdown() { delete gpObjectCache; }

ObjectCache::ObjectCache() : mpBuckets(new Buckets()) {
    NoteMembershipChange();
    // Only the first cache becomes the global one; the destructor likewise clears the pointer only
    // when it is its own.
    if (!gpObjectCache)
        gpObjectCache = this;
    mpEmptyInfo = CreateEmptyInfo();
}

void ObjectCache::UnloadUnprotected(const String& name) {
    // UnloadObject may refuse, for instance a locked or protected object, and that answer is
    // dropped. The record stays in its bucket either way.
    if (HandleObjectInfo* info = FindObjectInfo(name))
        info->UnloadObject();
}

HandleObjectInfo* ObjectCache::CreateEmptyInfo() {
    HandleObjectInfo* info = HandleObjectInfo::Create(String(), nullptr, nullptr);
    if (!info)
        return nullptr;
    // With an empty name and no reload flag this record never loads on access, so dereferencing it
    // yields null. The handle count taken below keeps DeleteUnreferenced from freeing it; the
    // destructor gives that count back.
    info->mFlags |= HandleObjectInfo::eNonPurgable | HandleObjectInfo::eLoadFailed;
    info->ModifyHandleCount(1);
    return info;
}

ObjectCache::~ObjectCache() {
    // Moving the generation on lifts the protection from objects stamped with the current one,
    // which UnloadObject would otherwise refuse.
    AdvanceGeneration();
    NoteMembershipChange();
    if (mpEmptyInfo) {
        mpEmptyInfo->SetNonPurgable(false);
        mpEmptyInfo->ModifyHandleCount(-1);
    }
    HandleObjectInfo::List& records = HandleObjectInfo::GetList();
    for (HandleObjectInfo* info = records.GetFirst(); info;) {
        HandleObjectInfo* next = HandleObjectInfo::List::GetNext(info);
        if (info->HasFlag(HandleObjectInfo::eCacheResource) && info->HasFlag(HandleObjectInfo::eLoadFailed) &&
            !info->HasFlag(HandleObjectInfo::eNonPurgable))
            RemoveObjectInfo(info);
        info = next;
    }
    // Flushes pass over non-purgeable records, so the flag has to go before FlushAll.
    ClearNonPurgableFlags();
    FlushAll();
    // Records still held elsewhere outlive the cache; they leave the list and their buckets.
    while (HandleObjectInfo* info = records.GetFirst())
        records.Remove(info);
    HandleObjectInfo::LoadedList& loaded = HandleObjectInfo::GetLoadedList();
    while (HandleObjectInfo* info = loaded.GetFirst())
        loaded.Remove(info);
    if (gpObjectCache == this)
        gpObjectCache = nullptr;
    // The buckets link records without owning them. Clearing unhooks the survivors before the sets
    // they are linked into are deleted.
    for (ObjectCacheBucket& bucket : mpBuckets->mBuckets)
        bucket.clear();
    delete mpBuckets;
    NoteMembershipChange();
}

// The name must be lower-cased already: both the bucket choice and the comparison use it as given.
HandleObjectInfo* ObjectCache::Lookup(const String& lowerName) const {
    ObjectCacheBucket& bucket = mpBuckets->mBuckets[ObjectCacheBucketOf(lowerName)];
    auto found = bucket.find(lowerName);
    return found == bucket.end() ? nullptr : &*found;
}

HandleObjectInfo* ObjectCache::FindObjectInfo(const String& name) { return Lookup(LowerCased(name)); }

bool ObjectCache::Exists(const String& name) { return Lookup(LowerCased(name)) != nullptr; }

HandleObjectInfo* ObjectCache::GetObjectInfo(const String& name, TypeDescription* type) {
    if (name.empty())
        return mpEmptyInfo;
    const String lower = LowerCased(name);
    // A name cached under another type answers the empty record rather than adding a second one; a
    // null type accepts whatever is there.
    if (HandleObjectInfo* found = Lookup(lower))
        return !type || found->mpTypeDescription == type ? found : mpEmptyInfo;
    if (!type)
        type = FindTypeDescriptionByExtension(lower.GetExtension());
    // The record is added without an object, so AddObjectInfo marks it eReloadOnAccess and nothing
    // is read until the first dereference. An extension without a type adds nothing.
    return type ? AddObject(lower, nullptr, type) : mpEmptyInfo;
}

HandleObjectInfo* ObjectCache::AddObject(const String& name, void* object, TypeDescription* type) {
    HandleObjectInfo* info = HandleObjectInfo::Create(LowerCased(name), type, object);
    if (!info)
        return mpEmptyInfo;
    HandleObjectInfo* added = AddObjectInfo(info);
    if (added != info)
        info->Free(); // a duplicate name: the object stays the caller's
    return added;
}

// Names in the cache are lower-cased; a record brought in with capitals is renamed first.
HandleObjectInfo* ObjectCache::AddObjectInfo(HandleObjectInfo* info) {
    if (!info || info == mpEmptyInfo)
        return info;
    if (info->is_linked())
        return info; // in a bucket already
    const String lower = LowerCased(info->mObjectName);
    // Renaming also recomputes the bucket byte, so it must come before the insert below picks a
    // bucket.
    if (lower != info->mObjectName)
        info->SetObjectName(lower);
    NoteMembershipChange();
    // The insert fails when the name is taken. The record then has no cache flag and no cache
    // count, and the caller still owns it.
    if (!mpBuckets->Of(info).insert(*info).second) {
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryCache, "cache: \"%s\" is cached already",
                      info->mObjectName.c_str());
        return mpEmptyInfo;
    }
    info->mFlags |= HandleObjectInfo::eCacheResource;
    if (info->mpObject) {
        info->mFlags |= HandleObjectInfo::eLoaded;
        PerformMetaOperation(info->mpObject, info->mpTypeDescription, nullptr, eMetaOpSetHandleObjectInfo, info);
    } else {
        info->mFlags |= HandleObjectInfo::eReloadOnAccess;
    }
    // The cache's own count keeps a record alive when no handle points at it. RemoveObjectInfo
    // gives it back.
    info->ModifyHandleCount(1);
    ++mCount;
    return info;
}

void ObjectCache::RemoveObjectInfo(HandleObjectInfo* info) {
    if (!info || info == mpEmptyInfo)
        return;
    ConsoleReport(kConsoleLevelNotice, kConsoleCategoryCache, "cache: remove \"%s\"", info->mObjectName.c_str());
    // Unloading comes before eCacheResource is cleared, because UnloadObject marks records without
    // that flag as eObjectDestroyed.
    UnloadForRemoval(info);
    info->mFlags &= ~HandleObjectInfo::eCacheResource;
    if (!info->is_linked())
        return; // not one of ours: no cache count to give back
    if (mpIterationPosition == info)
        mpIterationPosition = nullptr;
    NoteMembershipChange();
    // The set is found through the bucket byte, so the name must not have changed since the
    // insert.
    mpBuckets->Of(info).erase(mpBuckets->Of(info).iterator_to(*info));
    --mCount;
    // Reaching 0 only raises the pending-deletion signal, so the pointer stays valid for the
    // caller until DeleteUnreferenced runs.
    info->ModifyHandleCount(-1);
}

// A record leaving the cache takes its object with it when the object may go. One marked for reload
// still holds its old object: that one goes too, or nobody would own it once the record is freed.
bool ObjectCache::UnloadForRemoval(HandleObjectInfo* info) {
    if (!info->mpObject || info->HasFlag(HandleObjectInfo::eLoadFailed))
        return false;
    const uint32_t marked = info->mFlags & HandleObjectInfo::eReloadOnAccess;
    // UnloadObject refuses a record marked for reload, so the mark is lifted for the attempt. If
    // it refuses for another reason, such as a lock, the mark is put back below.
    info->mFlags &= ~HandleObjectInfo::eReloadOnAccess;
    if (info->UnloadObject())
        return true;
    info->mFlags |= marked;
    return false;
}

void ObjectCache::RenameObject(String oldName, String newName) {
    oldName.ToLower();
    newName.ToLower();
    HandleObjectInfo* info = Lookup(oldName);
    // Compared after lower-casing, so a rename that changes only capitals does nothing.
    if (!info || oldName == newName)
        return;
    QV_GUARD_VOID_CAT(!Lookup(newName), kConsoleLevelWarning, kConsoleCategoryCache,
                      "cache: cannot rename \"%s\", \"%s\" is cached already", oldName.c_str(), newName.c_str());
    if (mpIterationPosition == info)
        mpIterationPosition = nullptr;
    NoteMembershipChange();
    // The order is erase, rename, insert: the old bucket byte is needed to find the set to erase
    // from, the new one to insert. Neither mCount nor the handle count moves, since the record
    // stays cached.
    mpBuckets->Of(info).erase(mpBuckets->Of(info).iterator_to(*info));
    info->SetObjectName(newName);
    mpBuckets->Of(info).insert(*info);
}

ObjectCacheNameMemo::ObjectCacheNameMemo(const String& name) : mName(name), mLowerName(LowerCased(name)) {}

HandleObjectInfo* ObjectCacheNameMemo::Find() {
    ObjectCache* cache = ObjectCache::Get();
    if (!cache)
        return nullptr;
    // The stamp is compared before mpInfo is dereferenced, and the order matters: freeing a cached
    // record moves the stamp, so a stale pointer is dropped without being read.
    if (mpInfo && mStamp == gMembershipStamp && mpInfo->mObjectName == mLowerName)
        return mpInfo;
    HandleObjectInfo* found = cache->FindObjectInfo(mName);
    mpInfo = found;
    // The live stamp is never 0, so a miss makes the next Find look again.
    mStamp = found ? gMembershipStamp : 0;
    return found;
}

HandleObjectInfo* ObjectCacheNameMemo::GetObjectInfo(TypeDescription* type) {
    ObjectCache* cache = ObjectCache::Get();
    if (!cache)
        return nullptr;
    HandleObjectInfo* found = Find();
    // An empty name or a type mismatch goes on to the cache, which answers its empty record for
    // both.
    if (!mName.empty() && found && (!type || found->mpTypeDescription == type))
        return found;
    return cache->GetObjectInfo(mName, type); // a miss adds the record: the next Find remembers it
}

HandleObjectInfo* ObjectCache::FindObjectInfoByObject(const void* object) {
    if (object) {
        // Buckets are keyed by name, so finding an object means scanning the whole cache. A null
        // or unknown object answers the empty record, not null.
        for (ObjectCacheBucket& bucket : mpBuckets->mBuckets) {
            for (HandleObjectInfo& info : bucket) {
                if (info.mpObject == object)
                    return &info;
            }
        }
    }
    return mpEmptyInfo;
}

void ObjectCache::GetObjectNames(Set<String>& names, const String* pattern) {
    for (ObjectCacheBucket& bucket : mpBuckets->mBuckets) {
        for (HandleObjectInfo& info : bucket) {
            // Without a pattern every cached name is added; names already in the set stay.
            if (!pattern || pattern->MatchesWildcard(info.mObjectName))
                names.insert(info.mObjectName);
        }
    }
}

// The first record from that bucket on, or null.
HandleObjectInfo* ObjectCache::FirstInBucketsFrom(int32_t bucket) {
    for (; bucket < kBucketCount; ++bucket) {
        if (!mpBuckets->mBuckets[bucket].empty()) {
            // Kept beside the position because GetNextObjectInfo needs to know which set to step
            // through.
            mIterationBucket = bucket;
            return &*mpBuckets->mBuckets[bucket].begin();
        }
    }
    // Parking on the last bucket makes the bound check in GetNextObjectInfo fail, so a finished
    // walk stays finished.
    mIterationBucket = kBucketCount - 1;
    return nullptr;
}

// Skips failed records at the start only; GetNextObjectInfo hands out every record.
HandleObjectInfo* ObjectCache::GetFirstObjectInfo() {
    HandleObjectInfo* info = FirstInBucketsFrom(0);
    while (info && info->HasFlag(HandleObjectInfo::eLoadFailed)) {
        mpIterationPosition = info;
        info = GetNextObjectInfo();
        // The empty record marks the end of the walk but carries eLoadFailed itself; without
        // turning it into null this loop would keep receiving it and never stop.
        if (info == mpEmptyInfo)
            info = nullptr;
    }
    mpIterationPosition = info;
    return info ? info : mpEmptyInfo;
}

HandleObjectInfo* ObjectCache::GetNextObjectInfo() {
    HandleObjectInfo* info = mpIterationPosition;
    HandleObjectInfo* next = nullptr;
    if (info && info->is_linked()) {
        ObjectCacheBucket& bucket = mpBuckets->mBuckets[mIterationBucket];
        auto after = ++bucket.iterator_to(*info);
        // At the end of a bucket the search moves to the next one that is not empty.
        next = after != bucket.end() ? &*after : FirstInBucketsFrom(mIterationBucket + 1);
    } else if (mIterationBucket + 1 < kBucketCount) {
        // The position was removed or renamed during the walk, so its successor is unknown. The
        // walk resumes at the next bucket, passing over what was left of this one.
        next = FirstInBucketsFrom(mIterationBucket + 1);
    }
    mpIterationPosition = next;
    // Callers must compare with the empty record to detect the end, not with null.
    return next ? next : mpEmptyInfo;
}
