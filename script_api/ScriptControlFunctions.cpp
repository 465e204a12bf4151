// Script control, Symbols, strings and debugging: running text as code, scheduling a start-up
// script, naming the current script, engine callbacks written in script (agent set-up, shutdown,
// the per-frame post-update call), the type of a value, hashing and comparing names, splitting
// paths, reading a text file whole, and debugging hooks that are empty on this platform. Rows of
// the groups "general engine functions", "engine callbacks", "debug" and "strings".
#include "core/CRC32.h"
#include "core/Color.h"
#include "core/ConsoleBase.h"
#include "core/ConsoleGuards.h"
#include "core/FileInterface.h"
#include "core/NoteCategory.h"
#include "engine/Application.h"
#include "engine/GameEngine.h"
#include "meta/resource/FileSysBase.h"
#include "script/ScriptEnum.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "script/ScriptMemory.h"
#include "script/ScriptObject.h"
#include "script/ScriptRun.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <vector>

// Named: the unity build puts several binding files in one unit.
namespace script_control_rows {

// Text files larger than this are refused whole: a script reads notes and lists, not data.
constexpr int32_t kMaxTextFileBytes = 64 * 1024 * 1024;

// gic(a, b, c, d) -> the CRC-32 of the texts one after another (nil or absent: nothing), as a
// signed 32-bit number.
int Gic(lua_State* L) {
    uint32_t crc = 0;
    const int32_t count = lua_gettop(L);
    for (int32_t i = 1; i <= 4 && i <= count; ++i) {
        if (lua_isnil(L, i))
            continue;
        const String text = LuaStringArg(L, i, count);
        crc = CRC32(crc, text.c_str(), text.size());
    }
    lua_settop(L, 0);
    lua_pushnumber(L, float(int32_t(crc)));
    return 1;
}

// GarbageCollect(): a full collection.
int GarbageCollect(lua_State* L) {
    lua_settop(L, 0);
    ScriptCollectGarbage(kScriptGCFull);
    return 0;
}

// ConsoleSetVerbosity(level): the console's verbosity threshold; its message level and category
// start afresh.
int ConsoleSetVerbosity(lua_State* L) {
    const int32_t verbosity = LuaToInt(L, 1);
    lua_settop(L, 0);
    if (ConsoleBase* console = GetEngineConsole()) {
        console->SetVerbosity(verbosity);
        console->SetLevelAndCategory(0, nullptr);
    }
    return 0;
}

// ValidateK3Object(value) -> whether it is a script object's table (others are reported).
int ValidateK3Object(lua_State* L) {
    const bool valid = LuaGetScriptObjectArg(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, valid);
    return 1;
}

// NoteAddCategory(name[, colour]): a designer-note category (a known name changes nothing).
int NoteAddCategory(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    Color color{0.0f, 0.0f, 0.0f, 1.0f};
    if (lua_gettop(L) >= 2 && !lua_isnil(L, 2))
        LuaGetColorArg(L, 2, color);
    lua_settop(L, 0);
    if (!NoteCategory::AddCategory(name, color))
        ConsoleReport(kConsoleLevelWarning, nullptr, "NoteAddCategory: \"%s\" exists already", name.c_str());
    return 0;
}

// GetTextFileContents(name) -> the file's text up to its first zero byte, trailing line breaks
// removed; "" when it is missing, empty, unreadable or over 64 MB (reported).
int GetTextFileContents(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    String text;
    FileSysBase* files = FileSysBase::Get();
    if (files && !name.empty() && files->Exists(name)) {
        if (FileInterface* file = files->OpenFile(name, FileInterface::kModeRead)) {
            const int32_t size = file->GetSize();
            if (size > kMaxTextFileBytes) {
                ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError,
                              "GetTextFileContents: \"%s\" is over 64 MB", name.c_str());
            } else if (size > 0) {
                std::vector<char> bytes(size_t(size) + 1, '\0');
                const int32_t read = file->Read(bytes.data(), size);
                if (read > 0) {
                    text = String(bytes.data());
                    text.TrimTrailingLineBreaks();
                }
            }
            files->CloseFile(file);
        }
    }
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

// ScriptManagerGetCurrentScriptName() -> the name of the script the manager last ran (or was told);
// the arguments come back in front.
int ScriptManagerGetCurrentScriptName(lua_State* L) {
    const String& name = GetLastProjectScript();
    lua_pushlstring(L, name.c_str(), name.size());
    return lua_gettop(L);
}

// ScriptManagerSetCurrentScriptName(name).
int ScriptManagerSetCurrentScriptName(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    SetLastProjectScript(name);
    return 0;
}

// LoadScript(name): at the next script step the state starts again with that script.
int LoadScript(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    ScheduleStartupScript(name, false);
    return 0;
}

// Execute(...) -> -1; runs nothing.
int Execute(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, -1);
    return 1;
}

// DoString(code) -> the chunk's results as texts (none when it does not compile).
int DoString(lua_State* L) {
    const String code = LuaStringArg(L, 1);
    lua_settop(L, 0);
    // Text that does not compile runs nothing and gives nothing (the runner would answer "FAILED",
    // which a chunk may return too).
    if (luaL_loadbuffer(L, code.c_str(), code.size(), "=DoString") != 0) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptOutput, "DoString: %s", lua_tostring(L, -1));
        lua_settop(L, 0);
        return 0;
    }
    lua_settop(L, 0);
    const DCArray<String> results = ExecuteScriptString(code);
    luaL_checkstack(L, results.GetSize() + 1, "DoString results");
    for (const String& result : results)
        lua_pushlstring(L, result.c_str(), result.size());
    return results.GetSize();
}

// ScriptEnumSetValues(name, value, ...): declares the enumeration type "ScriptEnum:" + name with
// the values in order; a second call for a name changes nothing.
int ScriptEnumSetValues(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String name = LuaStringArg(L, 1, count);
    DCArray<String> values;
    for (int32_t i = 2; i <= count; ++i)
        values.Add(LuaStringArg(L, i, count));
    lua_settop(L, 0);
    DeclareScriptEnumType(name, values);
    return 0;
}

// SymbolToString(symbol) -> "": the engine keeps no names for Symbols.
int SymbolToString(lua_State* L) {
    LuaGetSymbolArg(L, 1);
    lua_settop(L, 0);
    lua_pushstring(L, "");
    return 1;
}

// StringToSymbol(text) -> the text's Symbol (ASCII case ignored).
int StringToSymbol(lua_State* L) {
    const String text = LuaStringArg(L, 1);
    lua_settop(L, 0);
    LuaPushSymbol(L, Symbol(text.c_str()));
    return 1;
}

// SetDoPostUpdateScriptCall(on): "EnginePostUpdate" is called each frame while on.
int SetDoPostUpdateScriptCall(lua_State* L) {
    const bool on = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    Application::SetDoPostUpdateScriptCall(on);
    return 0;
}

// TypeName(value) -> the script type's name, or a script object's own type name.
int TypeName(lua_State* L) {
    String name;
    if (lua_type(L, 1) == LUA_TNONE) {
        LuaGetScriptObjectArg(L, 1); // its report
    } else if (LuaIsScriptObject(L, 1)) {
        if (Ptr<ScriptObject> object = LuaGetScriptObjectArg(L, 1))
            name = object->GetTypeName();
    } else {
        name = luaL_typename(L, 1);
    }
    lua_settop(L, 0);
    lua_pushlstring(L, name.c_str(), name.size());
    return 1;
}

// IsScriptObject(value) -> whether it is a table holding a script object.
int IsScriptObject(lua_State* L) {
    const bool object = LuaIsScriptObject(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, object);
    return 1;
}

// RegisterShutdownCallback(name): the global function the engine's shutdown calls (the last wins).
int RegisterShutdownCallback(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    GameEngine::RegisterShutdownCallback(name);
    return 0;
}

// EngineAddOnAgentSetupCallback(function): called with each agent's object at the end of its
// set-up, for the life of the script state.
int EngineAddOnAgentSetupCallback(lua_State* L) {
    if (lua_gettop(L) < 1)
        lua_pushnil(L);
    AddAgentSetupCallback(luaL_ref(L, LUA_GLOBALSINDEX));
    lua_settop(L, 0);
    return 0;
}

// Trace(text[, flag]): the trace hook is empty here.
int Trace(lua_State* L) {
    (void)LuaStringArg(L, 1);
    (void)lua_toboolean(L, 2);
    lua_settop(L, 0);
    return 0;
}

// TrackK3Object(object): the tracking hook is empty here (non-objects are reported).
int TrackK3Object(lua_State* L) {
    LuaGetScriptObjectArg(L, 1);
    lua_settop(L, 0);
    return 0;
}

// StringPath(text) -> up to and including the last separator ("\" before "/").
int StringPath(lua_State* L) {
    const String path = LuaStringArg(L, 1).GetPath();
    lua_settop(L, 0);
    lua_pushlstring(L, path.c_str(), path.size());
    return 1;
}

// StringFilename(text) -> after the last separator; the whole text without one.
int StringFilename(lua_State* L) {
    const String file = LuaStringArg(L, 1).GetFileName();
    lua_settop(L, 0);
    lua_pushlstring(L, file.c_str(), file.size());
    return 1;
}

// SymbolStringCompare(symbol, text) and SymbolCompare(a, b) -> whether the Symbols are equal
// (texts hashed with ASCII case ignored).
int SymbolCompare(lua_State* L) {
    const bool equal = LuaGetSymbolArg(L, 1) == LuaGetSymbolArg(L, 2);
    lua_settop(L, 0);
    lua_pushboolean(L, equal);
    return 1;
}

constexpr ScriptBindingRow kRows[] = {
    {"VXTSendTracking", &LuaAnswerNothing},
    {"LuaSetTrace", &LuaAnswerNothing},
    {"LuaNotTrace", &LuaAnswerNothing},
    {"gic", &Gic},
    {"GarbageCollect", &GarbageCollect},
    {"ConsoleSetVerbosity", &ConsoleSetVerbosity},
    {"ValidateK3Object", &ValidateK3Object},
    {"NoteAddCategory", &NoteAddCategory},
    {"GetTextFileContents", &GetTextFileContents},
    {"ScriptManagerGetCurrentScriptName", &ScriptManagerGetCurrentScriptName},
    {"ScriptManagerSetCurrentScriptName", &ScriptManagerSetCurrentScriptName},
    {"LoadScript", &LoadScript},
    {"Print", &LuaAnswerNothing},
    {"Execute", &Execute},
    {"DoString", &DoString},
    {"ScriptEnumSetValues", &ScriptEnumSetValues},
    {"SymbolToString", &SymbolToString},
    {"StringToSymbol", &StringToSymbol},
    {"WriteSymbolTable", &LuaAnswerNothing},
    {"SetDoPostUpdateScriptCall", &SetDoPostUpdateScriptCall},
    {"TypeName", &TypeName},
    {"SendQueuedTaskNotifications", &LuaAnswerNothing},
    {"IsScriptObject", &IsScriptObject},
    {"RegisterShutdownCallback", &RegisterShutdownCallback},
    {"EngineAddOnAgentSetupCallback", &EngineAddOnAgentSetupCallback, eScriptGroupEngineCallbacks},
    {"Trace", &Trace, eScriptGroupDebug},
    {"BreakIntoDebugger", &LuaAnswerNothing, eScriptGroupDebug},
    {"ValidateMemory", &LuaAnswerNothing, eScriptGroupDebug},
    {"DisableStats", &LuaAnswerNothing, eScriptGroupDebug},
    {"TrackK3Object", &TrackK3Object, eScriptGroupDebug},
    {"StringPath", &StringPath, eScriptGroupStrings},
    {"StringFilename", &StringFilename, eScriptGroupStrings},
    {"SymbolStringCompare", &SymbolCompare, eScriptGroupStrings},
    {"SymbolCompare", &SymbolCompare, eScriptGroupStrings},
};
} // namespace script_control_rows

void RegisterScriptControlFunctions() { RegisterScriptBindingTable<script_control_rows::kRows>(eScriptGroupEngine); }
