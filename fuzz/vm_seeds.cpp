// Generated seeds of the compiler and chunk-loader fuzzers: source texts that
// reach every statement, expression form, limit and error path, and the
// precompiled chunks the machine writes for them. Used by the seed writer of
// the fuzz build and by the replay tests of the normal build.

#include "script/vm/VmApi.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmCappedAllocator.h"

#include <string>
#include <vector>

// Builds script texts in memory and, for the chunk corpus, loads each one in a single state and
// dumps the resulting function to a byte string. The chunk list is derived from the text list on
// every call, so an edit to a text changes both corpora. Nothing is executed: a text only passes
// through the compiler and the dump writer. Order matters too, since vm_write_seeds numbers its
// output files by position in these lists.
std::vector<std::string> VmCompileFuzzSeeds();
std::vector<std::string> VmChunkFuzzSeeds();

namespace {

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// The comma goes before every item but the first, so none trails: List("a", 3) gives a0,a1,a2, and
// an empty prefix gives bare numbers, 0,1,2.
std::string List(const std::string& prefix, int n) {
    std::string out;
    for (int i = 0; i < n; i++)
        out += (i > 0 ? "," : "") + prefix + std::to_string(i);
    return out;
}

// lua_dump hands over the chunk in pieces, so each call must append. The explicit length keeps
// zero bytes, and returning 0 tells the dump to go on.
int Append(lua_State*, const void* p, size_t n, void* ud) {
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
    return 0;
}

} // namespace

std::vector<std::string> VmCompileFuzzSeeds() {
    // Several generated texts come in pairs around a limit: 200 and 201 local names (Lua 5.1
    // allows 200 in a function), 248 and 249 call arguments, 150 and 250 nested parentheses. Keep
    // both sides when changing a count.
    std::vector<std::string> seeds = {
        "local a, b, c = 1, 2 a, b = b, a",
        "local t, i = {}, 1 i, t[i] = i + 1, 20 local x = t x, x.f = {}, 1",
        "x = a and b or c y = a or b and c z = not (a and b) w = x == 1 and 'one' or 'many'",
        "if a and b then f() elseif c or d then g() else h() end if not x then y() end",
        "while a < b do a = a + 1 if a > 10 then break end end",
        "repeat local z = f() local g = function() return z end until z > 3",
        "for i = 1, 10 do print(i) end for i = 10, 1, -1 do local j = i * 2 end",
        "for k, v in pairs(t) do print(k, v) end for a, b, c, d in f() do end",
        "local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end return fact(5)",
        "function obj.method.deep:m(a, b) return self, a, b end",
        "function g(...) return ... end function h(...) local a = arg return a, select('#', ...) end",
        "local s = 'a' .. 'b' .. c .. d local n = -x + #y local m = not not z",
        "x = 5.5 % 2 y = -7 % 3 z = 7 % 0 w = 1 / 0 v = 2 ^ 0.5 u = -2 ^ 2 r = 2 ^ 3 ^ 2",
        "print(a == b, a ~= b, a < b, a <= b, a > b, a >= b, 1 == 1, nil == false)",
        "local t = {1, 2, 3, x = 4, ['y'] = 5, [6] = 7; f()} local u = {...} local v = {f(), g()}",
        "return f(x)",
        "return (f(x))",
        "return 1, 2, 3",
        "return",
        "return ...",
        "do local a = 1 local function g() return a end end",
        "while true do local x = 1 local f = function() return x end if x then break end end",
        "print(x:y(1):z(2)) f{1, 2} f'str' f[[long]]",
        "local up1, up2 = 1, 2 function outer() local function inner() return up1 + up2 end return inner end",
        "x = \"\\a\\b\\f\\n\\r\\t\\v\\\\\\\"\\'\\065\\0661\" y = 'a\\\nb'",
        "x = [==[\nlong ]] ]=] string]==] --[[ comment ]] y = 1 --[=[ other\ncomment ]=] z = 2",
        "x = 0x1F + 1e39 + 16777217 + .5 + 3. + 1E2 + 2.5e-1",
        "a()\r\nb()\n\rc()\rd()\ne()",
        "local t = {" + List("", 60) + "}",
        "local t = {" + List("'s", 300) + "} return t[300] == 's299'",
        "local " + List("a", 200),
        "f(" + List("", 248) + ")",
        "x = " + Repeat("(", 150) + "1" + Repeat(")", 150),
        Repeat("do ", 150) + "x = 1 " + Repeat("end ", 150),
        // Errors of every kind.
        "x = = 1",
        "a = 1..2",
        "x = 3e",
        "x = \"abc",
        "x = 'abc\ndef'",
        "x = [==[ abc",
        "--[[ x",
        "x = [=a",
        "x = \"\\256\"",
        "x = [[ a [[ b ]]",
        "for i x",
        "break",
        "x.y:z",
        "local function",
        "f()\n(g)()",
        "a,b.c,d",
        "(a) = 1",
        "function f()\nx = 1",
        "for i = 1 2 do end",
        "end",
        "function f(a, 1) end",
        "function f() return ... end",
        "x = \x01",
        "x = \xe9",
        "local " + List("a", 201),
        "f(" + List("", 249) + ")",
        "x = " + Repeat("(", 250) + "1" + Repeat(")", 250),
        List("a", 260) + " = 1",
    };
    return seeds;
}

// Chunks of the compile seeds that compile, as the machine writes them.
std::vector<std::string> VmChunkFuzzSeeds() {
    std::vector<std::string> chunks;
    // The state allocates through this object until lua_close, so it must outlive L.
    VmCappedAllocator allocator;
    lua_State* L = lua_newstate(VmCappedAlloc, &allocator);
    if (L == nullptr)
        return chunks;
    for (const std::string& source : VmCompileFuzzSeeds()) {
        if (luaL_loadbuffer(L, source.data(), source.size(), "=seed") != 0) {
            // A failed load leaves its error message on the stack; popping it keeps the one shared
            // state level for the next text.
            lua_pop(L, 1);
            continue;
        }
        std::string bytes;
        // lua_dump writes the function on top of the stack and leaves it there, so the pop has to
        // come after.
        lua_dump(L, Append, &bytes);
        lua_pop(L, 1);
        // The header stays in front, because vm_write_seeds cuts the first 12 bytes itself for one
        // of its two forms.
        chunks.push_back(bytes);
    }
    lua_close(L);
    return chunks;
}
