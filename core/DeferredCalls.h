#pragma once

// Results of worker jobs reach the main thread as deferred calls: the worker pushes {function, user
// data} and the main thread runs it later. The calls go to the script manager's queue
// (ScriptServices); until the script folder is installed a push is refused and the caller keeps
// its user data.
using DeferredCallFunction = void (*)(void* userData);

// Hands the call to the script services; false when they refused it. Safe from any thread.
bool PushDeferredCall(DeferredCallFunction function, void* userData);
