#pragma once

// Which dialog system the game runs: the dialog-graph system ("2.0") or the older dialogs. Until the
// dialog graph lands only the switch exists. The version is decided on the first question after
// the engine start marks it undetermined: on exactly when the preference "Enable Dialog System 2.0"
// is true. Main thread only.
bool IsDialogSystem20Enabled();
void ResetDialogSystemVersion();
// The preference's change callback: true switches the system on (when it was off) and applies the
// language preferences again; false changes nothing.
void EnableDialogSystem20(bool on);
