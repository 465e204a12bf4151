// Script-value JSON fuzzer: the input is parsed into a script value (LuaJsonReader) on one script
// manager state made for the whole run; a value that parses is written (LuaJsonWriter), read again,
// written again and read a third time: every read of the writer's text succeeds, and the second and
// third texts are equal (a value's text is a fixed point once its non-string keys and empty objects
// have been dropped or turned into arrays). MakeLuaJsonSeeds writes documents;
// tests/net/LuaJsonFuzzReplayTest replays them, their cuts and damaged bytes through this entry.
#include "MemoryDirectory.h"
#include "core/FastTempAllocator.h"
#include "core/String.h"
#include "core/Thread.h"
#include "net/LuaJson.h"
#include "meta/resource/FileSysBase.h"
#include "script/ScriptManager.h"
#include "script/vm/VmApi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> MakeLuaJsonSeeds();

namespace {

struct LuaJsonWorld {
    LuaJsonWorld() {
        InitializeMainThread();
        FastTempAllocator::Peek();
        mFileSys.SetLocationDirectory(FileSysBase::kLocationHome, &mHome);
        mFileSys.AddDirectory(&mHome, true);
        ScriptManagerInitialize();
    }
    ~LuaJsonWorld() { ScriptManagerShutdown(); }

    FileSysBase mFileSys;
    MemoryDirectory mHome{"home:/"};
};

LuaJsonWorld& World() {
    static LuaJsonWorld sWorld;
    return sWorld;
}

// Reads the text and writes the value back; false when the text does not parse.
bool RoundTrip(lua_State* L, const String& text, String& written) {
    const int32_t height = lua_gettop(L);
    LuaJsonReader reader(L);
    const bool read = reader.Parse(text);
    if (read) {
        if (lua_gettop(L) != height + 1)
            std::abort(); // exactly one value
        LuaJsonWriter writer;
        written = writer.ToJson(L, -1);
    }
    lua_settop(L, height);
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    World();
    lua_State* L = GetScriptState();
    if (!L)
        std::abort();
    String first, second, third;
    if (!RoundTrip(L, String(reinterpret_cast<const char*>(data), size), first))
        return 0;
    // A lone number is read only when a byte after it ends it ("0 "); its own text, which ends with
    // the number, does not parse alone.
    if (!first.empty() && (first[0] == '-' || (first[0] >= '0' && first[0] <= '9')))
        return 0;
    if (!RoundTrip(L, first, second) || !RoundTrip(L, second, third) || second != third)
        std::abort();
    return 0;
}

std::vector<std::vector<uint8_t>> MakeLuaJsonSeeds() {
    const char* const kDocuments[] = {
        "{\"a\": [1, 2.5, -3e10, true, false, null], \"b\": {\"c\": \"d\\/e\\u00e9\"}}",
        "[\"#symbol:00000000000000FF\", \"#symbol:zz\", \"#scriptObject:x\", {\"007\": 7, \"\": 0, \"-1\": 1}]",
        "\"just text\"",
        "/* comment */ [[[[[]]]]] // trailing",
        "[1e999, -1e999, 123456789, 0.000001]",
        "0\x02",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* document : kDocuments)
        seeds.emplace_back(document, document + std::string(document).size());
    return seeds;
}
