#pragma once
#include "script/DlgServices.h"

// What the dialog-graph folder provides to the folders below it (so far the dialog-system switch).
// Tests derive from it to watch single entries.
class DlgFolderServices : public DlgServices {
public:
    void ResetDialogSystemVersion() override;
    bool IsDialogSystem20Enabled() override;
    void EnableDialogSystem20(bool on) override;
};

// Installs the folder's services. Idempotent.
void InstallDlgFolder();
