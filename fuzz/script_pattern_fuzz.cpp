// Pattern matcher fuzzer: find (plain and with patterns), match, gmatch and
// gsub with string, function and table replacements over a fuzzed init,
// pattern and subject, under lua_pcall in a bare state. Backtracking is
// exponential by design, so the pattern is capped at 48 bytes with at most 3
// repetition items and the subject at 128 bytes.
//
// Input: byte 0 = operation, byte 1 = init (signed), byte 2 = pattern length
// (mod 49), byte 3 = replacement length (mod 16), then the pattern, the
// replacement and the subject. ScriptPatternFuzzSeeds gives the generated
// seeds the replay test runs.
#include "script/vm/VmApi.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmCappedAllocator.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

std::vector<std::string> ScriptPatternFuzzSeeds();

namespace {

constexpr size_t kMaxPattern = 48;
constexpr size_t kMaxReplacement = 15;
constexpr size_t kMaxSubject = 128;
constexpr int kMaxRepetitions = 3;
constexpr int kMaxIterations = 300;

enum Operation { eFindPlain, eFind, eMatch, eGmatch, eGsubString, eGsubFunction, eGsubTable, eOperationCount };

bool TooManyRepetitions(const std::string& p) {
    int n = 0;
    for (char c : p) {
        if (c == '*' || c == '+' || c == '-' || c == '?')
            n++;
    }
    return n > kMaxRepetitions;
}

// Replacement function: keeps the match for an odd first capture length,
// else returns the capture doubled.
int Replace(lua_State* L) {
    size_t len = 0;
    const char* s = lua_tolstring(L, 1, &len);
    if (s == nullptr || len % 2 == 1)
        return 0;
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 1);
    lua_concat(L, 2);
    return 1;
}

int OpenLibraries(lua_State* L) {
    luaL_openlibs(L);
    return 0;
}

// Calls string[name] on the values pushed by the caller above the function.
void PushStringFunction(lua_State* L, const char* name) {
    lua_getglobal(L, "string");
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
}

void RunGmatch(lua_State* L, const std::string& subject, const std::string& pattern) {
    PushStringFunction(L, "gmatch");
    lua_pushlstring(L, subject.data(), subject.size());
    lua_pushlstring(L, pattern.data(), pattern.size());
    if (lua_pcall(L, 2, 1, 0) != 0)
        return;
    for (int i = 0; i < kMaxIterations; i++) {
        lua_pushvalue(L, -1);
        int top = lua_gettop(L);
        if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
            return;
        bool more = lua_gettop(L) >= top;
        lua_settop(L, top - 1);
        if (!more)
            return;
    }
}

void Run(lua_State* L, Operation op, int init, const std::string& pattern, const std::string& repl,
         const std::string& subject) {
    if (op == eGmatch)
        return RunGmatch(L, subject, pattern);
    PushStringFunction(L, op <= eFind ? "find" : (op == eMatch ? "match" : "gsub"));
    lua_pushlstring(L, subject.data(), subject.size());
    lua_pushlstring(L, pattern.data(), pattern.size());
    int nargs = 2;
    switch (op) {
    case eFindPlain:
    case eFind:
    case eMatch:
        lua_pushinteger(L, init);
        nargs++;
        if (op == eFindPlain) {
            lua_pushboolean(L, 1);
            nargs++;
        }
        break;
    case eGsubString:
        lua_pushlstring(L, repl.data(), repl.size());
        break;
    case eGsubFunction:
        lua_pushcfunction(L, Replace);
        break;
    default:
        lua_createtable(L, 0, 2);
        lua_pushlstring(L, repl.data(), repl.size());
        lua_setfield(L, -2, "a");
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "b");
        break;
    }
    if (op >= eGsubString) {
        nargs++;
        if (init > 0) { // a replacement limit
            lua_pushinteger(L, init);
            nargs++;
        }
    }
    lua_pcall(L, nargs, LUA_MULTRET, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    Operation op = static_cast<Operation>(data[0] % eOperationCount);
    int init = static_cast<int8_t>(data[1]);
    size_t patternLen = data[2] % (kMaxPattern + 1);
    size_t replLen = data[3] % (kMaxReplacement + 1);
    if (size < 4 + patternLen + replLen)
        return 0;
    const char* p = reinterpret_cast<const char*>(data + 4);
    std::string pattern(p, patternLen);
    std::string repl(p + patternLen, replLen);
    size_t subjectLen = size - 4 - patternLen - replLen;
    if (subjectLen > kMaxSubject || TooManyRepetitions(pattern))
        return 0;
    std::string subject(p + patternLen + replLen, subjectLen);

    VmCappedAllocator allocator;
    allocator.mCap = 64u << 20;
    lua_State* L = lua_newstate(VmCappedAlloc, &allocator);
    if (L == nullptr)
        return 0;
    lua_pushcfunction(L, OpenLibraries);
    if (lua_pcall(L, 0, 0, 0) != 0)
        abort();
    Run(L, op, init, pattern, repl, subject);
    lua_close(L);
    if (allocator.mInUse != 0)
        abort();
    return 0;
}

// Every operation over patterns with each item kind, malformed forms and
// back-references, on subjects with zero bytes.
std::vector<std::string> ScriptPatternFuzzSeeds() {
    static const char* const kPatterns[] = {"(o)",    "",
                                            ".",      "^a",
                                            "a$",     "%a+",
                                            "[%w_]*", "[^%s]-x",
                                            "(a)%1",  "()a%1",
                                            "%bxy",   "%f[%a]",
                                            "%f[%z]", "[]]",
                                            "[^]a-]", "%",
                                            "[a",     "[%",
                                            "%b",     "%fx",
                                            "a)",     "(a",
                                            "%0",     "(()(a))",
                                            "%z+",    "[\x80-\xff]?",
                                            "%1",     "(a%1)",
                                            "^(%d+)", "%s*(.-)%s*$",
                                            "x?y?z?", "((((((((()))))))))"};
    static const char* const kSubjects[] = {"hello world", "", "aaa", "xaay", "x(y)z", "  trim  ", "THE (quick) fox"};
    std::vector<std::string> seeds;
    uint8_t op = 0;
    for (const char* pattern : kPatterns) {
        for (const char* subject : kSubjects) {
            std::string p = pattern;
            std::string seed;
            seed += char(op++ % eOperationCount);
            seed += char(op % 3 == 0 ? -2 : 1);
            seed += char(p.size());
            seed += char(4);
            seed += p + "[%1]" + subject;
            seeds.push_back(seed);
        }
    }
    std::string zeros = std::string("\x03\x01\x03\x00%z+", 7) + std::string("a\0\0b", 4); // match over zero bytes
    seeds.push_back(zeros);
    return seeds;
}
