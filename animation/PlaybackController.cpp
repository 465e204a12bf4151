#include "animation/PlaybackController.h"

#include "core/ConsoleGuards.h"
#include "core/DebugString.h"
#include "core/PoolTable.h"
#include "core/FixedSizePool.h"
#include "meta/resource/HandleObjectInfo.h"
#include "scene/Scene.h"
#include "script/ScriptObject.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

// The global list and its walks. A walk reads each controller's successor before handling it, so
// nothing may free a controller while one runs: a purge, UpdateAll or KillAll asked for from a
// callback inside a walk only sets sWalkAgain, and the outer walk goes round again for it.
namespace {

LinkedList<PlaybackController, 0> sControllers;
int32_t sWalkDepth = 0;
bool sWalkAgain = false;

// The pool hands out blocks in order, so the controllers made after this one, which the walk
// reaches soon, usually lie just past it in memory: start loading their links, flags, times,
// contributions and hierarchy early (the fields from the list links to the mixer entries). A wrong
// guess costs only the prefetch; nothing is read through it.
inline void PrefetchAhead(const PlaybackController* controller) {
    constexpr uintptr_t kAhead = 4 * sizeof(PlaybackController);
    constexpr uintptr_t kHotBegin = 32, kHotEnd = 144;
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(controller) + kAhead;
    for (uintptr_t offset = kHotBegin; offset < kHotEnd; offset += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + offset));
    __builtin_prefetch(reinterpret_cast<const void*>(ahead + kHotEnd - 1));
}

// For console lines: lives until the end of the full expression.
DebugString NameOf(const PlaybackController* controller) { return controller->GetName().AsString(); }

} // namespace

static_assert(sizeof(PlaybackController) == kPoolElementSizePlaybackController, "pool element size");

LinkedList<PlaybackController, 0>& PlaybackController::GetList() { return sControllers; }
int32_t PlaybackController::GetCount() { return sControllers.GetCount(); }

PlaybackController::PlaybackController() { sControllers.PushBack(this); }

PlaybackController::PlaybackController(const PlaybackController& other)
    : ObjOwner(other), ListNode<PlaybackController, 0>(other), mFlags(other.mFlags & ~eScriptLocked), mRefCount(0),
      mDrivingTime(other.mDrivingTime), mTime(other.mTime), mLength(other.mLength), mTimeScale(other.mTimeScale),
      mContribution(other.mContribution), mEffectiveContribution(other.mEffectiveContribution),
      mMixerContribution(other.mMixerContribution), mLoops(other.mLoops), mScene(other.mScene),
      mFadeStartTime(other.mFadeStartTime), mFadeDuration(other.mFadeDuration), mFadeFrom(other.mFadeFrom),
      mFadeTo(other.mFadeTo), mFadeKind(other.mFadeKind), mAdditiveMix(other.mAdditiveMix), mPriority(other.mPriority),
      mName(other.mName) {
    sControllers.PushBack(this);
}

PlaybackController::~PlaybackController() {
    if (PlaybackController* parent = mpParent.Get())
        RemoveFromParent(parent);
    while (PlaybackController* child = mpFirstChild.Get()) {
        child->RemoveFromParent(this);
        if (mpFirstChild.Get() == child)
            break; // not linked as it says; never loop
    }
    sControllers.Remove(this);
    // Ended first, so that the script's release (the unlock operation) ends nothing on the way out.
    mFlags |= eEnded;
    Ptr<ScriptObject> record = ScriptObject::Find(this);
    if (record) {
        record->SetObject(nullptr, nullptr);
        ScriptObject* released = record.Get();
        record.Release();
        released->Release();
    }
    ReleaseLockedResources();
    DeleteAllObjData();
    mFadeDoneCallbacks.Clear();
    mActivationCallbacks.Clear();
    mEndCallbacks.Clear();
    mStopCallbacks.Clear();
    while (ControllerMixerEntry* entry = mMixerEntries.GetFirst())
        mMixerEntries.Remove(entry);
    mpNextSibling.Release();
    mpFirstChild.Release();
    mpParent.Release();
    mScene.Reset();
}

void* PlaybackController::operator new(size_t size) noexcept {
    return PoolTable::Get(ePoolPlaybackController).Alloc(size, "PlaybackController");
}

void PlaybackController::operator delete(void* block) noexcept {
    if (block && PoolTable::IsAlive())
        PoolTable::Get(ePoolPlaybackController).Free(block);
}

// ---- The frame -----------------------------------------------------------------------------------

void PlaybackController::UpdateAll(float step, float realStep) {
    if (sWalkDepth > 0) {
        sWalkAgain = true;
        return;
    }
    ++sWalkDepth;
    // Only the first walk steps, and only controllers whose own step is above 0 (NaN is not);
    // those with none of the skip, end and active flags have nothing to step.
    bool stepping = step > 0.0f;
    bool realStepping = realStep > 0.0f;
    constexpr uint32_t kStepWork = eSkipNextStep | eEndReached | eActive;
    for (;;) {
        sWalkAgain = false;
        bool deleted = false;
        PlaybackController* controller = sControllers.GetFirst();
        while (controller) {
            PlaybackController* next = sControllers.GetNext(controller);
            PrefetchAhead(controller);
            const uint32_t flags = controller->mFlags;
            if ((flags & kStepWork) && ((flags & eTimeSyncDisabled) ? realStepping : stepping)) {
                if (controller->mFlags & eSkipNextStep) {
                    controller->mFlags &= ~eSkipNextStep;
                } else if (controller->mFlags & eEndReached) {
                    controller->CallList(controller->mStopCallbacks);
                    controller->mFlags &= ~eEndReached;
                    if (controller->mFlags & ePaused)
                        controller->mFlags |= eEnded; // paused at its end, still active
                    else
                        controller->End();
                } else if ((controller->mFlags & (eNotAdvanced | eActive | ePaused)) == eActive) {
                    controller->Advance(step, realStep);
                }
            }
            if (controller->mRefCount <= 0) {
                delete controller;
                deleted = true;
            }
            controller = next;
        }
        stepping = realStepping = false;
        if (!deleted && !sWalkAgain)
            break;
    }
    --sWalkDepth;
}

void PlaybackController::KillAll() {
    if (sWalkDepth > 0) {
        sWalkAgain = true;
        return;
    }
    // A stop or end callback may start new playback (a woken script thread runs at once and may play
    // a sound that holds its own controller): later passes kill what the pass before left unended,
    // a bounded number of times, so nothing started during the kill outlives it.
    constexpr int32_t kPasses = 8;
    ++sWalkDepth;
    for (int32_t pass = 0; pass < kPasses; ++pass) {
        bool killed = false;
        for (PlaybackController* controller = sControllers.GetFirst(); controller;) {
            PlaybackController* next = sControllers.GetNext(controller);
            if (pass == 0 || !(controller->mFlags & eEnded)) {
                controller->Kill();
                killed = true;
            }
            controller = next;
        }
        if (!killed)
            break;
    }
    --sWalkDepth;
    UpdateAll(0.0f, 0.0f);
}

// Callbacks may let the last hold on the controller go; it stays counted until they return.
void PlaybackController::CallList(CallbackList& list) {
    ++mRefCount;
    list.Call(this, GetTypeDescription<PlaybackController>());
    --mRefCount;
}

// ---- Playing ---------------------------------------------------------------------------------------

void PlaybackController::SetActive(bool on) {
    mFlags = on ? (mFlags | eActive) : (mFlags & ~eActive);
    if (!mpParent)
        SetActiveInHierarchy(on, false);
    CallList(mActivationCallbacks);
}

void PlaybackController::SetActiveIfChanged(bool on) {
    if (IsActiveInHierarchy() != on)
        SetActive(on);
}

void PlaybackController::Play() {
    if (!IsActiveInHierarchy())
        SetActive(true);
    mFlags = (mFlags & ~ePaused) | eSkipNextStep;
}

void PlaybackController::Pause() {
    if (!IsActiveInHierarchy())
        SetActive(true);
    mFlags |= ePaused | eSkipNextStep;
}

void PlaybackController::Stop() {
    mFlags &= ~(ePaused | eSkipNextStep);
    if (IsActiveInHierarchy())
        SetActive(false);
}

void PlaybackController::End() {
    // A start still pending dies with the playback: an ended controller does not read as started.
    // Cleared before the callbacks, so that one that plays the controller again keeps its start.
    mFlags &= ~eSkipNextStep;
    if (IsActiveInHierarchy())
        SetActive(false);
    CallList(mEndCallbacks);
    mFlags |= eEnded;
}

void PlaybackController::Kill() {
    ++mRefCount;
    CallList(mStopCallbacks);
    End();
    --mRefCount;
}

void PlaybackController::ScriptUnlock() {
    mFlags &= ~eScriptLocked;
    const bool runsOn = (mFlags & (eActive | eEnded)) == eActive;
    const bool neverStops = (mFlags & (ePaused | eLooping)) != 0;
    if (!runsOn || !neverStops || (mFlags & (eFadingOut | eDrift)))
        return;
    ConsoleSetLevel(kConsoleLevelNotice, nullptr);
    mFlags &= ~(ePaused | eSkipNextStep);
    if (IsActiveInHierarchy())
        SetActive(false);
    End();
}

// ---- Time ------------------------------------------------------------------------------------------

void PlaybackController::Advance(float step, float realStep) {
    if ((mFlags & (eNotAdvanced | eActive | ePaused)) != eActive)
        return;
    if (!std::isfinite(mLength) || mLength < 0.0001f) {
        ConsoleReport(kConsoleLevelError, nullptr, "controller \"%s\": length %g cannot play, killed",
                      NameOf(this).c_str(), double(mLength));
        Kill();
        return;
    }
    const Scene* scene = GetScene();
    const float sceneScale = scene ? scene->GetTimeScale() : 1.0f;
    const bool unsynced = (mFlags & eTimeSyncDisabled) != 0;
    const float clock = mDrivingTime + mTimeScale * (unsynced ? realStep : step) * sceneScale;
    if (mFlags & eFading)
        UpdateFade(clock, step);
    float t = unsynced ? 0.0f : clock;
    if (t >= 0.0f && t <= mLength) {
        // The common step: a finite time inside a real length needs none of SetTime's repairs.
        if (mLength > 0.0f && t < std::numeric_limits<float>::infinity()) {
            mTime = t;
            if (!(mFlags & eFollowParentTime))
                SetDrivingTime(t);
        } else {
            SetTime(t);
        }
    } else if (mFlags & eLooping) {
        WrapLoop(t);
        SetTime(t);
    } else if (t > mLength) {
        SetTime(mLength);
        mFlags |= (mFlags & ePauseAtEnd) ? (eEndReached | ePaused) : eEndReached;
    } else if (t < 0.0f) {
        SetTime(0.0f);
        mFlags |= eEndReached;
    }
}

// Whole lengths off t, counted in mLoops, the fade's start moved along. A few by subtraction; past
// 64 (huge steps from script time scales) the rest in one fmodf, the count saturating.
void PlaybackController::WrapLoop(float& t) {
    if (!std::isfinite(t))
        return; // SetTime makes it safe
    const float start = t;
    double wraps = 0.0;
    if (mTimeScale > 0.0f) {
        while (t > mLength && wraps < 64.0) {
            t -= mLength;
            wraps += 1.0;
        }
        if (t > mLength) {
            float rest = std::fmod(t, mLength);
            if (rest == 0.0f)
                rest = mLength; // as the subtraction stops: at the length, not past it
            wraps += std::round((double(t) - rest) / mLength);
            t = rest;
        }
    } else {
        while (t < 0.0f && wraps < 64.0) {
            t += mLength;
            wraps += 1.0;
        }
        if (t < 0.0f) {
            float rest = std::fmod(t, mLength);
            if (rest < 0.0f)
                rest += mLength;
            wraps += std::round((double(rest) - t) / mLength);
            t = rest;
        }
    }
    const double loops = double(mLoops) + wraps;
    mLoops = loops >= double(INT_MAX) ? INT_MAX : (loops <= double(INT_MIN) ? INT_MIN : int32_t(loops));
    mFadeStartTime += t - start;
}

void PlaybackController::SetTime(float x) {
    if (mLength == 0.0f) {
        if (std::isfinite(x) && x > 0.0f)
            mLength = x;
        else
            x = 0.0f;
    } else if (x > mLength && !(mFlags & eLooping)) {
        x = mLength;
    }
    if (mLength != 0.0f && (x > mLength || x < 0.0f)) {
        x = std::fmod(x, mLength);
        if (x < 0.0f)
            x += mLength;
    }
    if (mLength > 0.0f) {
        if (x < 0.0f)
            x = 0.0f;
        else if (!(x <= mLength))
            x = mLength;
    }
    mTime = x;
    if (x != 0.0f && !std::isfinite(x)) {
        ConsoleReport(kConsoleLevelError, nullptr, "controller \"%s\": time %g is not finite, set to 0",
                      NameOf(this).c_str(), double(x));
        mTime = x = 0.0f;
    }
    if (!(mFlags & eFollowParentTime))
        SetDrivingTime(x);
}

// Down through the children that follow their parent's time, depth first and without recursion:
// a follower whose time already is x passes it no further, as a call on it would.
void PlaybackController::SetDrivingTime(float x) {
    if (x == mDrivingTime)
        return;
    mDrivingTime = x;
    PlaybackController* node = mpFirstChild.Get();
    while (node) {
        if ((node->mFlags & eFollowParentTime) && x != node->mDrivingTime) {
            node->mDrivingTime = x;
            if (PlaybackController* down = node->mpFirstChild.Get()) {
                node = down;
                continue;
            }
        }
        while (!node->mpNextSibling) {
            node = node->mpParent.Get();
            if (node == this)
                return;
        }
        node = node->mpNextSibling.Get();
    }
}

void PlaybackController::SyncTimeToParent() {
    if (!mpParent)
        return;
    mFlags |= eFollowParentTime;
    SetDrivingTime(mpParent->mDrivingTime);
}

float PlaybackController::GetEffectiveTimeScale() const {
    const Scene* scene = mScene.Get();
    return scene ? mTimeScale * scene->GetTimeScale() : mTimeScale;
}

// ---- Scene, locks, mixer entries -----------------------------------------------------------------

PlaybackController* PlaybackController::FindRoot() const {
    const PlaybackController* node = this;
    while (node->mpParent)
        node = node->mpParent.Get();
    return const_cast<PlaybackController*>(node);
}

Ptr<PlaybackController> PlaybackController::GetRoot() {
    Ptr<PlaybackController> node(this);
    while (node->mpParent)
        node = node->mpParent;
    return node;
}

void PlaybackController::SetScene(Scene* scene) { FindRoot()->mScene = scene; }

Scene* PlaybackController::GetScene() const { return FindRoot()->mScene.Get(); }

void PlaybackController::AddLockedResource(HandleObjectInfo* record) {
    if (!record)
        return;
    if (mLockedCount == mLockedCapacity) {
        const int32_t grown = mLockedCapacity + (mLockedCount < 11 ? 10 : mLockedCount);
        void* items = std::realloc(mpLocked, size_t(grown) * sizeof(HandleObjectInfo*));
        QV_GUARD_VOID(items, "controller \"%s\": no memory to lock a resource", NameOf(this).c_str());
        mpLocked = static_cast<HandleObjectInfo**>(items);
        mLockedCapacity = grown;
    }
    record->ModifyLockCount(1);
    record->ModifyHandleCount(1);
    mpLocked[mLockedCount++] = record;
}

void PlaybackController::ReleaseLockedResources() {
    const int32_t count = mLockedCount;
    mLockedCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        mpLocked[i]->ModifyLockCount(-1);
        mpLocked[i]->ModifyHandleCount(-1);
    }
    std::free(mpLocked);
    mpLocked = nullptr;
    mLockedCapacity = 0;
}

void PlaybackController::AddMixerEntry(ControllerMixerEntry* entry) {
    if (entry)
        mMixerEntries.PushBack(entry);
}

void PlaybackController::RemoveMixerEntry(ControllerMixerEntry* entry) {
    if (entry)
        mMixerEntries.Remove(entry);
}

void PlaybackController::SetPriority(int32_t priority) {
    if (priority == mPriority)
        return;
    mPriority = priority;
    for (ControllerMixerEntry* entry = mMixerEntries.GetFirst(); entry; entry = mMixerEntries.GetNext(entry))
        entry->OnPriorityChanged();
}
