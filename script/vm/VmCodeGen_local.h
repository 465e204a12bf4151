#pragma once
// Helpers shared by the two halves of the code generator.

#include "script/vm/VmCodeGen.h"

// Frees e's register when it is a temporary (not a local, not a constant).
void VmFreeReg(VmFuncState* fs, int reg);
void VmFreeExpr(VmFuncState* fs, const VmExpr* e);
// Emits a test instruction and the Jump after it; returns the Jump.
int VmCondJump(VmFuncState* fs, int op, int a, int b, int c);
// The test instruction that controls the jump at pc, or the jump itself.
uint32_t* VmJumpControl(VmFuncState* fs, int pc);
// Jumps in the list whose control is not a TestCopy (they need a value).
bool VmNeedValue(VmFuncState* fs, int list);
// Patches the list: TestCopy jumps go to valueTarget storing into reg
// (reg kVmNoRegister: the value is dropped), the others to target.
void VmPatchListAux(VmFuncState* fs, int list, int valueTarget, int reg, int target);
void VmRemoveValues(VmFuncState* fs, int list);
int VmBoolConstant(VmFuncState* fs, bool b);
int VmNilConstant(VmFuncState* fs);
// Constant number of an existing constant with that value, or -1.
int VmFindConstant(VmFuncState* fs, const VmValue* v);
