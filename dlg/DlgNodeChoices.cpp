/*
 * Runs the choices of a dialog, from the node that offers them to the jump that follows a pick. A
 * choices node gathers its visible choices, tests where each one leads and lists those that reach
 * an action node as offers in the run's shared lists. DlgChoiceList::Update later asks the
 * conditions of each active offer and queues a jump command for those that pass, with the
 * pre-choice chain ahead and the post-choice chain behind. A cancel node empties both lists.
 * Offers find their node and choice again by id, because scripts that run in between may change
 * the graph.
 */
#include "dlg/DlgNodeChoices.h"

#include "core/Assert.h"
#include "core/Callbacks/CallbackList.h"
#include "dlg/Dlg.h"
#include "dlg/DlgClassRegistry.h"
#include "dlg/DlgMeta_local.h"
#include "dlg/DlgNodeCallbacks.h"
#include "dlg/DlgNodeCriteria.h"
#include "dlg/DlgNodeExchange.h"
#include "dlg/DlgVisitors.h"
#include "engine/GameEngine.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescriptionBuilder.h"

namespace {

// The constructor registers the three child sets under these names, so a lookup by child id gives
// them back as the set name.
const Symbol kChoicesChoicesSetName("choices");
const Symbol kChoicesPreSetName("pre-choices");
const Symbol kChoicesPostSetName("post-choices");
// Parameter keys of the jump command that TakeChoice queues; the code that carries out the jump
// has to use the same names.
const Symbol kChoiceJumpToNodeID("jump to node id");
const Symbol kChoiceJumpToNodeDlg("jump to node dlg");
const Symbol kChoicePendingNodesPostJump("pending nodes post jump");

// The node-begin callback key of the choices' children.
constexpr int32_t kChoicesChildCallbackKey = 21;
// Object-property group of the presentation keys.
constexpr int32_t kChoicePresentationGroup = 1;
constexpr int32_t kChoicesJumpClassID = 7;

// The callbacks get the address of the parameter, which is good only until the call returns.
void CallChoiceCallbacks(CallbackList& list, int32_t id) { list.Call(&id, GetTypeDescription<int32_t>()); }

// The first node of a child's chain.
DlgObjID ChoiceChainStart(const DlgChild* child) { return child ? child->mLink.GetID() : DlgObjID::kNull; }

// A choice's, the pre-choice's or the post-choice's child by id, searched in that order.
DlgChild* FindChoicesChild(const DlgNodeChoices& node, const DlgObjID& id) {
    DlgChild* child = node.mChoices.FindChild(id);
    if (!child)
        child = node.mPreChoice.FindChild(id);
    if (!child)
        child = node.mPostChoice.FindChild(id);
    return child;
}

} // namespace

// The lists are made and deleted here because DlgNode.h only declares DlgChoiceLists, and a delete
// needs the complete type to release the offers.
DlgChoiceLists* NewDlgChoiceLists() { return new DlgChoiceLists(); }
void DeleteDlgChoiceLists(DlgChoiceLists* lists) { delete lists; }

// ---- Children --------------------------------------------------------------------------------------

DlgChildClassInfo* DlgChoice::GetClassInfo() const { return DlgClassRegistry::GetChildClassInfo(kClassID); }
// kClassID resolves to the constant of the class the method belongs to, so each kind needs a body
// of its own although the text is the same.
DlgChildClassInfo* DlgChoicesChildPre::GetClassInfo() const { return DlgClassRegistry::GetChildClassInfo(kClassID); }
DlgChildClassInfo* DlgChoicesChildPost::GetClassInfo() const { return DlgClassRegistry::GetChildClassInfo(kClassID); }

Ptr<DlgChildInstance> DlgChoice::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node,
                                                const DlgObjID& childID) {
    // A choice is a condition set as well as a child, so it passes itself as the source of the
    // conditions that the offer is asked for later.
    return Ptr<DlgChildInstance>(new DlgChoiceInstance(parent, dlg, node, childID, this));
}

Ptr<DlgChildInstance> DlgChoicesChildPre::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                                         DlgNode* node, const DlgObjID& childID) {
    // The side children have no condition set of their own, so the plain child instance is enough
    // for them.
    return Ptr<DlgChildInstance>(new DlgChildInstance(parent, dlg, node, childID));
}

Ptr<DlgChildInstance> DlgChoicesChildPost::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                                          DlgNode* node, const DlgObjID& childID) {
    return Ptr<DlgChildInstance>(new DlgChildInstance(parent, dlg, node, childID));
}

TypeDescription* DlgChildSetChoice::GetChildTypeDescription() const { return ::GetTypeDescription<DlgChoice>(); }
TypeDescription* DlgChildSetChoicesChildPre::GetChildTypeDescription() const {
    return ::GetTypeDescription<DlgChoicesChildPre>();
}
TypeDescription* DlgChildSetChoicesChildPost::GetChildTypeDescription() const {
    return ::GetTypeDescription<DlgChoicesChildPost>();
}

// ---- Node ------------------------------------------------------------------------------------------

DlgNodeChoices::DlgNodeChoices() {
    AddChildSet(kChoicesChoicesSetName, &mChoices);
    AddChildSet(kChoicesPreSetName, &mPreChoice);
    AddChildSet(kChoicesPostSetName, &mPostChoice);
}

// The map sits in the base and holds plain pointers to the three member sets. The members are
// destroyed before the base, so the map is emptied while its pointers still lead somewhere.
DlgNodeChoices::~DlgNodeChoices() { mChildSetMap.clear(); }

Ptr<DlgNodeInstance> DlgNodeChoices::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new DlgNodeInstanceChoices(parent, dlg, this));
    // Reset is virtual, so it is called on the finished object; called from a base constructor, it
    // would not reach an override.
    instance->Reset();
    return instance;
}

// The sets go out in playing order, while FindChoicesChild searches the choices first. The array
// is appended to and not cleared, so entries the caller already had are part of the answer.
int32_t DlgNodeChoices::GetChildSets(std::vector<DlgChildSet*>& sets) {
    sets.push_back(&mPreChoice);
    sets.push_back(&mChoices);
    sets.push_back(&mPostChoice);
    return int32_t(sets.size());
}

Ptr<DlgContext> DlgNodeChoices::MakePresentationScan(const DlgContext& parent, PropertySet* presentation,
                                                     DlgVisitorPropCollector*& collector) {
    // The empty handle keeps the parent's dialog. The evaluation mode is set on the copy alone, so
    // the parent goes on in its own mode.
    Ptr<DlgContext> scan(new DlgContext(parent, Handle<Dlg>()));
    scan->SetMode(DlgContext::eModeEvaluate);
    Ptr<DlgContextVisitor> collectorHold = DlgVisitorPropCollector::Factory().Create();
    collector = static_cast<DlgVisitorPropCollector*>(collectorHold.Get());
    collector->mKind = kChoicePresentationGroup;
    if (presentation)
        collector->mFilter.CopyKeysFrom(presentation, false, true, Handle<PropertySet>());
    scan->AddVisitor(collector);
    Ptr<DlgContextVisitor> finderHold = DlgVisitorNodeFinderCrit::Factory().Create();
    auto* finder = static_cast<DlgVisitorNodeFinderCrit*>(finderHold.Get());
    finder->mCriteria.mTestType.mVal = DlgNodeCriteria::eRequired;
    finder->mCriteria.mFlagsThreshold.mVal = DlgNodeCriteria::eAny;
    finder->mCriteria.mCriteriaThreshold.mVal = DlgNodeCriteria::eAny;
    finder->mCriteria.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPassUnlessTransparent;
    finder->mCriteria.AddClassID(kChoicesJumpClassID);
    finder->mbStopAtFirst = true;
    scan->AddVisitor(finder);
    return scan;
}

Handle<PropertySet> DlgNodeChoices::GetPresentationProperties() {
    return Handle<PropertySet>(String(kPresentationSetName));
}

// Makes the property set named by the player's preference the only parent of the presentation set,
// so the presentation keys come from that style. Nothing changes when the preference is absent or
// either set cannot be had.
void DlgNodeChoices::OnChoicePresentationPreference() {
    PropertySet* set = GameEngine::GetPreferencesSet();
    Handle<PropertySet> parent;
    if (!set || !set->GetKeyValue(Symbol(kPresentationPreference), parent, true) || !parent.Get())
        return;
    Handle<PropertySet> presentation = GetPresentationProperties();
    PropertySet* props = presentation.Get();
    if (!props)
        return;
    // The old parents go only after the new one has proved to exist, so a bad preference leaves
    // the earlier style in place.
    props->ClearParents();
    props->AddParent(parent, false);
}

// One list serves every choices node of the process. The argument is the id of the run, by which a
// listener tells one run from another.
CallbackList& DlgNodeChoices::GetChoicesAvailableCallbacks() {
    static CallbackList sList;
    return sList;
}

// ---- Node instance ---------------------------------------------------------------------------------

void DlgNodeInstanceChoices::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitChoices(this);
}

// Null once the node is deleted, since the instance holds it weakly. Ask again after anything that
// may run a script instead of keeping the pointer.
DlgNodeChoices* DlgNodeInstanceChoices::GetChoicesNode() const { return dynamic_cast<DlgNodeChoices*>(GetNode()); }

// Looks in all three sets and lets the child make the instance of its own kind, which is why
// AcceptSideChain can use it for the side children too. Null when the node is gone or no set holds
// the id.
Ptr<DlgChildInstance> DlgNodeInstanceChoices::CreateChildInstance(const DlgObjID& childID) {
    DlgNodeChoices* node = GetChoicesNode();
    if (!node)
        return Ptr<DlgChildInstance>();
    DlgChild* child = FindChoicesChild(*node, childID);
    if (!child)
        return Ptr<DlgChildInstance>();
    Ptr<DlgChildInstance> instance = child->CreateInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node, childID);
    if (instance)
        instance->RegisterDiedOffKey();
    return instance;
}

// The whole work is done in the first execute-mode update, and the node is done at once without
// waiting for a pick. The offers stay behind in the run's lists until DlgChoiceList::Update or a
// cancel removes them.
int32_t DlgNodeInstanceChoices::Update() {
    if (!BeginUpdate() || FinishAsEvaluation())
        return mState;
    if (mState != eNotStarted)
        return mState;
    CountExecution();
    // A run may pass the same node again. Offers of its last pass are removed first, else a choice
    // would be listed twice or stay on offer after it stopped being visible.
    if (DlgNode* node = GetNode()) {
        DlgChoiceList::RemoveNode(this, node->GetID(), DlgChoiceList::eActive);
        DlgChoiceList::RemoveNode(this, node->GetID(), DlgChoiceList::ePending);
    }
    std::vector<DlgObjID> ids;
    GatherVisibleChoices(ids);
    PresentChoices(ids);
    return mState = eDone;
}

void DlgNodeInstanceChoices::GatherVisibleChoices(std::vector<DlgObjID>& ids) {
    ids.clear();
    DlgNodeChoices* node = GetChoicesNode();
    if (!node)
        return;
    // A copy: visibility tests run scripts, which may change the graph.
    const std::vector<DlgChild*> children = node->mChoices.GetChildren();
    // All ids are drawn before the first visibility test runs. A child pointer may be stale after
    // a script, while an id can be looked up again.
    std::vector<DlgObjID> candidates;
    candidates.reserve(children.size());
    ids.reserve(children.size());
    for (DlgChild* child : children) {
        if (dynamic_cast<DlgChoice*>(child))
            candidates.push_back(child->GetID());
    }
    for (const DlgObjID& id : candidates) {
        if (IsCandidateVisible(id))
            ids.push_back(id);
    }
}

// The child is found again by its id, since the test of an earlier candidate may have removed it.
bool DlgNodeInstanceChoices::IsCandidateVisible(const DlgObjID& id) {
    DlgNodeChoices* node = GetChoicesNode();
    DlgChild* found = node ? FindChoicesChild(*node, id) : nullptr;
    auto* choice = dynamic_cast<DlgChoice*>(found);
    // An id that is in none of the sets any more yields no instance, so that candidate counts as
    // not visible.
    if (!choice) {
        Ptr<DlgChildInstance> instance = CreateChildInstance(id);
        return instance && instance->IsChildVisible(instance.Get());
    }
    // A choice's instance would be made and asked: its child part alone answers the same, the
    // child found as that part finds it, and the ids its input conditions would draw are drawn.
    DlgConditionInstanceInput::PassOverIDs(*choice);
    int32_t index = -1;
    DlgChildSet* set = node->FindChild(id, nullptr, &index);
    DlgChild* child = set ? set->GetChild(index) : nullptr;
    // Without a child there are no conditions to fail, so the answer is visible.
    if (!child)
        return true;
    // The probe does not come from CreateChildInstance, so the died-off key which that method
    // would register is registered by hand, and before the conditions are evaluated.
    Ptr<DlgChildInstance> probe(new DlgChildInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node, child));
    DlgVisibilityConditionsOwnerInstance::RegisterDiedOffKey(*child, child->GetID().GetValue());
    return probe->EvaluateVisibility(child, probe.Get());
}

// For each visible choice this asks whether its chain reaches an action node, collects the
// presentation keys along the chain, and lists an offer that carries them. A choice whose chain
// reaches none is left out without a message. An offer without an input id is listed like the
// others but does not cause the callbacks to be called.
void DlgNodeInstanceChoices::PresentChoices(const std::vector<DlgObjID>& ids) {
    DlgNodeChoices* node = GetChoicesNode();
    if (!node || ids.empty())
        return;
    // Copied while the node surely exists, as the scan and the offers need the id after scripts
    // have run.
    const DlgObjID nodeID = node->GetID();
    // Scripts run by the evaluations may delete the node: the weak reference tells, and while it
    // holds it is the choices node it was.
    const WeakPtr<DlgNode> hold(node);
    bool selectable = false;
    // Named once: making the handle from the name is a cache search, the set itself is asked for
    // anew at each choice.
    const Handle<PropertySet> presentationSet = DlgNodeChoices::GetPresentationProperties();
    for (const DlgObjID& id : ids) {
        // Looked up afresh in each round, because the evaluations of the round before may have
        // deleted the node or this choice.
        node = static_cast<DlgNodeChoices*>(hold.Get());
        auto* choice = node ? dynamic_cast<DlgChoice*>(node->mChoices.FindChild(id)) : nullptr;
        if (!choice)
            continue;
        // Does the chain lead to something that acts?
        DlgNodeCriteria reach;
        // Only class flag 0x1 is asked for, so a chain made up of flow (0x2) and data (0x4) nodes
        // alone does not count as leading anywhere.
        reach.mTestType.mVal = DlgNodeCriteria::eRequired;
        reach.mFlagsThreshold.mVal = DlgNodeCriteria::eAny;
        reach.mCriteriaThreshold.mVal = DlgNodeCriteria::eAny;
        reach.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPass;
        reach.mClassFlags.Set(DlgNode::kClassAction);
        const DlgObjID start = ChoiceChainStart(choice);
        const bool reaches = mExecutor.EvaluateToNode(Ptr<DlgContext>(this), Handle<Dlg>(), reach, start,
                                                      DlgObjID::kNull, false) != nullptr;

        // The presentation keys along the chain, up to the first opaque jump.
        DlgVisitorPropCollector* collector = nullptr;
        // The collector belongs to the scan's visitor list, so the scan must stay alive until the
        // collected keys have been taken further down.
        Ptr<DlgContext> scan = DlgNodeChoices::MakePresentationScan(*this, presentationSet.Get(), collector);
        mExecutor.Evaluate(scan, nodeID, id);

        // Both evaluations may have run scripts, so the pointers from the top of the round are not
        // used again before this second lookup.
        node = static_cast<DlgNodeChoices*>(hold.Get());
        choice = node ? dynamic_cast<DlgChoice*>(node->mChoices.FindChild(id)) : nullptr;
        if (!reaches || !choice)
            continue;
        Ptr<DlgChoiceInstance> offered(new DlgChoiceInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node, id, choice));
        // The offer counts this node instance and reaches the dialog through it. The instance
        // therefore lives on after its own update is done, at least until the offer leaves the
        // lists.
        offered->mpOwner = Ptr<DlgContext>(this);
        offered->mChoicesNodeID = nodeID;
        offered->mChoiceID = id;
        offered->TakePresentationProperties(collector->mCollected);
        DlgChoiceList::Add(this, offered, DlgChoiceList::eActive);
        int32_t inputID = -1;
        if (offered->GetInputID(inputID))
            selectable = true;
    }
    // Called once and after the loop, so a listener finds all offers of the node in the list.
    if (selectable)
        CallChoiceCallbacks(DlgNodeChoices::GetChoicesAvailableCallbacks(), miUniqueID);
}

// ---- Choice instance -------------------------------------------------------------------------------

DlgChoiceInstance::DlgChoiceInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node,
                                     const DlgObjID& childID, DlgConditionSet* conditions)
    : DlgConditionSetInstance(conditions), DlgChildInstance(parent, dlg, node, childID) {}

DlgChoiceInstance::~DlgChoiceInstance() { mpOwner.Release(); }

// Resolved at every call through the owner's dialog, so a deleted node or a dialog that is not
// there gives null and not a stale pointer.
DlgNodeChoices* DlgChoiceInstance::GetChoicesNode() const {
    Dlg* dlg = mpOwner ? mpOwner->GetDlg().Get() : nullptr;
    return dlg ? dynamic_cast<DlgNodeChoices*>(dlg->FindNode(mChoicesNodeID)) : nullptr;
}

// Searches the choices set alone: the id of a pre- or post-choice child gives null.
DlgChoice* DlgChoiceInstance::GetChoice() const {
    DlgNodeChoices* node = GetChoicesNode();
    return node ? dynamic_cast<DlgChoice*>(node->mChoices.FindChild(mChoiceID)) : nullptr;
}

// Keys, parents and callbacks of an earlier take are dropped first, so the offer shows only what
// its own scan collected. The argument is not const: do not count on its keys afterwards.
void DlgChoiceInstance::TakePresentationProperties(PropertySet& collected) {
    mPresentationProps.ClearKeys(true);
    mPresentationProps.ClearParents();
    mPresentationProps.ClearKeyCallbacks();
    mPresentationProps.TakeKeysFrom(collected);
}

// Finds the text by evaluating a throwaway run from this choice with a visitor that looks for an
// exchange node, then takes the first line of the exchange it found. The answer is empty when the
// node, the choice, the dialog, an exchange or a line is missing.
String DlgChoiceInstance::GetFirstLineText() {
    DlgNodeChoices* node = GetChoicesNode();
    DlgChoice* choice = GetChoice();
    if (!node || !choice || !mpOwner)
        return String();
    const Handle<Dlg> dlg(mpOwner->GetDlg());
    if (!dlg.Get())
        return String();
    // A new context has a run id and shared records of its own, so the evaluation leaves the
    // commands, runtime properties and node budget of the running dialog alone. Its state set is
    // the default one.
    Ptr<DlgContext> fresh(new DlgContext(dlg, DlgContext::eModeExecute));
    Ptr<DlgContext> evaluation(new DlgContext(*fresh, Handle<Dlg>()));
    evaluation->SetMode(DlgContext::eModeEvaluate);
    Ptr<DlgContextVisitor> hold(new DlgVisitorNodeFinder<DlgNodeExchange>());
    auto* finder = static_cast<DlgVisitorNodeFinder<DlgNodeExchange>*>(hold.Get());
    evaluation->AddVisitor(finder);
    DlgManager::Get().Evaluate(evaluation, node->GetID(), choice->GetID());
    // The finder is still counted by hold and by the evaluation, so its result can be read after
    // the walk. It is null when no exchange lay on the way.
    DlgNodeExchange* exchange = finder->mpFound;
    DCArray<int32_t> lineIDs;
    if (!exchange || exchange->GetEntryIDs(DlgNodeExchange::Entry::eLine, lineIDs) < 1)
        return String();
    DlgLine* line = exchange->GetLine(lineIDs[0]);
    return line ? line->mLangResProxy.GetText(true) : String();
}

// ---- Cancel choices --------------------------------------------------------------------------------

Ptr<DlgNodeInstance> DlgNodeCancelChoices::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new DlgNodeInstanceCancelChoices(parent, dlg, this));
    instance->Reset();
    return instance;
}

void DlgNodeInstanceCancelChoices::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitCancelChoices(this);
}

// The state test lets the cancel happen once per instance; a second one would call the changed
// callbacks again. All offers of the run go, whichever choices node made them.
int32_t DlgNodeInstanceCancelChoices::Update() {
    if (!BeginUpdate() || FinishAsEvaluation())
        return mState;
    if (GetMode() == eModeExecute) {
        if (mState != eNotStarted)
            return mState;
        CountExecution();
        if (dynamic_cast<DlgNodeCancelChoices*>(GetNode()))
            DlgChoiceList::Cancel(this);
    }
    return mState = eDone;
}

// ---- Lists -----------------------------------------------------------------------------------------

namespace DlgChoiceList {

// Any value other than ePending selects the active list. Missing lists are made here, so asking
// has a side effect; code that only wants to look uses GetChoiceLists(false). The pointer leads
// into the run's lists and must not be kept past a ClearAll.
DlgChoiceLists::List* Get(DlgContext* context, int32_t which) {
    DlgChoiceLists* lists = context ? context->GetChoiceLists(true) : nullptr;
    if (!lists)
        return nullptr;
    return which == ePending ? &lists->mPending : &lists->mActive;
}

// Files the offer under its node's id, behind those already there, so the offers of one node keep
// the order in which they were presented. Nothing is added when the node is gone or the offer is
// null.
void Add(DlgNodeInstanceChoices* choices, const Ptr<DlgChoiceInstance>& choice, int32_t which) {
    DlgNode* node = choices ? choices->GetNode() : nullptr;
    DlgChoiceLists::List* list = node && choice ? Get(choices, which) : nullptr;
    if (!list)
        return;
    // A choice is listed in the run that offered it.
    QV_ASSERT(choice->GetUniqueID() == choices->GetUniqueID());
    (*list)[node->GetID().GetValue()].push_back(choice);
}

void RemoveNode(DlgContext* context, const DlgObjID& nodeID, int32_t which) {
    DlgChoiceLists::List* list = Get(context, which);
    if (!list)
        return;
    // A node without offers is a normal case, as on its first pass through Update.
    auto found = list->find(nodeID.GetValue());
    if (found == list->end())
        return;
    // Out of the list before the release: a released choice may release contexts of this run.
    std::vector<Ptr<DlgChoiceInstance>> released;
    released.swap(found->second);
    list->erase(found);
}

// Unlike Cancel, this calls no changed callbacks itself.
void ClearAll(DlgContext* context) {
    if (context)
        context->DropChoiceLists();
}

CallbackList& GetChoicesChangedCallbacks() {
    static CallbackList sList;
    return sList;
}

// The changed callbacks are called even when the run had no offers, so a listener must not take
// the call as proof that something was removed.
void Cancel(DlgContext* context) {
    if (!context)
        return;
    if (DlgChoiceLists* lists = context->GetChoiceLists(false)) {
        // The run's lists are already empty when the offers are freed at the end of this block,
        // and the callbacks come after that, so neither step meets a half-cleared list.
        DlgChoiceLists::List active, pending;
        active.swap(lists->mActive);
        pending.swap(lists->mPending);
    }
    CallChoiceCallbacks(GetChoicesChangedCallbacks(), context->GetUniqueID());
}

// Gives counted copies of the active offers, so a caller can walk them while scripts change the
// lists. Pending offers are not included, and a run without lists gets none made.
void GetChoices(DlgContext* context, std::vector<Ptr<DlgChoiceInstance>>& out) {
    out.clear();
    DlgChoiceLists* lists = context ? context->GetChoiceLists(false) : nullptr;
    if (!lists)
        return;
    for (const auto& entry : lists->mActive)
        out.insert(out.end(), entry.second.begin(), entry.second.end());
}

namespace {

// The pre- or post-choice child's chain start when its visibility passes (its use recorded).
bool AcceptSideChain(const Ptr<DlgInstance>& instance, DlgChoiceInstance& choice, DlgNodeChoices& node, DlgChild* side,
                     DlgObjIDAndDlg& out) {
    if (!side || side->mLink.GetID().IsNull())
        return false;
    const Handle<Dlg> dlg(choice.GetDlg());
    // The offer was made when the node ran. This short-lived choices instance exists to make the
    // side child's instance under the run as it is now, so that the visibility test is asked
    // there.
    Ptr<DlgNodeInstance> temporary = node.CreateInstance(Ptr<DlgContext>(instance.Get()), dlg);
    auto* choicesInstance = dynamic_cast<DlgNodeInstanceChoices*>(temporary.Get());
    Ptr<DlgChildInstance> sideInstance =
        choicesInstance ? choicesInstance->CreateChildInstance(side->GetID()) : Ptr<DlgChildInstance>();
    if (!sideInstance || !sideInstance->IsChildVisible(sideInstance.Get()))
        return false;
    // The output is filled and the use recorded only after the test has passed, so a refused side
    // leaves out unchanged and is not marked as used.
    out.mID = side->mLink.GetID();
    out.mDlg = dlg;
    sideInstance->VisitOnce();
    sideInstance->MarkDiedOff(side, instance.Get());
    return true;
}

// Turns an offer that passed into one jump command. Say the choice's chain starts at C, the
// pre-choice's at P and the post-choice's at Q. With both sides accepted the jump goes to P with
// C, Q pending; with the post-choice alone it goes to C with Q pending; with the pre-choice alone
// to P with C pending; with neither to C and nothing is pending.
void TakeChoice(const Ptr<DlgInstance>& instance, DlgChoiceInstance& choice, DlgChoice& taken) {
    const Handle<Dlg> dlg(choice.GetDlg());
    NotifyNodeBegin(kChoicesChildCallbackKey, dlg, taken.GetID(), 0, 0);
    choice.VisitOnce();
    choice.MarkDiedOff(&taken, instance.Get());
    DlgObjID target = ChoiceChainStart(&taken);
    DCArray<DlgObjIDAndDlg> after;
    if (DlgNodeChoices* node = choice.GetChoicesNode()) {
        DlgChild* pre = node->GetPreChoice();
        DlgChild* post = node->GetPostChoice();
        DlgObjIDAndDlg point;
        if (AcceptSideChain(instance, choice, *node, pre, point)) {
            target = point.mID;
            DlgObjIDAndDlg chain;
            chain.mID = ChoiceChainStart(&taken);
            chain.mDlg = dlg;
            after.Add(chain);
        }
        // The pre-choice test ran scripts: look the node up again.
        node = choice.GetChoicesNode();
        // The post-choice is fetched again for the same reason: the pointer read before the test
        // may no longer be good.
        post = node ? node->GetPostChoice() : nullptr;
        if (node && AcceptSideChain(instance, choice, *node, post, point))
            after.Add(point);
    }
    // With priority 500 the jump waits behind a pending exit (1000) or halt (2000), and behind a
    // jump or return that was queued earlier at the same 500.
    DlgChainCommand* command = instance->QueueCommand(DlgChainCommand::eJump, DlgChainCommand::kJumpPriority);
    if (!command)
        return;
    command->mpParameters->SetKeyValue(kChoiceJumpToNodeID, target);
    command->mpParameters->SetKeyValue(kChoiceJumpToNodeDlg, dlg);
    // The key is left off when nothing is to follow, so a plain choice sends only its target and
    // dialog.
    if (after.GetSize() > 0)
        command->mpParameters->SetKeyValue(kChoicePendingNodesPostJump, after);
}

} // namespace

// Asks each active offer for its conditions, takes every one that passes, and then withdraws all
// offers of the nodes concerned. Pending offers are not asked. Two offers that pass in one call
// each queue a jump, in the order of the walk.
void Update(const Ptr<DlgInstance>& instance) {
    if (!instance || !Get(instance.Get(), eActive) || !Get(instance.Get(), ePending))
        return;
    // A snapshot: scripts run mid-walk and may change the lists.
    std::vector<std::pair<uint64_t, std::vector<Ptr<DlgChoiceInstance>>>> snapshot;
    // The copied Ptrs count their offers, so an offer that a script takes off the list in mid-walk
    // stays alive until the walk is over.
    for (const auto& entry : *Get(instance.Get(), eActive))
        snapshot.emplace_back(entry.first, entry.second);
    const Ptr<DlgContext> asker(instance.Get());
    std::vector<uint64_t> taken;
    for (const auto& entry : snapshot) {
        for (const Ptr<DlgChoiceInstance>& choice : entry.second) {
            if (!choice->EvaluateAll(asker))
                continue;
            // When the choice has been deleted meanwhile no jump is queued, but its node is still
            // noted below and loses its offers.
            if (DlgChoice* found = choice->GetChoice())
                TakeChoice(instance, *choice, *found);
            // Offers of one node lie together in the snapshot, so comparing with the last key is
            // enough to note each node once: passes under nodes 5, 5 and 9 leave 5 and 9.
            if (taken.empty() || taken.back() != entry.first)
                taken.push_back(entry.first);
        }
    }
    for (uint64_t key : taken) {
        // The lists are keyed by the id's plain value, so the id is rebuilt from it. The node's
        // offers that were not picked go as well: taking one withdraws the rest.
        const DlgObjID nodeID(Symbol::FromCrc(key));
        RemoveNode(instance.Get(), nodeID, eActive);
        RemoveNode(instance.Get(), nodeID, ePending);
    }
}

// Walks a counted copy, so an offer may leave the list while it is being paused. Pending offers
// are not touched.
void PauseAll(DlgContext* context) {
    std::vector<Ptr<DlgChoiceInstance>> choices;
    GetChoices(context, choices);
    for (const Ptr<DlgChoiceInstance>& choice : choices)
        choice->PauseAll();
}

// The list is read anew, so an offer added since PauseAll is resumed without having been paused.
void ResumeAll(DlgContext* context) {
    std::vector<Ptr<DlgChoiceInstance>> choices;
    GetChoices(context, choices);
    for (const Ptr<DlgChoiceInstance>& choice : choices)
        choice->ResumeAll();
}

} // namespace DlgChoiceList

// ---- Descriptions ----------------------------------------------------------------------------------

TypeDescription* DlgChoice::GetTypeDescription() const { return ::GetTypeDescription<DlgChoice>(); }
// The leading :: is needed: inside these methods the bare name finds the member and hides the free
// template.
TypeDescription* DlgChoicesChildPre::GetTypeDescription() const { return ::GetTypeDescription<DlgChoicesChildPre>(); }
TypeDescription* DlgChoicesChildPost::GetTypeDescription() const { return ::GetTypeDescription<DlgChoicesChildPost>(); }
TypeDescription* DlgNodeChoices::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeChoices>(); }
TypeDescription* DlgNodeCancelChoices::GetTypeDescription() const {
    return ::GetTypeDescription<DlgNodeCancelChoices>();
}

TypeDescription* TypeDescriptionGetter<DlgChoice>::Get() {
    // Built on the first request and the same object ever after; type identity rests on its
    // address. The member records are static too, so they last as long as the description.
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgChoice> builder(sDescription);
    static MemberDescription sChild, sConditions;
    // DlgChoice has two bases and both are described. Without the second, code that works through
    // the description would not see the choice's conditions.
    QV_META_BASE(builder, sChild, DlgChoice, DlgChild);
    QV_META_BASE(builder, sConditions, DlgChoice, DlgConditionSet);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgChoicesChildPre>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgChoicesChildPre> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, DlgChoicesChildPre, DlgChild);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgChoicesChildPost>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgChoicesChildPost> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, DlgChoicesChildPost, DlgChild);
    return builder.Get();
}

// The three set types add nothing to describe beyond their DlgChildSet base, so one macro writes
// all three getters. It is undefined right after its last use.
#define QV_DLG_CHOICE_SET_DESCRIPTION(Set)                                                                             \
    TypeDescription* TypeDescriptionGetter<Set>::Get() {                                                               \
        static TypeDescription sDescription;                                                                           \
        if (sDescription.IsInitialized())                                                                              \
            return &sDescription;                                                                                      \
        TypeDescriptionBuilder<Set> builder(sDescription);                                                             \
        static MemberDescription sBase;                                                                                \
        QV_META_BASE(builder, sBase, Set, DlgChildSet);                                                                \
        return builder.Get();                                                                                          \
    }
QV_DLG_CHOICE_SET_DESCRIPTION(DlgChildSetChoice)
QV_DLG_CHOICE_SET_DESCRIPTION(DlgChildSetChoicesChildPre)
QV_DLG_CHOICE_SET_DESCRIPTION(DlgChildSetChoicesChildPost)
#undef QV_DLG_CHOICE_SET_DESCRIPTION

TypeDescription* TypeDescriptionGetter<DlgNodeChoices>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeChoices> builder(sDescription);
    // Node kinds install a function table of their own, which the child and set descriptions above
    // do without.
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeChoices>);
    static MemberDescription sBase, sChoices, sPre, sPost;
    QV_META_BASE(builder, sBase, DlgNodeChoices, DlgNode);
    // The order here is choices, pre, post, not the playing order of GetChildSets; code that walks
    // the description meets the members in this order.
    QV_META_MEMBER(builder, sChoices, DlgNodeChoices, mChoices);
    QV_META_MEMBER(builder, sPre, DlgNodeChoices, mPreChoice);
    QV_META_MEMBER(builder, sPost, DlgNodeChoices, mPostChoice);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeCancelChoices>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeCancelChoices> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeCancelChoices>);
    static MemberDescription sBase, sGroup;
    QV_META_BASE(builder, sBase, DlgNodeCancelChoices, DlgNode);
    // The one member this kind describes itself; the rest comes with the DlgNode base.
    QV_META_MEMBER(builder, sGroup, DlgNodeCancelChoices, mCancelGroup);
    return builder.Get();
}
