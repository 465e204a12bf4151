// Compiles and runs arbitrary text in a state with only the base and
// coroutine libraries (no load, loadstring, loadfile or dofile; print
// silenced) under a 64 MiB allocator cap. A count hook raises at every
// instruction once a million instructions have run, so every input ends.
// Seeds: the script corpus of the tests and the benchmark scripts.

#include "script/vm/VmApi.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmCappedAllocator.h"
#include "script/vm/VmLibs.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace {

constexpr int kHookStep = 1000;
constexpr int kInstructionBudget = 1000000;

void CountHook(lua_State* L, lua_Debug*) {
    lua_getfield(L, LUA_REGISTRYINDEX, "fuzz.count");
    int n = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    if (n >= kInstructionBudget) {
        lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
        luaL_error(L, "instruction budget used up");
    }
    lua_pushinteger(L, n + kHookStep);
    lua_setfield(L, LUA_REGISTRYINDEX, "fuzz.count");
}

void Prepare(lua_State* L, void*) {
    lua_pushcfunction(L, luaopen_base);
    lua_pushstring(L, "");
    lua_call(L, 1, 0);
    for (const char* name : {"load", "loadstring", "loadfile", "dofile"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_pushcfunction(L, [](lua_State*) { return 0; });
    lua_setglobal(L, "print");
}

struct Input {
    const char* mData;
    size_t mSize;
};

void RunInput(lua_State* L, void* ud) {
    Input* in = static_cast<Input*>(ud);
    if (luaL_loadbuffer(L, in->mData, in->mSize, "=fuzz") != 0)
        return;
    lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookStep);
    lua_pcall(L, 0, 0, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 27)
        return 0; // text only; chunks have their own target
    VmCappedAllocator allocator;
    allocator.mCap = 64u << 20;
    lua_State* L = lua_newstate(VmCappedAlloc, &allocator);
    if (L == nullptr)
        return 0;
    lua_atpanic(L, [](lua_State*) { return 0; });
    Input in{reinterpret_cast<const char*>(data), size};
    if (VmRunGuarded(L, Prepare, nullptr) == 0)
        VmRunGuarded(L, RunInput, &in);
    lua_close(L);
    return 0;
}
