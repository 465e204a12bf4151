#pragma once

// Installs what the dialog-graph folder provides to the folders below it (DlgServices: so far the
// dialog-system switch). Idempotent.
void InstallDlgFolder();
