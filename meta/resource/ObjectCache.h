#pragma once
#include "core/Callbacks/CallbackList.h"
#include "core/ContainersFwd.h"
#include "core/String.h"

#include <cstdint>

class HandleBase;
class HandleObjectInfo;
class TypeDescription;

// The one place where named resources live. Maps a resource name (lower-cased, ASCII letters only,
// extension kept) to its HandleObjectInfo, makes records on first request with the type of the
// name's extension, and throws loaded objects away on demand and under memory pressure, least
// recently used first.
//
// Records sit in 256 name buckets (the top 8 bits of the CRC-32 of the lower-cased name), each a
// red-black tree ordered byte-wise by name. The cache holds one handle count on every record in a
// bucket and marks it eCacheResource. Every lookup that finds nothing answers the shared empty
// record (empty name, no type, eNonPurgable | eLoadFailed, in no bucket), never null.
//
// One instance, reached through Get() (null before it is made and after it dies). Main thread only.
class ObjectCache {
public:
    static constexpr int32_t kBucketCount = 256;
    static constexpr int32_t kReclaimInterval = 5;               // seconds between reclaims of a kind
    static constexpr int32_t kLowMemory = 8 * 1024 * 1024;       // free memory that starts a reclaim
    static constexpr int32_t kReclaimStep = 16 * 1024 * 1024;    // bytes asked of each reclaim step
    static constexpr int32_t kEnoughFree = 16 * 1024 * 1024 - 1; // free memory that ends one
    static constexpr int32_t kLowVideoMemory = 4 * 1024 * 1024;
    static constexpr int32_t kVideoStep = 8 * 1024 * 1024;
    static constexpr int32_t kMaxReclaimSteps = 30;

    // The first instance becomes the global one; it also takes the files layer's unload hook and
    // the serialiser's loading-progress hook.
    ObjectCache();
    // Flushes everything that can go and unlinks the remaining records (records still held by
    // handles elsewhere are not freed).
    ~ObjectCache();
    ObjectCache(const ObjectCache&) = delete;
    ObjectCache& operator=(const ObjectCache&) = delete;

    static ObjectCache* Get();
    // Deletes the global instance (engine shutdown).
    static void Shutdown();

    // --- Lookup and membership ---
    // The record of that name (case ignored); null when the cache has none. Never the shared empty
    // record: a caller cannot mistake it for a record of the name, nor write to it.
    HandleObjectInfo* FindObjectInfo(const String& name);
    // Unloads the object of that name unless the cache protects it (the empty record); nothing
    // when the name has no record. Folders call it as they unmount their children.
    void UnloadUnprotected(const String& name);
    bool Exists(const String& name);
    // The cached record of that name when its type matches (or none is given), the shared empty
    // record for another type; a new record for a name not yet cached when a type is given or the
    // name's extension has one; otherwise the shared empty record.
    HandleObjectInfo* GetObjectInfo(const String& name, TypeDescription* type);
    // A new cache record (lower-cased name). The name must not be cached yet: a duplicate gives
    // the shared empty record and a level-1 line, and the object stays the caller's.
    HandleObjectInfo* AddObject(const String& name, void* object, TypeDescription* type);
    HandleObjectInfo* AddObjectInfo(HandleObjectInfo* info);
    // Unloads the object when it can, takes the record out of its bucket and drops the cache's
    // count.
    void RemoveObjectInfo(HandleObjectInfo* info);
    void RenameObject(String oldName, String newName);
    // The first record, buckets in order, whose object is that pointer; else the empty record.
    HandleObjectInfo* FindObjectInfoByObject(const void* object);
    // Adds the names that match the pattern (case-insensitive '*' and '?'), or every name without
    // one.
    void GetObjectNames(Set<String>& names, const String* pattern);
    // Iteration in bucket and name order; the shared empty record ends it. The first record is
    // the first that has not failed.
    HandleObjectInfo* GetFirstObjectInfo();
    HandleObjectInfo* GetNextObjectInfo();
    int32_t GetCount() const { return mCount; }
    // Advanced whenever a record enters or leaves a bucket (adds, removals, renames, a record
    // freed while still in one) and when a cache is made or destroyed: a name search made under
    // one stamp finds the same record while the stamp holds. Never 0.
    static uint64_t GetMembershipStamp();
    static void NoteMembershipChange();
    HandleObjectInfo* GetEmptyInfo() const { return mpEmptyInfo; }
    bool IsEmptyInfo(const HandleObjectInfo* info) const { return info == mpEmptyInfo; }

    // --- Unloading and flushing ---
    bool UnloadObject(HandleObjectInfo* info);
    bool UnloadHandle(const HandleBase& handle);
    // A cache resource that only the cache holds (and whose object, if any, may be evicted).
    bool IsHeldOnlyByCache(const HandleObjectInfo* info) const;
    // One pass over all records: every evictable loaded cache resource is removed when only the
    // cache holds it, else unloaded. Answers how many records it changed.
    int32_t UnloadAllPass();
    int32_t UnloadAllOfType(TypeDescription* type);
    // Passes until one changes nothing, then the cache-only records go and unreferenced records
    // are freed. Answers the number RemoveCacheOnlyInfos removed.
    int32_t FlushAll();
    // Removes the cache resources that hold nothing and are held only by the cache (only when the
    // cache-only signal is raised).
    int32_t RemoveCacheOnlyInfos();
    // Clears the caller's handle, then removes its record from the cache.
    void RemoveHandle(HandleBase& handle);
    void ClearNonPurgableFlags();

    // --- Memory pressure ---
    // The end of every frame: ReclaimMemory, then HandleObjectInfo::DeleteUnreferenced.
    void Update();
    void ReclaimMemory();
    bool ReclaimToTarget(int32_t targetBytesInUse, TypeDescription* type);
    bool FreeMemory(int32_t bytes, TypeDescription* type, bool admitRecent);
    bool FreeVideoMemory(int32_t bytes, bool admitRecent);
    // Moves the victims, cheapest to lose first, to the head of the global record list; answers
    // their number.
    int32_t CollectMemoryVictims(TypeDescription* type, bool admitRecent);
    int32_t CollectVideoMemoryVictims(bool admitRecent);

    // Memory figures (signed 32-bit byte counts; video memory through RenderServices).
    static int32_t GetCountedBytesInUse();
    static int32_t GetFreeMemory();
    static int32_t GetVideoFree();

    // The generation counter: advanced after each rendered frame, when a named scene opens, by
    // ClearNonPurgableFlags and at destruction. Skips HandleObjectInfo::kUnprotectedGeneration.
    static int32_t GetGeneration();
    static void AdvanceGeneration();
    static void SetGenerationForTests(int32_t generation);
    // Heap budget and bytes in use as the reclaim sees them; null puts the engine heap's back.
    static void SetHeapFiguresForTests(uint32_t (*budget)(), uint32_t (*bytesInUse)());

    // The platform's low-memory warning: the heap gives memory back, then the cache flushes.
    static void OnLowMemoryWarning();

    // --- Loading progress ---
    // The tick of long loads: after 3 s of loading (or at once when forced) it calls the progress
    // callbacks with 0 and runs the loading-callback text (at most every 0.15 s).
    void UpdateLoadingProgress(bool force);
    // The previous tick, the period start and the last callback run all become now (a resume after
    // a long absence): the time away counts neither as one long load nor as a gap between loads.
    void StampLoadingProgressTimes();
    double GetLastProgressTick() const { return mLastProgressTick; }
    double GetLoadingPeriodStart() const { return mLoadingPeriodStart; }
    double GetLastLoadingCallbackRun() const { return mLastLoadingCallbackRun; }
    CallbackList& GetProgressCallbacks() { return mProgressCallbacks; }
    static void NotifyProgressCallbacks(CallbackList& list, int32_t value);
    void SetLoadingCallback(const String& text);
    const String& GetLoadingCallback() const { return mLoadingCallback; }
    void ClearLoadingCallback();
    // Once per rendered frame: a deferred change of the loading callback takes effect.
    void ApplyPendingLoadingCallback();
    // Frames whose drawing the loading callback asks to skip: at least 4 after it is set or run.
    int32_t GetSkipFrames() const { return mSkipFrames; }
    void RunLoadingCallback();

private:
    void ShowLoadingProgress();
    struct Buckets;
    struct Victim;

    HandleObjectInfo* Lookup(const String& lowerName) const;
    HandleObjectInfo* CreateEmptyInfo();
    HandleObjectInfo* FirstInBucketsFrom(int32_t bucket);
    bool IsEvictable(const HandleObjectInfo* info) const;
    int32_t UnloadPass(TypeDescription* type);
    bool UnloadForRemoval(HandleObjectInfo* info);
    template <class Eligible, class Before>
    int32_t CollectVictims(Eligible eligible, Before before);
    template <class Above>
    void UnloadVictims(int32_t count, Above above);
    void ReclaimMainMemory(double now);
    void ReclaimVideoMemory(double now);

    CallbackList mProgressCallbacks;
    int32_t mCount = 0;
    Buckets* mpBuckets = nullptr;
    int32_t mIterationBucket = 0;
    HandleObjectInfo* mpIterationPosition = nullptr;
    HandleObjectInfo* mpEmptyInfo = nullptr;

    // Reclaim state.
    int32_t mReclaimNesting = 0;
    bool mbReclaimTimersSet = false;
    double mLastMainReclaim = 0.0;
    double mLastVideoReclaim = 0.0;

    // Loading progress.
    bool mbProgressStarted = false;
    bool mbProgressForced = false;
    int32_t mProgressFrame = 0;
    double mLastProgressTick = 0.0;
    double mLoadingPeriodStart = 0.0;

    // Loading callback.
    String mLoadingCallback;
    String mPendingLoadingCallback;
    bool mbLoadingCallbackPending = false;
    bool mbRunningLoadingCallback = false;
    double mLastLoadingCallbackRun = 0.0;
    int32_t mSkipFrames = 0;
};

// One name's search remembered between calls (a name asked for every frame): Find answers what
// FindObjectInfo answers for it, and searches again only when the cache's membership stamp has
// moved or the record no longer bears the name. Only records found are remembered.
class ObjectCacheNameMemo {
public:
    explicit ObjectCacheNameMemo(const String& name);
    const String& GetName() const { return mName; }
    // The global cache's record of the name; null when it has none or there is no cache.
    HandleObjectInfo* Find();
    // What the global cache's GetObjectInfo answers for the name and type (null without a cache).
    HandleObjectInfo* GetObjectInfo(TypeDescription* type);

private:
    String mName;
    String mLowerName;
    uint64_t mStamp = 0;
    HandleObjectInfo* mpInfo = nullptr;
};

// Seconds of the absolute clock at its coarse resolution: the time base of reclaims and loading
// progress, read for every object a stream reads, whose steps are tenths of seconds and more.
double ObjectCacheNow();
