#pragma once
// Nodes that act: the chore node plays one authored chore (optionally looping) and waits for it; the
// idle node sets one slot of the run's idle group and finishes at once. The chore player is the
// running base of the chore and exchange nodes: it holds the playing chore's controller (one count),
// pauses and resumes it with the dialog, stops and kills it when dropped, and may end the node early
// at the chore's crossfade point while the chore fades out under the controller.
//
// While a node instances its chore, the manager's chore-starting id names the run, so that lines of
// the chore tag their controllers with it. Main thread only.
#include "dlg/DlgNode.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class PlaybackController;

class DlgNodeInstanceChorePlayer : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    // Releases the controller without stopping it.
    ~DlgNodeInstanceChorePlayer() override;

    void Pause() override;
    void Resume() override;
    // An ended controller is only released; otherwise it is stopped and killed first.
    void Cleanup() override;
    virtual Handle<Chore> GetChoreHandle() const = 0;

    PlaybackController* GetController() const { return mpController; }
    float GetCrossfadeTime() const { return mCrossfadeTime; }

protected:
    // Holds a new controller (one count).
    PlaybackController* MakeController();
    void ReleaseController();
    // The last key time of the first ".scene" agent's "Chore Crossfade" track (a later agent's
    // overrides); unchanged without one.
    void SetupCrossfade();
    // At the crossfade point: done, the controller one priority higher fading out over its rest.
    void UpdateCrossfade();
    // The update every chore player shares: the evaluation modes, a running controller's crossfade
    // and end. True when the chore is to start now (the instance, not started before, is counted and
    // marked done); false with the answer in mState.
    bool UpdateBeforeStart();

    PlaybackController* mpController = nullptr;
    float mCrossfadeTime = -1.0f;
};

class DlgNodeChore : public DlgNode {
public:
    static constexpr int32_t kClassID = 3;
    static constexpr uint32_t kClassFlags = 0x01;
    static constexpr uint32_t kChoreFlagFadeIn = 0x2;

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    int32_t GetClassID() const override { return kClassID; }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    const char* GetClassName() const override { return "Chore"; }
    TypeDescription* GetTypeDescription() const override;

    Handle<Chore> mChore;
    int32_t mPriority = 100;
    bool mLooping = false;
};

class DlgNodeInstanceChore : public DlgNodeInstanceChorePlayer {
public:
    using DlgNodeInstanceChorePlayer::DlgNodeInstanceChorePlayer;
    void Accept(DlgContextVisitor* visitor) override;
    int32_t Update() override;
    Handle<Chore> GetChoreHandle() const override;
};

class DlgNodeIdle : public DlgNode {
public:
    static constexpr int32_t kClassID = 6;
    static constexpr uint32_t kClassFlags = 0x01;
    enum Option : int32_t { eUseDefaults = 1, eOverride = 2 };

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    int32_t GetClassID() const override { return kClassID; }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    const char* GetClassName() const override { return "Idle"; }
    TypeDescription* GetTypeDescription() const override;

    Handle<Chore> mhIdle;
    int32_t mOverrideOptionTime = eUseDefaults;
    int32_t mOverrideOptionStyle = eUseDefaults;
    float mTransitionTimeOverride = 0.25f;
    int32_t mTransitionStyleOverride = 4;
    int32_t mIdleSlot = 1;

    // The idles the idle nodes of the run started (its context's idle group) stop, each with its own
    // transition and default time; nothing when the run started none.
    static void StopIdlesOfRun(const DlgContext& run);
};

class DlgNodeInstanceIdle : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void Accept(DlgContextVisitor* visitor) override;
    // Never yields.
    int32_t Update() override;
};

QV_TYPE_NAME(DlgNodeChore, "DlgNodeChore");
QV_TYPE_NAME(DlgNodeIdle, "DlgNodeIdle");
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeChore);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeIdle);
