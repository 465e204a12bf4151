#pragma once

// Installs what the scene folder provides to the folders below it, and its types. Idempotent.
void InstallSceneFolder();
// The type half of InstallSceneFolder: the descriptions of the types the folder owns
// (SetExternalTypeGetter), nothing else. Idempotent.
void InstallSceneFolderTypes();
