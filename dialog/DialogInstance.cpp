// One dialog instance: its dialogs by name, its solo item, and the choice queries through its active
// branch. Its background chores and its end are DialogInstance_Chores.cpp.
#include "dialog/DialogInstance.h"

#include "core/Callbacks/FunctionBase.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "meta/IntrinsicTypes.h"

namespace {

// Dialogs and solo items ask for background chores at this priority.
constexpr int32_t kSoloPriority = -998;

} // namespace

// The id is still -1 after construction. Each dialog and item instance is handed mID when it is
// created, so the id has to be set before StartDialog, PlaySoloItem or SetActiveBranch is called.
DialogInstance::DialogInstance(const Handle<DialogResource>& resource, FunctionBase* newChoiceCallback)
    : mhResource(resource), mpNewChoiceCallback(newChoiceCallback) {}

DialogResource* DialogInstance::GetResource() const { return mhResource.Get(); }

// A dialog entered before is taken from the map and evaluated again; the branch argument counts
// only when the dialog is created here.
void DialogInstance::StartDialog(const String& name, const String& branch) {
    DialogRunScope scope;
    if (mpSoloItemInstance) {
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDialogSystem,
                      "dialog \"%s\" not started: a solo item plays in this instance", name.c_str());
        return;
    }
    // Without a resource the instance ends at once, so whoever waits on the end callbacks still
    // hears of it.
    if (!GetResource()) {
        Finish();
        return;
    }
    // Set before the lookup and Evaluate, so that queries made while the dialog evaluates already
    // reach it as the active one.
    mActiveDialogName = name;
    DialogDialogInstance* dialog = nullptr;
    auto found = mDialogInstances.find(name);
    dialog = found != mDialogInstances.end() ? found->second : CreateDialogInstance(name, branch);
    if (dialog)
        dialog->Evaluate();
}

// A solo item may start beside an active dialog: Update then advances both, while
// GetCurrentItemInstance and EndCurrentExchange prefer the solo item.
void DialogInstance::PlaySoloItem(const String& name) {
    DialogRunScope scope;
    if (mpSoloItemInstance) {
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDialogSystem,
                      "solo item \"%s\" not started: another plays in this instance", name.c_str());
        return;
    }
    DialogResource* resource = GetResource();
    DialogItem* item = resource ? resource->FindItemByName(name, true) : nullptr;
    if (!item) {
        Finish();
        return;
    }
    // Stored before it plays, because the scripts and UI calls of its first exchange may ask this
    // instance for the current item.
    mpSoloItemInstance = new DialogItemInstance(item, String(), mID, kSoloPriority);
    mpSoloItemInstance->PlayNextExchange();
}

// Returns a new instance even when the name resolves to no dialog; its element is then null. An
// entry already under this name is replaced, not reused.
DialogDialogInstance* DialogInstance::CreateDialogInstance(const String& name, const String& branch) {
    DialogResource* resource = GetResource();
    DialogDialog* dialog = resource ? resource->FindDialogByName(name) : nullptr;
    auto* instance = new DialogDialogInstance(dialog, String(), mID, kSoloPriority, branch);
    auto found = mDialogInstances.find(name);
    if (found != mDialogInstances.end()) {
        DialogDialogInstance* replaced = found->second;
        found->second = instance;
        // Retired rather than deleted, since one of its methods may still be on the call stack;
        // the map already points to the new instance.
        DialogRunScope::Retire(replaced);
    } else {
        mDialogInstances[name] = instance;
    }
    return instance;
}

// Scans the map because it compares the element's own name, ignoring case, and not the key.
// Entries without an element are passed over.
DialogDialogInstance* DialogInstance::FindDialogInstanceByName(const String& name) const {
    for (const auto& entry : mDialogInstances) {
        if (entry.second && entry.second->mpElement && entry.second->mpElement->mName.EqualsIgnoreCase(name))
            return entry.second;
    }
    return nullptr;
}

// Moves a dialog to a branch without making it the active one: mActiveDialogName stays as it is
// and nothing is evaluated here. A later StartDialog under the same key picks the dialog up.
void DialogInstance::SetActiveBranch(const String& dialogName, const String& branchName) {
    DialogRunScope scope;
    DialogDialogInstance* dialog = FindDialogInstanceByName(dialogName);
    if (!dialog)
        dialog = CreateDialogInstance(dialogName, String());
    dialog->JumpToBranch(branchName);
}

void DialogInstance::Update() {
    DialogRunScope scope;
    // The active dialog is looked up again after its update, as that may have switched to another
    // dialog; the end of one that is no longer active does not end the instance.
    if (DialogDialogInstance* active = GetActiveDialogInstance()) {
        active->Update();
        // Retired dialogs outlive this run scope: the flag is safe to read before the lookup.
        if (active->mbFinished && GetActiveDialogInstance() == active) {
            // The dialogs leave the map before Finish, so the end callbacks no longer find them.
            DeleteDialogInstances();
            Finish();
        }
    }
    if (DialogItemInstance* solo = mpSoloItemInstance) {
        solo->Update();
        String link;
        // The exit branch is available only once the item's Exit has run. A solo item has no
        // dialog to branch in, so the link is read and dropped.
        if (mpSoloItemInstance == solo && solo->GetExitBranch(link)) {
            // Cleared before Finish, because PlaySoloItem refuses to start while this pointer is
            // set and an end callback may start another item.
            mpSoloItemInstance = nullptr;
            DialogRunScope::Retire(solo);
            Finish();
        }
    }
}

void DialogInstance::Finish() {
    // The id under which the manager holds it now (callbacks may look it up again).
    int32_t id = DialogManager::Get().GetInstanceID(this);
    // The manager does not hold this instance under any id, so the callbacks get the instance's
    // own.
    if (id == -1)
        id = mID;
    mbFinished = true;
    // Cleared before the callbacks run, so they see no active dialog.
    mActiveDialogName = String();
    mEndCallbacks.Call(&id, ::GetTypeDescription<int32_t>());
}

// For a solo item this only marks the exchange as done; its exit side runs in the next Update.
void DialogInstance::EndCurrentExchange() {
    DialogRunScope scope;
    if (mpSoloItemInstance)
        mpSoloItemInstance->OnExchangeEnd(true);
    else if (DialogDialogInstance* active = GetActiveDialogInstance())
        active->NotifyExchangeEnd();
}

void DialogInstance::DeleteDialogInstances() {
    std::map<String, DialogDialogInstance*> dialogs;
    // The member map is emptied first, so a lookup made while the dialogs retire cannot return one
    // of them.
    dialogs.swap(mDialogInstances);
    for (auto& entry : dialogs)
        DialogRunScope::Retire(entry.second);
}

void DialogInstance::NotifyNewChoice() {
    if (mpNewChoiceCallback) {
        int32_t id = mID;
        mpNewChoiceCallback->Call(&id, ::GetTypeDescription<int32_t>());
    }
}

// Null when no dialog is active, which includes the time after Finish has cleared the name.
DialogDialogInstance* DialogInstance::GetActiveDialogInstance() const {
    if (mActiveDialogName.empty())
        return nullptr;
    auto found = mDialogInstances.find(mActiveDialogName);
    return found == mDialogInstances.end() ? nullptr : found->second;
}

// The choice queries below all go through here; with no active branch they answer with zero or an
// empty value.
DialogBranchInstance* DialogInstance::GetActiveBranchInstance() const {
    DialogDialogInstance* active = GetActiveDialogInstance();
    return active ? active->GetCurrentBranchInstance() : nullptr;
}

DialogItemInstance* DialogInstance::GetCurrentItemInstance() const {
    if (mpSoloItemInstance)
        return mpSoloItemInstance;
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? branch->mpItemInstance : nullptr;
}

int32_t DialogInstance::GetNumChoices() const {
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? branch->GetNumChoices() : 0;
}

String DialogInstance::GetChoiceDispText(int32_t index) const {
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? branch->GetChoiceDispText(index) : String();
}

String DialogInstance::GetChoiceFirstLine(int32_t index) const {
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? branch->GetChoiceFirstLine(index) : String();
}

String DialogInstance::GetChoiceName(int32_t index) const {
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? branch->GetChoiceName(index) : String();
}

Handle<K3Texture> DialogInstance::GetChoiceTexture(int32_t index) const {
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? branch->GetChoiceTexture(index) : Handle<K3Texture>();
}

Symbol DialogInstance::GetChoiceUserData(int32_t index) const {
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? branch->GetChoiceUserData(index) : Symbol();
}

// The scope keeps a dialog retired as a result of the choice alive until the branch's own call has
// returned.
void DialogInstance::SelectChoice(int32_t index) {
    DialogRunScope scope;
    if (DialogBranchInstance* branch = GetActiveBranchInstance())
        branch->SelectChoice(index);
}
