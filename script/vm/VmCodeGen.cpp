// Code generator, first half: emission, line info, jump lists, registers and
// constants.

#include "script/vm/VmCodeGen.h"

#include "script/vm/VmCodeGen_local.h"
#include "script/vm/VmGC.h"
#include "script/vm/VmLexer.h"
#include "script/vm/VmTable.h"

#include <cstdlib>

namespace {

// An unpatched jump's offset field holds the link to the next jump of its list, in the same
// relative form as a real target: offset -4 at pc 10 leads to pc 7. kVmNoJump ends the list.
int GetJump(VmFuncState* fs, int pc) {
    int offset = VmGetSBx(fs->mpProto->mpCode[pc]);
    return offset == kVmNoJump ? kVmNoJump : pc + 1 + offset;
}

// Offsets count from the instruction after the jump, so pc 12 to dest 20 stores 7. The same field
// serves for list links and final targets, so both are held to the range limit.
void FixJump(VmFuncState* fs, int pc, int dest) {
    int offset = dest - (pc + 1);
    if (std::abs(offset) > kVmMaxSBx)
        VmSyntaxError(fs->mpLex, "control structure too long");
    VmSetSBx(&fs->mpProto->mpCode[pc], offset);
}

// A TestCopy control keeps its value in reg, or becomes a Test when the
// value is not wanted (or would land in the tested register itself).
bool PatchTestReg(VmFuncState* fs, int node, int reg) {
    uint32_t* i = VmJumpControl(fs, node);
    if (VmGetOp(*i) != eOpTestCopy)
        return false;
    if (reg != kVmNoRegister && reg != VmGetB(*i))
        VmSetA(i, reg);
    else
        *i = VmCreateABC(eOpTest, VmGetB(*i), 0, VmGetC(*i));
    return true;
}

// Lands the jumps waiting for "here" on the instruction about to be emitted. Value and plain jumps
// share one target, since no register is to receive a value.
void DischargePending(VmFuncState* fs) {
    VmPatchListAux(fs, fs->mPendingJumps, fs->mPc, kVmNoRegister, fs->mPc);
    fs->mPendingJumps = kVmNoJump;
}

// mpConstLookup maps a key to its constant's index, so a repeated constant gets the existing slot.
// During generation the prototype's mConstantCount is the allocated size, and the one in fs is the
// number in use.
int AddConstant(VmFuncState* fs, const VmValue* key, const VmValue* value) {
    lua_State* L = fs->mpL;
    VmValue* slot = VmTableSet(L, fs->mpConstLookup, key);
    if (VmIsNumber(slot))
        return static_cast<int>(VmNum(slot));
    VmSetNum(slot, static_cast<lua_Number>(fs->mConstantCount));
    VmPrototype* p = fs->mpProto;
    int oldSize = p->mConstantCount;
    VmGrowVector(L, p->mpConstants, fs->mConstantCount, p->mConstantCount, kVmMaxBx, "constant table overflow");
    for (int i = oldSize; i < p->mConstantCount; i++)
        VmSetNil(&p->mpConstants[i]);
    p->mpConstants[fs->mConstantCount] = *value;
    VmBarrier(L, p, value);
    return fs->mConstantCount++;
}

} // namespace

// Gives the test in front of a conditional jump, or the jump itself when it is unconditional. The
// pc check avoids reading before the code array.
uint32_t* VmJumpControl(VmFuncState* fs, int pc) {
    uint32_t* i = &fs->mpProto->mpCode[pc];
    if (pc >= 1 && VmOpIsTest(VmGetOp(i[-1])))
        return i - 1;
    return i;
}

// True when some jump of the list is not controlled by a TestCopy and so brings no value with it.
bool VmNeedValue(VmFuncState* fs, int list) {
    for (; list != kVmNoJump; list = GetJump(fs, list)) {
        if (VmGetOp(*VmJumpControl(fs, list)) != eOpTestCopy)
            return true;
    }
    return false;
}

void VmRemoveValues(VmFuncState* fs, int list) {
    for (; list != kVmNoJump; list = GetJump(fs, list))
        PatchTestReg(fs, list, kVmNoRegister);
}

void VmPatchListAux(VmFuncState* fs, int list, int valueTarget, int reg, int target) {
    while (list != kVmNoJump) {
        // The link must be read first, because FixJump overwrites it with the final target.
        int next = GetJump(fs, list);
        if (PatchTestReg(fs, list, reg))
            FixJump(fs, list, valueTarget);
        else
            FixJump(fs, list, target);
        list = next;
    }
}

int VmCodeRaw(VmFuncState* fs, uint32_t word, int line) {
    // This runs before the word is stored because patching needs mPc to be the address of the
    // coming instruction.
    DischargePending(fs);
    lua_State* L = fs->mpL;
    VmPrototype* p = fs->mpProto;
    VmGrowVector(L, p->mpCode, fs->mPc, p->mCodeCount, kVmMaxCodeSize, "code size overflow");
    p->mpCode[fs->mPc] = word;
    VmGrowVector(L, p->mpLineInfo, fs->mPc, p->mLineInfoCount, kVmMaxCodeSize, "code size overflow");
    p->mpLineInfo[fs->mPc] = line;
    return fs->mPc++;
}

int VmCodeABC(VmFuncState* fs, int op, int a, int b, int c) {
    return VmCodeRaw(fs, VmCreateABC(op, a, b, c), fs->mpLex->mLastLine);
}

int VmCodeABx(VmFuncState* fs, int op, int a, int bx) {
    return VmCodeRaw(fs, VmCreateABx(op, a, bx), fs->mpLex->mLastLine);
}

void VmFixLine(VmFuncState* fs, int line) { fs->mpProto->mpLineInfo[fs->mPc - 1] = line; }

int VmJump(VmFuncState* fs) {
    int pending = fs->mPendingJumps;
    // Jumps pending to this position would only land on the new jump, so they join its list and go
    // straight to its final target. Clearing the field first keeps VmCodeRaw from patching them to
    // here.
    fs->mPendingJumps = kVmNoJump;
    int j = VmCodeAsBx(fs, eOpJump, 0, kVmNoJump);
    VmConcatJumps(fs, &j, pending);
    return j;
}

int VmCondJump(VmFuncState* fs, int op, int a, int b, int c) {
    VmCodeABC(fs, op, a, b, c);
    return VmJump(fs);
}

// The operand is count + 1: two values give 3, none gives 1, and LUA_MULTRET (-1) gives 0 for an
// open result list.
void VmReturn(VmFuncState* fs, int first, int count) { VmCodeABC(fs, eOpReturn, first, count + 1, 0); }

// Marking the position as a jump target stops VmLoadNil from merging with the instruction before
// it, which a jump to here would skip.
int VmGetLabel(VmFuncState* fs) {
    fs->mLastTarget = fs->mPc;
    return fs->mPc;
}

// Joins two lists in time bounded by the shorter one: both are walked
// together and the one that ends first is linked in front of the other, so
// chains of thousands of "and"/"or" terms or "break"s stay linear. The order
// of a list never shows in the code: every jump of it lands on one target.
void VmConcatJumps(VmFuncState* fs, int* l1, int l2) {
    if (l2 == kVmNoJump)
        return;
    if (*l1 == kVmNoJump) {
        *l1 = l2;
        return;
    }
    int a = *l1;
    int b = l2;
    for (;;) {
        int nextA = GetJump(fs, a);
        if (nextA == kVmNoJump) {
            FixJump(fs, a, l2);
            return;
        }
        int nextB = GetJump(fs, b);
        if (nextB == kVmNoJump) {
            // The second list ended first, so its last jump links to the old head and its own head
            // starts the joined list.
            FixJump(fs, b, *l1);
            *l1 = l2;
            return;
        }
        a = nextA;
        b = nextB;
    }
}

// Nothing is patched yet: the jumps wait in mPendingJumps until the next instruction is emitted or
// VmJump takes them over.
void VmPatchToHere(VmFuncState* fs, int list) {
    VmGetLabel(fs);
    VmConcatJumps(fs, &fs->mPendingJumps, list);
}

void VmPatchList(VmFuncState* fs, int list, int target) {
    if (target == fs->mPc)
        VmPatchToHere(fs, list);
    else
        VmPatchListAux(fs, list, target, kVmNoRegister, target);
}

void VmLoadNil(VmFuncState* fs, int from, int n) {
    if (fs->mPc > fs->mLastTarget) { // nothing jumps to the current position
        if (fs->mPc == 0) {
            // Entering a frame sets the registers past the arguments to nil, but active locals may
            // already hold arguments.
            if (from >= fs->mActiveLocals)
                return; // fresh registers are nil already
        } else {
            uint32_t* previous = &fs->mpProto->mpCode[fs->mPc - 1];
            if (VmGetOp(*previous) == eOpLoadNil) {
                int pfrom = VmGetA(*previous);
                int pto = VmGetB(*previous);
                // Extends the previous LoadNil when the ranges overlap or touch. With 2..4 before,
                // from 5 and n 3 give 2..7, while from 3 and n 1 change nothing.
                if (pfrom <= from && from <= pto + 1) {
                    if (from + n - 1 > pto)
                        VmSetB(previous, from + n - 1);
                    return;
                }
            }
        }
    }
    VmCodeABC(fs, eOpLoadNil, from, from + n - 1, 0);
}

// Raises mMaxStack to the highest register count needed so far. It never shrinks, and the limit is
// tested before the narrowing cast.
void VmCheckStackSize(VmFuncState* fs, int n) {
    int needed = fs->mFreeReg + n;
    if (needed <= fs->mpProto->mMaxStack)
        return;
    if (needed >= kVmMaxRegisters)
        VmSyntaxError(fs->mpLex, "function or expression too complex");
    fs->mpProto->mMaxStack = static_cast<uint8_t>(needed);
}

void VmReserveRegs(VmFuncState* fs, int n) {
    VmCheckStackSize(fs, n);
    fs->mFreeReg += n;
}

// Constants and active locals occupy no temporary register. The counter just drops by one, so
// temporaries must be released from the top down.
void VmFreeReg(VmFuncState* fs, int reg) {
    if (!VmIsK(reg) && reg >= fs->mActiveLocals)
        fs->mFreeReg--;
}

void VmFreeExpr(VmFuncState* fs, const VmExpr* e) {
    if (e->mKind == eExpFixed)
        VmFreeReg(fs, e->mInfo);
}

int VmStringConstant(VmFuncState* fs, VmString* s) {
    VmValue v;
    VmSetStr(&v, s);
    return AddConstant(fs, &v, &v);
}

int VmNumberConstant(VmFuncState* fs, lua_Number r) {
    VmValue v;
    VmSetNum(&v, r);
    return AddConstant(fs, &v, &v);
}

int VmBoolConstant(VmFuncState* fs, bool b) {
    VmValue v;
    VmSetBool(&v, b ? 1 : 0);
    return AddConstant(fs, &v, &v);
}

int VmNilConstant(VmFuncState* fs) {
    VmValue key;
    VmValue nil;
    VmSetTab(&key, fs->mpConstLookup); // nil cannot be a key: the table stands for it
    VmSetNil(&nil);
    return AddConstant(fs, &key, &nil);
}

int VmFindConstant(VmFuncState* fs, const VmValue* v) {
    VmValue key = *v;
    if (VmIsNil(v))
        VmSetTab(&key, fs->mpConstLookup);
    const VmValue* slot = VmTableGet(fs->mpConstLookup, &key);
    return VmIsNumber(slot) ? static_cast<int>(VmNum(slot)) : -1;
}

void VmStoreList(VmFuncState* fs, int base, int itemCount, int toStore) {
    // Batches count from 1: items 1 to kVmFieldsPerFlush are batch 1 and the next item starts
    // batch 2.
    int batch = (itemCount - 1) / kVmFieldsPerFlush + 1;
    int b = toStore == LUA_MULTRET ? 0 : toStore;
    if (batch <= kVmMaxC) {
        VmCodeABC(fs, eOpStoreList, base, b, batch);
    } else {
        // A batch number too large for C is written as C = 0 with the number in the following
        // word, which is data and not an instruction.
        VmCodeABC(fs, eOpStoreList, base, b, 0);
        VmCodeRaw(fs, static_cast<uint32_t>(batch), fs->mpLex->mLastLine);
    }
    // The stored items' registers are released together, leaving only the one at base in use.
    fs->mFreeReg = base + 1;
}
