// Chunk-loader fuzzer: bytes after a valid 12-byte header (first input byte
// even) or raw (odd), through lua_load; loaded only, never run. A chunk must
// load or fail with one of the loader's reasons, allocating in proportion to
// its bytes under a 64 MiB cap. VmChunkFuzzSeeds (vm_seeds.cpp) gives the
// generated seeds: the chunks the machine writes for the compile seeds.

#include "script/vm/VmApi.h"
#include "script/vm/VmCappedAllocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kHeader[12] = {0x1B, 0x4C, 0x75, 0x61, 0x51, 0x00, 0x01, 0x04, 0x04, 0x04, 0x04, 0x00};

struct Input {
    const char* mParts[2];
    size_t mSizes[2];
    int mNext;
};

const char* ReadInput(lua_State*, void* ud, size_t* size) {
    Input* in = static_cast<Input*>(ud);
    while (in->mNext < 2) {
        int i = in->mNext++;
        if (in->mSizes[i] > 0) {
            *size = in->mSizes[i];
            return in->mParts[i];
        }
    }
    *size = 0;
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    bool raw = (data[0] & 1) != 0;
    const char* body = reinterpret_cast<const char*>(data + 1);
    Input in{{kHeader, body}, {raw ? 0 : sizeof(kHeader), size - 1}, 0};
    bool binary = raw ? size > 1 && data[1] == 27 : true;
    VmCappedAllocator allocator;
    allocator.mCap = 64u << 20;
    lua_State* L = lua_newstate(VmCappedAlloc, &allocator);
    if (L == nullptr)
        return 0;
    int status = lua_load(L, ReadInput, &in, "=chunk");
    if (binary && status == LUA_ERRSYNTAX) {
        const char* msg = lua_tostring(L, -1);
        const char* tail = " in precompiled chunk";
        size_t n = msg != nullptr ? strlen(msg) : 0;
        if (n < strlen(tail) || strcmp(msg + n - strlen(tail), tail) != 0)
            abort();
    } else if (binary && status != 0 && status != LUA_ERRMEM) {
        abort();
    }
    if (binary && allocator.mPeak > 64 * size + (256u << 10))
        abort(); // in proportion to the input
    lua_close(L);
    if (allocator.mInUse != 0)
        abort();
    return 0;
}
