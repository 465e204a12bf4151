// Memory pressure: the per-frame reclaim, and freeing main or video memory least recently used first.
//
// Victim selection walks only the records that hold objects, unlinks the eligible ones from the
// global list, sorts them (most recently used first, and among equal frames the smallest first) and
// pushes them back at the head one by one, so the head ends up holding the least recently used and,
// among equals, the largest. The freeing walk then starts at the head and stops as soon as enough
// is free.
#include "meta/resource/ObjectCache.h"

#include "core/ConsoleGuards.h"
#include "core/FixedSizePool.h"
#include "core/TempBuffer.h"
#include "core/EngineHeap.h"
#include "core/ScriptServices.h"
#include "meta/resource/EngineServices.h"
#include "meta/resource/RenderMemoryServices.h"
#include "meta/resource/HandleObjectInfo.h"

#include <algorithm>

namespace {

uint32_t (*gpHeapBudgetForTests)() = nullptr;
uint32_t (*gpHeapBytesInUseForTests)() = nullptr;

// Each figure falls back on its own: with only the budget replaced, the bytes in use still come
// from the engine heap.
uint32_t HeapBudget() { return gpHeapBudgetForTests ? gpHeapBudgetForTests() : EngineHeap::GetBudget(); }
uint32_t HeapBytesInUse() {
    return gpHeapBytesInUseForTests ? gpHeapBytesInUseForTests() : EngineHeap::GetBytesInUse();
}

// Keeps large figures from turning negative: 3,000,000,000 bytes become 2147483647.
int32_t ClampToInt32(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// Video bytes as the video reclaim counts them: none while video memory shares the heap.
int32_t VideoBytesInUse() {
    return RenderMemoryServices::Get().GetVideoBudget() == 0 ? 0 : RenderMemoryServices::Get().GetVideoBytesInUse();
}

// Used neither in this frame nor in the previous one.
bool UsedBefore(int32_t frame, int32_t currentFrame) { return int64_t(currentFrame) - int64_t(frame) >= 2; }

// Loads started by destructors during a freeing walk must not start a reclaim of their own.
struct NestingGuard {
    // A reference to the cache's own counter, so that every way out of the scope lowers it again.
    // It counts because guards overlap: ReclaimMemory holds one while FreeMemory adds a second,
    // and the end of the inner one must not reopen reclaiming.
    int32_t& mNesting;
    explicit NestingGuard(int32_t& nesting) : mNesting(nesting) { ++mNesting; }
    ~NestingGuard() { --mNesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

} // namespace

void ObjectCache::SetHeapFiguresForTests(uint32_t (*budget)(), uint32_t (*bytesInUse)()) {
    gpHeapBudgetForTests = budget;
    gpHeapBytesInUseForTests = bytesInUse;
}

int32_t ObjectCache::GetCountedBytesInUse() {
    // Summed in 64 bits, as heap and video bytes together can pass the 32-bit range. A video
    // budget of 0 means that both share the heap, so both count.
    int64_t used = HeapBytesInUse();
    if (RenderMemoryServices::Get().GetVideoBudget() == 0)
        used += RenderMemoryServices::Get().GetVideoBytesInUse();
    return ClampToInt32(used);
}

// Negative when the budget is exceeded: 100 MB of budget with 104 MB in use gives -4 MB, which
// still reads as low memory.
int32_t ObjectCache::GetFreeMemory() { return ClampToInt32(int64_t(HeapBudget()) - GetCountedBytesInUse()); }

// With a budget of 0 this is just the negated bytes in use, so ReclaimVideoMemory tests the budget
// before it relies on this figure.
int32_t ObjectCache::GetVideoFree() {
    return ClampToInt32(int64_t(RenderMemoryServices::Get().GetVideoBudget()) -
                        RenderMemoryServices::Get().GetVideoBytesInUse());
}

void ObjectCache::Update() {
    // Goes first, so that records whose last count it drops are freed in the same call.
    ReclaimMemory();
    HandleObjectInfo::DeleteUnreferenced();
}

void ObjectCache::ReclaimMemory() {
    if (mReclaimNesting > 0)
        return;
    NestingGuard nesting(mReclaimNesting);
    const double now = ObjectCacheNow();
    // The first call only starts the clocks, so no reclaim of either kind can happen until more
    // than kReclaimInterval seconds later.
    if (!mbReclaimTimersSet) {
        mbReclaimTimersSet = true;
        mLastMainReclaim = now;
        mLastVideoReclaim = now;
    }
    ReclaimMainMemory(now);
    ReclaimVideoMemory(now);
    RemoveCacheOnlyInfos();
}

void ObjectCache::ReclaimMainMemory(double now) {
    if (GetFreeMemory() >= kLowMemory || now - mLastMainReclaim <= kReclaimInterval)
        return;
    // Runs before the loop reads its figures, so whatever the collection gives back is already
    // counted.
    ScriptServices::Get().CollectGarbage(1);
    ConsoleReport(kConsoleLevelError, kConsoleCategoryCache, "cache: memory low, %d bytes free; reclaiming",
                  GetFreeMemory());
    // A step that meets its target ends the loop; otherwise the next one aims lower. From 200 MB
    // in use the target is 184 MB; if the step only gets to 190 MB and too little is free, the
    // next target is 174 MB.
    for (int32_t step = 0; step < kMaxReclaimSteps; ++step) {
        const int32_t used = GetCountedBytesInUse();
        if (ReclaimToTarget(used - kReclaimStep, nullptr))
            break;
        // Unchanged use means the step found nothing to give up, and repeating it would not help.
        if (GetCountedBytesInUse() == used) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryCache, "cache: nothing more to free, %d bytes free",
                          GetFreeMemory());
            break;
        }
        if (GetFreeMemory() > kEnoughFree)
            break;
    }
    // Set only after a reclaim has run, so the early return above does not push the next one back.
    mLastMainReclaim = now;
}

void ObjectCache::ReclaimVideoMemory(double now) {
    if (RenderMemoryServices::Get().GetVideoBudget() <= 0 || GetVideoFree() >= kLowVideoMemory ||
        now - mLastVideoReclaim <= kReclaimInterval)
        return;
    ConsoleReport(kConsoleLevelError, kConsoleCategoryCache, "cache: video memory low, %d bytes free; reclaiming",
                  GetVideoFree());
    // Below kVideoStep in use a full step could not be met, so the loop does not ask for one.
    for (int32_t step = 0; step < kMaxReclaimSteps && RenderMemoryServices::Get().GetVideoBytesInUse() >= kVideoStep;
         ++step) {
        const int32_t used = RenderMemoryServices::Get().GetVideoBytesInUse();
        if (FreeVideoMemory(kVideoStep, false))
            break;
        if (RenderMemoryServices::Get().GetVideoBytesInUse() == used) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryCache,
                          "cache: no more video memory to free, %d bytes free", GetVideoFree());
            break;
        }
        if (GetVideoFree() >= kVideoStep)
            break;
    }
    mLastVideoReclaim = now;
}

bool ObjectCache::ReclaimToTarget(int32_t targetBytesInUse, TypeDescription* type) {
    const int32_t used = GetCountedBytesInUse();
    if (used <= targetBytesInUse)
        return true;
    // The target can be negative: 10 MB in use less a 16 MB step is -6 MB. The difference is
    // therefore taken in 64 bits, and FreeMemory cuts the 16 MB asked down to what is in use.
    return FreeMemory(ClampToInt32(int64_t(used) - targetBytesInUse), type, false);
}

bool ObjectCache::FreeMemory(int32_t bytes, TypeDescription* type, bool admitRecent) {
    NestingGuard nesting(mReclaimNesting);
    // Spare memory and empty chunks go first, as giving them up costs no loaded object.
    EngineServices::Get().ReleaseSpareMemory();
    FixedSizePool::ReleaseAllEmptyChunks();
    // Render targets count in the main figure only while video memory shares the heap; otherwise
    // releasing them would not bring the target nearer.
    if (RenderMemoryServices::Get().GetVideoBudget() == 0)
        RenderMemoryServices::Get().ReleaseRenderTargets(bytes);
    // Measured after the releases above, so the bytes asked come on top of what those gave back.
    const int32_t used = GetCountedBytesInUse();
    // A negative request asks for nothing, and one above the use aims at 0: 80 MB asked of 50 MB.
    // The inner max keeps the bounds in order, which std::clamp requires.
    const int32_t target = used - std::clamp(bytes, 0, std::max(used, 0));
    // Victims are known only by their place at the head of the list, so nothing that reorders the
    // list may come between this call and UnloadVictims.
    const int32_t count = CollectMemoryVictims(type, admitRecent);
    UnloadVictims(count, [target] { return GetCountedBytesInUse() > target; });
    // Both clean-ups precede the final measurement, so what they free counts towards the target.
    RemoveCacheOnlyInfos();
    HandleObjectInfo::DeleteUnreferenced();
    const bool reached = GetCountedBytesInUse() <= target;
    if (!reached)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryCache, "cache: freed too little, %d bytes above the target",
                      GetCountedBytesInUse() - target);
    return reached;
}

bool ObjectCache::FreeVideoMemory(int32_t bytes, bool admitRecent) {
    NestingGuard nesting(mReclaimNesting);
    RenderMemoryServices::Get().ReleaseRenderTargets(bytes);
    // While video memory shares the heap, use and target are both 0, so no victim is unloaded and
    // the call succeeds.
    const int32_t target = std::max(VideoBytesInUse() - std::max(bytes, 0), 0);
    const int32_t count = CollectVideoMemoryVictims(admitRecent);
    UnloadVictims(count, [target] { return VideoBytesInUse() > target; });
    RemoveCacheOnlyInfos();
    HandleObjectInfo::DeleteUnreferenced();
    const bool reached = VideoBytesInUse() <= target;
    if (!reached)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryCache,
                      "cache: freed too little video memory, %d bytes above the target", VideoBytesInUse() - target);
    return reached;
}

// The first `count` records of the list are the victims, cheapest to lose first.
template <class Above>
void ObjectCache::UnloadVictims(int32_t count, Above above) {
    HandleObjectInfo* info = HandleObjectInfo::GetList().GetFirst();
    // The figure is read again before each victim, so the walk ends at the first one that is no
    // longer needed.
    for (int32_t i = 0; i < count && info && above(); ++i) {
        HandleObjectInfo* next = HandleObjectInfo::List::GetNext(info);
        info->UnloadObject();
        // Asked after the unload, when the object may be gone. A record with other holders stays
        // in the cache without its object.
        if (IsHeldOnlyByCache(info))
            RemoveObjectInfo(info);
        info = next;
    }
}

template <class Eligible, class Before>
int32_t ObjectCache::CollectVictims(Eligible eligible, Before before) {
    HandleObjectInfo::List& records = HandleObjectInfo::GetList();
    const int32_t total = records.GetCount();
    if (total == 0)
        return 0;
    TempBuffer buffer(int32_t(sizeof(HandleObjectInfo*)) * total, int32_t(alignof(HandleObjectInfo*)));
    auto** victims = static_cast<HandleObjectInfo**>(buffer.Get());
    // Without room for the array there are no victims, and the list keeps its order.
    if (!victims)
        return 0;
    int32_t count = 0;
    // Only records holding an object can be victims: walk those.
    HandleObjectInfo::LoadedList& loaded = HandleObjectInfo::GetLoadedList();
    // The walk follows the loaded list, so taking records out of the global list does not disturb
    // it. The bound on count keeps writes inside the buffer.
    for (HandleObjectInfo* info = loaded.GetFirst(); info && count < total;
         info = HandleObjectInfo::LoadedList::GetNext(info)) {
        // Only a record that really left the global list is noted, since each noted one is pushed
        // back into it below.
        if (eligible(info) && records.Remove(info))
            victims[count++] = info;
    }
    std::sort(victims, victims + count, before);
    // Pushing at the head reverses the sorted order: last-used frames 90, 70, 40 end up as 40, 70,
    // 90 from the head. Records that were not chosen follow behind.
    for (int32_t i = 0; i < count; ++i)
        records.PushFront(victims[i]);
    return count;
}

int32_t ObjectCache::CollectMemoryVictims(TypeDescription* type, bool admitRecent) {
    const bool videoSeparate = RenderMemoryServices::Get().GetVideoBudget() > 0;
    const int32_t frame = HandleObjectInfo::GetCurrentFrame();
    auto eligible = [this, type, admitRecent, frame](const HandleObjectInfo* info) {
        // In frame 100 a record last used in frame 98 qualifies, while 99 and 100 need
        // admitRecent.
        return (admitRecent || UsedBefore(info->mLastUsedFrame, frame)) && (!type || info->mpTypeDescription == type) &&
               info->HasFlag(HandleObjectInfo::eCacheResource) && info->mpObject && IsEvictable(info);
    };
    auto size = [videoSeparate](const HandleObjectInfo* info) {
        // Video bytes add to a victim's worth only when they share the heap: 300 KB and 500 KB
        // then weigh 800, otherwise 300.
        return videoSeparate ? int32_t(info->mMemoryKB) : int32_t(info->mMemoryKB) + info->mVideoMemoryKB;
    };
    return CollectVictims(eligible, [size](const HandleObjectInfo* a, const HandleObjectInfo* b) {
        if (a->mLastUsedFrame != b->mLastUsedFrame)
            return a->mLastUsedFrame > b->mLastUsedFrame;
        // Smaller sorts first and so ends up behind: of two records from one frame with 100 and
        // 900 KB, the 900 KB one is unloaded first.
        return size(a) < size(b);
    });
}

int32_t ObjectCache::CollectVideoMemoryVictims(bool admitRecent) {
    const int32_t frame = HandleObjectInfo::GetCurrentFrame();
    auto eligible = [this, admitRecent, frame](const HandleObjectInfo* info) {
        // Records without video memory are left out, as unloading them would not lower the figure
        // that FreeVideoMemory watches.
        return (admitRecent || UsedBefore(info->mLastUsedFrame, frame)) && info->mVideoMemoryKB != 0 &&
               info->HasFlag(HandleObjectInfo::eCacheResource) && info->mpObject && IsEvictable(info);
    };
    return CollectVictims(eligible, [](const HandleObjectInfo* a, const HandleObjectInfo* b) {
        if (a->mLastUsedFrame != b->mLastUsedFrame)
            return a->mLastUsedFrame > b->mLastUsedFrame;
        return a->mVideoMemoryKB < b->mVideoMemoryKB;
    });
}
