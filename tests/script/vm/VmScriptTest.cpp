// Behaviour of compiled scripts: the guard, error messages, calls,
// coroutines, the debug library and memory exhaustion while running.

#include "VmTestSupport.h"

#include <string>

namespace {

// Compiles script texts, runs them in protected mode on the fixture's state L, and compares the
// status and the text of the results. Run empties the stack before and after its work and
// overwrites mOut, so a test must check mOut before its next Run. Globals, hooks and registry
// entries stay in L between two calls of Run in one test. The memory test at the end does without
// the fixture and makes a new state and allocator for each round.
class VmScriptTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so a compiler that cannot
        // handle even this text is reported here once and not as a failure of each script.
        ASSERT_EQ(luaL_loadstring(L, "return"), 0) << "the compiler refuses an empty chunk: " << lua_tostring(L, -1);
        lua_pop(L, 1);
    }

    // Loads source as "=(command line)" and runs it; the results (converted
    // with tostring and joined by tabs) or the error message land in mOut.
    int Run(const std::string& source) {
        // With an empty stack, the results start at index 1 and lua_gettop is their count. After a
        // failed load or call the message is the single value left, so the loop below handles both
        // outcomes.
        lua_settop(L, 0);
        int status = luaL_loadbuffer(L, source.data(), source.size(), "=(command line)");
        if (status == 0)
            status = lua_pcall(L, 0, LUA_MULTRET, 0);
        mOut.clear();
        int n = lua_gettop(L);
        // n is taken before the loop because the loop itself pushes values. Going through the
        // script function tostring gives a text for nil, booleans and tables too, where
        // lua_tostring alone would return a null pointer.
        for (int i = 1; i <= n; i++) {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            if (i > 1)
                mOut += "\t";
            mOut += lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        return status;
    }

    std::string mOut;
};

// Numbers are single precision here, so the for loop could not finish by itself either: its
// counter stalls at 2^24, where adding 1 changes nothing, short of the limit 2^25.
TEST_F(VmScriptTest, GuardEndsLongActivations) {
    struct Case {
        const char* mSource;
    } cases[] = {{"while true do end"}, {"for i = 1, 2^25 do end"}, {"local x = 0 repeat x = x + 1 until false"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.mSource), LUA_ERRRUN) << c.mSource;
        EXPECT_EQ(mOut, "(command line):1: Infinite Loop Detected") << c.mSource;
    }
    // A loop that keeps calling a script function is not stopped by the guard.
    lua_sethook(
        L,
        [](lua_State* S, lua_Debug*) {
            // The lambda must be captureless to serve as a lua_Hook, so its counter lives in the
            // registry. It starts at 0 because lua_tonumber gives 0 for the missing field. The
            // hook fires every 10000 instructions and raises on call 1201, after about 12 million
            // instructions; had the guard stepped in earlier, mOut would hold its message instead.
            lua_getfield(S, LUA_REGISTRYINDEX, "hookcount");
            lua_Number n = lua_tonumber(S, -1) + 1;
            lua_pop(S, 1);
            lua_pushnumber(S, n);
            lua_setfield(S, LUA_REGISTRYINDEX, "hookcount");
            if (n > 1200)
                luaL_error(S, "stopped by the hook");
        },
        LUA_MASKCOUNT, 10000);
    EXPECT_EQ(Run("local function f() end while true do f() end"), LUA_ERRRUN);
    EXPECT_NE(mOut.find("stopped by the hook"), std::string::npos) << mOut;
    // The counter in the registry stays above 1200, so a hook left in place would raise again the
    // next time it fired.
    lua_sethook(L, nullptr, 0, 0);
    // The state keeps working afterwards.
    EXPECT_EQ(Run("return 1 + 1"), 0);
    EXPECT_EQ(mOut, "2");
}

TEST_F(VmScriptTest, NumbersAndTheirTexts) {
    // Single precision shows in the texts: 16777217 is 2^24 + 1 and rounds to 16777216, 123456789
    // falls between multiples of 8 and becomes 123456792, and 1e39 exceeds the largest float and
    // becomes inf.
    EXPECT_EQ(Run("return 0.1, 1/3, 16777217, 123456789, 1e15, 0x1F, 1e39"), 0);
    EXPECT_EQ(mOut, "0.10000000149012\t0.33333334326744\t16777216\t123456792\t9.999999869911e+14\t31\tinf");
    // The result of % takes the sign of the divisor: -7 % 3 is -7 - floor(-7/3) * 3 = -7 + 9 = 2.
    // 1 % 0 is NaN, which differs from itself.
    EXPECT_EQ(Run("return 5.5 % 2, -1 % 3, -7 % 3, 2^0.5, 1/0, (1 % 0) ~= (1 % 0)"), 0);
    EXPECT_EQ(mOut, "1.5\t2\t2\t1.4142135381699\tinf\ttrue");
    // With t[3] absent, both 2 and 4 are borders that the language allows for #t. This pins the
    // choice of 4, and of 2 once t[4] is gone.
    EXPECT_EQ(Run("local t = {} t[1]=1 t[2]=2 t[4]=4 local a = #t t[4]=nil return a, #t"), 0);
    EXPECT_EQ(mOut, "4\t2");
    // 2^24 + 1 rounds to 2^24 before the lookup, so both name one key; -0 and 0 are one key as
    // well.
    EXPECT_EQ(Run("local t = {} t[2^24] = 'a' t[0] = 'z' return t[2^24+1], t[-0]"), 0);
    EXPECT_EQ(mOut, "a\tz");
}

// The messages name the operand at fault. In s + {}, 'a' cannot become a number, so local 's' is
// blamed; '1' can, so the blame moves to the table, which has no name to report. In the overflow
// case the + 1 after the call keeps it from being a tail call, so the frames pile up.
TEST_F(VmScriptTest, RuntimeErrorMessages) {
    struct Case {
        const char* mSource;
        const char* mMessage;
    } cases[] = {
        {"local t = nil; t.x = 1", "(command line):1: attempt to index local 't' (a nil value)"},
        {"x = {} return x.y.z", "(command line):1: attempt to index field 'y' (a nil value)"},
        {"return 1 < '2'", "(command line):1: attempt to compare number with string"},
        {"return {} < {}", "(command line):1: attempt to compare two table values"},
        {"return nosuch()", "(command line):1: attempt to call global 'nosuch' (a nil value)"},
        {"local s = 'a'\nreturn s + {}",
         "(command line):2: attempt to perform arithmetic on local 's' (a string value)"},
        {"local s = '1'\nreturn s + {}", "(command line):2: attempt to perform arithmetic on a table value"},
        {"return #nil", "(command line):1: attempt to get length of a nil value"},
        {"return next({}, 'absent')", "invalid key to 'next'"},
        {"local t = setmetatable({}, {__newindex = function(t, k, v) rawset(t, k, v) end}) t[nil] = 1",
         "table index is nil"},
        {"error('plain', 0)", "plain"},
        {"error('with position')", "(command line):1: with position"},
        {"local function f() return f() + 1 end return f()", "(command line):1: stack overflow"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.mSource), LUA_ERRRUN) << c.mSource;
        // A substring search lets entries such as "invalid key to 'next'" leave out any position
        // in front of the message.
        EXPECT_NE(mOut.find(c.mMessage), std::string::npos) << c.mSource << " gave " << mOut;
    }
}

// The left operand decides. With the table on the left, __eq runs although the right side is a
// string and calls becomes 1; with the string on the left, the handler is not asked, the result is
// false and calls stays 1. Standard Lua would call no handler for mixed types.
TEST_F(VmScriptTest, MixedTypeEquality) {
    EXPECT_EQ(Run("local calls = 0\n"
                  "local t = setmetatable({}, {__eq = function(a, b) calls = calls + 1 return b == 'x' end})\n"
                  "local r1 = (t == 'x') local c1 = calls\n"
                  "local r2 = ('x' == t) return r1, c1, r2, calls"),
              0);
    EXPECT_EQ(mOut, "true\t1\tfalse\t1");
}

// The interpreter's shortcuts (method lookup through __index tables, raw
// equality, new keys, array growth by a list, calls of C functions) give what
// the general paths give, at every place they hand over to them.
TEST_F(VmScriptTest, ShortcutsAgreeWithTheGeneralPaths) {
    // Some results need tracing. o.hi climbs through C and B to A. With z = -0, math.floor keeps
    // the sign, so 1 / floor(z) is -inf, while z % 5 gives +0 and so inf. In {three(), three()}
    // the first call is cut to one value and the last keeps three, so #v is 4. The return hook
    // counts 2: the return of the sethook that installed it and that of type; the second sethook
    // clears it before returning.
    struct Case {
        const char* mSource;
        const char* mExpected;
    } cases[] = {
        {"local A = {} A.__index = A function A.hi() return 'A' end local B = setmetatable({}, A) B.__index = B\n"
         "local C = setmetatable({}, B) C.__index = C local o = setmetatable({}, C) return o:hi(), o.hi(), o.missing",
         "A\tA\tnil"},
        // A chain longer than the shortcut follows.
        {"local x = {v = 7} for i = 1, 6 do x = setmetatable({}, {__index = x}) end return x.v, x.w", "7\tnil"},
        {"local h = setmetatable({}, {__index = function(t, k) return function() return k .. '!' end end})\n"
         "local o = setmetatable({}, {__index = h}) return o.a(), o:b(), rawget(o, 'a')",
         "a!\tb!\tnil"},
        {"local a = setmetatable({}, {}) getmetatable(a).__index = a return pcall(function() return a.x end)",
         "false\t(command line):1: loop in gettable"},
        {"local mt = {} local t = setmetatable({}, mt) local r = t.x mt.__index = function() return 'late' end\n"
         "return r, t.x",
         "nil\tlate"},
        {"local mt = {__eq = function() return true end} local a, b = setmetatable({}, mt), setmetatable({}, mt)\n"
         "return a == b, a ~= b, a == 1, a == nil, 1 == a",
         "true\tfalse\ttrue\ttrue\tfalse"},
        {"local a, b = {}, {} return a == b, a == a, nil == false, 'ab' == 'a' .. 'b', 1 == '1', print == print",
         "false\ttrue\tfalse\ttrue\tfalse\ttrue"},
        {"return 7 % -3, -7 % -3, 5.25 % 1, -5.25 % 1, 0/0 ~= 0/0, math.floor(-2.5), math.floor(-0.25)",
         "-2\t-1\t0.25\t0.75\ttrue\t-3\t-1"},
        {"local z = -0 return 1 / math.floor(z), 1 / (z % 5), math.floor(2^23 + 1), math.floor(-1e30)",
         "-inf\tinf\t8388609\t-1.0000000150475e+30"},
        {"local t = {} return pcall(function() t[nil] = 1 end)", "false\t(command line):1: table index is nil"},
        {"local t = {} return pcall(function() t[0/0] = 1 end)", "false\t(command line):1: table index is NaN"},
        {"local t = {} t.a = 1 t.b = 2 t.a = nil t.c = 3 local n = 0 for k in pairs(t) do n = n + 1 end\n"
         "t.__index = 5 return n, t.__index",
         "2\t5"},
        {"local function three() return 1, 2, 3 end local t = {0, three()} local u = {x = 1, 0, three()}\n"
         "local v = {three(), three()} return #t, t[4], #u, u[4], #v, v[4]",
         "4\t3\t4\t3\t4\t3"},
        {"local a, b = {}, {} local s = {[a] = 1, [b] = 2} s[print] = 3 local co = coroutine.create(function() end)\n"
         "s[co] = 4 s[true] = 5 s[1.5] = 6 return s[a], s[b], s[print], s[co], s[{}], s[true], s[false], s[1.5]",
         "1\t2\t3\t4\tnil\t5\tnil\t6"},
        // A hook set or cleared inside a C function applies to its own return.
        {"local n = 0 debug.sethook(function() n = n + 1 end, 'r') local x = type(1) debug.sethook() return n, x",
         "2\tnumber"},
        {"local n = 0 debug.sethook(function() n = n + 1 end, 'c') local x = math.max(1, 2) debug.sethook()\n"
         "return n, x",
         "2\t2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.mSource), 0) << c.mSource << " gave " << mOut;
        EXPECT_EQ(mOut, c.mExpected) << c.mSource;
    }
}

// Script-to-script calls: arguments and results adjusted to what each side
// expects, registers past the arguments starting nil even when earlier calls
// left values there, returns into a nested activation, and operands taken
// from registers or constants on either side.
TEST_F(VmScriptTest, CallsAdjustArgumentsAndResults) {
    // dirty fills registers with 9 so that f's unset locals would show 9 if a call did not clear
    // them; f(1, 2, 3) also drops the extra 3. In o + 1 the handler calls g(3) = 6 and adds 1, so
    // a script call returns into a running metamethod. Unary minus binds tighter than %, so -x % 4
    // is (-7) % 4 = 1. Reading t[0/0] gives nil, although storing under NaN raises an error.
    struct Case {
        const char* mSource;
        const char* mExpected;
    } cases[] = {
        {"local function none() end local function one() return 1 end local function two() return 1, 2 end\n"
         "local function many(...) return ... end local a, b = one() local c, d, e = two() local f = none()\n"
         "local t = {two()} local g, h = many(5, 6, 7) return a, b, c, d, e, f, #t, g, h",
         "1\tnil\t1\t2\tnil\tnil\t2\t5\t6"},
        {"local function dirty(a, b, c, d, e, f) local g, h = a, b return a end\n"
         "local function f(a, b) local x, y return a, b, x, y end\n"
         "dirty(9, 9, 9, 9, 9, 9) local r = f(1) dirty(9, 9, 9, 9, 9, 9) return r, f(1, 2, 3)",
         "1\t1\t2\tnil\tnil"},
        {"local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(15)", "610"},
        {"local mt = {__add = function(a, b) local function g(x) return x * 2 end return g(a.v) + b end}\n"
         "local o = setmetatable({v = 3}, mt) return o + 1, select('#', (function() return 1, 2, 3 end)())",
         "7\t3"},
        {"local function v(...) return select('#', ...), ... end\n"
         "local function t(n) if n == 0 then return v(1, nil) end return t(n - 1) end return t(3)",
         "2\t1\tnil"},
        {"local x = 7 return x - 1, 1 - x, x % 4, 10 % x, x < 8, 8 < x, x <= 7, 7 <= x, x == 7, -x % 4",
         "6\t-6\t3\t3\ttrue\tfalse\ttrue\ttrue\ttrue\t1"},
        // Number keys around the array part: its ends, fractions, signed zero, and keys no int holds.
        {"local t = {10, 20, 30} t[0] = 'z' t[-1] = 'm' t[1.5] = 'h' t[1e10] = 'b' local k = 2 ^ 31\n"
         "return t[1], t[3], t[0], t[-0], t[-1], t[1.5], t[3.5], t[4], t[1e10], t[0/0], t[k], t[-k], t[1/0]",
         "10\t30\tz\tz\tm\th\tnil\tnil\tb\tnil\tnil\tnil\tnil"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.mSource), 0) << c.mSource << " gave " << mOut;
        EXPECT_EQ(mOut, c.mExpected) << c.mSource;
    }
}

TEST_F(VmScriptTest, CoroutinesAndCalls) {
    // The first resume passes a = 1 and gets 2 from the yield; the second makes b = 10 and the
    // body returns 20. That ends the coroutine, so a third resume returns false and a message and
    // does not raise.
    EXPECT_EQ(Run("local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
                  "local _, x = coroutine.resume(co, 1) local _, y = coroutine.resume(co, 10)\n"
                  "local ok, msg = coroutine.resume(co)\n"
                  "return x, y, ok, msg, coroutine.status(co)"),
              0);
    EXPECT_EQ(mOut, "2\t20\tfalse\tcannot resume dead coroutine\tdead");
    // A vararg function that does not use ... itself receives the older table arg, with the
    // argument count in arg.n.
    EXPECT_EQ(Run("local f = function(...) return arg and arg.n end return f(1, 2, 3)"), 0);
    EXPECT_EQ(mOut, "3");
    EXPECT_EQ(Run("local w = coroutine.wrap(function() error('inner') end)\n"
                  "local ok, msg = pcall(w) return msg"),
              0);
    EXPECT_EQ(mOut, "(command line):1: inner");
}

TEST_F(VmScriptTest, DebugLibraryDifferences) {
    EXPECT_EQ(Run("return debug.traceback('msg'), debug.traceback()"), 0);
    EXPECT_EQ(mOut, "\t");
    // Register 0 holds the temporary 7 while the call is made.
    EXPECT_EQ(Run("return 7, debug.getlocal(1, 1)"), 0);
    EXPECT_EQ(mOut, "7\tnil");
    // Unlike getlocal, setlocal does reach an unnamed register: it overwrites the waiting 7 with
    // 0, so the first result changes, and it names the slot "(*temporary)".
    EXPECT_EQ(Run("return 7, debug.setlocal(1, 1, 0)"), 0);
    EXPECT_EQ(mOut, "0\t(*temporary)");
    EXPECT_EQ(Run("local a = 1 local n, v = debug.getlocal(1, 1) return n, v"), 0);
    EXPECT_EQ(mOut, "a\t1");
}

// The addition after the inner call rules out a tail call, so 1000 levels hold their frames at
// once and the stack must grow past 1000 slots.
TEST_F(VmScriptTest, DeepRecursionStackShrinksLater) {
    EXPECT_EQ(Run("local function deep(n) if n == 0 then return 0 end return 1 + deep(n - 1) end return deep(1000)"),
              0);
    EXPECT_EQ(mOut, "1000");
    int grown = L->mStackSize;
    EXPECT_GT(grown, 1000);
    // The Lua 5.1 collector halves an oversized stack at most once per cycle, so several full
    // collections are needed before the limit of 360 slots can hold.
    for (int i = 0; i < 8; i++)
        lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_LT(L->mStackSize, grown);
    EXPECT_LE(L->mStackSize, 4 * 90);
}

TEST_F(VmScriptTest, CompileErrorsGiveStatusThree) {
    EXPECT_EQ(luaL_loadstring(L, "x = = 1"), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(L, -1), "[string \"x = = 1\"]:1: unexpected symbol near '='");
    lua_pop(L, 1);
    // loadstring reports a syntax error as nil plus a message, so the outer script itself succeeds
    // with status 0.
    EXPECT_EQ(Run("return loadstring('function f(')"), 0);
    EXPECT_NE(mOut.find("nil\t[string"), std::string::npos) << mOut;
}

TEST(VmScriptMemoryTest, SmallScriptUnderEveryAllocationFailure) {
    const char* source = "local t = {} for i = 1, 200 do t[i] = 'item ' .. i end\n"
                         "local co = coroutine.wrap(function(a) local b = coroutine.yield(a) return b end)\n"
                         "co(1) co(2)\n"
                         "local m = setmetatable({}, {__index = function(_, k) return k end})\n"
                         "return #t, m.x, select('#', unpack(t))";
    {
        // A first pass with no failure set proves that the source compiles, so a failed load in
        // the rounds below can be put down to memory. The message is copied into a std::string
        // before lua_close frees the Lua string, and the assertion comes after the close so that
        // it cannot leak the state.
        VmCappedAllocator probe;
        lua_State* L = lua_newstate(VmCappedAlloc, &probe);
        ASSERT_NE(L, nullptr);
        const int loaded = luaL_loadstring(L, source);
        const std::string error = loaded != 0 && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_close(L);
        ASSERT_EQ(loaded, 0) << "the script must compile with memory to spare: " << error;
    }
    int failures = 0;
    // Round k makes the k-th growing request fail in a fresh state. The loop has no fixed bound:
    // it ends at the first k that a whole run does not reach, seen as mGrowCount < k.
    for (long k = 1;; k++) {
        VmCappedAllocator a;
        a.mFailAt = k;
        lua_State* L = lua_newstate(VmCappedAlloc, &a);
        // The failure hit the creation of the state itself, so there is nothing to close, but the
        // parts already allocated must have been given back.
        if (L == nullptr) {
            failures++;
            EXPECT_EQ(a.mInUse, 0u);
            continue;
        }
        lua_atpanic(L, [](lua_State*) { return 0; });
        int status = VmRunGuarded(
            L,
            [](lua_State* S, void* src) {
                // Opening the libraries and compiling happen inside the guarded call, so failures
                // there come back as a status just like those of the running script.
                luaL_openlibs(S);
                int loaded = luaL_loadstring(S, static_cast<const char*>(src));
                // lua_error would turn the status into LUA_ERRRUN, and the check for LUA_ERRMEM
                // below would fail for an allocation lost during compiling.
                if (loaded != 0)
                    VmThrow(S, loaded); // keep the load's status
                lua_call(S, 0, 0);
            },
            const_cast<char*>(source));
        if (status != 0) {
            EXPECT_EQ(status, LUA_ERRMEM) << "k=" << k;
            failures++;
        }
        // The heap is checked while the state is still open, since lua_close would free the
        // objects a failed step may have left half built.
        EXPECT_TRUE(VmHeapIsConsistent(L, a)) << "k=" << k;
        bool done = a.mGrowCount < k;
        lua_close(L);
        EXPECT_EQ(a.mInUse, 0u) << "k=" << k;
        if (done)
            break;
    }
    // Guards against a loop that passes without testing anything, for example if mFailAt had no
    // effect.
    EXPECT_GT(failures, 50);
}

} // namespace
