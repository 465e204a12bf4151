/*
 * Runs script files and strings, and prints what scripts report. A project script is run directly
 * by a protected call on the main state, whereas a string is compiled by the global "loadstring"
 * and started as a script thread. The functions that run code do so inside ScriptGuard and then
 * cut the stack back to its old height, so neither errors nor left-over values reach their
 * callers. The print and alert functions are called by Lua and send their arguments to the
 * console.
 */
#include "script/ScriptRun.h"

#include "core/ConsoleGuards.h"
#include "meta/TypeDescription.h"
#include "script/ScriptCalls.h"
#include "script/ScriptGuard.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptThreads.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"

namespace {

String sLastProjectScript;

const char* MessageOf(lua_State* L, int32_t index) {
    const char* message = lua_tostring(L, index);
    return message ? message : "(error object is not a string)";
}

// The text of the value through the global "tostring" (a protected call); empty when the result is
// neither a string nor a number.
String ToStringThroughGlobal(lua_State* L, int32_t index) {
    // The index must be absolute: the function is pushed before the value is copied, so a negative
    // index would name a different slot.
    luaL_checkstack(L, 3, "tostring");
    lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
    lua_pushvalue(L, index);
    String text;
    if (lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1)) {
        size_t length = 0;
        const char* chars = lua_tolstring(L, -1, &length);
        // The length is passed on, so text with zero bytes inside is kept whole.
        text.assign(chars, length);
    }
    // One pop fits both outcomes, since the protected call leaves either one result or one error
    // message.
    lua_pop(L, 1);
    return text;
}

String ScriptObjectText(ScriptObject* record) {
    if (record->GetKind() == ScriptObject::eKindSymbol)
        return String("symbol: \"\"");
    void* object = record->GetObject();
    TypeDescription* type = record->GetObjectDescription();
    if (!object || !type)
        return String();
    // A type without a to-string operation leaves this empty, and the record then prints as a pair
    // of quotes.
    String text;
    if (MetaOperation toText = type->GetOperation(eMetaOpToString))
        toText(object, type, nullptr, &text);
    return String("\"") + text + "\"";
}

// Loads (compiles) the text with the global "loadstring": the chunk on top, or something else.
void LoadWithGlobal(lua_State* L, const String& text) {
    luaL_checkstack(L, 3, "loadstring");
    lua_getfield(L, LUA_GLOBALSINDEX, "loadstring");
    lua_pushlstring(L, text.c_str(), text.size());
    // "loadstring" answers nil and a message for text that does not compile, of which one result
    // is kept. If the call itself fails, nil goes on top of the message. Callers therefore test
    // just the top value and restore the height themselves.
    if (lua_pcall(L, 1, 1, 0) != 0)
        lua_pushnil(L);
}

void ExecuteOn(lua_State* L, const String& text, DCArray<String>& out) {
    LoadWithGlobal(L, text);
    if (!lua_isfunction(L, -1)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptOutput, "script text does not compile");
        out.Add(String("FAILED"));
        return;
    }
    // The chunk's slot is also where the results begin. With the chunk at 1 and two values
    // returned, slots 1 and 2 hold them and the loop adds two texts; with none, top is below index
    // and the loop does not run.
    const int32_t index = lua_gettop(L);
    Ptr<ScriptObject> thread = StartScriptThread(L, index);
    const int32_t top = lua_gettop(L);
    for (int32_t i = index; i <= top; ++i)
        out.Add(ToStringThroughGlobal(L, i));
    // A thread that left values is over for this caller, even if it yielded them. One that left
    // none may be asleep and lives on, unless script calls do not run as threads.
    if (thread && (top >= index || !GetScriptCallsAsThreads()))
        thread->SetThreadState(ThreadData::eDead);
}

} // namespace

bool RunProjectScript(const String& name) {
    lua_State* L = GetScriptState();
    if (!L)
        return false;
    bool ran = false;
    const int32_t height = lua_gettop(L);
    ScriptGuard(L, [&name, &ran, height](lua_State* state) {
        if (luaL_loadfile(state, name.c_str()) == 0) {
            ScriptRunScope run;
            if (lua_pcall(state, 0, LUA_MULTRET, 0) == 0)
                ran = true;
            else
                ConsoleReport(kConsoleLevelError, nullptr, "%s", MessageOf(state, -1));
        }
        // Drops the script's results or the error message, so the set-up steps start at the same
        // height whether or not the script ran.
        lua_settop(state, height);
        lua_getfield(state, LUA_GLOBALSINDEX, "OnSetupAgent");
        // luaL_ref pops the value; a global that is not defined gives LUA_REFNIL instead of a
        // slot.
        AddAgentSetupCallback(luaL_ref(state, LUA_GLOBALSINDEX));
        lua_getfield(state, LUA_GLOBALSINDEX, "qvSetErrorOnGlobalCreation");
        ScriptRunScope run;
        // The outcome is ignored: if the global is missing, the call fails and its message goes
        // with the lua_settop below.
        lua_pcall(state, 0, 0, 0);
    });
    lua_settop(L, height);
    if (ran) {
        sLastProjectScript = name;
        return true;
    }
    ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptOutput, "project script \"%s\" failed", name.c_str());
    return false;
}

const String& GetLastProjectScript() { return sLastProjectScript; }

void SetLastProjectScript(const String& name) { sLastProjectScript = name; }

DCArray<String> ExecuteScriptString(const String& text) {
    DCArray<String> out;
    lua_State* L = GetCurrentScriptThreadState();
    if (!L)
        L = GetScriptState();
    if (!L)
        return out;
    const int32_t height = lua_gettop(L);
    // If this raises, the texts added up to then are still returned.
    ScriptGuard(L, [&text, &out](lua_State* state) { ExecuteOn(state, text, out); });
    lua_settop(L, height);
    return out;
}

Ptr<ScriptObject> RunScriptStringAsThread(const String& text) {
    Ptr<ScriptObject> thread;
    lua_State* L = GetScriptState();
    if (!L)
        return thread;
    const int32_t height = lua_gettop(L);
    ScriptGuard(L, [&text, &thread](lua_State* state) {
        LoadWithGlobal(state, text);
        if (lua_isfunction(state, -1))
            thread = StartScriptThread(state, lua_gettop(state));
    });
    // Whatever the thread's first run left is dropped here; the caller gets the record alone.
    lua_settop(L, height);
    return thread;
}

// Joins the arguments without a separator, so print("a", 1) gives "a1". Script objects are turned
// into text by their type's own operation, other values by the global "tostring".
int ScriptPrint(lua_State* L) {
    const int32_t count = lua_gettop(L);
    String line;
    for (int32_t i = 1; i <= count; ++i) {
        if (LuaIsScriptObject(L, i)) {
            Ptr<ScriptObject> record = LuaGetScriptObjectArg(L, i, kScriptArgAllowPlainTable);
            if (record)
                line += ScriptObjectText(record.Get());
        } else {
            line += ToStringThroughGlobal(L, i);
        }
    }
    // The line is passed as an argument to "%s", so percent signs in script text are not read as
    // formats.
    ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptOutput, "%s", line.c_str());
    return 0;
}

int ScriptAlert(lua_State* L) {
    const int32_t count = lua_gettop(L);
    for (int32_t i = 1; i <= count; ++i) {
        // lua_type is used because lua_isstring would also accept numbers, which are skipped here.
        if (lua_type(L, i) == LUA_TSTRING)
            ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s", lua_tostring(L, i));
    }
    return 0;
}

// Lua calls this for an error outside any protected call and ends the process once it returns, so
// the report is the last thing done about it.
int ScriptPanicHandler(lua_State* L) {
    ConsoleReport(kConsoleLevelError, nullptr, "script error: %s", MessageOf(L, -1));
    return 0;
}

void ReportScriptError() {
    if (GetCurrentScriptThread())
        ConsoleSetLevel(kConsoleLevelError, kConsoleCategoryScriptError);
}

String GetScriptErrorLocation() { return String(); }
