#pragma once
// Instruction words: OP bits 0-5, A bits 6-13, C bits 14-22, B bits 23-31;
// Bx bits 14-31 (unsigned), sBx = Bx - 131071. An RK operand with bit 8 set
// names constant (x & 255).

#include <cstdint>

typedef uint32_t VmInstruction;

enum VmOp : int {
    eOpNone0 = 0,
    eOpCopy = 1,
    eOpLoadConstant = 2,
    eOpLoadBoolean = 3,
    eOpLoadNil = 4,
    eOpGetUpvalue = 5,
    eOpGetGlobal = 6,
    eOpIndex = 7,
    eOpNone8 = 8,
    eOpSetGlobal = 9,
    eOpSetUpvalue = 10,
    eOpNewIndex = 11,
    eOpNewTable = 12,
    eOpNone13 = 13,
    eOpMethodLookup = 14,
    eOpNone15 = 15,
    eOpAdd = 16,
    eOpSubtract = 17,
    eOpMultiply = 18,
    eOpDivide = 19,
    eOpModulo = 20,
    eOpPower = 21,
    eOpNegate = 22,
    eOpNot = 23,
    eOpLength = 24,
    eOpConcatenate = 25,
    eOpNone26 = 26,
    eOpJump = 27,
    eOpEqual = 28,
    eOpLess = 29,
    eOpLessEqual = 30,
    eOpTest = 31,
    eOpTestCopy = 32,
    eOpCall = 33,
    eOpTailCall = 34,
    eOpNone35 = 35,
    eOpReturn = 36,
    eOpForStep = 37,
    eOpForSetup = 38,
    eOpIteratorStep = 39,
    eOpStoreList = 40,
    eOpNone41 = 41,
    eOpCloseUpvalues = 42,
    eOpMakeClosure = 43,
    eOpVarArgs = 44,
};

constexpr int kVmOpCount = 45;

// Forms the interpreter runs in place of an operation whose operand kinds are
// known before it runs: R a register, N a number constant, K any constant.
// They take the numbers past kVmOpCount, which loaded code may not use, and
// keep every operand field as it was; only a prototype given to the
// interpreter holds them (VmSpecializeCode), and whatever reads its code
// back sees the operation itself through VmCanonicalWord.
enum VmSpecializedOp : int {
    eOpAddRR = kVmOpCount,
    eOpAddRN,
    eOpSubtractRR,
    eOpSubtractRN,
    eOpMultiplyRR,
    eOpMultiplyRN,
    eOpDivideRN,
    eOpModuloRR,
    eOpModuloRN,
    eOpLessRR,
    eOpLessRN,
    eOpLessNR,
    eOpLessEqualRR,
    eOpLessEqualRN,
    eOpEqualRR,
    eOpEqualRK,
    eOpIndexByString, // C a string constant
    eOpIndexByRegister,
    eOpNewIndexByRegister, // B (the key) a register
    eOpSpecializedEnd
};
static_assert(eOpSpecializedEnd <= 64, "operation numbers are 6 bits");
constexpr int kVmMaxA = 255;
constexpr int kVmMaxB = 511;
constexpr int kVmMaxC = 511;
constexpr int kVmMaxBx = 262143;
constexpr int kVmMaxSBx = 131071;
constexpr int kVmRKConstantBit = 256;
constexpr int kVmMaxRKConstant = 255;
constexpr int kVmNoJump = -1;
constexpr int kVmNoRegister = 255;
constexpr int kVmFieldsPerFlush = 50; // list items per StoreList

inline int VmGetOp(VmInstruction i) { return int(i & 0x3F); }
inline int VmGetA(VmInstruction i) { return int((i >> 6) & 0xFF); }
inline int VmGetB(VmInstruction i) { return int(i >> 23); }
inline int VmGetC(VmInstruction i) { return int((i >> 14) & 0x1FF); }
inline int VmGetBx(VmInstruction i) { return int(i >> 14); }
inline int VmGetSBx(VmInstruction i) { return int(i >> 14) - kVmMaxSBx; }
inline bool VmIsK(int x) { return (x & kVmRKConstantBit) != 0; }
inline int VmIndexK(int x) { return x & ~kVmRKConstantBit; }
inline int VmRKAsK(int x) { return x | kVmRKConstantBit; }

// The operation each number runs as: itself, or what a specialised form
// stands for.
inline constexpr uint8_t kVmCanonicalOps[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
    44, 16, 16, 17, 17, 18, 18, 19, 20, 20, 29, 29, 29, 30, 30, 28, 28, 7,  7,  11,
};
inline VmInstruction VmCanonicalWord(VmInstruction i) { return (i & ~0x3Fu) | kVmCanonicalOps[i & 0x3F]; }

inline VmInstruction VmCreateABC(int op, int a, int b, int c) {
    return VmInstruction(op) | (VmInstruction(a) << 6) | (VmInstruction(b) << 23) | (VmInstruction(c) << 14);
}
inline VmInstruction VmCreateABx(int op, int a, int bx) {
    return VmInstruction(op) | (VmInstruction(a) << 6) | (VmInstruction(bx) << 14);
}
inline VmInstruction VmCreateAsBx(int op, int a, int sbx) { return VmCreateABx(op, a, sbx + kVmMaxSBx); }
inline void VmSetOp(VmInstruction* i, int op) { *i = (*i & ~0x3Fu) | VmInstruction(op); }
inline void VmSetA(VmInstruction* i, int a) { *i = (*i & ~(0xFFu << 6)) | (VmInstruction(a) << 6); }
inline void VmSetB(VmInstruction* i, int b) { *i = (*i & ~(0x1FFu << 23)) | (VmInstruction(b) << 23); }
inline void VmSetC(VmInstruction* i, int c) { *i = (*i & ~(0x1FFu << 14)) | (VmInstruction(c) << 14); }
inline void VmSetBx(VmInstruction* i, int bx) { *i = (*i & 0x3FFFu) | (VmInstruction(bx) << 14); }
inline void VmSetSBx(VmInstruction* i, int sbx) { VmSetBx(i, sbx + kVmMaxSBx); }

// Operand kinds and formats of the mode byte.
enum VmOpArgKind : int { eArgNotUsed = 0, eArgUsed = 1, eArgRegOrJump = 2, eArgRegOrConst = 3 };
enum VmOpFormat : int { eFormatABC = 0, eFormatABx = 1, eFormatAsBx = 2 };

extern const uint8_t kVmOpModes[kVmOpCount];
extern const char* const kVmOpNames[kVmOpCount];

inline VmOpFormat VmOpFormatOf(int op) { return VmOpFormat(kVmOpModes[op] & 3); }
inline VmOpArgKind VmOpBKind(int op) { return VmOpArgKind((kVmOpModes[op] >> 4) & 3); }
inline VmOpArgKind VmOpCKind(int op) { return VmOpArgKind((kVmOpModes[op] >> 2) & 3); }
inline bool VmOpSetsA(int op) { return (kVmOpModes[op] & 0x40) != 0; }
inline bool VmOpIsTest(int op) { return (kVmOpModes[op] & 0x80) != 0; }
