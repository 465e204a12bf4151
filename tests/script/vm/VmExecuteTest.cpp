// Interpreter behaviour on hand-built code: instruction words, the
// instruction-count guard and single-precision arithmetic.

#include "VmTestSupport.h"

#include "script/vm/VmExecute.h"

#include <cmath>
#include <cstring>

namespace {

// Works upwards from single instruction words to running code. The first tests check how operands
// are packed and compare the arithmetic helpers with the standard library; the guard tests then
// fill a VmProtoBuilder with words made by the same packing functions, push it as a function and
// run it in a protected call. Builders are changed and pushed again between runs to move a program
// just across a limit or to show that the state still works.
TEST(VmInstructionTest, EncodesTheDocumentedWords) {
    // The opcode sits in the low 6 bits, A in the next 8, C in 9 bits from bit 14 and B in 9 bits
    // from bit 23; Bx covers C and B together. For the copy, 2 << 23 is 0x01000000, 1 << 6 is 0x40
    // and the opcode is 1, giving 0x01000041. A signed operand is stored with 131071 added, so -1
    // becomes 131070, or 0x7FFF8000 once shifted.
    struct Case {
        uint32_t mWord;
        uint32_t mExpected;
    } cases[] = {
        {VmCreateABC(eOpCopy, 1, 2, 0), 0x01000041u},
        {VmCreateABx(eOpLoadConstant, 3, 5), 0x000140C2u},
        {VmCreateABC(eOpAdd, 0, VmRKAsK(0), VmRKAsK(1)), 0x80404010u},
        {VmCreateAsBx(eOpJump, 0, -1), 0x7FFF801Bu},
        {VmCreateABC(eOpReturn, 0, 1, 0), 0x00800024u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mWord, c.mExpected);
    uint32_t add = cases[2].mWord;
    EXPECT_EQ(VmGetOp(add), eOpAdd);
    // An operand that names a constant has 256 added to its index, so constants 0 and 1 read back
    // as 256 and 257.
    EXPECT_EQ(VmGetB(add), 256);
    EXPECT_EQ(VmGetC(add), 257);
    EXPECT_EQ(VmGetSBx(cases[3].mWord), -1);
}

TEST(VmInstructionTest, FreeNumbersCarryCopyMode) {
    // These opcode numbers belong to no named operation, yet the mode table needs an entry for
    // them, and it must equal that of the copy.
    for (int op : {0, 8, 13, 15, 26, 35, 41}) {
        EXPECT_EQ(kVmOpModes[op], kVmOpModes[eOpCopy]) << op;
    }
    EXPECT_TRUE(VmOpIsTest(eOpEqual));
    EXPECT_EQ(VmOpFormatOf(eOpMakeClosure), eFormatABx);
    EXPECT_EQ(VmOpFormatOf(eOpForStep), eFormatAsBx);
}

TEST(VmArithmeticTest, ModuloAndPowerInSinglePrecision) {
    EXPECT_EQ(VmArithOp(eTmMod, 5.5f, 2.0f), 1.5f);
    // The result takes the divisor's sign: floor(-1 / 3) is -1, and -1 - (-1 * 3) = 2, where the C
    // library's fmod would give -1.
    EXPECT_EQ(VmArithOp(eTmMod, -1.0f, 3.0f), 2.0f);
    EXPECT_EQ(VmArithOp(eTmMod, -7.0f, 3.0f), 2.0f);
    // The quotient is infinite, and infinity times zero is NaN, so no error is raised.
    EXPECT_TRUE(std::isnan(VmArithOp(eTmMod, 1.0f, 0.0f)));
    EXPECT_EQ(VmArithOp(eTmPow, 2.0f, 0.5f), static_cast<float>(std::sqrt(2.0)));
    EXPECT_TRUE(std::isinf(VmArithOp(eTmDiv, 1.0f, 0.0f)));
}

// Modulo against its definition with the library's floor, bit for bit: signed
// zeros of either operand, quotients on both sides of 2^23, huge and
// infinite operands, NaN, and a sweep of dividends over small divisors.
TEST(VmArithmeticTest, ModuloMatchesItsDefinition) {
    auto same = [](float a, float b) {
        // The quotient is rounded to float before the floor, but the product of two floats is
        // exact in double, so rounding happens once more at the end. Computing it all in float
        // could differ in the last bit.
        float want = static_cast<float>(static_cast<double>(a) -
                                        static_cast<double>(std::floor(a / b)) * static_cast<double>(b));
        float got = VmModNumbers(a, b);
        // NaN gets its own test because its bit patterns vary and it compares unequal even to
        // itself.
        if (std::isnan(want))
            return std::isnan(got);
        // Bits are compared because 0.0f == -0.0f is true and would hide a wrong sign of zero.
        uint32_t x, y;
        memcpy(&x, &want, 4);
        memcpy(&y, &got, 4);
        return x == y;
    };
    const float values[] = {0.0f,  -0.0f,  0.5f,   -0.5f,      1.0f,       -1.0f,      3.0f,       -3.0f,
                            5.5f,  7.0f,   -7.0f,  8388607.0f, 8388607.5f, 8388608.0f, 8388609.0f, 16777215.0f,
                            1e30f, -1e30f, 1e-40f, INFINITY,   -INFINITY,  NAN};
    for (float a : values)
        for (float b : values)
            EXPECT_TRUE(same(a, b)) << a << " % " << b;
    // The counter has 64 bits because a 32-bit one would wrap before reaching 2^32 and never end
    // the loop. The step leaves about 41,000 patterns spread over both signs and all magnitudes.
    for (uint64_t bits = 0; bits < (1ull << 32); bits += 104729) {
        uint32_t u = static_cast<uint32_t>(bits);
        float a;
        memcpy(&a, &u, 4);
        for (float b : {3.0f, -7.0f, 0.1f, 1000.0f})
            ASSERT_TRUE(same(a, b)) << std::hex << u << " % " << b;
    }
}

// The interpreter's floor (modulo, math.floor) against the library's, bit for
// bit: signed zeros, halves, the 2^23 edge, huge values, infinities, NaN, and a
// sweep over the float patterns.
TEST(VmArithmeticTest, FloorMatchesTheLibrary) {
    auto same = [](float x) {
        float want = std::floor(x), got = VmFloorNumber(x);
        if (std::isnan(want))
            return std::isnan(got);
        uint32_t a, b;
        memcpy(&a, &want, 4);
        memcpy(&b, &got, 4);
        return a == b;
    };
    // 2^23 is 8388608, from where floats have no fraction bits left; 8388607.5 is the last value
    // with a half. The tiny -1e-40f and -0.99999994f, the closest float above -1, must both go
    // down to -1, while -0.0f must keep its sign.
    const float cases[] = {0.0f,   -0.0f,      0.5f,        -0.5f,      1.0f,        -1.0f,       2.5f,
                           -2.5f,  8388607.5f, -8388607.5f, 8388608.0f, -8388608.0f, 16777217.0f, 1e30f,
                           -1e30f, INFINITY,   -INFINITY,   NAN,        1e-40f,      -1e-40f,     -0.99999994f};
    for (float x : cases)
        EXPECT_TRUE(same(x)) << x;
    // A finer step than the modulo sweep, about 4.3 million patterns, with ASSERT so that a broken
    // floor stops at its first mismatch.
    for (uint64_t bits = 0; bits < (1ull << 32); bits += 997) {
        uint32_t b = static_cast<uint32_t>(bits);
        float x;
        memcpy(&x, &b, 4);
        ASSERT_TRUE(same(x)) << std::hex << b;
    }
}

class VmGuardTest : public VmTest {
protected:
    // Runs the built function with no arguments and no results and returns the call's status. The
    // message is copied before the pop, since the string may be collected once it is off the
    // stack, and the pop leaves the stack level for the next run.
    int RunBuilt(const VmProtoBuilder& b) {
        b.Push(L);
        int status = lua_pcall(L, 0, 0, 0);
        mError.clear();
        if (status != 0) {
            mError = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        return status;
    }
};

TEST_F(VmGuardTest, EndlessJumpFailsWithGuardMessage) {
    VmProtoBuilder b;
    // A jump counts from the instruction after it, so -1 lands on the jump itself and the return
    // is never reached.
    b.mCode = {VmCreateAsBx(eOpJump, 0, -1), VmCreateABC(eOpReturn, 0, 1, 0)};
    b.mSource = "=(command line)";
    EXPECT_EQ(RunBuilt(b), LUA_ERRRUN);
    EXPECT_EQ(mError, "(command line):1: Infinite Loop Detected");
    // The machine stays usable.
    b.mCode = {VmCreateABC(eOpReturn, 0, 1, 0)};
    EXPECT_EQ(RunBuilt(b), 0);
}

TEST_F(VmGuardTest, FreeOperationCountsTowardTheLimit) {
    // 5,000,000 instructions in one activation pass; one more fails.
    VmProtoBuilder b;
    // The return counts too, so limit - 1 free operations and one return make exactly the limit.
    b.mCode.assign(kVmGuardLimit - 1, VmCreateABC(eOpNone8, 0, 0, 0));
    b.mCode.push_back(VmCreateABC(eOpReturn, 0, 1, 0));
    EXPECT_EQ(RunBuilt(b), 0) << mError;
    // One more free operation in front moves the return just past the limit.
    b.mCode.insert(b.mCode.begin(), VmCreateABC(eOpNone8, 0, 0, 0));
    EXPECT_EQ(RunBuilt(b), LUA_ERRRUN);
    EXPECT_NE(mError.find("Infinite Loop Detected"), std::string::npos);
}

// Global because the hook is a plain function pointer, so its lambda can't capture a local.
int gHookInstructions = 0;

TEST_F(VmGuardTest, CallingAScriptFunctionResetsTheGuard) {
    // f: return
    VmProtoBuilder f;
    f.mCode = {VmCreateABC(eOpReturn, 0, 1, 0)};
    f.Push(L);
    lua_setglobal(L, "f");
    // while true do f() end
    VmProtoBuilder loop;
    loop.mStrings = {"f"};
    // Word 0 fetches f, word 1 calls it with no arguments and no results, and word 2 jumps back:
    // the next word is 3, and 3 - 3 = 0.
    loop.mCode = {VmCreateABx(eOpGetGlobal, 0, 0), VmCreateABC(eOpCall, 0, 1, 1), VmCreateAsBx(eOpJump, 0, -3),
                  VmCreateABC(eOpReturn, 0, 1, 0)};
    gHookInstructions = 0;
    lua_sethook(
        L,
        [](lua_State* S, lua_Debug*) {
            gHookInstructions += 1000;
            // 12,000,000 is more than twice the guard limit of 5,000,000. If calling f did not
            // restart the count, the guard would end the loop long before the hook does.
            if (gHookInstructions > 12000000)
                luaL_error(S, "stopped by hook");
        },
        LUA_MASKCOUNT, 1000);
    EXPECT_EQ(RunBuilt(loop), LUA_ERRRUN);
    // The guard's error has the same status, so only the text shows which of the two stopped the
    // loop.
    EXPECT_NE(mError.find("stopped by hook"), std::string::npos) << mError;
    // Without this the hook would stay on the state and, with its count already past the bound,
    // stop any later code that runs long enough.
    lua_sethook(L, nullptr, 0, 0);
}

TEST_F(VmGuardTest, IndexLoopLimits) {
    // Table 0 .. table 99 each with __index pointing to the next; table 99
    // holds the key 99 links away from table 0.
    auto build = [&](int links) {
        lua_newtable(L);
        lua_pushnumber(L, 7);
        lua_setfield(L, -2, "key");
        // Builds from the far end: each round makes a new table whose __index is the previous one,
        // then removes the previous one from the stack. The table left at the end is the head, and
        // "key" lies links steps away from it.
        for (int i = 0; i < links; i++) {
            lua_newtable(L); // next table
            lua_newtable(L); // its metatable
            lua_pushvalue(L, -3);
            lua_setfield(L, -2, "__index");
            lua_setmetatable(L, -2);
            lua_remove(L, -2);
        }
        lua_setglobal(L, "chain");
    };
    build(99);
    EXPECT_EQ(Protected([](lua_State* S) {
                  lua_getglobal(S, "chain");
                  lua_getfield(S, -1, "key");
                  if (lua_tonumber(S, -1) != 7)
                      luaL_error(S, "wrong value");
                  return 0;
              }),
              0)
        << mError;
    // Replaces the global with a chain one link longer. Nothing in it is circular; the lookup
    // gives up on length alone, so 99 links are the most it follows.
    build(100);
    EXPECT_EQ(Protected([](lua_State* S) {
                  lua_getglobal(S, "chain");
                  lua_getfield(S, -1, "key");
                  return 0;
              }),
              LUA_ERRRUN);
    EXPECT_EQ(mError, "loop in gettable");
}

} // namespace
