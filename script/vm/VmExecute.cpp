// The interpreter loop. Script-to-script calls and returns re-enter the loop
// instead of recursing on the C stack. Every operation that can raise or
// call out saves pc first (positions and debug information refer to it) and
// reloads base afterwards, since the stack may have moved. The guard counter
// lives in a local and is written back around call-outs.

#include "script/vm/VmExecute.h"

#include "script/vm/VmCall.h"
#include "script/vm/VmDebug.h"
#include "script/vm/VmFunc.h"
#include "script/vm/VmGC.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/VmString.h"
#include "script/vm/VmTable.h"

#include <climits>

namespace {

bool ToNumberInPlace(VmValue* v) {
  VmValue tmp;
  const VmValue* n = VmToNumber(v, &tmp);
  if (n == nullptr) return false;
  VmSetNum(v, VmNum(n));
  return true;
}

}  // namespace

#define VM_RA (base + VmGetA(i))
#define VM_RB (base + VmGetB(i))
#define VM_RKB (VmIsK(VmGetB(i)) ? k + VmIndexK(VmGetB(i)) : base + VmGetB(i))
#define VM_RKC (VmIsK(VmGetC(i)) ? k + VmIndexK(VmGetC(i)) : base + VmGetC(i))
#define VM_SAVE()            \
  do {                       \
    L->mpSavedPc = pc;       \
    g->mGuardCount = guard;  \
  } while (0)
#define VM_RELOAD()          \
  do {                       \
    base = L->mpBase;        \
    guard = g->mGuardCount;  \
  } while (0)
#define VM_PROTECT(x) \
  do {                \
    VM_SAVE();        \
    x;                \
    VM_RELOAD();      \
  } while (0)
#define VM_ARITH(event, op)                                         \
  {                                                                 \
    VmValue* ra = VM_RA;                                            \
    const VmValue* rb = VM_RKB;                                     \
    const VmValue* rc = VM_RKC;                                     \
    if (VmIsNumber(rb) && VmIsNumber(rc)) {                         \
      lua_Number nb = VmNum(rb), nc = VmNum(rc);                    \
      VmSetNum(ra, op);                                             \
    } else {                                                        \
      VM_PROTECT(VmArith(L, ra, rb, rc, event));                    \
    }                                                               \
    continue;                                                       \
  }

void VmExecute(lua_State* L, int nExecCalls) {
  VmGlobalState* g = L->mpG;
  VmClosure* cl;
  VmValue* base;
  VmValue* k;
  const VmInstruction* pc;
  uint32_t guard;
reentry:
  pc = L->mpSavedPc;
  cl = VmCl(L->mpCi->mpFunc);
  base = L->mpBase;
  k = cl->l.mpProto->mpConstants;
  guard = 0;
  for (;;) {
    const VmInstruction i = *pc++;
#ifndef QV_VM_NO_GUARD  // bench-only builds measure the guard's cost
    if (++guard > kVmGuardLimit) {
      L->mpSavedPc = pc;
      g->mGuardCount = guard;
      VmRunError(L, "Infinite Loop Detected");
    }
#endif
    if ((L->mHookMask & (LUA_MASKLINE | LUA_MASKCOUNT)) &&
        (--L->mHookCount == 0 || (L->mHookMask & LUA_MASKLINE))) {
      g->mGuardCount = guard;
      VmTraceExecution(L, pc);
      if (L->mStatus == LUA_YIELD) {
        L->mpSavedPc = pc - 1;
        return;
      }
      VM_RELOAD();
    }
    switch (VmGetOp(i)) {
      case eOpCopy: *VM_RA = *VM_RB; continue;
      case eOpLoadConstant: *VM_RA = k[VmGetBx(i)]; continue;
      case eOpLoadBoolean:
        VmSetBool(VM_RA, VmGetB(i) != 0);
        if (VmGetC(i)) pc++;
        continue;
      case eOpLoadNil: {
        VmValue* ra = VM_RA;
        VmValue* rb = VM_RB;
        do {
          VmSetNil(rb--);
        } while (rb >= ra);
        continue;
      }
      case eOpGetUpvalue: *VM_RA = *cl->l.mpUpvalues[VmGetB(i)]->mpValue; continue;
      case eOpGetGlobal: {
        VmValue* ra = VM_RA;
        const VmValue* key = k + VmGetBx(i);
        VmTable* env = cl->h.mpEnv;
        const VmValue* res = VmTableGetString(env, VmStr(key));
        if (!VmIsNil(res)) {
          *ra = *res;
        } else {
          VmValue gt;
          VmSetTab(&gt, env);
          VM_PROTECT(VmIndex(L, &gt, key, ra));
        }
        continue;
      }
      case eOpIndex: {
        VmValue* ra = VM_RA;
        VmValue* rb = VM_RB;
        const VmValue* rc = VM_RKC;
        if (VmIsTable(rb)) {
          VmTable* h = VmTab(rb);
          const VmValue* res = VmTableGet(h, rc);
          if (!VmIsNil(res) || h->mpMeta == nullptr) {
            *ra = *res;
            continue;
          }
        }
        VM_PROTECT(VmIndex(L, rb, rc, ra));
        continue;
      }
      case eOpSetGlobal: {
        VmValue gt;
        VmSetTab(&gt, cl->h.mpEnv);
        VM_PROTECT(VmNewIndex(L, &gt, k + VmGetBx(i), VM_RA));
        continue;
      }
      case eOpSetUpvalue: {
        VmUpvalue* uv = cl->l.mpUpvalues[VmGetB(i)];
        *uv->mpValue = *VM_RA;
        VmBarrier(L, uv, VM_RA);
        continue;
      }
      case eOpNewIndex: VM_PROTECT(VmNewIndex(L, VM_RA, VM_RKB, VM_RKC)); continue;
      case eOpNewTable: {
        int b = VmGetB(i);
        int c = VmGetC(i);
        VM_SAVE();
        VmSetTab(VM_RA, VmTableNew(L, VmFloatingByteDecode(b), VmFloatingByteDecode(c)));
        VmCheckGC(L);
        VM_RELOAD();
        continue;
      }
      case eOpMethodLookup: {
        VmValue* ra = VM_RA;
        VmValue* rb = VM_RB;
        ra[1] = *rb;
        VM_PROTECT(VmIndex(L, rb, VM_RKC, ra));
        continue;
      }
      case eOpAdd: VM_ARITH(eTmAdd, nb + nc)
      case eOpSubtract: VM_ARITH(eTmSub, nb - nc)
      case eOpMultiply: VM_ARITH(eTmMul, nb * nc)
      case eOpDivide: VM_ARITH(eTmDiv, nb / nc)
      case eOpModulo: VM_ARITH(eTmMod, VmArithOp(eTmMod, nb, nc))
      case eOpPower: VM_ARITH(eTmPow, VmArithOp(eTmPow, nb, nc))
      case eOpNegate: {
        VmValue* ra = VM_RA;
        VmValue* rb = VM_RB;
        if (VmIsNumber(rb))
          VmSetNum(ra, -VmNum(rb));
        else
          VM_PROTECT(VmArith(L, ra, rb, rb, eTmUnm));
        continue;
      }
      case eOpNot: {
        bool res = VmIsFalse(VM_RB);
        VmSetBool(VM_RA, res);
        continue;
      }
      case eOpLength: {
        VmValue* ra = VM_RA;
        const VmValue* rb = VM_RB;
        if (VmIsTable(rb)) {
          VmSetNum(ra, static_cast<lua_Number>(VmTableLength(VmTab(rb))));
        } else if (VmIsString(rb)) {
          VmSetNum(ra, static_cast<lua_Number>(VmStr(rb)->mLen));
        } else {
          VM_SAVE();
          const VmValue* tm = VmGetMetamethodOf(L, rb, eTmLen);
          if (VmIsNil(tm)) VmTypeError(L, rb, "get length of");
          VmValue f = *tm;
          VmValue operand = *rb;
          ptrdiff_t res = VmSaveStack(L, ra);
          L->mpTop[0] = f;
          L->mpTop[1] = operand;
          VmSetNil(&L->mpTop[2]);
          L->mpTop += 3;
          VmCall(L, L->mpTop - 3, 1);
          L->mpTop--;
          *VmRestoreStack(L, res) = *L->mpTop;
          VM_RELOAD();
        }
        continue;
      }
      case eOpConcatenate: {
        int b = VmGetB(i);
        int c = VmGetC(i);
        VM_PROTECT(VmConcat(L, c - b + 1, c); VmCheckGC(L));
        *VM_RA = base[b];
        continue;
      }
      case eOpJump: pc += VmGetSBx(i); continue;
      case eOpEqual: {
        const VmValue* rb = VM_RKB;
        const VmValue* rc = VM_RKC;
        bool eq;
        if (rb->mTag == rc->mTag && VmIsNumber(rb)) {
          eq = VmNum(rb) == VmNum(rc);
        } else {
          VM_PROTECT(eq = VmEquals(L, rb, rc));
        }
        if (eq == (VmGetA(i) != 0)) pc += VmGetSBx(*pc);
        pc++;
        continue;
      }
      case eOpLess: {
        const VmValue* rb = VM_RKB;
        const VmValue* rc = VM_RKC;
        bool lt;
        if (rb->mTag == rc->mTag && VmIsNumber(rb)) {
          lt = VmNum(rb) < VmNum(rc);
        } else {
          VM_PROTECT(lt = VmLessThan(L, rb, rc));
        }
        if (lt == (VmGetA(i) != 0)) pc += VmGetSBx(*pc);
        pc++;
        continue;
      }
      case eOpLessEqual: {
        const VmValue* rb = VM_RKB;
        const VmValue* rc = VM_RKC;
        bool le;
        if (rb->mTag == rc->mTag && VmIsNumber(rb)) {
          le = VmNum(rb) <= VmNum(rc);
        } else {
          VM_PROTECT(le = VmLessEqualValues(L, rb, rc));
        }
        if (le == (VmGetA(i) != 0)) pc += VmGetSBx(*pc);
        pc++;
        continue;
      }
      case eOpTest:
        if (VmIsFalse(VM_RA) != (VmGetC(i) != 0)) pc += VmGetSBx(*pc);
        pc++;
        continue;
      case eOpTestCopy: {
        VmValue* rb = VM_RB;
        if (VmIsFalse(rb) != (VmGetC(i) != 0)) {
          *VM_RA = *rb;
          pc += VmGetSBx(*pc);
        }
        pc++;
        continue;
      }
      case eOpCall: {
        VmValue* ra = VM_RA;
        int b = VmGetB(i);
        int nResults = VmGetC(i) - 1;
        if (b != 0) L->mpTop = ra + b;
        VM_SAVE();
        switch (VmPreCall(L, ra, nResults)) {
          case ePreCallScript: nExecCalls++; goto reentry;
          case ePreCallC:
            if (nResults >= 0) L->mpTop = L->mpCi->mpTop;
            VM_RELOAD();
            continue;
          default: return;
        }
      }
      case eOpTailCall: {
        VmValue* ra = VM_RA;
        int b = VmGetB(i);
        if (b != 0) L->mpTop = ra + b;
        VM_SAVE();
        switch (VmPreCall(L, ra, LUA_MULTRET)) {
          case ePreCallScript: {
            VmCallFrame* ci = L->mpCi - 1;
            VmValue* func = ci->mpFunc;
            VmValue* pfunc = (ci + 1)->mpFunc;
            if (L->mpOpenUpval != nullptr) VmCloseUpvalues(L, ci->mpBase);
            L->mpBase = ci->mpBase = ci->mpFunc + ((ci + 1)->mpBase - pfunc);
            int aux = 0;
            for (; pfunc + aux < L->mpTop; aux++) func[aux] = pfunc[aux];
            ci->mpTop = L->mpTop = func + aux;
            ci->mpSavedPc = L->mpSavedPc;
            ci->mTailCalls++;
            L->mpCi--;
            goto reentry;
          }
          case ePreCallC: VM_RELOAD(); continue;
          default: return;
        }
      }
      case eOpReturn: {
        VmValue* ra = VM_RA;
        int b = VmGetB(i);
        if (b != 0) L->mpTop = ra + b - 1;
        if (L->mpOpenUpval != nullptr) VmCloseUpvalues(L, base);
        VM_SAVE();
        b = VmPostCall(L, ra);
        if (--nExecCalls == 0) return;
        if (b) L->mpTop = L->mpCi->mpTop;
        goto reentry;
      }
      case eOpForStep: {
        VmValue* ra = VM_RA;
        lua_Number step = VmNum(ra + 2);
        lua_Number idx = VmNum(ra) + step;
        lua_Number limit = VmNum(ra + 1);
        if (step > 0 ? idx <= limit : limit <= idx) {
          pc += VmGetSBx(i);
          VmSetNum(ra, idx);
          VmSetNum(ra + 3, idx);
        }
        continue;
      }
      case eOpForSetup: {
        VmValue* ra = VM_RA;
        VM_SAVE();
        if (!ToNumberInPlace(ra)) VmRunError(L, "'for' initial value must be a number");
        if (!ToNumberInPlace(ra + 1)) VmRunError(L, "'for' limit must be a number");
        if (!ToNumberInPlace(ra + 2)) VmRunError(L, "'for' step must be a number");
        VmSetNum(ra, VmNum(ra) - VmNum(ra + 2));
        pc += VmGetSBx(i);
        continue;
      }
      case eOpIteratorStep: {
        VmValue* ra = VM_RA;
        VmValue* cb = ra + 3;
        cb[2] = ra[2];
        cb[1] = ra[1];
        cb[0] = ra[0];
        L->mpTop = cb + 3;
        VM_PROTECT(VmCall(L, cb, VmGetC(i)));
        L->mpTop = L->mpCi->mpTop;
        cb = VM_RA + 3;
        if (!VmIsNil(cb)) {
          cb[-1] = cb[0];
          pc += VmGetSBx(*pc);
        }
        pc++;
        continue;
      }
      case eOpStoreList: {
        VmValue* ra = VM_RA;
        int n = VmGetB(i);
        long long c = VmGetC(i);
        if (n == 0) {
          n = static_cast<int>(L->mpTop - ra) - 1;
          L->mpTop = L->mpCi->mpTop;
        }
        if (c == 0) c = static_cast<long long>(*pc++);
        if (!VmIsTable(ra)) continue;
        VmTable* h = VmTab(ra);
        long long lastWide = (c - 1) * kVmFieldsPerFlush + n;
        VM_SAVE();
        if (lastWide > INT_MAX || lastWide < n) VmRunError(L, "table overflow");
        int last = static_cast<int>(lastWide);
        if (last > h->mArraySize) VmTableResizeArray(L, h, last);
        for (; n > 0; n--) {
          VmValue* val = ra + n;
          *VmTableSetInt(L, h, last--) = *val;
          VmBarrierTable(L, h, val);
        }
        continue;
      }
      case eOpCloseUpvalues: VmCloseUpvalues(L, VM_RA); continue;
      case eOpMakeClosure: {
        VmPrototype* p = cl->l.mpProto->mpProtos[VmGetBx(i)];
        int nup = p->mUpvalueCount;
        VM_SAVE();
        VmClosure* ncl = VmNewScriptClosure(L, nup, cl->h.mpEnv);
        ncl->l.mpProto = p;
        for (int j = 0; j < nup; j++, pc++) {
          if (VmGetOp(*pc) == eOpGetUpvalue)
            ncl->l.mpUpvalues[j] = cl->l.mpUpvalues[VmGetB(*pc)];
          else
            ncl->l.mpUpvalues[j] = VmFindUpvalue(L, base + VmGetB(*pc));
        }
        VmSetCl(VM_RA, ncl);
        L->mpSavedPc = pc;
        VmCheckGC(L);
        VM_RELOAD();
        continue;
      }
      case eOpVarArgs: {
        VmValue* ra = VM_RA;
        int b = VmGetB(i) - 1;
        VmCallFrame* ci = L->mpCi;
        int n = static_cast<int>(ci->mpBase - ci->mpFunc) - cl->l.mpProto->mParamCount - 1;
        if (n < 0) n = 0;
        if (b == LUA_MULTRET) {
          VM_PROTECT(VmCheckStack(L, n));
          ra = VM_RA;
          b = n;
          L->mpTop = ra + n;
        }
        for (int j = 0; j < b; j++) {
          if (j < n)
            ra[j] = *(ci->mpBase - n + j);
          else
            VmSetNil(ra + j);
        }
        continue;
      }
      default: continue;  // the free numbers do nothing
    }
  }
}
