#pragma once
// The script machine's C interface: a stack of values per thread, addressed
// by indices. Numbers are single-precision floats; integers are 64-bit and
// convert by truncation toward zero (saturating; NaN gives 0).
//
// Errors raised by these functions unwind to the innermost protected call
// (lua_pcall, lua_resume, lua_load) or to the entry guard VmRunGuarded. An
// error with neither is a programming error: the panic function runs, then
// the process aborts. The raiser never resumes.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct lua_State;
struct lua_Debug;

typedef float lua_Number;
typedef int64_t lua_Integer;
typedef int (*lua_CFunction)(lua_State* L);
typedef const char* (*lua_Reader)(lua_State* L, void* ud, size_t* sz);
typedef int (*lua_Writer)(lua_State* L, const void* p, size_t sz, void* ud);
typedef void* (*lua_Alloc)(void* ud, void* ptr, size_t osize, size_t nsize);
typedef void (*lua_Hook)(lua_State* L, lua_Debug* ar);

#define LUA_VERSION "Lua 5.1"
#define LUA_SIGNATURE "\033Lua"
#define LUA_MULTRET (-1)

#define LUA_REGISTRYINDEX (-10000)
#define LUA_ENVIRONINDEX (-10001)
#define LUA_GLOBALSINDEX (-10002)
#define lua_upvalueindex(i) (LUA_GLOBALSINDEX - (i))

// Thread status and error codes.
#define LUA_YIELD 1
#define LUA_ERRRUN 2
#define LUA_ERRSYNTAX 3
#define LUA_ERRMEM 4
#define LUA_ERRERR 5

#define LUA_TNONE (-1)
#define LUA_TNIL 0
#define LUA_TBOOLEAN 1
#define LUA_TLIGHTUSERDATA 2
#define LUA_TNUMBER 3
#define LUA_TSTRING 4
#define LUA_TTABLE 5
#define LUA_TFUNCTION 6
#define LUA_TUSERDATA 7
#define LUA_TTHREAD 8

#define LUA_MINSTACK 20

#define LUA_GCSTOP 0
#define LUA_GCRESTART 1
#define LUA_GCCOLLECT 2
#define LUA_GCCOUNT 3
#define LUA_GCCOUNTB 4
#define LUA_GCSTEP 5
#define LUA_GCSETPAUSE 6
#define LUA_GCSETSTEPMUL 7

#define LUA_HOOKCALL 0
#define LUA_HOOKRET 1
#define LUA_HOOKLINE 2
#define LUA_HOOKCOUNT 3
#define LUA_HOOKTAILRET 4
#define LUA_MASKCALL (1 << LUA_HOOKCALL)
#define LUA_MASKRET (1 << LUA_HOOKRET)
#define LUA_MASKLINE (1 << LUA_HOOKLINE)
#define LUA_MASKCOUNT (1 << LUA_HOOKCOUNT)

#define LUA_IDSIZE 60

// State and threads.
lua_State* lua_newstate(lua_Alloc f, void* ud);
void lua_close(lua_State* L);
lua_State* lua_newthread(lua_State* L);
lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf);
void lua_xmove(lua_State* from, lua_State* to, int n);
void lua_setlevel(lua_State* from, lua_State* to);
int lua_status(lua_State* L);

// Stack.
int lua_gettop(lua_State* L);
void lua_settop(lua_State* L, int idx);
void lua_pushvalue(lua_State* L, int idx);
void lua_remove(lua_State* L, int idx);
void lua_insert(lua_State* L, int idx);
void lua_replace(lua_State* L, int idx);
int lua_checkstack(lua_State* L, int sz);

// Access.
int lua_isnumber(lua_State* L, int idx);
int lua_isstring(lua_State* L, int idx);
int lua_iscfunction(lua_State* L, int idx);
int lua_isuserdata(lua_State* L, int idx);
int lua_type(lua_State* L, int idx);
const char* lua_typename(lua_State* L, int tp);
int lua_equal(lua_State* L, int idx1, int idx2);
int lua_rawequal(lua_State* L, int idx1, int idx2);
int lua_lessthan(lua_State* L, int idx1, int idx2);
lua_Number lua_tonumber(lua_State* L, int idx);
lua_Integer lua_tointeger(lua_State* L, int idx);
int lua_toboolean(lua_State* L, int idx);
const char* lua_tolstring(lua_State* L, int idx, size_t* len);
size_t lua_objlen(lua_State* L, int idx);
lua_CFunction lua_tocfunction(lua_State* L, int idx);
void* lua_touserdata(lua_State* L, int idx);
lua_State* lua_tothread(lua_State* L, int idx);
const void* lua_topointer(lua_State* L, int idx);

// Push.
void lua_pushnil(lua_State* L);
void lua_pushnumber(lua_State* L, lua_Number n);
void lua_pushinteger(lua_State* L, lua_Integer n);
void lua_pushlstring(lua_State* L, const char* s, size_t l);
void lua_pushstring(lua_State* L, const char* s);
const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* lua_pushfstring(lua_State* L, const char* fmt, ...);
void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n);
void lua_pushboolean(lua_State* L, int b);
void lua_pushlightuserdata(lua_State* L, void* p);
int lua_pushthread(lua_State* L);

// Get.
void lua_gettable(lua_State* L, int idx);
void lua_getfield(lua_State* L, int idx, const char* k);
void lua_rawget(lua_State* L, int idx);
void lua_rawgeti(lua_State* L, int idx, int n);
void lua_createtable(lua_State* L, int narr, int nrec);
void* lua_newuserdata(lua_State* L, size_t sz);
int lua_getmetatable(lua_State* L, int objindex);
void lua_getfenv(lua_State* L, int idx);

// A key string kept for the life of its state (never collected), for hot readers and writers that
// would otherwise fetch the key before every access. Used on another state it is refused.
struct lua_FixedKey {
    void* mpString = nullptr;
    const void* mpOwner = nullptr;
};
// Fixes the string at idx; an empty key when that is not a string.
lua_FixedKey lua_fixkey(lua_State* L, int idx);
// Reads keys[0..count) of the table at idx, each converted as lua_tonumber does, into out; stops at
// the first key the table does not hold (or at once for a non-table) and answers how many were
// read. The caller reads the rest through lua_gettable (metamethods, errors), in order.
int lua_numberfields(lua_State* L, int idx, const lua_FixedKey* keys, int count, lua_Number* out);
// t[keys[i]] = values[i] as lua_settable does it, in order, while no metamethod can be involved (the
// table holds the key or has no __newindex); answers how many were written.
int lua_setnumberfields(lua_State* L, int idx, const lua_FixedKey* keys, int count, const lua_Number* values);
// Pushes the table lua_createtable(L, 0, count) and then lua_setnumberfields with these keys would
// make, without looking up keys a new table cannot hold yet. The keys differ from one another; answers
// how many were written (the caller writes the rest, as after lua_setnumberfields).
int lua_newnumbertable(lua_State* L, const lua_FixedKey* keys, int count, const lua_Number* values);

// Set.
void lua_settable(lua_State* L, int idx);
void lua_setfield(lua_State* L, int idx, const char* k);
void lua_rawset(lua_State* L, int idx);
void lua_rawseti(lua_State* L, int idx, int n);
int lua_setmetatable(lua_State* L, int objindex);
int lua_setfenv(lua_State* L, int idx);

// Calls and loading.
void lua_call(lua_State* L, int nargs, int nresults);
int lua_pcall(lua_State* L, int nargs, int nresults, int errfunc);
int lua_load(lua_State* L, lua_Reader reader, void* dt, const char* chunkname);
int lua_dump(lua_State* L, lua_Writer writer, void* data);

// Coroutines.
int lua_yield(lua_State* L, int nresults);
int lua_resume(lua_State* L, int narg);

// Collector.
int lua_gc(lua_State* L, int what, int data);

// Miscellaneous.
int lua_error(lua_State* L);
int lua_next(lua_State* L, int idx);
void lua_concat(lua_State* L, int n);
const char* lua_getupvalue(lua_State* L, int funcindex, int n);
const char* lua_setupvalue(lua_State* L, int funcindex, int n);

// Debug interface.
struct lua_Debug {
    int event;
    const char* name;
    const char* namewhat;
    const char* what;
    const char* source;
    int currentline;
    int nups;
    int linedefined;
    int lastlinedefined;
    char short_src[LUA_IDSIZE];
    int i_ci; // private: index of the call frame, 0 for a lost tail call
};

int lua_getstack(lua_State* L, int level, lua_Debug* ar);
int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar);
const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n);
const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n);
int lua_sethook(lua_State* L, lua_Hook func, int mask, int count);
lua_Hook lua_gethook(lua_State* L);
int lua_gethookmask(lua_State* L);
int lua_gethookcount(lua_State* L);

// Entry guard: runs fn(L, ud) so that an error raised inside, outside any
// protected call, unwinds here. The thread is restored as a protected call
// would, the panic function is called with the error object on top, the
// object is popped and the status returned (0 when fn returned normally).
// The stack is left at its height on entry after an error.
int VmRunGuarded(lua_State* L, void (*fn)(lua_State* L, void* ud), void* ud);

// Convenience forms.
inline void lua_pop(lua_State* L, int n) { lua_settop(L, -(n)-1); }
inline void lua_newtable(lua_State* L) { lua_createtable(L, 0, 0); }
inline void lua_pushcfunction(lua_State* L, lua_CFunction f) { lua_pushcclosure(L, f, 0); }
inline void lua_register(lua_State* L, const char* n, lua_CFunction f) {
    lua_pushcfunction(L, f);
    lua_setfield(L, LUA_GLOBALSINDEX, n);
}
inline size_t lua_strlen(lua_State* L, int i) { return lua_objlen(L, i); }
inline bool lua_isfunction(lua_State* L, int n) { return lua_type(L, n) == LUA_TFUNCTION; }
inline bool lua_istable(lua_State* L, int n) { return lua_type(L, n) == LUA_TTABLE; }
inline bool lua_islightuserdata(lua_State* L, int n) { return lua_type(L, n) == LUA_TLIGHTUSERDATA; }
inline bool lua_isnil(lua_State* L, int n) { return lua_type(L, n) == LUA_TNIL; }
inline bool lua_isboolean(lua_State* L, int n) { return lua_type(L, n) == LUA_TBOOLEAN; }
inline bool lua_isthread(lua_State* L, int n) { return lua_type(L, n) == LUA_TTHREAD; }
inline bool lua_isnone(lua_State* L, int n) { return lua_type(L, n) == LUA_TNONE; }
inline bool lua_isnoneornil(lua_State* L, int n) { return lua_type(L, n) <= 0; }
inline void lua_pushliteral(lua_State* L, const char* s) { lua_pushstring(L, s); }
inline void lua_setglobal(lua_State* L, const char* s) { lua_setfield(L, LUA_GLOBALSINDEX, s); }
inline void lua_getglobal(lua_State* L, const char* s) { lua_getfield(L, LUA_GLOBALSINDEX, s); }
inline const char* lua_tostring(lua_State* L, int i) { return lua_tolstring(L, i, nullptr); }
inline void lua_getregistry(lua_State* L) { lua_pushvalue(L, LUA_REGISTRYINDEX); }
inline int lua_getgccount(lua_State* L) { return lua_gc(L, LUA_GCCOUNT, 0); }
