// Operations with metamethods shared by the interpreter and the C
// interface: indexing, assignment, arithmetic, comparison, concatenation.

#include "script/vm/VmCall.h"
#include "script/vm/VmDebug.h"
#include "script/vm/VmExecute.h"
#include "script/vm/VmGC.h"
#include "script/vm/VmString.h"
#include "script/vm/VmTable.h"

#include <cmath>
#include <cstring>

namespace {

// Bounds the handlers VmIndex and VmNewIndex follow, so metatables that lead back to one another
// end in an error, not an endless loop.
constexpr int kMaxTagLoop = 100;

// Calls f(p1, p2) for one result, stored at res (which may be on the stack).
void CallMetaResult(lua_State* L, VmValue* res, const VmValue* f, const VmValue* p1, const VmValue* p2) {
    // Kept as an offset because growing the stack or running the handler may move it and leave res
    // dangling.
    ptrdiff_t result = VmSaveStack(L, res);
    // Copied before VmCheckStack, since p1 and p2 may point into the stack that it can move.
    L->mpTop[0] = *f;
    L->mpTop[1] = *p1;
    L->mpTop[2] = *p2;
    VmCheckStack(L, 3);
    L->mpTop += 3;
    VmCall(L, L->mpTop - 3, 1);
    res = VmRestoreStack(L, result);
    // The popped value stays readable at mpTop. Callers that pass L->mpTop as res rely on this to
    // read the answer without keeping a slot.
    L->mpTop--;
    *res = *L->mpTop;
}

void CallMeta(lua_State* L, const VmValue* f, const VmValue* p1, const VmValue* p2, const VmValue* p3) {
    L->mpTop[0] = *f;
    L->mpTop[1] = *p1;
    L->mpTop[2] = *p2;
    L->mpTop[3] = *p3;
    VmCheckStack(L, 4);
    L->mpTop += 4;
    VmCall(L, L->mpTop - 4, 0);
}

bool CallBinaryMeta(lua_State* L, const VmValue* p1, const VmValue* p2, VmValue* res, int event) {
    const VmValue* tm = VmGetMetamethodOf(L, p1, event);
    // The right operand's handler is a fallback for the left's. The arguments keep their order
    // either way, and false leaves the error to the caller.
    if (VmIsNil(tm))
        tm = VmGetMetamethodOf(L, p2, event);
    if (VmIsNil(tm))
        return false;
    VmValue f = *tm;
    CallMetaResult(L, res, &f, p1, p2);
    return true;
}

// A handler counts when both metatables name the same one; a shared metatable settles that without
// a second lookup. Null means the objects are unequal.
const VmValue* EqualMeta(lua_State* L, VmTable* mt1, VmTable* mt2) {
    const VmValue* tm1 = VmGetMetamethod(L, mt1, eTmEq);
    if (tm1 == nullptr)
        return nullptr;
    if (mt1 == mt2)
        return tm1;
    const VmValue* tm2 = VmGetMetamethod(L, mt2, eTmEq);
    if (tm2 == nullptr)
        return nullptr;
    return VmRawEqual(tm1, tm2) ? tm1 : nullptr;
}

// Returns the handler's answer as 1 or 0, and -1 when there is none or the two operands' handlers
// differ.
int CallOrderMeta(lua_State* L, const VmValue* p1, const VmValue* p2, int event) {
    const VmValue* tm1 = VmGetMetamethodOf(L, p1, event);
    if (VmIsNil(tm1))
        return -1;
    const VmValue* tm2 = VmGetMetamethodOf(L, p2, event);
    if (!VmRawEqual(tm1, tm2))
        return -1;
    VmValue f = *tm1;
    CallMetaResult(L, L->mpTop, &f, p1, p2);
    return !VmIsFalse(L->mpTop);
}

// strcoll across embedded zero bytes; a string that ends first is smaller.
int StringCompare(const VmString* ls, const VmString* rs) {
    const char* l = ls->Data();
    size_t ll = ls->mLen;
    const char* r = rs->Data();
    size_t lr = rs->mLen;
    for (;;) {
        int temp = strcoll(l, r);
        if (temp != 0)
            return temp;
        // The pieces up to the zero byte tie, so the loop steps past it. For a, zero, b against a,
        // zero, c, len is 1, both sides advance 2 bytes and b meets c.
        size_t len = strlen(l);
        if (len == lr)
            return len == ll ? 0 : 1;
        if (len == ll)
            return -1;
        len++;
        l += len;
        ll -= len;
        r += len;
        lr -= len;
    }
}

bool LessEqual(lua_State* L, const VmValue* l, const VmValue* r) {
    if (l->mTag != r->mTag)
        VmCompareError(L, l, r);
    if (VmIsNumber(l))
        return VmNum(l) <= VmNum(r);
    if (VmIsString(l))
        return StringCompare(VmStr(l), VmStr(r)) <= 0;
    int res = CallOrderMeta(L, l, r, eTmLe);
    if (res != -1)
        return res != 0;
    // Without a less-or-equal handler, l <= r is taken as not (r < l): the operands swap and the
    // answer is inverted.
    res = CallOrderMeta(L, r, l, eTmLt);
    if (res != -1)
        return res == 0;
    VmCompareError(L, l, r);
}

} // namespace

bool VmLessEqualValues(lua_State* L, const VmValue* l, const VmValue* r) { return LessEqual(L, l, r); }

lua_Number VmArithOp(int event, lua_Number a, lua_Number b) {
    switch (event) {
    case eTmAdd:
        return a + b;
    case eTmSub:
        return a - b;
    case eTmMul:
        return a * b;
    case eTmDiv:
        return a / b;
    case eTmMod:
        return VmModNumbers(a, b);
    case eTmPow:
        return static_cast<lua_Number>(std::pow(static_cast<double>(a), static_cast<double>(b)));
    case eTmUnm:
        return -a;
    default:
        return 0;
    }
}

void VmArith(lua_State* L, VmValue* ra, const VmValue* rb, const VmValue* rc, int event) {
    VmValue tb, tc;
    // tb and tc give room for converted values. A handler is tried just when one side has no
    // numeric form.
    const VmValue* b = VmToNumber(rb, &tb);
    const VmValue* c = b != nullptr ? VmToNumber(rc, &tc) : nullptr;
    if (b != nullptr && c != nullptr) {
        VmSetNum(ra, VmArithOp(event, VmNum(b), VmNum(c)));
        return;
    }
    if (!CallBinaryMeta(L, rb, rc, ra, event))
        VmArithError(L, rb, rc);
}

void VmIndex(lua_State* L, const VmValue* t, const VmValue* key, VmValue* result) {
    for (int loop = 0; loop < kMaxTagLoop; loop++) {
        const VmValue* tm;
        if (VmIsTable(t)) {
            VmTable* h = VmTab(t);
            const VmValue* res = VmTableGet(h, key);
            // tm is looked up for a nil slot alone, so a present value bypasses the handler. With
            // no handler, the nil is the result.
            if (!VmIsNil(res) || (tm = VmGetMetamethod(L, h->mpMeta, eTmIndex)) == nullptr) {
                *result = *res;
                return;
            }
        } else if (VmIsNil(tm = VmGetMetamethodOf(L, t, eTmIndex))) {
            VmTypeError(L, t, "index");
        }
        if (VmIsFunction(tm)) {
            VmValue f = *tm;
            CallMetaResult(L, result, &f, t, key);
            return;
        }
        // A handler that is not a function is itself indexed with the same key in the next round.
        t = tm;
    }
    VmRunError(L, "loop in gettable");
}

void VmNewIndex(lua_State* L, const VmValue* t, const VmValue* key, const VmValue* value) {
    VmValue temp;
    for (int loop = 0; loop < kMaxTagLoop; loop++) {
        const VmValue* tm;
        if (VmIsTable(t)) {
            VmTable* h = VmTab(t);
            VmValue* old = VmTableSet(L, h, key);
            if (!VmIsNil(old) || (tm = VmGetMetamethod(L, h->mpMeta, eTmNewIndex)) == nullptr) {
                *old = *value;
                // The collector must learn of the store, since h may now hold the sole reference
                // to value.
                VmBarrierTable(L, h, value);
                return;
            }
        } else if (VmIsNil(tm = VmGetMetamethodOf(L, t, eTmNewIndex))) {
            VmTypeError(L, t, "index");
        }
        if (VmIsFunction(tm)) {
            VmValue f = *tm;
            CallMeta(L, &f, t, key, value);
            return;
        }
        // Copied to a local so that t does not point into a metatable that the next VmTableSet
        // might resize.
        temp = *tm;
        t = &temp;
    }
    VmRunError(L, "loop in settable");
}

bool VmLessThan(lua_State* L, const VmValue* l, const VmValue* r) {
    if (l->mTag != r->mTag)
        VmCompareError(L, l, r);
    if (VmIsNumber(l))
        return VmNum(l) < VmNum(r);
    if (VmIsString(l))
        return StringCompare(VmStr(l), VmStr(r)) < 0;
    int res = CallOrderMeta(L, l, r, eTmLt);
    if (res != -1)
        return res != 0;
    VmCompareError(L, l, r);
}

// Switches on a's tag alone, so the tags must already be known to match. Identical objects are
// equal without asking a handler.
bool VmEqualValues(lua_State* L, const VmValue* a, const VmValue* b) {
    const VmValue* tm;
    switch (a->mTag) {
    case LUA_TNIL:
        return true;
    case LUA_TNUMBER:
        return VmNum(a) == VmNum(b);
    case LUA_TBOOLEAN:
        return a->mU.mBool == b->mU.mBool;
    case LUA_TLIGHTUSERDATA:
        return a->mU.mpPtr == b->mU.mpPtr;
    case LUA_TUSERDATA:
        if (VmGc(a) == VmGc(b))
            return true;
        tm = EqualMeta(L, VmToUserdata(VmGc(a))->mpMeta, VmToUserdata(VmGc(b))->mpMeta);
        break;
    case LUA_TTABLE:
        if (VmGc(a) == VmGc(b))
            return true;
        tm = EqualMeta(L, VmTab(a)->mpMeta, VmTab(b)->mpMeta);
        break;
    default:
        return VmGc(a) == VmGc(b);
    }
    if (tm == nullptr)
        return false;
    VmValue f = *tm;
    CallMetaResult(L, L->mpTop, &f, a, b);
    return !VmIsFalse(L->mpTop);
}

bool VmEquals(lua_State* L, const VmValue* a, const VmValue* b) {
    if (a->mTag == b->mTag)
        return VmEqualValues(L, a, b);
    // Values of different types can still be equal if the left one is a table whose handler says
    // so. The right one's handler is not consulted, so operand order matters.
    if (!VmIsTable(a))
        return false;
    const VmValue* tm = VmGetMetamethod(L, VmTab(a)->mpMeta, eTmEq);
    if (tm == nullptr)
        return false;
    VmValue f = *tm;
    CallMetaResult(L, L->mpTop, &f, a, b);
    return !VmIsFalse(L->mpTop);
}

void VmConcat(lua_State* L, int total, int last) {
    do {
        // Recomputed from mpBase each round because a handler may have moved the stack. Work runs
        // from slot last towards the left.
        VmValue* top = L->mpBase + last + 1;
        int n = 2;
        if (!(VmIsString(top - 2) || VmIsNumber(top - 2)) || !VmToStringInPlace(L, top - 1)) {
            if (!CallBinaryMeta(L, top - 2, top - 1, top - 2, eTmConcat))
                VmConcatError(L, top - 2, top - 1);
        } else if (VmStr(top - 1)->mLen == 0) {
            // An empty right side adds nothing, so the left one, turned into a string, is the
            // result and no buffer is needed.
            VmToStringInPlace(L, top - 2);
        } else {
            size_t tl = VmStr(top - 1)->mLen;
            // Gathers further operands to the left until one cannot become a string, so a long
            // chain is copied once instead of pair by pair.
            for (n = 1; n < total && VmToStringInPlace(L, top - n - 1); n++) {
                size_t l = VmStr(top - n - 1)->mLen;
                if (l >= static_cast<size_t>(-2) / 2 - tl)
                    VmRunError(L, "string length overflow");
                tl += l;
            }
            char* buffer = VmBufferReserve(L, &L->mpG->mBuffer, tl);
            tl = 0;
            for (int i = n; i > 0; i--) {
                size_t l = VmStr(top - i)->mLen;
                memcpy(buffer + tl, VmStrData(top - i), l);
                tl += l;
            }
            VmSetStr(top - n, VmStringIntern(L, buffer, tl));
        }
        // n operands became one. For "a" .. "b" .. t .. "c" with t a table, its handler takes t
        // and "c" first, so total goes from 4 to 3; if it returns a string, the next round joins
        // the remaining three and total is 1.
        total -= n - 1;
        last -= n - 1;
    } while (total > 1);
}
