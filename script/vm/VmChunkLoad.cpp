// Precompiled-chunk loader. Every count and length comes from untrusted
// bytes, so arrays and the string buffer grow in bounded steps as elements
// arrive: a short chunk that claims a huge count fails with "unexpected end"
// having allocated memory only in proportion to its own size. While an
// array is partly read, its size field covers the allocated slots and the
// unread ones hold nil, so a collection during the load sees valid values.

#include "script/vm/VmChunk.h"

#include "script/vm/VmFunc.h"
#include "script/vm/VmGC.h"
#include "script/vm/VmString.h"

#include <cstring>

namespace {

const unsigned char kHeader[12] = {0x1B, 0x4C, 0x75, 0x61, 0x51, 0x00, 0x01, 0x04, 0x04, 0x04, 0x04, 0x00};

constexpr int kFirstStep = 16;           // elements allocated before any arrive
constexpr size_t kFirstStringStep = 256; // string bytes likewise

struct Loader {
    lua_State* mpL;
    VmReader* mpZ;
    VmBuffer* mpBuffer;
    const char* mpName;
};

[[noreturn]] void Fail(Loader* S, const char* why) {
    VmPushFormatted(S->mpL, "%s: %s in precompiled chunk", S->mpName, why);
    VmThrow(S->mpL, LUA_ERRSYNTAX);
}

void LoadBlock(Loader* S, void* out, size_t n) {
    if (VmReaderRead(S->mpZ, out, n) != 0)
        Fail(S, "unexpected end");
}

int LoadByte(Loader* S) {
    int c = VmReaderNext(S->mpZ);
    if (c < 0)
        Fail(S, "unexpected end");
    return c;
}

uint32_t DecodeU32(const unsigned char* b) {
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

uint32_t LoadU32(Loader* S) {
    unsigned char b[4];
    LoadBlock(S, b, 4);
    return DecodeU32(b);
}

int LoadInt(Loader* S) {
    int x = static_cast<int>(LoadU32(S));
    if (x < 0)
        Fail(S, "bad integer");
    return x;
}

lua_Number LoadNumber(Loader* S) {
    uint32_t bits = LoadU32(S);
    lua_Number n;
    memcpy(&n, &bits, sizeof(n));
    return n;
}

// Null for length 0 ("no string").
VmString* LoadString(Loader* S) {
    size_t size = LoadU32(S);
    if (size == 0)
        return nullptr;
    size_t have = 0;
    while (have < size) {
        size_t want = have < kFirstStringStep / 2 ? kFirstStringStep : have * 2;
        if (want > size)
            want = size;
        char* data = VmBufferReserve(S->mpL, S->mpBuffer, want);
        LoadBlock(S, data + have, want - have);
        have = want;
    }
    return VmStringIntern(S->mpL, S->mpBuffer->mpData, size - 1);
}

// A required name; a missing one reads as the empty string.
VmString* LoadName(Loader* S) {
    VmString* s = LoadString(S);
    return s != nullptr ? s : VmStringNew(S->mpL, "");
}

// Makes room for element i of an array that will hold count elements,
// growing the allocation (and its size field) in doubling steps.
template <class T, class Clear>
void Room(Loader* S, T*& v, int& size, int i, int count, Clear clear) {
    if (i < size)
        return;
    int grown = size < kFirstStep / 2 ? kFirstStep : size * 2;
    if (grown > count || grown < size)
        grown = count;
    VmReallocVector(S->mpL, v, static_cast<size_t>(size), static_cast<size_t>(grown));
    for (int j = size; j < grown; j++)
        clear(v[j]);
    size = grown;
}

// 4-byte words read a block at a time straight into the array, then put in
// host order.
template <class T>
void LoadWords(Loader* S, int count, T*& v, int& size) {
    static_assert(sizeof(T) == 4);
    for (int i = 0; i < count;) {
        Room(S, v, size, i, count, [](T& x) { x = 0; });
        int n = size - i;
        unsigned char* raw = reinterpret_cast<unsigned char*>(v + i);
        LoadBlock(S, raw, static_cast<size_t>(n) * 4);
        for (int j = 0; j < n; j++)
            v[i + j] = static_cast<T>(DecodeU32(raw + 4 * j));
        i += n;
    }
}

void LoadConstant(Loader* S, VmPrototype* f, VmValue* o) {
    switch (LoadByte(S)) {
    case LUA_TNIL:
        VmSetNil(o);
        break;
    case LUA_TBOOLEAN:
        VmSetBool(o, LoadByte(S) != 0);
        break;
    case LUA_TNUMBER:
        VmSetNum(o, LoadNumber(S));
        break;
    case LUA_TSTRING:
        VmSetStr(o, LoadName(S));
        break;
    default:
        Fail(S, "bad constant");
    }
    VmBarrier(S->mpL, f, o);
}

VmPrototype* LoadFunction(Loader* S, VmString* parentSource);

void LoadConstants(Loader* S, VmPrototype* f) {
    int count = LoadInt(S);
    for (int i = 0; i < count; i++) {
        Room(S, f->mpConstants, f->mConstantCount, i, count, [](VmValue& v) { VmSetNil(&v); });
        LoadConstant(S, f, &f->mpConstants[i]);
    }
    count = LoadInt(S);
    for (int i = 0; i < count; i++) {
        Room(S, f->mpProtos, f->mProtoCount, i, count, [](VmPrototype*& p) { p = nullptr; });
        f->mpProtos[i] = LoadFunction(S, f->mpSource);
        VmBarrierObj(S->mpL, f, f->mpProtos[i]);
    }
}

void LoadDebug(Loader* S, VmPrototype* f) {
    LoadWords(S, LoadInt(S), f->mpLineInfo, f->mLineInfoCount);
    int count = LoadInt(S);
    for (int i = 0; i < count; i++) {
        Room(S, f->mpLocals, f->mLocalCount, i, count, [](VmLocalVar& v) { v = VmLocalVar{nullptr, 0, 0}; });
        VmLocalVar* var = &f->mpLocals[i];
        var->mpName = LoadName(S);
        VmBarrierObj(S->mpL, f, var->mpName);
        var->mStartPc = LoadInt(S);
        var->mEndPc = LoadInt(S);
    }
    count = LoadInt(S);
    for (int i = 0; i < count; i++) {
        Room(S, f->mpUpvalueNames, f->mUpvalueNameCount, i, count, [](VmString*& s) { s = nullptr; });
        f->mpUpvalueNames[i] = LoadName(S);
        VmBarrierObj(S->mpL, f, f->mpUpvalueNames[i]);
    }
}

VmPrototype* LoadFunction(Loader* S, VmString* parentSource) {
    lua_State* L = S->mpL;
    if (++L->mCCalls > kVmMaxCCalls)
        Fail(S, "code too deep");
    VmPrototype* f = VmNewPrototype(L);
    VmSetObj(L->mpTop, f, kVmTagProto);
    VmIncrTop(L);
    f->mpSource = LoadString(S);
    if (f->mpSource == nullptr)
        f->mpSource = parentSource != nullptr ? parentSource : VmStringNew(L, "=?");
    f->mLineDefined = LoadInt(S);
    f->mLastLineDefined = LoadInt(S);
    f->mUpvalueCount = static_cast<uint8_t>(LoadByte(S));
    f->mParamCount = static_cast<uint8_t>(LoadByte(S));
    f->mVarargFlags = static_cast<uint8_t>(LoadByte(S));
    f->mMaxStack = static_cast<uint8_t>(LoadByte(S));
    LoadWords(S, LoadInt(S), f->mpCode, f->mCodeCount);
    LoadConstants(S, f);
    LoadDebug(S, f);
    if (!VmCheckCode(f))
        Fail(S, "bad code");
    L->mpTop--;
    L->mCCalls--;
    return f;
}

} // namespace

VmPrototype* VmUndump(lua_State* L, VmReader& reader, const char* chunkName) {
    Loader S{L, &reader, reader.mpBuffer, chunkName};
    if (*chunkName == '@' || *chunkName == '=')
        S.mpName = chunkName + 1;
    else if (*chunkName == 0x1B)
        S.mpName = "binary string";
    unsigned char header[sizeof(kHeader)];
    LoadBlock(&S, header, sizeof(header));
    if (memcmp(header, kHeader, sizeof(kHeader)) != 0)
        Fail(&S, "bad header");
    return LoadFunction(&S, nullptr);
}
