#pragma once

// Installs what the script functions provide to the folders below them (ScriptApiServices: the
// game-controller poll's routines). Idempotent.
void InstallScriptApiFolder();
