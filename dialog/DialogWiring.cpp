#include "dialog/DialogWiring.h"

#include "dialog/DialogResource.h"
#include "meta/RegisteredTypes.h"

void InstallDialogFolderTypes() {
    SetExternalTypeGetter("DialogResource", &GetDialogResourceDescription);
    SetExternalTypeGetter("DialogItem::EnumPlaybackMode", &GetDialogPlaybackModeDescription);
}

void InstallDialogFolder() { InstallDialogFolderTypes(); }
