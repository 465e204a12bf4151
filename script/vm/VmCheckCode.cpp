// The code verifier: structural checks that loaded code keeps to the forms
// the compiler emits (registers inside the frame, constants and nested
// prototypes inside their arrays, jumps inside the code and never onto a
// list count word, open calls followed by an open consumer). It is not a
// sandbox: the interpreter still trusts what passes.

#include "script/vm/VmChunk.h"

#include "script/vm/VmObject.h"
#include "script/vm/VmOpcodes.h"

#include <cstdlib>

namespace {

constexpr int kMaxStack = 250;

inline bool IsListCountMark(VmInstruction i) { return VmGetOp(i) == eOpStoreList && VmGetC(i) == 0; }

struct Checker {
    const VmPrototype* mpProto;
    // For each word that looks like a StoreList with C = 0, where its run of
    // such words starts; null when there are none or no memory for it (then
    // runs are counted by walking back from each target).
    int* mpRunStart = nullptr;

    ~Checker() { free(mpRunStart); }

    void IndexRuns() {
        const VmPrototype* p = mpProto;
        bool any = false;
        for (int pc = 0; pc < p->mCodeCount && !any; pc++)
            any = IsListCountMark(p->mpCode[pc]);
        if (!any)
            return;
        mpRunStart = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(p->mCodeCount)));
        if (mpRunStart == nullptr)
            return;
        for (int pc = 0; pc < p->mCodeCount; pc++) {
            if (!IsListCountMark(p->mpCode[pc]))
                mpRunStart[pc] = -1;
            else
                mpRunStart[pc] = pc > 0 && mpRunStart[pc - 1] >= 0 ? mpRunStart[pc - 1] : pc;
        }
    }

    bool Reg(int r) const { return r < mpProto->mMaxStack; }

    bool Operand(int value, VmOpArgKind kind) const {
        switch (kind) {
        case eArgNotUsed:
            return value == 0;
        case eArgUsed:
            return true;
        case eArgRegOrJump:
            return Reg(value);
        case eArgRegOrConst:
            return VmIsK(value) ? VmIndexK(value) < mpProto->mConstantCount : Reg(value);
        }
        return false;
    }

    // The next instruction takes values up to the stack top.
    bool OpenConsumer(int pc) const {
        if (pc + 1 >= mpProto->mCodeCount)
            return false;
        VmInstruction i = mpProto->mpCode[pc + 1];
        switch (VmGetOp(i)) {
        case eOpCall:
        case eOpTailCall:
        case eOpReturn:
        case eOpStoreList:
            return VmGetB(i) == 0;
        default:
            return false;
        }
    }

    // A jump may not land on the count word of a StoreList with C = 0. A run of
    // such words is ambiguous, so count the whole run back from the target.
    bool JumpTarget(int dest) const {
        if (dest < 0 || dest >= mpProto->mCodeCount)
            return false;
        if (dest == 0)
            return true;
        int j = 0;
        if (mpRunStart != nullptr) {
            if (mpRunStart[dest - 1] >= 0)
                j = dest - mpRunStart[dest - 1];
        } else {
            while (j < dest && IsListCountMark(mpProto->mpCode[dest - 1 - j]))
                j++;
        }
        return (j & 1) == 0;
    }

    bool Header() const {
        const VmPrototype* p = mpProto;
        if (p->mMaxStack > kMaxStack)
            return false;
        if (p->mParamCount + (p->mVarargFlags & kVmVarargHasArg) > p->mMaxStack)
            return false;
        if ((p->mVarargFlags & kVmVarargNeedsArg) && !(p->mVarargFlags & kVmVarargHasArg))
            return false;
        if (p->mUpvalueNameCount > p->mUpvalueCount)
            return false;
        if (p->mLineInfoCount != p->mCodeCount && p->mLineInfoCount != 0)
            return false;
        return p->mCodeCount > 0 && VmGetOp(p->mpCode[p->mCodeCount - 1]) == eOpReturn;
    }

    bool Fields(int pc, VmInstruction i) const {
        int op = VmGetOp(i);
        if (op >= kVmOpCount || !Reg(VmGetA(i)))
            return false;
        switch (VmOpFormatOf(op)) {
        case eFormatABC:
            return Operand(VmGetB(i), VmOpBKind(op)) && Operand(VmGetC(i), VmOpCKind(op));
        case eFormatABx:
            return VmOpBKind(op) != eArgRegOrConst || VmGetBx(i) < mpProto->mConstantCount;
        case eFormatAsBx:
            return VmOpBKind(op) != eArgRegOrJump || JumpTarget(pc + 1 + VmGetSBx(i));
        }
        return false;
    }

    // Checks of one operation; advances pc past a StoreList count word.
    bool Operation(int& pc, VmInstruction i) const {
        const VmPrototype* p = mpProto;
        int a = VmGetA(i);
        int b = VmGetB(i);
        int c = VmGetC(i);
        switch (VmGetOp(i)) {
        case eOpLoadBoolean:
            if (c != 1)
                return true;
            if (pc + 2 >= p->mCodeCount)
                return false;
            return !(VmGetOp(p->mpCode[pc + 1]) == eOpStoreList && VmGetC(p->mpCode[pc + 1]) == 0);
        case eOpGetUpvalue:
        case eOpSetUpvalue:
            return b < p->mUpvalueCount;
        case eOpGetGlobal:
        case eOpSetGlobal:
            return VmIsString(&p->mpConstants[VmGetBx(i)]);
        case eOpMethodLookup:
            return Reg(a + 1);
        case eOpConcatenate:
            return b < c;
        case eOpIteratorStep:
            return c >= 1 && Reg(a + 2 + c);
        case eOpForStep:
        case eOpForSetup:
            return Reg(a + 3);
        case eOpCall:
        case eOpTailCall:
            if (b != 0 && !Reg(a + b - 1))
                return false;
            if (c == 0)
                return OpenConsumer(pc);
            return c < 2 || Reg(a + c - 2);
        case eOpReturn:
            return b < 2 || Reg(a + b - 2);
        case eOpStoreList:
            if (b > 0 && !Reg(a + b))
                return false;
            if (c != 0)
                return true;
            pc++; // the count word is data
            return pc < p->mCodeCount - 1;
        case eOpMakeClosure:
            return Closure(pc, VmGetBx(i));
        case eOpVarArgs:
            if (!(p->mVarargFlags & kVmVarargIsVararg) || (p->mVarargFlags & kVmVarargNeedsArg))
                return false;
            if (b == 0 && !OpenConsumer(pc))
                return false;
            return Reg(a + b - 2);
        default:
            return true;
        }
    }

    bool Closure(int pc, int bx) const {
        const VmPrototype* p = mpProto;
        if (bx >= p->mProtoCount || p->mpProtos[bx] == nullptr)
            return false;
        int count = p->mpProtos[bx]->mUpvalueCount;
        if (pc + count >= p->mCodeCount)
            return false;
        for (int j = 1; j <= count; j++) {
            int op = VmGetOp(p->mpCode[pc + j]);
            if (op != eOpGetUpvalue && op != eOpCopy)
                return false;
        }
        return true;
    }

    bool Run() {
        if (!Header())
            return false;
        IndexRuns();
        for (int pc = 0; pc < mpProto->mCodeCount; pc++) {
            VmInstruction i = mpProto->mpCode[pc];
            if (mpProto->mSpecialized) // a prototype the interpreter has taken: its forms are its operations
                i = VmCanonicalWord(i);
            if (!Fields(pc, i))
                return false;
            if (VmOpIsTest(VmGetOp(i))) {
                if (pc + 2 >= mpProto->mCodeCount || VmGetOp(mpProto->mpCode[pc + 1]) != eOpJump)
                    return false;
            }
            if (!Operation(pc, i))
                return false;
        }
        return true;
    }
};

} // namespace

bool VmCheckCode(const VmPrototype* p) {
    Checker checker{p};
    return checker.Run();
}
