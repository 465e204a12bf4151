// Binding group "files": the engine's file system as scripts see it (the rows built so far:
// FileExists).
#include "core/String.h"
#include "engine/GameEngine.h"
#include "meta/resource/FileSysBase.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"

namespace {

ScriptFunctionNode sFileExists;

// FileExists(name) -> whether a folder of the search list holds the file part of name; a script
// name ("lua" in any case) also counts when its enciphered companion ("lenc") is there. Anything
// but a string or number gives false.
int FileExists(lua_State* L) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    String name;
    const bool given = count >= 1 && LuaIsString(L, 1);
    if (given) {
        size_t length = 0;
        const char* text = lua_tolstring(L, 1, &length);
        name = String(text, length).GetFileName();
    }
    lua_settop(L, 0);
    bool found = false;
    FileSysBase* fileSystem = FileSysBase::Get();
    if (given && fileSystem) {
        GameEngine::SetBusy(true);
        found = fileSystem->Exists(name);
        if (!found && String(name.GetExtension()).ToLower() == "lua") {
            name.SetExtension("lenc");
            found = fileSystem->Exists(name);
        }
        GameEngine::SetBusy(false);
    }
    lua_pushboolean(L, found);
    return 1;
}

} // namespace

void RegisterFileFunctions() { RegisterScriptFunction(sFileExists, eScriptGroupFiles, &FileExists, "FileExists"); }
