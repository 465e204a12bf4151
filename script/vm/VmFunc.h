#pragma once
// Closures, upvalues and prototypes.

#include "script/vm/VmState.h"

VmClosure* VmNewCClosure(lua_State* L, int n, VmTable* env);
VmClosure* VmNewScriptClosure(lua_State* L, int n, VmTable* env);
// A closure of p whose upvalue slots are left for the caller to fill at once.
// Until it is stored it is unreachable and white, so no traversal reads the
// slots, and freeing it reads only its header.
VmClosure* VmNewScriptClosureUnfilled(lua_State* L, VmPrototype* p, VmTable* env);
VmUpvalue* VmNewUpvalue(lua_State* L);
VmUpvalue* VmFindUpvalue(lua_State* L, VmValue* level);
void VmCloseUpvalues(lua_State* L, VmValue* level);
VmPrototype* VmNewPrototype(lua_State* L);
void VmFreePrototype(lua_State* L, VmPrototype* p);
void VmFreeClosure(lua_State* L, VmClosure* c);
void VmFreeUpvalue(lua_State* L, VmUpvalue* uv);
const char* VmGetLocalName(const VmPrototype* p, int n, int pc);
// The script closure of a freshly loaded main prototype, with one closed nil
// upvalue per declared upvalue and the thread's globals as environment.
VmClosure* VmClosureForMain(lua_State* L, VmPrototype* p);
