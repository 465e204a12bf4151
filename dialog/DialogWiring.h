#pragma once
#include "script/DialogServices.h"

// What the older-dialog folder provides to the folders below it: the manager's start, frame step,
// resets and lookups, the dialog UI's script reference and the timed texts. Tests derive from it to
// watch single entries.
class DialogFolderServices : public DialogServices {
public:
    void ForgetDialogUIFunction() override;
    CallbackList* FindDialogEndCallbacks(int32_t dialogId) override;
    void InitializeDialogManager() override;
    void UpdateDialogManager() override;
    void DeleteAllDialogInstances() override;
    void ResetDialogManager() override;
    void DeleteAllTimedText() override;
    int32_t GetCurrentDialogID() override;
    int32_t GetChoreStartingDialogID() override;
    bool FindDialogSubtitlesShown(int32_t dialogId, bool& shown) override;
};

// Gives meta's external entries the folder owns ("DialogResource", "DialogItem::EnumPlaybackMode")
// their descriptions. Idempotent.
void InstallDialogFolderTypes();
// Installs the folder's services and types. Idempotent.
void InstallDialogFolder();
