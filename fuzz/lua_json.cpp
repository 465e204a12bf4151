// Script-value JSON fuzzer: the input is parsed into a script value (LuaJsonReader) on one script
// manager state made for the whole run; a value that parses is written (LuaJsonWriter), read again,
// written and read again until two values in a row are equal: every read of the writer's text
// succeeds, and the values settle within a few passes (non-string keys and empty objects are dropped
// or turned into arrays, and what is left may then pass the array test; after that a value survives
// its text). Values are compared, not texts: the writer follows table order, which a
// read may change. Besides, the value holds every pair the text gives, counted apart from the reader
// (keys whose last value is not null, array values other than null). MakeLuaJsonSeeds writes documents;
// tests/net/LuaJsonFuzzReplayTest replays them, their cuts and damaged bytes through this entry.
#include "MemoryDirectory.h"
#include "core/FastTempAllocator.h"
#include "core/PoolTable.h"
#include "core/String.h"
#include "core/Thread.h"
#include "net/JsonParser.h"
#include "net/LuaJson.h"
#include "meta/resource/FileSysBase.h"
#include "script/ScriptManager.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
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

LuaJsonWorld* sWorld = nullptr;

// libFuzzer ends by exit(): as in the engine, the pools are built before the script manager starts and
// the manager goes down before them (the shutdown is registered after the pools were made, so it runs
// before their destructors).
void ShutdownWorld() {
    delete sWorld;
    sWorld = nullptr;
}

void StartWorld() {
    if (sWorld)
        return;
    PoolTable::EnsureBuilt();
    sWorld = new LuaJsonWorld();
    std::atexit(&ShutdownWorld);
}

// Reads the text; its value stays on the stack. False (stack as it was) when it does not parse.
bool Read(lua_State* L, const String& text) {
    const int32_t height = lua_gettop(L);
    LuaJsonReader reader(L);
    if (!reader.Parse(text)) {
        lua_settop(L, height);
        return false;
    }
    if (lua_gettop(L) != height + 1)
        std::abort(); // exactly one value
    return true;
}

String Write(lua_State* L, int32_t index) {
    LuaJsonWriter writer;
    return writer.ToJson(L, index);
}

bool SameValue(lua_State* L, int32_t a, int32_t b, int32_t depth);

// Same keys, each with the same value; keys of one table looked up in the other.
bool SameTable(lua_State* L, int32_t a, int32_t b, int32_t depth) {
    if (depth > LuaJsonReader::kMaxReadDepth || !lua_checkstack(L, 6))
        return false;
    int32_t countA = 0, countB = 0;
    lua_pushnil(L);
    while (lua_next(L, a) != 0) {
        ++countA;
        lua_pushvalue(L, -2);
        lua_rawget(L, b);
        const int32_t top = lua_gettop(L);
        const bool same = SameValue(L, top - 1, top, depth + 1);
        lua_pop(L, 2);
        if (!same) {
            lua_pop(L, 1);
            return false;
        }
    }
    lua_pushnil(L);
    while (lua_next(L, b) != 0) {
        ++countB;
        lua_pop(L, 1);
    }
    return countA == countB;
}

bool SameValue(lua_State* L, int32_t a, int32_t b, int32_t depth) {
    if (lua_type(L, a) != lua_type(L, b))
        return false;
    if (lua_type(L, a) != LUA_TTABLE)
        return lua_rawequal(L, a, b) != 0;
    // Script objects (Symbols) are equal when they write the same text.
    if (LuaIsScriptObject(L, a) || LuaIsScriptObject(L, b))
        return LuaIsScriptObject(L, a) && LuaIsScriptObject(L, b) && Write(L, a) == Write(L, b);
    return SameTable(L, a, b, depth);
}

// The pairs the text gives, counted apart from the reader: in an object the keys whose last value is
// not null (a key of decimal digits counted as the number it reads as), in an array its values other
// than null, and the pairs within each such value (a container that a later value of its key
// replaced is not in the result).
class PairCount {
public:
    // False when the text does not parse.
    bool Count(const String& text, size_t& pairs) {
        static const yajl_callbacks kCallbacks = {&OnNull,     &OnValue, nullptr,   nullptr,  &OnNumber, &OnString,
                                                  &OnStartMap, &OnKey,   &OnEndMap, &OnStart, &OnEnd};
        JsonParser parser(kCallbacks, this);
        JsonParser::Status status = parser.Feed(text.data(), text.size());
        if (status == JsonParser::eOk)
            status = parser.FeedEnd();
        pairs = mPairs;
        return status == JsonParser::eOk;
    }

private:
    struct Level {
        bool mbArray;
        std::string mKey;                   // an object's latest key, as kind and bytes
        std::map<std::string, size_t> mSet; // an object's keys: the pairs of the latest value, 0 for null
        size_t mItems = 0;                  // an array's pairs
    };

    // A value of `pairs` pairs (its own in its container, and those within it); 0 for null.
    void Value(size_t pairs) {
        if (mOpen.empty()) {
            mPairs = pairs > 0 ? pairs - 1 : 0; // the root is in no table
            return;
        }
        Level& level = mOpen.back();
        if (level.mbArray)
            level.mItems += pairs;
        else
            level.mSet[level.mKey] = pairs;
    }

    static PairCount& Of(void* self) { return *static_cast<PairCount*>(self); }
    static int OnNull(void* self) { return Of(self).Value(0), 1; }
    static int OnValue(void* self, int) { return Of(self).Value(1), 1; }
    static int OnNumber(void* self, const char*, size_t) { return Of(self).Value(1), 1; }
    static int OnString(void* self, const unsigned char*, size_t) { return Of(self).Value(1), 1; }
    static int Open(void* self, bool array) {
        Of(self).mOpen.push_back(Level{array, std::string(), {}, 0});
        return 1;
    }
    static int OnStartMap(void* self) { return Open(self, false); }
    static int OnStart(void* self) { return Open(self, true); }
    static int OnKey(void* self, const unsigned char* bytes, size_t length) {
        const char* text = reinterpret_cast<const char*>(bytes);
        uint64_t number = 0;
        std::string& key = Of(self).mOpen.back().mKey;
        if (LuaJsonReader::ParseUnsigned(text, length, 10, number)) {
            const lua_Number value = lua_Number(number);
            key.assign(1, 'n');
            key.append(reinterpret_cast<const char*>(&value), sizeof(value));
        } else {
            key.assign(1, 's');
            key.append(text, length);
        }
        return 1;
    }
    static int Close(void* self) {
        PairCount& count = Of(self);
        size_t pairs = count.mOpen.back().mItems;
        for (const auto& [key, within] : count.mOpen.back().mSet)
            pairs += within;
        count.mOpen.pop_back();
        count.Value(pairs + 1);
        return 1;
    }
    static int OnEndMap(void* self) { return Close(self); }
    static int OnEnd(void* self) { return Close(self); }

    std::vector<Level> mOpen;
    size_t mPairs = 0;
};

// The pairs of the value's tables and of the tables within them; false when a key is neither a string
// nor a number.
bool CountValuePairs(lua_State* L, int32_t index, int32_t depth, size_t& pairs) {
    if (lua_type(L, index) != LUA_TTABLE || LuaIsScriptObject(L, index))
        return true;
    if (depth > LuaJsonReader::kMaxReadDepth || !lua_checkstack(L, 4))
        return false;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        ++pairs;
        const int keyType = lua_type(L, -2);
        if ((keyType != LUA_TSTRING && keyType != LUA_TNUMBER) ||
            !CountValuePairs(L, lua_gettop(L), depth + 1, pairs)) {
            lua_pop(L, 2);
            return false;
        }
        lua_pop(L, 1);
    }
    return true;
}

// A value settles in two passes (a key dropped, then the array test on the keys left); the rest are
// room for a read that changes table order.
constexpr int32_t kSettlingPasses = 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    StartWorld();
    lua_State* L = GetScriptState();
    if (!L)
        std::abort();
    const int32_t height = lua_gettop(L);
    const String input(reinterpret_cast<const char*>(data), size);
    if (!Read(L, input))
        return 0;
    // Every pair the text gives is in the value, whatever the nesting and width.
    size_t given = 0, read = 0;
    if (!PairCount().Count(input, given) || !CountValuePairs(L, lua_gettop(L), 0, read) || read != given)
        std::abort();
    const String first = Write(L, -1);
    lua_settop(L, height);
    // A lone number is read only when a byte after it ends it ("0 "); its own text, which ends with
    // the number, does not parse alone.
    if (!first.empty() && (first[0] == '-' || (first[0] >= '0' && first[0] <= '9')))
        return 0;
    if (!Read(L, first))
        std::abort();
    // Each pass may settle one more table: dropping a key can leave keys that now pass the array
    // test ({"01.": 7, "": 1} loses its number key 0, and {"01.": 7} is then the array [7]).
    for (int32_t pass = 0; pass < kSettlingPasses; ++pass) {
        const String text = Write(L, -1);
        if (!Read(L, text))
            std::abort();
        const int32_t top = lua_gettop(L);
        if (SameValue(L, top - 1, top, 0)) {
            lua_settop(L, height);
            return 0;
        }
        lua_remove(L, top - 1);
    }
    std::abort();
}

std::vector<std::vector<uint8_t>> MakeLuaJsonSeeds() {
    const char* const kDocuments[] = {
        "{\"a\": [1, 2.5, -3e10, true, false, null], \"b\": {\"c\": \"d\\/e\\u00e9\"}}",
        "[\"#symbol:00000000000000FF\", \"#symbol:zz\", \"#scriptObject:x\", {\"007\": 7, \"\": 0, \"-1\": 1}]",
        "\"just text\"",
        "/* comment */ [[[[[]]]]] // trailing",
        "[1e999, -1e999, 123456789, 0.000001]",
        "0\x02",
        // Keys that share a slot come back in the other order: the values still agree.
        "{\"z\":[],\"b\":\"\"}",
        "\"#symbol:\"",
        // The empty key is the number 0, which the writer drops; the key left then reads as index 1.
        "{\"01.\": 7, \"\": 1}",
        // A later value of a key replaces a container and the pairs within it; a later null removes it.
        "{\"a\": [{\"001\": 1}, 2], \"b\": {\"c\": []}, \"a\": 3, \"b\": null}",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* document : kDocuments)
        seeds.emplace_back(document, document + std::string(document).size());
    // Objects of 63 keys and a child, 24 levels, every third child inside an array: the reader sets a
    // parent's pairs early once the stack is past its budget, from about the sixteenth level on.
    std::string deep;
    constexpr int32_t kLevels = 24;
    for (int32_t level = 0; level < kLevels; ++level) {
        deep += "{";
        for (int32_t key = 0; key < 63; ++key)
            deep += "\"k" + std::to_string(key) + "\":" + std::to_string(level * 100 + key) + ",";
        deep += level % 3 == 2 ? "\"child\":[1," : "\"child\":";
    }
    deep += "null";
    for (int32_t level = kLevels - 1; level >= 0; --level)
        deep += level % 3 == 2 ? "]}" : "}";
    seeds.emplace_back(deep.begin(), deep.end());
    return seeds;
}
