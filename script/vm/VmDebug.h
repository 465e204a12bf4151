#pragma once
// Run-time error messages with positions and variable names.

#include "script/vm/VmState.h"

[[noreturn]] void VmRunError(lua_State* L, const char* fmt, ...);
[[noreturn]] void VmTypeError(lua_State* L, const VmValue* v, const char* op);
[[noreturn]] void VmConcatError(lua_State* L, const VmValue* a, const VmValue* b);
[[noreturn]] void VmArithError(lua_State* L, const VmValue* a, const VmValue* b);
[[noreturn]] void VmCompareError(lua_State* L, const VmValue* a, const VmValue* b);
[[noreturn]] void VmErrorMessage(lua_State* L);
// Current instruction index of a frame; -1 for C frames.
int VmCurrentPc(lua_State* L, const VmCallFrame* ci);
int VmCurrentLine(lua_State* L, const VmCallFrame* ci);
// Runs the line/count hooks before the instruction at pc.
void VmTraceExecution(lua_State* L, const uint32_t* pc);
