/*
 * Holds two constant tables indexed by operation number: a mode byte, which the header's inline
 * accessors split into fields, and a printable name. Both follow the order of VmOp, so renumbering
 * must change them together. Specialised forms lie past the end of both and need VmCanonicalWord
 * before a lookup.
 */
#include "script/vm/VmOpcodes.h"

const uint8_t kVmOpModes[kVmOpCount] = {
    0x60, 0x60, 0x71, 0x54, 0x60, 0x50, 0x71, 0x6c, 0x60, 0x31, 0x10, 0x3c, 0x54, 0x60, 0x6c,
    0x60, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x60, 0x60, 0x60, 0x68, 0x60, 0x22, 0xbc, 0xbc,
    0xbc, 0xe4, 0xe4, 0x54, 0x54, 0x60, 0x10, 0x62, 0x62, 0x84, 0x14, 0x60, 0x00, 0x51, 0x50,
};

const char* const kVmOpNames[kVmOpCount] = {
    "(none)",        "Copy",        "LoadConstant", "LoadBoolean", "LoadNil",      "GetUpvalue", "GetGlobal",
    "Index",         "(none)",      "SetGlobal",    "SetUpvalue",  "NewIndex",     "NewTable",   "(none)",
    "MethodLookup",  "(none)",      "Add",          "Subtract",    "Multiply",     "Divide",     "Modulo",
    "Power",         "Negate",      "Not",          "Length",      "Concatenate",  "(none)",     "Jump",
    "Equal",         "Less",        "LessEqual",    "Test",        "TestCopy",     "Call",       "TailCall",
    "(none)",        "Return",      "ForStep",      "ForSetup",    "IteratorStep", "StoreList",  "(none)",
    "CloseUpvalues", "MakeClosure", "VarArgs",
};
