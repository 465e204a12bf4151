#pragma once

// Installs what the platform shell provides to the folders below it (PlatformServices: the
// platform object and its preferences, the game window, the sound system, the console's host
// listener). Idempotent.
void InstallPlatformFolder();
