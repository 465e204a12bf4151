// Parser: expressions, operators, calls and table constructors.

#include "script/vm/VmParser_local.h"

#include "script/vm/VmString.h"

namespace {

// Parses expressions by recursive descent and emits bytecode while it reads. Control runs from
// VmParseExpr into SubExpr, which climbs operator priorities and takes its operands from
// SimpleExpr; names, parentheses, indexing and calls go on to VmParsePrimaryExpr. A VmExpr carries
// the pending result from step to step and is placed in a register only when a consumer needs it,
// so the order of the calls decides the register layout. Calls and table constructors rely on
// their values lying in consecutive registers at the stack top, tracked by mFreeReg.
struct Priority {
    uint8_t mLeft;
    uint8_t mRight;
};

// Indexed by VmBinaryOp.
const Priority kPriority[] = {
    {6, 6},  {6, 6}, {7, 7}, {7, 7}, {7, 7},         // + - * / %
    {10, 9}, {5, 4},                                 // ^ .. (right associative)
    {3, 3},  {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, // ~= == < <= > >=
    {2, 2},  {1, 1},                                 // and or
};
// Lies between '*' at 7 and the left side of '^' at 10, so -a * b negates a first, while -a ^ b
// negates the power.
constexpr int kUnaryPriority = 8;

// mArrayCount runs from the start of the constructor, while mToStore starts again at zero after
// each flush.
struct Constructor {
    VmExpr mList;    // last list item read
    VmExpr* mpTable; // the table
    int mHashCount;  // record fields
    int mArrayCount; // list items
    int mToStore;    // list items waiting for a StoreList
};

VmUnaryOp UnaryOp(int token) {
    switch (token) {
    case eTkNot:
        return eUnNot;
    case '-':
        return eUnMinus;
    case '#':
        return eUnLength;
    default:
        return eUnNone;
    }
}

VmBinaryOp BinaryOp(int token) {
    switch (token) {
    case '+':
        return eBinAdd;
    case '-':
        return eBinSub;
    case '*':
        return eBinMul;
    case '/':
        return eBinDiv;
    case '%':
        return eBinMod;
    case '^':
        return eBinPow;
    case eTkConcat:
        return eBinConcat;
    case eTkNe:
        return eBinNe;
    case eTkEq:
        return eBinEq;
    case '<':
        return eBinLt;
    case eTkLe:
        return eBinLe;
    case '>':
        return eBinGt;
    case eTkGe:
        return eBinGe;
    case eTkAnd:
        return eBinAnd;
    case eTkOr:
        return eBinOr;
    default:
        return eBinNone;
    }
}

void CodeString(VmLexer* ls, VmExpr* e, VmString* s) { VmExprInit(e, eExpConstant, VmStringConstant(ls->mpFs, s)); }

void CheckName(VmLexer* ls, VmExpr* e) { CodeString(ls, e, VmCheckName(ls)); }

// [ expr ]
void BracketIndex(VmLexer* ls, VmExpr* v) {
    VmLexerNext(ls);
    VmParseExpr(ls, v);
    // Settles a variable key to its value before the caller goes on to use it as an operand.
    VmExprToValue(ls->mpFs, v);
    VmCheckNext(ls, ']');
}

void RecordField(VmLexer* ls, Constructor* cc) {
    VmFuncState* fs = ls->mpFs;
    // Key and value may take temporary registers. Restoring this mark at the end keeps the next
    // list item directly behind the ones still waiting to be stored.
    int reg = fs->mFreeReg;
    VmExpr key;
    VmExpr value;
    if (ls->mToken.mKind == eTkName) {
        VmCheckLimit(fs, cc->mHashCount, kVmMaxItems, "items in a constructor");
        CheckName(ls, &key);
    } else {
        BracketIndex(ls, &key);
    }
    cc->mHashCount++;
    VmCheckNext(ls, '=');
    // The key becomes a register or constant operand before the value is parsed, so the value's
    // code runs after it and cannot take its register.
    int rkKey = VmExprToRK(fs, &key);
    VmParseExpr(ls, &value);
    VmCodeABC(fs, eOpNewIndex, cc->mpTable->mInfo, rkKey, VmExprToRK(fs, &value));
    fs->mFreeReg = reg;
}

// Places the previous list item once another field is known to follow. Being one item late keeps
// the last one open, so that LastListField can still expand a call or "...".
void CloseListField(VmFuncState* fs, Constructor* cc) {
    if (cc->mList.mKind == eExpVoid)
        return;
    VmExprToNextReg(fs, &cc->mList);
    cc->mList.mKind = eExpVoid;
    if (cc->mToStore == kVmFieldsPerFlush) {
        VmStoreList(fs, cc->mpTable->mInfo, cc->mArrayCount, cc->mToStore);
        cc->mToStore = 0;
    }
}

void LastListField(VmFuncState* fs, Constructor* cc) {
    // Zero means there was no list item, or that a record field followed a batch that had just
    // been flushed.
    if (cc->mToStore == 0)
        return;
    if (VmExprHasMultipleResults(cc->mList.mKind)) {
        VmSetMultipleReturns(fs, &cc->mList);
        VmStoreList(fs, cc->mpTable->mInfo, cc->mArrayCount, LUA_MULTRET);
        cc->mArrayCount--; // the open call or "..." is not counted in the size hint
    } else {
        // Void here means a record field came last and CloseListField has already placed the item.
        // In {f(), x = 1} the call therefore gives one value, not all of them.
        if (cc->mList.mKind != eExpVoid)
            VmExprToNextReg(fs, &cc->mList);
        VmStoreList(fs, cc->mpTable->mInfo, cc->mArrayCount, cc->mToStore);
    }
}

void ListField(VmLexer* ls, Constructor* cc) {
    // The item stays unplaced in mList, yet it is counted as waiting from now on.
    VmParseExpr(ls, &cc->mList);
    VmCheckLimit(ls->mpFs, cc->mArrayCount, kVmMaxItems, "items in a constructor");
    cc->mArrayCount++;
    cc->mToStore++;
}

void ParseConstructor(VmLexer* ls, VmExpr* t) {
    VmFuncState* fs = ls->mpFs;
    int line = ls->mLine;
    // The sizes are known only at the closing brace, so the instruction goes out with zeros and pc
    // remembers where to patch it.
    int pc = VmCodeABC(fs, eOpNewTable, 0, 0, 0);
    Constructor cc;
    cc.mpTable = t;
    cc.mHashCount = cc.mArrayCount = cc.mToStore = 0;
    VmExprInit(t, eExpRelocatable, pc);
    VmExprInit(&cc.mList, eExpVoid, 0);
    VmExprToNextReg(fs, t); // the table sits at the stack top
    VmCheckNext(ls, '{');
    do {
        if (ls->mToken.mKind == '}')
            break;
        CloseListField(fs, &cc);
        switch (ls->mToken.mKind) {
        case eTkName:
            // A name may start an expression or be a key, and one more token decides: in {x, y =
            // 1} x is a list item and y a key.
            VmLexerLookahead(ls);
            if (ls->mLookahead.mKind != '=')
                ListField(ls, &cc);
            else
                RecordField(ls, &cc);
            break;
        case '[':
            RecordField(ls, &cc);
            break;
        default:
            ListField(ls, &cc);
            break;
        }
    } while (VmTestNext(ls, ',') || VmTestNext(ls, ';'));
    VmCheckMatch(ls, '}', '{', line);
    LastListField(fs, &cc);
    // Fetched after the last field has been emitted, because the code array may move as it grows.
    uint32_t* code = &fs->mpProto->mpCode[pc];
    VmSetB(code, VmFloatingByteEncode(static_cast<unsigned>(cc.mArrayCount)));
    VmSetC(code, VmFloatingByteEncode(static_cast<unsigned>(cc.mHashCount)));
}

void CallArguments(VmLexer* ls, VmExpr* f) {
    VmFuncState* fs = ls->mpFs;
    VmExpr args;
    int line = ls->mLine;
    switch (ls->mToken.mKind) {
    case '(':
        // A '(' on a new line could also begin the next statement, so the parser refuses it
        // instead of choosing one reading.
        if (line != ls->mLastLine)
            VmSyntaxError(ls, "ambiguous syntax (function call x new statement)");
        VmLexerNext(ls);
        if (ls->mToken.mKind == ')') {
            args.mKind = eExpVoid;
        } else {
            VmParseExprList(ls, &args);
            // Just the last argument can stay open: in f(g(), h()) g gives one value and h gives
            // all of its results.
            VmSetMultipleReturns(fs, &args);
        }
        VmCheckMatch(ls, ')', '(', line);
        break;
    case '{':
        ParseConstructor(ls, &args);
        break;
    case eTkString:
        // The string must be taken from the token before the lexer moves on and replaces it.
        CodeString(ls, &args, ls->mToken.mpString);
        VmLexerNext(ls);
        break;
    default:
        VmSyntaxError(ls, "function arguments expected");
    }
    // The caller has put the function in this register, and the arguments follow directly above
    // it.
    int base = f->mInfo;
    int paramCount;
    if (VmExprHasMultipleResults(args.mKind)) {
        paramCount = LUA_MULTRET;
    } else {
        if (args.mKind != eExpVoid)
            VmExprToNextReg(fs, &args);
        // With base 4 and arguments in registers 5 and 6, mFreeReg is 7 and the count is 2. An
        // object placed by VmSelf is counted too.
        paramCount = fs->mFreeReg - (base + 1);
    }
    // Counts are stored plus one, so LUA_MULTRET, which is -1, becomes 0. The final 2 asks for one
    // result in the same way.
    VmExprInit(f, eExpCall, VmCodeABC(fs, eOpCall, base, paramCount + 1, 2));
    // Arguments can span several lines; the call is charged to the line where they begin.
    VmFixLine(fs, line);
    fs->mFreeReg = base + 1; // the call leaves one result by default
}

void PrefixExpr(VmLexer* ls, VmExpr* v) {
    switch (ls->mToken.mKind) {
    case '(': {
        int line = ls->mLine;
        VmLexerNext(ls);
        VmParseExpr(ls, v);
        VmCheckMatch(ls, ')', '(', line);
        VmDischargeVars(ls->mpFs, v); // cut to one value
        return;
    }
    case eTkName:
        VmSingleVar(ls, v);
        return;
    default:
        VmSyntaxError(ls, "unexpected symbol");
    }
}

void SimpleExpr(VmLexer* ls, VmExpr* v) {
    switch (ls->mToken.mKind) {
    case eTkNumber:
        VmExprInit(v, eExpNumber, 0);
        v->mNumber = ls->mToken.mNumber;
        break;
    case eTkString:
        CodeString(ls, v, ls->mToken.mpString);
        break;
    case eTkNil:
        VmExprInit(v, eExpNil, 0);
        break;
    case eTkTrue:
        VmExprInit(v, eExpTrue, 0);
        break;
    case eTkFalse:
        VmExprInit(v, eExpFalse, 0);
        break;
    case eTkDots: {
        VmFuncState* fs = ls->mpFs;
        VmLexerNext(ls);
        if (!(fs->mpProto->mVarargFlags & kVmVarargIsVararg))
            VmSyntaxError(ls, "cannot use '...' outside a vararg function");
        fs->mpProto->mVarargFlags &= static_cast<uint8_t>(~kVmVarargNeedsArg);
        VmExprInit(v, eExpVararg, VmCodeABC(fs, eOpVarArgs, 0, 1, 0));
        return;
    }
    case '{':
        ParseConstructor(ls, v);
        return;
    case eTkFunction:
        VmLexerNext(ls);
        VmParseBody(ls, v, false, ls->mLine);
        return;
    default:
        VmParsePrimaryExpr(ls, v);
        return;
    }
    // Reached by the one-token cases alone; the others have consumed their tokens and returned.
    VmLexerNext(ls);
}

// Parses operators whose left priority is above limit; returns the first
// operator that is not.
VmBinaryOp SubExpr(VmLexer* ls, VmExpr* v, int limit) {
    // Bounds the recursion on deeply nested input. Each normal return must pass VmLeaveLevel.
    VmEnterLevel(ls);
    VmUnaryOp uop = UnaryOp(ls->mToken.mKind);
    if (uop != eUnNone) {
        VmLexerNext(ls);
        SubExpr(ls, v, kUnaryPriority);
        VmPrefix(ls->mpFs, uop, v);
    } else {
        SimpleExpr(ls, v);
    }
    VmBinaryOp op = BinaryOp(ls->mToken.mKind);
    // eBinNone has no row in kPriority, so it is tested first. In a - b - c the right operand is
    // parsed with limit 6; the second '-' is not above 6, which gives (a - b) - c. In a ^ b ^ c
    // the limit is 9 and the second '^' has 10, which gives a ^ (b ^ c).
    while (op != eBinNone && kPriority[op].mLeft > limit) {
        VmExpr v2;
        VmLexerNext(ls);
        // Must come before the right operand is parsed: "and" and "or" need their jump over it
        // here, and other operators need the left value settled first.
        VmInfix(ls->mpFs, op, v);
        VmBinaryOp next = SubExpr(ls, &v2, kPriority[op].mRight);
        VmPosfix(ls->mpFs, op, v, &v2);
        // The inner call stopped at this operator without consuming it, so the loop now tests it
        // against its own limit.
        op = next;
    }
    VmLeaveLevel(ls);
    return op;
}

} // namespace

// The lowest left priority is 1, so limit 0 lets each binary operator through.
void VmParseExpr(VmLexer* ls, VmExpr* v) { SubExpr(ls, v, 0); }

int VmParseExprList(VmLexer* ls, VmExpr* v) {
    int n = 1;
    VmParseExpr(ls, v);
    while (VmTestNext(ls, ',')) {
        // An item followed by a comma is cut to one value in its own register. The last stays open
        // in v for the caller to adjust: a, b, f() returns 3 with f() in v.
        VmExprToNextReg(ls->mpFs, v);
        VmParseExpr(ls, v);
        n++;
    }
    return n;
}

void VmParseField(VmLexer* ls, VmExpr* v) {
    VmFuncState* fs = ls->mpFs;
    VmExpr key;
    VmExprToAnyReg(fs, v);
    VmLexerNext(ls); // the '.' or ':'
    CheckName(ls, &key);
    VmIndexed(fs, v, &key);
}

void VmParsePrimaryExpr(VmLexer* ls, VmExpr* v) {
    VmFuncState* fs = ls->mpFs;
    PrefixExpr(ls, v);
    // Each round makes the result so far the base of the next suffix, so a.b[c](d) is built from
    // left to right.
    for (;;) {
        switch (ls->mToken.mKind) {
        case '.':
            VmParseField(ls, v);
            break;
        case '[': {
            VmExpr key;
            // The table is loaded before the key's code is emitted, which keeps evaluation in
            // source order.
            VmExprToAnyReg(fs, v);
            BracketIndex(ls, &key);
            VmIndexed(fs, v, &key);
            break;
        }
        case ':': {
            VmExpr key;
            VmLexerNext(ls);
            CheckName(ls, &key);
            // Leaves the method and its object in consecutive registers, so the object becomes the
            // first argument and the function needs no further placing.
            VmSelf(fs, v, &key);
            CallArguments(ls, v);
            break;
        }
        case '(':
        case eTkString:
        case '{':
            VmExprToNextReg(fs, v);
            CallArguments(ls, v);
            break;
        default:
            return;
        }
    }
}
