// Incremental collector. Invariant while propagating: no black object refers
// to a white one, except through the barriers (forward marks the value or
// re-whitens the object; backward puts a table on the gray-again list).
// Threads and weak tables stay gray and are traversed again atomically.

#include "script/vm/VmGC.h"

#include "script/vm/VmCall.h"
#include "script/vm/VmFunc.h"
#include "script/vm/VmString.h"
#include "script/vm/VmTable.h"

#include <cstring>

namespace {

// Reclaims unreachable script objects in slices, so that a collection is spread over the program's
// allocations. VmGCStep spends a budget on SingleStep, a state machine that marks from the roots,
// finishes marking in one undivided Atomic call, sweeps the string buckets and then the root
// lists, and runs pending finalizers one per step. Objects waiting to be traversed are chained
// through their own mpGcList field, so linking one into a list overwrites its place in another.
// Atomic flips the current white, which lets the sweep tell the dead from objects made since.
// VmFullGC drives the same machine without a budget.
constexpr size_t kStepSize = 1024;
constexpr int kSweepMax = 40;
constexpr size_t kSweepCost = 10;
constexpr size_t kFinalizeCost = 100;

inline void Gray2Black(VmGCObject* o) { o->mMarked |= (1 << kVmBlackBit); }
inline void Black2Gray(VmGCObject* o) { o->mMarked &= static_cast<uint8_t>(~(1 << kVmBlackBit)); }
inline void White2Gray(VmGCObject* o) { o->mMarked &= static_cast<uint8_t>(~kVmWhiteBits); }
// Replaces the colour and keeps the other bits: a black, finalized mark of 12 with current white 1
// becomes 9.
inline void MakeWhite(VmGlobalState* g, VmGCObject* o) {
    o->mMarked = static_cast<uint8_t>((o->mMarked & ~(kVmWhiteBits | (1 << kVmBlackBit))) | VmCurrentWhite(g));
}
inline bool IsFinalized(const VmGCObject* u) { return (u->mMarked & (1 << kVmFinalizedBit)) != 0; }
inline void MarkFinalized(VmGCObject* u) { u->mMarked |= (1 << kVmFinalizedBit); }

void ReallyMark(VmGlobalState* g, VmGCObject* o);
inline void MarkObject(VmGlobalState* g, VmGCObject* o) {
    if (o != nullptr && VmIsWhite(o))
        ReallyMark(g, o);
}
inline void MarkValue(VmGlobalState* g, const VmValue* v) {
    // The dead-key test must come before the colour test, because a dead key's pointer may refer
    // to an object that has already been freed.
    if (VmIsCollectable(v) && v->mTag != kVmTagDeadKey && VmIsWhite(VmGc(v)))
        ReallyMark(g, VmGc(v));
}

// Expects a white object. Leaf kinds are finished here, while closures, tables, threads and
// prototypes are pushed on the gray list, which keeps recursion shallow on long chains of tables.
void ReallyMark(VmGlobalState* g, VmGCObject* o) {
    White2Gray(o);
    switch (o->mTag) {
    case LUA_TSTRING:
        // A string refers to nothing, so gray is its final marked state.
        return;
    case LUA_TUSERDATA: {
        VmUserdata* u = VmToUserdata(o);
        Gray2Black(o);
        MarkObject(g, u->mpMeta);
        MarkObject(g, u->mpEnv);
        return;
    }
    case kVmTagUpval: {
        VmUpvalue* uv = VmToUpvalue(o);
        // An open upvalue points into a thread's stack, where writes go without a barrier. It
        // therefore stays gray for RemarkUpvalues to visit again; a closed one owns its value and
        // can turn black.
        MarkValue(g, uv->mpValue);
        if (uv->mpValue == &uv->mClosed)
            Gray2Black(o);
        return;
    }
    case LUA_TFUNCTION:
        VmToClosure(o)->h.mpGcList = g->mpGray;
        g->mpGray = o;
        return;
    case LUA_TTABLE:
        VmToTable(o)->mpGcList = g->mpGray;
        g->mpGray = o;
        return;
    case LUA_TTHREAD:
        VmToThread(o)->mpGcList = g->mpGray;
        g->mpGray = o;
        return;
    case kVmTagProto:
        VmToProto(o)->mpGcList = g->mpGray;
        g->mpGray = o;
        return;
    default:
        return;
    }
}

void MarkMetatables(VmGlobalState* g) {
    for (VmTable* mt : g->mpMetaTables)
        MarkObject(g, mt);
}

// Keeps userdata awaiting finalizers, and what they refer to, alive until those finalizers run.
// The list is circular and mpTmudata points at its last element, so the walk starts at the first
// and stops after the tail.
void MarkFinalizationList(VmGlobalState* g) {
    VmGCObject* u = g->mpTmudata;
    if (u == nullptr)
        return;
    do {
        u = u->mpNext;
        // The object may still carry a colour from an earlier cycle; the finalized bit survives
        // this reset.
        MakeWhite(g, u);
        ReallyMark(g, u);
    } while (u != g->mpTmudata);
}

const VmValue* ModeOf(VmGlobalState* g, VmTable* mt) {
    // A set bit in mFlags records that the metatable lacks this event, which saves the lookup.
    if (mt == nullptr || (mt->mFlags & (1u << eTmMode)))
        return nullptr;
    return VmGetMetamethodCached(mt, eTmMode, g->mpEventNames[eTmMode]);
}

// Changes just the tag, so the key's pointer bits and the node's place in the table stay as they
// were, while MarkValue learns not to follow the pointer.
void RemoveEntry(VmTableNode* n) {
    if (VmIsCollectable(&n->mKey))
        n->mKey.mTag = kVmTagDeadKey;
}

// Returns true for a weak table, which the caller then turns back to gray. Strong sides are marked
// as usual, so in a table with weak keys only, a value that refers to its own key keeps the entry
// alive.
bool TraverseTable(VmGlobalState* g, VmTable* h) {
    bool weakKey = false, weakValue = false;
    MarkObject(g, h->mpMeta);
    const VmValue* mode = ModeOf(g, h->mpMeta);
    if (mode != nullptr && VmIsString(mode)) {
        weakKey = strchr(VmStrData(mode), 'k') != nullptr;
        weakValue = strchr(VmStrData(mode), 'v') != nullptr;
        if (weakKey || weakValue) {
            // Old weakness bits are cleared first, since the mode may have changed since the last
            // traversal. Mode "k" sets bit 3, "v" bit 4 and "kv" both.
            h->mMarked &= static_cast<uint8_t>(~((1 << kVmKeyWeakBit) | (1 << kVmValueWeakBit)));
            h->mMarked |= static_cast<uint8_t>((weakKey << kVmKeyWeakBit) | (weakValue << kVmValueWeakBit));
            h->mpGcList = g->mpWeak;
            g->mpWeak = h;
        }
    }
    // With both sides weak there is nothing to mark; ClearWeakTables deals with the entries later.
    if (weakKey && weakValue)
        return true;
    if (!weakValue) {
        for (int i = h->mArraySize - 1; i >= 0; i--)
            MarkValue(g, &h->mpArray[i]);
    }
    for (int i = VmTableNodeCount(h) - 1; i >= 0; i--) {
        VmTableNode* n = &h->mpNode[i];
        if (VmIsNil(&n->mValue)) {
            RemoveEntry(n);
        } else {
            if (!weakKey)
                MarkValue(g, &n->mKey);
            if (!weakValue)
                MarkValue(g, &n->mValue);
        }
    }
    return weakKey || weakValue;
}

void TraverseClosure(VmGlobalState* g, VmClosure* cl) {
    MarkObject(g, cl->h.mpEnv);
    if (cl->h.mbIsC) {
        for (int i = 0; i < cl->h.mUpvalueCount; i++)
            MarkValue(g, &cl->c.mUpvalues[i]);
    } else {
        MarkObject(g, cl->l.mpProto);
        for (int i = 0; i < cl->h.mUpvalueCount; i++)
            MarkObject(g, cl->l.mpUpvalues[i]);
    }
}

void TraverseProto(VmGlobalState* g, VmPrototype* p) {
    MarkObject(g, p->mpSource);
    for (int i = 0; i < p->mConstantCount; i++)
        MarkValue(g, &p->mpConstants[i]);
    for (int i = 0; i < p->mUpvalueNameCount; i++)
        MarkObject(g, p->mpUpvalueNames[i]);
    for (int i = 0; i < p->mProtoCount; i++)
        MarkObject(g, p->mpProtos[i]);
    for (int i = 0; i < p->mLocalCount; i++)
        MarkObject(g, p->mpLocals[i].mpName);
}

void ShrinkThread(lua_State* L, lua_State* th, VmValue* lim) {
    // Halves the frame array or the stack when under a quarter is in use and the size is above its
    // floor. A stack of 400 slots with 90 in use passes the first test (360 < 400) and would
    // become 200, which still holds them.
    if (th->mCiSize > kVmMaxCallFrames)
        return; // the frame array is handling an overflow
    int framesUsed = static_cast<int>(th->mpCi - th->mpBaseCi);
    if (4 * framesUsed < th->mCiSize && th->mCiSize > 2 * kVmBasicCiSize)
        VmReallocFrames(th, th->mCiSize / 2);
    int slotsUsed = static_cast<int>(lim - th->mpStack);
    if (4 * slotsUsed < th->mStackSize && th->mStackSize > 2 * (kVmBasicStackSize + kVmExtraStack))
        VmReallocStack(th, th->mStackSize / 2);
    (void)L;
}

void TraverseThread(VmGlobalState* g, lua_State* th) {
    MarkValue(g, &th->mGlobals);
    // A thread without a stack has only its globals to mark.
    if (th->mpStack == nullptr)
        return;
    // The limit covers the highest slot that any active frame may use, not just the current top.
    VmValue* lim = th->mpTop;
    for (VmCallFrame* ci = th->mpBaseCi; ci <= th->mpCi; ci++) {
        if (lim < ci->mpTop)
            lim = ci->mpTop;
    }
    VmValue* o = th->mpStack;
    for (; o < th->mpTop; o++)
        MarkValue(g, o);
    // Slots above the top are not marked, so stale references there could outlive their objects.
    // Setting them to nil keeps a later rise of the top from exposing them.
    for (; o <= lim; o++)
        VmSetNil(o);
    ShrinkThread(th, th, lim);
}

// Pops one gray object, blackens it, marks what it refers to and returns its approximate size in
// bytes, which SingleStep reports as the work done. Each case must unlink the object before
// traversing it, because marking pushes new entries on the same list.
size_t PropagateMark(VmGlobalState* g) {
    VmGCObject* o = g->mpGray;
    Gray2Black(o);
    switch (o->mTag) {
    case LUA_TTABLE: {
        VmTable* h = VmToTable(o);
        g->mpGray = h->mpGcList;
        if (TraverseTable(g, h))
            Black2Gray(o);
        return sizeof(VmTable) + sizeof(VmValue) * static_cast<size_t>(h->mArraySize) +
               sizeof(VmTableNode) * static_cast<size_t>(VmTableNodeCount(h));
    }
    case LUA_TFUNCTION: {
        VmClosure* cl = VmToClosure(o);
        g->mpGray = cl->h.mpGcList;
        TraverseClosure(g, cl);
        return cl->h.mbIsC ? VmCClosureSize(cl->h.mUpvalueCount) : VmScriptClosureSize(cl->h.mUpvalueCount);
    }
    case LUA_TTHREAD: {
        lua_State* th = VmToThread(o);
        g->mpGray = th->mpGcList;
        // Stack writes have no barrier, so a thread is queued for another traversal in Atomic and
        // stays gray. Its old link was read just above, before this line overwrites it.
        th->mpGcList = g->mpGrayAgain;
        g->mpGrayAgain = o;
        Black2Gray(o);
        TraverseThread(g, th);
        return sizeof(lua_State) + sizeof(VmValue) * static_cast<size_t>(th->mStackSize) +
               sizeof(VmCallFrame) * static_cast<size_t>(th->mCiSize);
    }
    case kVmTagProto: {
        VmPrototype* p = VmToProto(o);
        g->mpGray = p->mpGcList;
        TraverseProto(g, p);
        return sizeof(VmPrototype) + sizeof(uint32_t) * static_cast<size_t>(p->mCodeCount) +
               sizeof(VmPrototype*) * static_cast<size_t>(p->mProtoCount) +
               sizeof(VmValue) * static_cast<size_t>(p->mConstantCount) +
               sizeof(int) * static_cast<size_t>(p->mLineInfoCount) +
               sizeof(VmLocalVar) * static_cast<size_t>(p->mLocalCount) +
               sizeof(VmString*) * static_cast<size_t>(p->mUpvalueNameCount);
    }
    default:
        g->mpGray = nullptr;
        return 0;
    }
}

size_t PropagateAll(VmGlobalState* g) {
    size_t m = 0;
    while (g->mpGray != nullptr)
        m += PropagateMark(g);
    return m;
}

// Strings are never cleared: they are values, not objects, to a script.
bool IsCleared(const VmValue* v, bool isKey) {
    if (!VmIsCollectable(v))
        return false;
    if (v->mTag == LUA_TSTRING) {
        // Marking the string here keeps it from being swept while a weak table still holds it.
        White2Gray(VmGc(v));
        return false;
    }
    VmGCObject* o = VmGc(v);
    // A finalized userdata is cleared as a value even though it was marked for its finalizer, but
    // remains as a key, so the finalizer can still find data stored under it.
    return VmIsWhite(o) || (v->mTag == LUA_TUSERDATA && !isKey && IsFinalized(o));
}

// Must run after marking is complete, when white means unreachable. A value goes if either side of
// its node is cleared, and the key is then tagged dead.
void ClearWeakTables(VmGCObject* l) {
    while (l != nullptr) {
        VmTable* h = VmToTable(l);
        if (h->mMarked & (1 << kVmValueWeakBit)) {
            for (int i = 0; i < h->mArraySize; i++) {
                if (IsCleared(&h->mpArray[i], false))
                    VmSetNil(&h->mpArray[i]);
            }
        }
        for (int i = VmTableNodeCount(h) - 1; i >= 0; i--) {
            VmTableNode* n = &h->mpNode[i];
            if (!VmIsNil(&n->mValue) && (IsCleared(&n->mKey, true) || IsCleared(&n->mValue, false))) {
                VmSetNil(&n->mValue);
                RemoveEntry(n);
            }
        }
        l = h->mpGcList;
    }
}

[[gnu::always_inline]] inline void FreeObject(lua_State* L, VmGCObject* o) {
    switch (o->mTag) {
    case kVmTagProto:
        VmFreePrototype(L, VmToProto(o));
        break;
    case LUA_TFUNCTION:
        VmFreeClosure(L, VmToClosure(o));
        break;
    case kVmTagUpval:
        VmFreeUpvalue(L, VmToUpvalue(o));
        break;
    case LUA_TTABLE:
        VmTableFree(L, VmToTable(o));
        break;
    case LUA_TTHREAD:
        VmFreeThread(L, VmToThread(o));
        break;
    case LUA_TSTRING:
        VmFreeString(L, VmToString(o));
        break;
    case LUA_TUSERDATA:
        VmFreeUserdata(L, VmToUserdata(o));
        break;
    default:
        break;
    }
}

// Sweeps up to count objects and returns the link to resume from. Passing the largest size_t
// sweeps the whole list.
VmGCObject** SweepList(lua_State* L, VmGCObject** p, size_t count) {
    VmGlobalState* g = L->mpG;
    uint8_t deadMask = VmOtherWhite(g);
    VmGCObject* curr;
    while ((curr = *p) != nullptr && count-- > 0) {
        // Open upvalues hang on their thread's own list, so they are swept with it, before the
        // thread itself may be freed.
        if (curr->mTag == LUA_TTHREAD)
            SweepList(L, &VmToThread(curr)->mpOpenUpval, static_cast<size_t>(-1));
        // An object is dead if it carries the old white. With deadMask 1, mark 1 gives (1 ^ 3) & 1
        // = 0 and is freed, while mark 2 (new white) and mark 4 (black) both give 1 and survive.
        if ((curr->mMarked ^ kVmWhiteBits) & deadMask) {
            MakeWhite(g, curr);
            p = &curr->mpNext;
        } else {
            *p = curr->mpNext;
            FreeObject(L, curr);
        }
    }
    return p;
}

// One object of a root list: a live one turns the current white and the cursor moves past it; a
// dead one is unlinked and freed. Returns the cursor.
inline VmGCObject** SweepOne(lua_State* L, VmGCObject** p, uint8_t deadMask) {
    VmGCObject* curr = *p;
    if (curr->mTag == LUA_TTHREAD)
        SweepList(L, &VmToThread(curr)->mpOpenUpval, static_cast<size_t>(-1));
    if ((curr->mMarked ^ kVmWhiteBits) & deadMask) {
        MakeWhite(L->mpG, curr);
        return &curr->mpNext;
    }
    *p = curr->mpNext;
    FreeObject(L, curr);
    // The same link now holds the successor, so the cursor must not advance.
    return p;
}

// Sweeps about `count` objects of the root lists from their cursors (a round may go past it), one
// of each list a round. Once an object is swept, the line of the next one on its list is asked for,
// a round before that object is read: the lists' misses overlap instead of each list walk waiting on
// one miss at a time. True when every list is done.
bool SweepRootLists(lua_State* L, ptrdiff_t count) {
    VmGlobalState* g = L->mpG;
    const uint8_t deadMask = VmOtherWhite(g);
    for (;;) {
        bool more = false;
        for (VmGCObject**& p : g->mppSweepGc) {
            if (*p == nullptr)
                continue;
            p = SweepOne(L, p, deadMask);
            VmGCObject* next = *p;
            __builtin_prefetch(next, 1); // harmless on null
            more |= next != nullptr;
        }
        // Charged per round whether or not every list still had an object, so the count is a bound
        // on rounds rather than an exact tally.
        count -= kVmRootLists;
        if (!more)
            return true;
        if (count <= 0)
            return false;
    }
}

// Points every cursor at its list head. Objects linked in front of a cursor later already have the
// current white and need no sweep in this cycle.
void StartSweep(VmGlobalState* g) {
    g->mSweepStrGc = 0;
    for (int k = 0; k < kVmRootLists; k++)
        g->mppSweepGc[k] = &g->mpRootGc[k];
    g->mGcState = eGcSweepString;
}

// Runs once the sweep is over, when the string count reflects the survivors. A table of 128
// buckets shrinks to 64 when fewer than 32 strings are left.
void CheckSizes(lua_State* L) {
    VmGlobalState* g = L->mpG;
    if (g->mStrings.mCount < static_cast<uint32_t>(g->mStrings.mSize / 4) && g->mStrings.mSize > 64)
        VmStringResize(L, g->mStrings.mSize / 2);
    VmBuffer* b = &g->mBuffer;
    if (b->mSize > 64) {
        size_t newSize = b->mSize / 2;
        b->mpData = static_cast<char*>(VmRealloc(L, b->mpData, b->mSize, newSize));
        b->mSize = newSize;
        // The contents no longer fit whole, so they are discarded rather than truncated.
        if (b->mLen > newSize)
            b->mLen = 0;
    }
}

// Takes the first entry of the circular list, which is the one after the tail, and puts it back
// behind the main thread. Its finalized bit makes VmSeparateUserdata pass over it next time, so a
// later sweep can free it as an ordinary object.
void RunOneFinalizer(lua_State* L) {
    VmGlobalState* g = L->mpG;
    VmGCObject* o = g->mpTmudata->mpNext;
    if (o == g->mpTmudata)
        g->mpTmudata = nullptr;
    else
        g->mpTmudata->mpNext = o->mpNext;
    o->mpNext = g->mpMainThread->mpNext;
    g->mpMainThread->mpNext = o;
    MakeWhite(g, o);
    VmUserdata* u = VmToUserdata(o);
    VmTable* mt = u->mpMeta;
    const VmValue* tm = (mt == nullptr || (mt->mFlags & (1u << eTmGc)))
                            ? nullptr
                            : VmGetMetamethodCached(mt, eTmGc, g->mpEventNames[eTmGc]);
    if (tm == nullptr)
        return;
    uint8_t oldAllowHook = L->mbAllowHook;
    size_t oldThreshold = g->mThreshold;
    L->mbAllowHook = 0;
    // Keeps the collector from stepping inside the finalizer unless total memory doubles
    // meanwhile. The old threshold and hook setting are put back after the call.
    g->mThreshold = 2 * g->mTotalBytes;
    VmCheckStack(L, 2);
    L->mpTop[0] = *tm;
    VmSetObj(L->mpTop + 1, u, LUA_TUSERDATA);
    L->mpTop += 2;
    VmCall(L, L->mpTop - 2, 0);
    L->mbAllowHook = oldAllowHook;
    g->mThreshold = oldThreshold;
}

// Begins a cycle by emptying the three work lists and marking the main thread, its globals, the
// registry and the shared metatables.
void MarkRoot(lua_State* L) {
    VmGlobalState* g = L->mpG;
    g->mpGray = nullptr;
    g->mpGrayAgain = nullptr;
    g->mpWeak = nullptr;
    MarkObject(g, g->mpMainThread);
    MarkValue(g, &g->mpMainThread->mGlobals);
    MarkValue(g, &g->mRegistry);
    MarkMetatables(g);
    g->mGcState = eGcPropagate;
}

void RemarkUpvalues(VmGlobalState* g) {
    for (VmUpvalue* uv = g->mUpvalHead.mLink.mpNext; uv != &g->mUpvalHead; uv = uv->mLink.mpNext) {
        // A gray upvalue was reached but is still open, so the slot it points at may hold
        // something new since it was marked. Unreached upvalues are still white and are skipped.
        if (VmIsGray(uv))
            MarkValue(g, uv->mpValue);
    }
}

// Finishes marking without letting scripts run in between. The order matters: everything reachable
// must be marked before userdata is separated, and resurrected objects must be marked before weak
// tables are cleared.
void Atomic(lua_State* L) {
    VmGlobalState* g = L->mpG;
    RemarkUpvalues(g);
    PropagateAll(g);
    // Weak tables get a second visit for their strong sides. The list is emptied first because the
    // traversal links each one into it again.
    g->mpGray = g->mpWeak;
    g->mpWeak = nullptr;
    // The running thread may not be referred to from anywhere else, and the metatables may have
    // been replaced since MarkRoot.
    MarkObject(g, L);
    MarkMetatables(g);
    PropagateAll(g);
    g->mpGray = g->mpGrayAgain;
    // Threads visited in this pass queue themselves on mpGrayAgain once more; those entries are
    // left alone until MarkRoot resets the list.
    g->mpGrayAgain = nullptr;
    PropagateAll(g);
    size_t separated = VmSeparateUserdata(L, false);
    MarkFinalizationList(g);
    separated += PropagateAll(g);
    ClearWeakTables(g->mpWeak);
    // From here on, objects still white hold the old white and count as dead, while new ones get
    // the new white and survive this sweep.
    g->mCurrentWhite = VmOtherWhite(g);
    StartSweep(g);
    // Userdata due for finalizing, and what was marked on their behalf, are left out of the
    // estimate since they are expected to go soon.
    g->mEstimate = g->mTotalBytes > separated ? g->mTotalBytes - separated : 0;
}

// Subtracts what a sweep step freed, stopping at zero so the unsigned estimate cannot wrap.
void LowerEstimate(VmGlobalState* g, size_t before) {
    size_t freed = before > g->mTotalBytes ? before - g->mTotalBytes : 0;
    g->mEstimate = g->mEstimate > freed ? g->mEstimate - freed : 0;
}

// Does one unit of work and returns its cost against the budget of VmGCStep. Starting a cycle and
// the atomic phase cost 0, so they do not shorten the slice.
size_t SingleStep(lua_State* L) {
    VmGlobalState* g = L->mpG;
    switch (g->mGcState) {
    case eGcPause:
        MarkRoot(L);
        return 0;
    case eGcPropagate:
        if (g->mpGray != nullptr)
            return PropagateMark(g);
        Atomic(L);
        return 0;
    case eGcSweepString: {
        size_t before = g->mTotalBytes;
        // One bucket is one step; it is swept in full however long its chain is.
        SweepList(L, &g->mStrings.mppHash[g->mSweepStrGc++], static_cast<size_t>(-1));
        if (g->mSweepStrGc >= g->mStrings.mSize)
            g->mGcState = eGcSweep;
        LowerEstimate(g, before);
        return kSweepCost;
    }
    case eGcSweep: {
        size_t before = g->mTotalBytes;
        if (SweepRootLists(L, kSweepMax)) {
            CheckSizes(L);
            g->mGcState = eGcFinalize;
        }
        LowerEstimate(g, before);
        return kSweepMax * kSweepCost;
    }
    case eGcFinalize:
        if (g->mpTmudata != nullptr) {
            RunOneFinalizer(L);
            if (g->mEstimate > kFinalizeCost)
                g->mEstimate -= kFinalizeCost;
            return kFinalizeCost;
        }
        g->mGcState = eGcPause;
        g->mDebt = 0;
        return 0;
    default:
        return 0;
    }
}

// Sets when the next cycle starts, as a percentage of the estimated live memory: 50,000 bytes with
// a pause of 200 gives 100,000. Dividing first avoids overflow but loses up to 99 bytes of the
// estimate.
void SetThreshold(VmGlobalState* g) { g->mThreshold = (g->mEstimate / 100) * static_cast<size_t>(g->mPause); }

} // namespace

// Links an upvalue with its existing mark instead of a fresh white. A gray one needs a definite
// colour: black with a barrier on its value while marking, or the current white otherwise, so that
// it does not stay gray into the next cycle.
void VmLinkUpvalue(lua_State* L, VmUpvalue* uv) {
    VmGlobalState* g = L->mpG;
    VmGCObject*& head = VmNextRootList(g);
    uv->mpNext = head;
    head = uv;
    if (VmIsGray(uv)) {
        if (g->mGcState == eGcPropagate) {
            Gray2Black(uv);
            VmBarrier(L, uv, uv->mpValue);
        } else {
            MakeWhite(g, uv);
        }
    }
}

// During marking, the new referent is marked at once to keep the invariant. Outside it the
// invariant no longer matters, and whitening the owner spares further barriers on it.
void VmBarrierForwardSlow(lua_State* L, VmGCObject* o, VmGCObject* v) {
    VmGlobalState* g = L->mpG;
    if (g->mGcState == eGcPropagate)
        ReallyMark(g, v);
    else
        MakeWhite(g, o);
}

// Queues the table for Atomic to traverse again. Being gray now, it triggers no more barriers, so
// many stores cost a single requeue.
void VmBarrierBackSlow(lua_State* L, VmTable* t) {
    VmGlobalState* g = L->mpG;
    Black2Gray(t);
    t->mpGcList = g->mpGrayAgain;
    g->mpGrayAgain = t;
}

// Moves userdata with a finalizer from behind the main thread to the pending list and returns
// their size. Every object after the main thread is read as userdata, so no other kind may be
// linked there. With all set, reachable ones are taken too.
size_t VmSeparateUserdata(lua_State* L, bool all) {
    VmGlobalState* g = L->mpG;
    size_t deadMem = 0;
    VmGCObject** p = &g->mpMainThread->mpNext;
    VmGCObject* curr;
    while ((curr = *p) != nullptr) {
        if (!(VmIsWhite(curr) || all) || IsFinalized(curr)) {
            p = &curr->mpNext;
            continue;
        }
        VmTable* mt = VmToUserdata(curr)->mpMeta;
        const VmValue* tm = (mt == nullptr || (mt->mFlags & (1u << eTmGc)))
                                ? nullptr
                                : VmGetMetamethodCached(mt, eTmGc, g->mpEventNames[eTmGc]);
        // Set even when there is no finalizer, so later cycles skip the lookup; such an object
        // stays in place for the sweep.
        MarkFinalized(curr);
        if (tm == nullptr) {
            p = &curr->mpNext;
            continue;
        }
        deadMem += sizeof(VmUserdata) + VmToUserdata(curr)->mLen;
        *p = curr->mpNext;
        if (g->mpTmudata == nullptr) {
            g->mpTmudata = curr->mpNext = curr;
        } else {
            // Appends after the tail, so finalizers run in the order in which the objects are met
            // here.
            curr->mpNext = g->mpTmudata->mpNext;
            g->mpTmudata->mpNext = curr;
            g->mpTmudata = curr;
        }
    }
    return deadMem;
}

void VmCallAllFinalizers(lua_State* L) {
    while (L->mpG->mpTmudata != nullptr)
        RunOneFinalizer(L);
}

void VmFreeAll(lua_State* L) {
    VmGlobalState* g = L->mpG;
    // With both whites in the current mask, the other white comes down to the super-fixed bit
    // alone. Objects with that bit survive the sweep and the rest are freed, whatever their
    // colour.
    g->mCurrentWhite = kVmWhiteBits | (1 << kVmSuperFixedBit);
    StartSweep(g);
    SweepRootLists(L, PTRDIFF_MAX);
    for (int i = 0; i < g->mStrings.mSize; i++)
        SweepList(L, &g->mStrings.mppHash[i], static_cast<size_t>(-1));
}

void VmGCStep(lua_State* L) {
    VmGlobalState* g = L->mpG;
    // A step multiplier of 200 gives 10 * 200 = 2000 units of work; zero means no practical limit,
    // so the cycle runs to its end.
    long long budget = static_cast<long long>(kStepSize / 100) * g->mStepMul;
    if (budget == 0)
        budget = static_cast<long long>(static_cast<size_t>(-1) >> 2);
    // Records how far allocation has run past the threshold. The caller is expected to have
    // reached it, as VmCheckGC checks.
    g->mDebt += g->mTotalBytes - g->mThreshold;
    do {
        budget -= static_cast<long long>(SingleStep(L));
        if (g->mGcState == eGcPause)
            break;
    } while (budget > 0);
    if (g->mGcState != eGcPause) {
        if (g->mDebt < kStepSize) {
            g->mThreshold = g->mTotalBytes + kStepSize;
        } else {
            g->mDebt -= kStepSize;
            // Still behind: a debt of 3000 drops to 1976, and the threshold equals current use, so
            // the next VmCheckGC steps again unless memory falls first.
            g->mThreshold = g->mTotalBytes;
        }
    } else {
        SetThreshold(g);
    }
}

void VmCheckGCSlow(lua_State* L) { VmGCStep(L); }

void VmFullGC(lua_State* L) {
    VmGlobalState* g = L->mpG;
    if (g->mGcState <= eGcPropagate) {
        g->mpGray = nullptr;
        g->mpGrayAgain = nullptr;
        g->mpWeak = nullptr;
        // Abandons a cycle that has not finished marking. The white is not flipped, so this sweep
        // resets marks to the current white instead of freeing unmarked objects, and the cycle
        // below starts clean.
        StartSweep(g);
    }
    // Stops before finalizers run. The full cycle that follows adds to the same pending list, and
    // its finalize phase empties it.
    while (g->mGcState != eGcFinalize)
        SingleStep(L);
    MarkRoot(L);
    while (g->mGcState != eGcPause)
        SingleStep(L);
    SetThreshold(g);
}
