/*
 * Picks one case of a conditional node and lets that case's chain run as an inner run. Reset
 * builds a case instance per child, keyed by child id; Update hands over to Execute, and the
 * organizer's ChooseChild hook forwards to ChooseCase for the decision. The executor holds the
 * inner run, through which the active node is found. Because testing a case can run scripts, node
 * and child pointers are looked up again by id after such steps instead of being kept.
 */
#include "dlg/DlgNodeConditional.h"

#include "dlg/DlgClassRegistry.h"
#include "dlg/DlgMeta_local.h"
#include "dlg/DlgNodeCallbacks.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescriptionBuilder.h"

namespace {
const Symbol kConditionalCasesSetName("cases");
// The node-begin callback key of the cases.
constexpr int32_t kConditionalChildCallbackKey = 22;
} // namespace

// ---- Case ------------------------------------------------------------------------------------------

DlgChildClassInfo* DlgConditionalCase::GetClassInfo() const { return DlgClassRegistry::GetChildClassInfo(kClassID); }

// The died-off key is registered before the instance is handed out, as in CreateChildInstance; a
// new way of creating case instances has to keep that step, since ChooseCase later calls
// MarkDiedOff on them.
Ptr<DlgChildInstance> DlgConditionalCase::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                                         DlgNode* node, const DlgObjID& childID) {
    Ptr<DlgChildInstance> instance(new DlgConditionalCaseInstance(parent, dlg, node, childID));
    instance->RegisterDiedOffKey();
    return instance;
}

TypeDescription* DlgChildSetConditionalCase::GetChildTypeDescription() const {
    return ::GetTypeDescription<DlgConditionalCase>();
}

// ---- Node ------------------------------------------------------------------------------------------

DlgNodeConditional::DlgNodeConditional() { AddChildSet(kConditionalCasesSetName, &mCases); }

// The registered set is a member of this class and is destroyed before the base destructor runs,
// so the map is emptied here while the pointer to mCases is still valid.
DlgNodeConditional::~DlgNodeConditional() { mChildSetMap.clear(); }

Ptr<DlgNodeInstance> DlgNodeConditional::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new DlgNodeInstanceConditional(parent, dlg, this));
    instance->Reset();
    return instance;
}

// Appends to the caller's vector and returns its total size, not the number added: a vector that
// arrives with two sets comes back with three, and the result is 3.
int32_t DlgNodeConditional::GetChildSets(std::vector<DlgChildSet*>& sets) {
    sets.push_back(&mCases);
    return int32_t(sets.size());
}

// ---- Instance --------------------------------------------------------------------------------------

DlgNodeInstanceConditional::~DlgNodeInstanceConditional() {
    // The inner runs go before the case instances they may hold.
    mExecutor.RemoveAllInstances();
    mCaseInstances.clear();
}

void DlgNodeInstanceConditional::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitConditional(this);
}

// Old case instances are dropped before the node is checked, so an instance whose node is gone or
// of another type ends up with no cases, and ChooseCase then finds nothing.
void DlgNodeInstanceConditional::Reset() {
    DlgNodeInstance::Reset();
    mCaseInstances.clear();
    auto* node = dynamic_cast<DlgNodeConditional*>(GetNode());
    if (!node)
        return;
    const std::vector<DlgChild*> cases = node->mCases.GetChildren();
    for (DlgChild* child : cases) {
        // The case instance gets this node instance as its parent context and an empty dialog
        // handle.
        Ptr<DlgChildInstance> instance =
            child->CreateInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node, child->GetID());
        if (instance)
            mCaseInstances[child->GetID().GetValue()] = instance;
    }
}

// Makes a separate case instance for the id without entering it in mCaseInstances, so ChooseCase
// keeps using the ones Reset built.
Ptr<DlgChildInstance> DlgNodeInstanceConditional::CreateChildInstance(const DlgObjID& childID) {
    auto* node = dynamic_cast<DlgNodeConditional*>(GetNode());
    if (!node)
        return Ptr<DlgChildInstance>();
    Ptr<DlgChildInstance> instance(new DlgConditionalCaseInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node, childID));
    instance->RegisterDiedOffKey();
    return instance;
}

// Tests the cases in child order and stops at the first that passes: with A failing and B and C
// passing, caseID becomes B, B's link is returned and C is not tested. The mode is not read here;
// side effects depend on visit and execute alone. With no passing case, both caseID and the result
// are null.
DlgObjID DlgNodeInstanceConditional::ChooseCase(int32_t, DlgObjID& caseID, bool visit, bool execute, Handle<Dlg>* dlg) {
    caseID = DlgObjID::kNull;
    auto* node = dynamic_cast<DlgNodeConditional*>(GetNode());
    if (!node)
        return DlgObjID::kNull;
    if (dlg)
        *dlg = Handle<Dlg>(GetDlg());
    // A script may destroy the node during the loop. The weak pointer does not keep it alive, but
    // lets each later step find out whether it still exists.
    const WeakPtr<DlgNode> hold(node);
    // Ids first: the tests run scripts, which may change the cases.
    std::vector<DlgObjID> ids;
    for (DlgChild* child : node->mCases.GetChildren()) {
        if (child)
            ids.push_back(child->GetID());
    }
    for (const DlgObjID& id : ids) {
        // A case needs both an instance and a current child. One added since the last Reset has no
        // instance, and one removed since then has no child; both are skipped.
        auto found = mCaseInstances.find(id.GetValue());
        node = dynamic_cast<DlgNodeConditional*>(hold.Get());
        DlgChild* child = node ? node->mCases.FindChild(id) : nullptr;
        if (found == mCaseInstances.end() || !child)
            continue;
        // Holding a counted copy keeps the instance alive even if a script causes the map to be
        // rebuilt.
        const Ptr<DlgChildInstance> instance = found->second;
        if (!instance->EvaluateVisibility(child, instance.Get()))
            continue;
        // The repeated test: scripts of the first may have changed what the second sees.
        node = dynamic_cast<DlgNodeConditional*>(hold.Get());
        child = node ? node->mCases.FindChild(id) : nullptr;
        if (child && !instance->EvaluateVisibility(child, instance.Get()))
            continue;
        // Visiting and executing happen after both tests, so a case that fails the second one
        // leaves no trace of either.
        if (visit)
            instance->VisitOnce();
        if (execute) {
            NotifyNodeBegin(kConditionalChildCallbackKey, Handle<Dlg>(GetDlg()), id, 0, 0);
            // The begin callback can run foreign code too, so the child is fetched afresh before
            // it is marked died off.
            node = dynamic_cast<DlgNodeConditional*>(hold.Get());
            child = node ? node->mCases.FindChild(id) : nullptr;
            if (child)
                instance->MarkDiedOff(child, instance.Get());
        }
        node = dynamic_cast<DlgNodeConditional*>(hold.Get());
        child = node ? node->mCases.FindChild(id) : nullptr;
        caseID = id;
        // The link is read last, from the child as it is now; if the case vanished in the meantime
        // the chain start is null.
        return child ? child->mLink.GetID() : DlgObjID::kNull;
    }
    return DlgObjID::kNull;
}

// Evaluates the conditions anew, without visiting or executing. The answer can therefore differ
// from the case the running inner run was started for, and the scripts of the conditions run on
// each call.
bool DlgNodeInstanceConditional::GetActiveChildID(DlgObjID& out) {
    ChooseCase(eModeEvaluate, out, false, false, nullptr);
    return !out.IsNull();
}

int32_t DlgNodeInstanceConditional::Update() {
    if (!BeginUpdate())
        return mState;
    return Execute(*this, mState);
}

// The inner runs are stopped while this instance is still intact; its own cleanup follows.
void DlgNodeInstanceConditional::Stop() {
    mExecutor.StopAll();
    Cleanup();
}

// Gives the inner run only when there is exactly one; with none or several the result is null.
Ptr<DlgInstance> DlgNodeInstanceConditional::GetInnerInstance() {
    return mExecutor.GetInstanceCount() == 1 ? mExecutor.GetInstances().front() : Ptr<DlgInstance>();
}

// Follows the inner run down to its current node and asks that node in turn, so nested
// conditionals resolve to the innermost active node. Null when there is no inner run or it has no
// current node.
Ptr<DlgNodeInstance> DlgNodeInstanceConditional::GetActiveNodeInstance() {
    Ptr<DlgInstance> inner = GetInnerInstance();
    const Ptr<DlgNodeInstance> current = inner ? inner->GetCurrentNodeInstance() : Ptr<DlgNodeInstance>();
    return current ? current->GetActiveNodeInstance() : Ptr<DlgNodeInstance>();
}

// ---- Descriptions ----------------------------------------------------------------------------------

TypeDescription* DlgConditionalCase::GetTypeDescription() const { return ::GetTypeDescription<DlgConditionalCase>(); }
TypeDescription* DlgNodeConditional::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeConditional>(); }

// Built on the first call and returned as is afterwards. The member description is static because
// it is registered with a description that lives for the whole program.
TypeDescription* TypeDescriptionGetter<DlgConditionalCase>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgConditionalCase> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, DlgConditionalCase, DlgChild);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgChildSetConditionalCase>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgChildSetConditionalCase> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, DlgChildSetConditionalCase, DlgChildSet);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeConditional>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeConditional> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeConditional>);
    static MemberDescription sBase, sCases;
    QV_META_BASE(builder, sBase, DlgNodeConditional, DlgNode);
    QV_META_MEMBER(builder, sCases, DlgNodeConditional, mCases);
    return builder.Get();
}
