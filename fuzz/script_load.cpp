// Script-file loader fuzzer. The first input byte picks the file: even, "f.lua" holding the rest as
// it is; odd, only the enciphered companion "f.lenc" holding the rest (deciphered by the loader).
// The file lives in an in-memory home folder, and LoadScriptFile compiles it on one script-manager
// state made for the whole run; nothing is run. Bodies over 1 MB take the heap path instead of the
// temporary buffer. MakeScriptLoadSeeds makes the seeds: source texts, precompiled chunks written by
// the machine's own dump, and enciphered forms of both; a CTest replays them, truncated and with
// bytes flipped, through this entry point.
#include "MemoryDirectory.h"
#include "core/Blowfish.h"
#include "core/FastTempAllocator.h"
#include "core/Thread.h"
#include "meta/resource/FileSysBase.h"
#include "script/ScriptFileLoader.h"
#include "script/ScriptManager.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmCappedAllocator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> MakeScriptLoadSeeds();

namespace {

struct ScriptLoadWorld {
    ScriptLoadWorld() {
        InitializeMainThread();
        FastTempAllocator::Peek();
        mFileSys.SetLocationDirectory(FileSysBase::kLocationHome, &mHome);
        mFileSys.AddDirectory(&mHome, true);
        ScriptManagerInitialize();
    }
    ~ScriptLoadWorld() { ScriptManagerShutdown(); }

    FileSysBase mFileSys;
    MemoryDirectory mHome{"home:/"};
};

ScriptLoadWorld& World() {
    static ScriptLoadWorld sWorld;
    return sWorld;
}

int WriteBytes(lua_State*, const void* p, size_t size, void* out) {
    auto* bytes = static_cast<std::string*>(out);
    bytes->append(static_cast<const char*>(p), size);
    return 0;
}

// The machine's own precompiled form of the source.
std::string Precompiled(const char* source) {
    VmCappedAllocator allocator;
    lua_State* L = lua_newstate(&VmCappedAlloc, &allocator);
    std::string bytes;
    if (luaL_loadstring(L, source) == 0)
        lua_dump(L, &WriteBytes, &bytes);
    lua_close(L);
    return bytes;
}

std::vector<uint8_t> Seed(uint8_t selector, std::string body) {
    if (selector & 1) {
        Blowfish cipher;
        cipher.Initialize();
        cipher.Encrypt(body.data(), body.size() - body.size() % 8);
    }
    std::vector<uint8_t> seed(body.size() + 1);
    seed[0] = selector;
    std::copy(body.begin(), body.end(), seed.begin() + 1);
    return seed;
}

} // namespace

std::vector<std::vector<uint8_t>> MakeScriptLoadSeeds() {
    const char* const sources[] = {
        "return 1",
        "local t = {1, 2, x = 'y'} for k, v in pairs(t) do print(k, v) end return t",
        "function f(a, ...) return select('#', ...) + a end return f(1, 2, 3)",
        "x = = 1",
        "return [[unfinished",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* source : sources) {
        for (uint8_t selector : {0, 1}) {
            seeds.push_back(Seed(selector, source));
            seeds.push_back(Seed(selector, Precompiled(source)));
        }
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    ScriptLoadWorld& world = World();
    const bool companionOnly = (data[0] & 1) != 0;
    world.mHome.DeleteFile(String("f.lua"));
    world.mHome.DeleteFile(String("f.lenc"));
    world.mHome.SetFile(String(companionOnly ? "f.lenc" : "f.lua"), data + 1, size - 1);
    lua_State* L = GetScriptState();
    LoadScriptFile(L, "f.lua");
    lua_settop(L, 0);
    return 0;
}
