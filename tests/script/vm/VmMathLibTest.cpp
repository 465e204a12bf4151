// The math library: single-precision results, argument checks and the
// scaling of the C library's generator.

#include "VmLibTestSupport.h"

#include "script/vm/VmMathLib.h"

#include <cmath>

namespace {

using VmMathLibTest = VmLibTest;

// Runs math snippets through Check and Run and compares the results as text, so single-precision
// rounding shows in the expected digits. The scaling function behind the random numbers is called
// directly, with no state, because its edge inputs cannot be forced through the generator. The
// range tests seed the generator first, which makes their draws repeatable.
TEST_F(VmMathLibTest, Results) {
    // A call in the middle of a list gives one result and the last one gives all, so modf(3.7)
    // shows its fraction only at the end. The ceiling of -0.5 keeps its sign as -0. NaN differs
    // from itself, which is how the ~= snippets recognise it.
    Check({
        {"return math.ceil(-0.5), math.fmod(5.5, 2), math.modf(3.7)", "-0\t1.5\t3\t0.70000004768372"},
        {"return math.pi, math.huge, -math.huge, math.mod == math.fmod", "3.1415927410126\tinf\t-inf\ttrue"},
        {"return math.floor(-3.5), math.ceil(3.2), math.abs(-2), math.sqrt(16), math.pow(2, 10)", "-4\t4\t2\t4\t1024"},
        {"return math.max(1, 3, 2), math.min(4, -1, 2), math.max(5), math.min(0/0, 1) ~= math.min(0/0, 1)",
         "3\t-1\t5\ttrue"},
        {"return math.frexp(8), math.ldexp(0.5, 4), math.ldexp(1, 1e10), math.ldexp(1, 0/0)", "0.5\t8\tinf\t1"},
        {"return math.deg(math.pi), math.rad(180), math.exp(0), math.log(1), math.log10(1000)",
         "180\t3.1415927410126\t1\t0\t3"},
        {"return math.sin(0), math.cos(0), math.tan(0), math.atan2(1, 1) * 4, math.asin(1) * 2",
         "0\t1\t0\t3.1415927410126\t3.1415927410126"},
        {"return math.sinh(0), math.cosh(0), math.tanh(0), math.acos(1), math.atan(0)", "0\t1\t0\t0\t0"},
        {"return math.fmod(-5.5, 2), math.modf(-3.7), math.sqrt(-1) ~= math.sqrt(-1)", "-1.5\t-3\ttrue"},
        {"return math.modf(-3.7)", "-3\t-0.70000004768372"},
        {"return math.floor('2.5'), math.abs(-0)", "2\t0"},
    });
}

TEST_F(VmMathLibTest, ArgumentErrors) {
    // The argument number tells which bound was wrong: random(0) blames 1, random(5, 3) blames 2.
    Check({
        {"return math.max()", "!bad argument #1 to 'max' (number expected, got no value)"},
        {"return math.min(1, 'x')", "!bad argument #2 to 'min' (number expected, got string)"},
        {"return math.floor({})", "!bad argument #1 to 'floor' (number expected, got table)"},
        {"return math.random(5, 3)", "!bad argument #2 to 'random' (interval is empty)"},
        {"return math.random(0)", "!bad argument #1 to 'random' (interval is empty)"},
        {"return math.random(1, 2, 3)", "!wrong number of arguments"},
        {"return math.randomseed()", "!bad argument #1 to 'randomseed' (number expected, got no value)"},
    });
}

TEST(VmRandomScale, StaysBelowOne) {
    for (int raw : {0, 1, 1073741824, 2147483520, 2147483646, 2147483647}) {
        lua_Number r = VmRandomScale(raw);
        EXPECT_GE(r, 0.0f) << raw;
        EXPECT_LT(r, 1.0f) << raw;
        // The step that turns a fraction into 1 to 10. The largest value below 1, times 10, rounds
        // to just under 10, so the floor is 9 and the result 10, not 11.
        EXPECT_LE(std::floor(r * 10.0f) + 1.0f, 10.0f) << raw;
    }
    EXPECT_EQ(VmRandomScale(0), 0.0f);
    EXPECT_EQ(VmRandomScale(2147483647), 0.0f); // taken modulo 2^31 - 1
    EXPECT_EQ(VmRandomScale(1073741824), 0.5f);
    // The plain quotient would round up to 1 in single precision, so the result is held at the
    // largest value below it.
    EXPECT_EQ(VmRandomScale(2147483646), std::nextafter(1.0f, 0.0f));
    EXPECT_EQ(VmRandomScale(2147483520), std::nextafter(1.0f, 0.0f));
}

TEST_F(VmMathLibTest, RandomRanges) {
    // lo and hi start outside 1 to 10, so the result proves that both ends were drawn among the
    // 5000 values.
    EXPECT_EQ(Run("math.randomseed(7) local lo, hi, frac = 99, 0, true "
                  "for i = 1, 5000 do local v = math.random(10) if v < lo then lo = v end if v > hi then hi = v end "
                  "if v ~= math.floor(v) then frac = false end end return lo, hi, frac"),
              "1\t10\ttrue");
    EXPECT_EQ(Run("math.randomseed(7) local ok = true for i = 1, 2000 do local v = math.random(-3, 3) "
                  "if v < -3 or v > 3 then ok = false end local r = math.random() if r < 0 or r >= 1 then ok = false "
                  "end end return ok"),
              "true");
    // Both draws come from one sequence, so after reseeding they must be repeated in the same
    // order to match.
    EXPECT_EQ(Run("math.randomseed(42) local a, b = math.random(), math.random(100) "
                  "math.randomseed(42) return a == math.random(), b == math.random(100)"),
              "true\ttrue");
}

} // namespace
