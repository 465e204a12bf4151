#pragma once
// Tables with an array part and a chained-scatter hash part, and the
// metamethod lookups.

#include "script/vm/VmState.h"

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
    const VmTableNode* n = t->mpNode + (s->mHash & static_cast<uint32_t>(VmTableNodeCount(t) - 1));
    do {
        if (n->mKey.mTag == LUA_TSTRING && n->mKey.mU.mpGc == s)
            return &n->mValue;
        n = n->mpNext;
    } while (n != nullptr);
    return &kVmNilValue;
}
// VmTableGet with the array part and string keys inlined.
inline const VmValue* VmTableGetFast(VmTable* t, const VmValue* key) {
    if (key->mTag == LUA_TSTRING)
        return VmTableGetStringFast(t, VmStr(key));
    if (key->mTag == LUA_TNUMBER) {
        lua_Number n = key->mU.mNumber;
        if (n >= 1.0f && n <= static_cast<lua_Number>(t->mArraySize)) {
            int k = static_cast<int>(n);
            if (static_cast<lua_Number>(k) == n)
                return &t->mpArray[k - 1];
        }
    }
    return VmTableGet(t, key);
}
extern VmTableNode gVmDummyNode;

VmString* VmGetEventName(lua_State* L, int e);
const VmValue* VmGetMetamethodCached(VmTable* mt, int e, VmString* name);
inline const VmValue* VmGetMetamethod(lua_State* L, VmTable* mt, int e) {
    if (mt == nullptr || (mt->mFlags & (1u << e)))
        return nullptr;
    return VmGetMetamethodCached(mt, e, L->mpG->mpEventNames[e]);
}
const VmValue* VmGetMetamethodOf(lua_State* L, const VmValue* v, int e);
VmTable* VmGetMetatableOf(lua_State* L, const VmValue* v);
