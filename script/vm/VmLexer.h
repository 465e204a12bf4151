#pragma once
// The lexer: turns chunk text into tokens for the parser, one token of
// look-ahead, one byte of look-ahead. Names and strings are interned and
// anchored in the current function's constant-lookup table so that they live
// until that function is finished. Character classes are the engine's own
// ASCII tables: bytes above 127 are neither letters nor spaces, whatever the
// C library's locale says.

#include "script/vm/VmObject.h"
#include "script/vm/VmReader.h"

struct VmFuncState;

// Single-character tokens are their byte value; the rest start at 257.
enum VmToken : int {
    eTkAnd = 257,
    eTkBreak,
    eTkDo,
    eTkElse,
    eTkElseif,
    eTkEnd,
    eTkFalse,
    eTkFor,
    eTkFunction,
    eTkIf,
    eTkIn,
    eTkLocal,
    eTkNil,
    eTkNot,
    eTkOr,
    eTkRepeat,
    eTkReturn,
    eTkThen,
    eTkTrue,
    eTkUntil,
    eTkWhile,
    eTkConcat, // ..
    eTkDots,   // ...
    eTkEq,     // ==
    eTkGe,     // >=
    eTkLe,     // <=
    eTkNe,     // ~=
    eTkNumber,
    eTkName,
    eTkString,
    eTkEof,
};

constexpr int kVmFirstReserved = eTkAnd;
constexpr int kVmReservedCount = eTkWhile - eTkAnd + 1;

struct VmTokenInfo {
    int mKind = eTkEof;
    lua_Number mNumber = 0;       // eTkNumber
    VmString* mpString = nullptr; // eTkName, eTkString
};

struct VmLexer {
    int mCurrent = -1; // byte under the cursor, -1 at the end of the stream
    int mLine = 1;     // line of mCurrent
    int mLastLine = 1; // line of the last consumed token
    VmTokenInfo mToken;
    VmTokenInfo mLookahead; // mKind eTkEof: none held
    VmFuncState* mpFs = nullptr;
    lua_State* mpL = nullptr;
    VmReader* mpZ = nullptr;
    VmBuffer* mpBuffer = nullptr; // text of the token being scanned
    VmString* mpSource = nullptr;
    char mDecimalPoint = '.';
    // Stack offset of the slot that keeps the last closed function's emptied
    // constant-lookup table (or nil) for the next function to open.
    ptrdiff_t mSpareLookup = 0;
};

// Prepares the lexer to read z; reads the first byte but no token.
void VmLexerSetInput(lua_State* L, VmLexer* ls, VmReader* z, VmBuffer* buffer, VmString* source);
void VmLexerNext(VmLexer* ls);
void VmLexerLookahead(VmLexer* ls);
// Display text of a token kind; may push a string on the stack.
const char* VmTokenText(VmLexer* ls, int token);
// "SOURCE:LINE: msg", plus " near 'TOKEN'" when token is non-zero; raised as a
// syntax error. Never returns.
[[noreturn]] void VmLexerError(VmLexer* ls, const char* msg, int token);
[[noreturn]] void VmSyntaxError(VmLexer* ls, const char* msg);
// Interns the text and anchors it in the current function.
VmString* VmLexerNewString(VmLexer* ls, const char* s, size_t len);
