#pragma once
// Calls, errors and coroutines.

#include "script/vm/VmState.h"

enum VmPreCallResult : int { ePreCallScript = 0, ePreCallC = 1, ePreCallYielded = 2 };

void VmCall(lua_State* L, VmValue* func, int nResults);
int VmPreCall(lua_State* L, VmValue* func, int nResults);
int VmPostCall(lua_State* L, VmValue* firstResult);
// The return step without return hooks: moves the results to the function's
// slot, nil-fills up to the wanted count and pops the frame. Returns the
// wanted count + 1 (0 for all results).
inline int VmPostCallNoHooks(lua_State* L, VmValue* firstResult) {
    VmCallFrame* ci = L->mpCi--;
    VmValue* res = ci->mpFunc;
    int wanted = ci->mResultsWanted;
    L->mpBase = L->mpCi->mpBase;
    L->mpSavedPc = L->mpCi->mpSavedPc;
    // The top in a local: the copies could otherwise alias it and reload it at every value.
    VmValue* top = L->mpTop;
    int i = wanted;
    for (; i != 0 && firstResult < top; i--)
        VmCopy(res++, firstResult++);
    for (; i > 0; i--)
        VmSetNil(res++);
    L->mpTop = res;
    return wanted + 1;
}
int VmProtectedCall(lua_State* L, VmProtectedFn fn, void* ud, ptrdiff_t oldTop, ptrdiff_t errFunc);
void VmSetErrorObject(lua_State* L, int status, VmValue* slot);
void VmCallHook(lua_State* L, int event, int line);
int VmProtectedParse(lua_State* L, VmReader* z, const char* name);
VmCallFrame* VmGrowFrames(lua_State* L);
inline VmCallFrame* VmIncrFrame(lua_State* L) {
    if (L->mpCi == L->mpEndCi)
        return VmGrowFrames(L);
    return ++L->mpCi;
}
inline int VmFrameIndex(lua_State* L, const VmCallFrame* ci) { return int(ci - L->mpBaseCi); }
// Makes `ci` the running frame of script function `p` whose arguments start at
// `base`: the registers past the arguments start nil.
inline void VmEnterScriptFrame(lua_State* L, VmCallFrame* ci, VmValue* func, VmValue* base, const VmPrototype* p,
                               int nResults) {
    ci->mpFunc = func;
    L->mpBase = ci->mpBase = base;
    ci->mpTop = base + p->mMaxStack;
    L->mpSavedPc = p->mpCode;
    ci->mTailCalls = 0;
    ci->mResultsWanted = nResults;
    for (VmValue* st = L->mpTop; st < ci->mpTop; st++)
        VmSetNil(st);
    L->mpTop = ci->mpTop;
}
