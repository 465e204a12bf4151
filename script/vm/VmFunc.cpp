// Closures, upvalues and prototypes.

#include "script/vm/VmFunc.h"

#include "script/vm/VmExecute.h"
#include "script/vm/VmGC.h"

#include <cstring>

// Builds and frees closures, upvalues and prototypes, and keeps captured stack slots shared
// between closures. While a slot is live, its upvalue is open: mpValue points into the stack, and
// the upvalue sits both in the thread's mpOpenUpval list, sorted by descending address, and in the
// ring headed by mUpvalHead. Closing it takes it off both, moves the value into mClosed and points
// mpValue there, so closures holding the upvalue notice no change.
VmClosure* VmNewCClosure(lua_State* L, int n, VmTable* env) {
    VmClosure* c = static_cast<VmClosure*>(VmRealloc(L, nullptr, 0, VmCClosureSize(n)));
    VmLink(L, &c->h, LUA_TFUNCTION);
    c->h.mbIsC = 1;
    c->h.mpEnv = env;
    c->h.mUpvalueCount = static_cast<uint8_t>(n);
    c->h.mpGcList = nullptr;
    c->c.mpFunction = nullptr;
    for (int i = 0; i < n; i++)
        VmSetNil(&c->c.mUpvalues[i]);
    return c;
}

namespace {

VmClosure* NewScriptClosureHeader(lua_State* L, int n, VmTable* env) {
    VmClosure* c = static_cast<VmClosure*>(VmRealloc(L, nullptr, 0, VmScriptClosureSize(n)));
    VmLink(L, &c->h, LUA_TFUNCTION);
    c->h.mbIsC = 0;
    c->h.mpEnv = env;
    c->h.mUpvalueCount = static_cast<uint8_t>(n);
    c->h.mpGcList = nullptr;
    return c;
}

} // namespace

VmClosure* VmNewScriptClosure(lua_State* L, int n, VmTable* env) {
    VmClosure* c = NewScriptClosureHeader(L, n, env);
    c->l.mpProto = nullptr;
    // VmClosureForMain allocates the upvalues one by one afterwards, so an entry not yet filled
    // must read as null, not garbage.
    for (int i = 0; i < n; i++)
        c->l.mpUpvalues[i] = nullptr;
    return c;
}

// Leaves the mpUpvalues entries uninitialised; the caller must set all mUpvalueCount of them
// before anything reads the closure.
VmClosure* VmNewScriptClosureUnfilled(lua_State* L, VmPrototype* p, VmTable* env) {
    VmClosure* c = NewScriptClosureHeader(L, p->mUpvalueCount, env);
    c->l.mpProto = p;
    return c;
}

VmUpvalue* VmNewUpvalue(lua_State* L) {
    VmUpvalue* uv = static_cast<VmUpvalue*>(VmRealloc(L, nullptr, 0, sizeof(VmUpvalue)));
    VmLink(L, uv, kVmTagUpval);
    uv->mpValue = &uv->mClosed;
    VmSetNil(uv->mpValue);
    return uv;
}

VmUpvalue* VmFindUpvalue(lua_State* L, VmValue* level) {
    VmGlobalState* g = L->mpG;
    VmGCObject** pp = &L->mpOpenUpval;
    VmUpvalue* p;
    // Descending order lets the search stop early: with open slots 9, 6, 3 and level 5 it passes 9
    // and 6 and stops at 3, leaving pp at the link where the new upvalue belongs.
    while (*pp != nullptr && (p = VmToUpvalue(*pp))->mpValue >= level) {
        if (p->mpValue == level) {
            // An upvalue already condemned but not yet swept is in use again, so its colour is
            // flipped to survive.
            if (VmIsDead(g, p))
                VmChangeWhite(p);
            return p;
        }
        pp = &p->mpNext;
    }
    VmUpvalue* uv = static_cast<VmUpvalue*>(VmRealloc(L, nullptr, 0, sizeof(VmUpvalue)));
    uv->mTag = kVmTagUpval;
    uv->mMarked = VmCurrentWhite(g);
    uv->mpValue = level;
    uv->mpNext = *pp;
    *pp = uv;
    uv->mLink.mpPrev = &g->mUpvalHead;
    // The old first node must be read from the head before the head is redirected to uv.
    uv->mLink.mpNext = g->mUpvalHead.mLink.mpNext;
    uv->mLink.mpNext->mLink.mpPrev = uv;
    g->mUpvalHead.mLink.mpNext = uv;
    return uv;
}

static void UnlinkUpvalue(VmUpvalue* uv) {
    uv->mLink.mpNext->mLink.mpPrev = uv->mLink.mpPrev;
    uv->mLink.mpPrev->mLink.mpNext = uv->mLink.mpNext;
}

void VmFreeUpvalue(lua_State* L, VmUpvalue* uv) {
    // Only an open upvalue is in the ring; a closed one points at its own mClosed.
    if (uv->mpValue != &uv->mClosed)
        UnlinkUpvalue(uv);
    VmFreeMem(L, uv, sizeof(VmUpvalue));
}

void VmCloseUpvalues(lua_State* L, VmValue* level) {
    VmGlobalState* g = L->mpG;
    VmUpvalue* uv;
    while (L->mpOpenUpval != nullptr && (uv = VmToUpvalue(L->mpOpenUpval))->mpValue >= level) {
        // The successor is taken first, because uv is about to be freed or relinked.
        L->mpOpenUpval = uv->mpNext;
        if (VmIsDead(g, uv)) {
            VmFreeUpvalue(L, uv);
        } else {
            UnlinkUpvalue(uv);
            // Copy before redirecting mpValue, or mClosed would be copied onto itself and the
            // stack value lost.
            VmCopy(&uv->mClosed, uv->mpValue);
            uv->mpValue = &uv->mClosed;
            VmLinkUpvalue(L, uv);
        }
    }
}

VmPrototype* VmNewPrototype(lua_State* L) {
    VmPrototype* p = static_cast<VmPrototype*>(VmRealloc(L, nullptr, 0, sizeof(VmPrototype)));
    VmLink(L, p, kVmTagProto);
    p->mpConstants = nullptr;
    p->mpCode = nullptr;
    p->mpProtos = nullptr;
    p->mpLineInfo = nullptr;
    p->mpLocals = nullptr;
    p->mpUpvalueNames = nullptr;
    p->mpSource = nullptr;
    p->mUpvalueNameCount = p->mConstantCount = p->mCodeCount = 0;
    p->mLineInfoCount = p->mProtoCount = p->mLocalCount = 0;
    p->mLineDefined = p->mLastLineDefined = 0;
    p->mpGcList = nullptr;
    p->mUpvalueCount = p->mParamCount = p->mVarargFlags = p->mMaxStack = p->mSpecialized = 0;
    return p;
}

void VmFreePrototype(lua_State* L, VmPrototype* p) {
    // Each count must equal its array's allocated length, since it determines the size released.
    VmFreeVector(L, p->mpCode, static_cast<size_t>(p->mCodeCount));
    VmFreeVector(L, p->mpProtos, static_cast<size_t>(p->mProtoCount));
    VmFreeVector(L, p->mpConstants, static_cast<size_t>(p->mConstantCount));
    VmFreeVector(L, p->mpLineInfo, static_cast<size_t>(p->mLineInfoCount));
    VmFreeVector(L, p->mpLocals, static_cast<size_t>(p->mLocalCount));
    VmFreeVector(L, p->mpUpvalueNames, static_cast<size_t>(p->mUpvalueNameCount));
    VmFreeMem(L, p, sizeof(VmPrototype));
}

void VmFreeClosure(lua_State* L, VmClosure* c) {
    size_t size = c->h.mbIsC ? VmCClosureSize(c->h.mUpvalueCount) : VmScriptClosureSize(c->h.mUpvalueCount);
    VmFreeMem(L, c, size);
}

// Counts n down over the locals live at pc, relying on ascending mStartPc. With ranges [0,10),
// [2,5), [6,9), pc 7 and n 2, the second is skipped and the third is returned.
const char* VmGetLocalName(const VmPrototype* p, int n, int pc) {
    for (int i = 0; i < p->mLocalCount && p->mpLocals[i].mStartPc <= pc; i++) {
        if (pc < p->mpLocals[i].mEndPc) {
            n--;
            if (n == 0)
                return p->mpLocals[i].mpName->Data();
        }
    }
    return nullptr;
}

VmClosure* VmClosureForMain(lua_State* L, VmPrototype* p) {
    VmSpecializeCode(p); // every prototype of a chunk is run through its main closure
    VmClosure* cl = VmNewScriptClosure(L, p->mUpvalueCount, VmTab(&L->mGlobals));
    cl->l.mpProto = p;
    // The closure is reachable only from the caller's stack slot; the caller
    // must anchor it before more allocations.
    for (int i = 0; i < p->mUpvalueCount; i++)
        cl->l.mpUpvalues[i] = VmNewUpvalue(L);
    return cl;
}
