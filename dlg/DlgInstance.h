#pragma once
// One running dialog graph: a context with a current node instance, the return points to continue
// at when a chain runs out, and the logic that moves from node to node and carries out the run's
// chain commands (jump, return, exit; a halt only blocks). Child instances stand for a child of a
// node (a case, an element) while an organizer tests or runs it. Main thread only.
#include "core/Callbacks/CallbackList.h"
#include "core/ObjOwner.h"
#include "dlg/DlgNode.h"

#include <cstdint>
#include <vector>

class DlgInstance : public DlgContext, public ObjOwner {
public:
    enum State : int32_t { eFinished = 1, eYielded = 2, eNew = 3, eStoppingAfterNode = 4 };

    // A copy of the parent context with that dialog, to start at the node of that id.
    DlgInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgObjID& startNodeID);
    ~DlgInstance() override;

    void Accept(DlgContextVisitor* visitor) override;

    // The start node's instance becomes the current one (within the node budget), else the next
    // return point.
    void Start();
    // Runs nodes until one waits (2), the instance stops after a node (4) or nothing is left (1,
    // end callbacks due). Nested processing past a fixed depth (a graph whose chains lead back into
    // the node that runs them) ends every run of the nest as finished, with one console line.
    int32_t Process();
    // Carries out the front command when the command mode allows it; every other command goes.
    bool HandlePendingCommand(int32_t commandMode);
    void AdvanceToNextNode();
    void ContinueAtReturnPoint();
    void JumpTo(const Handle<Dlg>& dlg, const DlgObjID& id, const std::vector<DlgObjIDAndDlg>* pending);
    // Exit queued, the flag cleared, state 4, current node released.
    void StopAfterNode();

    // Down through the inner instances of organizer nodes.
    Ptr<DlgInstance> GetInnermostInstance();
    void SetStopAfterNode(bool secondFlag);
    void StopCurrentNode();
    void PauseCurrentNode();
    void ResumeCurrentNode();

    const Ptr<DlgNodeInstance>& GetCurrentNodeInstance() const { return mpCurrentNodeInstance; }
    int32_t GetState() const { return mState; }
    // The end callbacks (script threads waiting on the run wake through them) are told once the
    // instance has left its executor, after the executor's own end (the dialog-end callbacks and
    // post-exit calls): Process marks them due when it finds nothing left, a stop with notify too.
    CallbackList& GetEndCallbacks() { return mEndCallbacks; }
    void MarkEndCallbacksDue() { mbEndCallbacksDue = true; }
    // Calls them with the id when due, once.
    void CallDueEndCallbacks();
    const std::vector<DlgObjIDAndDlg>& GetReturnPoints() const { return mReturnPoints; }
    void AddReturnPoint(const DlgObjIDAndDlg& point) { mReturnPoints.push_back(point); }
    bool GetStopAfterNodeSecondFlag() const { return mbStopAfterNodeSecondFlag; }

private:
    // The node instance made within the node budget, or null.
    Ptr<DlgNodeInstance> MakeNodeInstance(DlgNode* node, const Handle<Dlg>& dlg);
    // Processing nested past its bound: the run ends as a finished one, its current node released.
    int32_t EndCutRun();

    Ptr<DlgNodeInstance> mpCurrentNodeInstance;
    WeakPtr<DlgNode> mpStartNode;
    std::vector<DlgObjIDAndDlg> mReturnPoints; // the front is taken first
    bool mbStopAfterNode = false;
    bool mbStopAfterNodeSecondFlag = false;
    bool mbEndCallbacksDue = false;
    int32_t mState = eNew;
    CallbackList mEndCallbacks;
};

class DlgChildInstance : public DlgContext, public DlgVisibilityConditionsOwnerInstance {
public:
    // The context part as for a node instance; the visibility part from the child when it exists.
    DlgChildInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node, const DlgObjID& childID);
    // The same with the child already found (the node's child of that id), so nothing is searched.
    DlgChildInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node, DlgChild* child);
    ~DlgChildInstance() override;

    void Accept(DlgContextVisitor* visitor) override;
    // While the node exists, its child of that id.
    DlgChild* GetChild() const;
    DlgNode* GetNode() const { return mpNode.Get(); }
    const DlgObjID& GetChildID() const { return mChildID; }
    void RegisterDiedOffKey();
    // The child's visibility for this instance (true for a child gone).
    bool IsChildVisible(DlgContext* context);
    // The downstream test from the child's own chain.
    bool EvaluateDownstream() override;

private:
    WeakPtr<DlgNode> mpNode;
    DlgObjID mChildID;
};

// Runs one chosen chain of a node in an executor of its own (conditional, sequence, jump).
class DlgNodeInstanceOrganizer {
public:
    DlgNodeInstanceOrganizer() = default;
    virtual ~DlgNodeInstanceOrganizer() = default;

    // The first node of the chain to run (null id for none), the chosen child and its dialog.
    virtual DlgObjID ChooseChild(int32_t mode, DlgObjID& childID, bool visit, bool execute, Handle<Dlg>& dlg) = 0;
    // The organizer step for the node instance: its new state (also stored).
    int32_t Execute(DlgNodeInstance& instance, int32_t& state);

    DlgExecutor mExecutor;
};
