// Binding group "SyncFs": the scripts' face of the cloud file systems (SyncFs::Manager). Each row
// writes one console line (level 0, no category) before it acts; results reach the scripts later
// through the named callback and progress functions, as deferred calls. A nil name reads as "".
// Outside a running engine (no manager) the rows do nothing, and a refresh's callback hears false.
#include "core/ConsoleGuards.h"
#include "core/String.h"
#include "net/SyncFsManager.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

// SyncFsLoad(name): the file system goes to the front of the search list when its files match its
// manifest; otherwise a console line and nothing else.
int SyncFsLoad(lua_State* L) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    const String name = LuaStringArg(L, 1, count);
    lua_settop(L, 0);
    ConsoleReport(kConsoleLevelError, nullptr, "SyncFsLoad(\"%s\")", name.c_str());
    if (SyncFs::Manager* manager = SyncFs::Manager::Find())
        manager->Load(name);
    return 0;
}

// SyncFsCancel(): the transfer in progress stops at its next progress report; its request completes
// as failed.
int SyncFsCancel(lua_State* L) {
    lua_checkstack(L, 2);
    lua_settop(L, 0);
    ConsoleReport(kConsoleLevelError, nullptr, "SyncFsCancel()");
    if (SyncFs::Manager* manager = SyncFs::Manager::Find())
        manager->Cancel();
    return 0;
}

// Queues a refresh: name, then the optional callback (called with true or false) and progress
// function (called with the fraction done as "%f" text).
int QueueRefresh(lua_State* L, bool mount, const char* row) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    const String name = LuaStringArg(L, 1, count);
    const String callback = LuaStringArg(L, 2, count);
    const String progress = LuaStringArg(L, 3, count);
    lua_settop(L, 0);
    ConsoleReport(kConsoleLevelError, nullptr, "%s(\"%s\")", row, name.c_str());
    if (SyncFs::Manager* manager = SyncFs::Manager::Find())
        manager->QueueRequest(name, mount, callback, progress);
    else
        SyncFs::Manager::PostCallback(callback, false);
    return 0;
}

int SyncFsAsync(lua_State* L) { return QueueRefresh(L, false, "SyncFsAsync"); }
int SyncFsRefreshAsync(lua_State* L) { return QueueRefresh(L, true, "SyncFsRefreshAsync"); }

// SyncFsErase(name): deletes the file system's files and its two stored manifests.
int SyncFsErase(lua_State* L) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    const String name = LuaStringArg(L, 1, count);
    lua_settop(L, 0);
    ConsoleReport(kConsoleLevelError, nullptr, "SyncFsErase(\"%s\")", name.c_str());
    if (SyncFs::Manager* manager = SyncFs::Manager::Find())
        manager->Erase(name);
    return 0;
}

} // namespace

namespace sync_fs_rows {

constexpr ScriptBindingRow kRows[] = {
    {"SyncFsLoad", &SyncFsLoad},   {"SyncFsCancel", &SyncFsCancel},
    {"SyncFsAsync", &SyncFsAsync}, {"SyncFsRefreshAsync", &SyncFsRefreshAsync},
    {"SyncFsErase", &SyncFsErase},
};

} // namespace sync_fs_rows

void RegisterSyncFsFunctions() { RegisterScriptBindingTable<sync_fs_rows::kRows>(eScriptGroupSyncFs); }
