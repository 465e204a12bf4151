#pragma once
#include "core/Callbacks/CallbackArg.h"
#include "core/Callbacks/CallbackList.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/ObjOwner.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "core/WeakPtr.h"

#include <cstddef>
#include <cstdint>

class HandleObjectInfo;
class PlaybackController;
class Scene;

// Holders of a controller count it; the per-frame pass deletes it once nobody does.
// By hand, not PtrCounted: the last release must not delete it.
QV_PTR_HOOK_BY_HAND(PlaybackController);
template <>
struct PtrReferenceHook<PlaybackController> : PtrCountOnly<PlaybackController> {};

// Controller callbacks receive the controller itself, described as a PlaybackController; a bound
// method may take it as a pointer or a reference.
template <>
struct CallbackArg<PlaybackController*> {
    static PlaybackController* Read(void* argument) { return static_cast<PlaybackController*>(argument); }
};
QV_DECLARE_TYPE_DESCRIPTION(PlaybackController);
QV_DECLARE_TYPE_DESCRIPTION(PlaybackController*);

// A mixer entry that reads a controller: the controller keeps a list of them and tells each one
// when what the mixers sort by changes, so that mixers only mark themselves for a re-sort.
class ControllerMixerEntry : public ListNode<ControllerMixerEntry, 0> {
public:
    virtual void OnContributionChanged(float oldValue, float newValue) = 0;
    virtual void OnAdditiveMixChanged(float oldValue, float newValue) = 0;
    virtual void OnPriorityChanged() = 0;

protected:
    ~ControllerMixerEntry() = default;
};

// The clock of everything that plays: time, length, speed, contribution, fades, looping, priority,
// a parent-child hierarchy, four callback lists and object data. Every controller is on one global
// list in creation order; UpdateAll advances them once per frame and deletes those whose
// "mRefCount" is 0 (a new controller starts at 0: it dies at the next pass unless somebody holds it).
// Parents and children hold counts on each other while linked; a child detaches when its parent
// ends. Main thread only.
class PlaybackController : public ObjOwner, public ListNode<PlaybackController, 0> {
public:
    enum Flag : uint32_t {
        eNoPose = 0x1,
        eNotAdvanced = 0x2,  // its time is driven from outside; Advance does nothing
        eSkipNextStep = 0x4, // the next pass clears this instead of advancing
        eEndReached = 0x8,   // the next pass runs the stop callbacks and ends it
        eActive = 0x10,
        ePaused = 0x20,
        eLooping = 0x40,
        eFollowParentTime = 0x80, // the driving time is the parent's
        eFadingIn = 0x100,
        eFadingOut = 0x200, // the end of the fade ends the controller
        eFading = 0x400,
        eScriptLocked = 0x800,
        eEnded = 0x1000,
        eVoice = 0x2000,
        eTimeSyncDisabled = 0x8000, // steps by the real elapsed time; its time stays 0
        eMusic = 0x10000,
        ePauseAtEnd = 0x20000,
        eDrift = 0x40000, // keeps running after scripts let go of it
        eAmbient = 0x80000,
        eTimeJumped = 0x100000, // the time moved out of step; the sound layer re-seeks
        eContributionFrozen = 0x200000,
        eShowSilentSubtitles = 0x400000, // on a root: lines flagged silent still show their subtitles
        ePauseAtFadeEnd = 0x800000,
        eActiveInHierarchy = 0x1000000,
        eLineAdvanced = 0x2000000, // a subtitle's advance moved the chore past this line
    };

    PlaybackController();
    // A copy has the source's plain values and scene, nothing else: count 0, appended to the
    // global list, no object data, callbacks, locks, mixer entries, parent or children.
    PlaybackController(const PlaybackController& other);
    PlaybackController& operator=(const PlaybackController&) = delete;
    // Detaches from parent and children, leaves the list, lets its script object go, unlocks its
    // resources and deletes its object data and callbacks.
    ~PlaybackController() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // --- The frame ---
    // Advances every controller, runs the stop and end of those that reached their end, and
    // deletes the unreferenced ones (walking again while a walk deleted any). Reached from a
    // callback inside a walk, this, PurgeUnreferenced and KillAll only ask the walk to go again.
    static void UpdateAll(float step, float realStep);
    static void PurgeUnreferenced() { UpdateAll(0.0f, 0.0f); }
    // Kills every controller, and any a callback started meanwhile (passes repeat, 8 at most),
    // then purges.
    static void KillAll();
    static int32_t GetCount();
    static LinkedList<PlaybackController, 0>& GetList();

    // --- Playing ---
    void Play();
    void Pause();
    void Stop();
    void End();
    void Kill();
    void SetActive(bool on);
    void SetActiveIfChanged(bool on);
    void Advance(float step, float realStep);

    // --- Time ---
    // On a controller of length 0 a finite x above 0 becomes its length; a time that is not a
    // finite number becomes 0 (or the length), with a console line.
    void SetTime(float x);
    void SetTimePercent(float fraction) { SetTime(mLength * fraction); }
    // Stored as given; Advance kills a controller whose length is not a finite number >= 0.0001.
    void SetLength(float length) { mLength = length; }
    void SetDrivingTime(float x);
    void SyncTimeToParent();
    float GetEffectiveTimeScale() const;
    void SetTimeScale(float scale) { mTimeScale = scale; }

    // --- Contribution and fades ---
    void SetContribution(float c);
    void SetEffectiveContribution(bool push, float x);
    void SetMixerContribution(float x);
    void SetAdditiveMix(float x);
    void FadeIn(int32_t kind, float time);
    void FadeOut(int32_t kind, float time);
    void StartFade(bool pauseAtEnd, int32_t kind, float duration, float from, float to);
    void UpdateFade(float clock, float step);
    // Fades the old controller out and the new one towards target (-1: the old one's effective
    // contribution, 1 without an old one). Either may be null.
    static void CrossFade(PlaybackController* from, PlaybackController* to, int32_t kind, float duration, float target);

    // --- Hierarchy ---
    // Refuses (with a console line) a parent that is this controller or one of its descendants.
    void SetParent(PlaybackController* parent);
    // Also the callback a child hangs on its parent's end callbacks.
    void RemoveFromParent(PlaybackController* parent);
    // The top of the parent chain, counted while the answer is held.
    Ptr<PlaybackController> GetRoot();
    void SetActiveInHierarchy(bool on, bool force);
    PlaybackController* GetParent() const { return mpParent.Get(); }
    PlaybackController* GetFirstChild() const { return mpFirstChild.Get(); }
    PlaybackController* GetNextSibling() const { return mpNextSibling.Get(); }

    // --- Others ---
    void SetPriority(int32_t priority);
    int32_t GetPriority() const { return mPriority; }
    void SetName(const Symbol& name) { mName = name; }
    const Symbol& GetName() const { return mName; }
    // The scene is the root's: setting it on a child sets the root's.
    void SetScene(Scene* scene);
    Scene* GetScene() const;
    // One lock and one handle count on the record until ReleaseLockedResources or destruction.
    void AddLockedResource(HandleObjectInfo* record);
    void ReleaseLockedResources();
    int32_t GetLockedResourceCount() const { return mLockedCount; }
    void AddMixerEntry(ControllerMixerEntry* entry);
    void RemoveMixerEntry(ControllerMixerEntry* entry);
    const LinkedList<ControllerMixerEntry, 0>& GetMixerEntries() const { return mMixerEntries; }

    // What a script's release does: see the type's unlock operation.
    void ScriptUnlock();

    // --- Reading ---
    float GetTime() const { return mTime; }
    float GetLength() const { return mLength; }
    float GetTimeScale() const { return mTimeScale; }
    float GetDrivingTime() const { return mDrivingTime; }
    float GetContribution() const { return mContribution; }
    float GetEffectiveContribution() const { return mEffectiveContribution; }
    float GetMixerContribution() const { return mMixerContribution; }
    float GetAdditiveMix() const { return mAdditiveMix; }
    int32_t GetLoops() const { return mLoops; }
    float GetFadeStartTime() const { return mFadeStartTime; }
    int32_t GetFadeKind() const { return mFadeKind; }
    bool IsActive() const { return (mFlags & eActive) != 0; }
    bool IsActiveInHierarchy() const { return (mFlags & eActiveInHierarchy) != 0; }
    // Active, not paused and not ended.
    bool IsPlaying() const { return (mFlags & (eActive | ePaused | eEnded)) == eActive; }

    // The fields in the order of the object; the description lists its members in an order of its own.
    // The per-frame pass reads the flags, count, times, contributions and links of every controller:
    // they sit together straight after the list links, those a parent's time step reads of its
    // children first, so that a frame touches one or two cache lines of most controllers; the fade,
    // names, locks and callbacks lie behind them.
    uint32_t mFlags = 0;
    int32_t mRefCount = 0;
    float mDrivingTime = 0.0f;
    float mTime = 0.0f;

private:
    Ptr<PlaybackController> mpParent;
    Ptr<PlaybackController> mpFirstChild;
    Ptr<PlaybackController> mpNextSibling;

public:
    float mLength = 0.0f;
    float mTimeScale = 1.0f;
    float mContribution = 1.0f;
    float mEffectiveContribution = 1.0f;
    float mMixerContribution = 0.0f;
    int32_t mLoops = 0;

private:
    WeakPtr<Scene> mScene;
    LinkedList<ControllerMixerEntry, 0> mMixerEntries;
    float mFadeStartTime = 0.0f;
    float mFadeDuration = 0.0f;
    float mFadeFrom = 0.0f;
    float mFadeTo = 0.0f;
    int32_t mFadeKind = 0;

public:
    float mAdditiveMix = 1.0f;
    int32_t mPriority = 0;
    Symbol mName;

private:
    void CallList(CallbackList& list);
    // The top of the parent chain, uncounted.
    PlaybackController* FindRoot() const;
    void ClearFade();
    void WrapLoop(float& t);

    HandleObjectInfo** mpLocked = nullptr;
    int32_t mLockedCount = 0;
    int32_t mLockedCapacity = 0;

public:
    // Called in order of registration with the controller:
    // stop: playback stopped at its end or by Kill, before End (sleeping scripts wait here);
    // end: End (children detach, owners clean up); activation: every SetActive, after the flags;
    // fade done: a fade reached its target.
    CallbackList mStopCallbacks;
    CallbackList mEndCallbacks;
    CallbackList mActivationCallbacks;
    CallbackList mFadeDoneCallbacks;
};
