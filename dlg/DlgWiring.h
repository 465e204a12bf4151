#pragma once
#include "script/DlgServices.h"

// What the dialog-graph folder provides to the folders below it: the dialog-system switch, the
// manager's start and settings, and the graphs' language databases. Tests derive from it to watch
// single entries.
class DlgFolderServices : public DlgServices {
public:
    void ResetDialogSystemVersion() override;
    bool IsDialogSystem20Enabled() override;
    void EnableDialogSystem20(bool on) override;
    void OnGameLanguageChanged(const String& language) override;
    void SetDialogDebuggingMode(bool on) override;
    void ReloadChoicePresentationProperties() override;
    void InitializeDlgManager() override;
    void ShutdownDlgManager() override;
    void ResetDlgManager() override;
    void SetDlgInstancesPaused(bool paused) override;
    CallbackList* FindDlgInstanceEndCallbacks(int32_t instanceId) override;
    LanguageDB* GetDlgLanguageDB(Dlg* dlg) override;
    bool FindDlgHandleForLanguageDB(LanguageDB* database, HandleBase& out) override;
    int32_t GetChoreStartingInstanceID() override;
    bool AllowsEndlessLanguageAliasChain() override;
};

// Gives the descriptions of the types the folder owns (SetExternalTypeGetter), nothing else: the
// type half of InstallDlgFolder. Idempotent.
void InstallDlgFolderTypes();
// Installs the folder's services and types. Idempotent.
void InstallDlgFolder();
