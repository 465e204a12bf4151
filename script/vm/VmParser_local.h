#pragma once
// The parser's internal interface, shared by its three files: one pass over
// the tokens, no syntax tree; every construct goes to the code generator as
// soon as it is recognised.

#include "script/vm/VmCodeGen.h"
#include "script/vm/VmLexer.h"

// Token checks (VmParser.cpp).
[[noreturn]] void VmErrorExpected(VmLexer* ls, int token);
[[noreturn]] void VmErrorLimit(VmFuncState* fs, int limit, const char* what);
inline void VmCheckLimit(VmFuncState* fs, int value, int limit, const char* what) {
    if (value > limit)
        VmErrorLimit(fs, limit, what);
}
inline void VmCheckToken(VmLexer* ls, int token) {
    if (ls->mToken.mKind != token)
        VmErrorExpected(ls, token);
}
inline void VmCheckNext(VmLexer* ls, int token) {
    VmCheckToken(ls, token);
    VmLexerNext(ls);
}
inline bool VmTestNext(VmLexer* ls, int token) {
    if (ls->mToken.mKind != token)
        return false;
    VmLexerNext(ls);
    return true;
}
// Consumes the closer, or reports it with the opener's line when they differ.
void VmCheckMatch(VmLexer* ls, int what, int who, int line);
VmString* VmCheckName(VmLexer* ls);
// Nesting of blocks and sub-expressions, shared with the C call depth.
void VmEnterLevel(VmLexer* ls);
void VmLeaveLevel(VmLexer* ls);

// Names and scopes (VmParser.cpp).
void VmNewLocalVar(VmLexer* ls, VmString* name, int n);
void VmNewLocalVarLiteral(VmLexer* ls, const char* name, int n);
void VmAdjustLocalVars(VmLexer* ls, int count);
void VmRemoveVars(VmFuncState* fs, int toLevel);
VmLocalVar* VmActiveLocal(VmFuncState* fs, int i);
void VmSingleVar(VmLexer* ls, VmExpr* var);
// A function body from its parameter list to "end", as a closure in e.
void VmParseBody(VmLexer* ls, VmExpr* e, bool needSelf, int line);

// Expressions (VmParser_Expr.cpp).
void VmParseExpr(VmLexer* ls, VmExpr* v);
int VmParseExprList(VmLexer* ls, VmExpr* v);
void VmParsePrimaryExpr(VmLexer* ls, VmExpr* v);
void VmParseField(VmLexer* ls, VmExpr* v);

// Statements (VmParser_Statements.cpp).
void VmParseChunk(VmLexer* ls);
