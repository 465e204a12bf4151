// Debug interface: stack levels, function information, locals, hooks, and
// the run-time error messages with their positions and variable names.

#include "script/vm/VmDebug.h"

#include "script/vm/VmCall.h"
#include "script/vm/VmFunc.h"
#include "script/vm/VmGC.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/VmString.h"
#include "script/vm/VmTable.h"

#include <cstring>

namespace {

// Reconstructs what a running program is doing from its call frames, saved instruction pointers
// and prototype debug data. A frame's pc leads to a line through the line table and to a variable
// name through SymbolicExec, and both feed error texts as well as lua_getinfo. Run-time errors
// pass from VmRunError through AddPosition to VmErrorMessage, which calls the handler and throws.
// In the public interface, lua_getstack stores a frame index in ar->i_ci, which the later
// lua_getinfo, lua_getlocal and lua_setlocal calls use, so it must still refer to a live frame.
VmPrototype* FrameProto(const VmCallFrame* ci) { return VmFrameFunc(ci)->l.mpProto; }

// The instruction that last set register reg before lastPc, following
// forward jumps inside the range; the final Return when none did.
VmInstruction SymbolicExec(const VmPrototype* p, int lastPc, int reg) {
    int last = p->mCodeCount - 1;
    for (int pc = 0; pc < lastPc && pc < p->mCodeCount; pc++) {
        VmInstruction i = VmCanonicalWord(p->mpCode[pc]);
        int op = VmGetOp(i);
        if (op >= kVmOpCount)
            continue;
        int a = VmGetA(i);
        int b = VmGetB(i);
        int c = VmGetC(i);
        if (VmOpSetsA(op) && a == reg)
            last = pc;
        switch (op) {
        // LoadNil clears the whole range from A to B, not just A.
        case eOpLoadNil:
            if (a <= reg && reg <= b)
                last = pc;
            break;
        case eOpCall:
        case eOpTailCall:
        case eOpIteratorStep:
            // A call reuses everything from A upwards for its results, so a call with A = 4 also
            // counts as the last writer of register 6.
            if (reg >= a)
                last = pc;
            break;
        case eOpJump: {
            int dest = pc + 1 + VmGetSBx(i);
            // With pc 5 and an offset of 3 the target is 9. If lastPc is 12, pc becomes 8 and the
            // loop moves on to 9. If lastPc is 7, the jump is not followed, since the instruction
            // of interest lies in the part it would skip.
            if (pc < dest && dest <= lastPc)
                pc += VmGetSBx(i);
            break;
        }
        case eOpStoreList:
            // With C of 0, the next word is data belonging to this instruction and must not be
            // decoded as an opcode.
            if (c == 0)
                pc++;
            break;
        case eOpMakeClosure: {
            int bx = VmGetBx(i);
            // One word per upvalue follows the closure and describes what it captures; these words
            // are stepped over too.
            if (bx < p->mProtoCount)
                pc += p->mpProtos[bx]->mUpvalueCount;
            break;
        }
        default:
            break;
        }
    }
    return VmCanonicalWord(p->mpCode[last]);
}

// Takes an RK operand. A register or a constant that is not a string gives "?", so callers get a
// printable name in either case.
const char* ConstantName(const VmPrototype* p, int c) {
    if (VmIsK(c) && VmIndexK(c) < p->mConstantCount && VmIsString(&p->mpConstants[VmIndexK(c)]))
        return VmStrData(&p->mpConstants[VmIndexK(c)]);
    return "?";
}

const char* ObjectName(lua_State* L, VmCallFrame* ci, int reg, const char** name) {
    if (!VmFrameIsScript(ci))
        return nullptr;
    VmPrototype* p = FrameProto(ci);
    int pc = VmCurrentPc(L, ci);
    *name = VmGetLocalName(p, reg + 1, pc);
    if (*name != nullptr)
        return "local";
    if (p->mCodeCount == 0)
        return nullptr;
    VmInstruction i = SymbolicExec(p, pc, reg);
    switch (VmGetOp(i)) {
    case eOpGetGlobal: {
        int g = VmGetBx(i);
        if (g < p->mConstantCount && VmIsString(&p->mpConstants[g])) {
            *name = VmStrData(&p->mpConstants[g]);
            return "global";
        }
        return nullptr;
    }
    case eOpCopy: {
        int a = VmGetA(i), b = VmGetB(i);
        // A temporary copied from a lower register is named after its source. Each step moves to a
        // smaller register, so the recursion ends.
        if (b < a)
            return ObjectName(L, ci, b, name);
        return nullptr;
    }
    case eOpIndex:
        *name = ConstantName(p, VmGetC(i));
        return "field";
    case eOpGetUpvalue: {
        int u = VmGetB(i);
        *name = (p->mpUpvalueNames != nullptr && u < p->mUpvalueNameCount) ? p->mpUpvalueNames[u]->Data() : "?";
        return "upvalue";
    }
    case eOpMethodLookup:
        *name = ConstantName(p, VmGetC(i));
        return "method";
    default:
        return nullptr;
    }
}

const char* FunctionName(lua_State* L, VmCallFrame* ci, const char** name) {
    // The name comes from the calling instruction, so the caller must be a script function. After
    // a tail call the frame below is no longer the real caller, and no name is given.
    if ((VmFrameIsScript(ci) && ci->mTailCalls > 0) || !VmFrameIsScript(ci - 1))
        return nullptr;
    ci--;
    VmInstruction i = VmCanonicalWord(FrameProto(ci)->mpCode[VmCurrentPc(L, ci)]);
    switch (VmGetOp(i)) {
    case eOpCall:
    case eOpTailCall:
    case eOpIteratorStep:
        return ObjectName(L, ci, VmGetA(i), name);
    default:
        return nullptr;
    }
}

// Matches the address slot by slot, because the caller turns o into a register number by
// subtracting the base, which has meaning only for a slot of this frame.
bool IsInStack(VmCallFrame* ci, const VmValue* o) {
    for (VmValue* p = ci->mpBase; p < ci->mpTop; p++) {
        if (o == p)
            return true;
    }
    return false;
}

// Pushes the prefixed text above the original message, so the new string becomes the error value.
// In a C function nothing is pushed and the plain message stays on top.
void AddPosition(lua_State* L, const char* msg) {
    VmCallFrame* ci = L->mpCi;
    if (!VmFrameIsScript(ci))
        return;
    char buf[LUA_IDSIZE];
    VmChunkId(buf, FrameProto(ci)->mpSource ? FrameProto(ci)->mpSource->Data() : "?", LUA_IDSIZE);
    VmPushFormatted(L, "%s:%d: %s", buf, VmCurrentLine(L, ci), msg);
}

void InfoTailCall(lua_Debug* ar) {
    ar->name = ar->namewhat = "";
    ar->what = "tail";
    ar->lastlinedefined = ar->linedefined = ar->currentline = -1;
    ar->source = "=(tail call)";
    VmChunkId(ar->short_src, ar->source, LUA_IDSIZE);
    ar->nups = 0;
}

void FunctionInfo(lua_Debug* ar, VmClosure* cl) {
    if (cl->h.mbIsC) {
        ar->source = "=[C]";
        ar->linedefined = -1;
        ar->lastlinedefined = -1;
        ar->what = "C";
    } else {
        VmPrototype* p = cl->l.mpProto;
        ar->source = p->mpSource ? p->mpSource->Data() : "=?";
        ar->linedefined = p->mLineDefined;
        ar->lastlinedefined = p->mLastLineDefined;
        // A main chunk is recognised by its definition line of 0.
        ar->what = ar->linedefined == 0 ? "main" : "Lua";
    }
    VmChunkId(ar->short_src, ar->source, LUA_IDSIZE);
}

void CollectValidLines(lua_State* L, const VmValue* f) {
    if (f == nullptr || !VmIsScriptFunction(f)) {
        VmSetNil(L->mpTop);
    } else {
        VmPrototype* p = VmCl(f)->l.mpProto;
        VmTable* t = VmTableNew(L, 0, 0);
        // The table goes on the stack before it is filled, because inserting keys can allocate and
        // trigger a collection. Several instructions on one line share a single key.
        VmSetTab(L->mpTop, t);
        VmIncrTop(L);
        for (int i = 0; i < p->mLineInfoCount; i++)
            VmSetBool(VmTableSetInt(L, t, p->mpLineInfo[i]), 1);
        L->mpTop--;
    }
    VmIncrTop(L);
}

int AuxGetInfo(lua_State* L, const char* what, lua_Debug* ar, const VmValue* f, VmCallFrame* ci) {
    if (f == nullptr) {
        InfoTailCall(ar);
        return 1;
    }
    int status = 1;
    VmClosure* cl = VmCl(f);
    for (; *what; what++) {
        switch (*what) {
        case 'S':
            FunctionInfo(ar, cl);
            break;
        case 'l':
            ar->currentline = ci != nullptr ? VmCurrentLine(L, ci) : -1;
            break;
        case 'u':
            ar->nups = cl->h.mUpvalueCount;
            break;
        case 'n':
            ar->namewhat = ci != nullptr ? FunctionName(L, ci, &ar->name) : nullptr;
            if (ar->namewhat == nullptr) {
                ar->namewhat = "";
                ar->name = nullptr;
            }
            break;
        // Accepted here so that they do not clear the status; lua_getinfo handles both afterwards
        // because they push results.
        case 'L':
        case 'f':
            break;
        default:
            status = 0;
        }
    }
    return status;
}

const char* FindLocal(lua_State* L, VmCallFrame* ci, int n) {
    if (!VmFrameIsScript(ci))
        return nullptr;
    return VmGetLocalName(FrameProto(ci), n, VmCurrentPc(L, ci));
}

} // namespace

int VmCurrentPc(lua_State* L, const VmCallFrame* ci) {
    if (!VmFrameIsScript(ci))
        return -1;
    const uint32_t* saved = ci == L->mpCi ? L->mpSavedPc : ci->mpSavedPc;
    // The saved pointer is already past the current instruction: a saved offset of 8 means
    // instruction 7. The running frame's pointer lives in L, those of suspended frames in the
    // frame itself.
    return static_cast<int>(saved - FrameProto(ci)->mpCode) - 1;
}

int VmCurrentLine(lua_State* L, const VmCallFrame* ci) {
    int pc = VmCurrentPc(L, ci);
    if (pc < 0)
        return -1;
    const VmPrototype* p = FrameProto(ci);
    return (p->mpLineInfo != nullptr && pc < p->mLineInfoCount) ? p->mpLineInfo[pc] : 0;
}

void VmErrorMessage(lua_State* L) {
    if (L->mErrFunc != 0) {
        // The handler is kept as a stack offset rather than a pointer, so it remains valid when
        // the stack is reallocated.
        VmValue* errFunc = VmRestoreStack(L, L->mErrFunc);
        if (!VmIsFunction(errFunc))
            VmThrow(L, LUA_ERRERR);
        // Slides the handler under the message, which has to be copied up before its slot is
        // overwritten. The call then replaces both with one result, and that becomes the error
        // value.
        L->mpTop[0] = L->mpTop[-1];
        L->mpTop[-1] = *errFunc;
        VmIncrTop(L);
        VmCall(L, L->mpTop - 2, 1);
    }
    VmThrow(L, LUA_ERRRUN);
}

void VmRunError(lua_State* L, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const char* msg = VmPushVFormatted(L, fmt, args);
    va_end(args);
    AddPosition(L, msg);
    VmErrorMessage(L);
}

void VmTypeError(lua_State* L, const VmValue* v, const char* op) {
    const char* name = nullptr;
    const char* type = VmTypeName(v->mTag);
    // Only a value living in the current frame has a register to trace; for others the message
    // gives just the type.
    const char* kind = IsInStack(L->mpCi, v) ? ObjectName(L, L->mpCi, static_cast<int>(v - L->mpBase), &name) : nullptr;
    if (kind != nullptr)
        VmRunError(L, "attempt to %s %s '%s' (a %s value)", op, kind, name, type);
    VmRunError(L, "attempt to %s a %s value", op, type);
}

void VmConcatError(lua_State* L, const VmValue* a, const VmValue* b) {
    // Strings and numbers can be concatenated, so if a is one of them, b is the operand to blame.
    if (VmIsString(a) || VmIsNumber(a))
        a = b;
    VmTypeError(L, a, "concatenate");
}

void VmArithError(lua_State* L, const VmValue* a, const VmValue* b) {
    VmValue tmp;
    // Blames the first operand that does not convert to a number: for "10" + {} the string
    // converts, so the table is reported.
    if (VmToNumber(a, &tmp) == nullptr)
        b = a;
    VmTypeError(L, b, "perform arithmetic on");
}

void VmCompareError(lua_State* L, const VmValue* a, const VmValue* b) {
    const char* t1 = VmTypeName(a->mTag);
    const char* t2 = VmTypeName(b->mTag);
    if (t1[2] == t2[2])
        VmRunError(L, "attempt to compare two %s values", t1);
    VmRunError(L, "attempt to compare %s with %s", t1, t2);
}

void VmTraceExecution(lua_State* L, const uint32_t* pc) {
    uint8_t mask = L->mHookMask;
    const uint32_t* oldPc = L->mpSavedPc;
    // Stored before any hook runs, so that a hook asking for the current line sees this
    // instruction; oldPc keeps the previous position for the comparison below.
    L->mpSavedPc = pc;
    if ((mask & LUA_MASKCOUNT) && L->mHookCount == 0) {
        L->mHookCount = L->mBaseHookCount;
        VmCallHook(L, LUA_HOOKCOUNT, -1);
    }
    if (mask & LUA_MASKLINE) {
        VmPrototype* p = FrameProto(L->mpCi);
        int npc = static_cast<int>(pc - p->mpCode) - 1;
        auto lineAt = [&](int at) {
            return (p->mpLineInfo != nullptr && at >= 0 && at < p->mLineInfoCount) ? p->mpLineInfo[at] : 0;
        };
        int newLine = lineAt(npc);
        // Reports a line on entering a function, on a backward jump, or when the line changes. The
        // backward test makes a loop written on one line report every iteration.
        if (npc == 0 || pc <= oldPc || newLine != lineAt(static_cast<int>(oldPc - p->mpCode) - 1))
            VmCallHook(L, LUA_HOOKLINE, newLine);
    }
}

int lua_sethook(lua_State* L, lua_Hook func, int mask, int count) {
    // A missing function or an empty mask switches hooks off entirely, so the two fields never
    // disagree.
    if (func == nullptr || mask == 0) {
        mask = 0;
        func = nullptr;
    }
    L->mpHook = func;
    L->mBaseHookCount = count;
    L->mHookCount = count;
    L->mHookMask = static_cast<uint8_t>(mask);
    return 1;
}

lua_Hook lua_gethook(lua_State* L) { return L->mpHook; }
int lua_gethookmask(lua_State* L) { return L->mHookMask; }
int lua_gethookcount(lua_State* L) { return L->mBaseHookCount; }

int lua_getstack(lua_State* L, int level, lua_Debug* ar) {
    VmCallFrame* ci = L->mpCi;
    for (; level > 0 && ci > L->mpBaseCi; ci--) {
        level--;
        if (VmFrameIsScript(ci))
            level -= ci->mTailCalls;
    }
    if (level == 0 && ci > L->mpBaseCi) {
        ar->i_ci = static_cast<int>(ci - L->mpBaseCi);
        return 1;
    }
    if (level < 0) {
        ar->i_ci = 0;
        return 1;
    }
    return 0;
}

int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar) {
    VmValue fv;
    const VmValue* f = nullptr;
    VmCallFrame* ci = nullptr;
    if (*what == '>') {
        // The function is copied because its stack slot is given up just below.
        fv = L->mpTop[-1];
        f = &fv;
        what++;
        L->mpTop--;
    } else if (ar->i_ci != 0) {
        ci = L->mpBaseCi + ar->i_ci;
        fv = *ci->mpFunc;
        f = &fv;
    }
    int status = AuxGetInfo(L, what, ar, f, ci);
    // The function is pushed before the line table, so when both are requested the table ends up
    // on top.
    if (strchr(what, 'f')) {
        if (f == nullptr)
            VmSetNil(L->mpTop);
        else
            *L->mpTop = *f;
        VmIncrTop(L);
    }
    if (strchr(what, 'L'))
        CollectValidLines(L, f);
    return status;
}

const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n) {
    VmCallFrame* ci = L->mpBaseCi + ar->i_ci;
    const char* name = FindLocal(L, ci, n);
    if (name != nullptr)
        VmPushValue(L, ci->mpBase + (n - 1));
    return name;
}

const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n) {
    VmCallFrame* ci = L->mpBaseCi + ar->i_ci;
    const char* name = FindLocal(L, ci, n);
    if (name == nullptr) {
        // A frame's slots end at the stack top if it is running, otherwise at the function slot of
        // the next frame. An unnamed slot below that limit can still be set.
        VmValue* limit = ci == L->mpCi ? L->mpTop : (ci + 1)->mpFunc;
        if (n >= 1 && n <= limit - ci->mpBase)
            name = "(*temporary)";
    }
    // The new value is popped even when no variable matches, so the stack effect is the same
    // either way.
    L->mpTop--;
    if (name != nullptr)
        ci->mpBase[n - 1] = *L->mpTop;
    return name;
}
