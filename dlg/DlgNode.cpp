/*
 * Holds the run-time side of dialog nodes: the context a run carries, the node instances that
 * execute or evaluate a node, and the node base's links and child lookup. Copies of a context
 * point at one counted record with the runtime properties, chain commands and choice lists, so a
 * command queued through a node instance is seen by the whole run; mode, dialog handle and visitor
 * list are copied per context. A node instance is itself such a copy, made from its parent
 * context. Its update helpers run the visitors and honour a stop request before the state moves to
 * done. Execution counts live outside the record, in the state property set.
 */
#include "dlg/DlgNode.h"

#include "dlg/DialogSystemVersion.h"
#include "dlg/DlgClassRegistry.h"
#include "dlg/DlgNodeCallbacks.h"
#include "dlg/Dlg.h"
#include "dlg/DlgInstance.h"
#include "meta/IntrinsicTypes.h"
#include "meta/ContainerReflection.h"
#include "meta/PropertySet.h"
#include "meta/RuntimePropertySets.h"
#include "core/Assert.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/FixedSizePool.h"
#include "core/PoolTable.h"

#include <atomic>
#include <list>
#include <new>

namespace {

const Symbol kNodeCountRemaining("node_count_remaining");
const Symbol kPostExitScriptCalls("post_exit_script_calls");
const Symbol kExecutionCountMap("id_execution_count_map");
// Marks a run without a budget. ConsumeNodeCount returns it unchanged, since counting it down
// would turn an unlimited run into one with a stored budget.
constexpr int32_t kNoNodeBudget = -999;

using ExecutionCountMap = Map<DlgObjID, int32_t, DlgObjIDLess>;

// The size pool of each 8-byte size class of contexts, asked once (the pools' search takes their
// list lock); a class holds the pool of its largest size, so every size in it fits. Null beyond
// the largest pool.
constexpr size_t kContextSizeStep = 8;
constexpr size_t kLargestPooledContext = 768;
std::atomic<FixedSizePool*> gContextPools[kLargestPooledContext / kContextSizeStep + 1];

// Rounds the size up to its class: 100 bytes give (100 + 7) / 8 = 13, so slot 13 holds the pool
// for 104 bytes. The largest size, 768, gives slot 96, the last of the 97.
FixedSizePool* ContextPool(size_t size) {
    if (size > kLargestPooledContext)
        return nullptr;
    const size_t sizeClass = (size + kContextSizeStep - 1) / kContextSizeStep;
    std::atomic<FixedSizePool*>& slot = gContextPools[sizeClass];
    FixedSizePool* pool = slot.load(std::memory_order_acquire);
    // A null slot means not asked yet. If the search itself answers null, the slot still reads as
    // empty and the next call searches again.
    if (!pool) {
        pool = FixedSizePool::FindBySize(sizeClass * kContextSizeStep);
        slot.store(pool, std::memory_order_release);
    }
    return pool;
}

} // namespace

void* DlgContext::operator new(size_t size) {
    return FixedSizePool::AllocOrHeap(ContextPool(size), size, "DlgContext");
}

// Hands over the same size-to-pool mapping that operator new used, so a change to the classes or
// to the largest pooled size must reach both.
void DlgContext::operator delete(void* block, size_t size) noexcept {
    FixedSizePool::FreeOrHeap(block, size, kLargestPooledContext, &ContextPool);
}

// One run's records, shared by the copies of its context: the runtime properties and the chain
// commands, each made on first use.
struct DlgContext::Shared {
    // Runs when the last context of the run goes, from ~DlgContext.
    ~Shared() {
        DeleteDlgChoiceLists(mpChoiceLists);
        delete mpRuntimeProps;
        delete mpCommands;
    }

    // The list, made on first use.
    std::list<DlgChainCommand>& Commands() {
        if (!mpCommands)
            mpCommands = new std::list<DlgChainCommand>();
        return *mpCommands;
    }

    // Starts at zero; each DlgContext constructor adds one. It is a plain integer, so the contexts
    // of one run must be made and destroyed on one thread.
    int32_t mRefCount = 0;
    // Raised by SetNodeCountRemaining and not lowered again, so from then on every copy of the
    // context looks the budget up.
    bool mbHasNodeBudget = false;
    PropertySet* mpRuntimeProps = nullptr;
    std::list<DlgChainCommand>* mpCommands = nullptr; // owned
    DlgChoiceLists* mpChoiceLists = nullptr;          // owned
};

DlgChainCommand::DlgChainCommand(int32_t kind, int32_t priority)
    : mKind(kind), mPriority(priority), mpParameters(new PropertySet()) {}

// The copy gets a property set of its own and the keys are copied into it, so changing one
// command's parameters leaves the other's alone and each destructor deletes its own set.
DlgChainCommand::DlgChainCommand(const DlgChainCommand& other)
    : mKind(other.mKind), mPriority(other.mPriority), mpParameters(new PropertySet()) {
    if (mpParameters && other.mpParameters)
        mpParameters->CopyKeysFrom(other.mpParameters, false, true, Handle<PropertySet>());
}

DlgChainCommand::~DlgChainCommand() { delete mpParameters; }

// Null when no list was made yet and create is false; the record keeps ownership either way.
DlgChoiceLists* DlgContext::GetChoiceLists(bool create) {
    if (!mpShared->mpChoiceLists && create)
        mpShared->mpChoiceLists = NewDlgChoiceLists();
    return mpShared->mpChoiceLists;
}

void DlgContext::DropChoiceLists() {
    // Moved out first: releasing the choices may release contexts of this run.
    DlgChoiceLists* lists = mpShared->mpChoiceLists;
    // With the pointer cleared first, a call that comes back here during the release finds no
    // lists and cannot delete them twice.
    mpShared->mpChoiceLists = nullptr;
    DeleteDlgChoiceLists(lists);
}

// Even a read such as GetRuntimeFlag makes the set, and what one context writes is seen by all
// copies sharing the record.
PropertySet* DlgContext::GetRuntimeProperties() {
    if (!mpShared->mpRuntimeProps)
        mpShared->mpRuntimeProps = new PropertySet();
    return mpShared->mpRuntimeProps;
}

void DlgContext::SetNodeCountRemaining(int32_t count) {
    if (PropertySet* props = GetRuntimeProperties()) {
        props->SetKeyValue<int32_t>(kNodeCountRemaining, count);
        mpShared->mbHasNodeBudget = true;
    }
}

int32_t DlgContext::GetNodeCountRemaining() {
    int32_t count = kNoNodeBudget;
    // Only evaluations set a budget: a run without one skips the lookup on every node.
    if (!mpShared->mbHasNodeBudget)
        return count;
    if (PropertySet* props = GetRuntimeProperties())
        props->GetKeyValue(kNodeCountRemaining, count, true);
    return count;
}

// Answers what is left after this node: a budget of 2 gives 1, then 0, then -1. Nothing stops it
// at zero, so the caller has to test the result.
int32_t DlgContext::ConsumeNodeCount() {
    const int32_t count = GetNodeCountRemaining();
    if (count == kNoNodeBudget)
        return count;
    SetNodeCountRemaining(count - 1);
    return count - 1;
}

// Reads the whole list, appends and writes it back, so calls keep the order in which they were
// added and duplicates stay.
void DlgContext::AddPostExitScriptCall(const String& code) {
    PropertySet* props = GetRuntimeProperties();
    if (!props)
        return;
    DCArray<String> calls;
    props->GetKeyValue(kPostExitScriptCalls, calls, true);
    calls.Add(code);
    props->SetKeyValue(kPostExitScriptCalls, calls);
}

// Leaves the stored list in place: a second call answers the same scripts again.
std::vector<String> DlgContext::GetPostExitScriptCalls() {
    std::vector<String> out;
    DCArray<String> calls;
    if (PropertySet* props = GetRuntimeProperties())
        props->GetKeyValue(kPostExitScriptCalls, calls, true);
    for (int32_t i = 0; i < calls.GetSize(); ++i)
        out.push_back(calls[i]);
    return out;
}

bool DlgContext::GetRuntimeFlag(const Symbol& key) {
    bool value = false;
    if (PropertySet* props = GetRuntimeProperties())
        props->GetKeyValue(key, value, true);
    return value;
}

void DlgContext::SetRuntimeFlag(const Symbol& key, bool value) {
    if (PropertySet* props = GetRuntimeProperties())
        props->SetKeyValue<bool>(key, value);
}

// Inserts behind every command of equal or higher priority: with 5, 3, 1 queued, a new 3 lands
// between the old 3 and the 1. The returned pointer stays valid while others are queued, as list
// nodes do not move, but dies when its command is popped or the list is cleared or restored.
DlgChainCommand* DlgContext::QueueCommand(int32_t kind, int32_t priority) {
    std::list<DlgChainCommand>& commands = mpShared->Commands();
    auto at = commands.begin();
    while (at != commands.end() && at->mPriority >= priority)
        ++at;
    auto made = commands.emplace(at, kind, priority);
    // Falling priority, the newest last among equals.
    QV_ASSERT(made == commands.begin() || std::prev(made)->mPriority >= priority);
    QV_ASSERT(std::next(made) == commands.end() || std::next(made)->mPriority < priority);
    return &*made;
}

void DlgContext::QueueExitCommand(int32_t priority) { QueueCommand(DlgChainCommand::eExit, priority); }

// The front is the oldest command of the highest priority. It still belongs to the list, so a
// caller must be done with the pointer before PopFrontCommand.
DlgChainCommand* DlgContext::GetFrontCommand() const {
    std::list<DlgChainCommand>* commands = mpShared->mpCommands;
    return commands && !commands->empty() ? &commands->front() : nullptr;
}

void DlgContext::PopFrontCommand() {
    if (mpShared->mpCommands && !mpShared->mpCommands->empty())
        mpShared->mpCommands->pop_front();
}

void DlgContext::ClearCommands() {
    if (mpShared->mpCommands)
        mpShared->mpCommands->clear();
}

// Looks at the front only: a halt queued behind a command of higher or equal priority is not
// reported until it gets there.
bool DlgContext::IsHaltPending() const {
    const DlgChainCommand* front = GetFrontCommand();
    return front && front->mKind == DlgChainCommand::eHalt;
}

// Takes deep copies, so commands popped or altered later do not change the snapshot. mbHadList
// tells a run whose list was never made from one whose list was empty.
DlgCommandSnapshot DlgContext::SavePendingCommands() const {
    DlgCommandSnapshot snapshot;
    if (mpShared->mpCommands) {
        snapshot.mbHadList = true;
        // Reserved up front so that growth does not relocate commands, each of which carries a
        // property set.
        snapshot.mCommands.reserve(mpShared->mpCommands->size());
        for (const DlgChainCommand& command : *mpShared->mpCommands)
            snapshot.mCommands.emplace_back(command);
    }
    return snapshot;
}

// Replaces whatever is queued now, in the saved order and without sorting again. Pointers from
// QueueCommand or GetFrontCommand taken before this call are dead afterwards, even for commands
// that come back.
void DlgContext::RestorePendingCommands(const DlgCommandSnapshot& snapshot) {
    if (snapshot.mbHadList) {
        std::list<DlgChainCommand>& commands = mpShared->Commands();
        commands.clear();
        for (const DlgChainCommand& command : snapshot.mCommands)
            commands.emplace_back(command);
    } else {
        // There was no list at the time of saving, so anything queued since is dropped.
        ClearCommands();
    }
}

DlgContext::DlgContext(const Handle<Dlg>& dlg, int32_t mode, UID::Generator* generator,
                       const Handle<PropertySet>* stateProps)
    : mpShared(new Shared()), mMode(mode), mhDlg(dlg) {
    // Without a generator the id comes from the manager; Get never answers null, so this works
    // while the dialog system is off too.
    if (!generator)
        generator = &DlgManager::Get().GetIDGenerator();
    miUniqueID = generator->GetNextUniqueID(true);
    ++mpShared->mRefCount;
    mhStateProps = stateProps ? *stateProps : GetOrCreateRuntimePropertySet(String(kStateSetName));
    // A set of the wrong kind is only reported; the context is made and uses it all the same.
    PropertySet* state = mhStateProps.Get();
    if (state && !state->mPropertyFlags.Test(PropertySet::eRuntime))
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem,
                      "dialog state set \"%s\" is no run-time property set", state->GetName());
}

// Joins the other context's run: same unique id, shared record and state set. An empty dialog
// handle keeps the other's dialog. mbVisited is not taken over, so having visited the source does
// not count as having visited this copy.
DlgContext::DlgContext(const DlgContext& other, const Handle<Dlg>& dlg)
    : UID::Owner(other), mpShared(other.mpShared), mhStateProps(other.mhStateProps), mMode(other.mMode),
      mhDlg(dlg.IsNull() ? Handle<Dlg>(other.mhDlg) : dlg), mVisitors(other.mVisitors) {
    QV_ASSERT(mpShared->mRefCount > 0);
    ++mpShared->mRefCount;
}

DlgContext::~DlgContext() {
    QV_ASSERT(mpShared->mRefCount > 0);
    if (--mpShared->mRefCount == 0)
        delete mpShared;
}

void DlgContext::SetDialog(const Handle<Dlg>& dlg) { mhDlg = dlg; }

// Every node instance copies its run's list: only the slots in use are counted, and the overflow
// vector is touched only when a run has more than the in-place ones.
DlgVisitorList::DlgVisitorList(const DlgVisitorList& other) : mCount(other.mCount) {
    const int32_t inPlace = mCount < kInPlace ? mCount : kInPlace;
    for (int32_t i = 0; i < inPlace; ++i)
        mInPlace[i] = other.mInPlace[i];
    if (mCount > kInPlace)
        mMore = other.mMore;
}

DlgVisitorList::~DlgVisitorList() = default;

// Index kInPlace is the first entry of mMore. An index outside the list answers null.
DlgContextVisitor* DlgVisitorList::Get(int32_t index) const {
    if (index < 0 || index >= mCount)
        return nullptr;
    return index < kInPlace ? mInPlace[index].Get() : mMore[size_t(index - kInPlace)].Get();
}

// The in-place slots fill up before mMore is used; Get and the copy constructor rely on that
// order.
void DlgVisitorList::Add(DlgContextVisitor* visitor) {
    if (mCount < kInPlace)
        mInPlace[mCount] = visitor;
    else
        mMore.emplace_back(visitor);
    ++mCount;
    QV_ASSERT(mCount <= kInPlace ? mMore.empty() : mCount == kInPlace + int32_t(mMore.size()));
}

void DlgContext::VisitOnce() {
    if (mbVisited)
        return;
    // Raised before the visitors run, so a visitor that calls VisitOnce on this context returns at
    // once instead of recursing.
    mbVisited = true;
    // The list only grows: those added while the visitors run are left for later contexts, each
    // visitor held while it runs.
    const int32_t count = mVisitors.GetCount();
    for (int32_t i = 0; i < count; ++i) {
        const Ptr<DlgContextVisitor> visitor(mVisitors.Get(i));
        Accept(visitor.Get());
    }
}

// Reaches this context and the copies made from it afterwards; copies already made have their own
// list. Null is ignored.
void DlgContext::AddVisitor(DlgContextVisitor* visitor) {
    if (visitor)
        mVisitors.Add(visitor);
}

PropertySet* DlgContext::GetStateProperties() const { return mhStateProps.Get(); }

namespace {

// Finds the count map inside the state set, making it on request. The pointer leads into the set's
// own storage, so it must not be kept across changes to the set.
ExecutionCountMap* FindExecutionCounts(PropertySet* state, bool create) {
    if (!state)
        return nullptr;
    TypeDescription* type = GetTypeDescription<ExecutionCountMap>();
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        // One read lookup answers both the type and the value (every counted node comes here).
        PropertySet::KeyInfo* key = state->FindReadKey(kExecutionCountMap, true);
        if (key && key->mValue.GetType() == type)
            if (void* map = key->mValue.GetAddress())
                return static_cast<ExecutionCountMap*>(map);
        // Only a missing key is made. One that exists with another type is left as it is, and the
        // caller gets null.
        if (!create || state->ExistKey(kExecutionCountMap, true))
            return nullptr;
        // The set stores its own value, not this temporary, so the second pass looks up the
        // address to hand out.
        state->SetKeyValue(kExecutionCountMap, ExecutionCountMap());
    }
    return nullptr;
}

} // namespace

// Uses find, so asking about a node that was never counted adds no entry.
int32_t DlgContext::GetExecutionCount(const Symbol& id) {
    ExecutionCountMap* counts = FindExecutionCounts(GetStateProperties(), false);
    if (!counts)
        return 0;
    auto found = counts->find(DlgObjID(id));
    return found == counts->end() ? 0 : found->second;
}

void DlgContext::IncrementExecutionCount(const Symbol& id) {
    if (ExecutionCountMap* counts = FindExecutionCounts(GetStateProperties(), true))
        ++(*counts)[DlgObjID(id)];
}

// Id 42 gives "DlgContext42". Copies share the id and hence the symbol.
Symbol DlgContext::GetContextSymbol() const {
    String text("DlgContext");
    text += String::FromInt(miUniqueID);
    return Symbol(text.c_str());
}

// The parent is copied as a context, so the instance works on the parent's commands and runtime
// properties. A null node is allowed: it brings no visibility conditions and IsNodeVisible counts
// it as visible.
DlgNodeInstance::DlgNodeInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node)
    : DlgContext(*parent, dlg), DlgVisibilityConditionsOwnerInstance(node ? &node->mVisCond : nullptr), mpNode(node) {}

DlgNodeInstance::~DlgNodeInstance() { mpNode.Reset(); }

void DlgNodeInstance::Reset() {
    if (DlgNode* node = mpNode.Get())
        RegisterDiedOffKey(*node, node->GetID().GetValue());
}

void DlgNodeInstance::Stop() { Cleanup(); }

Ptr<DlgChildInstance> DlgNodeInstance::CreateChildInstance(const DlgObjID&) { return Ptr<DlgChildInstance>(); }

Ptr<DlgInstance> DlgNodeInstance::GetInnerInstance() { return Ptr<DlgInstance>(); }

// Here rather than with the folder child, whose file need not see the instances: a folder runs nothing.
Ptr<DlgChildInstance> DlgFolderChild::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&, DlgNode*,
                                                     const DlgObjID&) {
    return Ptr<DlgChildInstance>();
}

// The state test keeps Cleanup from running again on later updates. The state changes after
// Cleanup, which therefore still sees the one the node was stopped in.
void DlgNodeInstance::CheckStopRequest() {
    if (mbStopRequested && mState != eDropped) {
        Cleanup();
        mState = eDropped;
    }
}

bool DlgNodeInstance::IsNodeVisible(DlgContext* context) {
    DlgNode* node = mpNode.Get();
    return !node || EvaluateVisibility(node, context);
}

// Visibility decides only whether the visitors run; an invisible node still updates. The stop
// request is checked after them, so a stop asked for by a visitor takes effect in this same
// update. False means dropped, and the caller must do no more.
bool DlgNodeInstance::BeginUpdate() {
    if (IsNodeVisible(this))
        VisitOnce();
    CheckStopRequest();
    return mState != eDropped;
}

void DlgNodeInstance::CountExecution() {
    if (DlgNode* node = mpNode.Get())
        IncrementExecutionCount(node->GetID().mID);
}

// True means the node is finished because the run only evaluates, and the caller should skip the
// real work. Of the two evaluation modes, only the variant one counts the execution.
bool DlgNodeInstance::FinishAsEvaluation() {
    const int32_t mode = GetMode();
    if (mode != eModeEvaluate && mode != eModeEvaluateVariant)
        return false;
    // Tested before the state is set to done; the other way round nothing would be counted.
    if (mode == eModeEvaluateVariant && mState == eNotStarted)
        CountExecution();
    mState = eDone;
    return true;
}

// The whole update of a node with no work of its own: done in one step, or dropped if a stop was
// asked for. It counts in every mode but eModeEvaluate, and only on leaving eNotStarted, so a
// repeated call does not count twice.
int32_t DlgNodeInstance::PassThrough() {
    if (!BeginUpdate())
        return mState;
    if (mState == eNotStarted && GetMode() != eModeEvaluate)
        CountExecution();
    return mState = eDone;
}

// Evaluations stay silent, as only eModeExecute gets past the test. One callback, for the node's
// class or for all nodes, is enough to go on.
void DlgNodeInstance::NotifyBegin() {
    DlgNode* node = mpNode.Get();
    // The count is read only when a function will hear it.
    if (GetMode() != eModeExecute || !node || !HasNodeBeginCallbacks() ||
        (!FindNodeBeginCallback(node->GetClassID()) && !FindNodeBeginCallback(kDlgCallbackAllNodes)))
        return;
    NotifyNodeBegin(node->GetClassID(), GetDlg(), node->GetID(), miUniqueID, GetExecutionCount(node->GetID().mID));
}

void DlgNodeInstance::NotifyEnd() {
    DlgNode* node = mpNode.Get();
    if (GetMode() != eModeExecute || !node || !HasNodeEndCallbacks() ||
        (!FindNodeEndCallback(node->GetClassID()) && !FindNodeEndCallback(kDlgCallbackAllNodes)))
        return;
    NotifyNodeEnd(node->GetClassID(), GetDlg(), node->GetID(), miUniqueID, GetExecutionCount(node->GetID().mID));
}

// Both links start out null and carry the node's own chain context type; NormalizeState changes
// all three together.
DlgNode::DlgNode(int32_t chainContextTypeID)
    : mPrev(DlgObjID::kNull, chainContextTypeID), mNext(DlgObjID::kNull, chainContextTypeID),
      mChainContextTypeID(chainContextTypeID) {}

// The child set map is left out, so the copy starts with none registered and does not point at the
// source's sets. The links are copied and still name the source's neighbours.
DlgNode::DlgNode(const DlgNode& other)
    : WeakPointerID(other), DlgObjIDOwner(other), DlgObjectPropsOwner(other), DlgVisibilityConditionsOwner(other),
      DlgStatePropKeyOwner(other), TaskOwner(other), mPrev(other.mPrev), mNext(other.mNext), mName(other.mName),
      mFlags(other.mFlags), mChainContextTypeID(other.mChainContextTypeID) {}

// Derives the chain context type from the class flags, but only while it is still 1: an action
// class gets 2, a data class 3, and action wins if both flags are set. A type other than 1 is
// kept, so calling again changes nothing in this part.
void DlgNode::NormalizeState() {
    if (mChainContextTypeID == 1) {
        const uint32_t flags = GetClassFlags();
        int32_t type = 1;
        if (flags & kClassAction)
            type = 2;
        else if (flags & kClassData)
            type = 3;
        if (type != 1) {
            mChainContextTypeID = type;
            mPrev.mRequiredCCType = type;
            mNext.mRequiredCCType = type;
        }
    }
    ApplyAllGroupParents();
}

DlgNodeClassInfo* DlgNode::GetClassInfo() const { return DlgClassRegistry::GetNodeClassInfo(GetClassID()); }

DlgObjID DlgNode::GetChainHeadID() const { return mFlags.Test(kFlagChainHead) ? mPrev.GetID() : DlgObjID::kNull; }

// A set added under a name already in use takes the earlier one's place; the earlier set is not
// deleted here.
void DlgNode::AddChildSet(const Symbol& name, DlgChildSet* set) { mChildSetMap[name] = set; }

// Answers the set that holds the child, not the child; name and index are optional outputs. When
// nothing is found they are left as an empty symbol and -1.
DlgChildSet* DlgNode::FindChild(const DlgObjID& id, Symbol* setName, int32_t* index) const {
    if (setName)
        *setName = Symbol();
    if (index)
        *index = -1;
    for (const auto& [name, set] : mChildSetMap) {
        if (set && set->FindChild(id, index)) {
            if (setName)
                *setName = name;
            return set;
        }
    }
    // Put back to -1 because the sets searched in vain were handed the same pointer and may have
    // written to it.
    if (index)
        *index = -1;
    return nullptr;
}

// True means the node has a child at all, even if each one was already in the caller's set.
bool DlgNode::CollectChildren(Set<DlgChild*>& children) const {
    bool any = false;
    for (const auto& entry : mChildSetMap) {
        if (!entry.second)
            continue;
        for (DlgChild* child : entry.second->GetChildren()) {
            children.insert(child);
            any = true;
        }
    }
    return any;
}

// With several children of the same name, the first in the map's order wins.
DlgChild* DlgNode::FindChildByName(const Symbol& name) const {
    for (const auto& entry : mChildSetMap) {
        if (!entry.second)
            continue;
        for (DlgChild* child : entry.second->GetChildren()) {
            if (child->mName == name)
                return child;
        }
    }
    return nullptr;
}

// Appends without clearing and answers only the number added: with 2 ids already there, two linked
// children and a next node, the vector ends at 5 and the result is 3. Null links are skipped, and
// an id reached twice is listed twice. Children come before the next node.
int32_t DlgNode::CollectNextIDs(std::vector<DlgObjID>& ids) {
    const size_t before = ids.size();
    std::vector<DlgChildSet*> sets;
    GetChildSets(sets);
    for (DlgChildSet* set : sets) {
        for (DlgChild* child : set->GetChildren()) {
            if (!child->mLink.GetID().IsNull())
                ids.push_back(child->mLink.GetID());
        }
    }
    if (!mNext.GetID().IsNull())
        ids.push_back(mNext.GetID());
    return int32_t(ids.size() - before);
}
