#pragma once
// Support functions over the C interface: argument checks with uniform
// messages, string buffers, references, registration and chunk loading.

#include "script/vm/VmApi.h"

#include <cstddef>

#define LUA_ERRFILE (LUA_ERRERR + 1)
#define LUA_NOREF (-2)
#define LUA_REFNIL (-1)
#define LUAL_BUFFERSIZE 1024

struct luaL_Reg {
    const char* name;
    lua_CFunction func;
};

void luaI_openlib(lua_State* L, const char* libname, const luaL_Reg* l, int nup);
void luaL_register(lua_State* L, const char* libname, const luaL_Reg* l);
int luaL_getmetafield(lua_State* L, int obj, const char* e);
int luaL_callmeta(lua_State* L, int obj, const char* e);
int luaL_typerror(lua_State* L, int narg, const char* tname);
int luaL_argerror(lua_State* L, int numarg, const char* extramsg);
const char* luaL_checklstring(lua_State* L, int numArg, size_t* l);
const char* luaL_optlstring(lua_State* L, int numArg, const char* def, size_t* l);
lua_Number luaL_checknumber(lua_State* L, int numArg);
lua_Number luaL_optnumber(lua_State* L, int nArg, lua_Number def);
lua_Integer luaL_checkinteger(lua_State* L, int numArg);
lua_Integer luaL_optinteger(lua_State* L, int nArg, lua_Integer def);
void luaL_checkstack(lua_State* L, int sz, const char* msg);
void luaL_checktype(lua_State* L, int narg, int t);
void luaL_checkany(lua_State* L, int narg);
int luaL_newmetatable(lua_State* L, const char* tname);
void* luaL_checkudata(lua_State* L, int ud, const char* tname);
void luaL_where(lua_State* L, int lvl);
int luaL_error(lua_State* L, const char* fmt, ...);
int luaL_checkoption(lua_State* L, int narg, const char* def, const char* const lst[]);
int luaL_ref(lua_State* L, int t);
void luaL_unref(lua_State* L, int t, int ref);
int luaL_loadfile(lua_State* L, const char* filename);
int luaL_loadbuffer(lua_State* L, const char* buff, size_t sz, const char* name);
int luaL_loadstring(lua_State* L, const char* s);
const char* luaL_gsub(lua_State* L, const char* s, const char* p, const char* r);
const char* luaL_findtable(lua_State* L, int idx, const char* fname, int szhint);
void luaL_openlibs(lua_State* L);

// File-loader seam behind luaL_loadfile (and so "loadfile" and "dofile"):
// 0 with the compiled chunk pushed, or an error status with a message. The
// default reads the file with the C library, names the chunk by the bare
// file name and fails with "cannot read %s: %s" and LUA_ERRFILE. The
// script manager installs its own. Process-wide; null restores the default.
typedef int (*VmFileLoader)(lua_State* L, const char* filename);
void VmSetFileLoader(VmFileLoader loader);

// Library openers for luaL_openlibs, in its eight-slot order: base and
// coroutine (slot 0), package, table, io, os, string, math, debug (slot 7).
// Empty slots are skipped; later libraries fill theirs before states open.
constexpr int kVmLibrarySlots = 8;
void VmSetLibraryOpener(int slot, lua_CFunction opener);

inline const char* luaL_checkstring(lua_State* L, int n) { return luaL_checklstring(L, n, nullptr); }
inline const char* luaL_optstring(lua_State* L, int n, const char* d) { return luaL_optlstring(L, n, d, nullptr); }
// Integers narrow to int by clamping, like every float-to-integer conversion.
inline int VmClampToInt(lua_Integer v) {
    return v > 2147483647 ? 2147483647 : (v < -2147483647 - 1 ? -2147483647 - 1 : static_cast<int>(v));
}
inline int luaL_checkint(lua_State* L, int n) { return VmClampToInt(luaL_checkinteger(L, n)); }
inline int luaL_optint(lua_State* L, int n, int d) { return VmClampToInt(luaL_optinteger(L, n, d)); }
inline long luaL_checklong(lua_State* L, int n) { return static_cast<long>(luaL_checkinteger(L, n)); }
inline long luaL_optlong(lua_State* L, int n, long d) { return static_cast<long>(luaL_optinteger(L, n, d)); }
inline const char* luaL_typename(lua_State* L, int i) { return lua_typename(L, lua_type(L, i)); }
inline void luaL_getmetatable(lua_State* L, const char* n) { lua_getfield(L, LUA_REGISTRYINDEX, n); }
inline void luaL_argcheck(lua_State* L, bool cond, int numarg, const char* extramsg) {
    if (!cond)
        luaL_argerror(L, numarg, extramsg);
}
inline int luaL_dostring(lua_State* L, const char* s) {
    return luaL_loadstring(L, s) || lua_pcall(L, 0, LUA_MULTRET, 0);
}

struct luaL_Buffer {
    char* p; // current position in buffer
    int lvl; // number of string pieces on the stack
    lua_State* L;
    char buffer[LUAL_BUFFERSIZE];
};

char* luaL_prepbuffer(luaL_Buffer* B);
void luaL_buffinit(lua_State* L, luaL_Buffer* B);
void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l);
void luaL_addstring(luaL_Buffer* B, const char* s);
void luaL_addvalue(luaL_Buffer* B);
void luaL_pushresult(luaL_Buffer* B);
inline void luaL_addchar(luaL_Buffer* B, char c) {
    if (B->p >= B->buffer + LUAL_BUFFERSIZE)
        luaL_prepbuffer(B);
    *B->p++ = c;
}
inline void luaL_addsize(luaL_Buffer* B, size_t n) { B->p += n; }
