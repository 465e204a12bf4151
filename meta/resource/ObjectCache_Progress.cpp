// The loading-progress tick and the loading-callback text that keeps a loading screen alive.
//
// A loading period lasts while ticks keep coming at most 0.5 s apart or within one frame; progress
// is shown once a period is 3 s old, or at once when forced (a scene opening), and the script text
// runs at most every 0.15 s. The common path is two clock reads and a few comparisons: the tick runs
// for every object a stream reads.
#include "meta/resource/ObjectCache.h"

#include "core/FastTempAllocator.h"
#include "core/FrameClock.h"
#include "meta/IntrinsicTypes.h"
#include "core/ScriptServices.h"

#include <algorithm>

namespace {

constexpr double kPeriodGap = 0.5;
constexpr double kProgressDelay = 3.0;
constexpr double kCallbackInterval = 0.15;
constexpr int32_t kSkipFramesAfterCallback = 4;

} // namespace

void ObjectCache::UpdateLoadingProgress(bool force) {
    const double now = ObjectCacheNow();
    const int32_t frame = FrameClock::GetFrameNumber();
    if (!mbProgressStarted) {
        mbProgressStarted = true;
        mLastProgressTick = now;
        mLoadingPeriodStart = now;
        mProgressFrame = frame;
    }
    if (frame != mProgressFrame && now - mLastProgressTick > kPeriodGap) {
        mbProgressForced = false;
        mLoadingPeriodStart = now;
    }
    if (force)
        mbProgressForced = true;
    mProgressFrame = frame;
    mLastProgressTick = now;
    if (!mbProgressForced && now - mLoadingPeriodStart < kProgressDelay)
        return;
    ShowLoadingProgress();
}

// The rare path of the tick: progress shown, kept apart from the common path above.
[[gnu::noinline]] void ObjectCache::ShowLoadingProgress() {
    NotifyProgressCallbacks(mProgressCallbacks, 0);
    if (!mLoadingCallback.empty() && ScriptServices::Get().StateExists() && !FastTempAllocator::IsInUse())
        RunLoadingCallback();
}

void ObjectCache::StampLoadingProgressTimes() {
    const double now = ObjectCacheNow();
    mLastProgressTick = now;
    mLoadingPeriodStart = now;
    mLastLoadingCallbackRun = now;
}

void ObjectCache::NotifyProgressCallbacks(CallbackList& list, int32_t value) {
    int32_t argument = value;
    list.Call(&argument, GetTypeDescription<int>());
}

void ObjectCache::RunLoadingCallback() {
    if (mbRunningLoadingCallback)
        return;
    mbRunningLoadingCallback = true;
    const double now = ObjectCacheNow();
    const double since = now - mLastLoadingCallbackRun;
    if (since < 0.0 || since > kCallbackInterval) {
        const int32_t skipFrames = mSkipFrames;
        mSkipFrames = 0;
        const bool threaded = ScriptServices::Get().GetCallsAsThreads();
        ScriptServices::Get().SetCallsAsThreads(false);
        const String text = mLoadingCallback; // the script may replace the callback while it runs
        ScriptServices::Get().ExecuteString(text);
        ScriptServices::Get().SetCallsAsThreads(threaded);
        mLastLoadingCallbackRun = now;
        mSkipFrames = std::max(mSkipFrames, std::max(skipFrames, kSkipFramesAfterCallback));
    }
    mbRunningLoadingCallback = false;
}

// Clearing a set callback waits for the next rendered frame, so the loading screen that the old
// text keeps alive is drawn once more; a new text set meanwhile replaces the pending clear.
void ObjectCache::SetLoadingCallback(const String& text) {
    mLastLoadingCallbackRun = ObjectCacheNow();
    if (!mLoadingCallback.empty() && text.empty()) {
        mbLoadingCallbackPending = true;
        mPendingLoadingCallback.clear();
        return;
    }
    if (mbLoadingCallbackPending)
        mPendingLoadingCallback = text;
    else
        mLoadingCallback = text;
    mSkipFrames = std::max(mSkipFrames, kSkipFramesAfterCallback);
}

void ObjectCache::ApplyPendingLoadingCallback() {
    if (!mbLoadingCallbackPending)
        return;
    mLoadingCallback = mPendingLoadingCallback;
    mbLoadingCallbackPending = false;
}

void ObjectCache::ClearLoadingCallback() {
    mLoadingCallback.clear();
    mPendingLoadingCallback.clear();
    mbLoadingCallbackPending = false;
}
