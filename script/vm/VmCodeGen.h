#pragma once
// The code generator: fills one prototype's code, constants and line info
// while the parser reads the function's text. Expressions stay in descriptors
// (VmExpr) until the generator knows where their value must go; registers
// from the active-local count upwards are temporaries used in stack order, so
// call arguments, multiple results and list batches sit in consecutive
// registers. Jump lists are threaded through the sBx fields of their jumps.

#include "script/vm/VmObject.h"
#include "script/vm/VmOpcodes.h"

struct VmLexer;
struct VmTable;

constexpr int kVmMaxRegisters = 250; // a need of this many fails
constexpr int kVmMaxActiveLocals = 200;
constexpr int kVmMaxUpvalues = 60;
constexpr int kVmMaxLocalRecords = 32767;
constexpr int kVmMaxCodeSize = 2147483645;
constexpr int kVmMaxItems = 2147483645;

enum VmExprKind : uint8_t {
    eExpVoid, // no value
    eExpNil,
    eExpTrue,
    eExpFalse,
    eExpConstant,    // mInfo: constant number
    eExpNumber,      // mNumber: literal not yet in the constant table
    eExpLocal,       // mInfo: register
    eExpUpvalue,     // mInfo: upvalue index
    eExpGlobal,      // mInfo: constant number of the name
    eExpIndexed,     // mInfo: table register; mAux: key as RK operand
    eExpJump,        // mInfo: index of the conditional Jump
    eExpRelocatable, // mInfo: instruction whose A is still open
    eExpFixed,       // mInfo: register holding the value
    eExpCall,        // mInfo: index of the Call
    eExpVararg,      // mInfo: index of the VarArgs
};

struct VmExpr {
    VmExprKind mKind = eExpVoid;
    int mInfo = 0;
    int mAux = 0;
    lua_Number mNumber = 0;
    int mTrueList = kVmNoJump;  // jumps taken when the expression is true
    int mFalseList = kVmNoJump; // jumps taken when it is false
};

inline void VmExprInit(VmExpr* e, VmExprKind kind, int info) {
    e->mKind = kind;
    e->mInfo = info;
    e->mTrueList = e->mFalseList = kVmNoJump;
}
inline bool VmExprHasMultipleResults(VmExprKind k) { return k == eExpCall || k == eExpVararg; }

struct VmBlock {
    VmBlock* mpPrevious = nullptr;
    int mBreakList = kVmNoJump;
    uint8_t mActiveLocals = 0; // active locals when the block began
    bool mbCaptured = false;   // a local of the block is an upvalue somewhere
    bool mbIsLoop = false;
};

struct VmUpvalueDesc {
    uint8_t mKind;  // eExpLocal or eExpUpvalue of the enclosing function
    uint8_t mIndex; // its register or upvalue index
};

struct VmFuncState {
    VmPrototype* mpProto = nullptr;
    VmTable* mpConstLookup = nullptr; // constant value -> constant number
    VmFuncState* mpPrevious = nullptr;
    VmLexer* mpLex = nullptr;
    lua_State* mpL = nullptr;
    VmBlock* mpBlock = nullptr;
    int mPc = 0;
    int mLastTarget = -1;
    int mPendingJumps = kVmNoJump; // jumps that land on the next instruction
    int mFreeReg = 0;
    int mConstantCount = 0;
    int mProtoCount = 0;
    int mLocalRecordCount = 0;
    int mActiveLocals = 0;
    uint16_t mActiveLocalIndex[kVmMaxActiveLocals] = {};
    VmUpvalueDesc mUpvalues[kVmMaxUpvalues] = {};
};

enum VmBinaryOp : int {
    eBinAdd,
    eBinSub,
    eBinMul,
    eBinDiv,
    eBinMod,
    eBinPow,
    eBinConcat,
    eBinNe,
    eBinEq,
    eBinLt,
    eBinLe,
    eBinGt,
    eBinGe,
    eBinAnd,
    eBinOr,
    eBinNone
};
enum VmUnaryOp : int { eUnMinus, eUnNot, eUnLength, eUnNone };

// Emission and jumps (VmCodeGen.cpp).
int VmCodeABC(VmFuncState* fs, int op, int a, int b, int c);
int VmCodeABx(VmFuncState* fs, int op, int a, int bx);
inline int VmCodeAsBx(VmFuncState* fs, int op, int a, int sbx) { return VmCodeABx(fs, op, a, sbx + kVmMaxSBx); }
int VmCodeRaw(VmFuncState* fs, uint32_t word, int line);
void VmFixLine(VmFuncState* fs, int line);
int VmJump(VmFuncState* fs);
void VmReturn(VmFuncState* fs, int first, int count);
void VmPatchList(VmFuncState* fs, int list, int target);
void VmPatchToHere(VmFuncState* fs, int list);
void VmConcatJumps(VmFuncState* fs, int* l1, int l2);
int VmGetLabel(VmFuncState* fs);
void VmLoadNil(VmFuncState* fs, int from, int n);
void VmCheckStackSize(VmFuncState* fs, int n);
void VmReserveRegs(VmFuncState* fs, int n);
int VmStringConstant(VmFuncState* fs, VmString* s);
int VmNumberConstant(VmFuncState* fs, lua_Number r);
void VmStoreList(VmFuncState* fs, int base, int itemCount, int toStore);
inline uint32_t& VmExprCode(VmFuncState* fs, const VmExpr* e) { return fs->mpProto->mpCode[e->mInfo]; }

// Expressions (VmCodeGen_Expr.cpp).
void VmSetReturns(VmFuncState* fs, VmExpr* e, int results);
inline void VmSetMultipleReturns(VmFuncState* fs, VmExpr* e) { VmSetReturns(fs, e, LUA_MULTRET); }
void VmSetOneReturn(VmFuncState* fs, VmExpr* e);
void VmDischargeVars(VmFuncState* fs, VmExpr* e);
void VmExprToNextReg(VmFuncState* fs, VmExpr* e);
int VmExprToAnyReg(VmFuncState* fs, VmExpr* e);
void VmExprToValue(VmFuncState* fs, VmExpr* e);
int VmExprToRK(VmFuncState* fs, VmExpr* e);
void VmStoreVar(VmFuncState* fs, const VmExpr* var, VmExpr* value);
void VmSelf(VmFuncState* fs, VmExpr* e, VmExpr* key);
void VmIndexed(VmFuncState* fs, VmExpr* t, VmExpr* key);
void VmGoIfTrue(VmFuncState* fs, VmExpr* e);
void VmPrefix(VmFuncState* fs, VmUnaryOp op, VmExpr* e);
void VmInfix(VmFuncState* fs, VmBinaryOp op, VmExpr* v);
void VmPosfix(VmFuncState* fs, VmBinaryOp op, VmExpr* e1, VmExpr* e2);
