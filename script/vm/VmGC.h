#pragma once
// Incremental mark-and-sweep collector: two whites, gray lists, write
// barriers, finalizers and weak tables. Mark bits of VmGCObject::mMarked:
// 0/1 the whites, 2 black, 3 finalized (userdata) or weak keys (tables),
// 4 weak values (tables), 5 fixed, 6 super-fixed (main thread).

#include "script/vm/VmState.h"

enum : uint8_t {
    kVmWhite0Bit = 0,
    kVmWhite1Bit = 1,
    kVmBlackBit = 2,
    kVmFinalizedBit = 3,
    kVmKeyWeakBit = 3,
    kVmValueWeakBit = 4,
    kVmFixedBit = 5,
    kVmSuperFixedBit = 6,
};
constexpr uint8_t kVmWhiteBits = (1 << kVmWhite0Bit) | (1 << kVmWhite1Bit);

inline bool VmIsWhite(const VmGCObject* o) { return (o->mMarked & kVmWhiteBits) != 0; }
inline bool VmIsBlack(const VmGCObject* o) { return (o->mMarked & (1 << kVmBlackBit)) != 0; }
inline bool VmIsGray(const VmGCObject* o) { return !VmIsBlack(o) && !VmIsWhite(o); }
inline uint8_t VmOtherWhite(const VmGlobalState* g) { return g->mCurrentWhite ^ kVmWhiteBits; }
inline bool VmIsDead(const VmGlobalState* g, const VmGCObject* o) {
    return (o->mMarked & VmOtherWhite(g) & kVmWhiteBits) != 0;
}
inline void VmChangeWhite(VmGCObject* o) { o->mMarked ^= kVmWhiteBits; }
inline uint8_t VmCurrentWhite(const VmGlobalState* g) { return g->mCurrentWhite & kVmWhiteBits; }
inline void VmFix(VmGCObject* o) { o->mMarked |= (1 << kVmFixedBit); }

void VmCheckGCSlow(lua_State* L);
inline void VmCheckGC(lua_State* L) {
    if (L->mpG->mTotalBytes >= L->mpG->mThreshold)
        VmCheckGCSlow(L);
}
void VmGCStep(lua_State* L);
void VmFullGC(lua_State* L);
// The root list a new object goes on: each in turn, so they stay as long as each other.
inline VmGCObject*& VmNextRootList(VmGlobalState* g) { return g->mpRootGc[g->mLinkTurn++ % kVmRootLists]; }
// Puts a new object at the head of one of the collector's lists, white. Inline: every table, closure and
// upvalue made goes through here.
inline void VmLink(lua_State* L, VmGCObject* o, uint8_t tag) {
    VmGlobalState* g = L->mpG;
    VmGCObject*& head = VmNextRootList(g);
    o->mpNext = head;
    head = o;
    o->mMarked = VmCurrentWhite(g);
    o->mTag = tag;
}
void VmLinkUpvalue(lua_State* L, VmUpvalue* uv);
size_t VmSeparateUserdata(lua_State* L, bool all);
void VmCallAllFinalizers(lua_State* L);
void VmFreeAll(lua_State* L);

void VmBarrierForwardSlow(lua_State* L, VmGCObject* o, VmGCObject* v);
void VmBarrierBackSlow(lua_State* L, VmTable* t);

// A black object now refers to value v.
inline void VmBarrier(lua_State* L, VmGCObject* o, const VmValue* v) {
    if (VmIsCollectable(v) && VmIsWhite(VmGc(v)) && VmIsBlack(o))
        VmBarrierForwardSlow(L, o, VmGc(v));
}
inline void VmBarrierObj(lua_State* L, VmGCObject* o, VmGCObject* v) {
    if (VmIsWhite(v) && VmIsBlack(o))
        VmBarrierForwardSlow(L, o, v);
}
// A store into table t of value v.
inline void VmBarrierTable(lua_State* L, VmTable* t, const VmValue* v) {
    if (VmIsCollectable(v) && VmIsWhite(VmGc(v)) && VmIsBlack(t))
        VmBarrierBackSlow(L, t);
}
inline void VmBarrierTableObj(lua_State* L, VmTable* t, VmGCObject* v) {
    if (VmIsWhite(v) && VmIsBlack(t))
        VmBarrierBackSlow(L, t);
}
