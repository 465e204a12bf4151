/*
 * Plays a conversation as a stack of branch instances, each taking its enter item, its choices and
 * its exit item in turn. The dialog's Update drives the top branch, then acts on what the branch
 * left behind: an exit trigger, a finished state or a link to jump to. One level down, the branch
 * does the same with its item instance, evaluating again, exiting or jumping once the item is
 * over. Steps can run script that drops the very objects in use, so drops go through Retire and
 * mbRetired is checked before going on.
 */
#include "dialog/DialogRuntime.h"

#include "chore/Chore.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogUI.h"
#include "meta/PropertySet.h"
#include "meta/RuntimePropertySets.h"
#include "script/ScriptRun.h"

// ---- Retiring ----

namespace {

// Number of open scopes. Above zero, Retire queues; at zero it deletes on the spot.
int32_t gRunDepth = 0;

// A static inside a function is built on first use, so the order in which globals are initialised
// does not matter.
std::vector<DialogRunObject*>& Retired() {
    static std::vector<DialogRunObject*> sRetired;
    return sRetired;
}

std::vector<DialogInstance*>& RetiredInstances() {
    static std::vector<DialogInstance*> sRetired;
    return sRetired;
}

} // namespace

DialogRunScope::DialogRunScope() { ++gRunDepth; }

// Example: SelectChoice opens a scope (depth 1) and PlayItem another (depth 2). An item dropped
// there is queued, survives PlayItem's close (back to 1) and is deleted when SelectChoice's scope
// closes at 0.
DialogRunScope::~DialogRunScope() {
    if (--gRunDepth > 0)
        return;
    // Deleting may retire more (an item instance's owner tidying up): keep going until none is left,
    // inside a scope of our own so that nothing recurses into this loop.
    ++gRunDepth;
    // Both lists are looked at anew each round, because a destructor may add to either.
    while (!Retired().empty() || !RetiredInstances().empty()) {
        if (!RetiredInstances().empty()) {
            DialogInstance* instance = RetiredInstances().back();
            RetiredInstances().pop_back();
            delete instance;
            continue;
        }
        // The entry leaves the list before the delete: the destructor may push onto the same
        // vector, and a later pop_back would then take the wrong entry.
        DialogRunObject* object = Retired().back();
        Retired().pop_back();
        delete object;
    }
    --gRunDepth;
}

void DialogRunScope::Retire(DialogRunObject* object) {
    if (!object)
        return;
    if (gRunDepth > 0)
        Retired().push_back(object);
    else
        delete object;
}

void DialogRunScope::Retire(DialogInstance* instance) {
    if (!instance)
        return;
    if (gRunDepth > 0)
        RetiredInstances().push_back(instance);
    else
        delete instance;
}

bool DialogRunScope::IsInside() { return gRunDepth > 0; }

PropertySet* DialogGetRunState(const String& name, DialogBase& element) {
    return DialogGetRunState(Symbol(name.c_str()), element);
}

// The state is a property set nested in the runtime set under this key, so it belongs to the
// runtime set and not to the caller.
PropertySet* DialogGetRunState(const Symbol& key, DialogBase& element) {
    PropertySet* runtime = DialogManager::GetRuntimePropertySetObject();
    if (!runtime)
        return nullptr;
    TypeDescription* type = ::GetTypeDescription<PropertySet>();
    if (!runtime->FindOwnKey(key)) {
        runtime->AddKey(key, type);
        if (auto* state = static_cast<PropertySet*>(runtime->GetKeyValuePtr(key, false)))
            state->AddParent(element.GetDefaultPropertySet(), false);
    }
    // A run state of another type (a damaged save) reads as missing: it is replaced.
    if (runtime->GetKeyType(key) != type) {
        // What the key held is dropped, and the element starts again from its defaults.
        runtime->RemoveKey(key, true);
        runtime->AddKey(key, type);
        if (auto* state = static_cast<PropertySet*>(runtime->GetKeyValuePtr(key, false)))
            state->AddParent(element.GetDefaultPropertySet(), false);
    }
    return static_cast<PropertySet*>(runtime->GetKeyValuePtr(key, false));
}

// ---- Base instance ----

namespace dialog_runtime_keys {

// An unnamed instance is known by its element's id.
template <class T>
String InstanceName(T* element, const String& name) {
    // The branches and items made below pass an empty name, so an element with mUID 57 gets the
    // name "57", and instances of one element made this way share one run state. Without an
    // element the name stays empty.
    return name.empty() && element ? String::FromUInt(element->mUID) : name;
}

} // namespace dialog_runtime_keys

// mRunKey is hashed from mName, which must therefore stay declared before it: members are
// initialised in declaration order. No run state is made here; GetRunState does that on demand.
template <class T>
DialogBaseInstance<T>::DialogBaseInstance(T* element, const String& name, int32_t dialogInstanceID, int32_t priority)
    : mpElement(element), mName(dialog_runtime_keys::InstanceName(element, name)), mRunKey(mName.c_str()),
      mDialogInstanceID(dialogInstanceID), mBGChorePriority(priority) {
    if (PropertySet* runtime = DialogManager::GetRuntimePropertySetObject())
        runtime->UnmarkKey(mRunKey);
}

// A run state that holds keys outlives the instance, for the next instance of the same name to
// pick up. One without keys, or a key of another type, is removed so that empty entries do not
// pile up.
template <class T>
DialogBaseInstance<T>::~DialogBaseInstance() {
    PropertySet* runtime = DialogManager::GetRuntimePropertySetObject();
    if (!runtime)
        return;
    const Symbol& key = mRunKey;
    if (!runtime->FindOwnKey(key))
        return;
    auto* state = static_cast<PropertySet*>(runtime->GetKeyValuePtr(key, false));
    // The order of the tests matters: state comes from an unchecked cast, so the key's type is
    // compared before anything is called through it.
    if (state && runtime->GetKeyType(key) == ::GetTypeDescription<PropertySet>() && state->GetNumKeys(false) > 0) {
        state->PruneInheritedKeys();
        DialogManager::Get().AddPendingPrune(mName);
    } else {
        runtime->RemoveKey(key, true);
    }
}

template <class T>
PropertySet* DialogBaseInstance<T>::GetRunState() {
    return mpElement ? DialogGetRunState(mRunKey, *mpElement) : nullptr;
}

template <class T>
DialogInstance* DialogBaseInstance<T>::GetDialogInstance() const {
    return DialogManager::Get().FindInstance(mDialogInstanceID);
}

// True means a chore was found and this was the one attempt, not that it plays: the owner may be
// gone or already have a chore of that name. An element without a loaded chore does not count as
// an attempt, so a later call looks again.
template <class T>
bool DialogBaseInstance<T>::StartElementBGChore() {
    if (mbBGChoreTried || !mpElement)
        return false;
    Handle<Chore> chore = mpElement->GetBackgroundChore(false);
    if (chore.GetObjectName().empty() || !chore.HasObject())
        return false;
    DialogInstance* owner = GetDialogInstance();
    const String name = chore.GetObjectName();
    if (owner &&
        ((DialogManager::Get().mFlags & DialogManager::kDialogFlagBGChoreVersion2) || !owner->HasBGChore(name))) {
        owner->StartBGChore(name, mBGChorePriority);
        // Set only when this instance did the starting, so that it does not release a chore that
        // another element started.
        mbBGChoreStarted = true;
    }
    mbBGChoreTried = true;
    return true;
}

// mbBGChoreTried stays set, so the chore does not start again by itself. Pause and LeaveForJump
// clear the flag where a restart is wanted.
template <class T>
void DialogBaseInstance<T>::StopElementBGChore() {
    if (!mbBGChoreStarted)
        return;
    if (DialogInstance* owner = GetDialogInstance()) {
        if (mpElement)
            owner->ReleaseBGChore(mpElement->mhBackgroundChore.GetObjectName());
    }
    mbBGChoreStarted = false;
}

template <class T>
TypeDescription* DialogBaseInstance<T>::GetTypeDescription() {
    return ::GetTypeDescription<DialogBaseInstance<T>>();
}

// The template's members are defined in this source file, so other sources can link only against
// the instantiations listed here. A further element type needs its own line.
template class DialogBaseInstance<DialogDialog>;
template class DialogBaseInstance<DialogBranch>;
template class DialogBaseInstance<DialogItem>;

// ---- Dialog instance of one DialogDialog ----

DialogDialogInstance::DialogDialogInstance(DialogDialog* dialog, const String& name, int32_t dialogInstanceID,
                                           int32_t priority, const String& startBranch)
    : DialogBaseInstance<DialogDialog>(dialog, name, dialogInstanceID, priority) {
    if (!dialog)
        return;
    // A named branch that is not found does not fall back to the default one: the stack stays
    // empty, and the first Evaluate ends the dialog.
    DialogBranch* branch = startBranch.empty() ? dialog->GetStartBranch() : dialog->FindBranchByName(startBranch);
    if (branch)
        Push(branch);
}

DialogDialogInstance::~DialogDialogInstance() {
    StopBGChore();
    ClearBranches();
}

void DialogDialogInstance::Push(DialogBranch* branch) {
    // The depth is counted before the push. With a dialog priority of 100 the first branch gets
    // 120 and its items 130, the branch stacked on it 140 and its items 150, so deeper elements
    // get higher numbers.
    const int32_t depth = GetDepth() + 1;
    mBranchStack.push_back(
        new DialogBranchInstance(branch, String(), mDialogInstanceID, mBGChorePriority + 20 * depth));
}

// Reached in two ways: Evaluate finds no branch left, or the top branch leaves with trigger 2.
void DialogDialogInstance::End() {
    StopBGChore();
    ClearBranches();
    mbFinished = true;
}

void DialogDialogInstance::Evaluate() {
    DialogRunScope scope;
    if (!mBranchStack.empty() && mBranchStack.back()) {
        StartBGChore();
        mBranchStack.back()->Evaluate();
    } else {
        End();
    }
}

DialogBranchInstance* DialogDialogInstance::GetCurrentBranchInstance() const {
    return mBranchStack.empty() ? nullptr : mBranchStack.back();
}

// Drops the whole stack, unlike a link followed in Update, which stacks the target on top of the
// current branch. The new branch is only pushed; it does nothing until it is evaluated.
void DialogDialogInstance::JumpToBranch(const String& name) {
    DialogRunScope scope;
    ClearBranches();
    if (mpElement) {
        if (DialogBranch* branch = mpElement->FindBranchByName(name))
            Push(branch);
    }
}

void DialogDialogInstance::PopBranch() {
    DialogRunScope scope;
    if (!mBranchStack.empty()) {
        DialogBranchInstance* top = mBranchStack.back();
        mBranchStack.pop_back();
        // A call of this branch may still be running further up the call stack; the mark makes it
        // stop at its next check, while the open scope keeps the object alive until then.
        top->MarkRetired();
        DialogRunScope::Retire(top);
    }
    // The branch below carries on with its flags intact, so its enter script is not run again.
    // With none below, this ends the dialog.
    Evaluate();
}

void DialogDialogInstance::NotifyExchangeEnd() {
    DialogRunScope scope;
    if (DialogBranchInstance* top = GetCurrentBranchInstance())
        top->NotifyExchangeEnd();
}

// The stack is swapped out first, so code reached from a destructor sees an empty stack and cannot
// disturb the walk. The top branch goes first.
void DialogDialogInstance::ClearBranches() {
    std::vector<DialogBranchInstance*> stack;
    stack.swap(mBranchStack);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        (*it)->MarkRetired();
        DialogRunScope::Retire(*it);
    }
}

void DialogDialogInstance::Pause() {
    if (mbPaused)
        return;
    mbPaused = true;
    StopBGChore();
    // Without this, Resume could not start the chore again, as StartElementBGChore returns at once
    // after an attempt.
    mbBGChoreTried = false;
    // Walks a copy, so that a change to mBranchStack during the loop does not invalidate the
    // iterators.
    for (DialogBranchInstance* branch : std::vector<DialogBranchInstance*>(mBranchStack))
        branch->Pause();
}

void DialogDialogInstance::Resume() {
    if (!mbPaused)
        return;
    StartBGChore();
    for (DialogBranchInstance* branch : std::vector<DialogBranchInstance*>(mBranchStack))
        branch->Resume();
    mbPaused = false;
}

void DialogDialogInstance::Update() {
    DialogRunScope scope;
    DialogBranchInstance* top = GetCurrentBranchInstance();
    if (!top)
        return;
    top->Update();
    // A script of the update may have replaced the stack: only the same top is consumed.
    if (GetCurrentBranchInstance() != top)
        return;
    // The trigger is read before the state because Exit sets eFinished whatever the trigger: 2
    // ends the dialog, 1 pops the branch, and 0 leaves the decision to mState.
    const int32_t trigger = top->mFinalExitTrigger;
    if (trigger == 2) {
        End();
        return;
    }
    if (trigger == 1) {
        PopBranch();
        return;
    }
    if (trigger != 0)
        return;
    if (top->mState == DialogBranchInstance::eFinished) {
        PopBranch();
    } else if (top->mState == DialogBranchInstance::eJump) {
        DialogBranch* target = mpElement ? mpElement->FindBranchByName(top->mLink) : nullptr;
        // The current branch stays on the stack beneath the target. If "start" links to "shop",
        // the stack is start, shop; when shop finishes it is popped, and start is evaluated again.
        if (target) {
            top->LeaveForJump();
            Push(target);
            Evaluate();
        } else {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryDialogSystem,
                          "dialog \"%s\": branch link \"%s\" names no branch; leaving the branch",
                          mpElement ? mpElement->mName.c_str() : "", top->mLink.c_str());
            PopBranch();
        }
    }
}

// ---- Branch instance ----

DialogBranchInstance::DialogBranchInstance(DialogBranch* branch, const String& name, int32_t dialogInstanceID,
                                           int32_t priority)
    : DialogBaseInstance<DialogBranch>(branch, name, dialogInstanceID, priority) {}

DialogBranchInstance::~DialogBranchInstance() {
    StopBGChore();
    ClearChoices();
    DropItemInstance();
}

// The pointer is cleared first because Retire deletes at once outside a scope, and code run by the
// destructor must not find the dying item here.
void DialogBranchInstance::DropItemInstance() {
    DialogItemInstance* item = mpItemInstance;
    mpItemInstance = nullptr;
    DialogRunScope::Retire(item);
}

// The visitor answers true to go on and false to stop. Ids that resolve to no item are passed
// over.
template <class Visit>
void DialogBranchInstance::ForEachItem(DialogBranch::ItemList list, Visit visit) {
    if (!mpElement || !mpElement->GetResource())
        return;
    // A copy: a script run by a play test must not invalidate the walk.
    const DArray<int32_t> ids = mpElement->GetList(list);
    for (int32_t id : ids) {
        if (DialogItem* item = mpElement->GetResource()->GetItem(id)) {
            if (!visit(*item))
                return;
        }
    }
}

// The first item in list order that is playable and not a fallback. Nothing is cached, so the
// answer can differ between calls as the play tests change.
DialogItem* DialogBranchInstance::FindRegular(DialogBranch::ItemList list) {
    DialogItem* found = nullptr;
    ForEachItem(list, [&](DialogItem& item) {
        if (!item.mbFallbackModeOn && CanPlay(item))
            found = &item;
        return found == nullptr;
    });
    return found;
}

// An item whose mFallbackInput is 0 takes the condition of its own list: 1 for enter items, 2 for
// choices, 3 for exit items.
DialogItem* DialogBranchInstance::FindFallback(DialogBranch::ItemList list, int32_t defaultCondition) {
    DialogItem* found = nullptr;
    ForEachItem(list, [&](DialogItem& item) {
        if (item.mbFallbackModeOn && CanPlay(item) &&
            IsFallbackConditionMet(item.mFallbackInput == 0 ? defaultCondition : item.mFallbackInput))
            found = &item;
        return found == nullptr;
    });
    return found;
}

DialogItem* DialogBranchInstance::FindEnterItem() {
    // Under this flag the first listed enter item is taken as it is, with neither its play test
    // nor its fallback mode looked at.
    if (DialogManager::Get().mFlags & DialogManager::kDialogFlagBCEnterItem) {
        if (!mpElement || !mpElement->GetResource() || mpElement->mEnterItems.GetSize() == 0)
            return nullptr;
        return mpElement->GetResource()->GetItem(mpElement->mEnterItems[0]);
    }
    return FindRegular(DialogBranch::eEnterItems);
}

DialogItem* DialogBranchInstance::FindFallbackEnterItem() { return FindFallback(DialogBranch::eEnterItems, 1); }
DialogItem* DialogBranchInstance::FindExitItem() { return FindRegular(DialogBranch::eExitItems); }
DialogItem* DialogBranchInstance::FindFallbackExitItem() { return FindFallback(DialogBranch::eExitItems, 3); }

// Each condition asks whether a list has no regular item to offer, and an item may name another
// list's: an exit item with 2 plays only while no regular choice is playable. Only the regular
// finders are called, so fallbacks cannot recurse into each other. Other values are never met.
bool DialogBranchInstance::IsFallbackConditionMet(int32_t condition) {
    switch (condition) {
    case 1:
        return FindEnterItem() == nullptr;
    case 2:
        return FindRegular(DialogBranch::eChoices) == nullptr;
    case 3:
        return FindExitItem() == nullptr;
    default:
        return false;
    }
}

namespace {
DialogBranchInstance::ScriptRunner sScriptRunner = nullptr;
} // namespace

void DialogBranchInstance::SetScriptRunnerForTests(ScriptRunner runner) { sScriptRunner = runner; }

// Touches no member. Callers look at mbRetired afterwards, since the script may have dropped the
// branch.
void DialogBranchInstance::RunScript(const String& text) {
    if (text.empty())
        return;
    if (sScriptRunner)
        sScriptRunner(text);
    else
        ExecuteScriptString(text);
}

// A short-lived instance will do, because the progress to reset is kept in the run state under the
// element's id and not in the instance.
void DialogBranchInstance::ResetItem(DialogItem* item) {
    DialogItemInstance reset(item, String(), mDialogInstanceID, mBGChorePriority + 10);
    reset.ResetExchanges();
}

void DialogBranchInstance::PlayItem(DialogItem* item) {
    DialogRunScope scope;
    DropItemInstance();
    // The member is set before the first exchange plays, so that a NotifyExchangeEnd arriving
    // during that call reaches the new item.
    mpItemInstance = new DialogItemInstance(item, String(), mDialogInstanceID, mBGChorePriority + 10);
    DialogItemInstance* playing = mpItemInstance;
    playing->PlayNextExchange();
}

void DialogBranchInstance::SelectChoice(int32_t index) {
    if (index < 0 || index >= GetNumChoices())
        return;
    DialogRunScope scope;
    PlayItem(mChoices[index]);
    // mPlayingKind tells Update which stage the item completes. A chosen item completes none, so
    // without a link or trigger the choices are gathered afresh after it.
    if (!mbRetired)
        mPlayingKind = eChosenItem;
}

void DialogBranchInstance::NotifyExchangeEnd() {
    if (mpItemInstance)
        mpItemInstance->OnExchangeEnd(true);
}

// Each call goes on until there is an item to play, choices to offer or nothing left, then
// returns. Update calls it again when an item is over, and the done flags keep finished stages
// from repeating.
void DialogBranchInstance::Evaluate() {
    DialogRunScope scope;
    mState = eRunning;
    StartBGChore();
    // Once per instance: a branch entered by a new push resets its items, while one returned to
    // after a pop keeps their progress.
    if (!mbItemsReset) {
        for (DialogBranch::ItemList list :
             {DialogBranch::eChoices, DialogBranch::eEnterItems, DialogBranch::eExitItems}) {
            ForEachItem(list, [&](DialogItem& item) {
                if (item.mbResetCurExchangeOnBranchReEntry)
                    ResetItem(&item);
                return true;
            });
        }
        mbItemsReset = true;
    }
    if (!mbEntered) {
        // Set ahead of the callback and the script, so an Evaluate from within either does not
        // begin the branch twice.
        mbEntered = true;
        DialogUI::Get().CallBranchBegin(mDialogInstanceID);
        if (mbRetired)
            return;
        RunScript(mpElement ? mpElement->mEnterScript : String());
        if (mbRetired)
            return;
    }
    DialogItem* item = FindEnterItem();
    if (!item)
        item = FindFallbackEnterItem();
    if (!mbEnterItemDone && item) {
        PlayItem(item);
        if (!mbRetired)
            mPlayingKind = eEnterItem;
        return;
    }
    // Also set when no enter item was found, so one that becomes playable later no longer plays in
    // this instance.
    mbEnterItemDone = true;
    ClearChoices();
    ForEachItem(DialogBranch::eChoices, [&](DialogItem& choice) {
        if (!choice.mbFallbackModeOn && CanPlay(choice))
            mChoices.push_back(&choice);
        return true;
    });
    // Fallback choices are considered only when no regular one is playable, and all whose
    // condition is met are offered, not just the first.
    if (mChoices.empty()) {
        ForEachItem(DialogBranch::eChoices, [&](DialogItem& choice) {
            if (choice.mbFallbackModeOn && CanPlay(choice) &&
                IsFallbackConditionMet(choice.mFallbackInput == 0 ? 2 : choice.mFallbackInput))
                mChoices.push_back(&choice);
            return true;
        });
    }
    if (mbRetired)
        return;
    if (mChoices.empty()) {
        Exit();
    } else if (DialogInstance* owner = GetDialogInstance()) {
        owner->NotifyNewChoice();
    }
}

// May run twice: the first call starts the exit item and returns, and Update calls again once that
// item is over. Without an exit item to play, one call goes straight through to the script and the
// end.
void DialogBranchInstance::Exit() {
    DialogRunScope scope;
    DialogItem* item = FindExitItem();
    if (!item)
        item = FindFallbackExitItem();
    if (!mbExitItemDone && item) {
        PlayItem(item);
        if (!mbRetired)
            mPlayingKind = eExitItem;
        return;
    }
    if (!mbExitScriptRun) {
        mbExitScriptRun = true;
        RunScript(mpElement ? mpElement->mExitScript : String());
        if (mbRetired)
            return;
    }
    DialogUI::Get().CallBranchEnd(mDialogInstanceID);
    if (mbRetired)
        return;
    StopBGChore();
    int32_t trigger = mPendingExitTrigger;
    if (trigger < 0 || trigger > 2) {
        // A trigger from the file outside 0-2 would leave the dialog stuck: it leaves the branch.
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDialogSystem,
                      "branch \"%s\": exit trigger %d is not 0, 1 or 2; leaving the branch",
                      mpElement ? mpElement->mName.c_str() : "", trigger);
        trigger = 1;
    }
    // The branch does not pop itself; it leaves these two for the dialog's Update, which reads
    // them after the branch's own Update or, if Exit came from an Evaluate, on a later pass.
    mFinalExitTrigger = trigger;
    mState = eFinished;
}

void DialogBranchInstance::Update() {
    DialogRunScope scope;
    // Between items, while choices wait for example, only a requested jump moves the branch on.
    if (!mpItemInstance) {
        if (!mPendingJump.empty()) {
            mLink = mPendingJump;
            mState = eJump;
            ClearChoices();
            mPendingJump = String();
        }
        return;
    }
    DialogItemInstance* item = mpItemInstance;
    item->Update();
    // Script run by the item may have dropped this branch or put another item in place; the result
    // of the old one then no longer counts.
    if (mbRetired || mpItemInstance != item)
        return;
    String link;
    if (!item->GetExitBranch(link))
        return;
    // A requested jump takes precedence over the item's own link.
    if (!mPendingJump.empty()) {
        link = mPendingJump;
        mPendingJump = String();
    }
    const int32_t itemTrigger = item->mpElement ? item->mpElement->mExitTrigger : 0;
    // The larger trigger wins: 1 on the element and 2 on the instance give 2, while 1 and 0 give
    // 1. Both are read before the item is dropped below.
    mPendingExitTrigger = itemTrigger < item->mExitTrigger ? item->mExitTrigger : itemTrigger;
    mLink = link;
    mState = eRunning;
    DropItemInstance();
    ClearChoices();
    if (mPlayingKind == eExitItem)
        mbExitItemDone = true;
    else if (mPlayingKind == eEnterItem)
        mbEnterItemDone = true;
    // A trigger outranks a link, and a link outranks a finished exit item. The done flags are set
    // before this, so a branch that jumps away does not replay its enter item on return.
    if (mPendingExitTrigger != 0) {
        Exit();
    } else if (!mLink.empty()) {
        mState = eJump;
        return;
    } else if (mbExitItemDone) {
        Exit();
    }
    if (mbRetired)
        return;
    // Still running without an item means that Exit neither finished the branch nor started an
    // exit item, so the next stage is due. If the owner finished meanwhile, the branch leaves with
    // trigger 2, still by way of its exit item and script.
    if (mState == eRunning && !mpItemInstance) {
        DialogInstance* owner = GetDialogInstance();
        if (owner && owner->mbFinished) {
            mPendingExitTrigger = 2;
            Exit();
        } else {
            Evaluate();
        }
    }
}

String DialogBranchInstance::GetChoiceDispText(int32_t index) {
    if (index < 0 || index >= GetNumChoices())
        return String();
    // A temporary instance answers the question, so the item being played is left alone.
    // GetChoiceFirstLine and GetChoiceTexture work the same way.
    DialogItemInstance query(mChoices[index], String(), mDialogInstanceID, mBGChorePriority + 10);
    return query.GetDisplayText();
}

String DialogBranchInstance::GetChoiceFirstLine(int32_t index) {
    if (index < 0 || index >= GetNumChoices())
        return String();
    DialogItemInstance query(mChoices[index], String(), mDialogInstanceID, mBGChorePriority + 10);
    return query.GetFirstLineText();
}

Handle<K3Texture> DialogBranchInstance::GetChoiceTexture(int32_t index) {
    if (index < 0 || index >= GetNumChoices())
        return Handle<K3Texture>();
    DialogItemInstance query(mChoices[index], String(), mDialogInstanceID, mBGChorePriority + 10);
    return query.GetTexture();
}

String DialogBranchInstance::GetChoiceName(int32_t index) const {
    return index < 0 || index >= GetNumChoices() ? String() : mChoices[index]->mName;
}

Symbol DialogBranchInstance::GetChoiceUserData(int32_t index) const {
    return index < 0 || index >= GetNumChoices() ? Symbol() : mChoices[index]->mUserData;
}

// A persisting chore plays on beneath the target branch. Any other is stopped, and the attempt is
// forgotten so that Evaluate starts it again when the conversation returns here.
void DialogBranchInstance::LeaveForJump() {
    if (mpElement && !mpElement->mPersistBGChore && mbBGChoreStarted) {
        StopBGChore();
        mbBGChoreTried = false;
    }
}

// Concerns the background chore only; the item instance is not touched.
void DialogBranchInstance::Pause() {
    if (mbPaused)
        return;
    mbPaused = true;
    StopBGChore();
    mbBGChoreTried = false;
}

void DialogBranchInstance::Resume() {
    if (!mbPaused)
        return;
    // Takes effect only because Pause cleared mbBGChoreTried.
    StartBGChore();
    mbPaused = false;
}
