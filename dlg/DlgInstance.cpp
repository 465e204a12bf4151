/*
 * Drives one run through a dialog graph. Process updates the current node instance, follows its
 * next link when it is done, takes up the front return point when a chain ends, and answers
 * finished, yielded or stopping. Chain commands queued meanwhile wait until the executor calls
 * HandlePendingCommand between two Process calls. Organizer nodes keep an executor of their own
 * and run an inner instance from inside their update, so Process nests; a depth count and a cut
 * flag shared by all runs bound that nesting. A child instance finds its child again by id
 * whenever it is asked for it.
 */
#include "dlg/DlgInstance.h"

#include "core/Assert.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "dlg/Dlg.h"
#include "dlg/DlgEvaluationBudget_local.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescriptionBuilder.h"

namespace {

const Symbol kJumpToNodeID("jump to node id");
const Symbol kJumpToNodeDlg("jump to node dlg");
const Symbol kPendingNodesPostJump("pending nodes post jump");

// Organizers nest instances; a deeper chain than this is a cycle.
constexpr int32_t kMaxInnerDepth = 64;
constexpr int32_t kMinStepsPerProcess = 1024;

// Organizers and parallels process their inner runs inside their own update, so a graph whose chains
// lead back into such a node nests processing without end. No graph of the game nests deeper than a
// few levels: past this depth the whole nest is cut, each run in it ending as a finished one, and the
// outermost run reports it once as it returns.
constexpr int32_t kMaxProcessDepth = 64;
// Counts the ProcessDepth guards alive across all instances, so it is the nesting of Process calls
// and not a property of one run.
int32_t sProcessDepth = 0;
// Raised by the call that finds the nest full and lowered only by the outermost guard. Until then
// each Process call in the nest ends its run.
bool sbProcessNestCut = false;

// Scope guard for one level of Process. With 64 guards alive, the next Process call raises the cut
// flag and returns without a guard of its own, so the count never passes 64.
class ProcessDepth {
public:
    explicit ProcessDepth(const Dlg* graph) : mpGraph(graph) { ++sProcessDepth; }
    ~ProcessDepth() {
        // The decrement has to stay the left operand: it must happen on every exit, while the flag
        // only matters once the count is back at 0.
        if (--sProcessDepth > 0 || !sbProcessNestCut)
            return;
        sbProcessNestCut = false;
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem,
                      "dialog \"%s\": runs nested deeper than %d inside one processing; its chains lead back "
                      "into a node that runs them, and the run ended",
                      DlgPrintableName(mpGraph).c_str(), int(kMaxProcessDepth));
    }
    // A copy would count down twice for one count up.
    ProcessDepth(const ProcessDepth&) = delete;
    ProcessDepth& operator=(const ProcessDepth&) = delete;

private:
    const Dlg* mpGraph;
};

} // namespace

// ---- Instance --------------------------------------------------------------------------------------

DlgInstance::DlgInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgObjID& startNodeID)
    : DlgContext(*parent, dlg) {
    // An unknown id leaves the start node null, and Start then goes on at the first return point.
    Dlg* graph = GetDlg().Get();
    mpStartNode = graph ? graph->FindNode(startNodeID) : nullptr;
}

DlgInstance::~DlgInstance() {
    // The node instance goes first, while the other members still exist. Left to member order it
    // would be destroyed last, as it is declared first.
    mpCurrentNodeInstance.Release();
    mEndCallbacks.Clear();
    mReturnPoints.clear();
    mpStartNode.Reset();
}

void DlgInstance::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitInstance(this);
}

Ptr<DlgNodeInstance> DlgInstance::MakeNodeInstance(DlgNode* node, const Handle<Dlg>& dlg) {
    // The order of the tests matters: a null node uses up no node count, and a refused node count
    // takes no evaluation visit. A null dialog means the run's own for the visit, but is passed on
    // as null to CreateInstance.
    if (!node || !NodeCountAllows(ConsumeNodeCount()) || !DlgTakeEvaluationVisit(dlg.IsNull() ? GetDlg() : dlg))
        return Ptr<DlgNodeInstance>();
    return node->CreateInstance(Ptr<DlgContext>(this), dlg);
}

void DlgInstance::Start() {
    if (DlgNode* start = mpStartNode.Get())
        mpCurrentNodeInstance = MakeNodeInstance(start, Handle<Dlg>());
    // The start node serves once; a second Start would go to the return points.
    mpStartNode.Reset();
    if (!mpCurrentNodeInstance)
        ContinueAtReturnPoint();
}

int32_t DlgInstance::EndCutRun() {
    mpCurrentNodeInstance.Release();
    mState = eFinished;
    mbEndCallbacksDue = true;
    return eFinished;
}

int32_t DlgInstance::Process() {
    Dlg* dlg = GetDlg().Get();
    // Tested before this call's guard is made. The first call past the bound raises the flag, and
    // later ones skip this block, so the evaluation budget is spent once per cut.
    if (!sbProcessNestCut && sProcessDepth >= kMaxProcessDepth) {
        sbProcessNestCut = true;
        // An evaluation inside the nest answers as a failed one.
        DlgSpendEvaluationBudget();
    }
    if (sbProcessNestCut)
        return EndCutRun();
    ProcessDepth depth(dlg);
    VisitOnce();
    int32_t strangeAnswers = 0;
    // Nodes linked in a ring all finishing at once would hold the frame for ever: past a bound far
    // above any chain's length the run yields.
    const int32_t ringSteps = 4 * (dlg ? dlg->GetNodeCount() : 0);
    // A graph of 100 nodes gives 400 and so gets the minimum of 1024; one of 300 nodes gets 1200.
    // Without a dialog the minimum holds too.
    const int32_t maxSteps = ringSteps > kMinStepsPerProcess ? ringSteps : kMinStepsPerProcess;
    int32_t steps = 0;
    for (;;) {
        // Catches a cut made by code run in the previous pass, such as a begin or end callback
        // that led to the continue.
        if (sbProcessNestCut)
            return EndCutRun();
        // Passes of the loop are counted, so repeated updates and skipped invisible nodes use up
        // the bound as well.
        if (++steps > maxSteps) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem,
                          "dialog instance %d: more than %d nodes in one step; its nodes link in a ring",
                          int(miUniqueID), int(maxSteps));
            // The current node is kept, and the next Process goes on from it with a fresh count.
            mState = eYielded;
            return eYielded;
        }
        if (!mpCurrentNodeInstance) {
            // The callbacks are only marked here. They are called when the executor has taken the
            // instance off its list.
            mState = eFinished;
            mbEndCallbacksDue = true;
            return eFinished;
        }
        // A counted copy, for two reasons: the node instance stays alive if its own code replaces
        // the current one, and comparing the two afterwards shows whether that happened.
        Ptr<DlgNodeInstance> current = mpCurrentNodeInstance;
        // A node instance is a copy of its run's context.
        QV_ASSERT(current->GetUniqueID() == miUniqueID);
        if (current->GetState() == DlgNodeInstance::eNotStarted) {
            // Nodes reached by a start, a jump or a return point were not tested when made, so
            // this is their visibility test. One chosen by AdvanceToNextNode is tested a second
            // time.
            if (!current->IsNodeVisible(this)) {
                // An invisible node still satisfies a requested stop; otherwise the run would slip
                // on to the next node.
                if (mbStopAfterNode) {
                    StopAfterNode();
                    return mState;
                }
                AdvanceToNextNode();
                continue;
            }
            // The state is read again after the visibility test, so a node begun in the meantime
            // does not get a second begin.
            if (current->GetState() == DlgNodeInstance::eNotStarted)
                current->NotifyBegin();
            // A begin callback may have moved the run on.
            if (current != mpCurrentNodeInstance)
                continue;
        }
        int32_t answer = current->Update();
        // An organizer's update may have nested further and cut the nest, in which case its answer
        // no longer counts.
        if (sbProcessNestCut)
            return EndCutRun();
        // The update moved the run to another node, so the answer belongs to a node already left
        // and is dropped.
        if (current != mpCurrentNodeInstance)
            continue;
        // The first answer out of range only repeats the loop, which updates the same node once
        // more. The second is taken as done, so the run moves on.
        if (answer < DlgNodeInstance::eRunning || answer > DlgNodeInstance::eDropped) {
            // A node that keeps answering outside 2-4 would hold the frame forever.
            if (++strangeAnswers < 2)
                continue;
            ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem,
                          "dialog instance %d: node answered %d twice; taken as done", int(miUniqueID), int(answer));
            answer = DlgNodeInstance::eDone;
        }
        strangeAnswers = 0;
        if (answer == DlgNodeInstance::eDone) {
            // The end is told while the node is still current. A callback that jumps replaces it,
            // and the test below then keeps the run from advancing past the jump's target.
            current->NotifyEnd();
            if (current != mpCurrentNodeInstance)
                continue;
            if (mbStopAfterNode) {
                StopAfterNode();
                return eStoppingAfterNode;
            }
            AdvanceToNextNode();
        } else if (answer == DlgNodeInstance::eDropped) {
            // No end is told and no successor or return point is looked up: the next pass finds no
            // current node and finishes the run.
            mpCurrentNodeInstance.Release();
        } else {
            // The node waits. It stays current and is updated again by the next Process.
            mState = eYielded;
            return eYielded;
        }
    }
}

void DlgInstance::CallDueEndCallbacks() {
    if (!mbEndCallbacksDue)
        return;
    // Lowered before the call, so a callback that comes back here does not set off a second round.
    mbEndCallbacksDue = false;
    int32_t id = miUniqueID;
    mEndCallbacks.Call(&id, ::GetTypeDescription<int32_t>());
}

// When the executor's mode carries out exits and this one is at the front, its next cycle finds no
// current node, and Process answers finished.
void DlgInstance::StopAfterNode() {
    QueueExitCommand(DlgChainCommand::kExitPriority);
    mbStopAfterNode = false;
    mState = eStoppingAfterNode;
    mpCurrentNodeInstance.Release();
}

// Leaves the current node for the first visible one along the next links, or else for the front
// return point. Everything needed from the node instance is read before it is released.
void DlgInstance::AdvanceToNextNode() {
    Ptr<DlgNodeInstance> current = mpCurrentNodeInstance;
    DlgNode* node = current ? current->GetNode() : nullptr;
    // Taken from the node instance, since a jump or a return point may have led into another
    // dialog than the run's own. The next ids are looked up in that one.
    const Handle<Dlg> dlg = current ? Handle<Dlg>(current->GetDlg()) : Handle<Dlg>(GetDlg());
    if (GetMode() == eModeExecute && node)
        current->MarkDiedOff(node, this);
    mpCurrentNodeInstance.Release();
    current.Release();
    // No successor is chosen and the return points stay as they are, so a Process loop that called
    // this finishes the run.
    if (IsHaltPending())
        return;
    // Invisible nodes are stepped over; a loop of them ends after as many steps as there are nodes.
    int32_t steps = 0;
    // Each candidate costs node budget, even one stepped over. In a ring of 3 invisible nodes that
    // is the whole graph, three are tested and the fourth step breaks off. A refused instance ends
    // the walk as well.
    while (node) {
        Dlg* graph = dlg.Get();
        DlgNode* next = graph ? graph->FindNode(node->mNext.GetID()) : nullptr;
        if (!next || ++steps > graph->GetNodeCount())
            break;
        Ptr<DlgNodeInstance> made = MakeNodeInstance(next, dlg);
        if (!made)
            break;
        if (made->IsNodeVisible(this)) {
            mpCurrentNodeInstance = made;
            break;
        }
        node = next;
    }
    if (!mpCurrentNodeInstance)
        ContinueAtReturnPoint();
}

// Uses up one return point per call, even when its node is not found; the current node then stays
// empty.
void DlgInstance::ContinueAtReturnPoint() {
    mpCurrentNodeInstance.Release();
    if (mReturnPoints.empty())
        return;
    // Copied, because the erase below destroys the element.
    const DlgObjIDAndDlg point = mReturnPoints.front();
    mReturnPoints.erase(mReturnPoints.begin());
    const Handle<Dlg> dlg = point.mDlg.IsNull() ? Handle<Dlg>(GetDlg()) : point.mDlg;
    Dlg* graph = dlg.Get();
    if (DlgNode* node = graph ? graph->FindNode(point.mID) : nullptr)
        mpCurrentNodeInstance = MakeNodeInstance(node, dlg);
}

// Tells the executor by true that a command was carried out and the run is to be processed again.
// A command the mode does not allow stays queued, with false as the answer.
bool DlgInstance::HandlePendingCommand(int32_t commandMode) {
    DlgChainCommand* front = GetFrontCommand();
    if (!front)
        return false;
    if (front->mKind == DlgChainCommand::eJump && (commandMode & DlgExecutor::kCarryOutJump)) {
        DlgObjID target;
        Handle<Dlg> dlg;
        DCArray<DlgObjIDAndDlg> pending;
        front->mpParameters->GetKeyValue(kJumpToNodeID, target, true);
        front->mpParameters->GetKeyValue(kJumpToNodeDlg, dlg, true);
        // Without this key the jump still happens, with an empty list of return points.
        const bool hasPending = front->mpParameters->GetKeyValue(kPendingNodesPostJump, pending, true);
        std::vector<DlgObjIDAndDlg> points;
        for (int32_t i = 0; hasPending && i < pending.GetSize(); ++i)
            points.push_back(pending[i]);
        // Cleared only after the parameters were copied out, as they belong to the front command,
        // and before the jump, so commands queued while it stops the old node survive.
        ClearCommands();
        JumpTo(dlg, target, &points);
        return true;
    }
    if ((front->mKind == DlgChainCommand::eReturn && (commandMode & DlgExecutor::kCarryOutReturn)) ||
        (front->mKind == DlgChainCommand::eExit && (commandMode & DlgExecutor::kCarryOutExit))) {
        // Unlike a jump, this releases the node without calling Stop on it. The next Process then
        // finds nothing current and finishes, whatever return points are left.
        mpCurrentNodeInstance.Release();
        ClearCommands();
        return true;
    }
    return false;
}

void DlgInstance::JumpTo(const Handle<Dlg>& dlg, const DlgObjID& id, const std::vector<DlgObjIDAndDlg>* pending) {
    StopCurrentNode();
    const Handle<Dlg> target = dlg.IsNull() ? Handle<Dlg>(GetDlg()) : dlg;
    Dlg* graph = target.Get();
    if (DlgNode* node = graph ? graph->FindNode(id) : nullptr)
        mpCurrentNodeInstance = MakeNodeInstance(node, target);
    // The old return points go even when the target was not found. The list passed in must not be
    // this run's own, as it would be emptied before it is copied.
    mReturnPoints.clear();
    if (pending)
        mReturnPoints.insert(mReturnPoints.end(), pending->begin(), pending->end());
}

Ptr<DlgInstance> DlgInstance::GetInnermostInstance() {
    // Starts at this instance, so the result is never null; without an inner run it is this
    // instance itself.
    Ptr<DlgInstance> at(this);
    for (int32_t depth = 0; depth < kMaxInnerDepth; ++depth) {
        const Ptr<DlgNodeInstance>& current = at->mpCurrentNodeInstance;
        Ptr<DlgInstance> inner = current ? current->GetInnerInstance() : Ptr<DlgInstance>();
        if (!inner)
            break;
        at = inner;
    }
    return at;
}

void DlgInstance::SetStopAfterNode(bool secondFlag) {
    Ptr<DlgInstance> innermost = GetInnermostInstance();
    // Only the innermost run gets the flag, so it is the node playing there that ends first, not
    // the organizer around it.
    innermost->mbStopAfterNode = true;
    innermost->mbStopAfterNodeSecondFlag = secondFlag;
}

void DlgInstance::StopCurrentNode() {
    Ptr<DlgNodeInstance> current = mpCurrentNodeInstance;
    if (current)
        current->Stop();
    // Stop may have moved the run to another node; that one must not be released here.
    if (mpCurrentNodeInstance == current)
        mpCurrentNodeInstance.Release();
}

void DlgInstance::PauseCurrentNode() {
    if (Ptr<DlgNodeInstance> current = mpCurrentNodeInstance)
        current->Pause();
}

void DlgInstance::ResumeCurrentNode() {
    if (Ptr<DlgNodeInstance> current = mpCurrentNodeInstance)
        current->Resume();
}

// ---- Child instance --------------------------------------------------------------------------------

DlgChildInstance::DlgChildInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node,
                                   const DlgObjID& childID)
    : DlgContext(*parent, dlg), mpNode(node), mChildID(childID) {
    // Runs in the body because the lookup needs the node and the child id already set. Without a
    // child no conditions are set.
    if (DlgChild* child = GetChild())
        SetConditions(&child->mVisCond);
}

// The child must not be null: its id is read at once.
DlgChildInstance::DlgChildInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node,
                                   DlgChild* child)
    : DlgContext(*parent, dlg), mpNode(node), mChildID(child->GetID()) {
    SetConditions(&child->mVisCond);
}

DlgChildInstance::~DlgChildInstance() { mpNode.Reset(); }

void DlgChildInstance::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitChildInstance(this);
}

// Looked up anew on each call through the weak node, so a child or node that has gone gives null
// and not a stale pointer.
DlgChild* DlgChildInstance::GetChild() const {
    DlgNode* node = mpNode.Get();
    int32_t index = -1;
    DlgChildSet* set = node ? node->FindChild(mChildID, nullptr, &index) : nullptr;
    return set ? set->GetChild(index) : nullptr;
}

void DlgChildInstance::RegisterDiedOffKey() {
    // The qualified name is needed, since this method hides the base's of the same name. A child
    // that has gone registers nothing.
    if (DlgChild* child = GetChild())
        DlgVisibilityConditionsOwnerInstance::RegisterDiedOffKey(*child, child->GetID().GetValue());
}

bool DlgChildInstance::IsChildVisible(DlgContext* context) {
    DlgChild* child = GetChild();
    return !child || EvaluateVisibility(child, context);
}

// ---- Organizer -------------------------------------------------------------------------------------

int32_t DlgNodeInstanceOrganizer::Execute(DlgNodeInstance& instance, int32_t& state) {
    // The first call chooses a chain and starts it in the node's own executor; later calls update
    // that executor until it holds no instance.
    bool started = false;
    if (state == DlgNodeInstance::eNotStarted) {
        const int32_t mode = instance.GetMode();
        // Only these two modes count an execution, and they do so before the choice, even if no
        // child is chosen.
        const bool counts = mode == DlgContext::eModeExecute || mode == DlgContext::eModeEvaluateVariant;
        if (counts)
            instance.CountExecution();
        DlgObjID childID;
        // Starts as the node's own dialog; ChooseChild may put another one in its place.
        Handle<Dlg> dlg(instance.GetDlg());
        const DlgObjID chainStart = ChooseChild(mode, childID, true, counts, dlg);
        if (chainStart.IsNull()) {
            state = DlgNodeInstance::eDone;
        } else {
            const Handle<Dlg> keep(instance.GetDlg());
            // The start reads its dialog from the context it is given, and the new run copies that
            // context. So the chosen dialog is set just for the start, and the node's own is put
            // back afterwards.
            instance.SetDialog(dlg);
            const int32_t id = mExecutor.RunInstance(Ptr<DlgContext>(&instance), chainStart, true);
            instance.SetDialog(keep);
            Ptr<DlgInstance> inner = id != -1 ? mExecutor.FindInstance(id) : Ptr<DlgInstance>();
            // No start, or an inner run stopped during its first processing: nothing left to wait for.
            state = inner && inner->GetState() == DlgInstance::eYielded ? DlgNodeInstance::eRunning
                                                                        : DlgNodeInstance::eDone;
            started = true;
        }
    }
    if (state != DlgNodeInstance::eRunning)
        return state;
    // A run started in this call was already processed by RunInstance; updating now would process
    // it twice in one step.
    if (mExecutor.GetInstanceCount() > 0 && !started)
        mExecutor.Update();
    state = mExecutor.GetInstanceCount() > 0 ? DlgNodeInstance::eRunning : DlgNodeInstance::eDone;
    return state;
}

// ---- Descriptions ----------------------------------------------------------------------------------

TypeDescription* TypeDescriptionGetter<DlgObjIDAndDlg>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgObjIDAndDlg> builder(sDescription);
    // Static, so the member descriptions live as long as the description built from them.
    static MemberDescription sID, sDlg;
    QV_META_MEMBER(builder, sID, DlgObjIDAndDlg, mID);
    QV_META_MEMBER(builder, sDlg, DlgObjIDAndDlg, mDlg);
    return builder.Get();
}
