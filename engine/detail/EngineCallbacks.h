#pragma once
#include <cstdint>

class String;
class TypeDescription;
struct lua_State;

// The script functions the engine keeps by name for its own events: the notification callback
// ("PlatformRegisterNotification") and the shutdown callback ("RegisterShutdownCallback"). Each is
// a LUAFunction made on first use; a name that is no global function leaves it empty.
enum EngineCallbackId : int32_t { eEngineCallbackNotification, eEngineCallbackShutdown, kEngineCallbackCount };

void SetEngineCallback(EngineCallbackId id, const String& functionName);
// The value at the index of thread L (a function, or anything else, which calls nothing).
void SetEngineCallbackFromStack(EngineCallbackId id, lua_State* L, int32_t index);
// Calls with one argument; nothing when the callback holds no function.
void CallEngineCallback(EngineCallbackId id, void* argument, TypeDescription* type);
void CallEngineCallbackWithoutArguments(EngineCallbackId id);
bool HasEngineCallback(EngineCallbackId id);
// Deletes both callbacks (tests; the process keeps them otherwise).
void ResetEngineCallbacks();
