// Creation and closing of a machine, threads, and the memory path.

#include "script/vm/VmState.h"

#include "script/vm/VmCall.h"
#include "script/vm/VmCompile.h"
#include "script/vm/VmFunc.h"
#include "script/vm/VmGC.h"
#include "script/vm/VmString.h"
#include "script/vm/VmTable.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The creation block: main thread first, then the shared state.
struct VmStateBlock {
    // Must stay the first member: CloseState casts the thread pointer back to the block.
    lua_State mThread;
    VmGlobalState mGlobal;
};

// OpenState stores these by index, so their order must match the enum that eTmCount closes.
const char* const kEventNames[eTmCount] = {"__index", "__newindex", "__gc",  "__mode",   "__eq",  "__add",
                                           "__sub",   "__mul",      "__div", "__mod",    "__pow", "__unm",
                                           "__len",   "__lt",       "__le",  "__concat", "__call"};

// Allocates nothing. Sizes and pointers get their empty values here, before VmStackInit, which may
// fail, fills them in.
void PreinitThread(lua_State* L, VmGlobalState* g) {
    L->mpG = g;
    L->mpStack = nullptr;
    L->mStackSize = 0;
    L->mpErrorJmp = nullptr;
    L->mpHook = nullptr;
    L->mHookMask = 0;
    L->mBaseHookCount = 0;
    L->mbAllowHook = 1;
    L->mHookCount = 0;
    L->mpOpenUpval = nullptr;
    L->mCiSize = 0;
    L->mCCalls = 0;
    L->mBaseCCalls = 0;
    L->mStatus = 0;
    L->mpBaseCi = L->mpCi = L->mpEndCi = nullptr;
    L->mpSavedPc = nullptr;
    L->mErrFunc = 0;
    L->mpTop = L->mpBase = L->mpStackLast = nullptr;
    L->mpGcList = nullptr;
    VmSetNil(&L->mGlobals);
    VmSetNil(&L->mEnvScratch);
}

// L supplies the allocator and L1 owns the arrays. The stored sizes must match the allocated ones,
// as they are passed on when freeing.
void FreeStack(lua_State* L, lua_State* L1) {
    VmFreeVector(L, L1->mpBaseCi, static_cast<size_t>(L1->mCiSize));
    VmFreeVector(L, L1->mpStack, static_cast<size_t>(L1->mStackSize));
}

void OpenState(lua_State* L, void*) {
    VmGlobalState* g = L->mpG;
    // The stack comes first, since the calls below need a working thread. The whole function runs
    // protected, because its allocations can raise errors.
    VmStackInit(L, L);
    VmSetTab(&L->mGlobals, VmTableNew(L, 0, 2));
    VmSetTab(&g->mRegistry, VmTableNew(L, 0, 2));
    VmStringResize(L, 32);
    for (int i = 0; i < eTmCount; i++) {
        g->mpEventNames[i] = VmStringNew(L, kEventNames[i]);
        // Keeps the collector from freeing the name.
        VmFix(g->mpEventNames[i]);
    }
    VmLexerInit(L);
    VmFix(VmStringNew(L, "not enough memory"));
    VmFix(VmStringNew(L, "error in error handling")); // written while unwinding: must not allocate
    // Set last, when the total covers the finished basic state: 40 KB in use would put the
    // threshold at 160 KB.
    g->mThreshold = 4 * g->mTotalBytes;
}

void CloseState(lua_State* L) {
    VmGlobalState* g = L->mpG;
    // Upvalues are closed while the stack they point into still exists. The objects go next, then
    // the string table's array, the buffer and the stack.
    VmCloseUpvalues(L, L->mpStack);
    VmFreeAll(L);
    VmFreeVector(L, g->mStrings.mppHash, static_cast<size_t>(g->mStrings.mSize));
    VmBufferFree(L, &g->mBuffer);
    FreeStack(L, L);
    // Copied out first, because the block about to be released holds them.
    lua_Alloc alloc = g->mpAlloc;
    void* ud = g->mpAllocUd;
    VmStateBlock* block = reinterpret_cast<VmStateBlock*>(L);
    block->mGlobal.~VmGlobalState();
    alloc(ud, block, sizeof(VmStateBlock), 0);
}

void CallFinalizers(lua_State* L, void*) { VmCallAllFinalizers(L); }

} // namespace

void VmTooBig(lua_State* L) { VmThrowMessage(L, LUA_ERRRUN, "memory allocation error: block too big"); }

void* VmGrowVectorRaw(lua_State* L, void* block, int* size, size_t elemSize, int limit, const char* what) {
    int newSize;
    // Doubling stops short of the limit. With a limit of 100, size 40 grows to 80, 80 goes to 100,
    // and 100 raises the error.
    if (*size >= limit / 2) {
        if (*size >= limit)
            VmThrowMessage(L, LUA_ERRRUN, what);
        newSize = limit;
    } else {
        newSize = *size * 2;
        if (newSize < 4)
            newSize = 4;
    }
    // The size is updated only after this returns, so an error leaves the old size together with
    // the old block.
    void* result = VmReallocVectorRaw(L, block, static_cast<size_t>(*size), static_cast<size_t>(newSize), elemSize);
    *size = newSize;
    return result;
}

// L only provides the memory, while L1 receives the stack; for the main thread both are the same.
void VmStackInit(lua_State* L1, lua_State* L) {
    L1->mpBaseCi = VmNewVector<VmCallFrame>(L, kVmBasicCiSize);
    L1->mpCi = L1->mpBaseCi;
    L1->mCiSize = kVmBasicCiSize;
    L1->mpEndCi = L1->mpBaseCi + L1->mCiSize - 1;
    int realSize = kVmBasicStackSize + kVmExtraStack;
    L1->mpStack = VmNewVector<VmValue>(L, static_cast<size_t>(realSize));
    L1->mStackSize = realSize;
    // The spare slots are cleared as well, so no slot holds an undefined value.
    for (int i = 0; i < realSize; i++)
        VmSetNil(&L1->mpStack[i]);
    L1->mpTop = L1->mpStack;
    // The last slot for normal use; kVmExtraStack more slots lie above it.
    L1->mpStackLast = L1->mpStack + (realSize - kVmExtraStack) - 1;
    VmCallFrame* ci = L1->mpCi;
    ci->mpFunc = L1->mpTop;
    // The base frame has no function, so nil fills its slot and the frame's base starts one above.
    VmSetNil(L1->mpTop++);
    L1->mpBase = ci->mpBase = L1->mpTop;
    ci->mpTop = L1->mpTop + LUA_MINSTACK;
    ci->mpSavedPc = nullptr;
    ci->mResultsWanted = 0;
    ci->mTailCalls = 0;
}

lua_State* lua_newstate(lua_Alloc f, void* ud) {
    void* mem = f(ud, nullptr, 0, sizeof(VmStateBlock));
    if (mem == nullptr)
        return nullptr;
    VmStateBlock* block = static_cast<VmStateBlock*>(mem);
    // Only the global part is constructed below; the thread starts from these zero bytes and
    // PreinitThread.
    memset(static_cast<void*>(block), 0, sizeof(VmStateBlock));
    lua_State* L = &block->mThread;
    VmGlobalState* g = new (&block->mGlobal) VmGlobalState();
    L->mpNext = nullptr;
    L->mTag = LUA_TTHREAD;
    g->mCurrentWhite = (1 << kVmWhite0Bit) | (1 << kVmFixedBit);
    L->mMarked = g->mCurrentWhite | (1 << kVmSuperFixedBit);
    PreinitThread(L, g);
    // The allocator must be in place before OpenState makes its first allocation.
    g->mpAlloc = f;
    g->mpAllocUd = ud;
    g->mpMainThread = L;
    // An empty ring points to itself, so linking needs no null case.
    g->mUpvalHead.mLink.mpPrev = &g->mUpvalHead;
    g->mUpvalHead.mLink.mpNext = &g->mUpvalHead;
    g->mThreshold = 0;
    VmSetNil(&g->mRegistry);
    g->mpPanic = nullptr;
    g->mGcState = eGcPause;
    g->mpRootGc[0] = L;
    for (int k = 0; k < kVmRootLists; k++)
        g->mppSweepGc[k] = &g->mpRootGc[k];
    // The block came straight from f, so it is counted by hand.
    g->mTotalBytes = sizeof(VmStateBlock);
    g->mPause = 200;
    g->mStepMul = 200;
    // A state built only in part is released, and the caller gets null just as when the first
    // allocation fails.
    if (VmRunProtected(L, OpenState, nullptr) != 0) {
        CloseState(L);
        return nullptr;
    }
    return L;
}

void lua_close(lua_State* L) {
    // Any thread of the machine may be passed; the closing is done on the main one.
    L = L->mpG->mpMainThread;
    VmCloseUpvalues(L, L->mpStack);
    VmSeparateUserdata(L, true);
    L->mErrFunc = 0;
    // A finalizer that raises an error ends the pass. The stack and call depth are then reset and
    // another pass starts, until one ends without error.
    for (;;) {
        L->mpCi = L->mpBaseCi;
        L->mpBase = L->mpTop = L->mpCi->mpBase;
        L->mCCalls = L->mBaseCCalls = 0;
        if (VmRunProtected(L, CallFinalizers, nullptr) == 0)
            break;
    }
    CloseState(L);
}

lua_State* VmNewThread(lua_State* L) {
    lua_State* L1 = static_cast<lua_State*>(VmRealloc(L, nullptr, 0, sizeof(lua_State)));
    memset(static_cast<void*>(L1), 0, sizeof(lua_State));
    // Linked before its stack is allocated, so the collector already knows the thread if that
    // allocation raises an error.
    VmLink(L, L1, LUA_TTHREAD);
    PreinitThread(L1, L->mpG);
    VmStackInit(L1, L);
    // The new thread shares the creator's globals table and copies its hook settings, but has its
    // own stack.
    L1->mGlobals = L->mGlobals;
    L1->mHookMask = L->mHookMask;
    L1->mBaseHookCount = L->mBaseHookCount;
    L1->mpHook = L->mpHook;
    L1->mHookCount = L1->mBaseHookCount;
    return L1;
}

void VmFreeThread(lua_State* L, lua_State* L1) {
    // Closures may outlive the thread, so their variables must leave its stack before it is freed.
    VmCloseUpvalues(L1, L1->mpStack);
    FreeStack(L, L1);
    VmFreeMem(L, L1, sizeof(lua_State));
}

// Growable byte buffer and chunk stream.

char* VmBufferReserve(lua_State* L, VmBuffer* b, size_t n) {
    if (n > b->mSize) {
        if (n < 32)
            n = 32;
        // The block may move, so pointers taken into the buffer earlier are no longer valid.
        b->mpData = static_cast<char*>(VmRealloc(L, b->mpData, b->mSize, n));
        b->mSize = n;
    }
    return b->mpData;
}

void VmBufferAppend(lua_State* L, VmBuffer* b, const char* s, size_t n) {
    // Written as a subtraction so that the sum cannot wrap. The quarter limit also leaves room for
    // the doubling below.
    if (n > static_cast<size_t>(-1) / 4 - b->mLen)
        VmTooBig(L);
    if (b->mLen + n > b->mSize) {
        size_t want = b->mSize * 2;
        // With 32 bytes of capacity, 30 in use and 50 to add, doubling gives 64 but 80 are needed,
        // so 80 is used.
        if (want < b->mLen + n)
            want = b->mLen + n;
        VmBufferReserve(L, b, want);
    }
    memcpy(b->mpData + b->mLen, s, n);
    b->mLen += n;
}

void VmBufferFree(lua_State* L, VmBuffer* b) {
    VmFreeMem(L, b->mpData, b->mSize);
    b->mpData = nullptr;
    b->mSize = 0;
    b->mLen = 0;
}

// Does not touch mpBuffer, which is left to the caller.
void VmReaderInit(lua_State* L, VmReader* z, lua_Reader reader, void* data) {
    z->mpL = L;
    z->mpReader = reader;
    z->mpData = data;
    z->mLeft = 0;
    z->mpCursor = nullptr;
}

int VmReaderFill(VmReader* z) {
    size_t size = 0;
    const char* buf = z->mpReader(z->mpL, z->mpData, &size);
    // A null block and an empty one both end the stream.
    if (buf == nullptr || size == 0)
        return -1;
    z->mLeft = size - 1;
    z->mpCursor = buf;
    return static_cast<unsigned char>(*z->mpCursor++);
}

int VmReaderPeek(VmReader* z) {
    if (z->mLeft == 0) {
        if (VmReaderFill(z) == -1)
            return -1;
        // VmReaderFill has consumed the byte; stepping back makes it unread again.
        z->mLeft++;
        z->mpCursor--;
    }
    return static_cast<unsigned char>(*z->mpCursor);
}

size_t VmReaderRead(VmReader* z, void* out, size_t n) {
    char* dst = static_cast<char*>(out);
    while (n > 0) {
        if (VmReaderPeek(z) == -1)
            return n;
        // A read may span blocks: with 10 bytes wanted and 4 left, 4 are copied and the next peek
        // fetches a block for the other 6.
        size_t m = n <= z->mLeft ? n : z->mLeft;
        memcpy(dst, z->mpCursor, m);
        z->mLeft -= m;
        z->mpCursor += m;
        dst += m;
        n -= m;
    }
    return 0;
}
