#pragma once
// Palette class monitoring: per agent and idle kind (1 to 4) a stack of statuses whose last entry is
// the agent's current idle. A status plays a group's idle of a palette class (or one explicit
// animation or chore) on a looping controller of its own; a new status fades in one priority above
// the status it replaces, which is stopped once the new one is fully in, after which the new one
// falls back to -600. Each status remembers the dialog instance it was requested under, so that
// dialog's end stops it. Finished statuses are deleted by the monitor's periodic update. Requests
// of another kind (the agent style's slot 5) answer false and keep nothing. Main thread only.
#include "animation/AnimOrChore.h"
#include "core/Callbacks/CallbackArg.h"
#include "core/Callbacks/CallbackList.h"
#include "core/Periodic.h"
#include "core/StdUniquePtr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstdint>
#include <map>
#include <vector>

class ActingPaletteClass;
class Agent;
class Chore;
class ActingPaletteGroup;
class PlaybackController;
class PropertySet;
class StyleGuide;

class PaletteClassStatus : public Periodic {
public:
    enum State : int32_t {
        eStartPending = 1,
        eFadingIn = 2,
        eActive = 3,
        eFadingOut = 4,
        eFinished = 5,
    };
    enum Kind : int32_t {
        eKindClass = 1,
        eKindResource = 2,
    };
    static constexpr int32_t kBasePriority = -600;

    PaletteClassStatus() = default;
    // Tells its followers, releases what it holds and leaves the periodic list.
    ~PaletteClassStatus() override;

    void Update() override;
    void Start();
    // -1 (within 0.000001): the group's own time, else the preferred one.
    void Stop(float seconds);
    void Finish();
    void Release();
    void OnControllerEnd(PlaybackController* controller);
    void OnPreviousFinished(PaletteClassStatus* previous);

    // The group of the class with the status's group id; null for a resource status or when the
    // class holds no such group.
    ActingPaletteGroup* GetGroup() const;

    String mAgentName;
    ActingPaletteClass* mpPaletteClass = nullptr; // not counted
    int32_t mPaletteGroupID = -1;
    PlaybackController* mpController = nullptr; // counted
    PaletteClassStatus* mpPrevious = nullptr;   // not counted
    int32_t mOwnerID = -1;
    int32_t mState = eStartPending;
    int32_t mPriority = kBasePriority;
    Handle<StyleGuide> mhStyleGuide;
    AnimOrChore mResource;
    int32_t mStatusKind = eKindClass;
    // Statuses that replace this one; called with this status when it finishes or dies.
    CallbackList mFinishedCallbacks;

private:
    float ChooseStartTime() const;
    PlaybackController* PlayAnimation(Agent* agent, Animation* animation, int32_t fadeKind, float time);
    PlaybackController* PlayChore(Agent* agent, Chore* chore, int32_t fadeKind, float time);
    void HandToAgent(Agent* agent, ActingPaletteGroup* group);
    void SyncToPrevious(PlaybackController* controller) const;
    void UnhookController();
};

class PaletteClassMonitor : public Periodic {
public:
    static constexpr int32_t kFirstKind = 1;
    static constexpr int32_t kLastKind = 4;

    // The monitor's periodic update (PurgeDone).
    void Update() override;

    // Plays a group of the class (group -1: the default group) on the agent; a null class stops the
    // current status. False: kind outside 1..4, the same class and group already playing, or a
    // group id the class does not hold.
    static bool RequestPaletteClass(int32_t kind, const String& agentName, const Handle<StyleGuide>& guide,
                                    ActingPaletteClass* paletteClass, int32_t groupID, int32_t ownerID);
    // Plays the animation or chore; an empty name stops the current status.
    static bool RequestResource(int32_t kind, const String& agentName, const AnimOrChore& resource, int32_t ownerID);
    static bool GetCurrentStatus(int32_t kind, const String& agentName, PaletteClassStatus*& status);
    // A dialog instance ended: its statuses stop, and its agents' style idles turn off and empty.
    static void StopOwner(int32_t ownerID);
    static void ResetAll();
    static void ClearStyleKeys(PropertySet* set);
    static void PurgeDone();
    static void DeleteStatusesOfClass(ActingPaletteClass* paletteClass);

    // For the agent style and tests: the statuses of a kind and agent (null when none were made).
    static const std::vector<std::unique_ptr<PaletteClassStatus>>* FindStatuses(int32_t kind, const String& agentName);
    static int32_t CountStatuses();

private:
    // Appends to statuses, the agent's array of that kind when one exists (null: made here).
    static PaletteClassStatus* AppendStatus(int32_t kind, const String& agentName,
                                            std::vector<std::unique_ptr<PaletteClassStatus>>* statuses,
                                            PaletteClassStatus* current, int32_t ownerID);
    static void StopCurrent(PaletteClassStatus* current);
};

// The keys of the agent style's slots (1..5): "Style Idle", "Style Idle2", ...; "Style Guide", ...
const Symbol& GetStyleIdleKey(int32_t slot);
const Symbol& GetStyleGuideKey(int32_t slot);

// Finished callbacks receive the status itself, described as a status.
template <>
struct CallbackArg<PaletteClassStatus*> {
    static PaletteClassStatus* Read(void* argument) { return static_cast<PaletteClassStatus*>(argument); }
};
QV_TYPE_NAME(PaletteClassStatus, "ActingPaletteClass::PaletteClassStatus");
QV_DECLARE_TYPE_DESCRIPTION(PaletteClassStatus);
QV_DECLARE_TYPE_DESCRIPTION(PaletteClassStatus*);
