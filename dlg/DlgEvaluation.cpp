// Evaluation queries of executors, the downstream visibility walk, and the text of a graph's text
// node as the text rendering asks for it.
//
// Evaluations nest: a node's visibility may ask a downstream evaluation, whose nodes ask their own.
// Two bounds hold on a hostile graph. Nesting stops at kMaxEvaluationDepth. And the work of one
// top-level query (Evaluate, EvaluateToNode, CollectNodes, LeadsToUnplayedNode; the outermost open)
// is a budget of node visits, taken by every node instance the runs it nests make: past it no run
// makes another, the query answers as a failed one (nothing found, nothing leads on) and one level-0
// "Dlg System" line names the graph. Runs follow jumps into other graphs, so the budget grows by
// kVisitsPerGraphNode per node of each graph the query meets, once per graph however often it comes
// back: a small hub asking about a large graph pays with the large graph's size, and the work stays
// within the graphs' sizes together. No graph of the game comes near the budget.
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "dlg/Dlg.h"
#include "dlg/DlgClassRegistry.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgManager.h"
#include "dlg/DlgNodeChoices.h"
#include "dlg/DlgNodeCriteria.h"
#include "dlg/DlgNodeExchange.h"
#include "dlg/DlgNodeParallel.h"
#include "dlg/DlgEvaluationBudget_local.h"
#include "dlg/DlgIdTable.h"
#include "dlg/DlgVisitors.h"

#include <cstdio>

namespace {

// Evaluations start evaluations (downstream tests inside an evaluation's nodes): a cap ends cycles.
constexpr int32_t kMaxEvaluationDepth = 8;
int32_t sEvaluationDepth = 0;

struct EvaluationDepth {
    EvaluationDepth() { ++sEvaluationDepth; }
    ~EvaluationDepth() { --sEvaluationDepth; }
    EvaluationDepth(const EvaluationDepth&) = delete;
    EvaluationDepth& operator=(const EvaluationDepth&) = delete;
};

constexpr int64_t kVisitsPerGraphNode = 64;

// The open query's budget: the outermost scope owns it.
int32_t sBudgetScopes = 0;
int64_t sVisitsLeft = 0;
int64_t sVisitsGranted = 0;
bool sbBudgetSpent = false;
// The graphs the open query has paid for, as loaded (two graphs may carry one stored name): its own,
// and the others it met. The last graph met is remembered by its handle's record and its address, so
// that runs staying in one graph pay nothing more per visit; a different graph at an address the
// query already paid for would go unpaid, which only ever shrinks the budget.
const HandleObjectInfo* spLastGraphRecord = nullptr;
const Dlg* spLastGraph = nullptr;
const Dlg* spOwnGraph = nullptr;
DlgIdTable<bool> sOtherGraphsPaid;

int64_t GraphVisits(const Dlg* graph) {
    return kVisitsPerGraphNode * (graph && graph->GetNodeCount() > 0 ? graph->GetNodeCount() : 1);
}

// Adds the graph's visits to the open query's budget the first time the query meets it. Out of
// line: a visit that stays in the graph of the visit before pays only a comparison.
[[gnu::noinline]] void PayForGraph(const Handle<Dlg>& handle) {
    spLastGraphRecord = handle.GetHandleObjectInfo();
    const Dlg* graph = handle.Get();
    if (!graph || graph == spLastGraph)
        return;
    spLastGraph = graph;
    if (graph == spOwnGraph || !sOtherGraphsPaid.Insert(reinterpret_cast<uintptr_t>(graph), true))
        return;
    sVisitsLeft += GraphVisits(graph);
    sVisitsGranted += GraphVisits(graph);
}

} // namespace

String DlgPrintableName(const Dlg* graph) {
    String out;
    for (const char* at = graph ? graph->mName.c_str() : "?"; *at; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte >= 0x20 && byte < 0x7F) {
            out += char(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", unsigned(byte));
            out += escaped;
        }
    }
    return out;
}

namespace {

// One evaluation query's hold on the budget. The outermost sets the budget from its graph and, as
// it closes, reports a budget that ran out.
class BudgetScope {
public:
    explicit BudgetScope(const Dlg* graph) : mbOuter(sBudgetScopes++ == 0), mpGraph(graph) {
        if (!mbOuter)
            return;
        sVisitsLeft = sVisitsGranted = GraphVisits(graph);
        sbBudgetSpent = false;
        spLastGraphRecord = nullptr;
        spLastGraph = spOwnGraph = graph;
        if (sOtherGraphsPaid.Size() > 0)
            sOtherGraphsPaid.Clear();
    }
    ~BudgetScope() {
        --sBudgetScopes;
        if (!mbOuter)
            return;
        spLastGraphRecord = nullptr;
        spLastGraph = spOwnGraph = nullptr;
        if (!sbBudgetSpent)
            return;
        sbBudgetSpent = false;
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem,
                      "dialog \"%s\": evaluation past its budget of %lld node visits; answered as finding nothing",
                      DlgPrintableName(mpGraph).c_str(), (long long)sVisitsGranted);
    }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

    // The query's answer stands only while the budget holds.
    static bool Spent() { return sbBudgetSpent; }

private:
    bool mbOuter;
    const Dlg* mpGraph;
};

Ptr<DlgContext> EvaluationCopy(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, bool variant) {
    Ptr<DlgContext> copy(new DlgContext(*context, dlg));
    copy->SetMode(variant ? DlgContext::eModeEvaluateVariant : DlgContext::eModeEvaluate);
    return copy;
}

// The finder attached to the copy; it lives as long as the copy's visitor list holds it.
DlgVisitorNodeFinderCrit* AddFinder(DlgContext& copy, const DlgNodeCriteria& criteria, bool stopAtFirst) {
    Ptr<DlgContextVisitor> visitor = DlgVisitorNodeFinderCrit::Factory().Create();
    auto* finder = static_cast<DlgVisitorNodeFinderCrit*>(visitor.Get());
    finder->mCriteria = criteria;
    finder->mbStopAtFirst = stopAtFirst;
    copy.AddVisitor(finder);
    return finder;
}

} // namespace

void DlgSpendEvaluationBudget() {
    if (sBudgetScopes > 0)
        sbBudgetSpent = true;
}

bool DlgTakeEvaluationVisit(const Handle<Dlg>& graph) {
    if (sBudgetScopes == 0)
        return true;
    if (graph.GetHandleObjectInfo() != spLastGraphRecord)
        PayForGraph(graph);
    if (!sbBudgetSpent && --sVisitsLeft < 0)
        sbBudgetSpent = true;
    return !sbBudgetSpent;
}

bool DlgExecutor::Evaluate(const Ptr<DlgContext>& context, const DlgObjID& nodeID, const DlgObjID& childID) {
    if (!context || !context->GetDlg().Get())
        return false;
    BudgetScope budget(context->GetDlg().Get());
    if (BudgetScope::Spent())
        return false;
    if (sEvaluationDepth >= kMaxEvaluationDepth) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem,
                      "evaluation nested deeper than %d: taken as finding nothing", int(kMaxEvaluationDepth));
        return false;
    }
    EvaluationDepth depth;
    const DlgCommandSnapshot commands = context->SavePendingCommands();
    const int32_t modeFlags = mModeFlags;
    mModeFlags |= kModeFlagsEvaluating;
    Ptr<DlgInstance> instance = childID.IsNull() ? StartInstance(context, nodeID, false)
                                                 : StartInstanceFromChild(context, nodeID, childID, false);
    if (instance) {
        const int32_t mode = GetCommandMode();
        for (int32_t cycle = 0; cycle < 3; ++cycle) {
            if (instance->Process() == DlgInstance::eFinished || !instance->HandlePendingCommand(mode))
                break;
        }
    }
    context->RestorePendingCommands(commands);
    if (instance)
        RemoveInstance(instance);
    mModeFlags = modeFlags;
    return instance && !BudgetScope::Spent();
}

DlgNode* DlgExecutor::EvaluateToNode(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                     const DlgNodeCriteria& criteria, const DlgObjID& nodeID, const DlgObjID& childID,
                                     bool variant, Handle<Dlg>* foundDlg) {
    if (foundDlg)
        *foundDlg = Handle<Dlg>();
    const Handle<Dlg> graph = dlg.IsNull() ? Handle<Dlg>(context->GetDlg()) : dlg;
    if (!context || !graph.Get())
        return nullptr;
    BudgetScope budget(graph.Get());
    Ptr<DlgContext> copy = EvaluationCopy(context, graph, variant);
    Ptr<DlgContextVisitor> hold(AddFinder(*copy, criteria, true));
    auto* finder = static_cast<DlgVisitorNodeFinderCrit*>(hold.Get());
    Evaluate(copy, nodeID, childID);
    if (finder->mFound.empty() || BudgetScope::Spent())
        return nullptr;
    const DlgObjIDAndDlg first = finder->mFound.front();
    Dlg* found = first.mDlg.Get();
    DlgNode* node = found ? found->FindNode(first.mID) : nullptr;
    if (node && foundDlg)
        *foundDlg = first.mDlg;
    return node;
}

DlgNode* DlgExecutor::EvaluateFromNodeName(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                           const DlgNodeCriteria& criteria, const Symbol& name, bool variant,
                                           Handle<Dlg>* foundDlg) {
    if (foundDlg)
        *foundDlg = Handle<Dlg>();
    if (!context)
        return nullptr;
    const Handle<Dlg> graph = dlg.IsNull() ? Handle<Dlg>(context->GetDlg()) : dlg;
    Dlg* loaded = graph.Get();
    DlgNode* start = loaded ? loaded->FindNode(name) : nullptr;
    return start ? EvaluateToNode(context, graph, criteria, start->GetID(), DlgObjID::kNull, variant, foundDlg)
                 : nullptr;
}

void DlgExecutor::CollectNodes(std::vector<DlgObjIDAndDlg>& out, const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                               const DlgNodeCriteria& criteria, const DlgObjID& nodeID, const DlgObjID& childID,
                               bool variant) {
    if (!context)
        return;
    const Handle<Dlg> graph = dlg.IsNull() ? Handle<Dlg>(context->GetDlg()) : dlg;
    if (!graph.Get())
        return;
    BudgetScope budget(graph.Get());
    Ptr<DlgContext> copy = EvaluationCopy(context, graph, variant);
    Ptr<DlgContextVisitor> hold(AddFinder(*copy, criteria, false));
    Evaluate(copy, nodeID, childID);
    if (BudgetScope::Spent())
        return;
    const auto& found = static_cast<DlgVisitorNodeFinderCrit*>(hold.Get())->mFound;
    out.insert(out.end(), found.begin(), found.end());
}

bool DlgExecutor::LeadsToUnplayedNode(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                      const DlgNodeCriteria& criteria, const DlgObjID& nodeID, const DlgObjID& childID,
                                      int32_t depth, bool skipVisited) {
    if (!context)
        return false;
    BudgetScope budget(dlg.IsNull() ? context->GetDlg().Get() : dlg.Get());
    std::vector<uint64_t> visited;
    if (!childID.IsNull())
        visited.push_back(childID.GetValue());
    const bool leads = LeadsToUnplayedNodeStep(context, dlg, criteria, nodeID, childID, depth, skipVisited, visited);
    return leads && !BudgetScope::Spent();
}

bool DlgExecutor::LeadsToUnplayedNodeStep(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                          const DlgNodeCriteria& criteria, const DlgObjID& nodeID,
                                          const DlgObjID& childID, int32_t depth, bool skipVisited,
                                          std::vector<uint64_t>& visited) {
    if (depth < 0 || !context)
        return false;
    std::vector<DlgObjIDAndDlg> found;
    CollectNodes(found, context, dlg, criteria, nodeID, childID, false);
    for (const DlgObjIDAndDlg& entry : found) {
        if (context->GetExecutionCount(entry.mID.mID) == 0)
            return true;
    }
    if (depth < 1)
        return false;
    DlgNodeCriteria choicesCriteria;
    choicesCriteria.AddClassID(DlgNodeChoices::kClassID);
    std::vector<DlgObjIDAndDlg> choices;
    CollectNodes(choices, context, dlg, choicesCriteria, nodeID, childID, false);
    for (const DlgObjIDAndDlg& entry : choices) {
        const uint64_t id = entry.mID.GetValue();
        bool seen = false;
        for (uint64_t earlier : visited)
            seen = seen || earlier == id;
        if (skipVisited && seen)
            continue;
        visited.push_back(id);
        Dlg* graph = entry.mDlg.Get();
        DlgNode* node = graph ? graph->FindNode(entry.mID) : nullptr;
        if (!node)
            continue;
        std::vector<DlgObjID> children;
        for (const auto& named : node->mChildSetMap) {
            for (DlgChild* child : named.second ? named.second->GetChildren() : std::vector<DlgChild*>())
                children.push_back(child->GetID());
        }
        for (const DlgObjID& childOfNode : children) {
            Ptr<DlgChildInstance> instance(new DlgChildInstance(context, entry.mDlg, node, childOfNode));
            instance->RegisterDiedOffKey();
            if (!instance->IsChildVisible(instance.Get()))
                continue;
            if (LeadsToUnplayedNodeStep(context, entry.mDlg, criteria, entry.mID, childOfNode, depth - 1, skipVisited,
                                        visited))
                return true;
        }
    }
    return false;
}

// ---- Downstream visibility -------------------------------------------------------------------------

bool DlgDownstreamWalk(const DlgVisibilityConditions& conditions, DlgContext& asker, int32_t& budget, DlgNode* node,
                       const DlgObjID& startChild) {
    const uint32_t types = uint32_t(conditions.mDownstreamVisCond.mNodeTypeFlags.mFlags);
    if (types == 0)
        return true;
    const Handle<Dlg> dlg(asker.GetDlg());
    if (!dlg.Get() || !node)
        return false;
    DlgNodeCriteria criteria;
    for (int32_t classID = 1; classID <= DlgClassRegistry::kNodeClassCount; ++classID) {
        if (types & (1u << (classID - 1)))
            criteria.AddClassID(classID);
    }
    const Handle<PropertySet> state = asker.GetStatePropertiesHandle();
    Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eModeEvaluate, nullptr, &state));
    context->SetNodeCountRemaining(budget);
    DlgExecutor executor;
    const DlgNode* found =
        startChild.IsNull()
            ? executor.EvaluateToNode(context, dlg, criteria, node->mNext.GetID(), DlgObjID::kNull, false)
            : executor.EvaluateToNode(context, dlg, criteria, node->GetID(), startChild, false);
    budget = context->GetNodeCountRemaining();
    return found != nullptr;
}

bool DlgNodeInstance::EvaluateDownstream() {
    DlgNode* node = mpNode.Get();
    if (!node)
        return false;
    int32_t budget = node->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals;
    DlgObjID chosen;
    Dlg* dlg = GetDlg().Get();
    if (GetActiveChildID(chosen) && dlg && dlg->FindChild(chosen) &&
        DlgDownstreamWalk(node->mVisCond, *this, budget, node, chosen))
        return true;
    return DlgDownstreamWalk(node->mVisCond, *this, budget, node, DlgObjID::kNull);
}

bool DlgChildInstance::EvaluateDownstream() {
    DlgChild* child = GetChild();
    if (!child)
        return false;
    int32_t budget = child->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals;
    return DlgDownstreamWalk(child->mVisCond, *this, budget, GetNode(), mChildID);
}

bool DlgNodeInstanceParallel::EvaluateDownstream() {
    auto* node = dynamic_cast<DlgNodeParallel*>(mpNode.Get());
    if (!node)
        return false;
    int32_t budget = node->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals;
    bool any = false;
    for (const Ptr<DlgChildInstance>& element : mElemInstances) {
        if (node->mPElements.FindChild(element->GetChildID()))
            any = DlgDownstreamWalk(node->mVisCond, *this, budget, node, element->GetChildID()) || any;
    }
    return any || DlgDownstreamWalk(node->mVisCond, *this, budget, node, DlgObjID::kNull);
}

// ---- Text nodes --------------------------------------------------------------------------------------

const String* Dlg::FindTextNodeText(const Symbol& nodeName) const {
    Handle<Dlg> self;
    self.SetObject(mName);
    if (self.Get() != this)
        return nullptr;
    DlgNodeCriteria criteria;
    criteria.AddClassID(DlgNodeText::kClassID);
    Ptr<DlgContext> context(new DlgContext(self, DlgContext::eModeEvaluateVariant));
    auto* text =
        dynamic_cast<DlgNodeText*>(DlgManager::Get().EvaluateFromNodeName(context, self, criteria, nodeName, true));
    return text ? &text->mLangResProxy.GetText(true) : nullptr;
}
