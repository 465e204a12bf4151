#pragma once
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/String.h"

class ScriptObject;
struct lua_State;

// Running script code: project scripts, strings of code, and the engine's replacements for the
// globals "print", "error", "_ALERT" and for the panic handler. Main thread only.

// Loads the file (LoadScriptFile) and runs it on the main state. Either way the global
// "OnSetupAgent" is added to the agent set-up callbacks and "qvSetErrorOnGlobalCreation" is called.
// True when it loaded and ran; the name is then the last project script.
bool RunProjectScript(const String& name);
const String& GetLastProjectScript();
// The current script name as scripts set it (it goes into save games as the last one run).
void SetLastProjectScript(const String& name);

// Compiles the text with the global "loadstring" and runs it as a new script thread on the current
// thread's state, else the main state. The text form of each value its first run left (returns,
// yields or the error message), {"FAILED"} when it does not compile, {} without a state or when it
// went to sleep. The caller's stack is left as it was.
DCArray<String> ExecuteScriptString(const String& text);
// Compiles the text on the main state and starts it as a thread; null when it does not compile.
Ptr<ScriptObject> RunScriptStringAsThread(const String& text);

int ScriptPrint(lua_State* L);
// "error" and "_ALERT": every string argument is reported ("ScriptError", level 0); never raises.
int ScriptAlert(lua_State* L);
int ScriptPanicHandler(lua_State* L);
// A "ScriptError" report at level 0 while a script thread runs; nothing otherwise.
void ReportScriptError();
// The place of a report in the running script: always empty.
String GetScriptErrorLocation();
