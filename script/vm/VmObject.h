#pragma once
// The machine's value model: tagged values, the common object header and the
// collectable records (strings, tables, closures, upvalues, prototypes,
// userdata, threads). Every collectable object starts with VmGCObject and is
// linked in exactly one collector list (a root list, a string bucket, the
// open-upvalue list or the finalization list).

#include "script/vm/VmApi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

struct VmGlobalState;
struct VmTable;
struct VmString;
struct VmPrototype;
struct VmUpvalue;
struct VmRecover;
union VmClosure;

// Internal tags beyond the public ones.
enum : int {
    kVmTagProto = 9,
    kVmTagUpval = 10,
    kVmTagDeadKey = 11,
};

// The header's 16 bytes end with six that a derived record's own fields could not use (they
// start at offset 16): tables keep their small fields there, so a table record is 64 bytes.
struct VmGCObject {
    VmGCObject* mpNext;
    uint8_t mTag;
    uint8_t mMarked;
    uint8_t mFlags;     // tables: bit e set: no field for event e (events 0..4)
    uint8_t mLog2Size;  // tables: log2 of the node count
    uint32_t mNodeMask; // tables: node count - 1
};

union VmPayload {
    VmGCObject* mpGc;
    void* mpPtr;
    lua_Number mNumber;
    int mBool;
};

static_assert(sizeof(VmPayload) == 8, "a payload is one 8-byte word");

struct VmValue {
    VmPayload mU;
    int mTag;
};

// Value accessors. Kept as inline functions so the interpreter stays tight.
inline bool VmIsNil(const VmValue* v) { return v->mTag == LUA_TNIL; }
inline bool VmIsNumber(const VmValue* v) { return v->mTag == LUA_TNUMBER; }
inline bool VmIsString(const VmValue* v) { return v->mTag == LUA_TSTRING; }
inline bool VmIsTable(const VmValue* v) { return v->mTag == LUA_TTABLE; }
inline bool VmIsFunction(const VmValue* v) { return v->mTag == LUA_TFUNCTION; }
inline bool VmIsCollectable(const VmValue* v) { return v->mTag >= LUA_TSTRING; }
inline bool VmIsFalse(const VmValue* v) { return v->mTag == LUA_TNIL || (v->mTag == LUA_TBOOLEAN && v->mU.mBool == 0); }
inline lua_Number VmNum(const VmValue* v) { return v->mU.mNumber; }
inline VmGCObject* VmGc(const VmValue* v) { return v->mU.mpGc; }
inline VmString* VmStr(const VmValue* v) { return reinterpret_cast<VmString*>(v->mU.mpGc); }
inline VmTable* VmTab(const VmValue* v) { return reinterpret_cast<VmTable*>(v->mU.mpGc); }
inline VmClosure* VmCl(const VmValue* v) { return reinterpret_cast<VmClosure*>(v->mU.mpGc); }
inline lua_State* VmTh(const VmValue* v) { return reinterpret_cast<lua_State*>(v->mU.mpGc); }

inline void VmSetNil(VmValue* v) { v->mTag = LUA_TNIL; }
// Every payload store writes all 8 bytes, and every copy reads them with one
// 8-byte load: a load wider than the store before it could not be forwarded
// from that store and would wait for it to reach the cache. A number's upper
// 4 bytes are whatever its register held (nothing reads them); on x86-64 they
// are stored straight from the vector register, so a number stored and read
// back in a chain of arithmetic costs no more than a 4-byte store.
inline void VmSetNum(VmValue* v, lua_Number n) {
#if defined(__x86_64__) && defined(__GNUC__)
    __asm__("movq %1, %0" : "=m"(v->mU) : "x"(n));
#else
    uint32_t bits;
    memcpy(&bits, &n, sizeof(bits));
    const uint64_t word = bits;
    memcpy(&v->mU, &word, sizeof(word));
#endif
    v->mTag = LUA_TNUMBER;
}
inline void VmSetBool(VmValue* v, int b) {
    const uint64_t word = static_cast<uint32_t>(b);
    memcpy(&v->mU, &word, sizeof(word));
    v->mTag = LUA_TBOOLEAN;
}
inline void VmSetLight(VmValue* v, void* p) {
    v->mU.mpPtr = p;
    v->mTag = LUA_TLIGHTUSERDATA;
}
inline void VmSetObj(VmValue* v, const void* o, int tag) {
    v->mU.mpGc = static_cast<VmGCObject*>(const_cast<void*>(o));
    v->mTag = tag;
}
inline void VmSetStr(VmValue* v, const VmString* s) { VmSetObj(v, s, LUA_TSTRING); }
inline void VmSetTab(VmValue* v, const VmTable* t) { VmSetObj(v, t, LUA_TTABLE); }
inline void VmSetCl(VmValue* v, const VmClosure* c) { VmSetObj(v, c, LUA_TFUNCTION); }
inline void VmSetTh(VmValue* v, const lua_State* t) { VmSetObj(v, t, LUA_TTHREAD); }
// The payload word and the tag, each read with the width it was stored with
// (see VmSetNum): one 16-byte load spanning both stores could not be forwarded.
inline void VmCopy(VmValue* dst, const VmValue* src) {
    uint64_t word;
    memcpy(&word, &src->mU, sizeof(word));
    memcpy(&dst->mU, &word, sizeof(word));
    dst->mTag = src->mTag;
}

extern const VmValue kVmNilValue;

struct VmString : VmGCObject {
    uint8_t mReserved; // non-zero for the language's reserved words
    uint32_t mHash;
    size_t mLen;
    char* Data() { return reinterpret_cast<char*>(this + 1); }
    const char* Data() const { return reinterpret_cast<const char*>(this + 1); }
};
inline const char* VmStrData(const VmValue* v) { return VmStr(v)->Data(); }

struct alignas(16) VmUserdata : VmGCObject {
    VmTable* mpMeta;
    VmTable* mpEnv;
    size_t mLen;
    void* Data() { return reinterpret_cast<void*>(this + 1); }
};

struct VmTableNode {
    VmValue mValue;
    VmValue mKey;
    VmTableNode* mpNext;
};

// The flags, the node count's log2 and the node mask are in the header (VmGCObject).
struct VmTable : VmGCObject {
    VmTable* mpMeta;
    VmValue* mpArray;
    VmTableNode* mpNode;
    VmTableNode* mpLastFree;
    VmGCObject* mpGcList;
    int mArraySize;
    uint32_t mLengthHint; // the last `#` answer from the array part
};

struct VmLocalVar {
    VmString* mpName;
    int mStartPc; // first instruction where the local is active
    int mEndPc;   // first instruction where it is no longer active
};

// Vararg flags of a prototype.
enum : uint8_t {
    kVmVarargHasArg = 1,
    kVmVarargIsVararg = 2,
    kVmVarargNeedsArg = 4,
};

// What a call reads (constants, code, the counts below) shares the first cache line.
struct VmPrototype : VmGCObject {
    VmValue* mpConstants;
    uint32_t* mpCode;
    uint8_t mUpvalueCount;
    uint8_t mParamCount;
    uint8_t mVarargFlags;
    uint8_t mMaxStack;
    uint8_t mSpecialized; // the code holds specialised forms (VmSpecializeCode)
    VmPrototype** mpProtos;
    int* mpLineInfo;
    VmLocalVar* mpLocals;
    VmString** mpUpvalueNames;
    VmString* mpSource;
    int mUpvalueNameCount;
    int mConstantCount;
    int mCodeCount;
    int mLineInfoCount;
    int mProtoCount;
    int mLocalCount;
    int mLineDefined;
    int mLastLineDefined;
    VmGCObject* mpGcList;
};
// The heap figures count prototypes by this size.
static_assert(sizeof(void*) != 8 || sizeof(VmPrototype) == 120, "prototype size changed");

struct VmUpvalue : VmGCObject {
    VmValue* mpValue; // points into a stack while open, at mClosed when closed
    union {
        VmValue mClosed;
        struct {
            VmUpvalue* mpPrev;
            VmUpvalue* mpNext;
        } mLink; // the global list of open upvalues
    };
};

struct VmClosureHeader : VmGCObject {
    uint8_t mbIsC;
    uint8_t mUpvalueCount;
    VmGCObject* mpGcList;
    VmTable* mpEnv;
};

struct VmCClosure : VmClosureHeader {
    lua_CFunction mpFunction;
    VmValue mUpvalues[1];
};

struct VmScriptClosure : VmClosureHeader {
    VmPrototype* mpProto;
    VmUpvalue* mpUpvalues[1];
};

union VmClosure {
    VmClosureHeader h;
    VmCClosure c;
    VmScriptClosure l;
};

inline size_t VmCClosureSize(int n) { return sizeof(VmCClosure) + sizeof(VmValue) * (n > 0 ? n - 1 : 0); }
inline size_t VmScriptClosureSize(int n) { return sizeof(VmScriptClosure) + sizeof(VmUpvalue*) * (n > 0 ? n - 1 : 0); }
inline bool VmIsScriptFunction(const VmValue* v) { return v->mTag == LUA_TFUNCTION && !VmCl(v)->h.mbIsC; }

struct VmCallFrame {
    VmValue* mpBase;
    VmValue* mpFunc;
    VmValue* mpTop;
    const uint32_t* mpSavedPc;
    int mResultsWanted; // -1 for all
    int mTailCalls;     // tail calls lost since this frame began
};

inline VmClosure* VmFrameFunc(const VmCallFrame* ci) { return VmCl(ci->mpFunc); }
inline bool VmFrameIsScript(const VmCallFrame* ci) { return VmIsScriptFunction(ci->mpFunc); }

struct lua_State : VmGCObject {
    uint8_t mStatus;
    VmValue* mpTop;
    VmValue* mpBase;
    VmGlobalState* mpG;
    VmCallFrame* mpCi;
    const uint32_t* mpSavedPc;
    VmValue* mpStackLast; // last usable slot
    VmValue* mpStack;
    VmCallFrame* mpEndCi;
    VmCallFrame* mpBaseCi;
    int mStackSize;
    int mCiSize;
    uint16_t mCCalls;
    uint16_t mBaseCCalls;
    uint8_t mHookMask;
    uint8_t mbAllowHook;
    int mBaseHookCount;
    int mHookCount;
    lua_Hook mpHook;
    VmValue mGlobals;
    VmValue mEnvScratch;
    VmGCObject* mpOpenUpval;
    VmGCObject* mpGcList;
    VmRecover* mpErrorJmp;
    ptrdiff_t mErrFunc; // byte offset of the error handler from the stack start; 0 for none
};

// Typed views of a collectable object.
inline VmString* VmToString(VmGCObject* o) { return static_cast<VmString*>(o); }
inline VmTable* VmToTable(VmGCObject* o) { return static_cast<VmTable*>(o); }
inline VmClosure* VmToClosure(VmGCObject* o) { return reinterpret_cast<VmClosure*>(o); }
inline VmUserdata* VmToUserdata(VmGCObject* o) { return static_cast<VmUserdata*>(o); }
inline VmPrototype* VmToProto(VmGCObject* o) { return static_cast<VmPrototype*>(o); }
inline VmUpvalue* VmToUpvalue(VmGCObject* o) { return static_cast<VmUpvalue*>(o); }
inline lua_State* VmToThread(VmGCObject* o) { return static_cast<lua_State*>(o); }

// The type names, indexed by tag 0..10.
extern const char* const kVmTypeNames[11];
inline const char* VmTypeName(int tag) { return tag < 0 ? "no value" : kVmTypeNames[tag]; }

// Number conversions shared by the machine and the compiler.
bool VmStringToNumber(const char* s, lua_Number* out);
// Writes "%.14g" of n widened to double; returns the length. buf has 32 bytes.
int VmFormatNumber(char* buf, lua_Number n);
// std::floor without the library call: below 2^23 in magnitude through an
// integer (the sign kept, so -0 stays -0); larger values, infinities and NaN
// are their own floor.
inline lua_Number VmFloorNumber(lua_Number x) {
    if (!(x > -8388608.0f && x < 8388608.0f))
        return x;
    lua_Number t = static_cast<lua_Number>(static_cast<int32_t>(x));
    if (t > x)
        t -= 1.0f;
    return __builtin_copysignf(t, x);
}
// Saturating float-to-integer conversion: clamps to the range, NaN gives 0.
inline lua_Integer VmNumberToInteger(lua_Number n) {
    if (__builtin_isnan(n))
        return 0;
    // 2^63 is exactly representable as a float; anything at or above saturates.
    if (n >= 9223372036854775808.0f)
        return INT64_MAX;
    if (n < -9223372036854775808.0f)
        return INT64_MIN;
    return static_cast<lua_Integer>(n);
}
int VmNumberToInt(lua_Number n);
int VmFloatingByteEncode(unsigned int x);
inline int VmFloatingByteDecode(int x) {
    int e = (x >> 3) & 31;
    if (e == 0)
        return x;
    return ((x & 7) + 8) << (e - 1);
}
// ceil(log2(x)), as floor(log2(x - 1)) + 1: 0 for 1, and 32 for 0 (x - 1 wraps).
inline int VmCeilLog2(unsigned int x) {
    const unsigned int below = x - 1;
    return below == 0 ? 0 : 32 - __builtin_clz(below);
}
bool VmRawEqual(const VmValue* a, const VmValue* b);
// Short source name for messages, at most size bytes with the terminator.
void VmChunkId(char* out, const char* source, size_t size);
