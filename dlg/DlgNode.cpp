#include "dlg/DlgNode.h"

#include "dlg/DialogSystemVersion.h"
#include "dlg/DlgClassRegistry.h"
#include "dlg/DlgNodeCallbacks.h"
#include "dlg/Dlg.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"

#include <memory>

namespace {

DlgManager* gpManager = nullptr;

// Ids of contexts made while no manager exists.
UID::Generator& FallbackGenerator() {
    static UID::Generator sGenerator;
    return sGenerator;
}

} // namespace

// One run's records: the execution counts by node id (the least form of the state property set)
// and the count of contexts sharing them.
struct DlgContext::Shared {
    ~Shared() { delete mpRuntimeProps; }

    int32_t mRefCount = 0;
    Map<Symbol, int32_t> mExecutionCounts;
    PropertySet* mpRuntimeProps = nullptr;
    std::unique_ptr<std::list<DlgChainCommand>> mCommandsOwner;
};

namespace {
const Symbol kNodeCountRemaining("node_count_remaining");
constexpr int32_t kNoNodeBudget = -999;
} // namespace

DlgChainCommand::DlgChainCommand(int32_t kind, int32_t priority)
    : mKind(kind), mPriority(priority), mpParameters(new PropertySet()) {}

DlgChainCommand::DlgChainCommand(const DlgChainCommand& other)
    : mKind(other.mKind), mPriority(other.mPriority), mpParameters(new PropertySet()) {
    if (mpParameters && other.mpParameters)
        mpParameters->CopyKeysFrom(other.mpParameters, false, true, Handle<PropertySet>());
}

DlgChainCommand::~DlgChainCommand() { delete mpParameters; }

PropertySet* DlgContext::GetRuntimeProperties() {
    if (!mpShared->mpRuntimeProps)
        mpShared->mpRuntimeProps = new PropertySet();
    return mpShared->mpRuntimeProps;
}

void DlgContext::SetNodeCountRemaining(int32_t count) {
    if (PropertySet* props = GetRuntimeProperties())
        props->SetKeyValue<int32_t>(kNodeCountRemaining, count);
}

int32_t DlgContext::GetNodeCountRemaining() {
    int32_t count = kNoNodeBudget;
    if (PropertySet* props = GetRuntimeProperties())
        props->GetKeyValue(kNodeCountRemaining, count, true);
    return count;
}

int32_t DlgContext::ConsumeNodeCount() {
    const int32_t count = GetNodeCountRemaining();
    if (count == kNoNodeBudget)
        return count;
    SetNodeCountRemaining(count - 1);
    return count - 1;
}

DlgChainCommand* DlgContext::QueueCommand(int32_t kind, int32_t priority) {
    if (!mpShared->mCommandsOwner)
        mpShared->mCommandsOwner = std::make_unique<std::list<DlgChainCommand>>();
    std::list<DlgChainCommand>& commands = *mpShared->mCommandsOwner;
    auto at = commands.begin();
    while (at != commands.end() && at->mPriority >= priority)
        ++at;
    return &*commands.emplace(at, kind, priority);
}

void DlgContext::QueueExitCommand(int32_t priority) { QueueCommand(DlgChainCommand::eExit, priority); }

DlgChainCommand* DlgContext::GetFrontCommand() const {
    const auto& commands = mpShared->mCommandsOwner;
    return commands && !commands->empty() ? &commands->front() : nullptr;
}

void DlgContext::PopFrontCommand() {
    if (mpShared->mCommandsOwner && !mpShared->mCommandsOwner->empty())
        mpShared->mCommandsOwner->pop_front();
}

void DlgContext::ClearCommands() {
    if (mpShared->mCommandsOwner)
        mpShared->mCommandsOwner->clear();
}

bool DlgContext::IsHaltPending() const {
    const DlgChainCommand* front = GetFrontCommand();
    return front && front->mKind == DlgChainCommand::eHalt;
}

DlgCommandSnapshot DlgContext::SavePendingCommands() const {
    DlgCommandSnapshot snapshot;
    if (mpShared->mCommandsOwner) {
        snapshot.mbHadList = true;
        for (const DlgChainCommand& command : *mpShared->mCommandsOwner)
            snapshot.mCommands.emplace_back(command);
    }
    return snapshot;
}

void DlgContext::RestorePendingCommands(const DlgCommandSnapshot& snapshot) {
    if (snapshot.mbHadList) {
        if (!mpShared->mCommandsOwner)
            mpShared->mCommandsOwner = std::make_unique<std::list<DlgChainCommand>>();
        mpShared->mCommandsOwner->clear();
        for (const DlgChainCommand& command : snapshot.mCommands)
            mpShared->mCommandsOwner->emplace_back(command);
    } else {
        ClearCommands();
    }
}

void PtrReferenceHook<DlgContext>::Apply(DlgContext* context, int32_t delta) {
    context->mRefCount += delta;
    if (delta < 0 && context->mRefCount == 0)
        delete context;
}

void PtrReferenceHook<DlgNodeInstance>::Apply(DlgNodeInstance* instance, int32_t delta) {
    PtrReferenceHook<DlgContext>::Apply(instance, delta);
}

void PtrReferenceHook<DlgContextVisitor>::Apply(DlgContextVisitor* visitor, int32_t delta) {
    visitor->mRefCount += delta;
    if (delta < 0 && visitor->mRefCount == 0)
        delete visitor;
}

DlgContext::DlgContext(const Handle<Dlg>& dlg, int32_t mode, UID::Generator* generator)
    : mpShared(new Shared()), mMode(mode), mhDlg(dlg) {
    if (!generator)
        generator = DlgManager::Get() ? &DlgManager::Get()->GetIDGenerator() : &FallbackGenerator();
    miUniqueID = generator->GetNextUniqueID(true);
    ++mpShared->mRefCount;
}

DlgContext::DlgContext(const DlgContext& other, const Handle<Dlg>& dlg)
    : UID::Owner(other), mpShared(other.mpShared), mMode(other.mMode), mhDlg(dlg.IsNull() ? other.mhDlg : dlg),
      mVisitors(other.mVisitors) {
    ++mpShared->mRefCount;
}

DlgContext::~DlgContext() {
    if (--mpShared->mRefCount == 0)
        delete mpShared;
}

void DlgContext::VisitOnce() {
    if (mbVisited)
        return;
    mbVisited = true;
    // The list may grow while visitors run: walk a copy.
    std::vector<Ptr<DlgContextVisitor>> visitors = mVisitors;
    for (const Ptr<DlgContextVisitor>& visitor : visitors)
        Accept(visitor.Get());
}

void DlgContext::AddVisitor(DlgContextVisitor* visitor) {
    if (visitor)
        mVisitors.emplace_back(visitor);
}

int32_t DlgContext::GetExecutionCount(const Symbol& id) const {
    auto found = mpShared->mExecutionCounts.find(id);
    return found == mpShared->mExecutionCounts.end() ? 0 : found->second;
}

void DlgContext::IncrementExecutionCount(const Symbol& id) { ++mpShared->mExecutionCounts[id]; }

Symbol DlgContext::GetContextSymbol() const {
    String text("DlgContext");
    text += String::FromInt(miUniqueID);
    return Symbol(text.c_str());
}

DlgNodeInstance::DlgNodeInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node)
    : DlgContext(*parent, dlg), mpNode(node) {}

DlgNodeInstance::~DlgNodeInstance() { mpNode.Reset(); }

void DlgNodeInstance::Stop() {
    Cleanup();
    mState = eDropped;
}

bool DlgNodeInstance::BeginUpdate() {
    VisitOnce();
    if (mbStopRequested && mState != eDropped) {
        Cleanup();
        mState = eDropped;
    }
    return mState != eDropped;
}

void DlgNodeInstance::CountExecution() {
    if (DlgNode* node = mpNode.Get())
        IncrementExecutionCount(node->GetID().mID);
}

DlgNode::DlgNode(int32_t chainContextTypeID)
    : mPrev(DlgObjID::kNull, chainContextTypeID), mNext(DlgObjID::kNull, chainContextTypeID),
      mChainContextTypeID(chainContextTypeID) {}

DlgNode::DlgNode(const DlgNode& other)
    : WeakPointerID(other), DlgObjIDOwner(other), DlgObjectPropsOwner(other), DlgVisibilityConditionsOwner(other),
      DlgStatePropKeyOwner(other), TaskOwner(other), mPrev(other.mPrev), mNext(other.mNext), mName(other.mName),
      mFlags(other.mFlags), mChainContextTypeID(other.mChainContextTypeID) {}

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

void DlgNode::AddChildSet(const Symbol& name, DlgChildSet* set) { mChildSetMap[name] = set; }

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
    if (index)
        *index = -1;
    return nullptr;
}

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

DlgManager* DlgManager::Get() { return gpManager; }

void DlgManager::Initialize() {
    if (!gpManager && IsDialogSystem20Enabled()) {
        gpManager = new DlgManager();
        DlgClassRegistry::RegisterAll();
    }
}

void DlgManager::Shutdown() {
    if (gpManager) {
        ClearNodeScriptCallbacks();
        DlgClassRegistry::Clear();
    }
    delete gpManager;
    gpManager = nullptr;
}

DlgChoreStartScope::DlgChoreStartScope(int32_t instanceID) {
    if (DlgManager* manager = DlgManager::Get())
        manager->SetChoreStartingInstanceID(instanceID);
}

DlgChoreStartScope::~DlgChoreStartScope() {
    if (DlgManager* manager = DlgManager::Get())
        manager->SetChoreStartingInstanceID(UID::UninitializedID());
}
