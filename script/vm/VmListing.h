#pragma once
// Text listing of compiled prototypes, for vmdis and golden tests. The form
// is stable: tests compare it verbatim.
//
//   function main <(command line):0,0>
//     params 0, vararg flags 2, upvalues 0, max stack 2
//     code 4
//          0  [1]   6 GetGlobal       0 0            0x00000006  ; print
//     constants 1
//          0  string "print"
//     locals 0
//     upvalues 0
//
// Nested prototypes follow their parent, named by their index path
// (main.0, main.0.1, ...).

#include <cstdint>
#include <string>

struct VmPrototype;

std::string VmListPrototype(const VmPrototype* p);
// One instruction as "label operands", e.g. "Add 0 K0 K1".
std::string VmDescribeInstruction(uint32_t word);
