#pragma once
// Calls, errors and coroutines.

#include "script/vm/VmState.h"

enum VmPreCallResult : int { ePreCallScript = 0, ePreCallC = 1, ePreCallYielded = 2 };

void VmCall(lua_State* L, VmValue* func, int nResults);
int VmPreCall(lua_State* L, VmValue* func, int nResults);
int VmPostCall(lua_State* L, VmValue* firstResult);
int VmProtectedCall(lua_State* L, VmProtectedFn fn, void* ud, ptrdiff_t oldTop, ptrdiff_t errFunc);
void VmSetErrorObject(lua_State* L, int status, VmValue* slot);
void VmCallHook(lua_State* L, int event, int line);
int VmProtectedParse(lua_State* L, VmReader* z, const char* name);
VmCallFrame* VmGrowFrames(lua_State* L);
inline VmCallFrame* VmIncrFrame(lua_State* L) {
  if (L->mpCi == L->mpEndCi) return VmGrowFrames(L);
  return ++L->mpCi;
}
inline int VmFrameIndex(lua_State* L, const VmCallFrame* ci) { return int(ci - L->mpBaseCi); }
