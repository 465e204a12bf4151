#pragma once

// Gives meta's external entries the folder owns ("DialogResource", "DialogItem::EnumPlaybackMode")
// their descriptions. Idempotent.
void InstallDialogFolderTypes();
// Installs the folder's types. Idempotent.
void InstallDialogFolder();
