// The C interface over the thread's value stack. Arguments are the caller's
// responsibility: invalid indices are checked by debug assertions only.

#include "script/vm/VmApi.h"

#include "script/vm/VmCall.h"
#include "script/vm/VmChunk.h"
#include "script/vm/VmDebug.h"
#include "script/vm/VmExecute.h"
#include "script/vm/VmFunc.h"
#include "script/vm/VmGC.h"
#include "script/vm/VmString.h"
#include "script/vm/VmTable.h"

#include <cassert>
#include <cstring>

namespace {

// Needs a running function. IndexToAddress and CurrentEnvironment rule out the base frame before
// they call it.
VmClosure* CurrentFunction(lua_State* L) { return VmCl(L->mpCi->mpFunc); }

// Maps an index to the slot it names. A positive index past the top, or an upvalue the function
// lacks, gives the shared kVmNilValue, which IsAbsent recognises. The address may point into the
// stack, so it goes stale when the stack is reallocated.
VmValue* IndexToAddress(lua_State* L, int idx) {
    if (idx > 0) {
        VmValue* o = L->mpBase + (idx - 1);
        if (o >= L->mpTop)
            return const_cast<VmValue*>(&kVmNilValue);
        return o;
    }
    if (idx > LUA_REGISTRYINDEX) {
        assert(idx != 0 && -idx <= L->mpTop - L->mpBase);
        // Index -1 is the slot just below mpTop.
        return L->mpTop + idx;
    }
    switch (idx) {
    case LUA_REGISTRYINDEX:
        return &L->mpG->mRegistry;
    case LUA_ENVIRONINDEX:
        if (L->mpCi == L->mpBaseCi)
            return &L->mGlobals;
        // The environment is a table pointer in the function's header, not a value slot, so a
        // scratch value stands for it. Writing to the scratch would not change the function, which
        // is why lua_replace treats this index apart.
        VmSetTab(&L->mEnvScratch, CurrentFunction(L)->h.mpEnv);
        return &L->mEnvScratch;
    case LUA_GLOBALSINDEX:
        return &L->mGlobals;
    default: {
        if (L->mpCi == L->mpBaseCi)
            return const_cast<VmValue*>(&kVmNilValue);
        VmClosure* func = CurrentFunction(L);
        // lua_upvalueindex(1) is -10003, so n becomes -10002 + 10003 = 1 and selects mUpvalues[0].
        int n = LUA_GLOBALSINDEX - idx;
        return (func->h.mbIsC && n <= func->h.mUpvalueCount) ? &func->c.mUpvalues[n - 1]
                                                             : const_cast<VmValue*>(&kVmNilValue);
    }
    }
}

// Compares addresses, not contents: a real slot that holds nil is present.
inline bool IsAbsent(const VmValue* o) { return o == &kVmNilValue; }

// The environment given to new C closures and userdata: that of the running function, or the
// thread's globals when none runs.
VmTable* CurrentEnvironment(lua_State* L) {
    if (L->mpCi == L->mpBaseCi)
        return VmTab(&L->mGlobals);
    return CurrentFunction(L)->h.mpEnv;
}

// With LUA_MULTRET the results may reach past the frame's limit, so the limit is raised to cover
// them.
void AdjustResults(lua_State* L, int nResults) {
    if (nResults == LUA_MULTRET && L->mpTop >= L->mpCi->mpTop)
        L->mpCi->mpTop = L->mpTop;
}

// Carries the call's arguments through the single pointer that VmProtectedCall passes to CallBody.
struct CallData {
    VmValue* mpFunc;
    int mResults;
};

void CallBody(lua_State* L, void* ud) {
    CallData* c = static_cast<CallData*>(ud);
    VmCall(L, c->mpFunc, c->mResults);
}

// Finds upvalue n, counted from 1. Null means there is no such upvalue and val is untouched; C
// functions have unnamed upvalues, so they answer an empty string instead.
const char* UpvalueOf(VmValue* fi, int n, VmValue** val) {
    if (!VmIsFunction(fi))
        return nullptr;
    VmClosure* cl = VmCl(fi);
    if (cl->h.mbIsC) {
        if (!(1 <= n && n <= cl->h.mUpvalueCount))
            return nullptr;
        *val = &cl->c.mUpvalues[n - 1];
        return "";
    }
    VmPrototype* p = cl->l.mpProto;
    // The range comes from the name list, so a function without stored names reports no upvalues.
    if (!(1 <= n && n <= p->mUpvalueNameCount))
        return nullptr;
    *val = cl->l.mpUpvalues[n - 1]->mpValue;
    return p->mpUpvalueNames[n - 1]->Data();
}

} // namespace

// The handler belongs to the global state, so all its threads share it. The old one is returned so
// that the caller can put it back.
lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf) {
    lua_CFunction old = L->mpG->mpPanic;
    L->mpG->mpPanic = panicf;
    return old;
}

lua_State* lua_newthread(lua_State* L) {
    // The collection check comes before the thread is made, and the thread goes on the stack at
    // once, where the collector can find it.
    VmCheckGC(L);
    lua_State* L1 = VmNewThread(L);
    VmSetTh(L->mpTop, L1);
    VmIncrTop(L);
    return L1;
}

// Moves the top n values and keeps their order: with a, b, c and n = 2, b and c move and a stays.
// The receiver must already have room, and both threads must belong to one state.
void lua_xmove(lua_State* from, lua_State* to, int n) {
    if (from == to)
        return;
    from->mpTop -= n;
    for (int i = 0; i < n; i++)
        *to->mpTop++ = from->mpTop[i];
}

void lua_setlevel(lua_State* from, lua_State* to) { to->mCCalls = from->mCCalls; }

int lua_status(lua_State* L) { return L->mStatus; }

int lua_gettop(lua_State* L) { return static_cast<int>(L->mpTop - L->mpBase); }

void lua_settop(lua_State* L, int idx) {
    if (idx >= 0) {
        // Slots above the old top may hold leftovers, so growing fills them with nil.
        while (L->mpTop < L->mpBase + idx)
            VmSetNil(L->mpTop++);
        L->mpTop = L->mpBase + idx;
    } else {
        // Index -1 changes nothing and -2 drops one value, which is how lua_pop(L, 1) works.
        L->mpTop += idx + 1;
    }
}

void lua_pushvalue(lua_State* L, int idx) {
    VmCopy(L->mpTop, IndexToAddress(L, idx));
    VmIncrTop(L);
}

// Closes the gap by moving the values above idx down one slot, so idx must name a real stack slot,
// not a pseudo-index.
void lua_remove(lua_State* L, int idx) {
    VmValue* p = IndexToAddress(L, idx);
    while (++p < L->mpTop)
        p[-1] = p[0];
    L->mpTop--;
}

void lua_insert(lua_State* L, int idx) {
    VmValue* p = IndexToAddress(L, idx);
    // The first step copies the top value into the free slot above it, which keeps it while the
    // rest shift up. Inserting at 1 turns a, b, c into c, a, b.
    for (VmValue* q = L->mpTop; q > p; q--)
        q[0] = q[-1];
    VmCopy(p, L->mpTop);
}

void lua_replace(lua_State* L, int idx) {
    if (idx == LUA_ENVIRONINDEX && L->mpCi == L->mpBaseCi)
        VmRunError(L, "no calling environment");
    VmValue* o = IndexToAddress(L, idx);
    if (idx == LUA_ENVIRONINDEX) {
        VmClosure* func = CurrentFunction(L);
        func->h.mpEnv = VmTab(L->mpTop - 1);
        // The collector may already have passed the function, so it must be told of the new
        // reference.
        VmBarrierObj(L, &func->h, func->h.mpEnv);
    } else {
        *o = L->mpTop[-1];
        // Indices below LUA_GLOBALSINDEX are upvalues, held by the closure rather than the stack,
        // so this store needs a barrier too.
        if (idx < LUA_GLOBALSINDEX)
            VmBarrier(L, &CurrentFunction(L)->h, L->mpTop - 1);
    }
    L->mpTop--;
}

// Answers 0 instead of raising when the frame would exceed kVmMaxCStack slots, counting those
// already in use.
int lua_checkstack(lua_State* L, int size) {
    if (size > kVmMaxCStack || (L->mpTop - L->mpBase + size) > kVmMaxCStack)
        return 0;
    if (size > 0) {
        VmCheckStack(L, size);
        // Stack memory alone is not enough: the frame's own limit must also cover the new slots.
        if (L->mpCi->mpTop < L->mpTop + size)
            L->mpCi->mpTop = L->mpTop + size;
    }
    return 1;
}

int lua_type(lua_State* L, int idx) {
    VmValue* o = IndexToAddress(L, idx);
    // Tells a missing argument (LUA_TNONE) from one passed as nil (LUA_TNIL).
    return IsAbsent(o) ? LUA_TNONE : o->mTag;
}

const char* lua_typename(lua_State*, int t) { return VmTypeName(t); }

int lua_iscfunction(lua_State* L, int idx) {
    VmValue* o = IndexToAddress(L, idx);
    return VmIsFunction(o) && VmCl(o)->h.mbIsC;
}

// Strings that read as numbers count too. The conversion goes into a local, so the stack value
// keeps its type.
int lua_isnumber(lua_State* L, int idx) {
    VmValue n;
    return VmToNumber(IndexToAddress(L, idx), &n) != nullptr;
}

int lua_isstring(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}

int lua_isuserdata(lua_State* L, int idx) {
    VmValue* o = IndexToAddress(L, idx);
    return o->mTag == LUA_TUSERDATA || o->mTag == LUA_TLIGHTUSERDATA;
}

// Absent values equal nothing, not even each other. No metamethod runs, unlike in lua_equal.
int lua_rawequal(lua_State* L, int i1, int i2) {
    VmValue* o1 = IndexToAddress(L, i1);
    VmValue* o2 = IndexToAddress(L, i2);
    return (IsAbsent(o1) || IsAbsent(o2)) ? 0 : VmRawEqual(o1, o2);
}

int lua_equal(lua_State* L, int i1, int i2) {
    VmValue* o1 = IndexToAddress(L, i1);
    VmValue* o2 = IndexToAddress(L, i2);
    return (IsAbsent(o1) || IsAbsent(o2)) ? 0 : VmEquals(L, o1, o2);
}

int lua_lessthan(lua_State* L, int i1, int i2) {
    VmValue* o1 = IndexToAddress(L, i1);
    VmValue* o2 = IndexToAddress(L, i2);
    return (IsAbsent(o1) || IsAbsent(o2)) ? 0 : VmLessThan(L, o1, o2);
}

// Zero also stands for a value that does not convert; lua_isnumber tells the two apart.
lua_Number lua_tonumber(lua_State* L, int idx) {
    VmValue n;
    const VmValue* o = VmToNumber(IndexToAddress(L, idx), &n);
    return o != nullptr ? VmNum(o) : 0;
}

lua_Integer lua_tointeger(lua_State* L, int idx) {
    VmValue n;
    const VmValue* o = VmToNumber(IndexToAddress(L, idx), &n);
    return o != nullptr ? VmNumberToInteger(VmNum(o)) : 0;
}

// Just nil, false and absent values are false; the number 0 and the empty string are true.
int lua_toboolean(lua_State* L, int idx) { return !VmIsFalse(IndexToAddress(L, idx)); }

const char* lua_tolstring(lua_State* L, int idx, size_t* len) {
    VmValue* o = IndexToAddress(L, idx);
    if (!VmIsString(o)) {
        // A number is turned into a string in its own slot. Doing this to a key during a lua_next
        // traversal would confuse the next step.
        if (!VmNumberToString(L, o)) {
            if (len != nullptr)
                *len = 0;
            return nullptr;
        }
        VmCheckGC(L);
        o = IndexToAddress(L, idx); // the collector may have moved the stack
    }
    if (len != nullptr)
        *len = VmStr(o)->mLen;
    // The characters belong to the string object, so the pointer holds as long as that string
    // stays reachable.
    return VmStrData(o);
}

size_t lua_objlen(lua_State* L, int idx) {
    VmValue* o = IndexToAddress(L, idx);
    switch (o->mTag) {
    case LUA_TSTRING:
        return VmStr(o)->mLen;
    case LUA_TUSERDATA:
        return VmToUserdata(VmGc(o))->mLen;
    case LUA_TTABLE:
        return static_cast<size_t>(VmTableLength(VmTab(o)));
    case LUA_TNUMBER:
        // As in lua_tolstring, the number in the slot becomes a string.
        return VmNumberToString(L, o) ? VmStr(o)->mLen : 0;
    default:
        return 0;
    }
}

lua_CFunction lua_tocfunction(lua_State* L, int idx) {
    VmValue* o = IndexToAddress(L, idx);
    return (VmIsFunction(o) && VmCl(o)->h.mbIsC) ? VmCl(o)->c.mpFunction : nullptr;
}

void* lua_touserdata(lua_State* L, int idx) {
    VmValue* o = IndexToAddress(L, idx);
    switch (o->mTag) {
    case LUA_TUSERDATA:
        return VmToUserdata(VmGc(o))->Data();
    case LUA_TLIGHTUSERDATA:
        return o->mU.mpPtr;
    default:
        return nullptr;
    }
}

lua_State* lua_tothread(lua_State* L, int idx) {
    VmValue* o = IndexToAddress(L, idx);
    return o->mTag == LUA_TTHREAD ? VmTh(o) : nullptr;
}

// Useful for identity, not access: strings, numbers, booleans and nil give null.
const void* lua_topointer(lua_State* L, int idx) {
    VmValue* o = IndexToAddress(L, idx);
    switch (o->mTag) {
    case LUA_TTABLE:
    case LUA_TFUNCTION:
    case LUA_TTHREAD:
        return VmGc(o);
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA:
        return lua_touserdata(L, idx);
    default:
        return nullptr;
    }
}

// Like the other pushes, this does not grow the stack; the caller reserves room with
// lua_checkstack.
void lua_pushnil(lua_State* L) {
    VmSetNil(L->mpTop);
    VmIncrTop(L);
}

void lua_pushnumber(lua_State* L, lua_Number n) {
    VmSetNum(L->mpTop, n);
    VmIncrTop(L);
}

void lua_pushinteger(lua_State* L, lua_Integer n) {
    // Integers have no type of their own in a script; the value is stored as a float.
    VmSetNum(L->mpTop, static_cast<lua_Number>(n));
    VmIncrTop(L);
}

void lua_pushlstring(lua_State* L, const char* s, size_t len) {
    // Collecting first means the string made next cannot be swept before it is on the stack.
    VmCheckGC(L);
    VmSetStr(L->mpTop, VmStringIntern(L, s, len));
    VmIncrTop(L);
}

// Null becomes nil. The length is taken up to the first zero byte, so binary data needs
// lua_pushlstring.
void lua_pushstring(lua_State* L, const char* s) {
    if (s == nullptr)
        lua_pushnil(L);
    else
        lua_pushlstring(L, s, strlen(s));
}

const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
    VmCheckGC(L);
    return VmPushVFormatted(L, fmt, argp);
}

const char* lua_pushfstring(lua_State* L, const char* fmt, ...) {
    VmCheckGC(L);
    va_list args;
    va_start(args, fmt);
    const char* s = VmPushVFormatted(L, fmt, args);
    va_end(args);
    return s;
}

void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n) {
    VmCheckGC(L);
    // The n values stay on the stack while the closure is allocated, which keeps them reachable.
    VmClosure* cl = VmNewCClosure(L, n, CurrentEnvironment(L));
    cl->c.mpFunction = fn;
    L->mpTop -= n;
    // Values keep their push order: after pushing a and b with n = 2, a is upvalue 1 and b is
    // upvalue 2.
    while (n--)
        cl->c.mUpvalues[n] = L->mpTop[n];
    VmSetCl(L->mpTop, cl);
    VmIncrTop(L);
}

void lua_pushboolean(lua_State* L, int b) {
    VmSetBool(L->mpTop, b != 0);
    VmIncrTop(L);
}

void lua_pushlightuserdata(lua_State* L, void* p) {
    VmSetLight(L->mpTop, p);
    VmIncrTop(L);
}

int lua_pushthread(lua_State* L) {
    VmSetTh(L->mpTop, L);
    VmIncrTop(L);
    // Answers 1 when this is the state's main thread.
    return L->mpG->mpMainThread == L;
}

void lua_gettable(lua_State* L, int idx) {
    VmValue* t = IndexToAddress(L, idx);
    // The result replaces the key, so the height stays the same.
    VmIndex(L, t, L->mpTop - 1, L->mpTop - 1);
}

void lua_getfield(lua_State* L, int idx, const char* k) {
    VmValue* t = IndexToAddress(L, idx);
    VmValue key;
    VmSetStr(&key, VmStringNew(L, k));
    VmIndex(L, t, &key, L->mpTop);
    VmIncrTop(L);
}

// Skips metamethods and does not check the type: idx must hold a table, as for the other raw
// calls.
void lua_rawget(lua_State* L, int idx) {
    VmValue* t = IndexToAddress(L, idx);
    VmCopy(&L->mpTop[-1], VmTableGet(VmTab(t), L->mpTop - 1));
}

void lua_rawgeti(lua_State* L, int idx, int n) {
    VmValue* t = IndexToAddress(L, idx);
    VmCopy(L->mpTop, VmTableGetInt(VmTab(t), n));
    VmIncrTop(L);
}

lua_FixedKey lua_fixkey(lua_State* L, int idx) {
    lua_FixedKey key;
    VmValue* o = IndexToAddress(L, idx);
    if (!VmIsString(o))
        return key;
    // The key holds a bare pointer the collector cannot see, so the string itself is exempted from
    // collection.
    VmFix(VmGc(o));
    key.mpString = VmStr(o);
    // The owner is the global state, so the key works on all threads of that state. An empty key
    // has a null owner and is refused.
    key.mpOwner = L->mpG;
    return key;
}

int lua_numberfields(lua_State* L, int idx, const lua_FixedKey* keys, int count, lua_Number* out) {
    const VmValue* t = IndexToAddress(L, idx);
    if (!VmIsTable(t))
        return 0;
    VmTable* h = VmTab(t);
    int i = 0;
    for (; i < count && keys[i].mpOwner == L->mpG; ++i) {
        const VmValue* v = VmTableGetStringFast(h, static_cast<const VmString*>(keys[i].mpString));
        // The field may be missing or come from a metamethod, and the caller has to settle that.
        // If x is present and y is not, the answer is 1.
        if (VmIsNil(v))
            break;
        if (VmIsNumber(v)) {
            out[i] = VmNum(v);
            continue;
        }
        VmValue n;
        v = VmToNumber(v, &n);
        // A value that does not convert is read as 0 and still counts, so it does not stop the
        // loop.
        out[i] = v != nullptr ? VmNum(v) : 0;
    }
    return i;
}

int lua_setnumberfields(lua_State* L, int idx, const lua_FixedKey* keys, int count, const lua_Number* values) {
    const VmValue* t = IndexToAddress(L, idx);
    if (!VmIsTable(t))
        return 0;
    VmTable* h = VmTab(t);
    int i = 0;
    for (; i < count && keys[i].mpOwner == L->mpG; ++i) {
        VmString* s = static_cast<VmString*>(keys[i].mpString);
        const VmValue* found = VmTableGetStringFast(h, s);
        // A nil field with a __newindex handler must go through that handler, so writing stops
        // before this key.
        if (VmIsNil(found) && VmGetMetamethod(L, h->mpMeta, eTmNewIndex) != nullptr)
            break;
        VmValue* slot;
        // The shared nil's address means the table has no node for the key. A node that merely
        // holds nil has another address and is reused below.
        if (found == &kVmNilValue) {
            VmValue key;
            VmSetStr(&key, s);
            slot = VmTableInsert(L, h, &key);
        } else {
            h->mFlags = 0; // as any store through the table's setter
            slot = const_cast<VmValue*>(found);
        }
        // A number is not a collected object, so the store needs no barrier.
        VmSetNum(slot, values[i]);
    }
    return i;
}

int lua_newnumbertable(lua_State* L, const lua_FixedKey* keys, int count, const lua_Number* values) {
    VmCheckGC(L);
    // Room for count fields is reserved at once, so the inserts below need not grow the table.
    VmTable* h = VmTableNew(L, 0, count);
    // The table goes on the stack before the inserts, which may allocate memory.
    VmSetTab(L->mpTop, h);
    VmIncrTop(L);
    // No metatable, and none of the keys is in it yet: each store makes its key's node, in order.
    int i = 0;
    // A key from another state ends the loop early; the table stays on the stack with the fields
    // written so far.
    for (; i < count && keys[i].mpOwner == L->mpG; ++i) {
        VmValue key;
        VmSetStr(&key, static_cast<VmString*>(keys[i].mpString));
        VmSetNum(VmTableInsert(L, h, &key), values[i]);
    }
    return i;
}

// The two sizes are hints for preallocation; the table can still grow.
void lua_createtable(lua_State* L, int narr, int nrec) {
    VmCheckGC(L);
    VmSetTab(L->mpTop, VmTableNew(L, narr, nrec));
    VmIncrTop(L);
}

// Pushes nothing when it answers 0, so the caller must test the result before popping.
int lua_getmetatable(lua_State* L, int objindex) {
    VmValue* obj = IndexToAddress(L, objindex);
    if (IsAbsent(obj))
        return 0;
    VmTable* mt = VmGetMetatableOf(L, obj);
    if (mt == nullptr)
        return 0;
    VmSetTab(L->mpTop, mt);
    VmIncrTop(L);
    return 1;
}

void lua_getfenv(lua_State* L, int idx) {
    VmValue* o = IndexToAddress(L, idx);
    switch (o->mTag) {
    case LUA_TFUNCTION:
        VmSetTab(L->mpTop, VmCl(o)->h.mpEnv);
        break;
    case LUA_TUSERDATA:
        VmSetTab(L->mpTop, VmToUserdata(VmGc(o))->mpEnv);
        break;
    case LUA_TTHREAD:
        *L->mpTop = VmTh(o)->mGlobals;
        break;
    default:
        // Other types push nil, so the stack grows by one in all cases.
        VmSetNil(L->mpTop);
        break;
    }
    VmIncrTop(L);
}

void lua_settable(lua_State* L, int idx) {
    VmValue* t = IndexToAddress(L, idx);
    // The key lies below its value. This may run a __newindex handler, and both are popped
    // afterwards.
    VmNewIndex(L, t, L->mpTop - 2, L->mpTop - 1);
    L->mpTop -= 2;
}

void lua_setfield(lua_State* L, int idx, const char* k) {
    VmValue* t = IndexToAddress(L, idx);
    VmValue key;
    VmSetStr(&key, VmStringNew(L, k));
    VmNewIndex(L, t, &key, L->mpTop - 1);
    L->mpTop--;
}

void lua_rawset(lua_State* L, int idx) {
    VmValue* t = IndexToAddress(L, idx);
    VmTable* h = VmTab(t);
    *VmTableSet(L, h, L->mpTop - 2) = L->mpTop[-1];
    // The table may already have been scanned in this collection, so the collector must learn of
    // the stored value.
    VmBarrierTable(L, h, L->mpTop - 1);
    L->mpTop -= 2;
}

void lua_rawseti(lua_State* L, int idx, int n) {
    VmValue* t = IndexToAddress(L, idx);
    VmTable* h = VmTab(t);
    *VmTableSetInt(L, h, n) = L->mpTop[-1];
    VmBarrierTable(L, h, L->mpTop - 1);
    L->mpTop--;
}

int lua_setmetatable(lua_State* L, int objindex) {
    VmValue* obj = IndexToAddress(L, objindex);
    // Nil on top removes the metatable.
    VmTable* mt = VmIsNil(L->mpTop - 1) ? nullptr : VmTab(L->mpTop - 1);
    switch (obj->mTag) {
    case LUA_TTABLE:
        VmTab(obj)->mpMeta = mt;
        if (mt != nullptr)
            VmBarrierTableObj(L, VmTab(obj), mt);
        break;
    case LUA_TUSERDATA:
        VmToUserdata(VmGc(obj))->mpMeta = mt;
        if (mt != nullptr)
            VmBarrierObj(L, VmGc(obj), mt);
        break;
    default:
        // Types other than tables and userdata have one metatable per type: setting it through one
        // string affects all strings of the state.
        L->mpG->mpMetaTables[obj->mTag] = mt;
        break;
    }
    L->mpTop--;
    return 1;
}

int lua_setfenv(lua_State* L, int idx) {
    VmValue* o = IndexToAddress(L, idx);
    VmTable* env = VmTab(L->mpTop - 1);
    int res = 1;
    switch (o->mTag) {
    case LUA_TFUNCTION:
        VmCl(o)->h.mpEnv = env;
        break;
    case LUA_TUSERDATA:
        VmToUserdata(VmGc(o))->mpEnv = env;
        break;
    case LUA_TTHREAD:
        VmSetTab(&VmTh(o)->mGlobals, env);
        break;
    default:
        res = 0;
        break;
    }
    // The barrier needs a collected object, so it is skipped for the types refused above. The
    // table is popped either way.
    if (res)
        VmBarrierObj(L, VmGc(o), env);
    L->mpTop--;
    return res;
}

void lua_call(lua_State* L, int nargs, int nresults) {
    // The function lies below its arguments: with two arguments it is three slots under the top.
    VmValue* func = L->mpTop - (nargs + 1);
    VmCall(L, func, nresults);
    AdjustResults(L, nresults);
}

int lua_pcall(lua_State* L, int nargs, int nresults, int errfunc) {
    // Stack positions are passed as offsets, because the call may reallocate the stack. Offset 0
    // means no error handler.
    ptrdiff_t func = errfunc == 0 ? 0 : VmSaveStack(L, IndexToAddress(L, errfunc));
    CallData c{L->mpTop - (nargs + 1), nresults};
    int status = VmProtectedCall(L, CallBody, &c, VmSaveStack(L, c.mpFunc), func);
    AdjustResults(L, nresults);
    return status;
}

int lua_load(lua_State* L, lua_Reader reader, void* data, const char* chunkname) {
    if (chunkname == nullptr)
        chunkname = "?";
    VmReader z;
    VmReaderInit(L, &z, reader, data);
    // Syntax errors come back as a status rather than being raised.
    return VmProtectedParse(L, &z, chunkname);
}

int lua_dump(lua_State* L, lua_Writer writer, void* data) {
    // Takes the function on top and leaves it there; C functions have no code to dump and answer
    // 1.
    VmValue* o = L->mpTop - 1;
    if (!VmIsScriptFunction(o))
        return 1;
    return VmDump(L, VmCl(o)->l.mpProto, writer, data, 0);
}

int lua_gc(lua_State* L, int what, int data) {
    VmGlobalState* g = L->mpG;
    switch (what) {
    case LUA_GCSTOP:
        // The threshold is set so high that the byte total does not reach it, which holds off
        // automatic collection.
        g->mThreshold = static_cast<size_t>(-1) - 1;
        return 0;
    case LUA_GCRESTART:
        // With the threshold at the current total, collection is due at the next check.
        g->mThreshold = g->mTotalBytes;
        return 0;
    case LUA_GCCOLLECT:
        VmFullGC(L);
        return 0;
    case LUA_GCCOUNT:
        return static_cast<int>(g->mTotalBytes >> 10);
    case LUA_GCCOUNTB:
        // The remainder that LUA_GCCOUNT leaves out: 2500 bytes are reported as 2 and 452.
        return static_cast<int>(g->mTotalBytes & 0x3ff);
    case LUA_GCSTEP: {
        size_t a = data > 0 ? static_cast<size_t>(data) << 10 : 0;
        // Data is in kilobytes. With 100 KB in use and a step of 10, the threshold drops to 90 KB,
        // so the loop has work to do; a step larger than the total gives 0 instead of wrapping
        // around.
        g->mThreshold = a <= g->mTotalBytes ? g->mTotalBytes - a : 0;
        while (g->mThreshold <= g->mTotalBytes) {
            VmGCStep(L);
            // Answering 1 tells the caller that a collection cycle has finished.
            if (g->mGcState == eGcPause)
                return 1;
        }
        return 0;
    }
    case LUA_GCSETPAUSE: {
        int res = g->mPause;
        g->mPause = data;
        return res;
    }
    case LUA_GCSETSTEPMUL: {
        int res = g->mStepMul;
        g->mStepMul = data;
        return res;
    }
    default:
        return -1;
    }
}

// The error value is the one on top of the stack. Control does not come back, so no return value
// is needed.
int lua_error(lua_State* L) { VmErrorMessage(L); }

int lua_next(lua_State* L, int idx) {
    VmValue* t = IndexToAddress(L, idx);
    // The key on top is replaced by the next key and its value is written above it. A nil key
    // starts the traversal; at the end the key is popped and 0 returned.
    int more = VmTableNext(L, VmTab(t), L->mpTop - 1);
    if (more)
        VmIncrTop(L);
    else
        L->mpTop--;
    return more;
}

// For n = 1 the value is left as it is, and for n = 0 an empty string is pushed.
void lua_concat(lua_State* L, int n) {
    if (n >= 2) {
        VmCheckGC(L);
        VmConcat(L, n, static_cast<int>(L->mpTop - L->mpBase) - 1);
        // The n operands give way to one result: joining three values lowers the top by two.
        L->mpTop -= n - 1;
    } else if (n == 0) {
        VmSetStr(L->mpTop, VmStringIntern(L, "", 0));
        VmIncrTop(L);
    }
}

// The collector owns the block, so the pointer is good while the userdata stays reachable.
void* lua_newuserdata(lua_State* L, size_t size) {
    VmCheckGC(L);
    VmUserdata* u = VmNewUserdata(L, size, CurrentEnvironment(L));
    VmSetObj(L->mpTop, u, LUA_TUSERDATA);
    VmIncrTop(L);
    return u->Data();
}

// Pushes the value if the upvalue exists; on null the stack is unchanged.
const char* lua_getupvalue(lua_State* L, int funcindex, int n) {
    VmValue* val = nullptr;
    const char* name = UpvalueOf(IndexToAddress(L, funcindex), n, &val);
    if (name != nullptr) {
        VmCopy(L->mpTop, val);
        VmIncrTop(L);
    }
    return name;
}

const char* lua_setupvalue(lua_State* L, int funcindex, int n) {
    VmValue* fi = IndexToAddress(L, funcindex);
    VmValue* val = nullptr;
    const char* name = UpvalueOf(fi, n, &val);
    if (name != nullptr) {
        // The value is popped on success alone; when null is returned it is still on the stack.
        L->mpTop--;
        VmCopy(val, L->mpTop);
        // The popped slot still holds the value, so it can be read here.
        VmBarrier(L, VmGc(fi), L->mpTop);
    }
    return name;
}
