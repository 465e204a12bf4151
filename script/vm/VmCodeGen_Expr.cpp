// Code generator, second half: placing expressions in registers, stores,
// conditions, operators and constant folding.

#include "script/vm/VmCodeGen.h"

#include "script/vm/VmCodeGen_local.h"

#include <cmath>

namespace {

// Turns VmExpr descriptors into instructions as late as possible, so that a value can go straight
// to its final register or stay a constant operand. VmDischargeVars first reduces variables, calls
// and varargs to a register or to an instruction whose A is open; ExprToReg then settles the
// register and resolves the pending true and false lists. For a binary operator, VmInfix has to
// run on the left operand before the right operand's code is emitted, and VmPosfix then combines
// the two. Temporaries form a stack tracked by fs->mFreeReg, so operands are released from the top
// down.
inline bool HasJumps(const VmExpr* e) { return e->mTrueList != e->mFalseList; }

// A literal with pending jumps does not count: after "x and 2" the descriptor is the number 2 plus
// a false list, so its value depends on the path taken and must not be folded.
inline bool IsNumeral(const VmExpr* e) {
    return e->mKind == eExpNumber && e->mTrueList == kVmNoJump && e->mFalseList == kVmNoJump;
}

int CodeLabel(VmFuncState* fs, int a, int b, int jump) {
    VmGetLabel(fs);
    return VmCodeABC(fs, eOpLoadBoolean, a, b, jump);
}

// Places only the plain value and leaves the jump lists alone; ExprToReg deals with those. A jump
// or void expression keeps its kind, which is how ExprToReg can still recognise a jump afterwards.
void DischargeToReg(VmFuncState* fs, VmExpr* e, int reg) {
    VmDischargeVars(fs, e);
    switch (e->mKind) {
    case eExpNil:
        VmLoadNil(fs, reg, 1);
        break;
    case eExpFalse:
    case eExpTrue:
        VmCodeABC(fs, eOpLoadBoolean, reg, e->mKind == eExpTrue, 0);
        break;
    case eExpConstant:
        VmCodeABx(fs, eOpLoadConstant, reg, e->mInfo);
        break;
    case eExpNumber:
        VmCodeABx(fs, eOpLoadConstant, reg, VmNumberConstant(fs, e->mNumber));
        break;
    case eExpRelocatable:
        // The instruction is already emitted with A open, so writing reg into it avoids a separate
        // Copy.
        VmSetA(&VmExprCode(fs, e), reg);
        break;
    case eExpFixed:
        if (reg != e->mInfo)
            VmCodeABC(fs, eOpCopy, reg, e->mInfo, 0);
        break;
    default:
        return; // void or jump: nothing to place
    }
    e->mInfo = reg;
    e->mKind = eExpFixed;
}

void DischargeToAnyReg(VmFuncState* fs, VmExpr* e) {
    if (e->mKind == eExpFixed)
        return;
    VmReserveRegs(fs, 1);
    DischargeToReg(fs, e, fs->mFreeReg - 1);
}

// Places e in reg, materialising its jump lists as booleans where needed.
void ExprToReg(VmFuncState* fs, VmExpr* e, int reg) {
    DischargeToReg(fs, e, reg);
    // A comparison's jump is taken when the comparison holds, so it belongs to the true list.
    if (e->mKind == eExpJump)
        VmConcatJumps(fs, &e->mTrueList, e->mInfo);
    if (HasJumps(e)) {
        int loadFalse = kVmNoJump;
        int loadTrue = kVmNoJump;
        // A jump controlled by a TestCopy can store its own operand, but the others carry no value
        // and need one of two LoadBoolean instructions to jump to.
        if (VmNeedValue(fs, e->mTrueList) || VmNeedValue(fs, e->mFalseList)) {
            // A plain value is already in reg here and must hop over the two loads. A comparison
            // that fails falls through instead, straight into the false load, whose C of 1 skips
            // the true load after it.
            int skip = e->mKind == eExpJump ? kVmNoJump : VmJump(fs);
            loadFalse = CodeLabel(fs, reg, 0, 1);
            loadTrue = CodeLabel(fs, reg, 1, 0);
            VmPatchToHere(fs, skip);
        }
        int end = VmGetLabel(fs);
        VmPatchListAux(fs, e->mFalseList, end, reg, loadFalse);
        VmPatchListAux(fs, e->mTrueList, end, reg, loadTrue);
    }
    e->mTrueList = e->mFalseList = kVmNoJump;
    e->mInfo = reg;
    e->mKind = eExpFixed;
}

// Flips the expected outcome kept in A of the controlling instruction. This works because eExpJump
// is produced by CodeCompare, whose tests hold a condition in A; in a TestCopy, A is a register.
void InvertJump(VmFuncState* fs, VmExpr* e) {
    uint32_t* pc = VmJumpControl(fs, e->mInfo);
    VmSetA(pc, !VmGetA(*pc));
}

int JumpOnCondition(VmFuncState* fs, VmExpr* e, int cond) {
    if (e->mKind == eExpRelocatable) {
        uint32_t ie = VmExprCode(fs, e);
        if (VmGetOp(ie) == eOpNot) {
            // This relies on the Not being the last instruction emitted. For "not x" with cond 0,
            // the Not goes away and a Test on x with condition 1 takes its place.
            fs->mPc--; // drop the Not and test its operand the other way round
            return VmCondJump(fs, eOpTest, VmGetB(ie), 0, !cond);
        }
    }
    DischargeToAnyReg(fs, e);
    VmFreeExpr(fs, e);
    // The destination stays kVmNoRegister until the jump list is patched, because only then is it
    // known whether the tested value is wanted and where.
    return VmCondJump(fs, eOpTestCopy, kVmNoRegister, e->mInfo, cond);
}

// Leaves code that falls through when e is false and jumps when it is true. A constant nil or
// false needs no jump at all; earlier false exits are patched to land here, where the right
// operand of "or" begins.
void GoIfFalse(VmFuncState* fs, VmExpr* e) {
    int pc;
    VmDischargeVars(fs, e);
    switch (e->mKind) {
    case eExpNil:
    case eExpFalse:
        pc = kVmNoJump;
        break;
    case eExpJump:
        pc = e->mInfo;
        break;
    default:
        pc = JumpOnCondition(fs, e, 1);
        break;
    }
    VmConcatJumps(fs, &e->mTrueList, pc);
    VmPatchToHere(fs, e->mFalseList);
    e->mFalseList = kVmNoJump;
}

void CodeNot(VmFuncState* fs, VmExpr* e) {
    VmDischargeVars(fs, e);
    switch (e->mKind) {
    case eExpNil:
    case eExpFalse:
        e->mKind = eExpTrue;
        break;
    case eExpConstant:
    case eExpNumber:
    case eExpTrue:
        e->mKind = eExpFalse;
        break;
    case eExpJump:
        InvertJump(fs, e);
        break;
    case eExpRelocatable:
    case eExpFixed:
        DischargeToAnyReg(fs, e);
        VmFreeExpr(fs, e);
        // Freeing the operand first lets the result reuse its register; mInfo still holds the
        // operand's number when the Not is emitted.
        e->mInfo = VmCodeABC(fs, eOpNot, 0, e->mInfo, 0);
        e->mKind = eExpRelocatable;
        break;
    default:
        break;
    }
    // Negation swaps the meaning of the two exits. The values their jumps would have stored belong
    // to the operand, not to its negation, so they are stripped and only the truth value survives.
    int t = e->mFalseList;
    e->mFalseList = e->mTrueList;
    e->mTrueList = t;
    VmRemoveValues(fs, e->mFalseList);
    VmRemoveValues(fs, e->mTrueList);
}

// Folding in single precision; modulo and power as the interpreter computes
// them. Division and modulo by zero, and NaN results, stay unfolded.
bool FoldConstants(int op, VmExpr* e1, const VmExpr* e2) {
    if (!IsNumeral(e1) || !IsNumeral(e2))
        return false;
    lua_Number a = e1->mNumber;
    lua_Number b = e2->mNumber;
    lua_Number r;
    switch (op) {
    case eOpAdd:
        r = a + b;
        break;
    case eOpSubtract:
        r = a - b;
        break;
    case eOpMultiply:
        r = a * b;
        break;
    case eOpDivide:
        if (b == 0)
            return false;
        r = a / b;
        break;
    case eOpModulo: {
        if (b == 0)
            return false;
        lua_Number q = std::floor(a / b);
        // Floored modulo, so the result takes the divisor's sign: for -5 and 3, q is floor(-1.67)
        // = -2 and r is 2 * 3 - 5 = 1. The fma works in double and rounds to lua_Number only at
        // the end.
        r = static_cast<lua_Number>(std::fma(-static_cast<double>(q), static_cast<double>(b), static_cast<double>(a)));
        break;
    }
    case eOpPower:
        r = static_cast<lua_Number>(std::pow(static_cast<double>(a), static_cast<double>(b)));
        break;
    case eOpNegate:
        r = -a;
        break;
    default:
        return false;
    }
    if (std::isnan(r))
        return false;
    e1->mNumber = r;
    return true;
}

void CodeArith(VmFuncState* fs, int op, VmExpr* e1, VmExpr* e2) {
    if (FoldConstants(op, e1, e2))
        return;
    // Negate and Length have one operand; the e2 they are given is a dummy zero that must not take
    // up a constant slot.
    int o2 = (op != eOpNegate && op != eOpLength) ? VmExprToRK(fs, e2) : 0;
    int o1 = VmExprToRK(fs, e1);
    // The higher register is the later temporary, so it is released first to keep the stack order.
    if (o1 > o2) {
        VmFreeExpr(fs, e1);
        VmFreeExpr(fs, e2);
    } else {
        VmFreeExpr(fs, e2);
        VmFreeExpr(fs, e1);
    }
    e1->mInfo = VmCodeABC(fs, op, 0, o1, o2);
    e1->mKind = eExpRelocatable;
}

void CodeCompare(VmFuncState* fs, int op, int cond, VmExpr* e1, VmExpr* e2) {
    int o1 = VmExprToRK(fs, e1);
    int o2 = VmExprToRK(fs, e2);
    VmFreeExpr(fs, e2);
    VmFreeExpr(fs, e1);
    // There are no opcodes for > and >=, so a > b becomes b < a with cond 1. Equality keeps cond
    // 0, which is what makes it "not equal".
    if (cond == 0 && op != eOpEqual) { // > and >= swap their operands
        int t = o1;
        o1 = o2;
        o2 = t;
        cond = 1;
    }
    e1->mInfo = VmCondJump(fs, op, cond, o1, o2);
    e1->mKind = eExpJump;
}

// An RK operand for a constant value, when its number fits.
bool ConstantOperand(VmFuncState* fs, VmExpr* e, int* rk) {
    VmValue v;
    switch (e->mKind) {
    case eExpNil:
        VmSetNil(&v);
        break;
    case eExpTrue:
        VmSetBool(&v, 1);
        break;
    case eExpFalse:
        VmSetBool(&v, 0);
        break;
    case eExpNumber:
        VmSetNum(&v, e->mNumber);
        break;
    case eExpConstant:
        if (e->mInfo > kVmMaxRKConstant)
            return false;
        *rk = VmRKAsK(e->mInfo);
        return true;
    default:
        return false;
    }
    // An existing constant is reused if its number fits. A new one is added only while the table
    // is small enough for its number to fit as well; otherwise e stays unchanged and VmExprToRK
    // falls back to a register.
    int k = VmFindConstant(fs, &v);
    if (k < 0) {
        if (fs->mConstantCount > kVmMaxRKConstant)
            return false;
        switch (e->mKind) {
        case eExpNil:
            k = VmNilConstant(fs);
            break;
        case eExpNumber:
            k = VmNumberConstant(fs, e->mNumber);
            break;
        default:
            k = VmBoolConstant(fs, e->mKind == eExpTrue);
            break;
        }
    } else if (k > kVmMaxRKConstant) {
        return false;
    }
    e->mInfo = k;
    e->mKind = eExpConstant;
    *rk = VmRKAsK(k);
    return true;
}

} // namespace

// The operand stores the count plus one, so two results give 3 and LUA_MULTRET (-1) gives 0,
// meaning an open count. A vararg also gets its first target register here, the next free one.
void VmSetReturns(VmFuncState* fs, VmExpr* e, int results) {
    if (e->mKind == eExpCall) {
        VmSetC(&VmExprCode(fs, e), results + 1);
    } else if (e->mKind == eExpVararg) {
        VmSetB(&VmExprCode(fs, e), results + 1);
        VmSetA(&VmExprCode(fs, e), fs->mFreeReg);
        VmReserveRegs(fs, 1);
    }
}

void VmSetOneReturn(VmFuncState* fs, VmExpr* e) {
    if (e->mKind == eExpCall) {
        e->mKind = eExpFixed;
        // A call's result arrives in the register that held the function, so the value is fixed
        // there and cannot be redirected like a vararg's.
        e->mInfo = VmGetA(VmExprCode(fs, e));
    } else if (e->mKind == eExpVararg) {
        VmSetB(&VmExprCode(fs, e), 2);
        e->mKind = eExpRelocatable;
    }
}

void VmDischargeVars(VmFuncState* fs, VmExpr* e) {
    switch (e->mKind) {
    case eExpLocal:
        // No code is needed: the local's own register is the value. Later steps must therefore not
        // write into it as if it were a temporary.
        e->mKind = eExpFixed;
        break;
    case eExpUpvalue:
        e->mInfo = VmCodeABC(fs, eOpGetUpvalue, 0, e->mInfo, 0);
        e->mKind = eExpRelocatable;
        break;
    case eExpGlobal:
        e->mInfo = VmCodeABx(fs, eOpGetGlobal, 0, e->mInfo);
        e->mKind = eExpRelocatable;
        break;
    case eExpIndexed:
        // The key was placed after the table, so it is freed first. Both numbers remain in e for
        // the Index emitted next, whose result may reuse either register.
        VmFreeReg(fs, e->mAux);
        VmFreeReg(fs, e->mInfo);
        e->mInfo = VmCodeABC(fs, eOpIndex, 0, e->mInfo, e->mAux);
        e->mKind = eExpRelocatable;
        break;
    case eExpCall:
    case eExpVararg:
        VmSetOneReturn(fs, e);
        break;
    default:
        break;
    }
}

void VmExprToNextReg(VmFuncState* fs, VmExpr* e) {
    VmDischargeVars(fs, e);
    // Freeing before reserving lets a value that already sits in the topmost temporary get the
    // same register back, with no Copy.
    VmFreeExpr(fs, e);
    VmReserveRegs(fs, 1);
    ExprToReg(fs, e, fs->mFreeReg - 1);
}

int VmExprToAnyReg(VmFuncState* fs, VmExpr* e) {
    VmDischargeVars(fs, e);
    if (e->mKind == eExpFixed) {
        if (!HasJumps(e))
            return e->mInfo;
        // Resolving jumps writes booleans or tested values into the register, which would
        // overwrite a variable if it belonged to an active local; such a value moves to a new
        // register instead.
        if (e->mInfo >= fs->mActiveLocals) { // a temporary: materialise in place
            ExprToReg(fs, e, e->mInfo);
            return e->mInfo;
        }
    }
    VmExprToNextReg(fs, e);
    return e->mInfo;
}

void VmExprToValue(VmFuncState* fs, VmExpr* e) {
    if (HasJumps(e))
        VmExprToAnyReg(fs, e);
    else
        VmDischargeVars(fs, e);
}

int VmExprToRK(VmFuncState* fs, VmExpr* e) {
    VmExprToValue(fs, e);
    int rk;
    if (ConstantOperand(fs, e, &rk))
        return rk;
    return VmExprToAnyReg(fs, e);
}

void VmStoreVar(VmFuncState* fs, const VmExpr* var, VmExpr* value) {
    switch (var->mKind) {
    case eExpLocal:
        // The value is built directly in the local's register, so its temporary is released
        // beforehand and the free at the end is skipped.
        VmFreeExpr(fs, value);
        ExprToReg(fs, value, var->mInfo);
        return;
    case eExpUpvalue: {
        int e = VmExprToAnyReg(fs, value);
        VmCodeABC(fs, eOpSetUpvalue, e, var->mInfo, 0);
        break;
    }
    case eExpGlobal: {
        int e = VmExprToAnyReg(fs, value);
        VmCodeABx(fs, eOpSetGlobal, e, var->mInfo);
        break;
    }
    case eExpIndexed: {
        int e = VmExprToRK(fs, value);
        VmCodeABC(fs, eOpNewIndex, var->mInfo, var->mAux, e);
        break;
    }
    default:
        break; // the parser only passes variables
    }
    VmFreeExpr(fs, value);
}

void VmSelf(VmFuncState* fs, VmExpr* e, VmExpr* key) {
    VmExprToAnyReg(fs, e);
    VmFreeExpr(fs, e);
    // The object's register is freed first so that the pair can start there: an object in
    // temporary 5 gives func 5, with 5 and 6 reserved. e keeps the old number for the lookup.
    int func = fs->mFreeReg;
    VmReserveRegs(fs, 2);
    VmCodeABC(fs, eOpMethodLookup, func, e->mInfo, VmExprToRK(fs, key));
    VmFreeExpr(fs, key);
    e->mInfo = func;
    e->mKind = eExpFixed;
}

// The table must already be in a register, since t->mInfo is kept as it is and only the key is
// converted.
void VmIndexed(VmFuncState* fs, VmExpr* t, VmExpr* key) {
    t->mAux = VmExprToRK(fs, key);
    t->mKind = eExpIndexed;
}

// Mirror of GoIfFalse: falls through when e is true. A comparison jumps when it holds, so it is
// inverted to jump on failure; numbers, including 0, count as true and need no jump.
void VmGoIfTrue(VmFuncState* fs, VmExpr* e) {
    int pc;
    VmDischargeVars(fs, e);
    switch (e->mKind) {
    case eExpConstant:
    case eExpNumber:
    case eExpTrue:
        pc = kVmNoJump;
        break;
    case eExpJump:
        InvertJump(fs, e);
        pc = e->mInfo;
        break;
    default:
        pc = JumpOnCondition(fs, e, 0);
        break;
    }
    VmConcatJumps(fs, &e->mFalseList, pc);
    VmPatchToHere(fs, e->mTrueList);
    e->mTrueList = kVmNoJump;
}

void VmPrefix(VmFuncState* fs, VmUnaryOp op, VmExpr* e) {
    VmExpr zero;
    VmExprInit(&zero, eExpNumber, 0);
    zero.mNumber = 0;
    switch (op) {
    case eUnMinus:
        if (!IsNumeral(e))
            VmExprToAnyReg(fs, e);
        CodeArith(fs, eOpNegate, e, &zero);
        break;
    case eUnNot:
        CodeNot(fs, e);
        break;
    case eUnLength:
        VmExprToAnyReg(fs, e);
        CodeArith(fs, eOpLength, e, &zero);
        break;
    default:
        break;
    }
}

void VmInfix(VmFuncState* fs, VmBinaryOp op, VmExpr* v) {
    switch (op) {
    case eBinAnd:
        VmGoIfTrue(fs, v);
        break;
    case eBinOr:
        GoIfFalse(fs, v);
        break;
    case eBinConcat:
        // Concatenate works on a run of consecutive registers, so the left operand must take its
        // register before the right one is read.
        VmExprToNextReg(fs, v);
        break;
    case eBinAdd:
    case eBinSub:
    case eBinMul:
    case eBinDiv:
    case eBinMod:
    case eBinPow:
        if (!IsNumeral(v))
            VmExprToRK(fs, v); // literals wait for folding
        break;
    default:
        VmExprToRK(fs, v);
        break;
    }
}

void VmPosfix(VmFuncState* fs, VmBinaryOp op, VmExpr* e1, VmExpr* e2) {
    // Indexed by op - eBinAdd, so the order must match VmBinaryOp: eBinMod is 4 and selects
    // eOpModulo.
    static const int kArithOps[] = {eOpAdd, eOpSubtract, eOpMultiply, eOpDivide, eOpModulo, eOpPower};
    switch (op) {
    case eBinAnd:
        VmDischargeVars(fs, e2);
        // VmInfix has already closed e1's true list, so only its false exits remain; they join
        // those of e2, whose value becomes the result.
        VmConcatJumps(fs, &e2->mFalseList, e1->mFalseList);
        *e1 = *e2;
        break;
    case eBinOr:
        VmDischargeVars(fs, e2);
        VmConcatJumps(fs, &e2->mTrueList, e1->mTrueList);
        *e1 = *e2;
        break;
    case eBinConcat:
        VmExprToValue(fs, e2);
        // For a .. b .. c in registers 3, 4 and 5, the right side is already a Concatenate over 4
        // to 5; lowering its B to 3 makes it cover all three.
        if (e2->mKind == eExpRelocatable && VmGetOp(VmExprCode(fs, e2)) == eOpConcatenate) {
            VmFreeExpr(fs, e1); // one Concatenate for the whole chain
            VmSetB(&VmExprCode(fs, e2), e1->mInfo);
            e1->mKind = eExpRelocatable;
            e1->mInfo = e2->mInfo;
        } else {
            VmExprToNextReg(fs, e2);
            CodeArith(fs, eOpConcatenate, e1, e2);
        }
        break;
    case eBinAdd:
    case eBinSub:
    case eBinMul:
    case eBinDiv:
    case eBinMod:
    case eBinPow:
        CodeArith(fs, kArithOps[op - eBinAdd], e1, e2);
        break;
    case eBinEq:
        CodeCompare(fs, eOpEqual, 1, e1, e2);
        break;
    case eBinNe:
        CodeCompare(fs, eOpEqual, 0, e1, e2);
        break;
    case eBinLt:
        CodeCompare(fs, eOpLess, 1, e1, e2);
        break;
    case eBinLe:
        CodeCompare(fs, eOpLessEqual, 1, e1, e2);
        break;
    case eBinGt:
        CodeCompare(fs, eOpLess, 0, e1, e2);
        break;
    case eBinGe:
        CodeCompare(fs, eOpLessEqual, 0, e1, e2);
        break;
    default:
        break;
    }
}
