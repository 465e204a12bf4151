/*
 * Classifies dialog chains by walking the graph, and lets one shared context object per kind judge
 * or describe them. A query goes up from a node to the first node of its top-level chain, then
 * walks everything downstream, and the last action or data node met decides the type. The
 * unspecified context forwards most questions to the context of that type and stays permissive
 * when there is none; the action and data contexts share one template that tests class bits.
 * Contexts are found through a registry, so RegisterAll has to run before anything can be
 * forwarded.
 */
#include "dlg/DlgChainContext.h"

#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "dlg/Dlg.h"
#include "dlg/DlgNode.h"
#include "dlg/DlgNodeCriteria.h"

#include <map>
#include <vector>

namespace {

// Nodes of these classes can fit a chain through their own mChainContextTypeID instead of a
// category bit.
constexpr uint32_t kChainFlowOrNotes = DlgNode::kClassFlow | DlgNode::kClassNotes;

// Not owned: the contexts are statics.
std::map<int32_t, DlgNodeChainContext*>& ChainContextRegistry() {
    // A function-local static is built on first use, so the map does not depend on the
    // initialization order of other statics.
    static std::map<int32_t, DlgNodeChainContext*> sRegistry;
    return sRegistry;
}

DlgNodeChainContextUnspecified gUnspecifiedContext;
DlgNodeChainContextAction gActionContext;
DlgNodeChainContextData gDataContext;

} // namespace

// ---- Graph walks -----------------------------------------------------------------------------------

const DlgObjID& Dlg::IDOf(const DlgNode* node) { return node->GetID(); }

// An explicit stack replaces recursion, so a long chain cannot exhaust the call stack. An unknown
// start id visits nothing.
void Dlg::WalkDownstream(const DlgObjID& id, DownstreamStep step, const void* data) const {
    std::vector<DlgNode*> stack;
    std::vector<DlgObjID> next;
    // The ids met: every node of the graph fits without growing; nodes of other graphs are never met.
    DlgIdTable<bool> seen;
    seen.Reserve(mNodeIDMap.Size());
    if (DlgNode* first = FindNode(id))
        stack.push_back(first);
    while (!stack.empty()) {
        DlgNode* node = stack.back();
        stack.pop_back();
        // A node met again (a ring, or chains that join) is not walked twice.
        if (!seen.Insert(node->GetID().GetValue(), true))
            continue;
        // The step runs before the node's links are collected, so it must leave the node alive.
        step(data, node);
        next.clear();
        node->CollectNextIDs(next);
        // Pushed in reverse because the stack pops the last entry first: for collected ids A, B, C
        // the pushes are C, B, A, so A and all that follows it is walked before B.
        for (auto it = next.rbegin(); it != next.rend(); ++it) {
            if (DlgNode* successor = FindNode(*it))
                stack.push_back(successor);
        }
    }
}

int32_t Dlg::GetDownstreamChainContextType(const DlgObjID& id) const {
    int32_t type = 1;
    VisitDownstreamNodes(id, [&type](DlgNode* node) {
        const uint32_t flags = node->GetClassFlags();
        // Later nodes overwrite earlier ones: action, data, then a node with neither bit gives 3.
        // A node with both bits counts as action.
        if (flags & DlgNode::kClassAction)
            type = 2;
        else if (flags & DlgNode::kClassData)
            type = 3;
    });
    return type;
}

// ---- Registry and statics --------------------------------------------------------------------------

void DlgNodeChainContext::RegisterAll() {
    std::map<int32_t, DlgNodeChainContext*>& registry = ChainContextRegistry();
    // Clearing first makes a repeated call end with the same three entries.
    registry.clear();
    registry[1] = &gUnspecifiedContext;
    registry[2] = &gActionContext;
    registry[3] = &gDataContext;
}

DlgNodeChainContext* DlgNodeChainContext::Find(int32_t typeID) {
    auto found = ChainContextRegistry().find(typeID);
    return found != ChainContextRegistry().end() ? found->second : nullptr;
}

// Follows mPrev within one chain and does not climb to a parent chain, unlike FindChainFirstNode.
// The out node stays null on every failure; an unknown start id fails without a console line.
bool DlgNodeChainContext::FindChainStartNode(const Handle<Dlg>& dlg, const DlgObjID& id, DlgNode*& node) {
    node = nullptr;
    Dlg* graph = dlg.IsNull() ? nullptr : dlg.Get();
    DlgNode* at = graph ? graph->FindNode(id) : nullptr;
    if (!at)
        return false;
    DlgIdTable<bool> seen;
    // Only the head flag ends the walk successfully. A node without it whose previous id finds
    // nothing counts as a broken chain.
    while (!at->mFlags.Test(DlgNode::kFlagChainHead)) {
        if (!seen.Insert(at->GetID().GetValue(), true)) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem, "dialog %s: the chain before %s is a ring",
                          graph->mName.c_str(), id.ToScriptText().c_str());
            return false;
        }
        DlgNode* previous = graph->FindNode(at->mPrev.GetID());
        if (!previous) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem, "dialog %s: the chain before %s is broken",
                          graph->mName.c_str(), id.ToScriptText().c_str());
            return false;
        }
        at = previous;
    }
    node = at;
    return true;
}

int32_t DlgNodeChainContext::GetChainContextTypeID(const Handle<Dlg>& dlg, const DlgObjID& id) {
    Dlg* graph = dlg.IsNull() ? nullptr : dlg.Get();
    DlgNode* first = graph ? graph->FindChainFirstNode(id) : nullptr;
    return first ? graph->GetDownstreamChainContextType(first->GetID()) : 1;
}

// ---- Unspecified -----------------------------------------------------------------------------------

DlgNodeChainContext* DlgNodeChainContextUnspecified::Delegate(const Handle<Dlg>& dlg, const DlgObjID& id) {
    // Type 1 yields null here, which keeps the unspecified context from forwarding to itself
    // without end. An unregistered type also yields null.
    const int32_t type = GetChainContextTypeID(dlg, id);
    DlgNodeChainContext* context = type != GetTypeID() ? Find(type) : nullptr;
    return context != this ? context : nullptr;
}

bool DlgNodeChainContextUnspecified::IsChainValid(const Handle<Dlg>& dlg, const DlgObjID& id) {
    DlgNodeChainContext* context = Delegate(dlg, id);
    return context ? context->IsChainValid(dlg, id) : true;
}

void DlgNodeChainContextUnspecified::FillNodeCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>& dlg,
                                                      const DlgObjID& id) {
    const bool graph = !dlg.IsNull() && dlg.Get();
    if (graph && !id.IsNull()) {
        if (DlgNodeChainContext* context = Delegate(dlg, id)) {
            context->FillNodeCriteria(criteria, Handle<Dlg>(), DlgObjID::kNull);
            return;
        }
    }
    // Only the class filters are emptied; the test type, thresholds and default result keep the
    // caller's values.
    criteria.mClassFlags.mFlags = 0;
    criteria.mClassIDs.clear();
}

// The fallback passes a null graph and id, so FillNodeCriteria goes straight to emptying the
// filters without classifying the chain again.
void DlgNodeChainContextUnspecified::FillChainCriteria1(const Handle<Dlg>& dlg, const DlgObjID& id,
                                                        DlgNodeCriteria& criteria) {
    if (DlgNodeChainContext* context = Delegate(dlg, id))
        context->FillChainCriteria1(dlg, id, criteria);
    else
        FillNodeCriteria(criteria, Handle<Dlg>(), DlgObjID::kNull);
}

void DlgNodeChainContextUnspecified::FillChainCriteria2(const Handle<Dlg>& dlg, const DlgObjID& id,
                                                        DlgNodeCriteria& criteria) {
    if (DlgNodeChainContext* context = Delegate(dlg, id))
        context->FillChainCriteria2(dlg, id, criteria);
    else
        FillNodeCriteria(criteria, Handle<Dlg>(), DlgObjID::kNull);
}

// Not forwarded: any node present in the graph is accepted, whatever its chain's type.
bool DlgNodeChainContextUnspecified::IsNodeAllowed(const Handle<Dlg>& dlg, const DlgObjID& id) {
    Dlg* graph = dlg.IsNull() ? nullptr : dlg.Get();
    return graph && graph->FindNode(id);
}

// Without a context to forward to, the candidate is not looked up, so even an unknown id gets
// true.
bool DlgNodeChainContextUnspecified::CanJoinChain1(const Handle<Dlg>& dlg, const DlgObjID& chainNode,
                                                   const DlgObjID& candidate) {
    DlgNodeChainContext* context = Delegate(dlg, chainNode);
    return context ? context->CanJoinChain1(dlg, chainNode, candidate) : true;
}

bool DlgNodeChainContextUnspecified::CanJoinChain2(const Handle<Dlg>& dlg, const DlgObjID& chainNode,
                                                   const DlgObjID& candidate) {
    DlgNodeChainContext* context = Delegate(dlg, chainNode);
    return context ? context->CanJoinChain2(dlg, chainNode, candidate) : true;
}

// ---- Action and data -------------------------------------------------------------------------------

template <int32_t N>
bool DlgNodeChainContextCatTyped<N>::IsChainValid(const Handle<Dlg>& dlg, const DlgObjID& id) {
    DlgNode* node = nullptr;
    if (!FindChainStartNode(dlg, id, node))
        return false;
    Dlg* graph = dlg.Get();
    DlgIdTable<bool> seen;
    // Follows only mNext, so chains under children are not tested. A next id that finds no node
    // ends the loop.
    for (; node; node = graph->FindNode(node->mNext.GetID())) {
        if (!seen.Insert(node->GetID().GetValue(), true)) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem, "dialog %s: the chain of %s is a ring",
                          graph->mName.c_str(), id.ToScriptText().c_str());
            return false;
        }
        const uint32_t flags = node->GetClassFlags();
        // N is a class bit, not the type id: the data context has N = 4 but type id 3. A flow or
        // notes node therefore fits by carrying 3, or by having bit 4 itself.
        const bool flowOwn = (flags & kChainFlowOrNotes) != 0 && node->mChainContextTypeID == GetTypeID();
        if (!flowOwn && (flags & uint32_t(N)) == 0)
            return false;
    }
    return true;
}

template <int32_t N>
void DlgNodeChainContextCatTyped<N>::FillNodeCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>&, const DlgObjID&) {
    criteria.mClassIDs.clear();
    // Each mask holds the context's own bit and omits the other's: 0xB is 8+2+1, without 4, and
    // 0xE is 8+4+2, without 1.
    criteria.mClassFlags.mFlags = N == 1 ? 0xB : 0xE;
    criteria.mTestType.mVal = DlgNodeCriteria::eRequired;
    criteria.mFlagsThreshold.mVal = DlgNodeCriteria::eAny;
    criteria.mCriteriaThreshold.mVal = DlgNodeCriteria::eAny;
    criteria.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPass;
}

template <int32_t N>
bool DlgNodeChainContextCatTyped<N>::IsNodeAllowed(const Handle<Dlg>& dlg, const DlgObjID& id) {
    Dlg* graph = dlg.IsNull() ? nullptr : dlg.Get();
    DlgNode* node = graph ? graph->FindNode(id) : nullptr;
    if (!node)
        return false;
    const uint32_t flags = node->GetClassFlags();
    if ((flags & kChainFlowOrNotes) != 0 && node->mChainContextTypeID == GetTypeID())
        return true;
    // A node of type 1 is accepted by either context, whatever its class. IsChainValid has no such
    // exception.
    if (node->mChainContextTypeID == 1)
        return true;
    return (flags & uint32_t(N)) != 0;
}

// The template bodies live in this source file, so each N that a derived context uses must be
// instantiated here or linking fails.
template class DlgNodeChainContextCatTyped<1>;
template class DlgNodeChainContextCatTyped<4>;
