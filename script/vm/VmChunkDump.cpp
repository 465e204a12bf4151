// Precompiled-chunk writer: the loader's format, little-endian, each field
// handed to the writer as one block. After the first non-zero answer of the
// writer nothing more is written and that answer is the result.

#include "script/vm/VmChunk.h"

#include "script/vm/VmExecute.h"
#include "script/vm/VmObject.h"

#include <bit>
#include <cstring>

namespace {

const unsigned char kHeader[12] = {0x1B, 0x4C, 0x75, 0x61, 0x51, 0x00, 0x01, 0x04, 0x04, 0x04, 0x04, 0x00};

struct Dumper {
    lua_State* mpL;
    lua_Writer mpWriter;
    void* mpData;
    int mStrip;
    int mStatus;
};

void DumpBlock(Dumper* D, const void* b, size_t size) {
    if (D->mStatus == 0)
        D->mStatus = D->mpWriter(D->mpL, b, size, D->mpData);
}

void DumpByte(Dumper* D, int x) {
    unsigned char c = static_cast<unsigned char>(x);
    DumpBlock(D, &c, 1);
}

void EncodeU32(unsigned char* b, uint32_t x) {
    b[0] = static_cast<unsigned char>(x);
    b[1] = static_cast<unsigned char>(x >> 8);
    b[2] = static_cast<unsigned char>(x >> 16);
    b[3] = static_cast<unsigned char>(x >> 24);
}

void DumpU32(Dumper* D, uint32_t x) {
    unsigned char b[4];
    EncodeU32(b, x);
    DumpBlock(D, b, 4);
}

void DumpInt(Dumper* D, int x) { DumpU32(D, static_cast<uint32_t>(x)); }

void DumpNumber(Dumper* D, lua_Number n) {
    uint32_t bits;
    memcpy(&bits, &n, sizeof(bits));
    DumpU32(D, bits);
}

// The length counts a terminating zero byte; no string is length 0.
void DumpString(Dumper* D, const VmString* s) {
    if (s == nullptr) {
        DumpU32(D, 0);
        return;
    }
    DumpU32(D, static_cast<uint32_t>(s->mLen + 1));
    DumpBlock(D, s->Data(), s->mLen + 1);
}

// A count, then the words: one block on a little-endian host, else in
// converted pieces.
template <class T>
void DumpWords(Dumper* D, const T* v, int n) {
    static_assert(sizeof(T) == 4);
    DumpInt(D, n);
    if (n == 0)
        return;
    if constexpr (std::endian::native == std::endian::little) {
        DumpBlock(D, v, static_cast<size_t>(n) * 4);
    } else {
        unsigned char b[4 * 256];
        for (int i = 0; i < n; i += 256) {
            int m = n - i < 256 ? n - i : 256;
            for (int j = 0; j < m; j++)
                EncodeU32(b + 4 * j, static_cast<uint32_t>(v[i + j]));
            DumpBlock(D, b, static_cast<size_t>(m) * 4);
        }
    }
}

void DumpFunction(Dumper* D, const VmPrototype* f, const VmString* parentSource);

void DumpConstants(Dumper* D, const VmPrototype* f) {
    DumpInt(D, f->mConstantCount);
    for (int i = 0; i < f->mConstantCount; i++) {
        const VmValue* o = &f->mpConstants[i];
        DumpByte(D, o->mTag);
        switch (o->mTag) {
        case LUA_TBOOLEAN:
            DumpByte(D, o->mU.mBool);
            break;
        case LUA_TNUMBER:
            DumpNumber(D, VmNum(o));
            break;
        case LUA_TSTRING:
            DumpString(D, VmStr(o));
            break;
        default:
            break;
        }
    }
    DumpInt(D, f->mProtoCount);
    for (int i = 0; i < f->mProtoCount; i++)
        DumpFunction(D, f->mpProtos[i], f->mpSource);
}

void DumpDebug(Dumper* D, const VmPrototype* f) {
    DumpWords(D, f->mpLineInfo, D->mStrip ? 0 : f->mLineInfoCount);
    int n = D->mStrip ? 0 : f->mLocalCount;
    DumpInt(D, n);
    for (int i = 0; i < n; i++) {
        DumpString(D, f->mpLocals[i].mpName);
        DumpInt(D, f->mpLocals[i].mStartPc);
        DumpInt(D, f->mpLocals[i].mEndPc);
    }
    n = D->mStrip ? 0 : f->mUpvalueNameCount;
    DumpInt(D, n);
    for (int i = 0; i < n; i++)
        DumpString(D, f->mpUpvalueNames[i]);
}

void DumpFunction(Dumper* D, const VmPrototype* f, const VmString* parentSource) {
    bool inherited = parentSource != nullptr && (f->mpSource == parentSource || D->mStrip);
    DumpString(D, inherited ? nullptr : f->mpSource);
    DumpInt(D, f->mLineDefined);
    DumpInt(D, f->mLastLineDefined);
    DumpByte(D, f->mUpvalueCount);
    DumpByte(D, f->mParamCount);
    DumpByte(D, f->mVarargFlags);
    DumpByte(D, f->mMaxStack);
    if (f->mSpecialized) {
        // The code goes out as one block in the operations it was given as;
        // its nested functions are dumped after this one is specialised again.
        VmPrototype* code = const_cast<VmPrototype*>(f);
        VmGeneralizeCode(code);
        DumpWords(D, f->mpCode, f->mCodeCount);
        VmSpecializeCode(code);
    } else {
        DumpWords(D, f->mpCode, f->mCodeCount);
    }
    DumpConstants(D, f);
    DumpDebug(D, f);
}

} // namespace

int VmDump(lua_State* L, const VmPrototype* p, lua_Writer writer, void* data, int strip) {
    Dumper D{L, writer, data, strip, 0};
    DumpBlock(&D, kHeader, sizeof(kHeader));
    DumpFunction(&D, p, nullptr);
    return D.mStatus;
}
