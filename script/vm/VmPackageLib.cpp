// Package library: require with two loaders (the preload table, then the
// engine's script loader through luaL_loadfile, which gets the module name
// unchanged), module and seeall. No path search, no native libraries.
//
// The package table is the environment of require, module and the loaders;
// they reach "loaders" and "preload" through it.

#include "script/vm/VmAux.h"
#include "script/vm/VmLibs.h"

#include <cstdlib>
#include <cstring>

namespace {

// Names the metatable that luaopen_package creates, RegisterLibrary attaches and LibGc checks for;
// the three must agree.
constexpr const char* kLibHandle = "_LOADLIB";
// Keeps library records apart from other string keys in the registry: path "a.so" is stored under
// "LOADLIB: a.so".
constexpr const char* kLibKeyPrefix = "LOADLIB: ";
constexpr const char* kNotEnabled = "dynamic libraries not enabled; check your Lua installation";
// Published as package.path for scripts to read; neither loader below consults it.
constexpr const char* kDefaultPath = "./?.lua;/usr/local/share/lua/5.1/?.lua;/usr/local/share/lua/5.1/?/init.lua;"
                                     "/usr/local/lib/lua/5.1/?.lua;/usr/local/lib/lua/5.1/?/init.lua";
constexpr const char* kDefaultCPath = "./?.so;/usr/local/lib/lua/5.1/?.so;/usr/local/lib/lua/5.1/loadall.so";

// Its address marks a module being loaded in the loaded table.
const int kLoadingMarker = 0;
// Light userdata takes a plain void pointer, hence the cast. The address alone matters and nothing
// writes through it.
void* LoadingMarker() { return const_cast<int*>(&kLoadingMarker); }

// The __gc handler of the records made by RegisterLibrary. luaL_checkudata raises an error for a
// value of another type, so a script calling it directly cannot pass something else.
int LibGc(lua_State* L) {
    void** lib = static_cast<void**>(luaL_checkudata(L, 1, kLibHandle));
    *lib = nullptr;
    return 0;
}

// Records one library handle per path in the registry.
void RegisterLibrary(lua_State* L, const char* path) {
    lua_pushfstring(L, "%s%s", kLibKeyPrefix, path);
    lua_gettable(L, LUA_REGISTRYINDEX);
    bool known = !lua_isnil(L, -1);
    lua_pop(L, 1);
    // A path seen before keeps its first record, so repeated loadlib calls do not pile up
    // userdata.
    if (known)
        return;
    void** lib = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
    *lib = nullptr;
    luaL_getmetatable(L, kLibHandle);
    lua_setmetatable(L, -2);
    // The key is built again because lua_gettable replaced the first one with its result.
    lua_pushfstring(L, "%s%s", kLibKeyPrefix, path);
    // lua_settable pops the key and this copy; the original userdata stays for the final pop. From
    // then on the registry keeps the record alive.
    lua_pushvalue(L, -2);
    lua_settable(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
}

// Checks both arguments, records the path, then reports failure as nil, a message and "absent",
// the word that tells a script that loading is unsupported rather than that a file was bad.
int PkgLoadlib(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    RegisterLibrary(L, path);
    lua_pushnil(L);
    lua_pushstring(L, kNotEnabled);
    lua_pushliteral(L, "absent");
    return 3;
}

int PkgSeeall(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    // An existing metatable is extended, so its other metamethods survive. Either way the
    // metatable ends up on top for the __index store.
    if (!lua_getmetatable(L, 1)) {
        lua_createtable(L, 0, 1);
        // lua_setmetatable pops one reference; the duplicate stays for lua_setfield.
        lua_pushvalue(L, -1);
        lua_setmetatable(L, 1);
    }
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "__index");
    return 0;
}

// Answers with the stored value, or with a message string when there is none. FindLoader takes a
// function as success and adds a string to its error text.
int LoaderPreload(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, LUA_ENVIRONINDEX, "preload");
    if (!lua_istable(L, -1))
        luaL_error(L, "'package.preload' must be a table");
    lua_getfield(L, -1, name);
    if (lua_isnil(L, -1))
        lua_pushfstring(L, "\n\tno field package.preload['%s']", name);
    return 1;
}

int LoaderScript(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    // Success leaves the compiled chunk on top as the loader function. Failure raises an error at
    // once, so the search does not go on to later loaders.
    if (luaL_loadfile(L, name) != 0)
        luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, name, lua_tostring(L, -1));
    return 1;
}

// Stack: 1 name, 2 loaded table. Leaves the loader's function on top.
void FindLoader(lua_State* L, const char* name) {
    lua_getfield(L, LUA_ENVIRONINDEX, "loaders");
    if (!lua_istable(L, -1))
        luaL_error(L, "'package.loaders' must be a table");
    lua_pushliteral(L, ""); // collected messages
    for (int i = 1;; i++) {
        lua_rawgeti(L, -2, i);
        // The first nil entry ends the list. The collected messages lie just below it, at -2.
        if (lua_isnil(L, -1))
            luaL_error(L, "module '%s' not found:%s", name, lua_tostring(L, -2));
        lua_pushstring(L, name);
        lua_call(L, 1, 1);
        // Returns with the loaders table and the messages still below the function; PkgRequire
        // copes because it addresses its own values by fixed index or from the top.
        if (lua_isfunction(L, -1))
            return;
        if (lua_isstring(L, -1)) {
            // Joins the new message to the collected ones, leaving one string on top as the next
            // round expects.
            lua_concat(L, 2);
        } else {
            lua_pop(L, 1);
        }
    }
}

int PkgRequire(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    // Drops extra arguments so that the loaded table lands at index 2, which the rest of the
    // function relies on.
    lua_settop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, 2, name);
    // A stored false counts as not loaded, so the module is run again.
    if (lua_toboolean(L, -1)) {
        // The marker is still there when a module requires itself, directly or through others, or
        // when an earlier run stopped with an error before a result replaced it.
        if (lua_touserdata(L, -1) == LoadingMarker())
            luaL_error(L, "loop or previous error loading module '%s'", name);
        return 1;
    }
    // Runs before the marker is set, so a module that could not be found can be required again
    // later.
    FindLoader(L, name);
    lua_pushlightuserdata(L, LoadingMarker());
    lua_setfield(L, 2, name);
    lua_pushstring(L, name);
    lua_call(L, 1, 1);
    // nil leaves the entry alone: the module may have filled it itself, as PkgModule does.
    if (!lua_isnil(L, -1))
        lua_setfield(L, 2, name);
    // Read again because the entry may hold the loader's result, a table stored by the module, or
    // still the marker.
    lua_getfield(L, 2, name);
    if (lua_touserdata(L, -1) == LoadingMarker()) { // nothing stored: true
        lua_pushboolean(L, 1);
        lua_pushvalue(L, -1);
        lua_setfield(L, 2, name);
    }
    return 1;
}

// Sets the environment of the calling script function to the table on top.
void SetCallerEnvironment(lua_State* L) {
    lua_Debug ar;
    // Level 0 is module itself and level 1 its caller. The "f" option pushes that function, which
    // must be a script function for its environment to be switched.
    if (lua_getstack(L, 1, &ar) == 0 || lua_getinfo(L, "f", &ar) == 0 || lua_iscfunction(L, -1))
        luaL_error(L, "'module' not called from a Lua function");
    // lua_setfenv pops this copy, so after the final pop the module table is back on top for
    // ApplyOptions.
    lua_pushvalue(L, -2);
    lua_setfenv(L, -2);
    lua_pop(L, 1);
}

// Calls each argument from 2 to n with the module table (on top).
void ApplyOptions(lua_State* L, int n) {
    for (int i = 2; i <= n; i++) {
        lua_pushvalue(L, i);
        // The table is at -2 now that the option lies above it. For module("m", package.seeall) n
        // is 2, and seeall is called once with the module table.
        lua_pushvalue(L, -2);
        lua_call(L, 1, 0);
    }
}

void InitModule(lua_State* L, const char* name) {
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "_M");
    lua_pushstring(L, name);
    lua_setfield(L, -2, "_NAME");
    const char* dot = strrchr(name, '.');
    // Keeps the final dot: "a.b.c" gives the package "a.b.", and a name without a dot gives an
    // empty string.
    dot = dot == nullptr ? name : dot + 1;
    lua_pushlstring(L, name, static_cast<size_t>(dot - name));
    lua_setfield(L, -2, "_PACKAGE");
}

int PkgModule(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    // The index the loaded table is about to take, just past the arguments. With two arguments it
    // is 3, and the options run from 2 to loaded - 1.
    int loaded = lua_gettop(L) + 1;
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, loaded, name);
    // While require is running the module, the entry is the loading marker and not a table, so
    // this branch is taken.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        // Finds or creates nested global tables, so "a.b" becomes field b of global a. A non-null
        // result means that part of the name already holds something other than a table.
        if (luaL_findtable(L, LUA_GLOBALSINDEX, name, 1) != nullptr)
            return luaL_error(L, "name conflict for module '%s'", name);
        lua_pushvalue(L, -1);
        lua_setfield(L, loaded, name);
    }
    lua_getfield(L, -1, "_NAME");
    // A module opened a second time keeps its _M, _NAME and _PACKAGE fields.
    bool initialised = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!initialised)
        InitModule(L, name);
    SetCallerEnvironment(L);
    ApplyOptions(L, loaded - 1);
    return 0;
}

// Sets field of the table on top from environment variable envName, with
// ";;" standing for the default.
void SetPath(lua_State* L, const char* field, const char* envName, const char* def) {
    const char* path = getenv(envName);
    if (path == nullptr) {
        lua_pushstring(L, def);
    } else {
        // Marks the place with \1 first, then puts the default there. "x/?.lua;;" becomes
        // "x/?.lua;\1;" and then "x/?.lua;", the default and ";".
        path = luaL_gsub(L, path, ";;", ";\1;");
        luaL_gsub(L, path, "\1", def);
        // Removes the intermediate string, so the table is at -2 again.
        lua_remove(L, -2);
    }
    lua_setfield(L, -2, field);
}

const luaL_Reg kPackageFunctions[] = {{"loadlib", PkgLoadlib}, {"seeall", PkgSeeall}, {nullptr, nullptr}};
const luaL_Reg kGlobalFunctions[] = {{"module", PkgModule}, {"require", PkgRequire}, {nullptr, nullptr}};
// Tried in this order, so a preload entry wins over a script of the same name. The loop in
// luaopen_package has the count 2 written out and must follow a change here.
const lua_CFunction kLoaders[] = {LoaderPreload, LoaderScript};

} // namespace

int luaopen_package(lua_State* L) {
    luaL_newmetatable(L, kLibHandle);
    lua_pushcfunction(L, LibGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    // loadlib and seeall are created before the environment changes; neither reads it.
    luaL_register(L, "package", kPackageFunctions);
    // Functions made from here on get the package table as environment.
    lua_pushvalue(L, -1);
    lua_replace(L, LUA_ENVIRONINDEX);
    lua_createtable(L, 2, 0);
    for (int i = 0; i < 2; i++) {
        lua_pushcfunction(L, kLoaders[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "loaders");
    SetPath(L, "path", "LUA_PATH", kDefaultPath);
    SetPath(L, "cpath", "LUA_CPATH", kDefaultCPath);
    lua_pushliteral(L, "/\n;\n?\n!\n-");
    lua_setfield(L, -2, "config");
    // The same registry table that require and module use. Assigning another table to
    // package.loaded does not redirect them.
    luaL_findtable(L, LUA_REGISTRYINDEX, "_LOADED", 2);
    lua_setfield(L, -2, "loaded");
    lua_newtable(L);
    lua_setfield(L, -2, "preload");
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    // A null name registers into the table on top, here the globals. Both functions are created
    // after the environment switch, which require needs to find "loaders".
    luaL_register(L, nullptr, kGlobalFunctions);
    lua_pop(L, 1);
    return 1;
}
