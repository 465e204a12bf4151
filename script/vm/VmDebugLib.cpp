// The "debug" library offered to scripts.

#include "script/vm/VmAux.h"
#include "script/vm/VmLibs.h"

#include <cstdio>
#include <cstring>

namespace {

// Implements the script-callable functions that inspect and change running code: stack frames,
// locals, upvalues, environments, metatables and hooks. Functions that look at a thread start with
// GetThread, which picks the target state L1 and an argument shift, and then carry values between
// L and L1 with lua_xmove, because a coroutine has its own stack. Hooks take two steps: DbSetHook
// files the script function in a registry table under the target thread's address, and
// HookFunction, run later by the machine, looks it up there and calls it. luaopen_debug registers
// the whole set.
const char kHookKey = 'h'; // address is the registry key of the hook table

int DbGetRegistry(lua_State* L) {
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    return 1;
}

int DbGetMetatable(lua_State* L) {
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1))
        lua_pushnil(L);
    return 1;
}

int DbSetMetatable(lua_State* L) {
    int t = lua_type(L, 2);
    // nil has to be given outright: a missing second argument has type LUA_TNONE and is refused,
    // so a forgotten argument cannot strip a metatable.
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    lua_settop(L, 2);
    lua_pushboolean(L, lua_setmetatable(L, 1));
    return 1;
}

int DbGetFenv(lua_State* L) {
    luaL_checkany(L, 1);
    lua_getfenv(L, 1);
    return 1;
}

int DbSetFenv(lua_State* L) {
    luaL_checktype(L, 2, LUA_TTABLE);
    // Drops extra arguments so that the table is on top for lua_setfenv, which pops it and leaves
    // the object itself to be returned.
    lua_settop(L, 2);
    if (lua_setfenv(L, 1) == 0)
        luaL_error(L, "'setfenv' cannot change environment of given object");
    return 1;
}

void SetTableString(lua_State* L, const char* i, const char* v) {
    lua_pushstring(L, v);
    lua_setfield(L, -2, i);
}

void SetTableInt(lua_State* L, const char* i, int v) {
    lua_pushinteger(L, v);
    lua_setfield(L, -2, i);
}

// An optional leading thread argument selects the target. *arg is 1 when it is present and 0 when
// not, so callers read their own parameters from arg + 1 on: for getinfo(co, 1) the level is
// argument 2, for getinfo(1) it is argument 1.
lua_State* GetThread(lua_State* L, int* arg) {
    if (lua_isthread(L, 1)) {
        *arg = 1;
        return lua_tothread(L, 1);
    }
    *arg = 0;
    return L;
}

// Moves a value that lua_getinfo left on L1 into the result table on top of L. When both are the
// same state the value lies just under the table, so it is copied above it and the lower copy
// removed; otherwise it is still on top of L1 and is moved across.
void TreatStackOption(lua_State* L, lua_State* L1, const char* fname) {
    if (L == L1) {
        lua_pushvalue(L, -2);
        lua_remove(L, -3);
    } else {
        lua_xmove(L1, L, 1);
    }
    lua_setfield(L, -2, fname);
}

int DbGetInfo(lua_State* L) {
    lua_Debug ar;
    int arg;
    lua_State* L1 = GetThread(L, &arg);
    const char* options = luaL_optstring(L, arg + 2, "flnSu");
    if (lua_isnumber(L, arg + 1)) {
        if (!lua_getstack(L1, static_cast<int>(lua_tointeger(L, arg + 1)), &ar)) {
            lua_pushnil(L);
            return 1;
        }
    } else if (lua_isfunction(L, arg + 1)) {
        // A leading '>' tells lua_getinfo to take the function from the top of L1 instead of
        // reading a frame from ar. The new string stays on L's stack, which keeps options valid.
        lua_pushfstring(L, ">%s", options);
        options = lua_tostring(L, -1);
        lua_pushvalue(L, arg + 1);
        lua_xmove(L, L1, 1);
    } else {
        return luaL_argerror(L, arg + 1, "function or level expected");
    }
    if (!lua_getinfo(L1, options, &ar))
        return luaL_argerror(L, arg + 2, "invalid option");
    lua_createtable(L, 0, 2);
    if (strchr(options, 'S')) {
        SetTableString(L, "source", ar.source);
        SetTableString(L, "short_src", ar.short_src);
        SetTableInt(L, "linedefined", ar.linedefined);
        SetTableInt(L, "lastlinedefined", ar.lastlinedefined);
        SetTableString(L, "what", ar.what);
    }
    if (strchr(options, 'l'))
        SetTableInt(L, "currentline", ar.currentline);
    if (strchr(options, 'u'))
        SetTableInt(L, "nups", ar.nups);
    if (strchr(options, 'n')) {
        SetTableString(L, "name", ar.name);
        SetTableString(L, "namewhat", ar.namewhat);
    }
    // lua_getinfo pushes the function before the line table, so with both options the line table
    // is on top and has to be taken off first.
    if (strchr(options, 'L'))
        TreatStackOption(L, L1, "activelines");
    if (strchr(options, 'f'))
        TreatStackOption(L, L1, "func");
    return 1;
}

int DbGetLocal(lua_State* L) {
    int arg;
    lua_State* L1 = GetThread(L, &arg);
    lua_Debug ar;
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar))
        return luaL_argerror(L, arg + 1, "level out of range");
    const char* name = lua_getlocal(L1, &ar, luaL_checkint(L, arg + 2));
    // lua_getlocal left the value on L1. The results go back as name, then value, so the value is
    // copied above the name.
    if (name != nullptr) {
        lua_xmove(L1, L, 1);
        lua_pushstring(L, name);
        lua_pushvalue(L, -2);
        return 2;
    }
    lua_pushnil(L);
    return 1;
}

int DbSetLocal(lua_State* L) {
    int arg;
    lua_State* L1 = GetThread(L, &arg);
    lua_Debug ar;
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar))
        return luaL_argerror(L, arg + 1, "level out of range");
    luaL_checkany(L, arg + 3);
    // The value must be the top element for lua_xmove. lua_setlocal pops it from L1 and returns a
    // null name when the index names no local, in which case lua_pushstring pushes nil.
    lua_settop(L, arg + 3);
    lua_xmove(L, L1, 1);
    lua_pushstring(L, lua_setlocal(L1, &ar, luaL_checkint(L, arg + 2)));
    return 1;
}

// Serves reading and writing; get also sets the result count. Reading returns name and value,
// writing returns the name, and lua_insert at -(get + 1) slides the name below the value when
// reading and changes nothing when writing. C functions and indexes out of range give no results.
int AuxUpvalue(lua_State* L, int get) {
    int n = luaL_checkint(L, 2);
    luaL_checktype(L, 1, LUA_TFUNCTION);
    if (lua_iscfunction(L, 1))
        return 0;
    const char* name = get ? lua_getupvalue(L, 1, n) : lua_setupvalue(L, 1, n);
    if (name == nullptr)
        return 0;
    lua_pushstring(L, name);
    lua_insert(L, -(get + 1));
    return get + 1;
}

int DbGetUpvalue(lua_State* L) { return AuxUpvalue(L, 1); }

int DbSetUpvalue(lua_State* L) {
    luaL_checkany(L, 3);
    return AuxUpvalue(L, 0);
}

void HookFunction(lua_State* L, lua_Debug* ar) {
    // Indexed by ar->event, so the names must stay in the order of the LUA_HOOK constants.
    static const char* const kEvents[] = {"call", "return", "line", "count", "tail return"};
    lua_pushlightuserdata(L, const_cast<char*>(&kHookKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, L);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
        lua_pushstring(L, kEvents[ar->event]);
        if (ar->currentline >= 0)
            lua_pushinteger(L, ar->currentline);
        else
            lua_pushnil(L);
        lua_call(L, 2, 0);
    }
}

int MakeMask(const char* smask, int count) {
    int mask = 0;
    if (strchr(smask, 'c'))
        mask |= LUA_MASKCALL;
    if (strchr(smask, 'r'))
        mask |= LUA_MASKRET;
    if (strchr(smask, 'l'))
        mask |= LUA_MASKLINE;
    // Counting has no letter: a positive count switches it on by itself, so mask "l" with count
    // 100 gives LUA_MASKLINE | LUA_MASKCOUNT.
    if (count > 0)
        mask |= LUA_MASKCOUNT;
    return mask;
}

// Writes up to three letters and the terminator, so smask needs room for at least four characters.
char* UnmakeMask(int mask, char* smask) {
    int i = 0;
    if (mask & LUA_MASKCALL)
        smask[i++] = 'c';
    if (mask & LUA_MASKRET)
        smask[i++] = 'r';
    if (mask & LUA_MASKLINE)
        smask[i++] = 'l';
    smask[i] = '\0';
    return smask;
}

void GetHookTable(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kHookKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 1);
        lua_pushlightuserdata(L, const_cast<char*>(&kHookKey));
        // lua_rawset pops its key and value, so a second reference is pushed and the first stays
        // on the stack for the caller.
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

int DbSetHook(lua_State* L) {
    int arg;
    lua_State* L1 = GetThread(L, &arg);
    int mask, count;
    lua_Hook func;
    if (lua_isnoneornil(L, arg + 1)) {
        // Pads an omitted argument with a real nil, so the store below clears the thread's entry.
        lua_settop(L, arg + 1);
        func = nullptr;
        mask = 0;
        count = 0;
    } else {
        const char* smask = luaL_checkstring(L, arg + 2);
        luaL_checktype(L, arg + 1, LUA_TFUNCTION);
        count = luaL_optint(L, arg + 3, 0);
        func = HookFunction;
        mask = MakeMask(smask, count);
    }
    GetHookTable(L);
    lua_pushlightuserdata(L, L1);
    lua_pushvalue(L, arg + 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_sethook(L1, func, mask, count);
    return 0;
}

int DbGetHook(lua_State* L) {
    int arg;
    lua_State* L1 = GetThread(L, &arg);
    char buff[5];
    int mask = lua_gethookmask(L1);
    lua_Hook hook = lua_gethook(L1);
    if (hook != nullptr && hook != HookFunction) {
        lua_pushliteral(L, "external hook");
    } else {
        GetHookTable(L);
        lua_pushlightuserdata(L, L1);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    lua_pushstring(L, UnmakeMask(mask, buff));
    lua_pushinteger(L, lua_gethookcount(L1));
    return 3;
}

int DbDebug(lua_State* L) {
    for (;;) {
        char buffer[250];
        fputs("lua_debug> ", stderr);
        if (fgets(buffer, sizeof(buffer), stdin) == nullptr || strcmp(buffer, "cont\n") == 0)
            return 0;
        // lua_pcall runs only if loading returned 0; a failure in either leaves its message on
        // top.
        if (luaL_loadbuffer(L, buffer, strlen(buffer), "=(debug command)") || lua_pcall(L, 0, 0, 0)) {
            fputs(lua_tostring(L, -1), stderr);
            fputs("\n", stderr);
        }
        lua_settop(L, 0);
    }
}

// Tracebacks are not kept in this machine: always the empty string.
int DbTraceback(lua_State* L) {
    lua_pushliteral(L, "");
    return 1;
}

const luaL_Reg kDebugFunctions[] = {{"debug", DbDebug},
                                    {"getfenv", DbGetFenv},
                                    {"gethook", DbGetHook},
                                    {"getinfo", DbGetInfo},
                                    {"getlocal", DbGetLocal},
                                    {"getregistry", DbGetRegistry},
                                    {"getmetatable", DbGetMetatable},
                                    {"getupvalue", DbGetUpvalue},
                                    {"setfenv", DbSetFenv},
                                    {"sethook", DbSetHook},
                                    {"setlocal", DbSetLocal},
                                    {"setmetatable", DbSetMetatable},
                                    {"setupvalue", DbSetUpvalue},
                                    {"traceback", DbTraceback},
                                    {nullptr, nullptr}};

} // namespace

int luaopen_debug(lua_State* L) {
    luaL_register(L, "debug", kDebugFunctions);
    return 1;
}
