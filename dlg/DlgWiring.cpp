#include "dlg/DlgWiring.h"

#include "dlg/DialogSystemVersion.h"
#include "script/DlgServices.h"

namespace {

class DlgFolderServices final : public DlgServices {
public:
    void ResetDialogSystemVersion() override { ::ResetDialogSystemVersion(); }
    bool IsDialogSystem20Enabled() override { return ::IsDialogSystem20Enabled(); }
    void EnableDialogSystem20(bool on) override { ::EnableDialogSystem20(on); }
};

DlgFolderServices gDlgServices;

} // namespace

void InstallDlgFolder() { DlgServices::Install(&gDlgServices); }
