// Parser: blocks and statements.

#include "script/vm/VmParser_local.h"

#include "script/vm/VmState.h"

namespace {

// A variable target of a multiple assignment, chained to the earlier ones.
struct AssignTarget {
    // Points into the C frame of an outer RestAssign or ExprStat call, so the chain is valid only
    // while that recursion runs.
    AssignTarget* mpPrevious;
    VmExpr mVar;
};

// Tells only that some block ends here; whoever opened the block checks that the token is the
// right closer.
bool BlockFollows(int token) {
    switch (token) {
    case eTkElse:
    case eTkElseif:
    case eTkEnd:
    case eTkUntil:
    case eTkEof:
        return true;
    default:
        return false;
    }
}

// The record lives in the caller's C frame and is linked into the function's chain, so LeaveBlock
// must run before that frame returns normally. Blocks are left in the reverse order of entry.
void EnterBlock(VmFuncState* fs, VmBlock* bl, bool isLoop) {
    bl->mBreakList = kVmNoJump;
    bl->mbIsLoop = isLoop;
    bl->mActiveLocals = static_cast<uint8_t>(fs->mActiveLocals);
    bl->mbCaptured = false;
    bl->mpPrevious = fs->mpBlock;
    fs->mpBlock = bl;
}

void LeaveBlock(VmFuncState* fs) {
    VmBlock* bl = fs->mpBlock;
    fs->mpBlock = bl->mpPrevious;
    VmRemoveVars(fs, bl->mActiveLocals);
    // Captured locals must be closed before their registers are reused, or the closures would see
    // the values of later variables.
    if (bl->mbCaptured)
        VmCodeABC(fs, eOpCloseUpvalues, bl->mActiveLocals, 0, 0);
    fs->mFreeReg = fs->mActiveLocals;
    // Breaks land behind the close instruction above, which is why BreakStat emits one of its own.
    VmPatchToHere(fs, bl->mBreakList);
}

void Block(VmLexer* ls) {
    VmBlock bl;
    EnterBlock(ls->mpFs, &bl, false);
    VmParseChunk(ls);
    LeaveBlock(ls->mpFs);
}

// Adjusts nexps values (the last in e) to nvars registers.
void AdjustAssign(VmLexer* ls, int nvars, int nexps, VmExpr* e) {
    VmFuncState* fs = ls->mpFs;
    // Example: local a, b, c = x, f() starts with 3 - 2 = 1. The call raises this to 2, so it is
    // asked for two values, and one more register is reserved because the call already holds its
    // first.
    int extra = nvars - nexps;
    if (VmExprHasMultipleResults(e->mKind)) {
        extra++; // the call itself supplies one
        // There are enough values without the call; it still runs but keeps no result.
        if (extra < 0)
            extra = 0;
        VmSetReturns(fs, e, extra);
        if (extra > 1)
            VmReserveRegs(fs, extra - 1);
        return;
    }
    if (e->mKind != eExpVoid)
        VmExprToNextReg(fs, e);
    // For local a, b, c = 1 two registers are filled with nil. When extra is negative the surplus
    // values stay in their registers: RestAssign drops them itself, and after a local statement
    // VmParseChunk resets mFreeReg.
    if (extra > 0) {
        int reg = fs->mFreeReg;
        VmReserveRegs(fs, extra);
        VmLoadNil(fs, reg, extra);
    }
}

// A jump list taken when the condition is false.
int Condition(VmLexer* ls) {
    VmExpr v;
    VmParseExpr(ls, &v);
    if (v.mKind == eExpNil)
        v.mKind = eExpFalse; // all falses are equal here
    VmGoIfTrue(ls->mpFs, &v);
    return v.mFalseList;
}

void BreakStat(VmLexer* ls) {
    VmFuncState* fs = ls->mpFs;
    VmBlock* bl = fs->mpBlock;
    bool captured = false;
    // Walks out to the nearest loop and notes captured locals on the way, since the jump skips the
    // closing code of the blocks in between.
    while (bl != nullptr && !bl->mbIsLoop) {
        captured |= bl->mbCaptured;
        bl = bl->mpPrevious;
    }
    if (bl == nullptr)
        VmSyntaxError(ls, "no loop to break");
    if (captured)
        VmCodeABC(fs, eOpCloseUpvalues, bl->mActiveLocals, 0, 0);
    // The target is not known yet; the jump joins the loop's list, which LeaveBlock patches.
    VmConcatJumps(fs, &bl->mBreakList, VmJump(fs));
}

void WhileStat(VmLexer* ls, int line) {
    VmFuncState* fs = ls->mpFs;
    VmBlock bl;
    VmLexerNext(ls);
    // The label stands before the condition, so each round tests it again.
    int start = VmGetLabel(fs);
    int exit = Condition(ls);
    EnterBlock(fs, &bl, true);
    VmCheckNext(ls, eTkDo);
    // The body gets a scope of its own inside the loop block, so its captured locals are closed
    // before the jump back in each round.
    Block(ls);
    VmPatchList(fs, VmJump(fs), start);
    VmCheckMatch(ls, eTkEnd, eTkWhile, line);
    LeaveBlock(fs);
    // A failed condition arrives at the same place as the breaks that LeaveBlock has just patched.
    VmPatchToHere(fs, exit);
}

// The condition shares the body's scope.
void RepeatStat(VmLexer* ls, int line) {
    VmFuncState* fs = ls->mpFs;
    int start = VmGetLabel(fs);
    VmBlock loop;
    VmBlock scope;
    EnterBlock(fs, &loop, true);
    // Two blocks are needed: the outer one collects breaks, the inner one holds the body's locals.
    // The body is parsed with VmParseChunk, not Block, as Block would end their scope before the
    // condition.
    EnterBlock(fs, &scope, false);
    VmLexerNext(ls);
    VmParseChunk(ls);
    VmCheckMatch(ls, eTkUntil, eTkRepeat, line);
    int exit = Condition(ls);
    // Without captured locals, leaving the scope emits no code, so a false condition can jump
    // straight back to the start.
    if (!scope.mbCaptured) {
        LeaveBlock(fs);
        VmPatchList(fs, exit, start);
    } else { // close the captured locals on both ways out of the test
        // A true condition falls through to here and leaves like a break, closing the locals on
        // its way. A false one lands just after it, where LeaveBlock emits the second close ahead
        // of the jump back.
        BreakStat(ls);
        VmPatchToHere(fs, exit);
        LeaveBlock(fs);
        VmPatchList(fs, VmJump(fs), start);
    }
    LeaveBlock(fs);
}

void Exp1(VmLexer* ls) {
    VmExpr e;
    VmParseExpr(ls, &e);
    VmExprToNextReg(ls->mpFs, &e);
}

void ForBody(VmLexer* ls, int base, int line, int nvars, bool isNumeric) {
    VmFuncState* fs = ls->mpFs;
    VmBlock bl;
    VmAdjustLocalVars(ls, 3); // the hidden control variables
    VmCheckNext(ls, eTkDo);
    // Both forms jump over the body to the step instruction first, so the loop is tested before
    // its first round and may run zero times.
    int prep = isNumeric ? VmCodeAsBx(fs, eOpForSetup, base, kVmNoJump) : VmJump(fs);
    // The declared variables get a block inside the loop. If closures capture them they are closed
    // in each round, so each round has its own, while the control variables live on outside.
    EnterBlock(fs, &bl, false);
    VmAdjustLocalVars(ls, nvars);
    VmReserveRegs(fs, nvars);
    Block(ls);
    LeaveBlock(fs);
    VmPatchToHere(fs, prep);
    int end = isNumeric ? VmCodeAsBx(fs, eOpForStep, base, kVmNoJump) : VmCodeABC(fs, eOpIteratorStep, base, 0, nvars);
    VmFixLine(fs, line);
    // The numeric step holds its own jump back, while the iterator step needs a separate jump
    // behind it. Either way the target is prep + 1, the first instruction of the body.
    VmPatchList(fs, isNumeric ? end : VmJump(fs), prep + 1);
}

void ForNumeric(VmLexer* ls, VmString* name, int line) {
    VmFuncState* fs = ls->mpFs;
    // Start, limit and step must fill three consecutive registers from here, so each goes through
    // Exp1 in turn.
    int base = fs->mFreeReg;
    VmNewLocalVarLiteral(ls, "(for index)", 0);
    VmNewLocalVarLiteral(ls, "(for limit)", 1);
    VmNewLocalVarLiteral(ls, "(for step)", 2);
    // Only registered here; ForBody activates it, so the start, limit and step expressions cannot
    // refer to the loop variable.
    VmNewLocalVar(ls, name, 3);
    VmCheckNext(ls, '=');
    Exp1(ls);
    VmCheckNext(ls, ',');
    Exp1(ls);
    if (VmTestNext(ls, ',')) {
        Exp1(ls);
    } else {
        // A missing step becomes the constant 1 in the third control register.
        VmCodeABx(fs, eOpLoadConstant, fs->mFreeReg, VmNumberConstant(fs, 1));
        VmReserveRegs(fs, 1);
    }
    ForBody(ls, base, line, 1, true);
}

void ForList(VmLexer* ls, VmString* firstName) {
    VmFuncState* fs = ls->mpFs;
    VmExpr e;
    int nvars = 0;
    int base = fs->mFreeReg;
    VmNewLocalVarLiteral(ls, "(for generator)", nvars++);
    VmNewLocalVarLiteral(ls, "(for state)", nvars++);
    VmNewLocalVarLiteral(ls, "(for control)", nvars++);
    VmNewLocalVar(ls, firstName, nvars++);
    while (VmTestNext(ls, ','))
        VmNewLocalVar(ls, VmCheckName(ls), nvars++);
    VmCheckNext(ls, eTkIn);
    int line = ls->mLine;
    // Fills the three control registers. For a single call such as pairs(t), extra is 3 - 1 + 1 =
    // 3, so the call supplies all three.
    AdjustAssign(ls, 3, VmParseExprList(ls, &e), &e);
    VmCheckStackSize(fs, 3); // room to call the generator
    ForBody(ls, base, line, nvars - 3, false);
}

void ForStat(VmLexer* ls, int line) {
    VmFuncState* fs = ls->mpFs;
    VmBlock bl;
    // This is the block that break looks for. It also holds the control variables, which go away
    // when it is left.
    EnterBlock(fs, &bl, true);
    VmLexerNext(ls);
    VmString* name = VmCheckName(ls);
    switch (ls->mToken.mKind) {
    case '=':
        ForNumeric(ls, name, line);
        break;
    case ',':
    case eTkIn:
        ForList(ls, name);
        break;
    default:
        VmSyntaxError(ls, "'=' or 'in' expected");
    }
    VmCheckMatch(ls, eTkEnd, eTkFor, line);
    LeaveBlock(fs);
}

// [if | elseif] cond then block; returns the jumps taken when cond fails.
int TestThenBlock(VmLexer* ls) {
    VmLexerNext(ls);
    int exit = Condition(ls);
    VmCheckNext(ls, eTkThen);
    Block(ls);
    return exit;
}

void IfStat(VmLexer* ls, int line) {
    VmFuncState* fs = ls->mpFs;
    int escapes = kVmNoJump;
    int falseList = TestThenBlock(ls);
    while (ls->mToken.mKind == eTkElseif) {
        // A branch that ran must skip the rest. The jump is emitted before falseList is patched,
        // so a failed test lands behind it, at the next test.
        VmConcatJumps(fs, &escapes, VmJump(fs));
        VmPatchToHere(fs, falseList);
        falseList = TestThenBlock(ls);
    }
    if (ls->mToken.mKind == eTkElse) {
        VmConcatJumps(fs, &escapes, VmJump(fs));
        VmPatchToHere(fs, falseList);
        VmLexerNext(ls);
        Block(ls);
    } else {
        // Without an else, the last failed test goes straight to the end along with the finished
        // branches.
        VmConcatJumps(fs, &escapes, falseList);
    }
    VmPatchToHere(fs, escapes);
    VmCheckMatch(ls, eTkEnd, eTkIf, line);
}

void LocalFunction(VmLexer* ls) {
    VmFuncState* fs = ls->mpFs;
    VmExpr v;
    VmExpr b;
    VmNewLocalVar(ls, VmCheckName(ls), 0);
    VmExprInit(&v, eExpLocal, fs->mFreeReg);
    VmReserveRegs(fs, 1);
    VmAdjustLocalVars(ls, 1); // the body may call itself
    VmParseBody(ls, &b, false, ls->mLine);
    VmStoreVar(fs, &v, &b);
    VmActiveLocal(fs, fs->mActiveLocals - 1)->mStartPc = fs->mPc; // debug info sees it once stored
}

void LocalStat(VmLexer* ls) {
    int nvars = 0;
    int nexps;
    VmExpr e;
    do {
        VmNewLocalVar(ls, VmCheckName(ls), nvars++);
    } while (VmTestNext(ls, ','));
    if (VmTestNext(ls, '=')) {
        nexps = VmParseExprList(ls, &e);
    } else {
        e.mKind = eExpVoid;
        nexps = 0;
    }
    AdjustAssign(ls, nvars, nexps, &e);
    // Activated after the values are parsed, so in local x = x the right side means the outer x.
    // LocalFunction does the reverse.
    VmAdjustLocalVars(ls, nvars);
}

// funcname: a name, then '.' fields, then an optional ':' method.
bool FunctionName(VmLexer* ls, VmExpr* v) {
    VmSingleVar(ls, v);
    while (ls->mToken.mKind == '.')
        VmParseField(ls, v);
    // A ':' part can only come last; true tells VmParseBody to add the self parameter.
    if (ls->mToken.mKind != ':')
        return false;
    VmParseField(ls, v);
    return true;
}

void FunctionStat(VmLexer* ls, int line) {
    VmExpr v;
    VmExpr b;
    VmLexerNext(ls);
    bool needSelf = FunctionName(ls, &v);
    VmParseBody(ls, &b, needSelf, line);
    VmStoreVar(ls->mpFs, &v, &b);
    VmFixLine(ls->mpFs, line); // the definition happens on the "function" line
}

// A later local target that an earlier indexed target uses as table or key
// is copied first, and the earlier target reads the copy.
void CheckConflict(VmLexer* ls, AssignTarget* lh, const VmExpr* v) {
    VmFuncState* fs = ls->mpFs;
    // The copy will go to the first free register, so targets are redirected there before it is
    // emitted. In t[i], i = 1, 2 the store to i runs first; without the copy, t would then be
    // indexed by the new i.
    int extra = fs->mFreeReg;
    bool conflict = false;
    for (; lh != nullptr; lh = lh->mpPrevious) {
        if (lh->mVar.mKind != eExpIndexed)
            continue;
        if (lh->mVar.mInfo == v->mInfo) {
            conflict = true;
            lh->mVar.mInfo = extra;
        }
        // Not an else: in a[a], a the table and the key are the same local, and both read the one
        // copy.
        if (lh->mVar.mAux == v->mInfo) {
            conflict = true;
            lh->mVar.mAux = extra;
        }
    }
    if (conflict) {
        VmCodeABC(fs, eOpCopy, fs->mFreeReg, v->mInfo, 0);
        VmReserveRegs(fs, 1);
    }
}

void RestAssign(VmLexer* ls, AssignTarget* lh, int nvars) {
    VmFuncState* fs = ls->mpFs;
    VmExpr e;
    // The range test relies on the order of the enum: the assignable kinds must lie between these
    // two.
    if (lh->mVar.mKind < eExpLocal || lh->mVar.mKind > eExpIndexed)
        VmSyntaxError(ls, "syntax error");
    if (VmTestNext(ls, ',')) {
        AssignTarget nv;
        nv.mpPrevious = lh;
        VmParsePrimaryExpr(ls, &nv.mVar);
        if (nv.mVar.mKind == eExpLocal)
            CheckConflict(ls, lh, &nv.mVar);
        // Each target costs one level of C recursion, so the limit is what remains of the C call
        // depth.
        VmCheckLimit(fs, nvars, kVmMaxCCalls - ls->mpL->mCCalls, "variables in assignment");
        RestAssign(ls, &nv, nvars + 1);
    } else {
        VmCheckNext(ls, '=');
        int nexps = VmParseExprList(ls, &e);
        // With equal counts the last value is still open in e and can be stored directly in the
        // last target.
        if (nexps == nvars) {
            VmSetOneReturn(fs, &e);
            VmStoreVar(fs, &lh->mVar, &e);
            return;
        }
        AdjustAssign(ls, nvars, nexps, &e);
        // In a, b = 1, 2, 3 one value is dropped, which leaves 2 on top for b.
        if (nexps > nvars)
            fs->mFreeReg -= nexps - nvars; // drop the extra values
    }
    // Targets are stored from last to first as the recursion unwinds, each taking the top value.
    // In a, b = 1, 2 the inner call stores 2 in b, and then a finds 1 on top.
    VmExprInit(&e, eExpFixed, fs->mFreeReg - 1); // the value for this target
    VmStoreVar(fs, &lh->mVar, &e);
}

void ExprStat(VmLexer* ls) {
    VmFuncState* fs = ls->mpFs;
    AssignTarget v;
    VmParsePrimaryExpr(ls, &v.mVar);
    if (v.mVar.mKind == eExpCall) {
        VmSetC(&VmExprCode(fs, &v.mVar), 1); // a call statement keeps no results
        return;
    }
    v.mpPrevious = nullptr;
    RestAssign(ls, &v, 1);
}

void ReturnStat(VmLexer* ls) {
    VmFuncState* fs = ls->mpFs;
    VmExpr e;
    int first;
    int count;
    if (BlockFollows(ls->mToken.mKind) || ls->mToken.mKind == ';') {
        first = count = 0;
    } else {
        count = VmParseExprList(ls, &e);
        if (VmExprHasMultipleResults(e.mKind)) {
            VmSetMultipleReturns(fs, &e);
            // Only a lone call can become a tail call. In return (f()) the parentheses have
            // already cut it to one value, so it does not get here.
            if (e.mKind == eExpCall && count == 1)
                VmSetOp(&VmExprCode(fs, &e), eOpTailCall);
            // VmParseChunk leaves no temporaries between statements, so the list begins right
            // above the active locals.
            first = fs->mActiveLocals;
            count = LUA_MULTRET;
        } else if (count == 1) {
            // A single value can be returned from the register it is in, such as that of a local,
            // without a copy.
            first = VmExprToAnyReg(fs, &e);
        } else {
            VmExprToNextReg(fs, &e);
            first = fs->mActiveLocals;
        }
    }
    VmReturn(fs, first, count);
}

// Returns true for statements that must end their block.
bool Statement(VmLexer* ls) {
    int line = ls->mLine;
    switch (ls->mToken.mKind) {
    case eTkIf:
        IfStat(ls, line);
        return false;
    case eTkWhile:
        WhileStat(ls, line);
        return false;
    case eTkDo:
        VmLexerNext(ls);
        Block(ls);
        VmCheckMatch(ls, eTkEnd, eTkDo, line);
        return false;
    case eTkFor:
        ForStat(ls, line);
        return false;
    case eTkRepeat:
        RepeatStat(ls, line);
        return false;
    case eTkFunction:
        FunctionStat(ls, line);
        return false;
    case eTkLocal:
        VmLexerNext(ls);
        if (VmTestNext(ls, eTkFunction))
            LocalFunction(ls);
        else
            LocalStat(ls);
        return false;
    case eTkReturn:
        VmLexerNext(ls);
        ReturnStat(ls);
        return true;
    case eTkBreak:
        VmLexerNext(ls);
        BreakStat(ls);
        return true;
    default:
        ExprStat(ls);
        return false;
    }
}

} // namespace

void VmParseChunk(VmLexer* ls) {
    bool last = false;
    VmEnterLevel(ls);
    // After a return or break the loop stops even if more statements follow; the caller's check
    // for the closing token then reports them.
    while (!last && !BlockFollows(ls->mToken.mKind)) {
        last = Statement(ls);
        VmTestNext(ls, ';');
        // Temporaries end with their statement. ReturnStat and the register layout of the next
        // statement depend on this.
        ls->mpFs->mFreeReg = ls->mpFs->mActiveLocals;
    }
    VmLeaveLevel(ls);
}
