// Calls, error recovery and coroutines. Errors unwind as VmErrorUnwind to
// the innermost VmRunProtected; protected calls then restore the thread from
// saved indices, since the stack and the frame array may have moved.

#include "script/vm/VmCall.h"

#include "script/vm/VmChunk.h"
#include "script/vm/VmCompile.h"
#include "script/vm/VmDebug.h"
#include "script/vm/VmExecute.h"
#include "script/vm/VmFunc.h"
#include "script/vm/VmGC.h"
#include "script/vm/VmString.h"
#include "script/vm/VmTable.h"

#include <cstdlib>

namespace {

// Rebases the thread's pointers into the stack by index: p at oldStack + 7 becomes mpStack + 7.
// oldStack serves only for the subtraction, since the block it points to may be gone.
void CorrectStack(lua_State* L, VmValue* oldStack) {
    auto fix = [&](VmValue* p) { return (p - oldStack) + L->mpStack; };
    L->mpTop = fix(L->mpTop);
    for (VmGCObject* up = L->mpOpenUpval; up != nullptr; up = up->mpNext) {
        VmUpvalue* uv = VmToUpvalue(up);
        uv->mpValue = fix(uv->mpValue);
    }
    for (VmCallFrame* ci = L->mpBaseCi; ci <= L->mpCi; ci++) {
        ci->mpTop = fix(ci->mpTop);
        ci->mpBase = fix(ci->mpBase);
        ci->mpFunc = fix(ci->mpFunc);
    }
    L->mpBase = fix(L->mpBase);
}

// Takes back the extra frames that VmGrowFrames grants for handling an overflow. mpCi must already
// be unwound: while it stands too high, the array stays large.
void RestoreStackLimit(lua_State* L) {
    if (L->mCiSize > kVmMaxCallFrames) {
        int inUse = static_cast<int>(L->mpCi - L->mpBaseCi);
        if (inUse + 1 < kVmMaxCallFrames)
            VmReallocFrames(L, kVmMaxCallFrames);
    }
}

// Resets a thread that raised outside any protected call, for the panic
// function.
void ResetThread(lua_State* L, int status) {
    L->mpCi = L->mpBaseCi;
    L->mpBase = L->mpCi->mpBase;
    VmCloseUpvalues(L, L->mpBase);
    VmSetErrorObject(L, status, L->mpBase);
    L->mCCalls = L->mBaseCCalls;
    L->mbAllowHook = 1;
    RestoreStackLimit(L);
    L->mErrFunc = 0;
    L->mpErrorJmp = nullptr;
}

// Makes the called value the first argument of its metamethod: t, a, b on the stack becomes tm, t,
// a, b. func is kept as an index because the stack may move when the top goes up.
VmValue* TryCallMetamethod(lua_State* L, VmValue* func) {
    const VmValue* tm = VmGetMetamethodOf(L, func, eTmCall);
    ptrdiff_t funcr = VmSaveStack(L, func);
    if (!VmIsFunction(tm))
        VmTypeError(L, func, "call");
    VmValue tmCopy = *tm;
    for (VmValue* p = L->mpTop; p > func; p--)
        p[0] = p[-1];
    VmIncrTop(L);
    func = VmRestoreStack(L, funcr);
    *func = tmCopy;
    return func;
}

// Copies the fixed parameters above the arguments, so the extra ones stay below base. With two
// parameters, f, 10, 20, 30 becomes f, nil, nil, 30, 10, 20, and base points at the 10. Missing
// arguments are first padded with nil, which makes nExtra 0.
VmValue* AdjustVarargs(lua_State* L, VmPrototype* p, int actual) {
    int nFixed = p->mParamCount;
    for (; actual < nFixed; ++actual)
        VmSetNil(L->mpTop++);
    VmTable* argTable = nullptr;
    if (p->mVarargFlags & kVmVarargNeedsArg) {
        int nExtra = actual - nFixed;
        VmCheckGC(L);
        VmCheckStack(L, p->mMaxStack);
        argTable = VmTableNew(L, nExtra, 1);
        for (int i = 0; i < nExtra; i++)
            *VmTableSetInt(L, argTable, i + 1) = L->mpTop[-nExtra + i];
        VmValue* n = VmTableSetString(L, argTable, VmStringNew(L, "n"));
        VmSetNum(n, static_cast<lua_Number>(nExtra));
    }
    VmValue* fixed = L->mpTop - actual;
    VmValue* base = L->mpTop;
    for (int i = 0; i < nFixed; i++) {
        VmCopy(L->mpTop++, &fixed[i]);
        VmSetNil(&fixed[i]);
    }
    if (argTable != nullptr) {
        VmSetTab(L->mpTop++, argTable);
    }
    return base;
}

VmValue* CallReturnHooks(lua_State* L, VmValue* firstResult) {
    ptrdiff_t fr = VmSaveStack(L, firstResult);
    VmCallHook(L, LUA_HOOKRET, -1);
    if (VmFrameIsScript(L->mpCi)) {
        // One event for each counted tail call; the mask is read anew every turn, as a hook may
        // clear it.
        while ((L->mHookMask & LUA_MASKRET) && L->mpCi->mTailCalls-- > 0)
            VmCallHook(L, LUA_HOOKTAILRET, -1);
    }
    return VmRestoreStack(L, fr);
}

int ResumeError(lua_State* L, const char* msg) {
    L->mpTop = L->mpCi->mpBase;
    VmSetStr(L->mpTop, VmStringNew(L, msg));
    VmIncrTop(L);
    return LUA_ERRRUN;
}

// Starts or continues a coroutine. On a start the function lies just below the first argument.
// After a yield in a C function, VmPostCall finishes that call with the resume arguments as its
// results. After a yield in a hook, only mpBase, which lua_yield moved, needs putting back.
void ResumeBody(lua_State* L, void* ud) {
    VmValue* firstArg = static_cast<VmValue*>(ud);
    VmCallFrame* ci = L->mpCi;
    if (L->mStatus == 0) {
        if (VmPreCall(L, firstArg - 1, LUA_MULTRET) != ePreCallScript)
            return;
    } else {
        L->mStatus = 0;
        if (!VmFrameIsScript(ci)) {
            if (VmPostCall(L, firstArg))
                L->mpTop = L->mpCi->mpTop;
        } else {
            L->mpBase = L->mpCi->mpBase; // yielded inside a hook: continue
        }
    }
    // A C function at the coroutine's base returned: nothing left to run.
    if (L->mpCi == L->mpBaseCi)
        return;
    // The frames above the base one must all run from here, since the C++ calls that were
    // executing them ended with the yield; VmCall passes 1 for the single frame it entered.
    VmExecute(L, static_cast<int>(L->mpCi - L->mpBaseCi));
}

struct ParseData {
    VmReader* mpReader;
    VmBuffer mBuffer;
    const char* mpName;
};

void ParseBody(lua_State* L, void* ud) {
    ParseData* pd = static_cast<ParseData*>(ud);
    int c = VmReaderPeek(pd->mpReader);
    VmCheckGC(L);
    pd->mpReader->mpBuffer = &pd->mBuffer;
    VmPrototype* p = c == 27 ? VmUndump(L, *pd->mpReader, pd->mpName) : VmParse(L, *pd->mpReader, pd->mpName);
    VmClosure* cl = VmClosureForMain(L, p);
    VmSetCl(L->mpTop, cl);
    VmIncrTop(L);
}

} // namespace

// With a recovery record set, unwinds to it. With none, the panic function gets a reset thread
// with the error object on top, and returning from it ends in abort.
void VmThrow(lua_State* L, int status) {
    if (L->mpErrorJmp != nullptr) {
        L->mpErrorJmp->mStatus = status;
        throw VmErrorUnwind{status};
    }
    // Neither a protected call nor an entry guard: a programming error.
    L->mStatus = static_cast<uint8_t>(status);
    lua_CFunction panic = L->mpG->mpPanic;
    if (panic != nullptr) {
        ResetThread(L, status);
        panic(L);
    }
    abort();
}

void VmThrowMessage(lua_State* L, int status, const char* msg) {
    VmSetStr(L->mpTop, VmStringNew(L, msg));
    VmIncrTop(L);
    VmThrow(L, status);
}

// Puts back only mpErrorJmp. Frames, stack top and call counts stay as the error left them;
// VmProtectedCall restores those, while lua_resume leaves the frames standing.
int VmRunProtected(lua_State* L, VmProtectedFn fn, void* ud) {
    VmRecover rec;
    rec.mStatus = 0;
    rec.mpPrevious = L->mpErrorJmp;
    L->mpErrorJmp = &rec;
    try {
        fn(L, ud);
    } catch (const VmErrorUnwind& e) {
        if (rec.mStatus == 0)
            rec.mStatus = e.mStatus;
    }
    L->mpErrorJmp = rec.mpPrevious;
    return rec.mStatus;
}

// Run and syntax errors take their message from the top, so mpTop must still be the raiser's when
// this runs. slot may be mpTop itself, as in lua_resume.
void VmSetErrorObject(lua_State* L, int status, VmValue* slot) {
    switch (status) {
    case LUA_ERRMEM:
        VmSetStr(slot, VmStringNew(L, "not enough memory"));
        break;
    case LUA_ERRERR:
        VmSetStr(slot, VmStringNew(L, "error in error handling"));
        break;
    case LUA_ERRSYNTAX:
    case LUA_ERRRUN:
        *slot = L->mpTop[-1];
        break;
    default:
        break;
    }
    L->mpTop = slot + 1;
}

int VmProtectedCall(lua_State* L, VmProtectedFn fn, void* ud, ptrdiff_t oldTop, ptrdiff_t errFunc) {
    uint16_t oldCCalls = L->mCCalls;
    ptrdiff_t oldCi = L->mpCi - L->mpBaseCi;
    uint8_t oldAllowHook = L->mbAllowHook;
    ptrdiff_t oldErrFunc = L->mErrFunc;
    L->mErrFunc = errFunc;
    int status = VmRunProtected(L, fn, ud);
    if (status != 0) {
        VmValue* old = VmRestoreStack(L, oldTop);
        // Upvalues are closed before VmSetErrorObject overwrites the slot at old, and mpCi goes
        // back before the lines that read through it.
        VmCloseUpvalues(L, old);
        VmSetErrorObject(L, status, old);
        L->mCCalls = oldCCalls;
        L->mpCi = L->mpBaseCi + oldCi;
        L->mpBase = L->mpCi->mpBase;
        L->mpSavedPc = L->mpCi->mpSavedPc;
        L->mbAllowHook = oldAllowHook;
        RestoreStackLimit(L);
    }
    L->mErrFunc = oldErrFunc;
    return status;
}

void VmReallocStack(lua_State* L, int newSize) {
    VmValue* oldStack = L->mpStack;
    // mStackSize counts all these slots, but mpStackLast stops at newSize, so the kVmExtraStack
    // slots lie past it as a reserve.
    int realSize = newSize + 1 + kVmExtraStack;
    VmReallocVector(L, L->mpStack, static_cast<size_t>(L->mStackSize), static_cast<size_t>(realSize));
    for (int i = L->mStackSize; i < realSize; i++)
        VmSetNil(&L->mpStack[i]);
    L->mStackSize = realSize;
    L->mpStackLast = L->mpStack + newSize;
    CorrectStack(L, oldStack);
}

void VmGrowStack(lua_State* L, int n) {
    if (n <= L->mStackSize)
        VmReallocStack(L, 2 * L->mStackSize);
    else
        VmReallocStack(L, L->mStackSize + n);
}

void VmReallocFrames(lua_State* L, int newSize) {
    VmCallFrame* oldBase = L->mpBaseCi;
    VmReallocVector(L, L->mpBaseCi, static_cast<size_t>(L->mCiSize), static_cast<size_t>(newSize));
    L->mCiSize = newSize;
    L->mpCi = (L->mpCi - oldBase) + L->mpBaseCi;
    L->mpEndCi = L->mpBaseCi + L->mCiSize - 1;
}

// The growth that first passes kVmMaxCallFrames still happens and then raises, so the error
// handler has frames to run in. Needing yet more before RestoreStackLimit shrinks the array means
// that handling overflowed as well, and raises LUA_ERRERR.
VmCallFrame* VmGrowFrames(lua_State* L) {
    if (L->mCiSize > kVmMaxCallFrames)
        VmThrow(L, LUA_ERRERR);
    VmReallocFrames(L, 2 * L->mCiSize);
    if (L->mCiSize > kVmMaxCallFrames)
        VmRunError(L, "stack overflow");
    return ++L->mpCi;
}

// Saves both tops as indices, since VmCheckStack or the hook may move the stack. mbAllowHook at 0
// keeps hooks from nesting; if the hook raises, VmProtectedCall puts the flag back.
void VmCallHook(lua_State* L, int event, int line) {
    lua_Hook hook = L->mpHook;
    if (hook == nullptr || !L->mbAllowHook)
        return;
    ptrdiff_t top = VmSaveStack(L, L->mpTop);
    ptrdiff_t ciTop = VmSaveStack(L, L->mpCi->mpTop);
    lua_Debug ar;
    ar.event = event;
    ar.currentline = line;
    ar.i_ci = event == LUA_HOOKTAILRET ? 0 : static_cast<int>(L->mpCi - L->mpBaseCi);
    VmCheckStack(L, LUA_MINSTACK);
    L->mpCi->mpTop = L->mpTop + LUA_MINSTACK;
    L->mbAllowHook = 0;
    hook(L, &ar);
    L->mbAllowHook = 1;
    L->mpCi->mpTop = VmRestoreStack(L, ciTop);
    L->mpTop = VmRestoreStack(L, top);
}

// A script function only gets its frame, which the caller must then execute, while a C function is
// run here. func is restored from its index after the steps that may move the stack.
int VmPreCall(lua_State* L, VmValue* func, int nResults) {
    if (!VmIsFunction(func))
        func = TryCallMetamethod(L, func);
    ptrdiff_t funcr = VmSaveStack(L, func);
    VmClosure* cl = VmCl(func);
    // Stored before mpSavedPc passes to the callee; VmProtectedCall reads it back from the frame
    // after an error.
    L->mpCi->mpSavedPc = L->mpSavedPc;
    if (!cl->h.mbIsC) {
        VmPrototype* p = cl->l.mpProto;
        VmCheckStack(L, p->mMaxStack);
        func = VmRestoreStack(L, funcr);
        VmValue* base;
        if (!(p->mVarargFlags & kVmVarargIsVararg)) {
            base = func + 1;
            if (L->mpTop > base + p->mParamCount)
                L->mpTop = base + p->mParamCount;
        } else {
            int nArgs = static_cast<int>(L->mpTop - func) - 1;
            base = AdjustVarargs(L, p, nArgs);
            func = VmRestoreStack(L, funcr);
        }
        VmCallFrame* ci = VmIncrFrame(L);
        VmEnterScriptFrame(L, ci, func, base, p, nResults);
        if (L->mHookMask & LUA_MASKCALL) {
            L->mpSavedPc++;
            VmCallHook(L, LUA_HOOKCALL, -1);
            L->mpSavedPc--;
        }
        return ePreCallScript;
    }
    VmCheckStack(L, LUA_MINSTACK);
    VmCallFrame* ci = VmIncrFrame(L);
    ci->mpFunc = VmRestoreStack(L, funcr);
    L->mpBase = ci->mpBase = ci->mpFunc + 1;
    ci->mpTop = L->mpTop + LUA_MINSTACK;
    ci->mResultsWanted = nResults;
    ci->mTailCalls = 0;
    ci->mpSavedPc = nullptr;
    if (L->mHookMask & LUA_MASKCALL)
        VmCallHook(L, LUA_HOOKCALL, -1);
    int n = cl->c.mpFunction(L);
    // A negative count is lua_yield's -1: the frame stays, and ResumeBody finishes the call later.
    if (n < 0)
        return ePreCallYielded;
    VmPostCall(L, L->mpTop - n);
    return ePreCallC;
}

int VmPostCall(lua_State* L, VmValue* firstResult) {
    if (L->mHookMask & LUA_MASKRET)
        firstResult = CallReturnHooks(L, firstResult);
    return VmPostCallNoHooks(L, firstResult);
}

void VmCall(lua_State* L, VmValue* func, int nResults) {
    // If the limit were 200, depth 200 would raise the overflow error, 201 to 224 would stay open
    // to error handling and 225 would raise LUA_ERRERR. An error skips the decrement below;
    // VmProtectedCall resets the count.
    if (++L->mCCalls >= kVmMaxCCalls) {
        if (L->mCCalls == kVmMaxCCalls)
            VmRunError(L, "C stack overflow");
        else if (L->mCCalls >= kVmMaxCCalls + (kVmMaxCCalls >> 3))
            VmThrow(L, LUA_ERRERR);
    }
    if (VmPreCall(L, func, nResults) == ePreCallScript)
        VmExecute(L, 1);
    L->mCCalls--;
    VmCheckGC(L);
}

int lua_resume(lua_State* L, int nArgs) {
    if (L->mStatus != LUA_YIELD && (L->mStatus != 0 || L->mpCi != L->mpBaseCi))
        return ResumeError(L, "cannot resume non-suspended coroutine");
    if (L->mCCalls >= kVmMaxCCalls)
        return ResumeError(L, "C stack overflow");
    // Marks the depth at which a yield is allowed: if mCCalls goes from 3 to 4, a VmCall inside
    // makes it 5, and lua_yield refuses.
    L->mBaseCCalls = ++L->mCCalls;
    int status = VmRunProtected(L, ResumeBody, L->mpTop - nArgs);
    if (status != 0) {
        L->mStatus = static_cast<uint8_t>(status);
        VmSetErrorObject(L, status, L->mpTop);
        L->mpCi->mpTop = L->mpTop;
    } else {
        status = L->mStatus;
    }
    --L->mCCalls;
    return status;
}

int lua_yield(lua_State* L, int nResults) {
    if (L->mCCalls > L->mBaseCCalls)
        VmRunError(L, "attempt to yield across metamethod/C-call boundary");
    // mpBase moves up to the first yielded value, so the resumer sees just the nResults. The C
    // function must return the -1 itself for VmPreCall to see the yield.
    L->mpBase = L->mpTop - nResults;
    L->mStatus = LUA_YIELD;
    return -1;
}

int VmProtectedParse(lua_State* L, VmReader* z, const char* name) {
    ParseData pd{z, {}, name};
    int status = VmProtectedCall(L, ParseBody, &pd, VmSaveStack(L, L->mpTop), L->mErrFunc);
    // The reader outlives pd, so it must not keep a pointer to pd's buffer.
    z->mpBuffer = nullptr;
    VmBufferFree(L, &pd.mBuffer);
    return status;
}

// On an error the message lies on top for the panic function, which may return here, unlike in
// VmThrow; the message is popped afterwards.
int VmRunGuarded(lua_State* L, void (*fn)(lua_State* L, void* ud), void* ud) {
    int status = VmProtectedCall(L, fn, ud, VmSaveStack(L, L->mpTop), L->mErrFunc);
    if (status != 0) {
        lua_CFunction panic = L->mpG->mpPanic;
        if (panic != nullptr)
            panic(L);
        L->mpTop--;
    }
    return status;
}
