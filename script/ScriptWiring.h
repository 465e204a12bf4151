#pragma once

// Installs what the script manager provides to the folders below it (ScriptServices: the queue of
// deferred calls, garbage collection, giving back free memory, the state test, running a text, the
// calls-as-threads switch) and the machine's file loader. Idempotent; the wiring list calls it, and
// the first script start calls it again so that a script manager always answers for itself.
void InstallScriptFolder();
