// Parser: the compile entry, function states, token checks, local
// variables, upvalues and function bodies.

#include "script/vm/VmCompile.h"

#include "script/vm/VmGC.h"
#include "script/vm/VmFunc.h"
#include "script/vm/VmParser_local.h"
#include "script/vm/VmString.h"
#include "script/vm/VmTable.h"

#include <cstring>

namespace {

// Room in a new constant-lookup table: most functions name a few dozen
// strings, and growing from one node rehashes again and again.
constexpr int kLookupStart = 32;
// A closed function's lookup table of at most this many nodes is emptied and
// kept for the next function: sibling functions then allocate none, and a
// tiny function never clears a huge table.
constexpr int kLookupKeepMax = 64;

// Creates the prototype and its constant-lookup table and keeps both on the
// stack until the function is closed.
void OpenFunction(VmLexer* ls, VmFuncState* fs) {
    lua_State* L = ls->mpL;
    VmPrototype* f = VmNewPrototype(L);
    fs->mpProto = f;
    // Links the function states from inner to outer; name lookup follows this chain and
    // CloseFunction steps back along it.
    fs->mpPrevious = ls->mpFs;
    fs->mpLex = ls;
    fs->mpL = L;
    ls->mpFs = fs;
    f->mpSource = ls->mpSource;
    f->mMaxStack = 2;
    // The slot is kept as an offset, because growing the stack can move it and leave a pointer
    // dangling.
    VmValue* spare = VmRestoreStack(L, ls->mSpareLookup);
    if (VmIsTable(spare)) {
        fs->mpConstLookup = VmTab(spare);
        // Takes the table out of the slot, so a nested function opened meanwhile cannot share it.
        VmSetNil(spare);
    } else {
        fs->mpConstLookup = VmTableNew(L, 0, kLookupStart);
    }
    VmSetTab(L->mpTop, fs->mpConstLookup);
    VmIncrTop(L);
    VmSetObj(L->mpTop, f, kVmTagProto);
    VmIncrTop(L);
}

void KeepLookup(VmLexer* ls, VmTable* lookup) {
    if (VmTableNodeCount(lookup) > kLookupKeepMax)
        return;
    // Entries describe constants of the closed function and must not reach the next one. The slot
    // holds one table, so a later close replaces it.
    VmTableClear(lookup);
    VmSetTab(VmRestoreStack(ls->mpL, ls->mSpareLookup), lookup);
}

// Takes the pointer and size by reference: reallocation may move the block, and the recorded size
// has to match what is allocated.
template <class T>
void Trim(lua_State* L, T*& v, int& size, int used) {
    VmReallocVector(L, v, static_cast<size_t>(size), static_cast<size_t>(used));
    size = used;
}

// The current token's name or string was anchored in the finished
// function's table; anchor it again in the enclosing one.
void AnchorToken(VmLexer* ls) {
    int kind = ls->mToken.mKind;
    if (kind != eTkName && kind != eTkString)
        return;
    VmString* ts = ls->mToken.mpString;
    // Called for its anchoring, so the result is dropped. By now ls->mpFs is the enclosing
    // function.
    VmLexerNewString(ls, ts->Data(), ts->mLen);
}

// Ends the locals, emits the final return, trims the arrays and steps back to the enclosing
// function. The return must come before the trimming because it still adds code.
void CloseFunction(VmLexer* ls) {
    lua_State* L = ls->mpL;
    VmFuncState* fs = ls->mpFs;
    VmPrototype* f = fs->mpProto;
    VmRemoveVars(fs, 0);
    VmReturn(fs, 0, 0);
    Trim(L, f->mpCode, f->mCodeCount, fs->mPc);
    Trim(L, f->mpLineInfo, f->mLineInfoCount, fs->mPc);
    Trim(L, f->mpConstants, f->mConstantCount, fs->mConstantCount);
    Trim(L, f->mpProtos, f->mProtoCount, fs->mProtoCount);
    Trim(L, f->mpLocals, f->mLocalCount, fs->mLocalRecordCount);
    // The upvalue count in use is kept in the prototype, unlike the other counts, which are in the
    // function state.
    Trim(L, f->mpUpvalueNames, f->mUpvalueNameCount, f->mUpvalueCount);
    ls->mpFs = fs->mpPrevious;
    // The main function has no enclosing one, so there is no table to anchor into.
    if (ls->mpFs != nullptr)
        AnchorToken(ls); // while f is still on the stack
    KeepLookup(ls, fs->mpConstLookup);
    // Drops the prototype and the lookup table. The stack no longer keeps f alive, so VmParseBody
    // goes straight on to PushClosure, which stores it in the enclosing prototype.
    L->mpTop -= 2;
}

int RegisterLocalVar(VmLexer* ls, VmString* name) {
    VmFuncState* fs = ls->mpFs;
    VmPrototype* f = fs->mpProto;
    int oldSize = f->mLocalCount;
    VmGrowVector(ls->mpL, f->mpLocals, fs->mLocalRecordCount, f->mLocalCount, kVmMaxLocalRecords,
                 "too many local variables");
    // Growing can add several slots at once; clearing them leaves no uninitialised name pointer in
    // the array.
    for (int i = oldSize; i < f->mLocalCount; i++)
        f->mpLocals[i] = VmLocalVar{nullptr, 0, 0};
    f->mpLocals[fs->mLocalRecordCount].mpName = name;
    // Tells the incremental collector about the new reference, in case it has already visited f.
    VmBarrierObj(ls->mpL, f, name);
    return fs->mLocalRecordCount++;
}

int SearchVar(VmFuncState* fs, VmString* name) {
    // Searches from the newest local down, so after "local x = 1; local x = 2" the second x is
    // found. Names are compared by pointer, which relies on equal strings being one object. A
    // local that VmAdjustLocalVars has not activated yet is not seen.
    for (int i = fs->mActiveLocals - 1; i >= 0; i--) {
        if (VmActiveLocal(fs, i)->mpName == name)
            return i;
    }
    return -1;
}

// The block that declared the local at this level must close upvalues.
void MarkCaptured(VmFuncState* fs, int level) {
    VmBlock* bl = fs->mpBlock;
    // Takes a block's mActiveLocals as the number of locals active on entry. For level 3 and entry
    // counts 5 and then 2, it passes the first block and marks the second. If no block qualifies,
    // nothing is marked.
    while (bl != nullptr && bl->mActiveLocals > level)
        bl = bl->mpPrevious;
    if (bl != nullptr)
        bl->mbCaptured = true;
}

int IndexUpvalue(VmFuncState* fs, VmString* name, const VmExpr* v) {
    VmPrototype* f = fs->mpProto;
    for (int i = 0; i < f->mUpvalueCount; i++) {
        // Compares the place a variable comes from, not its name, so two variables both called x
        // get separate upvalues while repeated uses of one share an entry.
        if (fs->mUpvalues[i].mKind == v->mKind && fs->mUpvalues[i].mIndex == v->mInfo)
            return i;
    }
    // Comes before the write to fs->mUpvalues, which would otherwise run past the permitted count.
    VmCheckLimit(fs, f->mUpvalueCount + 1, kVmMaxUpvalues, "upvalues");
    int oldSize = f->mUpvalueNameCount;
    VmGrowVector(fs->mpL, f->mpUpvalueNames, f->mUpvalueCount, f->mUpvalueNameCount, kVmMaxUpvalues, "upvalues");
    for (int i = oldSize; i < f->mUpvalueNameCount; i++)
        f->mpUpvalueNames[i] = nullptr;
    f->mpUpvalueNames[f->mUpvalueCount] = name;
    VmBarrierObj(fs->mpL, f, name);
    // For a local, mInfo is its index in the enclosing function; for an upvalue, its index in that
    // function's own list. Both are stored in one byte.
    fs->mUpvalues[f->mUpvalueCount] = VmUpvalueDesc{static_cast<uint8_t>(v->mKind), static_cast<uint8_t>(v->mInfo)};
    return f->mUpvalueCount++;
}

// Resolves name innermost first; returns the kind found.
VmExprKind SingleVarAux(VmFuncState* fs, VmString* name, VmExpr* var, bool base) {
    // The search has gone past the main function, so the name is global.
    if (fs == nullptr) {
        VmExprInit(var, eExpGlobal, kVmNoRegister);
        return eExpGlobal;
    }
    int v = SearchVar(fs, name);
    if (v >= 0) {
        VmExprInit(var, eExpLocal, v);
        // base is true just for the function where the name is used. A local found further out is
        // being captured by an inner function.
        if (!base)
            MarkCaptured(fs, v);
        return eExpLocal;
    }
    // A global result passes back through the levels without adding upvalues.
    if (SingleVarAux(fs->mpPrevious, name, var, false) == eExpGlobal)
        return eExpGlobal;
    // var now describes the variable as the enclosing function sees it. If A declares x and C,
    // nested in B inside A, uses it, B records a local of A and C records an upvalue of B.
    var->mInfo = IndexUpvalue(fs, name, var);
    var->mKind = eExpUpvalue;
    return eExpUpvalue;
}

void ParameterList(VmLexer* ls) {
    VmFuncState* fs = ls->mpFs;
    VmPrototype* f = fs->mpProto;
    int count = 0;
    f->mVarargFlags = 0;
    if (ls->mToken.mKind != ')') {
        do {
            switch (ls->mToken.mKind) {
            case eTkName:
                // count is the offset from the active locals, which stay unchanged until
                // VmAdjustLocalVars below.
                VmNewLocalVar(ls, VmCheckName(ls), count++);
                break;
            case eTkDots:
                VmLexerNext(ls);
                VmNewLocalVarLiteral(ls, "arg", count++);
                // Non-zero flags also end the loop, so "..." has to be the last parameter.
                f->mVarargFlags = kVmVarargHasArg | kVmVarargNeedsArg | kVmVarargIsVararg;
                break;
            default:
                VmSyntaxError(ls, "<name> or '...' expected");
            }
        } while (f->mVarargFlags == 0 && VmTestNext(ls, ','));
    }
    VmAdjustLocalVars(ls, count);
    // The hidden "arg" local is not a parameter, and subtracting the flag relies on its value
    // being 1. f(a, b, ...) has three active locals and two parameters; a "self" added earlier is
    // counted.
    f->mParamCount = static_cast<uint8_t>(fs->mActiveLocals - (f->mVarargFlags & kVmVarargHasArg));
    VmReserveRegs(fs, fs->mActiveLocals);
}

// MakeClosure, then one descriptor word per upvalue of the new function.
void PushClosure(VmLexer* ls, VmFuncState* func, VmExpr* v) {
    // CloseFunction has already made the enclosing function current, so the code and the prototype
    // go there.
    VmFuncState* fs = ls->mpFs;
    VmPrototype* f = fs->mpProto;
    int oldSize = f->mProtoCount;
    VmGrowVector(ls->mpL, f->mpProtos, fs->mProtoCount, f->mProtoCount, kVmMaxBx, "constant table overflow");
    for (int i = oldSize; i < f->mProtoCount; i++)
        f->mpProtos[i] = nullptr;
    f->mpProtos[fs->mProtoCount++] = func->mpProto;
    VmBarrierObj(ls->mpL, f, func->mpProto);
    // The target register is 0 for now; a relocatable expression gets its register once its
    // destination is known.
    VmExprInit(v, eExpRelocatable, VmCodeABx(fs, eOpMakeClosure, 0, fs->mProtoCount - 1));
    // These words belong to the closure instruction and must follow it directly, in upvalue order.
    // eOpCopy names a local of the enclosing function, eOpGetUpvalue one of its upvalues.
    for (int i = 0; i < func->mpProto->mUpvalueCount; i++) {
        int op = func->mUpvalues[i].mKind == eExpLocal ? eOpCopy : eOpGetUpvalue;
        VmCodeABC(fs, op, 0, func->mUpvalues[i].mIndex, 0);
    }
}

} // namespace

void VmErrorExpected(VmLexer* ls, int token) {
    VmSyntaxError(ls, VmPushFormatted(ls->mpL, "'%s' expected", VmTokenText(ls, token)));
}

void VmErrorLimit(VmFuncState* fs, int limit, const char* what) {
    int line = fs->mpProto->mLineDefined;
    // VmParseBody is what sets a line, so 0 stands for the main chunk.
    const char* msg = line == 0
                          ? VmPushFormatted(fs->mpL, "main function has more than %d %s", limit, what)
                          : VmPushFormatted(fs->mpL, "function at line %d has more than %d %s", line, limit, what);
    VmLexerError(fs->mpLex, msg, 0);
}

void VmCheckMatch(VmLexer* ls, int what, int who, int line) {
    if (VmTestNext(ls, what))
        return;
    if (line == ls->mLine)
        VmErrorExpected(ls, what);
    const char* whatText = VmTokenText(ls, what);
    const char* whoText = VmTokenText(ls, who);
    VmSyntaxError(ls, VmPushFormatted(ls->mpL, "'%s' expected (to close '%s' at line %d)", whatText, whoText, line));
}

VmString* VmCheckName(VmLexer* ls) {
    VmCheckToken(ls, eTkName);
    // Taken before VmLexerNext replaces the current token.
    VmString* ts = ls->mToken.mpString;
    VmLexerNext(ls);
    return ts;
}

// Bounds the parser's recursion with the state's C call counter, so nested syntax and nested C
// calls share one limit. Pair it with VmLeaveLevel.
void VmEnterLevel(VmLexer* ls) {
    if (++ls->mpL->mCCalls > kVmMaxCCalls)
        VmLexerError(ls, "chunk has too many syntax levels", 0);
}

void VmLeaveLevel(VmLexer* ls) { ls->mpL->mCCalls--; }

// Maps an active local to its debug record; records of ended locals stay in mpLocals, so the two
// indexes drift apart. Do not keep the pointer across RegisterLocalVar, which can move the array.
VmLocalVar* VmActiveLocal(VmFuncState* fs, int i) { return &fs->mpProto->mpLocals[fs->mActiveLocalIndex[i]]; }

// Declares a name without making it visible. Several names declared together pass n as 0, 1, 2,
// and VmAdjustLocalVars then activates them at once.
void VmNewLocalVar(VmLexer* ls, VmString* name, int n) {
    VmFuncState* fs = ls->mpFs;
    VmCheckLimit(fs, fs->mActiveLocals + n + 1, kVmMaxActiveLocals, "local variables");
    fs->mActiveLocalIndex[fs->mActiveLocals + n] = static_cast<uint16_t>(RegisterLocalVar(ls, name));
}

void VmNewLocalVarLiteral(VmLexer* ls, const char* name, int n) {
    // The text does not come from a token, so it goes through the lexer to be anchored like a
    // scanned name.
    VmNewLocalVar(ls, VmLexerNewString(ls, name, strlen(name)), n);
}

void VmAdjustLocalVars(VmLexer* ls, int count) {
    VmFuncState* fs = ls->mpFs;
    fs->mActiveLocals += count;
    // With two locals active and a count of 3, the total is already 5 and the loop visits 2, 3 and
    // 4. Their range starts at the next instruction.
    for (; count > 0; count--)
        VmActiveLocal(fs, fs->mActiveLocals - count)->mStartPc = fs->mPc;
}

void VmRemoveVars(VmFuncState* fs, int toLevel) {
    // Closes the debug range of the dropped locals, newest first. The records themselves remain in
    // the prototype.
    while (fs->mActiveLocals > toLevel)
        VmActiveLocal(fs, --fs->mActiveLocals)->mEndPc = fs->mPc;
}

void VmSingleVar(VmLexer* ls, VmExpr* var) {
    VmString* name = VmCheckName(ls);
    VmFuncState* fs = ls->mpFs;
    // The name becomes a constant of the function that uses it, not of an outer one, and replaces
    // the placeholder set by SingleVarAux.
    if (SingleVarAux(fs, name, var, true) == eExpGlobal)
        var->mInfo = VmStringConstant(fs, name);
}

void VmParseBody(VmLexer* ls, VmExpr* e, bool needSelf, int line) {
    // Lives on the C stack and is linked through ls->mpFs until CloseFunction; PushClosure still
    // reads its upvalue list after that.
    VmFuncState nfs;
    OpenFunction(ls, &nfs);
    nfs.mpProto->mLineDefined = line;
    VmCheckNext(ls, '(');
    if (needSelf) {
        VmNewLocalVarLiteral(ls, "self", 0);
        // Activated before the parameter list, which counts from 0, so "self" takes the first
        // place.
        VmAdjustLocalVars(ls, 1);
    }
    ParameterList(ls);
    VmCheckNext(ls, ')');
    VmParseChunk(ls);
    // Read while "end" is still the current token; VmCheckMatch moves past it.
    nfs.mpProto->mLastLineDefined = ls->mLine;
    VmCheckMatch(ls, eTkEnd, eTkFunction, line);
    CloseFunction(ls);
    PushClosure(ls, &nfs, e);
}

VmPrototype* VmParse(lua_State* L, VmReader& reader, const char* chunkName) {
    VmLexer ls;
    VmFuncState fs;
    VmString* source = VmStringNew(L, chunkName);
    VmLexerSetInput(L, &ls, &reader, reader.mpBuffer, source);
    // Reserved below the main function's entries, so it outlasts the functions opened later. It
    // starts as nil, and the first function therefore allocates its own table.
    ls.mSpareLookup = VmSaveStack(L, L->mpTop);
    VmSetNil(L->mpTop);
    VmIncrTop(L);
    OpenFunction(&ls, &fs);
    fs.mpProto->mVarargFlags = kVmVarargIsVararg; // the main chunk takes "..." without "arg"
    // The first token is read after OpenFunction, because its string is anchored in the current
    // function's table.
    VmLexerNext(&ls);
    VmParseChunk(&ls);
    // Rejects leftover input, such as a stray "end" that stopped the chunk early.
    VmCheckToken(&ls, eTkEof);
    CloseFunction(&ls);
    // CloseFunction removed its two entries, so this brings the stack back to its level on entry.
    // The prototype is then no longer anchored here, and the caller has to store it.
    L->mpTop--; // the spare lookup slot
    return fs.mpProto;
}
