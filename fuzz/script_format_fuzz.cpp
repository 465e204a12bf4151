// string.format fuzzer: a format string with typed arguments (NaN, infinities,
// -0, huge values, strings with zero bytes, wrong types) formatted under
// lua_pcall in a bare state. Errors are fine; crashes, sanitizer reports and
// results past the bounded item size are not.
//
// Input: byte 0 = argument count (mod 8), then one byte per argument picking
// its value, then the format string (the rest, zero bytes included).
// ScriptFormatFuzzSeeds gives the generated seeds the replay test runs.
#include "script/vm/VmApi.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmCappedAllocator.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

std::vector<std::string> ScriptFormatFuzzSeeds();

namespace {

constexpr size_t kMaxArguments = 8;

void PushArgument(lua_State* L, uint8_t pick) {
    static const float kNumbers[] = {NAN,  INFINITY, -INFINITY, -0.0f,  0.0f,   1.0f,          -1.0f,         65.0f,
                                     3.9f, -3.9f,    1e38f,     -1e38f, 255.0f, 9.2233720e18f, 1.8446744e19f, 0.1f};
    static const char* const kStrings[] = {"", "abc", "a\0b", "%d", "\xff\x80\n\r\"\\"};
    static const size_t kStringLengths[] = {0, 3, 3, 2, 6};
    constexpr uint8_t kNumberCount = sizeof(kNumbers) / sizeof(kNumbers[0]);
    constexpr uint8_t kStringCount = sizeof(kStrings) / sizeof(kStrings[0]);
    uint8_t k = pick % (kNumberCount + kStringCount + 4);
    if (k < kNumberCount) {
        lua_pushnumber(L, kNumbers[k]);
    } else if ((k -= kNumberCount) < kStringCount) {
        lua_pushlstring(L, kStrings[k], kStringLengths[k]);
    } else if (k == kStringCount) {
        std::string s(150 + pick % 64, 'x'); // past the whole-string length
        s[pick % 100] = '\0';
        lua_pushlstring(L, s.data(), s.size());
    } else if (k == kStringCount + 1) {
        lua_pushboolean(L, 1);
    } else if (k == kStringCount + 2) {
        lua_newtable(L);
    } else {
        lua_pushstring(L, "12.5"); // converts to a number
    }
}

int OpenLibraries(lua_State* L) {
    luaL_openlibs(L);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    size_t argc = data[0] % kMaxArguments;
    if (size < 1 + argc)
        return 0;
    VmCappedAllocator allocator;
    allocator.mCap = 64u << 20;
    lua_State* L = lua_newstate(VmCappedAlloc, &allocator);
    if (L == nullptr)
        return 0;
    lua_pushcfunction(L, OpenLibraries);
    if (lua_pcall(L, 0, 0, 0) != 0)
        abort();
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "format");
    const char* fmt = reinterpret_cast<const char*>(data + 1 + argc);
    size_t fmtLen = size - 1 - argc;
    lua_pushlstring(L, fmt, fmtLen);
    for (size_t i = 0; i < argc; i++)
        PushArgument(L, data[1 + i]);
    if (lua_pcall(L, static_cast<int>(argc) + 1, 1, 0) == 0) {
        // Each directive adds at most one bounded item (or a whole string argument).
        size_t len = lua_objlen(L, -1);
        if (len > fmtLen * 512 + argc * 256)
            abort();
    }
    lua_close(L);
    if (allocator.mInUse != 0)
        abort();
    return 0;
}

// Directives of every letter, flag set and width, with each kind of argument.
std::vector<std::string> ScriptFormatFuzzSeeds() {
    static const char* const kFormats[] = {"%5.2f|%d|%d|%x|%c",
                                           "%q",
                                           "%s",
                                           "%5s|%-5s|%.3s",
                                           "%d %i %o %u %x %X",
                                           "%e %E %g %G %f",
                                           "%c%c%c",
                                           "%-+ #0d",
                                           "%-+ #0-d",
                                           "%123d",
                                           "%1.123f",
                                           "%99.99f",
                                           "%y",
                                           "%",
                                           "abc%",
                                           "%5",
                                           "%%%s%%",
                                           "a\0%d",
                                           "%.0s|%.99s",
                                           "%#o|%#x|% d|%+d",
                                           "%099.99e"};
    std::vector<std::string> seeds;
    for (const char* f : kFormats) {
        std::string format = f;
        if (f[0] == 'a' && f[1] == '\0')
            format.assign("a\0%d", 4);
        for (uint8_t start = 0; start < 32; start += 5) {
            std::string seed(1, char(5));
            for (uint8_t i = 0; i < 5; i++)
                seed += char(start + i * 7);
            seeds.push_back(seed + format);
        }
        seeds.push_back(std::string(1, char(0)) + format); // no arguments
    }
    return seeds;
}
