// Stand-ins until the compiler and the chunk loader exist: every load fails
// with a syntax error. Weak, so real definitions replace them.

#include "script/vm/VmChunk.h"
#include "script/vm/VmCompile.h"
#include "script/vm/VmGC.h"
#include "script/vm/VmString.h"

#include <cstring>

// Keeps the machine linkable and able to create states without a real front end. VmParse and
// VmUndump leave a message naming the chunk on the stack as the error value before they throw,
// while VmLexerInit interns and fixes the reserved words.
__attribute__((weak)) VmPrototype* VmParse(lua_State* L, VmReader&, const char* chunkName) {
  VmPushFormatted(L, "%s: compiler not available", chunkName);
  VmThrow(L, LUA_ERRSYNTAX);
}

__attribute__((weak)) VmPrototype* VmUndump(lua_State* L, VmReader&, const char* chunkName) {
  VmPushFormatted(L, "%s: chunk loader not available", chunkName);
  VmThrow(L, LUA_ERRSYNTAX);
}

__attribute__((weak)) int VmDump(lua_State*, const VmPrototype*, lua_Writer, void*, int) { return 1; }

__attribute__((weak)) bool VmCheckCode(const VmPrototype*) { return true; }

__attribute__((weak)) void VmLexerInit(lua_State* L) {
  static const char* const kWords[] = {"and",   "break", "do",  "else", "elseif", "end",    "false",
                                       "for",   "function", "if", "in",   "local",  "nil",    "not",
                                       "or",    "repeat", "return", "then", "true", "until", "while"};
  for (int i = 0; i < 21; i++) {
    VmString* s = VmStringNew(L, kWords[i]);
    VmFix(s);
    // Numbers start at 1, from "and" = 1 to "while" = 21, so they depend on the order of kWords.
    s->mReserved = static_cast<uint8_t>(i + 1);
  }
}
