// Binding group "resources": creating, finding, loading, unloading, reverting, saving and deleting
// resources of any type, the object cache's loading call, and resource manifests (a file holding
// one Set<String> of resource names, written and read in the home location). A resource argument
// is a name (its type from the extension) or the script object of a resource record. Every busy
// bracket begun here ends once, on every path.
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/FrameClock.h"
#include "core/Set.h"
#include "engine/Application.h"
#include "engine/GameEngine.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "meta/resource/ResourceManifest.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

// The frames a new loading call keeps from being drawn.
constexpr int32_t kLoadingCallRenderDelay = 4;

// The engine's busy counter raised for the scope's file work (when on).
class BusyScope {
public:
    explicit BusyScope(bool on = true) : mbOn(on) {
        if (mbOn)
            GameEngine::SetBusy(true);
    }
    ~BusyScope() {
        if (mbOn)
            GameEngine::SetBusy(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool mbOn;
};

void ReportScript(const char* function, const char* what, const String& name) {
    ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s: \"%s\": %s", function, name.c_str(), what);
}

// Loads what the resource names; a line when some of it does not load.
void LoadDependants(HandleBase& handle) {
    if (PerformMetaOperation(&handle, ::GetTypeDescription<HandleBase>(), nullptr, eMetaOpLoadDependentResources,
                             nullptr) == eOpFailed)
        ConsoleReport(kConsoleLevelError, nullptr, "\"%s\": Failed to load all dependant resources.\n",
                      handle.GetObjectName().c_str());
}

// A folder part that steps out of the folder it names (a "." or ".." part) is refused: script text
// must not reach folders outside the known directories.
bool FolderStaysInside(const String& folder) {
    size_t start = 0;
    while (start < folder.size()) {
        size_t end = folder.find_first_of("/\\", start);
        if (end == String::npos)
            end = folder.size();
        const String part = folder.substr(start, end - start);
        if (part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// The directory a new resource goes to (Create): the user location, the name's own folder (made
// below the nearest known one), or home; null when there is none.
FileSys_Directory* CreateDirectory(FileSysBase& fileSystem, const String& folder, bool userLocation) {
    if (userLocation || folder.empty()) {
        FileSys_Directory* directory =
            fileSystem.GetLocationDirectory(userLocation ? FileSysBase::kLocationUser : FileSysBase::kLocationHome);
        if (directory)
            fileSystem.SetCurrentDirectory(directory);
        return directory;
    }
    if (!FolderStaysInside(folder))
        return nullptr;
    return fileSystem.GetOrCreateDirectory(folder);
}

bool CreateResource(const String& name, bool userLocation, bool memoryOnly) {
    const String fileName = name.GetFileName();
    const String folder = name.GetPath();
    FileSysBase* fileSystem = FileSysBase::Get();
    ObjectCache* cache = ObjectCache::Get();
    if (!fileSystem || !cache || fileName.empty())
        return false;
    BusyScope busy(userLocation && !memoryOnly);
    FileSys_Directory* directory = CreateDirectory(*fileSystem, folder, userLocation);
    if (!directory) {
        ReportScript("Create", "no such folder", name);
        return false;
    }
    String fullName = name;
    if (folder.empty()) {
        fullName = directory->GetPath();
        fullName += fileName;
    }
    if (!directory->FindFirstFile(fileName).empty()) {
        ReportScript("Create", "the file exists already", name);
        return false;
    }
    TypeDescription* type = FindTypeDescriptionByExtension(fileName.GetExtension());
    void* object = type ? type->New() : nullptr;
    if (!object)
        return false;
    PerformMetaOperation(object, type, nullptr, eMetaOpSetObjectName, const_cast<String*>(&fileName));
    if (memoryOnly)
        return cache->AddObject(fileName, object, type) != nullptr;
    MetaStream stream;
    bool written = false;
    if (stream.Open(fullName, MetaStream::eModeWrite)) {
        PerformMetaOperation(object, type, nullptr, eMetaOpSerialize, &stream);
        written = !stream.HasError() && stream.Close() == 1;
        ConsoleReport(1, kConsoleCategoryFileSystem, "Create: %s \"%s\"", written ? "wrote" : "could not write",
                      fullName.c_str());
    }
    type->Delete(object);
    return written;
}

// Create(name[, userLocation[, memoryOnly]]) -> whether the new resource was made: written as a
// file, or (memoryOnly) only added to the cache. The options count only with two or three
// arguments.
int Create(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String name = LuaStringArg(L, 1, count);
    const bool options = count == 2 || count == 3;
    const bool userLocation = options && lua_toboolean(L, 2);
    const bool memoryOnly = count == 3 && lua_toboolean(L, 3);
    lua_settop(L, 0);
    lua_pushboolean(L, CreateResource(name, userLocation, memoryOnly));
    return 1;
}

// ResourceExists(name or object) -> whether the cache knows the name; true for a script object.
int ResourceExists(lua_State* L) {
    bool exists = false;
    if (LuaIsScriptObject(L, 1)) {
        exists = true;
    } else if (lua_type(L, 1) == LUA_TSTRING) {
        ObjectCache* cache = ObjectCache::Get();
        exists = cache && cache->Exists(LuaStringArg(L, 1));
    }
    lua_settop(L, 0);
    lua_pushboolean(L, exists);
    return 1;
}

// The resource a name gives, loaded; an empty handle (and a line) when it does not load.
HandleBase LoadByName(const String& name) {
    ObjectCache* cache = ObjectCache::Get();
    TypeDescription* type = FindTypeDescriptionByExtension(name.GetExtension());
    HandleBase handle(cache && type ? cache->GetObjectInfo(name, type) : nullptr);
    if (!handle.HasObject()) {
        ConsoleReport(kConsoleLevelError, nullptr, "\"%s\" does not load", name.c_str());
        return HandleBase();
    }
    return handle;
}

// Load(name or object) -> the resource's object, loaded; an object comes back as it came.
int Load(lua_State* L) {
    if (LuaIsScriptObject(L, 1)) {
        lua_settop(L, 1);
        return 1;
    }
    const bool isName = lua_type(L, 1) == LUA_TSTRING;
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    if (!isName || !LuaPushHandle(L, LoadByName(name)))
        lua_pushnil(L);
    return 1;
}

// PreLoad(name or object) -> the resource's object, loaded with what it names.
int PreLoad(lua_State* L) {
    BusyScope busy;
    HandleBase handle;
    if (lua_type(L, 1) == LUA_TSTRING)
        handle = LoadByName(LuaStringArg(L, 1));
    else if (LuaIsScriptObject(L, 1))
        handle = LuaGetHandleArg(L, 1);
    lua_settop(L, 0);
    if (!handle.HasObject()) {
        lua_pushnil(L);
        return 1;
    }
    LoadDependants(handle);
    if (!LuaPushHandle(L, handle))
        lua_pushnil(L);
    return 1;
}

// PreloadAsync(resource[, seconds]) -> false: nothing loads in the background here.
int PreloadAsync(lua_State* L) {
    BusyScope busy;
    HandleBase handle = LuaGetHandleArg(L, 1);
    const float seconds = lua_gettop(L) >= 2 ? float(lua_tonumber(L, 2)) : 0.0f;
    lua_settop(L, 0);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    lua_pushboolean(L, info && info->PreloadAsync(FrameClock::GetTotalTime() + seconds));
    return 1;
}

// UnloadAll(): every unlocked, purgeable cached resource goes.
int UnloadAll(lua_State* L) {
    lua_settop(L, 0);
    if (ObjectCache* cache = ObjectCache::Get())
        cache->FlushAll();
    return 0;
}

// Unload(resource): the object goes unless it is held; it loads again on its next use.
int Unload(lua_State* L) {
    HandleBase handle = LuaGetHandleArg(L, 1);
    lua_settop(L, 0);
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo())
        info->UnloadObject();
    return 0;
}

// ResourceSetNonPurgable(resource, flag): whether cache flushes keep the object.
int ResourceSetNonPurgable(lua_State* L) {
    HandleBase handle = LuaGetHandleArg(L, 1);
    const bool nonPurgable = lua_toboolean(L, 2);
    lua_settop(L, 0);
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo())
        info->SetNonPurgable(nonPurgable);
    return 0;
}

// Revert(resource[, file name]) -> true once the resource was read again (from the file name when
// exactly two arguments are given); false for no resource.
int Revert(lua_State* L) {
    const int32_t count = lua_gettop(L);
    HandleBase handle = LuaGetHandleArg(L, 1);
    const String fileName = count == 2 ? LuaStringArg(L, 2, count) : String();
    lua_settop(L, 0);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (!info) {
        lua_pushboolean(L, false);
        return 1;
    }
    BusyScope busy;
    info->MarkForReload();
    info->LoadObject(fileName);
    lua_pushboolean(L, true);
    return 1;
}

// Save(resource) -> whether the resource was written back to its file.
int Save(lua_State* L) {
    HandleBase handle = LuaGetHandleArg(L, 1);
    lua_settop(L, 0);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (!info) {
        ConsoleReport(kConsoleLevelError, nullptr, "Save: no resource");
        lua_pushboolean(L, false);
        return 1;
    }
    BusyScope busy;
    lua_pushboolean(L, info->Save());
    return 1;
}

// SavePrefs() -> whether the preferences were written.
int SavePrefs(lua_State* L) {
    lua_settop(L, 0);
    BusyScope busy;
    lua_pushboolean(L, GameEngine::SavePrefs());
    return 1;
}

// ResourceSetLoadingCall(script text): what the cache runs while a load takes long.
int ResourceSetLoadingCall(lua_State* L) {
    const String text = LuaStringArg(L, 1);
    lua_settop(L, 0);
    if (ObjectCache* cache = ObjectCache::Get())
        cache->SetLoadingCallback(text);
    Application::RaiseRenderDelay(kLoadingCallRenderDelay);
    return 0;
}

// ResourceGetLoadingCall() -> the stored loading-call text.
int ResourceGetLoadingCall(lua_State* L) {
    lua_settop(L, 0);
    ObjectCache* cache = ObjectCache::Get();
    lua_pushstring(L, cache ? cache->GetLoadingCallback().c_str() : "");
    return 1;
}

// ResourceDelete(resource) -> true: the object goes, scripts holding it see nothing, the cache
// forgets the record and the file is deleted where the search list finds it. False (and a line)
// while the object cannot be unloaded.
int ResourceDelete(lua_State* L) {
    HandleBase handle = LuaGetHandleArg(L, 1);
    lua_settop(L, 0);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ObjectCache* cache = ObjectCache::Get();
    if (!info || !cache) {
        lua_pushboolean(L, false);
        return 1;
    }
    const String name = info->GetObjectName();
    info->UnloadObject();
    // An object still held (locked, in use, not purgeable) cannot leave the cache: its record would
    // take it out of every flush, and nothing would ever free it.
    if (info->GetObject()) {
        ReportScript("ResourceDelete", "the resource is in use", name);
        lua_pushboolean(L, false);
        return 1;
    }
    if (Ptr<ScriptObject> object = ScriptObject::Find(info))
        object->SetObject(nullptr, nullptr);
    info->SetNonPurgable(false);
    cache->RemoveObjectInfo(info);
    handle.Clear();
    {
        BusyScope busy;
        if (FileSysBase* fileSystem = FileSysBase::Get())
            fileSystem->DeleteFile(name);
    }
    lua_pushboolean(L, true);
    return 1;
}

// ResourceGetName(object) -> the name of the resource the object wraps; "" for anything else.
int ResourceGetName(lua_State* L) {
    HandleBase handle = lua_istable(L, 1) ? LuaGetHandleArg(L, 1) : HandleBase();
    lua_settop(L, 0);
    lua_pushstring(L, handle.IsNull() ? "" : handle.GetObjectName().c_str());
    return 1;
}

// ResourceSaveManifest(file name): the names of every cached record, written in the home location.
int ResourceSaveManifest(lua_State* L) {
    const String fileName = LuaStringArg(L, 1);
    lua_settop(L, 0);
    ObjectCache* cache = ObjectCache::Get();
    FileSysBase* fileSystem = FileSysBase::Get();
    if (!cache || !fileSystem || fileName.empty())
        return 0;
    Set<String> names;
    cache->GetObjectNames(names, nullptr);
    BusyScope busy;
    fileSystem->SetCurrentLocation(FileSysBase::kLocationHome);
    MetaStream stream;
    if (!stream.Open(fileName, MetaStream::eModeWrite))
        return 0;
    if (!WriteResourceManifest(stream, names) || stream.Close() != 1)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "ResourceSaveManifest: \"%s\" was not written",
                      fileName.c_str());
    return 0;
}

// ResourceLoadManifest(file name): every resource the manifest names is loaded, with what it names.
// A damaged manifest loads nothing.
int ResourceLoadManifest(lua_State* L) {
    const String fileName = LuaStringArg(L, 1);
    lua_settop(L, 0);
    FileSysBase* fileSystem = FileSysBase::Get();
    if (!fileSystem || fileName.empty())
        return 0;
    BusyScope busy;
    fileSystem->SetCurrentLocation(FileSysBase::kLocationHome);
    Set<String> names;
    {
        MetaStream stream;
        if (!stream.Open(fileName, MetaStream::eModeRead) || !ReadResourceManifest(stream, names))
            return 0;
    }
    LoadResourceManifestNames(names);
    return 0;
}

// ResourcePurge, ResourcePurgeUnreferencedObjects, ResourcePurgeToCeiling: the cache manages its
// own memory here; the arguments are read and nothing happens.
int ResourcePurge(lua_State* L) {
    LuaStringArg(L, 1);
    lua_toboolean(L, 2);
    lua_settop(L, 0);
    return 0;
}

int ResourcePurgeUnreferencedObjects(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int ResourcePurgeToCeiling(lua_State* L) {
    lua_tonumber(L, 1);
    lua_settop(L, 0);
    return 0;
}

} // namespace

// The group binds from its head: registered in reverse, the rows bind in table order.
namespace resource_rows {

constexpr ScriptBindingRow kRows[] = {
    {"ResourcePurgeToCeiling", &ResourcePurgeToCeiling},
    {"ResourcePurgeUnreferencedObjects", &ResourcePurgeUnreferencedObjects},
    {"ResourcePurge", &ResourcePurge},
    {"ResourceLoadManifest", &ResourceLoadManifest},
    {"ResourceSaveManifest", &ResourceSaveManifest},
    {"ResourceGetName", &ResourceGetName},
    {"ResourceDelete", &ResourceDelete},
    {"ResourceGetLoadingCall", &ResourceGetLoadingCall},
    {"ResourceSetLoadingCall", &ResourceSetLoadingCall},
    {"SavePrefs", &SavePrefs},
    {"Save", &Save},
    {"Revert", &Revert},
    {"ResourceSetNonPurgable", &ResourceSetNonPurgable},
    {"Unload", &Unload},
    {"UnloadAll", &UnloadAll},
    {"PreloadAsync", &PreloadAsync},
    {"PreLoad", &PreLoad},
    {"Load", &Load},
    {"ResourceExists", &ResourceExists},
    {"Create", &Create},
};

} // namespace resource_rows

void RegisterResourceFunctions() { RegisterScriptBindingTable<resource_rows::kRows>(eScriptGroupResources); }
