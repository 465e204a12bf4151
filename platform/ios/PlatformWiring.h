#pragma once

// Installs what the platform shell provides to the folders below it (PlatformServices: the
// platform object and its preferences, the game window, the sound system, the console's host
// listener), and its types. Idempotent.
void InstallPlatformFolder();
// The type half of InstallPlatformFolder: the sound descriptions. Idempotent.
void InstallPlatformFolderTypes();
