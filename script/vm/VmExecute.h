#pragma once
// The interpreter and the operations with metamethods it shares with the
// C interface.

#include "script/vm/VmState.h"

#include <cstdint>
#include <cstring>

void VmExecute(lua_State* L, int nExecCalls);
// Puts the interpreter's specialised forms into p and the prototypes inside it
// (once; what reads the code back undoes them with VmCanonicalWord).
void VmSpecializeCode(VmPrototype* p);
// Puts p's own code back in the operations it was given as.
void VmGeneralizeCode(VmPrototype* p);
void VmIndex(lua_State* L, const VmValue* t, const VmValue* key, VmValue* result);
void VmNewIndex(lua_State* L, const VmValue* t, const VmValue* key, const VmValue* value);
bool VmLessThan(lua_State* L, const VmValue* a, const VmValue* b);
bool VmEqualValues(lua_State* L, const VmValue* a, const VmValue* b);
bool VmEquals(lua_State* L, const VmValue* a, const VmValue* b);
void VmConcat(lua_State* L, int total, int last);
void VmArith(lua_State* L, VmValue* ra, const VmValue* rb, const VmValue* rc, int event);
lua_Number VmArithOp(int event, lua_Number a, lua_Number b);
bool VmLessEqualValues(lua_State* L, const VmValue* a, const VmValue* b);

// a - floor(a / b) * b with a single-precision quotient and its floor, the
// product and difference in double, rounded once: 5.5 % 2 = 1.5, a % 0 = NaN.
inline lua_Number VmModNumbers(lua_Number a, lua_Number b) {
    lua_Number q = a / b;
    // A positive quotient below 2^23 floors by truncation (no sign to keep),
    // and the integer widens straight to double: one conversion less on the
    // chain that loops carry through `%`. Positive floats order as their bit
    // patterns, so the range (0, 2^23) is one unsigned compare of the bits
    // less one (zero, negatives and NaN fall outside).
    uint32_t bits;
    memcpy(&bits, &q, sizeof(bits));
    double fq;
    if (bits - 1u < 0x4B000000u - 1u)
        fq = static_cast<double>(static_cast<int32_t>(q));
    else
        fq = static_cast<double>(VmFloorNumber(q));
    return static_cast<lua_Number>(static_cast<double>(a) - fq * static_cast<double>(b));
}
