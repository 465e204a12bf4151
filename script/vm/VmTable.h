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
// VmTableGet for a light userdata or object key: the same tag and pointer.
inline const VmValue* VmTableGetObjectFast(VmTable* t, const VmValue* key) {
    uint32_t h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key->mU.mpPtr));
    const VmTableNode* n = t->mpNode + h % (t->mNodeMask | 1);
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
// VmTableGet with the array part, string and object keys inlined.
inline const VmValue* VmTableGetFast(VmTable* t, const VmValue* key) {
    if (key->mTag == LUA_TSTRING)
        return VmTableGetStringFast(t, VmStr(key));
    if (key->mTag == LUA_TNUMBER) {
        int k = VmTruncateToInt(key->mU.mNumber);
        // 1..size, and the key is that integer exactly.
        if (static_cast<unsigned>(k) - 1u < static_cast<unsigned>(t->mArraySize) &&
            static_cast<lua_Number>(k) == key->mU.mNumber)
            return &t->mpArray[k - 1];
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
