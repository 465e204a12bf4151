#pragma once
// Fixture for the compiler and chunk tests: loads text or bytes through
// lua_load and gives access to the prototypes, their listings and their
// dumps; ChunkBytes writes precompiled chunks field by field for loader and
// verifier cases the writer never produces.

#include "VmTestSupport.h"

#include "script/vm/VmChunk.h"
#include "script/vm/VmListing.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

class VmCompileTest : public VmTest {
protected:
    // Loads source under name (the text itself when null, as loadstring
    // does). On success the closure is the only value on the stack; on
    // failure mError holds the message.
    int Load(const std::string& source, const char* name = nullptr) {
        lua_settop(L, 0);
        int status = luaL_loadbuffer(L, source.data(), source.size(), name != nullptr ? name : source.c_str());
        mError.clear();
        if (status != 0) {
            const char* s = lua_tostring(L, -1);
            mError = s != nullptr ? s : "(non-string)";
        }
        return status;
    }

    // The main prototype of the chunk loaded last.
    const VmPrototype* Main() { return VmCl(L->mpTop - 1)->l.mpProto; }

    // Compiles and returns the main prototype; fails the test on an error.
    const VmPrototype* Compile(const std::string& source) {
        int status = Load(source, "=t");
        EXPECT_EQ(status, 0) << mError;
        return status == 0 ? Main() : nullptr;
    }

    std::string Listing(const std::string& source) {
        const VmPrototype* p = Compile(source);
        return p != nullptr ? VmListPrototype(p) : std::string();
    }

    // The words of a prototype's code as compiled: a loaded chunk's code holds
    // the interpreter's specialised forms, read back as what they stand for.
    static std::vector<uint32_t> CodeWords(const VmPrototype* p) {
        std::vector<uint32_t> out;
        bool batchNumber = false;
        for (int i = 0; i < p->mCodeCount; i++) {
            uint32_t word = batchNumber ? p->mpCode[i] : VmCanonicalWord(p->mpCode[i]);
            batchNumber = !batchNumber && VmGetOp(word) == eOpStoreList && VmGetC(word) == 0;
            out.push_back(word);
        }
        return out;
    }

    // The instructions of a prototype as "Label operands" texts.
    static std::vector<std::string> OpTexts(const VmPrototype* p) {
        std::vector<std::string> out;
        for (uint32_t word : CodeWords(p))
            out.push_back(VmDescribeInstruction(word));
        return out;
    }

    // lua_dump of the function on top of the stack.
    std::string Dump() {
        std::string out;
        int status = lua_dump(
            L,
            [](lua_State*, const void* p, size_t n, void* ud) {
                static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
                return 0;
            },
            &out);
        EXPECT_EQ(status, 0);
        return out;
    }

    static void ForEachProto(const VmPrototype* p, const std::function<void(const VmPrototype*)>& fn) {
        fn(p);
        for (int i = 0; i < p->mProtoCount; i++)
            ForEachProto(p->mpProtos[i], fn);
    }
};

// A precompiled chunk written field by field, little-endian.
struct ChunkBytes {
    std::string mBytes;

    ChunkBytes& Header() {
        static const unsigned char kHeader[12] = {0x1B, 0x4C, 0x75, 0x61, 0x51, 0x00,
                                                  0x01, 0x04, 0x04, 0x04, 0x04, 0x00};
        mBytes.append(reinterpret_cast<const char*>(kHeader), sizeof(kHeader));
        return *this;
    }
    ChunkBytes& Byte(int b) {
        mBytes += static_cast<char>(b);
        return *this;
    }
    ChunkBytes& U32(uint32_t x) {
        for (int i = 0; i < 4; i++)
            mBytes += static_cast<char>((x >> (8 * i)) & 0xFF);
        return *this;
    }
    ChunkBytes& Int(int x) { return U32(static_cast<uint32_t>(x)); }
    ChunkBytes& Number(float f) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        return U32(bits);
    }
    // Length with the terminating zero, then the bytes and the zero.
    ChunkBytes& Str(const std::string& s) {
        U32(static_cast<uint32_t>(s.size() + 1));
        mBytes += s;
        mBytes += '\0';
        return *this;
    }
    ChunkBytes& NoStr() { return U32(0); }
    // Source name, line defined, last line, upvalues, parameters, vararg
    // flags, maximum stack size.
    ChunkBytes& FunctionHead(int upvalues = 0, int params = 0, int vararg = 2, int maxStack = 2) {
        Str("=f").Int(0).Int(0).Byte(upvalues).Byte(params).Byte(vararg).Byte(maxStack);
        return *this;
    }
    ChunkBytes& Code(const std::vector<uint32_t>& words) {
        Int(static_cast<int>(words.size()));
        for (uint32_t w : words)
            U32(w);
        return *this;
    }
    // No line info, no locals, no upvalue names.
    ChunkBytes& NoDebug() { return Int(0).Int(0).Int(0); }
};
