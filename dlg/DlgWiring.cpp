/*
 * Connects the dialog-graph code to the folders below it, which reach it through the DlgServices
 * interface and by type name. InstallDlgFolder hands over one static service object and a table of
 * description getters; a service call is then forwarded to a free function, a static of Dlg or
 * DlgNodeChoices, or the DlgManager. The service object keeps no state of its own, so an answer
 * depends on what those targets hold at the time of the call.
 */
#include "dlg/DlgWiring.h"

#include "dlg/DialogSystemVersion.h"
#include "dlg/DlgCondition.h"
#include "dlg/Dlg.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgNode.h"
#include "dlg/DlgNodeChoices.h"
#include "dlg/DlgNodeConditional.h"
#include "dlg/DlgNodeFlow.h"
#include "dlg/DlgNodeParallel.h"
#include "dlg/DlgNodeSequence.h"
#include "dlg/DlgNodeSteering.h"
#include "meta/ContainerReflection.h"
#include "dlg/DlgNodeChore.h"
#include "dlg/DlgNodeExchange.h"
#include "meta/RegisteredTypes.h"

// The leading :: picks the free function. Without it the name would resolve to this member, which
// would call itself without end. The same holds for the other forwards written this way.
void DlgFolderServices::ResetDialogSystemVersion() { ::ResetDialogSystemVersion(); }
bool DlgFolderServices::IsDialogSystem20Enabled() { return ::IsDialogSystem20Enabled(); }
void DlgFolderServices::EnableDialogSystem20(bool on) { ::EnableDialogSystem20(on); }
void DlgFolderServices::OnGameLanguageChanged(const String& language) { Dlg::OnGameLanguageChanged(language); }
void DlgFolderServices::SetDialogDebuggingMode(bool on) { ::SetDialogDebuggingMode(on); }
void DlgFolderServices::ReloadChoicePresentationProperties() { DlgNodeChoices::OnChoicePresentationPreference(); }
void DlgFolderServices::InitializeDlgManager() { DlgManager::Initialize(); }
void DlgFolderServices::ShutdownDlgManager() { DlgManager::Shutdown(); }

// Goes through StopAll on the current manager, not through Shutdown and Initialize.
void DlgFolderServices::ResetDlgManager() { DlgManager::Get().StopAll(); }

void DlgFolderServices::SetDlgInstancesPaused(bool paused) { DlgManager::Get().SetGamePaused(paused); }

CallbackList* DlgFolderServices::FindDlgInstanceEndCallbacks(int32_t instanceId) {
    Ptr<DlgInstance> instance = DlgManager::Get().FindInstance(instanceId);
    // The local Ptr is released on return, so it does not keep the instance, or the list reached
    // through it, alive for the caller. An unknown id gives null.
    return instance ? &instance->GetEndCallbacks() : nullptr;
}

LanguageDB* DlgFolderServices::GetDlgLanguageDB(Dlg* dlg) { return dlg ? dlg->GetLanguageDB() : nullptr; }

bool DlgFolderServices::FindDlgHandleForLanguageDB(LanguageDB* database, HandleBase& out) {
    Dlg* dlg = Dlg::FindDlgByLanguageDB(database);
    if (!dlg)
        return false;
    // out is written only once a dialog is found, so a failed search leaves the caller's handle as
    // it was. The handle is set by the dialog's name, and the answer is true only if that leaves
    // it non-null.
    out.SetObject(dlg->mName, GetTypeDescription<Dlg>());
    return !out.IsNull();
}

int32_t DlgFolderServices::GetChoreStartingInstanceID() { return DlgManager::Get().GetChoreStartingInstanceID(); }

bool DlgFolderServices::AllowsEndlessLanguageAliasChain() { return DlgManager::Get().AllowsEndlessLangAliasChain(); }

namespace {
// Has static storage, so the pointer given to DlgServices::Install stays good until program exit
// and must not be deleted.
DlgFolderServices gDlgServices;
} // namespace

// Pairs a type name with the address of its getter. No getter is called in this function, so the
// order of the entries does not make one description depend on another. The names are plain text
// that the compiler does not check against the types beside them.
void InstallDlgFolderTypes() {
    SetExternalTypeGetter("Dlg", &GetDlgDescription);
    SetExternalTypeGetter("DlgNodeExchange", &GetTypeDescription<DlgNodeExchange>);
    SetExternalTypeGetter("DlgNodeText", &GetTypeDescription<DlgNodeText>);
    SetExternalTypeGetter("DlgNodeChore", &GetTypeDescription<DlgNodeChore>);
    SetExternalTypeGetter("DlgNodeIdle", &GetTypeDescription<DlgNodeIdle>);
    SetExternalTypeGetter("DlgConditionInput", &GetTypeDescription<DlgConditionInput>);
    SetExternalTypeGetter("DlgConditionRule", &GetTypeDescription<DlgConditionRule>);
    SetExternalTypeGetter("DlgConditionTime", &GetTypeDescription<DlgConditionTime>);
    SetExternalTypeGetter("DlgChoice", &GetTypeDescription<DlgChoice>);
    SetExternalTypeGetter("DlgChoicesChildPre", &GetTypeDescription<DlgChoicesChildPre>);
    SetExternalTypeGetter("DlgChoicesChildPost", &GetTypeDescription<DlgChoicesChildPost>);
    SetExternalTypeGetter("DlgNodeChoices", &GetTypeDescription<DlgNodeChoices>);
    SetExternalTypeGetter("DlgNodeCancelChoices", &GetTypeDescription<DlgNodeCancelChoices>);
    SetExternalTypeGetter("DlgNodeWait", &GetTypeDescription<DlgNodeWait>);
    SetExternalTypeGetter("DlgNodeScript", &GetTypeDescription<DlgNodeScript>);
    SetExternalTypeGetter("DlgNodeLogic", &GetTypeDescription<DlgNodeLogic>);
    SetExternalTypeGetter("DlgNodeConditional", &GetTypeDescription<DlgNodeConditional>);
    SetExternalTypeGetter("DlgConditionalCase", &GetTypeDescription<DlgConditionalCase>);
    SetExternalTypeGetter("DlgNodeSequence", &GetTypeDescription<DlgNodeSequence>);
    SetExternalTypeGetter("DlgNodeSequence::Element", &GetTypeDescription<DlgNodeSequence::Element>);
    // The element struct and the DCArray of it are two distinct types, so each has its own entry.
    SetExternalTypeGetter("DlgNodeInstanceSequence::ElemInstanceData",
                          &GetTypeDescription<DlgNodeInstanceSequence::ElemInstanceData>);
    SetExternalTypeGetter("DCArray<DlgNodeInstanceSequence::ElemInstanceData>",
                          &GetTypeDescription<DCArray<DlgNodeInstanceSequence::ElemInstanceData>>);
    SetExternalTypeGetter("DlgFolderChild", &GetTypeDescription<DlgFolderChild>);
    SetExternalTypeGetter("DlgObjectProps", &GetTypeDescription<DlgObjectProps>);
    SetExternalTypeGetter("DlgObjID", &GetTypeDescription<DlgObjID>);
    // The text spells the value type int while the template argument is int32_t. The name is not
    // derived from the C++ type, so a change to the key, value or comparer has to be made in both
    // places.
    SetExternalTypeGetter("Map<DlgObjID,int,DlgObjIDLess>", &GetTypeDescription<Map<DlgObjID, int32_t, DlgObjIDLess>>);
    SetExternalTypeGetter("DlgNodeStart", &GetTypeDescription<DlgNodeStart>);
    SetExternalTypeGetter("DlgNodeExit", &GetTypeDescription<DlgNodeExit>);
    SetExternalTypeGetter("DlgNodeJump", &GetTypeDescription<DlgNodeJump>);
    SetExternalTypeGetter("DlgNodeNotes", &GetTypeDescription<DlgNodeNotes>);
    SetExternalTypeGetter("DlgNodeMarker", &GetTypeDescription<DlgNodeMarker>);
    SetExternalTypeGetter("DlgNodeParallel", &GetTypeDescription<DlgNodeParallel>);
    SetExternalTypeGetter("DlgNodeParallel::PElement", &GetTypeDescription<DlgNodeParallel::PElement>);
    SetExternalTypeGetter("DlgNodeInstanceParallel::ElemInstanceData",
                          &GetTypeDescription<DlgNodeInstanceParallel::ElemInstanceData>);
    SetExternalTypeGetter("DCArray<DlgNodeInstanceParallel::ElemInstanceData>",
                          &GetTypeDescription<DCArray<DlgNodeInstanceParallel::ElemInstanceData>>);
}

void InstallDlgFolder() {
    DlgServices::Install(&gDlgServices);
    InstallDlgFolderTypes();
}
