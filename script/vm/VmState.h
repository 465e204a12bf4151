#pragma once
// The state shared by all threads of one machine, the error-recovery record
// and the one path to the allocation function.

#include "script/vm/VmObject.h"
#include "script/vm/VmReader.h"

#include <cstddef>

struct VmStringTable {
    VmGCObject** mppHash = nullptr;
    uint32_t mCount = 0;
    int mSize = 0;
};

// Collector states.
enum : uint8_t {
    eGcPause = 0,
    eGcPropagate = 1,
    eGcSweepString = 2,
    eGcSweep = 3,
    eGcFinalize = 4,
};

// Metamethod events; the first five have cached absence bits.
enum VmEvent : int {
    eTmIndex = 0,
    eTmNewIndex,
    eTmGc,
    eTmMode,
    eTmEq,
    eTmAdd,
    eTmSub,
    eTmMul,
    eTmDiv,
    eTmMod,
    eTmPow,
    eTmUnm,
    eTmLen,
    eTmLt,
    eTmLe,
    eTmConcat,
    eTmCall,
    eTmCount
};

// Collectable objects other than strings (and userdata, which follow the main thread) are spread
// over this many root lists, which the sweep walks side by side: a large heap's objects lie all
// over memory, and one list walked alone waits on a cache miss per object.
constexpr int kVmRootLists = 8;

struct VmGlobalState {
    VmStringTable mStrings;
    lua_Alloc mpAlloc;
    void* mpAllocUd;
    uint8_t mCurrentWhite;
    uint8_t mGcState;
    int mSweepStrGc;
    VmGCObject* mpRootGc[kVmRootLists];    // the main thread ends list 0, its userdata after it
    VmGCObject** mppSweepGc[kVmRootLists]; // each list's sweep cursor
    uint32_t mLinkTurn;                    // counts objects linked, to pick their lists
    VmGCObject* mpGray;
    VmGCObject* mpGrayAgain;
    VmGCObject* mpWeak;
    VmGCObject* mpTmudata; // last element of the circular finalization list
    VmBuffer mBuffer;
    size_t mThreshold;
    size_t mTotalBytes;
    size_t mEstimate;
    size_t mDebt;
    int mPause;
    int mStepMul;
    lua_CFunction mpPanic;
    VmValue mRegistry;
    lua_State* mpMainThread;
    VmUpvalue mUpvalHead; // sentinel of the doubly-linked open-upvalue list
    VmTable* mpMetaTables[9];
    VmString* mpEventNames[eTmCount];
    // The interpreter's instruction-count guard, as the number of instructions
    // the running activation may still fetch: 1 means the next fetch fails.
    uint32_t mGuardLeft;
};

inline VmGlobalState* VmG(lua_State* L) { return L->mpG; }

// Error-recovery record: one per protected call, on the C stack.
struct VmRecover {
    VmRecover* mpPrevious;
    volatile int mStatus;
};

// The VM-private exception that carries an error to the innermost catch site
// (VmRunProtected or VmRunGuarded). Deliberately not a std::exception.
struct VmErrorUnwind {
    int mStatus;
};

// Limits.
constexpr int kVmMaxCCalls = 200;
constexpr int kVmMaxCallFrames = 20000;
constexpr int kVmMaxCStack = 8000;
constexpr int kVmExtraStack = 5;
constexpr int kVmBasicStackSize = 2 * LUA_MINSTACK;
constexpr int kVmBasicCiSize = 8;
constexpr uint32_t kVmGuardLimit = 5000000;

[[noreturn]] void VmThrow(lua_State* L, int status);
// Memory: the only path to the allocation function. A null answer for a
// non-zero size raises the memory error (status 4). Inline: every object the
// machine makes or frees comes through here, and a call of its own costs a
// stack frame that keeps the sizes across the allocator's call.
inline void* VmRealloc(lua_State* L, void* block, size_t oldSize, size_t newSize) {
    VmGlobalState* g = L->mpG;
    void* result = g->mpAlloc(g->mpAllocUd, block, oldSize, newSize);
    if (result == nullptr && newSize > 0) [[unlikely]]
        VmThrow(L, LUA_ERRMEM);
    g->mTotalBytes = g->mTotalBytes - oldSize + newSize;
    return result;
}
[[noreturn]] void VmTooBig(lua_State* L);
void* VmGrowVectorRaw(lua_State* L, void* block, int* size, size_t elemSize, int limit, const char* what);
inline void* VmReallocVectorRaw(lua_State* L, void* block, size_t oldN, size_t newN, size_t elemSize) {
    if (newN + 1 > static_cast<size_t>(-2) / elemSize)
        VmTooBig(L);
    return VmRealloc(L, block, oldN * elemSize, newN * elemSize);
}

template <class T>
T* VmNewVector(lua_State* L, size_t n) {
    return static_cast<T*>(VmReallocVectorRaw(L, nullptr, 0, n, sizeof(T)));
}
template <class T>
void VmReallocVector(lua_State* L, T*& v, size_t oldN, size_t newN) {
    v = static_cast<T*>(VmReallocVectorRaw(L, v, oldN, newN, sizeof(T)));
}
template <class T>
void VmFreeVector(lua_State* L, T* v, size_t n) {
    VmRealloc(L, v, n * sizeof(T), 0);
}
// Makes room for element index `used` (grows when used + 1 > size): doubles,
// minimum 4; near the limit it becomes the limit; at the limit the caller's
// message is raised as a run-time error.
template <class T>
void VmGrowVector(lua_State* L, T*& v, int used, int& size, int limit, const char* what) {
    if (used + 1 <= size)
        return;
    v = static_cast<T*>(VmGrowVectorRaw(L, v, &size, sizeof(T), limit, what));
}
inline void VmFreeMem(lua_State* L, void* block, size_t size) { VmRealloc(L, block, size, 0); }

// Raises an error with the status; the error object must already be on top
// of the stack (VmSetErrorObject writes the fixed ones).
[[noreturn]] void VmThrow(lua_State* L, int status);
// Raises status with msg (pushed as a string) as the error object, without
// position prefix or error handler: used for syntax and loader errors.
[[noreturn]] void VmThrowMessage(lua_State* L, int status, const char* msg);
// Runs fn(L, ud) under a new recovery record; returns the status.
typedef void (*VmProtectedFn)(lua_State* L, void* ud);
int VmRunProtected(lua_State* L, VmProtectedFn fn, void* ud);

// Threads.
lua_State* VmNewThread(lua_State* L);
void VmFreeThread(lua_State* L, lua_State* L1);
void VmStackInit(lua_State* L1, lua_State* L);

// Stack helpers for internal code.
inline void VmIncrTop(lua_State* L);
void VmGrowStack(lua_State* L, int n);
void VmReallocStack(lua_State* L, int newSize);
void VmReallocFrames(lua_State* L, int newSize);
inline void VmCheckStack(lua_State* L, int n) {
    if (reinterpret_cast<char*>(L->mpStackLast) - reinterpret_cast<char*>(L->mpTop) <=
        static_cast<ptrdiff_t>(n) * static_cast<ptrdiff_t>(sizeof(VmValue)))
        VmGrowStack(L, n);
}
inline void VmIncrTop(lua_State* L) {
    VmCheckStack(L, 1);
    L->mpTop++;
}
inline void VmPushValue(lua_State* L, const VmValue* v) {
    *L->mpTop = *v;
    VmIncrTop(L);
}
inline ptrdiff_t VmSaveStack(lua_State* L, const VmValue* p) {
    return reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(L->mpStack);
}
inline VmValue* VmRestoreStack(lua_State* L, ptrdiff_t n) {
    return reinterpret_cast<VmValue*>(reinterpret_cast<char*>(L->mpStack) + n);
}
