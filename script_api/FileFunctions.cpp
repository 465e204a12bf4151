// Binding group "files": the engine's file system as scripts see it. Every row that touches a file
// goes through the file system's search list of directories and marks the engine busy meanwhile;
// only FileSetCWD changes the process working directory, which no engine path resolves against.
// The name rows only edit text.
#include "core/ConsoleGuards.h"
#include "core/String.h"
#include "engine/GameEngine.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleBase.h"
#include "meta/resource/HandleLock.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace file_rows {

// Marks the engine busy for its lifetime.
class BusyScope {
public:
    BusyScope() { GameEngine::SetBusy(true); }
    ~BusyScope() { GameEngine::SetBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

void PushString(lua_State* L, const String& text) { lua_pushlstring(L, text.c_str(), text.size()); }

// A found name, or nil for the empty one.
void PushNameOrNil(lua_State* L, const String& name) {
    if (name.empty())
        lua_pushnil(L);
    else
        PushString(L, name);
}

// FileCompleteName(name) -> the path of the directory that holds the name followed by the name; a
// name that counts as complete (a '\' before any ';', or a drive letter) or that no directory
// holds comes back as given.
int FileCompleteName(lua_State* L) {
    String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    if (FileSysBase* fileSystem = FileSysBase::Get())
        fileSystem->CompleteName(name);
    PushString(L, name);
    return 1;
}

// FileFindFirst(pattern, folder) -> the first file of the folder's directory (the home folder's
// when no directory serves the folder) whose name matches the pattern, or nil. A folder part in the
// pattern lists that sub-folder of the directory; one that leaves it is refused.
int FileFindFirst(lua_State* L) {
    const String pattern = LuaStringArg(L, 1);
    const String folder = LuaStringArg(L, 2);
    lua_settop(L, 0);
    FileSysBase* fileSystem = FileSysBase::Get();
    if (!fileSystem) {
        lua_pushnil(L);
        return 1;
    }
    BusyScope busy;
    fileSystem->SetCurrentLocation(FileSysBase::kLocationHome);
    if (!folder.empty())
        fileSystem->SetCurrentDirectoryByPath(folder);
    PushNameOrNil(L, fileSystem->FindFirstFile(pattern));
    return 1;
}

// FileFindNext(pattern) -> the next match of the current directory's listing, or nil at its end
// (and after it).
int FileFindNext(lua_State* L) {
    const String pattern = LuaStringArg(L, 1);
    lua_settop(L, 0);
    FileSysBase* fileSystem = FileSysBase::Get();
    if (!fileSystem) {
        lua_pushnil(L);
        return 1;
    }
    BusyScope busy;
    PushNameOrNil(L, fileSystem->FindNextFile(pattern));
    return 1;
}

// FileExists(name) -> whether a folder of the search list holds the file part of name; a script
// name ("lua" in any case) also counts when its enciphered companion ("lenc") is there. Anything
// but a string or number gives false.
int FileExists(lua_State* L) {
    const bool given = lua_gettop(L) >= 1 && LuaIsString(L, 1);
    String name = LuaStringArg(L, 1).GetFileName();
    lua_settop(L, 0);
    bool found = false;
    FileSysBase* fileSystem = FileSysBase::Get();
    if (given && fileSystem) {
        BusyScope busy;
        found = fileSystem->Exists(name);
        if (!found && String(name.GetExtension()).ToLower() == "lua") {
            name.SetExtension("lenc");
            found = fileSystem->Exists(name);
        }
    }
    lua_pushboolean(L, found);
    return 1;
}

// FileDelete(name) -> nothing: deleted by the first directory that holds it.
int FileDelete(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    FileSysBase* fileSystem = FileSysBase::Get();
    if (fileSystem && !name.empty()) {
        BusyScope busy;
        fileSystem->DeleteFile(name);
    }
    return 0;
}

// FileCopy(source, destination) -> nothing: copied within the first directory that holds the
// source.
int FileCopy(lua_State* L) {
    const String source = LuaStringArg(L, 1);
    const String destination = LuaStringArg(L, 2);
    lua_settop(L, 0);
    FileSysBase* fileSystem = FileSysBase::Get();
    if (fileSystem && !source.empty()) {
        BusyScope busy;
        fileSystem->CopyFile(source, destination);
    }
    return 0;
}

// The path of a location's directory, or "".
int PushLocationPath(lua_State* L, int32_t location) {
    lua_settop(L, 0);
    FileSysBase* fileSystem = FileSysBase::Get();
    PushString(L, fileSystem ? fileSystem->GetLocationPath(location) : String());
    return 1;
}

int FileGetHomeDirectory(lua_State* L) { return PushLocationPath(L, FileSysBase::kLocationHome); }
int FileGetProjectDirectory(lua_State* L) { return PushLocationPath(L, FileSysBase::kLocationProject); }
int FileGetUserDirectory(lua_State* L) {
    BusyScope busy;
    return PushLocationPath(L, FileSysBase::kLocationUser);
}

// FileGetWorkingDirectory() -> the path of the file system's current directory (not the process
// working directory FileSetCWD sets), or "".
int FileGetWorkingDirectory(lua_State* L) {
    lua_settop(L, 0);
    FileSysBase* fileSystem = FileSysBase::Get();
    PushString(L, fileSystem ? fileSystem->GetCurrentDirectoryPath() : String());
    return 1;
}

int FileGetFileName(lua_State* L) {
    const String path = LuaStringArg(L, 1);
    lua_settop(L, 0);
    PushString(L, path.GetFileName());
    return 1;
}

int FileSetExtension(lua_State* L) {
    String name = LuaStringArg(L, 1);
    const String extension = LuaStringArg(L, 2);
    lua_settop(L, 0);
    name.SetExtension(extension.c_str());
    PushString(L, name);
    return 1;
}

int FileStripExtension(lua_State* L) {
    String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    name.RemoveExtension();
    PushString(L, name);
    return 1;
}

// The access rows: the resource's file (bits 1 writable, 2 readable) through the directory that
// holds it; nothing for a name no directory completes, and never for the preferences file.
void SetResourceAccess(lua_State* L, int32_t bits) {
    const HandleBase handle = LuaGetHandleArg(L, 1);
    lua_settop(L, 0);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    FileSysBase* fileSystem = FileSysBase::Get();
    if (!info || !fileSystem)
        return;
    const String name = handle.GetObjectName();
    String completed(name);
    if (!fileSystem->CompleteName(completed))
        return;
    if (GameEngine::GetPreferences().GetHandleObjectInfo() == info)
        return;
    BusyScope busy;
    fileSystem->SetAccess(name, bits);
}

int FileMakeWriteable(lua_State* L) {
    SetResourceAccess(L, 1);
    return 0;
}

int FileMakeReadOnly(lua_State* L) {
    SetResourceAccess(L, 2);
    return 0;
}

// FileSetCWD(path) -> nothing: the process working directory becomes the path with each backslash
// doubled (each then a '/'); a failed change reports and leaves it as it was. The file system's
// current directory stays.
int FileSetCWD(lua_State* L) {
    String path = LuaStringArg(L, 1);
    lua_settop(L, 0);
    path.EscapeBackslashes();
    path.BackslashesToSlashes();
    if (chdir(path.c_str()) != 0)
        ConsoleReport(kConsoleLevelError, nullptr, "FileSetCWD(\"%s\"): %s", path.c_str(), std::strerror(errno));
    return 0;
}

constexpr ScriptBindingRow kRows[] = {
    {"FileCompleteName", &FileCompleteName},
    {"FileFindFirst", &FileFindFirst},
    {"FileFindNext", &FileFindNext},
    {"FileExists", &FileExists},
    {"FileDelete", &FileDelete},
    {"FileIsLastErrorCorruptSaveFile", &LuaAnswerFalse},
    {"FileClearLastErrorCorruptSaveFile", &LuaAnswerNothing},
    {"FileGetHomeDirectory", &FileGetHomeDirectory},
    {"FileGetProjectDirectory", &FileGetProjectDirectory},
    {"FileGetUserDirectory", &FileGetUserDirectory},
    {"FileGetWorkingDirectory", &FileGetWorkingDirectory},
    {"FileGetFileName", &FileGetFileName},
    {"FileSetExtention", &FileSetExtension},
    {"FileStripExtention", &FileStripExtension},
    {"FileCopy", &FileCopy},
    {"FileMakeWriteable", &FileMakeWriteable},
    {"FileMakeReadOnly", &FileMakeReadOnly},
    {"FileSetCWD", &FileSetCWD},
};

} // namespace file_rows

void RegisterFileFunctions() { RegisterScriptBindingTable<file_rows::kRows>(eScriptGroupFiles); }
