/*
 * Forwards the dialog service entries to the DialogManager and DialogUI singletons.
 * InstallDialogFolder hands the one static service object to DialogServices and registers the type
 * getters; calls made through that object then land in the methods here. The services keep no
 * state of their own, so the results reflect the singletons at the time of the call.
 */
#include "dialog/DialogWiring.h"

#include "dialog/DialogInstance.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogUI.h"
#include "dlg/DialogSystemVersion.h"
#include "meta/RegisteredTypes.h"

void DialogFolderServices::ForgetDialogUIFunction() { DialogUI::Get().ClearTestCallback(); }

// The pointer leads into the instance itself and is good only while that instance lives; an
// unknown id gives null.
CallbackList* DialogFolderServices::FindDialogEndCallbacks(int32_t dialogId) {
    DialogInstance* instance = DialogManager::Get().FindInstance(dialogId);
    return instance ? &instance->mEndCallbacks : nullptr;
}

void DialogFolderServices::InitializeDialogManager() {
    // The default property sets are made first, so they exist when the manager initializes.
    DialogBase::CreateDefaultPropertySets();
    DialogManager::Get().Initialize();
}

void DialogFolderServices::UpdateDialogManager() {
    // With the graph system on, the older dialogs do nothing per frame.
    if (!IsDialogSystem20Enabled())
        DialogManager::Get().Update();
}

void DialogFolderServices::DeleteAllDialogInstances() { DialogManager::Get().DeleteAllInstances(); }
// Engine shutdown: nothing of the run stays, and the UI holds no script functions past it.
void DialogFolderServices::ResetDialogManager() {
    DialogManager::Get().Reset();
    DialogUI::Get().ClearAll();
}
void DialogFolderServices::DeleteAllTimedText() { DialogUI::Get().DeleteAllTimedTexts(); }
int32_t DialogFolderServices::GetCurrentDialogID() { return DialogManager::Get().GetActingDialogID(); }
int32_t DialogFolderServices::GetChoreStartingDialogID() { return DialogManager::Get().mChoreOwnerID; }

// On false, shown keeps the caller's value, so the result must be tested before it is used.
bool DialogFolderServices::FindDialogSubtitlesShown(int32_t dialogId, bool& shown) {
    DialogInstance* instance = DialogManager::Get().FindInstance(dialogId);
    if (!instance)
        return false;
    shown = instance->IsSpoken();
    return true;
}

namespace {
DialogFolderServices gDialogServices;
} // namespace

void InstallDialogFolderTypes() {
    SetExternalTypeGetter("DialogResource", &GetDialogResourceDescription);
    SetExternalTypeGetter("DialogItem::EnumPlaybackMode", &GetDialogPlaybackModeDescription);
}

void InstallDialogFolder() {
    DialogServices::Install(&gDialogServices);
    InstallDialogFolderTypes();
}
