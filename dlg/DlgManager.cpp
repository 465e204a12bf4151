/*
 * Keeps the list of running dialog instances and drives them. An executor starts instances, sorts
 * them by id, processes each in Update, carries out their chain commands and removes those that
 * ended; organizer nodes use one for their inner runs. The manager is the game's own executor and
 * adds begin and end callbacks, choice lists, post-exit scripts, the game pause and a queue for
 * stops asked for during its update. Scripts and callbacks may start or remove instances at many
 * points, so loops here walk copies and look an instance up again before they act on it.
 */
#include "dlg/DlgManager.h"

#include "core/Assert.h"
#include "core/Callbacks/CallbackList.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "dlg/DialogSystemVersion.h"
#include "dlg/Dlg.h"
#include "dlg/DlgChoiceHooks.h"
#include "dlg/DlgClassRegistry.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgNodeCallbacks.h"
#include "dlg/DlgNodeChore.h"
#include "core/PeriodicList.h"
#include "meta/IntrinsicTypes.h"
#include "meta/RuntimePropertySets.h"
#include "script/ScriptRun.h"

namespace {

DlgManager* gpManager = nullptr; // the game's, while the system is on

// Marks an instance that Update skips, whoever paused it. The flag below marks a pause made by
// SetGamePaused, so that only such a pause is lifted with the game's.
const Symbol kIsPaused("is_paused");
const Symbol kGamePaused("game_paused");

void CallWithID(CallbackList& list, int32_t id) { list.Call(&id, GetTypeDescription<int32_t>()); }

} // namespace

// ---- Executor --------------------------------------------------------------------------------------

DlgExecutor::~DlgExecutor() { RemoveAllInstances(); }

// A copy, so a caller can go through it while instances come and go.
std::vector<Ptr<DlgInstance>> DlgExecutor::GetInstances() const { return mInstances; }

// Mode flags 1 give jump and exit, 2 jump and return, 4 exit alone, 6 all three. With flag 1 set a
// return is never carried out, so 3 gives the same as 1.
int32_t DlgExecutor::GetCommandMode() const {
    int32_t mode = 0;
    if (mModeFlags & 3)
        mode |= kCarryOutJump;
    if (mModeFlags & 5)
        mode |= kCarryOutExit;
    if ((mModeFlags & 3) == 2)
        mode |= kCarryOutReturn;
    return mode;
}

// Compares addresses only. An instance is on this list while its OnInstanceEnd runs.
bool DlgExecutor::IsBeingRemoved(const DlgInstance* instance) const {
    for (const DlgInstance* removing : mRemoving) {
        if (removing == instance)
            return true;
    }
    return false;
}

// Equal neighbours are in order too, since ids may repeat.
bool DlgExecutor::InstancesInIDOrder() const {
    for (size_t i = 1; i < mInstances.size(); ++i) {
        if (mInstances[i - 1]->GetUniqueID() > mInstances[i]->GetUniqueID())
            return false;
    }
    return true;
}

bool DlgExecutor::Contains(const DlgInstance* instance) const {
    for (const Ptr<DlgInstance>& held : mInstances) {
        if (held.Get() == instance)
            return true;
    }
    return false;
}

Ptr<DlgInstance> DlgExecutor::StartInstance(const Ptr<DlgContext>& context, const DlgObjID& startNodeID, bool runNow) {
    // The second test refuses every start on the manager handed out while the system is off.
    if (!context || !mbTakesInstances)
        return Ptr<DlgInstance>();
    Dlg* dlg = context->GetDlg().Get();
    DlgNode* start = dlg ? dlg->FindNode(startNodeID) : nullptr;
    if (!start)
        return Ptr<DlgInstance>();
    Ptr<DlgInstance> instance(new DlgInstance(context, Handle<Dlg>(), startNodeID));
    // Made and started before the admission test, but not yet listed: if that test refuses, the
    // instance is dropped with no begin or end told.
    instance->Start();
    {
        // A node instance made only for the admission test and released before the run is listed.
        Ptr<DlgNodeInstance> probe = start->CreateInstance(context, Handle<Dlg>());
        if (probe && !AdmitInstance(probe.Get(), start, Ptr<DlgContext>(probe.Get())))
            return Ptr<DlgInstance>();
    }
    // Ascending id; after every instance of an equal id.
    const int32_t id = instance->GetUniqueID();
    // Searched from the back. With ids 3, 5, 5, 8 a new 5 steps over the 8 alone and goes in at
    // index 3.
    size_t at = mInstances.size();
    while (at > 0 && mInstances[at - 1]->GetUniqueID() > id)
        --at;
    mInstances.insert(mInstances.begin() + ptrdiff_t(at), instance);
    QV_ASSERT(InstancesInIDOrder());
    // Told after the insertion, so a callback can already find the instance by its id.
    OnInstanceBegin(instance);
    // One processing and at most one command. A run that finishes here stays listed: a later
    // Update finds no node left in it and removes it.
    if (runNow) {
        const int32_t mode = GetCommandMode();
        instance->Process();
        instance->HandlePendingCommand(mode);
    }
    return instance;
}

int32_t DlgExecutor::RunInstance(const Ptr<DlgContext>& context, const DlgObjID& startNodeID, bool runNow) {
    Ptr<DlgInstance> instance = StartInstance(context, startNodeID, runNow);
    return instance ? instance->GetUniqueID() : -1;
}

// Starts the chain linked from a node's child, after testing and marking that child as if the node
// had chosen it.
Ptr<DlgInstance> DlgExecutor::StartInstanceFromChild(const Ptr<DlgContext>& context, const DlgObjID& owningNodeID,
                                                     const DlgObjID& childID, bool runNow) {
    if (!context || !mbTakesInstances)
        return Ptr<DlgInstance>();
    Dlg* dlg = context->GetDlg().Get();
    DlgNode* node = dlg ? dlg->FindNode(owningNodeID) : nullptr;
    int32_t index = -1;
    DlgChildSet* set = node ? node->FindChild(childID, nullptr, &index) : nullptr;
    DlgChild* child = set ? set->GetChild(index) : nullptr;
    if (!child)
        return Ptr<DlgInstance>();
    // Needed only because child instances are made by a node instance; the run itself starts from
    // the context.
    Ptr<DlgNodeInstance> nodeInstance = node->CreateInstance(context, Handle<Dlg>());
    Ptr<DlgChildInstance> childInstance =
        nodeInstance ? nodeInstance->CreateChildInstance(childID) : Ptr<DlgChildInstance>();
    if (!childInstance || !AdmitInstance(childInstance.Get(), child, Ptr<DlgContext>(childInstance.Get())))
        return Ptr<DlgInstance>();
    // Comes after the admission test, so a refused child is neither visited nor marked as died
    // off.
    childInstance->VisitOnce();
    if (context->GetMode() == DlgContext::eModeExecute)
        childInstance->MarkDiedOff(child, childInstance.Get());
    // The child may have gone with a script run by the test above.
    child = childInstance->GetChild();
    return child ? StartInstance(context, child->mLink.GetID(), runNow) : Ptr<DlgInstance>();
}

int32_t DlgExecutor::RunInstanceFromChild(const Ptr<DlgContext>& context, const DlgObjID& owningNodeID,
                                          const DlgObjID& childID, bool runNow) {
    Ptr<DlgInstance> instance = StartInstanceFromChild(context, owningNodeID, childID, runNow);
    return instance ? instance->GetUniqueID() : -1;
}

// Where ids repeat, the instance started first is found, as later ones are inserted behind it.
Ptr<DlgInstance> DlgExecutor::FindInstance(int32_t id) const {
    for (const Ptr<DlgInstance>& held : mInstances) {
        if (held->GetUniqueID() == id)
            return held;
    }
    return Ptr<DlgInstance>();
}

void DlgExecutor::StopInstance(int32_t id, bool now, bool notify) {
    if (Ptr<DlgInstance> instance = FindInstance(id)) {
        // The node stops at once in either case; the parameter now only decides when the instance
        // leaves the list.
        instance->StopCurrentNode();
        if (notify)
            instance->MarkEndCallbacksDue();
    }
    if (now)
        RemoveInstance(id);
    else
        mPendingRemovals.push_back(id);
}

void DlgExecutor::RemoveInstance(int32_t id) {
    for (const Ptr<DlgInstance>& held : mInstances) {
        // An instance whose end is being told is not removed again from inside that call.
        if (held->GetUniqueID() == id && !IsBeingRemoved(held.Get())) {
            // Passes a counted copy, since the list element itself is erased inside. The loop must
            // end here, as its iterators are no longer valid.
            RemoveInstance(Ptr<DlgInstance>(held));
            return;
        }
    }
}

// Tells the end while the instance is still listed, then takes it off, then calls its end
// callbacks. The caller must hold the instance by a pointer outside the list.
void DlgExecutor::RemoveInstance(const Ptr<DlgInstance>& instance) {
    if (!instance || !Contains(instance.Get()) || IsBeingRemoved(instance.Get()))
        return;
    // Guards the call below: code run by it that removes this instance again gets no second end.
    mRemoving.push_back(instance.Get());
    OnInstanceEnd(instance);
    QV_ASSERT(IsBeingRemoved(instance.Get()));
    // Searched by address, as removals nested in the call above may have come and gone on this
    // list.
    for (size_t i = 0; i < mRemoving.size(); ++i) {
        if (mRemoving[i] == instance.Get()) {
            mRemoving.erase(mRemoving.begin() + ptrdiff_t(i));
            break;
        }
    }
    // Held while its end is told, so it is still listed, once.
    size_t listed = 0;
    // The place is looked up only now, because the end code may have added or removed other
    // instances.
    while (listed < mInstances.size() && mInstances[listed].Get() != instance.Get())
        ++listed;
    QV_ASSERT(listed < mInstances.size());
    if (listed < mInstances.size())
        mInstances.erase(mInstances.begin() + ptrdiff_t(listed));
    QV_ASSERT(!Contains(instance.Get()));
    instance->CallDueEndCallbacks();
}

void DlgExecutor::RemoveAllInstances() {
    // Ids are collected first, since each removal changes the list. One that has gone by its turn
    // is ignored, and an id held by two instances is collected twice and removes both.
    std::vector<int32_t> ids;
    for (const Ptr<DlgInstance>& held : mInstances)
        ids.push_back(held->GetUniqueID());
    for (int32_t id : ids)
        RemoveInstance(id);
}

void DlgExecutor::StopAll() {
    std::vector<int32_t> ids;
    for (const Ptr<DlgInstance>& held : mInstances)
        ids.push_back(held->GetUniqueID());
    for (int32_t id : ids)
        StopInstance(id, true, false);
}

void DlgExecutor::StopAfterNodeCompletes(int32_t id, bool secondFlag) {
    if (Ptr<DlgInstance> instance = FindInstance(id))
        instance->SetStopAfterNode(secondFlag);
}

void DlgExecutor::PauseInstance(int32_t id) {
    Ptr<DlgInstance> instance = FindInstance(id);
    if (!instance)
        return;
    instance->SetRuntimeFlag(kIsPaused, true);
    // The pause flag sits on the outer run, which Update checks, while the node to pause is the
    // one playing deepest inside it.
    instance->GetInnermostInstance()->PauseCurrentNode();
    PauseOfferedChoiceConditions(*instance);
}

void DlgExecutor::ResumeInstance(int32_t id) {
    Ptr<DlgInstance> instance = FindInstance(id);
    if (!instance)
        return;
    instance->SetRuntimeFlag(kIsPaused, false);
    instance->GetInnermostInstance()->ResumeCurrentNode();
    ResumeOfferedChoiceConditions(*instance);
}

void DlgExecutor::Update() {
    const int32_t mode = GetCommandMode();
    // Callbacks and scripts run inside may start or remove instances: walk a counted snapshot.
    const std::vector<Ptr<DlgInstance>> snapshot = mInstances;
    std::vector<Ptr<DlgInstance>> finished;
    for (const Ptr<DlgInstance>& instance : snapshot) {
        // An instance earlier in the snapshot may have removed this one.
        if (!Contains(instance.Get()) || instance->GetRuntimeFlag(kIsPaused))
            continue;
        bool ended = false;
        bool carriedOut = false;
        // Goes round again only after a command was carried out. After a jump, say, the first
        // cycle moves the run and the second processes the new node; with no command one cycle is
        // enough.
        for (int32_t cycle = 0; cycle < kMaxCyclesPerUpdate; ++cycle) {
            if (instance->Process() == DlgInstance::eFinished) {
                ended = true;
                break;
            }
            carriedOut = instance->HandlePendingCommand(mode);
            if (!carriedOut)
                break;
        }
        if (ended) {
            finished.push_back(instance);
        } else if (carriedOut) {
            ConsoleReport(kConsoleLevelError, nullptr,
                          "Warning, dialog instance %d appears to be in an infinite loop w/o a node that relinquishes "
                          "control.  Terminating.",
                          int(instance->GetUniqueID()));
            finished.push_back(instance);
        }
    }
    // Removed after the walk, so no end code runs between the processing of two instances on
    // account of a finished one.
    for (const Ptr<DlgInstance>& instance : finished)
        RemoveInstance(instance);
    std::vector<int32_t> pending;
    // Swapped out first: a removal asked for by end code during this loop waits for the next
    // Update.
    pending.swap(mPendingRemovals);
    for (int32_t id : pending)
        RemoveInstance(id);
}

// ---- Manager ---------------------------------------------------------------------------------------

DlgManager::DlgManager() { mModeFlags |= kModeFlagsManager; }

// The manager for when the system is off: it refuses new instances and is taken off the periodic
// list, so callers of Get need no null test.
DlgManager::DlgManager(Least) {
    mModeFlags |= kModeFlagsManager;
    mbTakesInstances = false;
    PeriodicList::Remove(this);
}

DlgManager& DlgManager::Get() {
    if (gpManager)
        return *gpManager;
    // Made once and kept for the process: nothing it holds needs an end.
    static DlgManager& sLeast = *new DlgManager(Least());
    return sLeast;
}

void DlgManager::SetAllowEndlessLangAliasChain(bool on) {
    // Without effect on the manager used while the system is off, so no setting lingers there.
    if (mbTakesInstances)
        mBehaviorFlags =
            on ? (mBehaviorFlags | kAllowEndlessLangAliasChain) : (mBehaviorFlags & ~kAllowEndlessLangAliasChain);
}

void DlgManager::Initialize() {
    if (gpManager || !IsDialogSystem20Enabled())
        return;
    // Set before the registrations, so code they run already gets this manager from Get.
    gpManager = new DlgManager();
    RegisterDlgChainContexts();
    DlgClassRegistry::RegisterAll();
    gpManager->mbInitialized = true;
}

void DlgManager::Shutdown() {
    DlgManager* manager = gpManager;
    if (!manager || !manager->mbInitialized)
        return;
    // The order counts: instances are removed while the node classes are still registered and Get
    // still returns this manager. Left to the executor's destructor, their ends would no longer
    // reach DlgManager::OnInstanceEnd.
    ClearNodeScriptCallbacks();
    manager->RemoveAllInstances();
    DlgClassRegistry::Clear();
    manager->mbInitialized = false;
    // Cleared before the delete, so Get does not hand out a manager being destroyed.
    gpManager = nullptr;
    delete manager;
}

void DlgManager::ClearRuntimeState() {
    if (PropertySet* state = GetOrCreateRuntimePropertySet(String(DlgContext::kStateSetName)).Get())
        state->ClearKeys(false);
}

void DlgManager::Update() {
    mbUpdating = true;
    for (const Ptr<DlgInstance>& instance : GetInstances())
        UpdateChoiceLists(*instance);
    DlgExecutor::Update();
    // Lowered before the queue is worked off; otherwise StopInstance would only queue each stop
    // again.
    mbUpdating = false;
    std::vector<StopCommand> queue;
    queue.swap(mStopQueue);
    for (const StopCommand& stop : queue)
        StopInstance(stop.mID, stop.mbNow, stop.mbNotify);
}

void DlgManager::StopInstance(int32_t id, bool now, bool notify) {
    // During the update nothing is stopped on the spot. The request is kept with its arguments and
    // carried out, in order, once all instances were processed.
    if (mbUpdating) {
        mStopQueue.push_back({id, now, notify});
        return;
    }
    DlgExecutor::StopInstance(id, now, notify);
}

void DlgManager::OnInstanceBegin(const Ptr<DlgInstance>& instance) {
    if (instance->GetMode() == DlgContext::eModeExecute)
        CallWithID(GetDlgBeginCallbacks(), instance->GetUniqueID());
}

void DlgManager::OnInstanceEnd(const Ptr<DlgInstance>& instance) {
    // Runs in other modes, such as evaluations, end without any of the steps below.
    if (instance->GetMode() != DlgContext::eModeExecute)
        return;
    // Choice lists and idles go before the callbacks, which thus find the run cleared up. The
    // post-exit scripts come last.
    RemoveChoiceLists(*instance);
    DlgNodeIdle::StopIdlesOfRun(*instance);
    CallWithID(GetDlgEndCallbacks(), instance->GetUniqueID());
    for (const String& code : instance->GetPostExitScriptCalls()) {
        if (!code.empty())
            ExecuteScriptString(code);
    }
}

void DlgManager::SetGamePaused(bool pause) {
    for (const Ptr<DlgInstance>& instance : GetInstances()) {
        // Pausing an earlier instance may have removed this one from the list.
        if (!Contains(instance.Get()))
            continue;
        // An instance paused on its own has only the first flag and is passed over, so it is still
        // paused after the game resumes. A running one gets both flags at the pause and loses both
        // at the resume.
        if (instance->GetRuntimeFlag(kGamePaused) || !instance->GetRuntimeFlag(kIsPaused)) {
            instance->SetRuntimeFlag(kGamePaused, pause);
            if (pause)
                PauseInstance(instance->GetUniqueID());
            else
                ResumeInstance(instance->GetUniqueID());
        }
    }
}

DlgChoreStartScope::DlgChoreStartScope(int32_t instanceID) { DlgManager::Get().SetChoreStartingInstanceID(instanceID); }

// Sets the uninitialized id and not the one held before, so these scopes do not nest: the end of
// an inner one would clear the outer one's id.
DlgChoreStartScope::~DlgChoreStartScope() { DlgManager::Get().SetChoreStartingInstanceID(UID::UninitializedID()); }
