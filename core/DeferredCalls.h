#pragma once

// Results of worker jobs reach the main thread as deferred calls: the worker pushes {function, user
// data} and the main thread runs it later. The script manager installs its queue of deferred script
// calls here; until something is installed a push is refused and the caller keeps its user data.
using DeferredCallFunction = void (*)(void* userData);
// Appends the call; safe from any thread. False when the call was not taken.
using DeferredCallPushHook = bool (*)(DeferredCallFunction function, void* userData);

// Installs the hook (null removes it); answers the previous one. Safe from any thread.
DeferredCallPushHook SetDeferredCallPushHook(DeferredCallPushHook hook);
// Hands the call to the installed hook; false when none is installed or it refused.
bool PushDeferredCall(DeferredCallFunction function, void* userData);
