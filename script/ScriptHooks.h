#pragma once

// Fills the seams that lower folders keep for the script manager: the machine's file loader, the
// object cache's script entries (garbage collection, state test, running a text, the
// calls-as-threads switch) and the deferred-call push hook. Idempotent; the first script start
// calls it, and the engine start may call it earlier so that worker results are queued from then on.
void InstallScriptManagerHooks();
