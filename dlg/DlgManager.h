#pragma once
// Executors own running dialog instances and step them once per update; the manager is the game's
// one top-level executor. The game's manager exists only while the dialog-graph system is on (made
// at the engine start, gone at shutdown), is updated once per frame as a periodic object, holds back
// the stops asked for during its own update until the update is over, and calls the dialog begin and
// end script callbacks of executing instances. While the system is off, Get answers the least
// manager: it takes no instance (so it finds, stops, pauses and evaluates nothing), keeps no
// behaviour flag and is never updated; it hands out the ids of the contexts made meanwhile.
//
// An update walks a snapshot of its instances (counted) in ascending id and skips those removed
// meanwhile; an instance started during an update first steps in the next. Each instance gets at
// most 25 process cycles per update: a cycle ends with a carried-out chain command, so an instance
// that keeps jumping is removed with a warning. Main thread only.
#include "core/Periodic.h"
#include "core/UID.h"
#include "core/Ptr.h"
#include "meta/RegisteredTypes.h"
#include "meta/resource/Handle.h"

#include <cstdint>
#include <vector>

class DlgContext;
class DlgInstance;
class DlgNode;
class DlgNodeCriteria;
class DlgStatePropKeyOwner;
class DlgVisibilityConditionsOwnerInstance;
class Symbol;
struct DlgObjID;
struct DlgObjIDAndDlg;

class DlgExecutor {
public:
    // Mode flags: the manager ORs in 3, an evaluation 2 while it runs.
    static constexpr int32_t kModeFlagsManager = 3;
    static constexpr int32_t kModeFlagsEvaluating = 2;
    // Bits of the command mode derived from the mode flags.
    static constexpr int32_t kCarryOutJump = 1;
    static constexpr int32_t kCarryOutExit = 2;
    static constexpr int32_t kCarryOutReturn = 4;
    static constexpr int32_t kMaxCyclesPerUpdate = 25;

    DlgExecutor() = default;
    DlgExecutor(const DlgExecutor&) = delete;
    DlgExecutor& operator=(const DlgExecutor&) = delete;
    // Removes every instance.
    virtual ~DlgExecutor();

    // Stops the instance's current node (with notify, its end callbacks fall due); removed at once
    // with now, else at the end of the next update.
    virtual void StopInstance(int32_t id, bool now, bool notify);
    virtual void OnInstanceBegin(const Ptr<DlgInstance>& instance) {}
    virtual void OnInstanceEnd(const Ptr<DlgInstance>& instance) {}
    virtual bool AdmitInstance(DlgVisibilityConditionsOwnerInstance* visibility, DlgStatePropKeyOwner* owner,
                               const Ptr<DlgContext>& instance) {
        return true;
    }

    // Bit 0 jumps ((F & 3) != 0), bit 1 exits ((F & 5) != 0), bit 2 returns ((F & 3) == 2).
    int32_t GetCommandMode() const;
    // A new instance of the context's run at the node (its id the context's); -1 when the dialog or
    // node is missing or the start is refused. With runNow one process cycle runs at once.
    int32_t RunInstance(const Ptr<DlgContext>& context, const DlgObjID& startNodeID, bool runNow);
    // The same at the first node of a child's chain (the child tested and visited first).
    int32_t RunInstanceFromChild(const Ptr<DlgContext>& context, const DlgObjID& owningNodeID, const DlgObjID& childID,
                                 bool runNow);
    Ptr<DlgInstance> FindInstance(int32_t id) const;
    // Stops every instance (now, without notify); the manager defers these during its update.
    void StopAll();
    // OnInstanceEnd (the instance held meanwhile), then out of the set, then its end callbacks when
    // due: whoever waits on the run wakes once its end is all told.
    void RemoveInstance(int32_t id);
    void RemoveAllInstances();
    void StopAfterNodeCompletes(int32_t id, bool secondFlag = false);
    void PauseInstance(int32_t id);
    void ResumeInstance(int32_t id);
    // One step of every instance (see above).
    void Update();

    // ---- Evaluations: synchronous runs that play nothing and leave the context's pending commands,
    // the instance set and the mode flags as they were. They nest at most 8 deep; a deeper one finds
    // nothing (a level-0 line). An empty dialog handle means the context's. ----

    // Up to three process cycles of a new instance at the node (or the node's child); false when
    // nothing ran.
    bool Evaluate(const Ptr<DlgContext>& context, const DlgObjID& nodeID, const DlgObjID& childID);
    // The first node met passing the criteria (and its dialog), in mode 3 with variant, else 2.
    DlgNode* EvaluateToNode(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                            const DlgObjID& nodeID, const DlgObjID& childID, bool variant,
                            Handle<Dlg>* foundDlg = nullptr);
    DlgNode* EvaluateFromNodeName(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                  const DlgNodeCriteria& criteria, const Symbol& name, bool variant,
                                  Handle<Dlg>* foundDlg = nullptr);
    // Appends every node met passing the criteria, in the order met.
    void CollectNodes(std::vector<DlgObjIDAndDlg>& out, const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                      const DlgNodeCriteria& criteria, const DlgObjID& nodeID, const DlgObjID& childID, bool variant);
    // Whether a node passing the criteria and never started is met, looking through up to depth
    // levels of choices (each choices node once with skipVisited).
    bool LeadsToUnplayedNode(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                             const DlgObjID& nodeID, const DlgObjID& childID, int32_t depth, bool skipVisited);

    int32_t GetInstanceCount() const { return int32_t(mInstances.size()); }
    // The running instances in ascending id.
    std::vector<Ptr<DlgInstance>> GetInstances() const;

    int32_t mModeFlags = 0;

protected:
    // False for the least manager: every start is refused.
    bool mbTakesInstances = true;

    bool Contains(const DlgInstance* instance) const;
    // The instance list's invariant: ascending id.
    bool InstancesInIDOrder() const;
    // Whether the instance's end is being told (it is not removed again meanwhile).
    bool IsBeingRemoved(const DlgInstance* instance) const;
    // RunInstance and RunInstanceFromChild answering the instance itself (null for -1).
    Ptr<DlgInstance> StartInstance(const Ptr<DlgContext>& context, const DlgObjID& startNodeID, bool runNow);
    Ptr<DlgInstance> StartInstanceFromChild(const Ptr<DlgContext>& context, const DlgObjID& owningNodeID,
                                            const DlgObjID& childID, bool runNow);
    // Removes that very instance: an evaluation's instance shares its id with the run it copies.
    void RemoveInstance(const Ptr<DlgInstance>& instance);
    bool LeadsToUnplayedNodeStep(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                 const DlgNodeCriteria& criteria, const DlgObjID& nodeID, const DlgObjID& childID,
                                 int32_t depth, bool skipVisited, std::vector<uint64_t>& visited);

    std::vector<Ptr<DlgInstance>> mInstances; // ascending id, arrival order among equal ids
    std::vector<int32_t> mPendingRemovals;
    std::vector<const DlgInstance*> mRemoving; // whose end is being told
};

class DlgManager : public DlgExecutor, public UID::Generator, public Periodic {
public:
    struct StopCommand {
        int32_t mID;
        bool mbNow;
        bool mbNotify;
    };

    // The game's manager while the system is on, else the least manager (never null).
    static DlgManager& Get();
    // Makes the manager when the dialog system 2.0 is on (and none exists): the class registries
    // and the node-type bit table are filled.
    static void Initialize();
    // Clears the script callbacks, removes every instance, empties the registries.
    static void Shutdown();
    // Every key of the shared state set "all_dlg_state.prop" goes (execution counts among them);
    // the set, its parents and its callbacks stay. Needs no manager.
    static void ClearRuntimeState();

    // Choice lists, then the executor's step, then the stops queued meanwhile in order.
    void Update() override;
    void StopInstance(int32_t id, bool now, bool notify) override;
    // Dialog-begin callbacks for executing instances.
    void OnInstanceBegin(const Ptr<DlgInstance>& instance) override;
    // For executing instances: choice lists removed, the run's idle group stopped, dialog-end
    // callbacks, then the post-exit script calls.
    void OnInstanceEnd(const Ptr<DlgInstance>& instance) override;
    // The game's pause: instances the scripts paused are left alone both ways.
    void SetGamePaused(bool pause);
    bool IsUpdating() const { return mbUpdating; }
    // True for the game's manager from its initialisation to its shutdown: the system is on.
    bool IsInitialized() const { return mbInitialized; }

    // The id of the dialog instance whose node is instancing a chore; -1 otherwise.
    int32_t GetChoreStartingInstanceID() const { return mChoreStartingInstanceID; }
    void SetChoreStartingInstanceID(int32_t id) { mChoreStartingInstanceID = id; }
    // Bit 0 of the behaviour flags: aliases followed to the end of their chain.
    bool AllowsEndlessLangAliasChain() const { return (mBehaviorFlags & kAllowEndlessLangAliasChain) != 0; }
    // Nothing on the least manager.
    void SetAllowEndlessLangAliasChain(bool on);
    UID::Generator& GetIDGenerator() { return *this; }

private:
    struct Least {};
    DlgManager();
    // The least manager: not periodic, refusing every start.
    explicit DlgManager(Least);

    static constexpr int32_t kAllowEndlessLangAliasChain = 0x1; // of the behaviour flags

    bool mbInitialized = false;
    int32_t mChoreStartingInstanceID = -1;
    int32_t mBehaviorFlags = 0;
    bool mbUpdating = false;
    std::vector<StopCommand> mStopQueue;
};

// Sets the manager's chore-starting id for a scope, then puts -1 back.
class DlgChoreStartScope {
public:
    explicit DlgChoreStartScope(int32_t instanceID);
    ~DlgChoreStartScope();
    DlgChoreStartScope(const DlgChoreStartScope&) = delete;
    DlgChoreStartScope& operator=(const DlgChoreStartScope&) = delete;
};
