#pragma once
// Tables with an array part and a chained-scatter hash part, and the
// metamethod lookups.

#include "script/vm/VmState.h"

#include <climits>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

VmTable* VmTableNew(lua_State* L, int arraySize, int hashSize);
void VmTableFree(lua_State* L, VmTable* t);
const VmValue* VmTableGet(VmTable* t, const VmValue* key);
const VmValue* VmTableGetInt(VmTable* t, int n);
const VmValue* VmTableGetString(VmTable* t, VmString* s);
VmValue* VmTableSet(lua_State* L, VmTable* t, const VmValue* key);
// VmTableSet for a key the table does not hold (VmTableGet gave the shared nil).
VmValue* VmTableInsert(lua_State* L, VmTable* t, const VmValue* key);
VmValue* VmTableSetInt(lua_State* L, VmTable* t, int n);
VmValue* VmTableSetString(lua_State* L, VmTable* t, VmString* s);
int VmTableNext(lua_State* L, VmTable* t, VmValue* keySlot);
int VmTableLength(VmTable* t);
void VmTableResizeArray(lua_State* L, VmTable* t, int n);
// Empties both parts and keeps their room, for a table used again from scratch.
void VmTableClear(VmTable* t);
inline int VmTableNodeCount(const VmTable* t) { return 1 << t->mLog2Size; }
// VmTableGetString inlined for the interpreter's hot paths.
inline const VmValue* VmTableGetStringFast(VmTable* t, const VmString* s) {
    const VmTableNode* n = t->mpNode + (s->mHash & t->mNodeMask);
    do {
        if (n->mKey.mTag == LUA_TSTRING && n->mKey.mU.mpGc == s)
            return &n->mValue;
        n = n->mpNext;
    } while (n != nullptr);
    return &kVmNilValue;
}
// h modulo ((node count - 1) or 1), the main position of number and pointer
// keys, without a divide: with M = floor((2^64 - 1) / d) + 1 for the divisor d
// of each node count, h mod d is the high word of (M * h mod 2^64) * d, exact
// for every 32-bit h and d (for d = 1, M wraps to 0 and so does the answer).
constexpr uint32_t VmHashModDivisor(int log2Size) { return ((1u << log2Size) - 1) | 1; }
struct VmHashModMagics {
    uint64_t mByLog2Size[32];
};
constexpr VmHashModMagics VmMakeHashModMagics() {
    VmHashModMagics m{};
    for (int lg = 0; lg < 32; lg++)
        m.mByLog2Size[lg] = UINT64_MAX / VmHashModDivisor(lg) + 1;
    return m;
}
inline constexpr VmHashModMagics kVmHashModMagics = VmMakeHashModMagics();
inline uint32_t VmHashMod(const VmTable* t, uint32_t h) {
    const uint64_t low = kVmHashModMagics.mByLog2Size[t->mLog2Size] * h;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * (t->mNodeMask | 1)) >> 64);
}
// The main position of a number key: node 0 for zero (either sign), else by its bit pattern.
inline VmTableNode* VmTableNumberPosition(const VmTable* t, lua_Number n) {
    if (n == 0)
        return t->mpNode;
    uint32_t bits;
    memcpy(&bits, &n, sizeof(bits));
    return t->mpNode + VmHashMod(t, bits);
}
// VmTableGet for a number key in the hash part: its chain, compared as numbers.
inline const VmValue* VmTableGetNumberHashed(VmTable* t, lua_Number n) {
    const VmTableNode* node = VmTableNumberPosition(t, n);
    do {
        if (node->mKey.mTag == LUA_TNUMBER && node->mKey.mU.mNumber == n)
            return &node->mValue;
        node = node->mpNext;
    } while (node != nullptr);
    return &kVmNilValue;
}
// VmTableGet for a number key outside the array part, out of line (the interpreter's inline
// lookups stay short).
const VmValue* VmTableGetNumber(VmTable* t, lua_Number n);
// VmTableGet for a light userdata or object key: the same tag and pointer.
inline const VmValue* VmTableGetObjectFast(VmTable* t, const VmValue* key) {
    uint32_t h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key->mU.mpPtr));
    const VmTableNode* n = t->mpNode + VmHashMod(t, h);
    do {
        if (n->mKey.mTag == key->mTag && n->mKey.mU.mpPtr == key->mU.mpPtr)
            return &n->mValue;
        n = n->mpNext;
    } while (n != nullptr);
    return &kVmNilValue;
}
// Truncation toward zero; NaN and values outside the int range give INT_MIN
// (the processor's own answer there, so no range test comes first).
inline int VmTruncateToInt(lua_Number n) {
#if defined(__SSE__)
    return _mm_cvttss_si32(_mm_set_ss(n));
#else
    return n > -2147483648.0f && n < 2147483648.0f ? static_cast<int>(n) : INT_MIN;
#endif
}
// VmTableGetNumber with the array part inlined: 1..size, and the key is that integer exactly.
inline const VmValue* VmTableGetNumberFast(VmTable* t, lua_Number key) {
    int k = VmTruncateToInt(key);
    if (static_cast<unsigned>(k) - 1u < static_cast<unsigned>(t->mArraySize) && static_cast<lua_Number>(k) == key)
        return &t->mpArray[k - 1];
    return VmTableGetNumber(t, key);
}
// VmTableGet with the array part, string and object keys inlined.
inline const VmValue* VmTableGetFast(VmTable* t, const VmValue* key) {
    if (key->mTag == LUA_TSTRING)
        return VmTableGetStringFast(t, VmStr(key));
    if (key->mTag == LUA_TNUMBER) {
        return VmTableGetNumberFast(t, key->mU.mNumber);
    } else if (key->mTag >= LUA_TTABLE) {
        return VmTableGetObjectFast(t, key);
    }
    return VmTableGet(t, key);
}
extern VmTableNode gVmDummyNode;

VmString* VmGetEventName(lua_State* L, int e);
const VmValue* VmGetMetamethodCached(VmTable* mt, int e, VmString* name);
// Records that mt has no field for event e; returns null.
const VmValue* VmNoMetamethod(VmTable* mt, int e);
inline const VmValue* VmGetMetamethod(lua_State* L, VmTable* mt, int e) {
    if (mt == nullptr || (mt->mFlags & (1u << e)))
        return nullptr;
    const VmValue* v = VmTableGetStringFast(mt, L->mpG->mpEventNames[e]);
    return VmIsNil(v) ? VmNoMetamethod(mt, e) : v;
}
const VmValue* VmGetMetamethodOf(lua_State* L, const VmValue* v, int e);
VmTable* VmGetMetatableOf(lua_State* L, const VmValue* v);
