#pragma once
// The node part of every node kind, the context a run carries, the common node-instance behaviour
// and the visitor that watches runs.
//
// Contexts are counted intrusively (Ptr deletes at 0). A node instance is a copy of the context
// that made it: one id, one set of runtime properties and chain commands, one visitor list per run.
// A node instance holds its node weakly: a node deleted under a running instance reads as gone.
// Main thread only.
#include "core/Flags.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/UID.h"
#include "core/WeakPointerID.h"
#include "core/WeakPtr.h"
#include "dlg/DlgChild.h"
#include "dlg/DlgManager.h"
#include "dlg/DlgObjID.h"
#include "dlg/DlgObjectProps.h"
#include "dlg/DlgVisibilityConditions.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeName.h"
#include "meta/resource/HandleLock.h"

#include <cstdint>
#include <vector>

class DlgChildInstance;
class DlgContext;
class DlgContextVisitor;
class DlgInstance;
struct DlgChoiceLists;
struct DlgNodeClassInfo;
class DlgNodeInstance;
class DlgNodeInstanceChore;
class DlgNodeInstanceExchange;
class DlgNodeInstanceIdle;
class DlgNodeInstanceText;
class LanguageResProxy;
class PropertySet;

// The node part of every node kind: its id, its links into its chain, its name, flags, chain-context
// type, object properties, visibility conditions, state keys and task id, and the kind's child sets
// by name (members of the kind, not owned here). Nodes cannot be copied through their descriptions;
// a kind may copy its node part in C++ (without child sets).
class DlgNode : public WeakPointerID,
                public DlgObjIDOwner,
                public DlgObjectPropsOwner,
                public DlgVisibilityConditionsOwner,
                public DlgStatePropKeyOwner,
                public TaskOwner {
public:
    enum : uint32_t {
        kFlagHasNotes = 0x1,  // exchange nodes: a notes collection follows the members
        kFlagHasLines = 0x2,  // exchange nodes: a line collection follows
        kFlagChainHead = 0x4, // first of its chain: mPrev names the chain head
    };
    // Class flags the graph reads.
    enum : uint32_t {
        kClassAction = 0x1,
        kClassFlow = 0x2,
        kClassData = 0x4,
        kClassNotes = 0x8,
        kClassHasChildren = 0x20,
    };

    // Both links take the chain-context type as their required type.
    explicit DlgNode(int32_t chainContextTypeID = 1);
    DlgNode& operator=(const DlgNode&) = delete;
    ~DlgNode() override = default;

    // A new instance of the node's kind for one pass (a reference taken for the caller, Reset run).
    virtual Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) = 0;
    virtual int32_t GetClassID() const = 0;
    virtual uint32_t GetClassFlags() const = 0;
    virtual const char* GetClassName() const = 0;
    TypeDescription* GetTypeDescription() const override = 0;
    // Adds the node's language proxies; answers how many the node holds.
    virtual int32_t CollectLanguageResProxies(Set<LanguageResProxy*>& proxies) { return 0; }
    // Appends the kind's child sets; answers the array's size (0 for kinds without children).
    virtual int32_t GetChildSets(std::vector<DlgChildSet*>& sets) { return 0; }
    virtual DlgChildSet* GetDefaultChildSet() { return nullptr; }
    // The group sets of the dialog-system settings that apply to the node's class.
    void CollectGroupParents(int32_t kind, Set<Handle<PropertySet>>& parents) override;

    // The set-up of a factory-made node: an unspecified chain-context type follows the class flags
    // (action 2, else data 3); the group parents of kinds 1 and 2 are applied.
    void NormalizeState();
    // The kind's record in the class registry.
    DlgNodeClassInfo* GetClassInfo() const;
    // mPrev's target for a chain's first node, else the null id.
    DlgObjID GetChainHeadID() const;
    void AddChildSet(const Symbol& name, DlgChildSet* set);
    // The set holding the child, with its name and the child's index (empty Symbol and -1 when none).
    DlgChildSet* FindChild(const DlgObjID& id, Symbol* setName = nullptr, int32_t* index = nullptr) const;
    // Every child of every set; true when a set was not empty.
    bool CollectChildren(Set<DlgChild*>& children) const;
    DlgChild* FindChildByName(const Symbol& name) const;
    // Appends the non-null links of the children of GetChildSets, then mNext; answers how many.
    int32_t CollectNextIDs(std::vector<DlgObjID>& ids);

    DlgNodeLink mPrev;
    DlgNodeLink mNext;
    Map<Symbol, DlgChildSet*> mChildSetMap;
    Symbol mName;
    Flags mFlags;
    int32_t mChainContextTypeID = 1;

protected:
    // The node part without child sets (the copy names its own).
    DlgNode(const DlgNode& other);
};

// The lists live with the choices (dlg/DlgNodeChoices.cpp).
DlgChoiceLists* NewDlgChoiceLists();
void DeleteDlgChoiceLists(DlgChoiceLists* lists);

// A command that steers a run: 1 jump, 2 return, 3 exit, 4 halt, with its parameters.
struct DlgChainCommand {
    enum Kind : int32_t { eJump = 1, eReturn = 2, eExit = 3, eHalt = 4 };
    static constexpr int32_t kJumpPriority = 500;
    static constexpr int32_t kReturnPriority = 500;
    static constexpr int32_t kExitPriority = 1000;
    static constexpr int32_t kHaltPriority = 2000;

    DlgChainCommand(int32_t kind, int32_t priority);
    DlgChainCommand(const DlgChainCommand& other);
    DlgChainCommand& operator=(const DlgChainCommand&) = delete;
    ~DlgChainCommand();

    int32_t mKind;
    int32_t mPriority;
    PropertySet* mpParameters; // owned
};

struct DlgCommandSnapshot {
    bool mbHadList = false;
    std::vector<DlgChainCommand> mCommands;
};

// A node id with the dialog that holds it: a return point of a run.
struct DlgObjIDAndDlg {
    DlgObjID mID;
    Handle<Dlg> mDlg;
};

// The visitors of a run. Every node instance copies its run's list, and a run has one or two (an
// evaluation its finder): two are held in place, so copies of them cost no allocation. Each visitor
// is counted while listed; the list only grows.
class DlgVisitorList {
public:
    DlgVisitorList() = default;
    DlgVisitorList(const DlgVisitorList& other);
    DlgVisitorList& operator=(const DlgVisitorList&) = delete;
    ~DlgVisitorList();

    int32_t GetCount() const { return mCount; }
    // Null out of range.
    DlgContextVisitor* Get(int32_t index) const;
    void Add(DlgContextVisitor* visitor);

private:
    static constexpr int32_t kInPlace = 2;
    Ptr<DlgContextVisitor> mInPlace[kInPlace];
    std::vector<Ptr<DlgContextVisitor>> mMore; // past the first two, in order
    int32_t mCount = 0;
};

// What a run carries: its id (shared by every copy), its mode, the dialog, the state set where
// lasting state lives ("all_dlg_state.prop" unless given), the run's shared runtime properties and
// chain commands, and its visitors. Counted: the last Ptr deletes it.
class DlgContext : public UID::Owner, public PtrCounted {
public:
    enum Mode : int32_t { eModeExecute = 1, eModeEvaluate = 2, eModeEvaluateVariant = 3 };
    static constexpr const char* kStateSetName = "all_dlg_state.prop";

    // The next id of the generator (the manager's when none is given, else a process-wide one); the
    // state set given, else "all_dlg_state.prop". A state set that is no run-time set is reported
    // (level 0) and used.
    DlgContext(const Handle<Dlg>& dlg, int32_t mode, UID::Generator* generator = nullptr,
               const Handle<PropertySet>* stateProps = nullptr);
    // The other's id, mode, state set, shared records and visitors; the dialog given, or the
    // other's for an empty one; not visited.
    DlgContext(const DlgContext& other, const Handle<Dlg>& dlg);
    DlgContext& operator=(const DlgContext&) = delete;
    ~DlgContext() override;

    // A run makes and frees a context for every node and child it passes: every kind of context
    // comes from the engine's size pools (the heap beyond the largest), without the heap's lock and
    // byte count.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size) noexcept;

    virtual void Accept(DlgContextVisitor* visitor) {}
    // Hands this context to every visitor once.
    void VisitOnce();
    void AddVisitor(DlgContextVisitor* visitor);
    const DlgVisitorList& GetVisitors() const { return mVisitors; }

    // Node and child starts by id, kept in the state set's "id_execution_count_map" (made on the
    // first count).
    int32_t GetExecutionCount(const Symbol& id);
    void IncrementExecutionCount(const Symbol& id);
    // The Symbol of "DlgContext" followed by the decimal id (the name of the run's idle group).
    Symbol GetContextSymbol() const;

    PropertySet* GetStateProperties() const;
    const Handle<PropertySet>& GetStatePropertiesHandle() const { return mhStateProps; }
    // The run's shared properties, made empty on first use.
    PropertySet* GetRuntimeProperties();
    // The run's offered choices (shared by every context of the run), made empty with create.
    DlgChoiceLists* GetChoiceLists(bool create);
    void DropChoiceLists();
    // The evaluation's node budget; -999 (absent) means none.
    void SetNodeCountRemaining(int32_t count);
    int32_t GetNodeCountRemaining();
    // -999 unchanged for no budget; else the budget less one, stored and answered. A caller goes on
    // only for an answer of 0 or more, or -999.
    int32_t ConsumeNodeCount();
    static bool NodeCountAllows(int32_t answer) { return answer >= 0 || answer == -999; }
    void AddPostExitScriptCall(const String& code);
    std::vector<String> GetPostExitScriptCalls();
    // A runtime bool (parents searched), false when absent.
    bool GetRuntimeFlag(const Symbol& key);
    void SetRuntimeFlag(const Symbol& key, bool value);

    // The run's chain commands, highest priority first, equal priorities in arrival order.
    DlgChainCommand* QueueCommand(int32_t kind, int32_t priority);
    void QueueExitCommand(int32_t priority);
    // Null when none is pending.
    DlgChainCommand* GetFrontCommand() const;
    void PopFrontCommand();
    void ClearCommands();
    bool IsHaltPending() const;
    // A whole copy of the pending commands (parameters included), and its return.
    DlgCommandSnapshot SavePendingCommands() const;
    void RestorePendingCommands(const DlgCommandSnapshot& snapshot);

    int32_t GetMode() const { return mMode; }
    const Handle<Dlg>& GetDlg() const { return mhDlg; }
    // The dialog moves (with its lock) to the handle given.
    void SetDialog(const Handle<Dlg>& dlg);
    // Evaluation copies run in an evaluation mode.
    void SetMode(int32_t mode) { mMode = mode; }
    bool IsVisited() const { return mbVisited; }

private:
    struct Shared;
    Shared* mpShared = nullptr; // counted; shared by the copies of one run
    Handle<PropertySet> mhStateProps;
    int32_t mMode = eModeExecute;
    HandleLock<Dlg> mhDlg;
    bool mbVisited = false;
    DlgVisitorList mVisitors;
};

class DlgInstance;
class DlgChildInstance;

// The running state of one node for one pass of a run.
class DlgNodeInstance : public DlgContext, public WeakPointerID, public DlgVisibilityConditionsOwnerInstance {
public:
    enum State : int32_t { eNotStarted = 1, eRunning = 2, eDone = 3, eDropped = 4 };

    DlgNodeInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node);
    ~DlgNodeInstance() override;

    // 2 running, 3 done, 4 dropped; also the new state.
    virtual int32_t Update() = 0;
    // Registers the node's died-off key.
    virtual void Reset();
    virtual Ptr<DlgNodeInstance> GetActiveNodeInstance() { return Ptr<DlgNodeInstance>(this); }
    // Null unless the kind runs its children.
    virtual Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& childID);
    // Cleanup (inner runs of organizers stopped first).
    virtual void Stop();
    virtual void Pause() {}
    virtual void Resume() {}
    // Null unless the kind runs an inner graph.
    virtual Ptr<DlgInstance> GetInnerInstance();
    virtual bool GetActiveChildID(DlgObjID& out) { return false; }
    virtual void Cleanup() {}
    // Whether a node of the kinds the node's downstream conditions name lies ahead (from the chosen
    // output, else from the node's next), within the conditions' budget.
    bool EvaluateDownstream() override;

    // Node-begin / node-end script calls (execute mode, node present).
    void NotifyBegin();
    void NotifyEnd();
    // A requested stop cleans up and drops (unless dropped already).
    void CheckStopRequest();
    // The node's visibility for this instance (true for a node gone).
    bool IsNodeVisible(DlgContext* context);

    // Asks the next update to drop the instance.
    void RequestStop() { mbStopRequested = true; }
    DlgNode* GetNode() const { return mpNode.Get(); }
    int32_t GetState() const { return mState; }

    // One execution counted for the node (when it exists).
    void CountExecution();

protected:
    // The common start of every update: the visibility gate (visitors visit when visible or the
    // node is gone), then a requested stop cleans up and drops. False when dropped (state 4).
    bool BeginUpdate();
    // The evaluation modes do none of a kind's work: the variant counts a start, and both finish
    // the node (true, state 3). False in execute mode, where the kind goes on to its work.
    bool FinishAsEvaluation();
    // Kinds that only pass: counted in modes 1 and 3 when not started, then done.
    int32_t PassThrough();

    WeakPtr<DlgNode> mpNode;
    int32_t mState = eNotStarted;
    bool mbStopRequested = false;
};

// Watches a run: each instance, node instance and child instance is handed over once, to the visit
// of its kind; a kind's visit not replaced reaches VisitNodeInstance. Counted: the last Ptr deletes
// it.
class DlgContextVisitor : public PtrCounted {
public:
    ~DlgContextVisitor() override = default;
    virtual void VisitInstance(DlgInstance* instance) {}
    virtual void VisitCancelChoices(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitChoices(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitConditional(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitChore(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitExchange(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitExit(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitIdle(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitJump(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitLogic(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitNotes(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitScript(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitSequence(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitParallel(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitStart(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitWait(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitText(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitMarker(DlgNodeInstance* instance) { VisitNodeInstance(instance); }
    virtual void VisitChildInstance(DlgChildInstance* instance) {}
    virtual void VisitNodeInstance(DlgNodeInstance* instance) {}

    int32_t mVisitCount = 0;
};

QV_TYPE_NAME(DlgNode, "DlgNode");
QV_TYPE_NAME(DlgObjIDAndDlg, "DlgObjIDAndDlg");
QV_DECLARE_TYPE_DESCRIPTION(DlgObjIDAndDlg);
QV_DECLARE_TYPE_DESCRIPTION(DlgNode);
