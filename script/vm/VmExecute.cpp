// The interpreter loop. Script-to-script calls and returns re-enter the loop
// instead of recursing on the C stack. Every operation that can raise or
// call out saves pc first (positions and debug information refer to it) and
// reloads base afterwards, since the stack may have moved. The guard counts
// down in a local and is written back around call-outs; a nested activation
// restarts it and the outer one continues from what it left. While line or
// count hooks are set, dispatch goes through a table whose every entry leads
// to the hook check, so the plain path never tests the hook mask.

#include "script/vm/VmExecute.h"

#include "script/vm/VmCall.h"
#include "script/vm/VmDebug.h"
#include "script/vm/VmFunc.h"
#include "script/vm/VmGC.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/VmString.h"
#include "script/vm/VmTable.h"

#include <climits>

namespace {

// Runs the machine's instructions and chooses faster forms of them. VmSpecializeCode rewrites an
// instruction whose operand kinds follow from its encoding and constants into a form that skips
// some checks; VmGeneralizeCode puts the general forms back. VmExecute works on locals that mirror
// the current frame. The helpers ahead of it handle common calls, lookups and comparisons directly
// and report when they cannot, upon which a general routine such as VmPreCall, VmIndex or VmEquals
// takes over. Because specialised forms drop checks, the conditions in SpecializedOp and the
// operand macros of VmExecute have to agree.
bool ToNumberInPlace(VmValue* v) {
    if (VmIsNumber(v))
        return true;
    // Gives VmToNumber room for a converted value. The number is then written over the original,
    // so a register holding the string "10" holds the number 10 from here on; a failed conversion
    // leaves it as it was.
    VmValue tmp;
    const VmValue* n = VmToNumber(v, &tmp);
    if (n == nullptr)
        return false;
    VmSetNum(v, VmNum(n));
    return true;
}

// VmPreCall's script-function path for the common case: no call hook, no
// varargs, room on the stack and in the frame list. Null leaves L as it was;
// otherwise the entered function's prototype.
inline VmPrototype* EnterScriptFrame(lua_State* L, VmValue* func, int nResults) {
    // A call hook has to be run by VmPreCall, so a set LUA_MASKCALL sends even a plain call down
    // the general path.
    if (!VmIsScriptFunction(func) || (L->mHookMask & LUA_MASKCALL))
        return nullptr;
    VmPrototype* p = VmCl(func)->l.mpProto;
    VmValue* base = func + 1;
    VmValue* frameTop = base + p->mMaxStack;
    // With mpTop at or past base, this room test keeps frameTop below mpStackLast. It comes before
    // the first write, because after a null answer the caller starts the same call again through
    // VmPreCall.
    if ((p->mVarargFlags & kVmVarargIsVararg) || L->mpCi == L->mpEndCi || L->mpStackLast - L->mpTop <= p->mMaxStack)
        return nullptr;
    // The caller's frame keeps its resume point here, and eOpReturn reads it back. L->mpSavedPc
    // must therefore hold the caller's pc before this function is called.
    L->mpCi->mpSavedPc = L->mpSavedPc;
    VmValue* argsEnd = base + p->mParamCount;
    // Clearing starts at the first register without a usable argument. With 2 parameters and 3
    // arguments, mpTop is base + 3 and is pulled down to base + 2, so the surplus argument is
    // wiped; with 1 argument it starts at base + 1 and the missing parameter becomes nil.
    VmValue* st = L->mpTop;
    if (st > argsEnd)
        st = argsEnd;
    VmCallFrame* ci = ++L->mpCi;
    ci->mpFunc = func;
    L->mpBase = ci->mpBase = base;
    ci->mpTop = frameTop;
    L->mpSavedPc = p->mpCode;
    ci->mTailCalls = 0;
    ci->mResultsWanted = nResults;
    // Two at a time: the one slot it may clear past frameTop is dead and lies
    // below mpStackLast (the room test above).
    for (; st < frameTop; st += 2) {
        VmSetNil(st);
        VmSetNil(st + 1);
    }
    L->mpTop = frameTop;
    return p;
}

// VmIndex on a table for what needs no call-out: a raw hit, or a miss
// followed through __index tables. Null when a level needs the general path
// (a handler function, a value that is not a table, a long chain).
inline const VmValue* IndexChain(lua_State* L, VmTable* h, const VmValue* key) {
    // Looks at up to four tables. A method inherited from a base class may be found at depth 2:
    // object, class, base. The limit also ends the walk when __index tables form a cycle, and the
    // general path then decides.
    for (int depth = 0; depth < 4; depth++) {
        const VmValue* res = VmTableGetFast(h, key);
        if (!VmIsNil(res))
            return res;
        // Without an __index on this level the miss is final, and res points at a nil value that
        // the caller can copy.
        const VmValue* tm = VmGetMetamethod(L, h->mpMeta, eTmIndex);
        if (tm == nullptr)
            return res;
        if (!VmIsTable(tm))
            return nullptr;
        h = VmTab(tm);
    }
    return nullptr;
}

// VmTableGetFast testing for a number first: a key held in a register is
// mostly an index.
inline const VmValue* TableGetIndexFirst(VmTable* t, const VmValue* key) {
    if (key->mTag == LUA_TNUMBER)
        return VmTableGetNumberFast(t, key->mU.mNumber);
    return VmTableGetFast(t, key);
}

// VmPreCall and VmPostCall for a C function in the common case: no call or
// return hook, room on the stack and in the frame list. False when it did not
// call; otherwise *results is the function's answer (negative: it yielded).
inline bool CallCFunction(lua_State* L, VmValue* func, int nResults, int* results) {
    // The refused cases are left to VmPreCall. L has not been changed at this point, so the call
    // can be started again from there.
    if (!VmIsFunction(func) || !VmCl(func)->h.mbIsC || (L->mHookMask & (LUA_MASKCALL | LUA_MASKRET)) ||
        L->mpCi == L->mpEndCi || L->mpStackLast - L->mpTop <= LUA_MINSTACK)
        return false;
    L->mpCi->mpSavedPc = L->mpSavedPc;
    VmCallFrame* ci = ++L->mpCi;
    ci->mpFunc = func;
    L->mpBase = ci->mpBase = func + 1;
    // Gives the function LUA_MINSTACK free slots above its arguments, the amount a C function may
    // count on without asking; the room test above made sure that they exist.
    ci->mpTop = L->mpTop + LUA_MINSTACK;
    ci->mResultsWanted = nResults;
    ci->mTailCalls = 0;
    ci->mpSavedPc = nullptr;
    // The stack may have moved when this returns, so func is not used after it and the results are
    // located from L->mpTop instead.
    int n = VmCl(func)->c.mpFunction(L);
    *results = n;
    if (n >= 0) { // the function may have set a return hook
        if (L->mHookMask & LUA_MASKRET)
            VmPostCall(L, L->mpTop - n);
        else
            VmPostCallNoHooks(L, L->mpTop - n);
    }
    return true;
}

// Equality without call-outs: 1 or 0, or -1 when __eq may decide. Two
// different tables (or userdata) are unequal at once when the first one's
// metatable has no __eq: the second one's is consulted only to match it.
inline int RawEqualOrMeta(lua_State* L, const VmValue* a, const VmValue* b) {
    // A left table with a metatable is handed to the general comparison even when the tags differ;
    // other operands with different tags are unequal at once. The order of the operands matters
    // here, since the right one's metatable is not looked at.
    if (a->mTag != b->mTag)
        return a->mTag == LUA_TTABLE && VmTab(a)->mpMeta != nullptr ? -1 : 0;
    switch (a->mTag) {
    case LUA_TNIL:
        return 1;
    case LUA_TNUMBER:
        // Compared as numbers and not as bits, so a NaN is unequal to itself.
        return VmNum(a) == VmNum(b);
    case LUA_TBOOLEAN:
        return a->mU.mBool == b->mU.mBool;
    case LUA_TTABLE:
        // Identity decides before __eq is considered, so a table equals itself without a call.
        if (a->mU.mpGc == b->mU.mpGc)
            return 1;
        return VmGetMetamethod(L, VmTab(a)->mpMeta, eTmEq) == nullptr ? 0 : -1;
    case LUA_TUSERDATA:
        if (a->mU.mpGc == b->mU.mpGc)
            return 1;
        return VmGetMetamethod(L, VmToUserdata(VmGc(a))->mpMeta, eTmEq) == nullptr ? 0 : -1;
    default:
        // The remaining kinds are compared by address. For strings this holds only while equal
        // strings share one object.
        return a->mU.mpPtr == b->mU.mpPtr;
    }
}

} // namespace

// Operand addresses from the fields taken as byte offsets: with 16-byte
// values a field shifted to bit 4 is one shift and one mask. A register or a
// constant chooses the array first, so the choice can be a conditional move.
static_assert(sizeof(VmValue) == 16, "operand offsets assume 16-byte values");
// Masking with 0xFF0 drops bit 8 of the field, so what is left of a constant operand is its index.
// Operand 258 (256 + 2) gives offset 32, the third constant.
static_assert(kVmRKConstantBit == 256, "constant operands carry bit 8");
#define VM_AT(arr, offset) reinterpret_cast<VmValue*>(reinterpret_cast<char*>(arr) + (offset))
// A times 16 without a multiplication: register 3 is 3 << 6 = 192 in the word, and 192 >> 2 = 48 =
// 3 * 16.
#define VM_RA VM_AT(base, (i >> 2) & 0xFF0u)   // A: bits 6..13
// Keeps all nine bits, so it suits operands that are plain registers: the bit 8 of a constant
// would add 256 * 16 bytes to base.
#define VM_RB VM_AT(base, (i >> 19) & 0x1FF0u) // B: bits 23..31
// VmIsK looks at bit 8 before the mask removes it. With the bit set the offset counts into the
// constants, otherwise into the registers.
#define VM_RKB VM_AT(VmIsK(VmGetB(i)) ? k : base, (i >> 19) & 0xFF0u)
#define VM_RKC VM_AT(VmIsK(VmGetC(i)) ? k : base, (i >> 10) & 0xFF0u) // C: bits 14..22
// Operands of the specialised forms, whose kind is known: no choice to make.
#define VM_KB VM_AT(k, (i >> 19) & 0xFF0u)
#define VM_RC VM_AT(base, (i >> 10) & 0xFF0u)
#define VM_KC VM_AT(k, (i >> 10) & 0xFF0u)
#define VM_SAVE()                                                                                                      \
    do {                                                                                                               \
        L->mpSavedPc = pc;                                                                                             \
        g->mGuardLeft = left;                                                                                          \
    } while (0)
// The dispatch table is chosen again because the call-out may have set or cleared a line or count
// hook. Pointers such as ra and rb taken from the old base may be stale after this and have to be
// computed anew; k and cl stay good, as the frame still runs the same function.
#define VM_RELOAD()                                                                                                    \
    do {                                                                                                               \
        base = L->mpBase;                                                                                              \
        left = g->mGuardLeft;                                                                                          \
        dispatch = DispatchTableFor(L);                                                                                \
    } while (0)
// x is pasted in as a statement, so it may assign to a local (res = ...) or hold two statements,
// as in eOpConcatenate.
#define VM_PROTECT(x)                                                                                                  \
    do {                                                                                                               \
        VM_SAVE();                                                                                                     \
        x;                                                                                                             \
        VM_RELOAD();                                                                                                   \
    } while (0)
// Arithmetic on two operands fetched by `fetchB` and `fetchC` (register or constant, as the form says).
#define VM_ARITH_WITH(event, op, fetchB, fetchC)                                                                       \
    {                                                                                                                  \
        VmValue* ra = VM_RA;                                                                                           \
        const VmValue* rb = fetchB;                                                                                    \
        const VmValue* rc = fetchC;                                                                                    \
        if (VmIsNumber(rb) && VmIsNumber(rc)) [[likely]] {                                                             \
            lua_Number nb = VmNum(rb), nc = VmNum(rc);                                                                 \
            VmSetNum(ra, op);                                                                                          \
        } else {                                                                                                       \
            VM_PROTECT(VmArith(L, ra, rb, rc, event));                                                                 \
        }                                                                                                              \
        VM_NEXT();                                                                                                     \
    }
// op is an expression over nb and nc, which the expansion declares; ra, rb and rc are its names
// too.
#define VM_ARITH(event, op) VM_ARITH_WITH(event, op, VM_RKB, VM_RKC)

// Arithmetic on registers b and c, or on register b and number constant c.
#define VM_ARITH_RR(event, op) VM_ARITH_WITH(event, op, VM_RB, VM_RC)
// Tests the register alone, since SpecializedOp picks an RN form after checking that the constant
// is a number. rc remains a full value, so that the slow path can hand it to VmArith.
#define VM_ARITH_RN(event, op)                                                                                         \
    {                                                                                                                  \
        VmValue* ra = VM_RA;                                                                                           \
        const VmValue* rb = VM_RB;                                                                                     \
        const VmValue* rc = VM_KC;                                                                                     \
        if (VmIsNumber(rb)) [[likely]] {                                                                               \
            lua_Number nb = VmNum(rb), nc = VmNum(rc);                                                                 \
            VmSetNum(ra, op);                                                                                          \
        } else {                                                                                                       \
            VM_PROTECT(VmArith(L, ra, rb, rc, event));                                                                 \
        }                                                                                                              \
        VM_NEXT();                                                                                                     \
    }
// An order comparison of operands rb and rc, taken directly when both are
// numbers (`numbers` says so for the operand kinds at hand), and the jump
// that follows it.
#define VM_ORDER(rbOperand, rcOperand, numbers, op, slow)                                                              \
    {                                                                                                                  \
        const VmValue* rb = rbOperand;                                                                                 \
        const VmValue* rc = rcOperand;                                                                                 \
        if (numbers) [[likely]] { /* the jump taken on the flags of the compare itself */                              \
            if (VmGetA(i) != 0 ? VmNum(rb) op VmNum(rc) : !(VmNum(rb) op VmNum(rc)))                                   \
                pc += VmGetSBx(*pc);                                                                                   \
            pc++;                                                                                                      \
            VM_NEXT();                                                                                                 \
        }                                                                                                              \
        bool res;                                                                                                      \
        VM_PROTECT(res = slow(L, rb, rc));                                                                             \
        if (res == (VmGetA(i) != 0))                                                                                   \
            pc += VmGetSBx(*pc);                                                                                       \
        pc++;                                                                                                          \
        VM_NEXT();                                                                                                     \
    }
// Indexing table rb by key rcOperand, a raw hit (looked up by get) taken here.
#define VM_INDEX(rcOperand, get)                                                                                       \
    {                                                                                                                  \
        VmValue* ra = VM_RA;                                                                                           \
        VmValue* rb = VM_RB;                                                                                           \
        const VmValue* rc = rcOperand;                                                                                 \
        if (VmIsTable(rb)) {                                                                                           \
            VmTable* h = VmTab(rb);                                                                                    \
            const VmValue* res = get(h, rc);                                                                           \
            if (!VmIsNil(res) || h->mpMeta == nullptr) {                                                               \
                VmCopy(ra, res);                                                                                       \
                VM_NEXT();                                                                                             \
            }                                                                                                          \
        }                                                                                                              \
        VM_PROTECT(VmIndex(L, rb, rc, ra));                                                                            \
        VM_NEXT();                                                                                                     \
    }
// Storing rc in table ra under key rbOperand; a raw store (found by get) taken here.
#define VM_NEW_INDEX(rbOperand, get)                                                                                   \
    {                                                                                                                  \
        VmValue* ra = VM_RA;                                                                                           \
        const VmValue* rb = rbOperand;                                                                                 \
        const VmValue* rc = VM_RKC;                                                                                    \
        if (VmIsTable(ra)) {                                                                                           \
            VmTable* h = VmTab(ra);                                                                                    \
            VmValue* slot = const_cast<VmValue*>(get(h, rb));                                                          \
            if (!VmIsNil(slot)) { /* an existing field: no metamethod, no new key */                                   \
                VmCopy(slot, rc);                                                                                      \
                VmBarrierTable(L, h, rc);                                                                              \
                VM_NEXT();                                                                                             \
            }                                                                                                          \
            if (VmGetMetamethod(L, h->mpMeta, eTmNewIndex) == nullptr) { /* a raw store; no call-out */                \
                if (slot == &kVmNilValue) {                              /* a new key */                               \
                    VM_SAVE();                                                                                         \
                    slot = VmTableInsert(L, h, rb);                                                                    \
                } else { /* an empty slot of the table: a field that may name an event now exists */                   \
                    h->mFlags = 0;                                                                                     \
                }                                                                                                      \
                VmCopy(slot, rc);                                                                                      \
                VmBarrierTable(L, h, rc);                                                                              \
                VM_NEXT();                                                                                             \
            }                                                                                                          \
        }                                                                                                              \
        VM_PROTECT(VmNewIndex(L, ra, rb, rc));                                                                         \
        VM_NEXT();                                                                                                     \
    }
// Equal tags plus one number test prove that both are numbers. The names rb and rc are those of
// the macro that expands this.
#define VM_BOTH_NUMBERS (rb->mTag == rc->mTag && VmIsNumber(rb))
// A comparison is followed by a jump instruction at *pc. With A = 1 and equal operands eq is 1, so
// the jump's offset is added and pc++ steps past the jump word, which completes the jump. With
// unequal operands pc++ alone runs and the jump is skipped. A = 0 reverses this.
#define VM_EQUAL(rbOperand, rcOperand)                                                                                 \
    {                                                                                                                  \
        const VmValue* rb = rbOperand;                                                                                 \
        const VmValue* rc = rcOperand;                                                                                 \
        int eq = RawEqualOrMeta(L, rb, rc);                                                                            \
        if (eq < 0)                                                                                                    \
            VM_PROTECT(eq = VmEquals(L, rb, rc));                                                                      \
        if (eq == (VmGetA(i) != 0))                                                                                    \
            pc += VmGetSBx(*pc);                                                                                       \
        pc++;                                                                                                          \
        VM_NEXT();                                                                                                     \
    }

#ifndef QV_VM_NO_GUARD
// The decrement comes before the fetch, so at guardError pc still points at the refused
// instruction. With left starting at kVmGuardLimit + 1, kVmGuardLimit fetches pass and the next
// one brings it to 0.
#define VM_GUARD_CHECK()                                                                                               \
    if (--left == 0)                                                                                                   \
    goto guardError
#else // bench-only builds measure the guard's cost
#define VM_GUARD_CHECK() (void)left
#endif
// Fetch, count, and jump straight to the next operation's code (each
// operation ends with its own copy of the dispatch).
#define VM_NEXT()                                                                                                      \
    do {                                                                                                               \
        VM_GUARD_CHECK();                                                                                              \
        i = *pc++;                                                                                                     \
        VM_KEEP_IN_REGISTERS();                                                                                        \
        goto* dispatch[i & 0xFFu];                                                                                     \
    } while (0)
// gcc spills the constants pointer to the stack (one load more in every operation that reads a
// constant) unless each dispatch asks for it in a register.
#if defined(__GNUC__) && !defined(__clang__)
#define VM_KEEP_IN_REGISTERS() __asm__("" : "+r"(k))
#else
#define VM_KEEP_IN_REGISTERS() (void)0
#endif
// Call and return hooks are absent from the test, since the call and return paths check for them.
#define DispatchTableFor(L) (((L)->mHookMask & (LUA_MASKLINE | LUA_MASKCOUNT)) ? kHookDispatch : kDispatch)

// Each operation keeps its own dispatch jump: merging the copies into one
// shared tail would cost a jump per instruction and blur branch prediction.
#if defined(__GNUC__) && !defined(__clang__)
#define VM_DISPATCH_ATTRIBUTES __attribute__((optimize("no-crossjumping", "no-tree-slp-vectorize")))
#else
#define VM_DISPATCH_ATTRIBUTES
#endif

// Runs the top frame of L until nExecCalls script frames have returned, or a yield ends it early.
// nExecCalls counts the script frames that this activation has to finish: a script call adds one,
// a return takes one away, and a tail call leaves it alone because it replaces a frame. At zero
// control goes back to the C++ caller, so it must be at least 1 on entry.
VM_DISPATCH_ATTRIBUTES void VmExecute(lua_State* L, int nExecCalls) {
    VmGlobalState* g = L->mpG;
    VmClosure* cl;
    VmValue* base;
    VmValue* k;
    const VmInstruction* pc;
    uint32_t left;
    const void* const* dispatch;
    VmInstruction i;
    // Operation numbers are 6 bits: every value has an entry. The table is
    // indexed by the instruction's low byte (the operation and two bits of
    // A), which takes one instruction less than masking six bits.
#define VM_OPERATIONS64                                                                                                \
    &&L_none, &&L_eOpCopy, &&L_eOpLoadConstant, &&L_eOpLoadBoolean, &&L_eOpLoadNil, &&L_eOpGetUpvalue,                 \
        &&L_eOpGetGlobal, &&L_eOpIndex, &&L_none, &&L_eOpSetGlobal, &&L_eOpSetUpvalue, &&L_eOpNewIndex,                \
        &&L_eOpNewTable, &&L_none, &&L_eOpMethodLookup, &&L_none, &&L_eOpAdd, &&L_eOpSubtract, &&L_eOpMultiply,        \
        &&L_eOpDivide, &&L_eOpModulo, &&L_eOpPower, &&L_eOpNegate, &&L_eOpNot, &&L_eOpLength, &&L_eOpConcatenate,      \
        &&L_none, &&L_eOpJump, &&L_eOpEqual, &&L_eOpLess, &&L_eOpLessEqual, &&L_eOpTest, &&L_eOpTestCopy, &&L_eOpCall, \
        &&L_eOpTailCall, &&L_none, &&L_eOpReturn, &&L_eOpForStep, &&L_eOpForSetup, &&L_eOpIteratorStep,                \
        &&L_eOpStoreList, &&L_none, &&L_eOpCloseUpvalues, &&L_eOpMakeClosure, &&L_eOpVarArgs, &&L_eOpAddRR,            \
        &&L_eOpAddRN, &&L_eOpSubtractRR, &&L_eOpSubtractRN, &&L_eOpMultiplyRR, &&L_eOpMultiplyRN, &&L_eOpDivideRN,     \
        &&L_eOpModuloRR, &&L_eOpModuloRN, &&L_eOpLessRR, &&L_eOpLessRN, &&L_eOpLessNR, &&L_eOpLessEqualRR,             \
        &&L_eOpLessEqualRN, &&L_eOpEqualRR, &&L_eOpEqualRK, &&L_eOpIndexByString, &&L_eOpIndexByRegister,              \
        &&L_eOpNewIndexByRegister
    // Four copies of the 64 entries, to cover the two bits of A. An instruction with operation 16
    // and A = 3 has the low byte 16 + 3 * 64 = 208, and entry 208 is the same label as entry 16.
    static const void* const kDispatch[256] = {VM_OPERATIONS64, VM_OPERATIONS64, VM_OPERATIONS64, VM_OPERATIONS64};
#undef VM_OPERATIONS64
#define VM_HOOK16                                                                                                      \
    &&hookCheck, &&hookCheck, &&hookCheck, &&hookCheck, &&hookCheck, &&hookCheck, &&hookCheck, &&hookCheck,            \
        &&hookCheck, &&hookCheck, &&hookCheck, &&hookCheck, &&hookCheck, &&hookCheck, &&hookCheck, &&hookCheck
    static const void* const kHookDispatch[256] = {VM_HOOK16, VM_HOOK16, VM_HOOK16, VM_HOOK16, VM_HOOK16, VM_HOOK16,
                                                   VM_HOOK16, VM_HOOK16, VM_HOOK16, VM_HOOK16, VM_HOOK16, VM_HOOK16,
                                                   VM_HOOK16, VM_HOOK16, VM_HOOK16, VM_HOOK16};
#undef VM_HOOK16
// Taken when a hook may have run during the frame change and altered the hook mask.
reentry:
    dispatch = DispatchTableFor(L);
enterFrame: // a frame change that ran no hook keeps the dispatch table
    // The frame's state is read from L here, so code that jumps to either label must have left
    // mpCi, mpBase and mpSavedPc describing the frame to run.
    pc = L->mpSavedPc;
    cl = VmCl(L->mpCi->mpFunc);
    base = L->mpBase;
    k = cl->l.mpProto->mpConstants;
    // Entering a frame and coming back to one both restart the count, so the limit covers a
    // stretch of instructions between frame changes and not a whole script.
    left = kVmGuardLimit + 1; // the first fetch counts as instruction 1
    VM_NEXT();
    {
        {
        L_eOpCopy:
            VmCopy(VM_RA, VM_RB);
            VM_NEXT();
        L_eOpLoadConstant:
            *VM_RA = k[VmGetBx(i)];
            VM_NEXT();
        L_eOpLoadBoolean:
            VmSetBool(VM_RA, VmGetB(i) != 0);
            // A nonzero C skips the next instruction, so two of these in a row can load the two
            // outcomes of a comparison with one of them run.
            if (VmGetC(i))
                pc++;
            VM_NEXT();
        L_eOpLoadNil : {
            VmValue* ra = VM_RA;
            VmValue* rb = VM_RB;
            // Clears from B down to A, both included; the do loop clears one register even when
            // they are equal.
            do {
                VmSetNil(rb--);
            } while (rb >= ra);
            VM_NEXT();
        }
        // Reads through mpValue, which points at the variable's current storage, so a change made
        // by another closure that shares the upvalue is seen here.
        L_eOpGetUpvalue:
            VmCopy(VM_RA, cl->l.mpUpvalues[VmGetB(i)]->mpValue);
            VM_NEXT();
        L_eOpGetGlobal : {
            VmValue* ra = VM_RA;
            const VmValue* key = k + VmGetBx(i);
            VmTable* env = cl->h.mpEnv;
            const VmValue* res = VmTableGetStringFast(env, VmStr(key));
            if (!VmIsNil(res)) {
                VmCopy(ra, res);
            } else {
                // VmIndex takes a value and not a table pointer, so env is wrapped in a temporary
                // one. A nil result goes this way whether or not env has a metatable.
                VmValue gt;
                VmSetTab(&gt, env);
                VM_PROTECT(VmIndex(L, &gt, key, ra));
            }
            VM_NEXT();
        }
        L_eOpIndex:
            VM_INDEX(VM_RKC, VmTableGetFast)
        L_eOpIndexByRegister:
            VM_INDEX(VM_RC, TableGetIndexFirst)
        L_eOpIndexByString : {
            VmValue* ra = VM_RA;
            VmValue* rb = VM_RB;
            const VmValue* rc = VM_KC;
            if (VmIsTable(rb)) {
                VmTable* h = VmTab(rb);
                const VmValue* res = VmTableGetStringFast(h, VmStr(rc));
                // A nil is final when the table has no metatable. The key needed no tag test
                // before VmStr, as SpecializedOp gives this form to string constants only.
                if (!VmIsNil(res) || h->mpMeta == nullptr) {
                    VmCopy(ra, res);
                    VM_NEXT();
                }
            }
            VM_PROTECT(VmIndex(L, rb, rc, ra));
            VM_NEXT();
        }
        L_eOpSetGlobal : {
            VmTable* env = cl->h.mpEnv;
            const VmValue* key = k + VmGetBx(i);
            VmValue* slot = const_cast<VmValue*>(VmTableGetStringFast(env, VmStr(key)));
            if (!VmIsNil(slot)) { // an existing field: no metamethod, no new key
                VmCopy(slot, VM_RA);
                // The collector may already have visited env, so it is told that env now refers to
                // this value.
                VmBarrierTable(L, env, VM_RA);
            } else {
                VmValue gt;
                VmSetTab(&gt, env);
                VM_PROTECT(VmNewIndex(L, &gt, key, VM_RA));
            }
            VM_NEXT();
        }
        L_eOpSetUpvalue : {
            VmUpvalue* uv = cl->l.mpUpvalues[VmGetB(i)];
            VmCopy(uv->mpValue, VM_RA);
            // The upvalue object is what refers to the value, hence a barrier on uv and not on cl.
            VmBarrier(L, uv, VM_RA);
            VM_NEXT();
        }
        L_eOpNewIndex:
            VM_NEW_INDEX(VM_RKB, VmTableGetFast)
        L_eOpNewIndexByRegister:
            VM_NEW_INDEX(VM_RB, TableGetIndexFirst)
        L_eOpNewTable : {
            int b = VmGetB(i);
            int c = VmGetC(i);
            VM_SAVE();
            // The table goes into its register before VmCheckGC, so that a collection started
            // there finds it in use. B and C hold the two initial sizes in packed form.
            VmSetTab(VM_RA, VmTableNew(L, VmFloatingByteDecode(b), VmFloatingByteDecode(c)));
            VmCheckGC(L);
            VM_RELOAD();
            VM_NEXT();
        }
        L_eOpMethodLookup : {
            VmValue* ra = VM_RA;
            VmValue* rb = VM_RB;
            const VmValue* rc = VM_RKC;
            if (VmIsTable(rb)) {
                const VmValue* res = IndexChain(L, VmTab(rb), rc);
                if (res != nullptr) {
                    // The object is copied to ra + 1 before ra is written, because ra and rb may
                    // be the same register. res lies outside the registers, so neither copy
                    // disturbs it.
                    VmCopy(&ra[1], rb);
                    VmCopy(ra, res);
                    VM_NEXT();
                }
            }
            // Done before VmIndex, since that call writes ra and may move the stack, after which
            // rb could no longer be read.
            VmCopy(&ra[1], rb);
            VM_PROTECT(VmIndex(L, rb, rc, ra));
            VM_NEXT();
        }
        L_eOpAdd:
            VM_ARITH(eTmAdd, nb + nc)
        L_eOpSubtract:
            VM_ARITH(eTmSub, nb - nc)
        L_eOpMultiply:
            VM_ARITH(eTmMul, nb * nc)
        L_eOpDivide:
            VM_ARITH(eTmDiv, nb / nc)
        L_eOpModulo:
            VM_ARITH(eTmMod, VmModNumbers(nb, nc))
        L_eOpPower:
            VM_ARITH(eTmPow, VmArithOp(eTmPow, nb, nc))
        L_eOpAddRR:
            VM_ARITH_RR(eTmAdd, nb + nc)
        L_eOpAddRN:
            VM_ARITH_RN(eTmAdd, nb + nc)
        L_eOpSubtractRR:
            VM_ARITH_RR(eTmSub, nb - nc)
        L_eOpSubtractRN:
            VM_ARITH_RN(eTmSub, nb - nc)
        L_eOpMultiplyRR:
            VM_ARITH_RR(eTmMul, nb * nc)
        L_eOpMultiplyRN:
            VM_ARITH_RN(eTmMul, nb * nc)
        L_eOpDivideRN:
            VM_ARITH_RN(eTmDiv, nb / nc)
        L_eOpModuloRR:
            VM_ARITH_RR(eTmMod, VmModNumbers(nb, nc))
        L_eOpModuloRN:
            VM_ARITH_RN(eTmMod, VmModNumbers(nb, nc))
        L_eOpNegate : {
            VmValue* ra = VM_RA;
            VmValue* rb = VM_RB;
            // Negation has one operand, so the general path passes rb to VmArith twice.
            if (VmIsNumber(rb))
                VmSetNum(ra, -VmNum(rb));
            else
                VM_PROTECT(VmArith(L, ra, rb, rb, eTmUnm));
            VM_NEXT();
        }
        L_eOpNot : {
            bool res = VmIsFalse(VM_RB);
            VmSetBool(VM_RA, res);
            VM_NEXT();
        }
        L_eOpLength : {
            VmValue* ra = VM_RA;
            const VmValue* rb = VM_RB;
            // Tables and strings answer directly, and no __len is looked up for them; other types
            // need a handler or raise an error.
            if (VmIsTable(rb)) {
                VmSetNum(ra, static_cast<lua_Number>(VmTableLength(VmTab(rb))));
            } else if (VmIsString(rb)) {
                VmSetNum(ra, static_cast<lua_Number>(VmStr(rb)->mLen));
            } else {
                VM_SAVE();
                const VmValue* tm = VmGetMetamethodOf(L, rb, eTmLen);
                if (VmIsNil(tm))
                    VmTypeError(L, rb, "get length of");
                VmValue f = *tm;
                VmValue operand = *rb;
                // The call may move the stack, so the target register is kept as an offset and
                // turned back into an address afterwards.
                ptrdiff_t res = VmSaveStack(L, ra);
                L->mpTop[0] = f;
                L->mpTop[1] = operand;
                // The handler is called as f(operand, nil) with one result. That result replaces
                // the function in its slot, and once mpTop is lowered by one, mpTop points at it.
                VmSetNil(&L->mpTop[2]);
                L->mpTop += 3;
                VmCall(L, L->mpTop - 3, 1);
                L->mpTop--;
                VmCopy(VmRestoreStack(L, res), L->mpTop);
                VM_RELOAD();
            }
            VM_NEXT();
        }
        L_eOpConcatenate : {
            int b = VmGetB(i);
            int c = VmGetC(i);
            // Joins registers B to C: for B = 2 and C = 4, c - b + 1 = 3 values with the last in
            // register 4. The result is left in base[b], where the collection that follows can
            // find it, and is then copied to A through the reloaded base.
            VM_PROTECT(VmConcat(L, c - b + 1, c); VmCheckGC(L));
            *VM_RA = base[b];
            VM_NEXT();
        }
        L_eOpJump:
            // pc already points past this instruction, so the offset counts from the next one; an
            // offset of -1 would run the jump again.
            pc += VmGetSBx(i);
            VM_NEXT();
        L_eOpEqual:
            VM_EQUAL(VM_RKB, VM_RKC)
        L_eOpEqualRR:
            VM_EQUAL(VM_RB, VM_RC)
        L_eOpEqualRK:
            VM_EQUAL(VM_RB, VM_KC)
        L_eOpLess:
            VM_ORDER(VM_RKB, VM_RKC, VM_BOTH_NUMBERS, <, VmLessThan)
        L_eOpLessRR:
            VM_ORDER(VM_RB, VM_RC, VM_BOTH_NUMBERS, <, VmLessThan)
        L_eOpLessRN:
            VM_ORDER(VM_RB, VM_KC, VmIsNumber(rb), <, VmLessThan)
        L_eOpLessNR:
            VM_ORDER(VM_KB, VM_RC, VmIsNumber(rc), <, VmLessThan)
        L_eOpLessEqual:
            VM_ORDER(VM_RKB, VM_RKC, VM_BOTH_NUMBERS, <=, VmLessEqualValues)
        L_eOpLessEqualRR:
            VM_ORDER(VM_RB, VM_RC, VM_BOTH_NUMBERS, <=, VmLessEqualValues)
        L_eOpLessEqualRN:
            VM_ORDER(VM_RB, VM_KC, VmIsNumber(rb), <=, VmLessEqualValues)
        L_eOpTest:
            // C picks the sense: with C = 0 a false value takes the jump in the next word, with C
            // = 1 a true value does.
            if (VmIsFalse(VM_RA) != (VmGetC(i) != 0))
                pc += VmGetSBx(*pc);
            pc++;
            VM_NEXT();
        L_eOpTestCopy : {
            VmValue* rb = VM_RB;
            // Copies only when the jump is taken, as `a and b` and `a or b` need: the tested value
            // becomes the result when the other operand is skipped.
            if (VmIsFalse(rb) != (VmGetC(i) != 0)) {
                VmCopy(VM_RA, rb);
                pc += VmGetSBx(*pc);
            }
            pc++;
            VM_NEXT();
        }
        L_eOpCall : {
            VmValue* ra = VM_RA;
            int b = VmGetB(i);
            // Both counts are stored plus one. B = 3 means two arguments, so mpTop becomes ra + 3;
            // B = 0 means that an earlier instruction left mpTop at the end of an open list. C = 1
            // asks for no results, and C = 0 gives -1, which keeps them all.
            int nResults = VmGetC(i) - 1;
            if (b != 0)
                L->mpTop = ra + b;
            L->mpSavedPc = pc;
            if (VmPrototype* p = EnterScriptFrame(L, ra, nResults)) [[likely]] { // the frame's registers are known here
                nExecCalls++;
                pc = p->mpCode;
                cl = VmCl(ra);
                // Matches the base set by EnterScriptFrame, which refuses vararg functions. The
                // dispatch table is kept too, because no hook ran.
                base = ra + 1;
                k = p->mpConstants;
                left = kVmGuardLimit + 1; // the guard restarts: what it had left is not needed
                VM_NEXT();
            }
            // mpSavedPc was stored above, so the count is the one thing still to be written before
            // a call-out.
            g->mGuardLeft = left;
            int n;
            if (CallCFunction(L, ra, nResults, &n)) {
                // The function yielded: this activation ends, and the frames it was running stay
                // on L.
                if (n < 0)
                    return;
                // With a fixed number of results the frame gets its full register range back. With
                // an open number mpTop has to go on marking the end of the results for the next
                // instruction.
                if (nResults >= 0)
                    L->mpTop = L->mpCi->mpTop;
                VM_RELOAD();
                VM_NEXT();
            }
            switch (VmPreCall(L, ra, nResults)) {
            case ePreCallScript:
                nExecCalls++;
                // The new frame is set up and a call hook may have run, so the locals and the
                // dispatch table are read afresh.
                goto reentry;
            case ePreCallC:
                if (nResults >= 0)
                    L->mpTop = L->mpCi->mpTop;
                VM_RELOAD();
                VM_NEXT();
            default:
                return;
            }
        }
        L_eOpTailCall : {
            VmValue* ra = VM_RA;
            int b = VmGetB(i);
            if (b != 0)
                L->mpTop = ra + b;
            VM_SAVE();
            switch (VmPreCall(L, ra, LUA_MULTRET)) {
            case ePreCallScript: {
                // The callee got its own frame above the current one. Its function, arguments and
                // registers are slid down over the current frame and the upper frame is dropped,
                // so a chain of tail calls does not pile up frames.
                VmCallFrame* ci = L->mpCi - 1;
                VmValue* func = ci->mpFunc;
                VmValue* pfunc = (ci + 1)->mpFunc;
                // Captured variables must get their own storage before the copy below writes over
                // the registers they live in.
                if (L->mpOpenUpval != nullptr && VmToUpvalue(L->mpOpenUpval)->mpValue >= ci->mpBase)
                    VmCloseUpvalues(L, ci->mpBase);
                // Keeps the callee's distance from function to base, which can be more than 1 for
                // a vararg function: with its base 4 above pfunc, the new base is 4 above func.
                L->mpBase = ci->mpBase = ci->mpFunc + ((ci + 1)->mpBase - pfunc);
                int aux = 0;
                for (; pfunc + aux < L->mpTop; aux++)
                    VmCopy(&func[aux], &pfunc[aux]);
                ci->mpTop = L->mpTop = func + aux;
                ci->mpSavedPc = L->mpSavedPc;
                // mResultsWanted is left alone, so the callee's results are fitted to the count
                // that the replaced function's caller asked for.
                ci->mTailCalls++;
                L->mpCi--;
                goto reentry;
            }
            case ePreCallC:
                // A C function has already run. Its results reach up to mpTop, which is kept as
                // their end for the next instruction of this frame.
                VM_RELOAD();
                VM_NEXT();
            default:
                return;
            }
        }
        L_eOpReturn : {
            VmValue* ra = VM_RA;
            int b = VmGetB(i);
            // With B = 3 there are two results and top is ra + 2; B = 0 takes an open list that
            // ends at mpTop.
            VmValue* top = b != 0 ? ra + b - 1 : L->mpTop; // past the last result
            // Looking at the head of the list is enough only because open upvalues are kept with
            // the highest register first.
            if (L->mpOpenUpval != nullptr && VmToUpvalue(L->mpOpenUpval)->mpValue >= base)
                VmCloseUpvalues(L, base);
            // Needs a second script frame in this activation. The last one takes the general path
            // below, so that control returns to the C++ caller.
            if (!(L->mHookMask & LUA_MASKRET) && nExecCalls > 1)
                [[likely]] { // back to a script caller in this activation
                VmCallFrame* ci = L->mpCi--;
                VmCallFrame* caller = L->mpCi;
                // Results move down onto the slot the function was called from. That slot lies
                // below ra, so copying upwards never overwrites a result that is still to be read.
                VmValue* res = ci->mpFunc;
                int wanted = ci->mResultsWanted;
                bool fixedCount = wanted >= 0;
                if (b == 2 && wanted == 1) {
                    VmCopy(res, ra);
                } else {
                    // With 3 wanted and 1 returned, one value is copied, wanted drops to 2 and two
                    // nils follow. An open call starts at -1 and counts away from 0, so copying
                    // stops at top and the nil loop does nothing.
                    for (; wanted != 0 && ra < top; wanted--)
                        VmCopy(res++, ra++);
                    while (wanted-- > 0)
                        VmSetNil(res++);
                }
                L->mpTop = fixedCount ? caller->mpTop : res;
                nExecCalls--;
                // The caller's own pc was stored in its frame when the call was made; it continues
                // at the instruction after the call.
                pc = L->mpSavedPc = caller->mpSavedPc;
                base = L->mpBase = caller->mpBase;
                cl = VmCl(caller->mpFunc);
                k = cl->l.mpProto->mpConstants;
                left = kVmGuardLimit + 1;
                VM_NEXT();
            }
            bool hooked = (L->mHookMask & LUA_MASKRET) != 0;
            L->mpTop = top;
            VM_SAVE();
            // Reached with a return hook set or when this activation's last frame ends. The answer
            // says whether a fixed number of results was wanted, in which case mpTop goes back to
            // the frame's limit.
            b = hooked ? VmPostCall(L, ra) : VmPostCallNoHooks(L, ra);
            if (--nExecCalls == 0)
                return;
            if (b)
                L->mpTop = L->mpCi->mpTop;
            if (hooked)
                goto reentry;
            goto enterFrame;
        }
        L_eOpForStep : {
            VmValue* ra = VM_RA;
            // eOpForSetup turned the three values into numbers, so no tag is tested here. A zero
            // step falls to the second test: from 1 to 10 with step 0 it compares 10 <= 1 and
            // leaves at once.
            lua_Number step = VmNum(ra + 2);
            lua_Number idx = VmNum(ra) + step;
            lua_Number limit = VmNum(ra + 1);
            // One test leaves for each sign of the step, so that each is a
            // single branch (a NaN leaves either way).
            if (step > 0) [[likely]] {
                if (!(idx <= limit))
                    VM_NEXT();
            } else if (!(limit <= idx)) {
                VM_NEXT();
            }
            pc += VmGetSBx(i);
            // The loop keeps its own index in ra and gives the body a copy in ra + 3, so an
            // assignment to the loop variable does not change the number of rounds.
            VmSetNum(ra, idx);
            VmSetNum(ra + 3, idx);
            VM_NEXT();
        }
        L_eOpForSetup : {
            VmValue* ra = VM_RA;
            VM_SAVE();
            if (!ToNumberInPlace(ra))
                VmRunError(L, "'for' initial value must be a number");
            if (!ToNumberInPlace(ra + 1))
                VmRunError(L, "'for' limit must be a number");
            if (!ToNumberInPlace(ra + 2))
                VmRunError(L, "'for' step must be a number");
            // Starts one step early because eOpForStep adds the step before it tests. For 1, 3, 1
            // the index starts at 0, gives 1, 2 and 3, and the loop ends at 4.
            VmSetNum(ra, VmNum(ra) - VmNum(ra + 2));
            pc += VmGetSBx(i);
            VM_NEXT();
        }
        L_eOpIteratorStep : {
            VmValue* ra = VM_RA;
            VmValue* cb = ra + 3;
            // Function, state and control value are copied to ra + 3 and up, because a call
            // replaces its function and arguments with the results and the originals are needed
            // for the next round.
            VmCopy(&cb[2], &ra[2]);
            VmCopy(&cb[1], &ra[1]);
            VmCopy(&cb[0], &ra[0]);
            L->mpTop = cb + 3;
            VM_SAVE();
            // A C iterator (next, the ipairs step) runs here directly, counted
            // as a nested call the way VmCall counts it.
            int n;
            // At the limit CallCFunction is not tried and VmCall has to deal with it, as it does
            // with script iterators and hooks. The count is lowered again on either outcome, so
            // VmCall starts from the old value.
            bool called = ++L->mCCalls < kVmMaxCCalls && CallCFunction(L, cb, VmGetC(i), &n);
            L->mCCalls--;
            if (called)
                VmCheckGC(L);
            else
                VmCall(L, cb, VmGetC(i));
            VM_RELOAD();
            L->mpTop = L->mpCi->mpTop;
            // The call may have moved the stack, so cb is computed again from the reloaded base.
            cb = VM_RA + 3;
            // The first result is the new control value: it is stored at ra + 2, and the jump in
            // the next word repeats the loop. Nil ends the loop by stepping over that word.
            if (!VmIsNil(cb)) {
                VmCopy(&cb[-1], &cb[0]);
                pc += VmGetSBx(*pc);
            }
            pc++;
            VM_NEXT();
        }
        L_eOpStoreList : {
            VmValue* ra = VM_RA;
            int n = VmGetB(i);
            long long c = VmGetC(i);
            // An open list: the values run from ra + 1 to mpTop, so a distance of 4 from ra to
            // mpTop means 3 values. mpTop then goes back to the frame's limit.
            if (n == 0) {
                n = static_cast<int>(L->mpTop - ra) - 1;
                L->mpTop = L->mpCi->mpTop;
            }
            // With C = 0 the batch number fills the next word. It is read before the table test,
            // because pc has to pass that word in either case.
            if (c == 0)
                c = static_cast<long long>(*pc++);
            if (!VmIsTable(ra))
                VM_NEXT();
            VmTable* h = VmTab(ra);
            // Batches count from 1: batch 2 with 3 values ends at kVmFieldsPerFlush + 3. The wide
            // type keeps a large batch number from wrapping before the range test, whose second
            // half catches batch 0, as that would end below n.
            long long lastWide = (c - 1) * kVmFieldsPerFlush + n;
            VM_SAVE();
            if (lastWide > INT_MAX || lastWide < n)
                VmRunError(L, "table overflow");
            int last = static_cast<int>(lastWide);
            // Growing once to the final size lets the loop write straight into mpArray.
            if (last > h->mArraySize)
                VmTableResizeArray(L, h, last);
            for (; n > 0; n--) { // 1..last lie in the array part now
                VmValue* val = ra + n;
                // last is a position counted from 1 and mpArray counts from 0, so the decrement
                // comes first: position 3 goes to mpArray[2].
                VmCopy(&h->mpArray[--last], val);
                VmBarrierTable(L, h, val);
            }
            VM_NEXT();
        }
        L_eOpCloseUpvalues:
            // Detaches upvalues at register A and above, so that closures keep the values of
            // variables whose registers are about to be reused.
            VmCloseUpvalues(L, VM_RA);
            VM_NEXT();
        L_eOpMakeClosure : {
            VmPrototype* p = cl->l.mpProto->mpProtos[VmGetBx(i)];
            int nup = p->mUpvalueCount;
            VM_SAVE();
            VmClosure* ncl = VmNewScriptClosureUnfilled(L, p, cl->h.mpEnv);
            // The words after this instruction, one per upvalue, are data and not run, so pc
            // passes them here. eOpGetUpvalue shares an upvalue that the enclosing closure already
            // has. Another operation names a register of the current frame, for which
            // VmFindUpvalue supplies the upvalue.
            for (int j = 0; j < nup; j++, pc++) {
                if (VmGetOp(*pc) == eOpGetUpvalue)
                    ncl->l.mpUpvalues[j] = cl->l.mpUpvalues[VmGetB(*pc)];
                else
                    ncl->l.mpUpvalues[j] = VmFindUpvalue(L, base + VmGetB(*pc));
            }
            // The closure is complete and held by a register before VmCheckGC can start a
            // collection.
            VmSetCl(VM_RA, ncl);
            // pc has moved past the upvalue words since VM_SAVE, so it is stored once more.
            L->mpSavedPc = pc;
            VmCheckGC(L);
            VM_RELOAD();
            VM_NEXT();
        }
        L_eOpVarArgs : {
            VmValue* ra = VM_RA;
            int b = VmGetB(i) - 1;
            VmCallFrame* ci = L->mpCi;
            // The extra arguments lie just below base. With base 6 above the function and 2
            // parameters, 6 - 2 - 1 = 3 are extra. Fewer arguments than parameters can make this
            // negative, which counts as 0.
            int n = static_cast<int>(ci->mpBase - ci->mpFunc) - cl->l.mpProto->mParamCount - 1;
            if (n < 0)
                n = 0;
            if (b == LUA_MULTRET) {
                // The number of extra arguments is known only at run time, so room for them is
                // made here. That may move the stack, hence the second VM_RA.
                VM_PROTECT(VmCheckStack(L, n));
                ra = VM_RA;
                b = n;
                L->mpTop = ra + n;
            }
            // Reads the n slots below base in order. A request for more than n is filled up with
            // nil, and a smaller one drops the rest.
            for (int j = 0; j < b; j++) {
                if (j < n)
                    VmCopy(&ra[j], (ci->mpBase - n + j));
                else
                    VmSetNil(ra + j);
            }
            VM_NEXT();
        }
        L_none: // the free numbers do nothing
            VM_NEXT();
        }
    }
#ifndef QV_VM_NO_GUARD
guardError: // the instruction at pc is the one that may not run
    // A saved pc is one past the instruction it stands for, and the refused one has not been
    // fetched.
    L->mpSavedPc = pc + 1;
    g->mGuardLeft = 1; // an outer activation fails at its next fetch too
    VmRunError(L, "Infinite Loop Detected");
#endif
hookCheck:
    // Reached in place of the operation, with i already fetched. The count goes down here even
    // when only line hooks are set; VmTraceExecution runs when it reaches 0 or when lines are
    // watched.
    if (--L->mHookCount == 0 || (L->mHookMask & LUA_MASKLINE)) {
        g->mGuardLeft = left;
        VmTraceExecution(L, pc);
        if (L->mStatus == LUA_YIELD) {
            // The instruction has not run yet, so pc steps back for it to be fetched again on
            // resume.
            L->mpSavedPc = pc - 1;
            return;
        }
        VM_RELOAD();
    }
    // Goes through the plain table, since kHookDispatch would lead back here. The bare operation
    // number picks from the first of the four copies.
    goto* kDispatch[VmGetOp(i)];
}

namespace {

bool IsNumberConstant(const VmPrototype* p, int rk) {
    // Arithmetic and order forms read such a constant without a tag test, so its type is settled
    // here, and the index is checked against the constant count before it is used.
    return VmIsK(rk) && VmIndexK(rk) < p->mConstantCount && VmIsNumber(&p->mpConstants[VmIndexK(rk)]);
}

// The specialised form for instruction i of p, or its own operation.
int SpecializedOp(const VmPrototype* p, VmInstruction i) {
    // Ties the numbering to the table that maps a form back to its operation. The end value of 64
    // keeps the numbers within the six bits that an instruction has for its operation.
    static_assert(kVmCanonicalOps[eOpAddRN] == eOpAdd && kVmCanonicalOps[eOpModuloRR] == eOpModulo &&
                      kVmCanonicalOps[eOpLessNR] == eOpLess && kVmCanonicalOps[eOpLessEqualRR] == eOpLessEqual &&
                      kVmCanonicalOps[eOpEqualRK] == eOpEqual && kVmCanonicalOps[eOpIndexByString] == eOpIndex &&
                      kVmCanonicalOps[eOpIndexByRegister] == eOpIndex &&
                      kVmCanonicalOps[eOpNewIndexByRegister] == eOpNewIndex && eOpSpecializedEnd == 64,
                  "each form stands for its operation");
    int op = VmGetOp(i);
    int b = VmGetB(i);
    int c = VmGetC(i);
    bool regB = !VmIsK(b);
    bool regC = !VmIsK(c);
    // Forms in the order of the operations they stand for: RR, RN (and NR).
    auto arith = [&](int rr) { return regB && regC ? rr : regB && IsNumberConstant(p, c) ? rr + 1 : op; };
    // Relies on the RN and NR forms following rr in number. x < 10 gives rr + 1 and 10 < x gives
    // rr + 2; two constants, or a constant that is not a number, keep the general operation.
    auto order = [&](int rr) {
        if (regB && regC)
            return rr;
        if (regB && IsNumberConstant(p, c))
            return rr + 1;
        return regC && IsNumberConstant(p, b) ? rr + 2 : op;
    };
    switch (op) {
    case eOpAdd:
        return arith(eOpAddRR);
    case eOpSubtract:
        return arith(eOpSubtractRR);
    case eOpMultiply:
        return arith(eOpMultiplyRR);
    case eOpDivide: // no register-register form
        return regB && IsNumberConstant(p, c) ? eOpDivideRN : op;
    case eOpModulo:
        return arith(eOpModuloRR);
    case eOpLess:
        return order(eOpLessRR);
    case eOpLessEqual: // no constant-register form
        // order() does not fit here: for a constant on the left it would return eOpLessEqualRR +
        // 2, and in the dispatch table that entry belongs to eOpEqualRR.
        return regB && (regC || IsNumberConstant(p, c)) ? (regC ? eOpLessEqualRR : eOpLessEqualRN) : op;
    case eOpEqual:
        if (regB && regC)
            return eOpEqualRR;
        // The constant may be of any type, since VM_EQUAL compares the tags itself; only its index
        // has to be in range.
        return regB && VmIndexK(c) < p->mConstantCount ? eOpEqualRK : op;
    case eOpIndex:
        if (regC)
            return eOpIndexByRegister;
        // eOpIndexByString hands its key to VmStr without a tag test, so the constant must be a
        // string. Other constants keep the general form.
        if (VmIndexK(c) < p->mConstantCount && VmIsString(&p->mpConstants[VmIndexK(c)]))
            return eOpIndexByString;
        return op;
    case eOpNewIndex:
        // The key in B alone decides, because both forms read the stored value through VM_RKC.
        return regB ? eOpNewIndexByRegister : op;
    default:
        // Operations without a faster form come back as they are, and so do forms that are already
        // specialised.
        return op;
    }
}

// Rewrites each instruction of p by rewrite(word), leaving batch numbers be.
template <class Rewrite>
void RewriteInstructions(VmPrototype* p, Rewrite rewrite) {
    // The words have to be walked in order, because a batch number can be told from an instruction
    // only by the word before it.
    for (int pc = 0; pc < p->mCodeCount; pc++) {
        VmInstruction* i = &p->mpCode[pc];
        *i = rewrite(*i);
        // Rewriting a batch number as if it were an instruction could change its low bits and send
        // list items to other positions. eOpStoreList has no specialised form, so the test works
        // on the rewritten word in both directions.
        if (VmGetOp(*i) == eOpStoreList && VmGetC(*i) == 0)
            pc++; // the next word is a batch number, not an instruction
    }
}

} // namespace

// Swaps operations in place, in p and in the prototypes nested in it. SpecializedOp supplies a new
// operation and no new operands, so a specialised word is decoded by the same field positions as
// the general one. A second call on the same prototype returns at once.
void VmSpecializeCode(VmPrototype* p) {
    if (p->mSpecialized)
        return;
    p->mSpecialized = 1;
    RewriteInstructions(p, [p](VmInstruction i) {
        VmSetOp(&i, SpecializedOp(p, i));
        return i;
    });
    // Nested prototypes carry their own flag, so one that was specialised earlier is passed over,
    // as is a null entry.
    for (int j = 0; j < p->mProtoCount; j++)
        if (p->mpProtos[j] != nullptr)
            VmSpecializeCode(p->mpProtos[j]);
}

// Works on p alone: nested prototypes are not visited and keep their forms and their flag. Code
// that is not specialised is left as it is.
void VmGeneralizeCode(VmPrototype* p) {
    if (!p->mSpecialized)
        return;
    p->mSpecialized = 0;
    RewriteInstructions(p, VmCanonicalWord);
}
