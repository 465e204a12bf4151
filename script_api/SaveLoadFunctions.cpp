// Binding group "save and load": saving the game under a name and asking for a save to be loaded
// (the rows built so far: SaveGame, LoadGame). The save is written inside the call; the load happens
// at the next frame's save-load step.
#include "core/String.h"
#include "engine/Application.h"
#include "engine/SaveGame.h"
#include "meta/resource/FileSysBase.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"

namespace {

ScriptFunctionNode sSaveGame;
ScriptFunctionNode sLoadGame;

// Frames that are not drawn after a load is asked for, so the torn-down game is never shown.
constexpr int32_t kLoadRenderDelay = 3;

// A string (or number) argument as text, embedded zeros kept; the empty text for anything else.
String NameArg(lua_State* L, int32_t index, int32_t count) {
    if (index > count || !LuaIsString(L, index))
        return String();
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return String(text, length);
}

// SaveGame(name [, flag]) -> the file name written (the file part of name with the extension
// "save"), or nil when there is no file part or the write failed. The flag is not used.
int ScriptSaveGame(lua_State* L) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    String name = NameArg(L, 1, count).GetFileName();
    lua_settop(L, 0);
    if (name.empty()) {
        lua_pushnil(L);
        return 1;
    }
    if (FileSysBase* fileSystem = FileSysBase::Get())
        fileSystem->SetCurrentLocation(FileSysBase::kLocationUser);
    name.SetExtension("save");
    if (WriteSaveGame(name))
        lua_pushlstring(L, name.c_str(), name.size());
    else
        lua_pushnil(L);
    return 1;
}

// LoadGame(name) -> nothing. A non-empty name becomes the load request of the next frame, and the
// next frames that would draw are not drawn.
int ScriptLoadGame(lua_State* L) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    const String name = NameArg(L, 1, count);
    lua_settop(L, 0);
    if (name.empty())
        return 0;
    Application::RaiseRenderDelay(kLoadRenderDelay);
    RequestSaveGameLoad(name);
    return 0;
}

} // namespace

void RegisterSaveLoadFunctions() {
    RegisterScriptFunction(sSaveGame, eScriptGroupSaveLoad, &ScriptSaveGame, "SaveGame");
    RegisterScriptFunction(sLoadGame, eScriptGroupSaveLoad, &ScriptLoadGame, "LoadGame");
}
