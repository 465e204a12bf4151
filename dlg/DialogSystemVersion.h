#pragma once

// Which dialog system the game runs: the dialog-graph system (version 2) or the older dialogs. The
// version is read on the first question after the engine start marks it unread: the integer
// "Dialog System Version" of "dialog_system_info.prop" (parents searched). A missing file or key
// means 1; a key that is no integer means 1 with a level-0 "Dlg System" line. Main thread only.
bool IsDialogSystem20Enabled();
void ResetDialogSystemVersion();
// True switches the system on when it was off (a level-1 line) and applies the language
// preferences again; false after it is on only reports (level 1): it stays on until the next start.
void EnableDialogSystem20(bool on);
// The watched "Dialog Debugging Mode" preference; nothing reads it.
void SetDialogDebuggingMode(bool on);
bool GetDialogDebuggingMode();
