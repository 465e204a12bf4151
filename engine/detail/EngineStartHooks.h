#pragma once

// Points the seams of the lower folders at the engine (the cache's preferences, saving and frame
// stamp; the file system's time stamps and archive factories; the script manager's hooks and its
// command-line query). Idempotent; the engine start calls it once the engine object exists.
void InstallEngineStartHooks();
