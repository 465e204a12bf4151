#pragma once
// Seam between the machine and its compiler: lua_load's compile step calls
// VmParse for source text. The prototype returned must be reachable from the
// stack or a closure by the time the next allocation can run a collection;
// errors are raised (status 3 for syntax, 4 for memory).

#include "script/vm/VmReader.h"

struct lua_State;
struct VmPrototype;

VmPrototype* VmParse(lua_State* L, VmReader& reader, const char* chunkName);
// Interns the language's reserved words and marks them fixed; called once
// while a state is created.
void VmLexerInit(lua_State* L);
