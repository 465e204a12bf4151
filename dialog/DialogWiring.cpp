#include "dialog/DialogWiring.h"

#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "meta/RegisteredTypes.h"

void InstallDialogFolderTypes() {
    SetExternalTypeGetter("DialogResource", &GetDialogResourceDescription);
    SetExternalTypeGetter("DialogItem::EnumPlaybackMode", &GetDialogPlaybackModeDescription);
}

void InstallDialogFolder() {
    InstallDialogFolderTypes();
    // Items answer whether they may play from their run state and exchange selection.
    DialogItem::SetPlayTest(&DialogItemInstance::ItemPlayTest);
}
