#include "dlg/DlgWiring.h"

#include "dlg/DialogSystemVersion.h"
#include "dlg/Dlg.h"
#include "dlg/DlgNode.h"
#include "dlg/DlgNodeChore.h"
#include "dlg/DlgNodeExchange.h"
#include "meta/RegisteredTypes.h"

void DlgFolderServices::ResetDialogSystemVersion() { ::ResetDialogSystemVersion(); }
bool DlgFolderServices::IsDialogSystem20Enabled() { return ::IsDialogSystem20Enabled(); }
void DlgFolderServices::EnableDialogSystem20(bool on) { ::EnableDialogSystem20(on); }
void DlgFolderServices::OnGameLanguageChanged(const String& language) { Dlg::OnGameLanguageChanged(language); }
void DlgFolderServices::InitializeDlgManager() { DlgManager::Initialize(); }
void DlgFolderServices::ShutdownDlgManager() { DlgManager::Shutdown(); }

LanguageDB* DlgFolderServices::GetDlgLanguageDB(Dlg* dlg) { return dlg ? dlg->GetLanguageDB() : nullptr; }

bool DlgFolderServices::FindDlgHandleForLanguageDB(LanguageDB* database, HandleBase& out) {
    Dlg* dlg = Dlg::FindDlgByLanguageDB(database);
    if (!dlg)
        return false;
    out.SetObject(dlg->mName, GetTypeDescription<Dlg>());
    return !out.IsNull();
}

int32_t DlgFolderServices::GetChoreStartingInstanceID() {
    DlgManager* manager = DlgManager::Get();
    return manager ? manager->GetChoreStartingInstanceID() : -1;
}

bool DlgFolderServices::AllowsEndlessLanguageAliasChain() {
    DlgManager* manager = DlgManager::Get();
    return manager && manager->AllowsEndlessLangAliasChain();
}

namespace {
DlgFolderServices gDlgServices;
} // namespace

void InstallDlgFolderTypes() {
    SetExternalTypeGetter("Dlg", &GetDlgDescription);
    SetExternalTypeGetter("DlgNodeExchange", &GetTypeDescription<DlgNodeExchange>);
    SetExternalTypeGetter("DlgNodeText", &GetTypeDescription<DlgNodeText>);
    SetExternalTypeGetter("DlgNodeChore", &GetTypeDescription<DlgNodeChore>);
    SetExternalTypeGetter("DlgNodeIdle", &GetTypeDescription<DlgNodeIdle>);
}

void InstallDlgFolder() {
    DlgServices::Install(&gDlgServices);
    InstallDlgFolderTypes();
}
