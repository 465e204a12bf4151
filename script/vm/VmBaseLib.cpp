// Base and coroutine libraries.

#include "script/vm/VmAux.h"
#include "script/vm/VmGC.h"
#include "script/vm/VmLibs.h"
#include "script/vm/VmObject.h"
#include "script/vm/VmState.h"
#include "script/vm/VmTable.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Implements the script-visible base functions and coroutines, plus two entry points for C++ code.
// Each function takes its arguments from stack index 1 up, pushes its results and returns their
// count; the two tables and luaopen_base tie them to script names. Coroutine calls share
// CoStatusOf, which decides whether a coroutine may run, and AuxResume, which moves arguments and
// results between the two stacks. VmResumeDroppingAnswers resumes straight from C++, and
// VmGlobalRouteReachesLibraryResume tells whether a stored script route still ends in CoResume.
int BasePrint(lua_State* L) {
    int n = lua_gettop(L);
    // Looked up on each call, so a script that replaces the global tostring changes what print
    // shows. It stays on the stack and is copied for each argument.
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; i++) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        const char* s = lua_tostring(L, -1);
        if (s == nullptr)
            return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1)
            fputs("\t", stdout);
        // Written by length, so strings with embedded zero bytes come out whole.
        size_t len;
        s = lua_tolstring(L, -1, &len);
        fwrite(s, 1, len, stdout);
        lua_pop(L, 1);
    }
    fputs("\n", stdout);
    return 0;
}

// Base 10 accepts whatever lua_isnumber does; other bases parse a string as an unsigned integer.
// In base 16, "ff " gives 255, while "fg" gives nil because text is left over.
int BaseToNumber(lua_State* L) {
    int base = luaL_optint(L, 2, 10);
    if (base == 10) {
        luaL_checkany(L, 1);
        if (lua_isnumber(L, 1)) {
            lua_pushnumber(L, lua_tonumber(L, 1));
            return 1;
        }
    } else {
        const char* s1 = luaL_checkstring(L, 1);
        luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
        char* s2;
        unsigned long n = strtoul(s1, &s2, base);
        // Equal pointers mean that no digit was read.
        if (s1 != s2) {
            while (isspace(static_cast<unsigned char>(*s2)))
                s2++;
            if (*s2 == '\0') {
                lua_pushnumber(L, static_cast<lua_Number>(n));
                return 1;
            }
        }
    }
    lua_pushnil(L);
    return 1;
}

int BaseError(lua_State* L) {
    int level = luaL_optint(L, 2, 1);
    // Leaves just the error value, nil if absent, on top for lua_error.
    lua_settop(L, 1);
    // Only text can carry a position; other error values, and level 0, are passed on untouched.
    if (lua_isstring(L, 1) && level > 0) {
        luaL_where(L, level);
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int BaseGetMetatable(lua_State* L) {
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    // A "__metatable" field is pushed above the metatable and hides it; without one the metatable
    // itself is still on top. One value is returned either way.
    luaL_getmetafield(L, 1, "__metatable");
    return 1;
}

int BaseSetMetatable(lua_State* L) {
    int t = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    // Nil has to be passed explicitly; an absent argument has another type and is refused.
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(L, 1, "__metatable"))
        luaL_error(L, "cannot change a protected metatable");
    // Drops extra arguments so that the metatable is on top; lua_setmetatable pops it and leaves
    // the table as the result.
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// Pushes the function named by argument 1, given directly or as a call level. With opt set, a
// missing level means 1, the caller; level 0 is the running C function itself.
void GetFunction(lua_State* L, int opt) {
    if (lua_isfunction(L, 1)) {
        lua_pushvalue(L, 1);
        return;
    }
    lua_Debug ar;
    int level = opt ? luaL_optint(L, 1, 1) : luaL_checkint(L, 1);
    luaL_argcheck(L, level >= 0, 1, "level must be non-negative");
    if (lua_getstack(L, level, &ar) == 0)
        luaL_argerror(L, 1, "invalid level");
    lua_getinfo(L, "f", &ar);
    // A tail call leaves a level without a function.
    if (lua_isnil(L, -1))
        luaL_error(L, "no function environment for tail call at level %d", level);
}

int BaseGetFenv(lua_State* L) {
    GetFunction(L, 1);
    // For a C function the answer is the globals of the running thread, not the function's own
    // environment.
    if (lua_iscfunction(L, -1))
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    else
        lua_getfenv(L, -1);
    return 1;
}

int BaseSetFenv(lua_State* L) {
    luaL_checktype(L, 2, LUA_TTABLE);
    GetFunction(L, 0);
    lua_pushvalue(L, 2);
    // Level 0 changes the environment of the running thread instead of a function, and returns
    // nothing.
    if (lua_isnumber(L, 1) && lua_tonumber(L, 1) == 0) {
        lua_pushthread(L);
        lua_insert(L, -2);
        lua_setfenv(L, -2);
        return 0;
    }
    // The C function test comes first, so such a function's environment is left alone. On success
    // the table is popped and the function remains as the result.
    if (lua_iscfunction(L, -2) || lua_setfenv(L, -2) == 0)
        luaL_error(L, "'setfenv' cannot change environment of given object");
    return 1;
}

int BaseRawEqual(lua_State* L) {
    luaL_checkany(L, 1);
    luaL_checkany(L, 2);
    lua_pushboolean(L, lua_rawequal(L, 1, 2));
    return 1;
}

int BaseRawGet(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    // lua_rawget takes the key from the top, so extra arguments have to go.
    lua_settop(L, 2);
    lua_rawget(L, 1);
    return 1;
}

int BaseRawSet(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 1;
}

int BaseGcInfo(lua_State* L) {
    lua_pushinteger(L, lua_getgccount(L));
    return 1;
}

int BaseCollectGarbage(lua_State* L) {
    static const char* const kOptions[] = {"stop", "restart",  "collect",    "count",
                                           "step", "setpause", "setstepmul", nullptr};
    // Parallel to kOptions: luaL_checkoption's index selects the code.
    static const int kCodes[] = {LUA_GCSTOP, LUA_GCRESTART,  LUA_GCCOLLECT,   LUA_GCCOUNT,
                                 LUA_GCSTEP, LUA_GCSETPAUSE, LUA_GCSETSTEPMUL};
    int o = luaL_checkoption(L, 1, "collect", kOptions);
    int ex = luaL_optint(L, 2, 0);
    int res = lua_gc(L, kCodes[o], ex);
    switch (kCodes[o]) {
    case LUA_GCCOUNT: {
        int b = lua_gc(L, LUA_GCCOUNTB, 0);
        // The count comes as whole kilobytes plus leftover bytes: 20 and 512 give 20.5.
        lua_pushnumber(L, static_cast<lua_Number>(res) + static_cast<lua_Number>(b) / 1024);
        return 1;
    }
    case LUA_GCSTEP:
        lua_pushboolean(L, res);
        return 1;
    default:
        lua_pushnumber(L, static_cast<lua_Number>(res));
        return 1;
    }
}

int BaseType(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushstring(L, luaL_typename(L, 1));
    return 1;
}

int BaseNext(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    // A missing key becomes nil, which starts the traversal.
    lua_settop(L, 2);
    if (lua_next(L, 1))
        return 2;
    // lua_next pushes nothing at the end, so nil is supplied to stop the loop.
    lua_pushnil(L);
    return 1;
}

// Returns the iterator, the table and nil as the starting key. AuxOpen stored BaseNext as upvalue
// 1.
int BasePairs(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

// One step of ipairs: from index i it returns i + 1 and the value there, or nothing once that
// value is nil, which ends the loop at the first hole.
int IpairsAux(lua_State* L) {
    int i = luaL_checkint(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    i++;
    lua_pushinteger(L, i);
    const VmValue* v = VmTableGetInt(VmTab(L->mpBase), i); // argument 1, checked above
    VmPushValue(L, v);
    return VmIsNil(v) ? 0 : 2;
}

// Starts at 0 because IpairsAux adds one before it reads.
int BaseIpairs(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    return 3;
}

// Turns a load status into script results: the chunk alone, or nil followed by the message already
// on top.
int LoadAux(lua_State* L, int status) {
    if (status == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int BaseLoadString(lua_State* L) {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    // Without a name, the source text itself names the chunk.
    const char* chunkname = luaL_optstring(L, 2, s);
    return LoadAux(L, luaL_loadbuffer(L, s, l, chunkname));
}

int BaseLoadFile(lua_State* L) {
    const char* fname = luaL_optstring(L, 1, nullptr);
    return LoadAux(L, luaL_loadfile(L, fname));
}

// The reader function sits at index 1; each piece is kept at index 3 while
// the compiler reads it.
const char* GenericReader(lua_State* L, void*, size_t* size) {
    // Room for the function copy and its result.
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        *size = 0;
        return nullptr;
    }
    if (lua_isstring(L, -1)) {
        // Slot 3 keeps the string referenced while the compiler works on the returned pointer; the
        // next piece takes its place.
        lua_replace(L, 3);
        return lua_tolstring(L, 3, size);
    }
    luaL_error(L, "reader function must return a string");
    return nullptr;
}

int BaseLoad(lua_State* L) {
    const char* cname = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    // Fixes the layout that GenericReader relies on, with slot 3 free for the current piece.
    lua_settop(L, 3);
    int status = lua_load(L, GenericReader, nullptr, cname);
    return LoadAux(L, status);
}

int BaseDoFile(lua_State* L) {
    const char* fname = luaL_optstring(L, 1, nullptr);
    // Measured before loading, so the difference at the end counts just the chunk's results.
    int n = lua_gettop(L);
    if (luaL_loadfile(L, fname) != 0)
        lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - n;
}

int BaseAssert(lua_State* L) {
    luaL_checkany(L, 1);
    // The message passes through "%s", so percent signs in it are not read as formats.
    if (!lua_toboolean(L, 1))
        return luaL_error(L, "%s", luaL_optstring(L, 2, "assertion failed!"));
    // On success all arguments are returned, not only the first.
    return lua_gettop(L);
}

// Pushes t[i] to t[e], by default from 1 to the table's length. For 2 and 4, n is 3: slot 2 is
// pushed first, then the loop pushes 3 and 4.
int BaseUnpack(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Integer i = luaL_optinteger(L, 2, 1);
    lua_Integer e = lua_isnoneornil(L, 3) ? static_cast<lua_Integer>(lua_objlen(L, 1)) : luaL_checkinteger(L, 3);
    if (i > e)
        return 0;
    lua_Integer n = e - i + 1;
    // Ranges are checked before the casts to int, and stack room is reserved before the first
    // push.
    if (n <= 0 || n >= INT_MAX || e > INT_MAX || i < INT_MIN || !lua_checkstack(L, static_cast<int>(n)))
        return luaL_error(L, "too many results to unpack");
    int first = static_cast<int>(i);
    int last = static_cast<int>(e);
    lua_rawgeti(L, 1, first);
    while (first++ < last)
        lua_rawgeti(L, 1, first);
    return static_cast<int>(n);
}

// Returns the arguments from position i on by returning a count, as they already lie at the top.
// select(2, "a", "b", "c") has n = 4 and returns 2 values, "b" and "c". "#" asks for the number of
// arguments after the selector.
int BaseSelect(lua_State* L) {
    int n = lua_gettop(L);
    if (lua_type(L, 1) == LUA_TSTRING && *lua_tostring(L, 1) == '#') {
        lua_pushinteger(L, n - 1);
        return 1;
    }
    lua_Integer i = luaL_checkinteger(L, 1);
    if (i < 0)
        i = n + i;
    else if (i > n)
        i = n;
    luaL_argcheck(L, 1 <= i, 1, "index out of range");
    return n - static_cast<int>(i);
}

int BasePcall(lua_State* L) {
    luaL_checkany(L, 1);
    // The function and its arguments are replaced by the results or by one error value; the
    // success flag then goes in front.
    int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    lua_pushboolean(L, status == 0);
    lua_insert(L, 1);
    return lua_gettop(L);
}

int BaseXpcall(lua_State* L) {
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    // Puts the handler at index 1, below the function, where lua_pcall is told to find it.
    lua_insert(L, 1);
    int status = lua_pcall(L, 0, LUA_MULTRET, 1);
    lua_pushboolean(L, status == 0);
    // The handler's slot is reused for the success flag, which puts it ahead of the results.
    lua_replace(L, 1);
    return lua_gettop(L);
}

int BaseToString(lua_State* L) {
    luaL_checkany(L, 1);
    // A "__tostring" metamethod takes precedence for every type, and its result is returned
    // unchecked.
    if (luaL_callmeta(L, 1, "__tostring"))
        return 1;
    switch (lua_type(L, 1)) {
    case LUA_TNUMBER:
        lua_pushstring(L, lua_tostring(L, 1));
        break;
    case LUA_TSTRING:
        lua_pushvalue(L, 1);
        break;
    case LUA_TBOOLEAN:
        lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false");
        break;
    case LUA_TNIL:
        lua_pushliteral(L, "nil");
        break;
    default:
        lua_pushfstring(L, "%s: %p", luaL_typename(L, 1), lua_topointer(L, 1));
        break;
    }
    return 1;
}

// Creates an empty userdata. With true it gets a new metatable, with another proxy it shares that
// proxy's metatable, and with false or nil it gets none. Upvalue 1 records the metatables made
// here.
int BaseNewProxy(lua_State* L) {
    lua_settop(L, 1);
    lua_newuserdata(L, 0);
    if (lua_toboolean(L, 1) == 0)
        return 1;
    if (lua_isboolean(L, 1)) {
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_pushboolean(L, 1);
        // Records the new metatable as a key, which later marks it as belonging to a proxy.
        lua_rawset(L, lua_upvalueindex(1));
    } else {
        bool valid = false;
        if (lua_getmetatable(L, 1)) {
            // The lookup replaces the metatable on the stack, which is why it is fetched again
            // below.
            lua_rawget(L, lua_upvalueindex(1));
            valid = lua_toboolean(L, -1);
            lua_pop(L, 1);
        }
        luaL_argcheck(L, valid, 1, "boolean or proxy expected");
        lua_getmetatable(L, 1);
    }
    lua_setmetatable(L, 2);
    return 1;
}

// ipairs, pairs and newproxy are not here because they need upvalues; luaopen_base adds them.
const luaL_Reg kBaseFunctions[] = {{"assert", BaseAssert},
                                   {"collectgarbage", BaseCollectGarbage},
                                   {"dofile", BaseDoFile},
                                   {"error", BaseError},
                                   {"gcinfo", BaseGcInfo},
                                   {"getfenv", BaseGetFenv},
                                   {"getmetatable", BaseGetMetatable},
                                   {"loadfile", BaseLoadFile},
                                   {"load", BaseLoad},
                                   {"loadstring", BaseLoadString},
                                   {"next", BaseNext},
                                   {"pcall", BasePcall},
                                   {"print", BasePrint},
                                   {"rawequal", BaseRawEqual},
                                   {"rawget", BaseRawGet},
                                   {"rawset", BaseRawSet},
                                   {"select", BaseSelect},
                                   {"setfenv", BaseSetFenv},
                                   {"setmetatable", BaseSetMetatable},
                                   {"tonumber", BaseToNumber},
                                   {"tostring", BaseToString},
                                   {"type", BaseType},
                                   {"unpack", BaseUnpack},
                                   {"xpcall", BaseXpcall},
                                   {nullptr, nullptr}};

// Coroutines.

constexpr int kCoRunning = 0;
constexpr int kCoSuspended = 1;
constexpr int kCoNormal = 2;
constexpr int kCoDead = 3;
// Indexed by the kCo constants, so the order must match.
const char* const kStatusNames[] = {"running", "suspended", "normal", "dead"};

// Derives the state of co as seen from L. A status of 0 covers three cases: an active frame means
// co has itself resumed another coroutine, an empty stack means it has finished, and otherwise its
// function is still waiting to start. Error statuses count as dead.
int CoStatusOf(lua_State* L, lua_State* co) {
    if (L == co)
        return kCoRunning;
    switch (lua_status(co)) {
    case LUA_YIELD:
        return kCoSuspended;
    case 0: {
        lua_Debug ar;
        if (lua_getstack(co, 0, &ar) > 0)
            return kCoNormal;
        if (lua_gettop(co) == 0)
            return kCoDead;
        return kCoSuspended;
    }
    default:
        return kCoDead;
    }
}

int CoStatus(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co != nullptr, 1, "coroutine expected");
    lua_pushstring(L, kStatusNames[CoStatusOf(L, co)]);
    return 1;
}

// Moves narg values from L to co and runs it. Returns the number of results moved back to L, or -1
// with an error value on top of L. The caller decides whether to report or raise that error.
int AuxResume(lua_State* L, lua_State* co, int narg) {
    int status = CoStatusOf(L, co);
    if (!lua_checkstack(co, narg))
        luaL_error(L, "too many arguments to resume");
    if (status != kCoSuspended) {
        lua_pushfstring(L, "cannot resume %s coroutine", kStatusNames[status]);
        return -1;
    }
    lua_xmove(L, co, narg);
    // Hands L's nesting level to co before it runs, so that chains of resumes count towards the
    // limit on nested calls.
    lua_setlevel(L, co);
    status = lua_resume(co, narg);
    if (status == 0 || status == LUA_YIELD) {
        int nres = lua_gettop(co);
        // The extra slot is for the flag that CoResume adds.
        if (!lua_checkstack(L, nres + 1))
            luaL_error(L, "too many results to resume");
        lua_xmove(co, L, nres);
        return nres;
    }
    lua_xmove(co, L, 1);
    return -1;
}

int CoResume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co != nullptr, 1, "coroutine expected");
    int r = AuxResume(L, co, lua_gettop(L) - 1);
    if (r < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    // Moves the flag below the r results: "a", "b", true becomes true, "a", "b".
    lua_insert(L, -(r + 1));
    return r + 1;
}

// The function that wrap returns. Unlike resume it raises errors in the caller, prefixing text
// with the caller's position and passing other values as they are.
int AuxWrap(lua_State* L) {
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    int r = AuxResume(L, co, lua_gettop(L));
    if (r < 0) {
        if (lua_isstring(L, -1)) {
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        lua_error(L);
    }
    return r;
}

int CoCreate(lua_State* L) {
    lua_State* nl = lua_newthread(L);
    // Only script functions can be a coroutine's body.
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_pushvalue(L, 1);
    // With the function on its stack and no frame yet, the new thread counts as suspended.
    lua_xmove(L, nl, 1);
    return 1;
}

int CoWrap(lua_State* L) {
    CoCreate(L);
    // The thread that CoCreate left on top becomes the closure's upvalue.
    lua_pushcclosure(L, AuxWrap, 1);
    return 1;
}

int CoYield(lua_State* L) { return lua_yield(L, lua_gettop(L)); }

int CoRunning(lua_State* L) {
    // True for the main thread, where the nil on top is returned instead of the thread.
    if (lua_pushthread(L))
        lua_pushnil(L);
    return 1;
}

const luaL_Reg kCoFunctions[] = {{"create", CoCreate}, {"resume", CoResume}, {"running", CoRunning},
                                 {"status", CoStatus}, {"wrap", CoWrap},     {"yield", CoYield},
                                 {nullptr, nullptr}};

// Stores f under name in the table on top of the stack, with u as its upvalue 1, so pairs and
// ipairs need not create their iterator on each call.
void AuxOpen(lua_State* L, const char* name, lua_CFunction f, lua_CFunction u) {
    lua_pushcfunction(L, u);
    lua_pushcclosure(L, f, 1);
    lua_setfield(L, -2, name);
}

} // namespace

int luaopen_base(lua_State* L) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    // Set before registering, so that the lookup of "_G" can find the globals table and the
    // functions become globals.
    lua_setglobal(L, "_G");
    luaL_register(L, "_G", kBaseFunctions);
    lua_pushliteral(L, LUA_VERSION);
    lua_setglobal(L, "_VERSION");
    AuxOpen(L, "ipairs", BaseIpairs, IpairsAux);
    AuxOpen(L, "pairs", BasePairs, BaseNext);
    // The registry of proxy metatables is its own metatable, and "kv" makes its entries weak, so
    // it does not keep unused metatables alive.
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_pushliteral(L, "kv");
    lua_setfield(L, -2, "__mode");
    lua_pushcclosure(L, BaseNewProxy, 1);
    lua_setglobal(L, "newproxy");
    luaL_register(L, "coroutine", kCoFunctions);
    // Both library tables, the base one and the coroutine one.
    return 2;
}

// Resumes co with the top nArgs values of L and discards the outcome. The arguments leave L in
// every case. Returns false if co could not be started; true means that it ran, even if it ended
// in an error.
bool VmResumeDroppingAnswers(lua_State* L, lua_State* co, int nArgs) {
    // The call would count one nested level on L and hold it while co runs.
    if (L->mCCalls + 1 >= kVmMaxCCalls || CoStatusOf(L, co) != kCoSuspended || !lua_checkstack(co, nArgs)) {
        lua_pop(L, nArgs);
        return false;
    }
    lua_xmove(L, co, nArgs);
    // Raised before lua_setlevel so that co starts from the higher count, and lowered again once
    // the resume returns.
    ++L->mCCalls;
    lua_setlevel(L, co);
    const int status = lua_resume(co, nArgs);
    --L->mCCalls;
    if (status == 0 || status == LUA_YIELD) {
        // Taking the results needs room for them beside the coroutine in the call's frame; without it
        // the call raises and they stay.
        if (lua_gettop(co) + 2 <= kVmMaxCStack)
            lua_settop(co, 0);
    } else {
        // Drops the error value.
        lua_pop(co, 1);
    }
    VmCheckGC(L);
    return true;
}

// Checks, without running script code or touching the stack, a table stored in the globals under
// ref: a script function followed by two names. The first name is looked up in that function's
// environment, the second in the table found there. The answer holds only until a script changes
// one of these.
bool VmGlobalRouteReachesLibraryResume(lua_State* L, int ref) {
    const VmValue* route = VmTableGetInt(VmTab(&L->mGlobals), ref);
    // An active hook gives false as well. The size test guarantees that the three array elements
    // read below exist.
    if (L->mHookMask != 0 || !VmIsTable(route) || VmTab(route)->mArraySize < 3)
        return false;
    const VmValue* parts = VmTab(route)->mpArray;
    if (!VmIsScriptFunction(&parts[0]) || !VmIsString(&parts[1]) || !VmIsString(&parts[2]))
        return false;
    const VmValue* library = VmTableGetStringFast(VmCl(&parts[0])->h.mpEnv, VmStr(&parts[1]));
    if (!VmIsTable(library))
        return false;
    const VmValue* resume = VmTableGetStringFast(VmTab(library), VmStr(&parts[2]));
    // The C flag is tested before the C function pointer is read. Another function stored under
    // the same name gives false.
    return VmIsFunction(resume) && VmCl(resume)->h.mbIsC && VmCl(resume)->c.mpFunction == CoResume;
}
