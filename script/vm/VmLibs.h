#pragma once
// Standard library openers of the script machine.

#include "script/vm/VmApi.h"

int luaopen_base(lua_State* L);
int luaopen_debug(lua_State* L);
int luaopen_package(lua_State* L);
int luaopen_table(lua_State* L);
int luaopen_io(lua_State* L);
int luaopen_os(lua_State* L);
int luaopen_string(lua_State* L);
int luaopen_math(lua_State* L);

// coroutine.resume(co, ...) as a lua_pcall from L of a script function handing on to it would run it,
// for a caller that drops the answers: the nArgs values on top of L go to co, and what co answers (its
// results, or its error) leaves its stack. Answers false, the arguments dropped, where that call would
// have raised before co ran.
bool VmResumeDroppingAnswers(lua_State* L, lua_State* co, int nArgs);

// For the table {f, k1, k2} L's globals hold under the integer key ref (as lua_rawgeti reads it,
// left in place): whether a call of the script function f that reads k1 from its globals and k2
// from that would reach this library's coroutine.resume through raw entries alone (no metamethod),
// with no hook on L to see the call.
bool VmGlobalRouteReachesLibraryResume(lua_State* L, int ref);
