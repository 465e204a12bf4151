// Compiler fuzzer: arbitrary bytes as script text (the first byte forced off
// the precompiled-chunk mark) through lua_load under a 64 MiB allocator cap.
// Whatever compiles must pass the verifier in every prototype and give
// identical bytes on dump -> load -> dump; nothing may leak.
// VmCompileFuzzSeeds (vm_seeds.cpp) gives the generated seeds.

#include "script/vm/VmApi.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmCappedAllocator.h"
#include "script/vm/VmChunk.h"
#include "script/vm/VmObject.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Input {
    const char* mData;
    size_t mSize;
    bool mbFirstForced;
};

const char* ReadInput(lua_State*, void* ud, size_t* size) {
    Input* in = static_cast<Input*>(ud);
    if (in->mSize == 0) {
        *size = 0;
        return nullptr;
    }
    if (in->mbFirstForced) { // the first byte alone, replaced
        in->mbFirstForced = false;
        in->mData++;
        in->mSize--;
        *size = 1;
        return " ";
    }
    *size = in->mSize;
    in->mSize = 0;
    return in->mData;
}

int Append(lua_State*, const void* p, size_t n, void* ud) {
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
    return 0;
}

bool AllVerified(const VmPrototype* p) {
    if (!VmCheckCode(p))
        return false;
    for (int i = 0; i < p->mProtoCount; i++)
        if (!AllVerified(p->mpProtos[i]))
            return false;
    return true;
}

void CheckCompiled(lua_State* L) {
    const VmValue* top = L->mpTop - 1;
    if (!VmIsScriptFunction(top) || !AllVerified(VmCl(top)->l.mpProto))
        abort();
    std::string first;
    if (lua_dump(L, Append, &first) != 0)
        abort();
    int status = luaL_loadbuffer(L, first.data(), first.size(), "=fuzz");
    if (status == LUA_ERRMEM)
        return; // the cap may be reached on reload
    if (status != 0)
        abort();
    std::string second;
    lua_dump(L, Append, &second);
    if (second != first)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VmCappedAllocator allocator;
    allocator.mCap = 64u << 20;
    lua_State* L = lua_newstate(VmCappedAlloc, &allocator);
    if (L == nullptr)
        return 0;
    Input in{reinterpret_cast<const char*>(data), size, size > 0 && data[0] == 27};
    int status = lua_load(L, ReadInput, &in, "=fuzz");
    if (status == 0)
        CheckCompiled(L);
    else if (status != LUA_ERRSYNTAX && status != LUA_ERRMEM && status != LUA_ERRRUN)
        abort();
    lua_close(L);
    if (allocator.mInUse != 0)
        abort();
    return 0;
}
