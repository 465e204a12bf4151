#include "dlg/DlgWiring.h"

#include "dlg/DialogSystemVersion.h"

void DlgFolderServices::ResetDialogSystemVersion() { ::ResetDialogSystemVersion(); }
bool DlgFolderServices::IsDialogSystem20Enabled() { return ::IsDialogSystem20Enabled(); }
void DlgFolderServices::EnableDialogSystem20(bool on) { ::EnableDialogSystem20(on); }

namespace {
DlgFolderServices gDlgServices;
} // namespace

void InstallDlgFolder() { DlgServices::Install(&gDlgServices); }
