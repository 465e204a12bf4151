// Evaluation queries of executors, the downstream visibility walk, and the text of a graph's text
// node as the text rendering asks for it.
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "dlg/Dlg.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgManager.h"
#include "dlg/DlgNodeChoices.h"
#include "dlg/DlgNodeCriteria.h"
#include "dlg/DlgNodeExchange.h"
#include "dlg/DlgNodeParallel.h"
#include "dlg/DlgVisitors.h"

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

bool DlgExecutor::Evaluate(const Ptr<DlgContext>& context, const DlgObjID& nodeID, const DlgObjID& childID) {
    if (!context || !context->GetDlg().Get())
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
    return instance;
}

DlgNode* DlgExecutor::EvaluateToNode(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                     const DlgNodeCriteria& criteria, const DlgObjID& nodeID, const DlgObjID& childID,
                                     bool variant, Handle<Dlg>* foundDlg) {
    if (foundDlg)
        *foundDlg = Handle<Dlg>();
    const Handle<Dlg> graph = dlg.IsNull() ? Handle<Dlg>(context->GetDlg()) : dlg;
    if (!context || !graph.Get())
        return nullptr;
    Ptr<DlgContext> copy = EvaluationCopy(context, graph, variant);
    Ptr<DlgContextVisitor> hold(AddFinder(*copy, criteria, true));
    auto* finder = static_cast<DlgVisitorNodeFinderCrit*>(hold.Get());
    Evaluate(copy, nodeID, childID);
    if (finder->mFound.empty())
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
    Ptr<DlgContext> copy = EvaluationCopy(context, graph, variant);
    Ptr<DlgContextVisitor> hold(AddFinder(*copy, criteria, false));
    Evaluate(copy, nodeID, childID);
    const auto& found = static_cast<DlgVisitorNodeFinderCrit*>(hold.Get())->mFound;
    out.insert(out.end(), found.begin(), found.end());
}

bool DlgExecutor::LeadsToUnplayedNode(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                      const DlgNodeCriteria& criteria, const DlgObjID& nodeID, const DlgObjID& childID,
                                      int32_t depth, bool skipVisited) {
    std::vector<uint64_t> visited;
    if (!childID.IsNull())
        visited.push_back(childID.GetValue());
    return LeadsToUnplayedNodeStep(context, dlg, criteria, nodeID, childID, depth, skipVisited, visited);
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
    for (int32_t classID = 1; classID <= 17; ++classID) {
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
