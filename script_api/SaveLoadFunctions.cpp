// Binding group "save and load": saving the game under a name or the next free numbered name, asking
// for a save to be loaded or a new game to start, the screen capture kept for saves and the image a
// save may carry, the run-time property sets saves hold, and clearing the user's files. Saves are
// written inside the call; loads and new games happen at the next frame's save-load step.
#include "core/String.h"
#include "engine/Application.h"
#include "engine/GameEngine.h"
#include "engine/SaveGame.h"
#include "meta/RuntimePropertySets.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace save_load_rows {

// Frames that are not drawn after a load is asked for, so the torn-down game is never shown.
constexpr int32_t kLoadRenderDelay = 3;
// What separates a save's base name from its number.
constexpr const char kNumberSeparator[] = " - ";

// SaveGame(name [, flag]) -> the file name written (the file part of name with the extension
// "save"), or nil when there is no file part or the write failed. The flag is not used.
int ScriptSaveGame(lua_State* L) {
    lua_checkstack(L, 2);
    String name = LuaStringArg(L, 1).GetFileName();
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

// The number a listed save carries after its last separator (the whole name without one): its
// leading decimal digits as atoi reads them, held in an int (a longer number saturates).
int64_t SaveNumber(const String& fileName) {
    const size_t at = fileName.rfind(kNumberSeparator);
    const String tail = at == String::npos ? fileName : fileName.substr(at + sizeof(kNumberSeparator) - 1);
    const long long value = std::strtoll(tail.c_str(), nullptr, 10);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value;
}

// SaveGameIncremental(base [, flag]) -> "<base> - NN.save", NN one above the highest number among
// the user folder's saves named like the base; the name is returned whether the write worked or not
// (a name too long for the file system fails the write). The base is the file part of the argument
// without its extension, cut at its first separator; an empty base gives "" and writes nothing.
int ScriptSaveGameIncremental(lua_State* L) {
    lua_checkstack(L, 2);
    String base = LuaStringArg(L, 1).GetFileName();
    lua_settop(L, 0);
    base.RemoveExtension();
    const size_t cut = base.find(kNumberSeparator);
    if (cut != String::npos)
        base.erase(cut);
    if (base.empty()) {
        lua_pushstring(L, "");
        return 1;
    }
    int64_t highest = 0;
    if (FileSysBase* fileSystem = FileSysBase::Get()) {
        fileSystem->SetCurrentLocation(FileSysBase::kLocationUser);
        const String pattern = String("*") + base + "*.save";
        for (String found = fileSystem->FindFirstFile(pattern); !found.empty();
             found = fileSystem->FindNextFile(pattern)) {
            const int64_t number = SaveNumber(found);
            if (number > highest)
                highest = number;
        }
    }
    const int64_t next = highest + 1;
    String name = base + kNumberSeparator;
    if (next < 10)
        name += "0";
    name += String::FromUInt64(uint64_t(next));
    name += ".save";
    WriteSaveGame(name);
    lua_pushlstring(L, name.c_str(), name.size());
    return 1;
}

// LoadGame(name) -> nothing. A non-empty name becomes the load request of the next frame, and the
// next frames that would draw are not drawn.
int ScriptLoadGame(lua_State* L) {
    lua_checkstack(L, 2);
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    if (name.empty())
        return 0;
    Application::RaiseRenderDelay(kLoadRenderDelay);
    RequestSaveGameLoad(name);
    return 0;
}

// NewGame(name) -> nothing. The name becomes the request of the next frame as it is: a ".lua" name
// starts a new game with that script, another loads that save, the empty name cancels a request.
// Drawing goes on.
int ScriptNewGame(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    RequestSaveGameLoad(name);
    return 0;
}

// CacheSaveGameImage() -> nothing: the frame buffer into the cached texture "SaveLoadImage.d3dtx".
int ScriptCacheSaveGameImage(lua_State* L) {
    lua_settop(L, 0);
    CacheSaveGameImage();
    return 0;
}

// GetSaveGameImage(save) -> the texture holding the image the save carries, or nil when the save is
// missing or carries no whole image.
int ScriptGetSaveGameImage(lua_State* L) {
    lua_checkstack(L, 2);
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    const Handle<K3Texture> image = name.empty() ? Handle<K3Texture>() : LoadSaveGameImage(name);
    if (!image.Get() || !LuaPushHandle(L, image))
        lua_pushnil(L);
    return 1;
}

// SaveLoadClearRuntimeProperties() -> nothing: run-time sets only the cache holds leave it, the
// others lose their keys and callbacks.
int ScriptClearRuntimeProperties(lua_State* L) {
    lua_settop(L, 0);
    ClearRuntimePropertySets(false);
    return 0;
}

// SaveLoadGetRuntimeProperties(name) -> the run-time set of that exact name (made empty when the
// cache has no loaded set of the name); nil without a name.
int ScriptGetRuntimeProperties(lua_State* L) {
    lua_checkstack(L, 2);
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    LuaPushPropertySetValue(L, name.empty() ? Handle<PropertySet>() : GetOrCreateRuntimePropertySet(name));
    return 1;
}

// SaveLoadRemoveUserFiles() -> nothing: every "*.*" file of the user folder deleted there (the
// listing is taken whole first, so deleting never disturbs it).
int ScriptRemoveUserFiles(lua_State* L) {
    lua_settop(L, 0);
    FileSysBase* fileSystem = FileSysBase::Get();
    FileSys_Directory* user = fileSystem ? fileSystem->GetLocationDirectory(FileSysBase::kLocationUser) : nullptr;
    if (!user)
        return 0;
    GameEngine::SetBusy(true);
    const String pattern("*.*");
    std::vector<String> names;
    if (fileSystem->SetCurrentLocation(FileSysBase::kLocationUser)) {
        for (String found = fileSystem->FindFirstFile(pattern); !found.empty();
             found = fileSystem->FindNextFile(pattern))
            names.push_back(found);
    }
    for (const String& name : names)
        user->DeleteFile(name);
    GameEngine::SetBusy(false);
    return 0;
}

// SaveLoadHasAvailableSpace(bytes, files) -> true: the user folder's space is not counted here.
int ScriptHasAvailableSpace(lua_State* L) {
    LuaToUInt(L, 1);
    LuaToUInt(L, 2);
    lua_settop(L, 0);
    lua_pushboolean(L, 1);
    return 1;
}

int ScriptWriteOpUnderwayMessage(lua_State* L) {
    lua_settop(L, 0);
    lua_pushstring(L, "");
    return 1;
}

constexpr ScriptBindingRow kRows[] = {
    {"SaveLoadPreSave", &LuaAnswerNothing},
    {"SaveLoadPostSave", &LuaAnswerNothing},
    {"SaveLoadRemoveUserFiles", &ScriptRemoveUserFiles},
    {"SaveLoadHasAvailableSpace", &ScriptHasAvailableSpace},
    {"SaveLoadCreateBanner", &LuaAnswerFalse},
    {"SaveGame", &ScriptSaveGame},
    {"SaveGameIncremental", &ScriptSaveGameIncremental},
    {"LoadGame", &ScriptLoadGame},
    {"NewGame", &ScriptNewGame},
    {"CacheSaveGameImage", &ScriptCacheSaveGameImage},
    {"GetSaveGameImage", &ScriptGetSaveGameImage},
    {"SaveLoadClearRuntimeProperties", &ScriptClearRuntimeProperties},
    {"SaveLoadGetRuntimeProperties", &ScriptGetRuntimeProperties},
    {"SaveLoadSetSaveDisplayName", &LuaAnswerNothing},
    {"SaveLoadGetSystemWriteOpUnderwayMessage", &ScriptWriteOpUnderwayMessage},
};

} // namespace save_load_rows

void RegisterSaveLoadFunctions() { RegisterScriptBindingTable<save_load_rows::kRows>(eScriptGroupSaveLoad); }
