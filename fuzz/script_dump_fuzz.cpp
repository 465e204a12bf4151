// string.dump fuzzer: source text that compiles is dumped through the string
// library, the chunk is loaded back and dumped again; the two chunks must be
// identical and every load must succeed. Input: the source text (a leading
// chunk mark is replaced by a blank so the bytes are read as text). Seeds:
// the compiler fuzzer's (VmCompileFuzzSeeds), replayed by a test.
#include "script/vm/VmApi.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmCappedAllocator.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int OpenLibraries(lua_State* L) {
    luaL_openlibs(L);
    return 0;
}

// Calls string.dump on the function on top; leaves the chunk text on top.
bool Dump(lua_State* L) {
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "dump");
    lua_remove(L, -2);
    lua_insert(L, -2);
    return lua_pcall(L, 1, 1, 0) == 0 && lua_type(L, -1) == LUA_TSTRING;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string source(reinterpret_cast<const char*>(data), size);
    if (!source.empty() && source[0] == '\033')
        source[0] = ' ';
    VmCappedAllocator allocator;
    allocator.mCap = 64u << 20;
    lua_State* L = lua_newstate(VmCappedAlloc, &allocator);
    if (L == nullptr)
        return 0;
    lua_pushcfunction(L, OpenLibraries);
    if (lua_pcall(L, 0, 0, 0) != 0)
        abort();
    if (luaL_loadbuffer(L, source.data(), source.size(), "=fuzz") == 0) {
        if (!Dump(L))
            abort();
        size_t firstLen;
        const char* first = lua_tolstring(L, -1, &firstLen);
        if (luaL_loadbuffer(L, first, firstLen, "=fuzz") != 0)
            abort();
        if (!Dump(L))
            abort();
        if (lua_rawequal(L, -1, -2) == 0)
            abort();
    }
    lua_close(L);
    if (allocator.mInUse != 0)
        abort();
    return 0;
}
