#pragma once

// Installs what the scene folder provides to the folders below it. Idempotent.
void InstallSceneFolder();
