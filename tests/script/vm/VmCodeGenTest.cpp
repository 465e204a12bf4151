// Golden code generation: instruction words, code shapes, folding, list
// stores, debug information, listings, and the verifier over everything the
// compiler emits.

#include "VmCompilerTestSupport.h"

#include <cmath>
#include <string>

namespace {

using Ops = std::vector<std::string>;

// Compiles small Lua sources and compares what comes out at several levels: raw instruction words,
// readable operation texts, full listings, debug records, and the values the chunk returns when it
// runs. The tests share the Lua state L, and compiling or loading a source leaves the new chunk on
// top of its stack, where Run picks it up. A test therefore inspects the prototype first and calls
// Run last, because running takes the chunk off the stack. Expected texts give operands in the
// order A, B, C, with a K prefix for a constant, and jump offsets count from the instruction after
// the jump.
class VmCodeGenTest : public VmCompileTest {
protected:
    // Yields an empty list when the source does not compile, so a comparison with the expected
    // operations fails in the normal way instead of dereferencing a null prototype.
    Ops MainOps(const std::string& source) {
        const VmPrototype* p = Compile(source);
        return p != nullptr ? OpTexts(p) : Ops();
    }
    // Compares whole 32-bit words, so opcode and operands must match together; where the word
    // stands in the code does not matter.
    bool HasWord(const VmPrototype* p, uint32_t word) {
        for (uint32_t w : CodeWords(p))
            if (w == word)
                return true;
        return false;
    }
    // Runs the chunk loaded last; the results joined by spaces.
    std::string Run() {
        // The chunk is the top slot, so base is the height below it. Measuring from there makes
        // values left by earlier runs harmless: after the call the results fill base + 1 up to the
        // new top, however many there are.
        int base = lua_gettop(L) - 1;
        // LUA_MULTRET keeps every result. On failure the error message takes the chunk's place on
        // top, and the "error: " prefix lets a test expect a failure with the same string
        // comparison as a result.
        if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
            return std::string("error: ") + lua_tostring(L, -1);
        std::string out;
        // The body pushes tostring's answer and pops it again, so the top is back at the last
        // result whenever the bound is evaluated. A chunk without results gives an empty string.
        for (int i = base + 1; i <= lua_gettop(L); i++) {
            // Going through the global tostring rather than lua_tostring gives nil and booleans a
            // text too, and leaves the result slot itself unconverted.
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            if (i > base + 1)
                out += ' ';
            // The text is copied into out before the pop, since the pointer is good only while the
            // string is still on the stack.
            out += lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        return out;
    }
};

TEST_F(VmCodeGenTest, InstructionEncodings) {
    // The opcode fills the low 6 bits, A the next 8, C the 9 from bit 14 and B the 9 from bit 23.
    // Here that is 1 + (1 << 6) + (2 << 23) = 0x01000041.
    EXPECT_EQ(VmCreateABC(eOpCopy, 1, 2, 0), 0x01000041u);
    // Bx takes the 18 bits of B and C as one number: 2 + (3 << 6) + (5 << 14) = 0x000140C2.
    EXPECT_EQ(VmCreateABx(eOpLoadConstant, 3, 5), 0x000140C2u);
    // A constant operand is its index plus 256, so K0 and K1 become 256 and 257 in the 9-bit
    // fields B and C: 256 << 23 is 0x80000000 and 257 << 14 is 0x00404000.
    EXPECT_EQ(VmCreateABC(eOpAdd, 0, VmRKAsK(0), VmRKAsK(1)), 0x80404010u);
    // A signed offset is stored with 131071 added, so -1 becomes 131070 (0x1FFFE), which shifted
    // left by 14 gives 0x7FFF8000.
    EXPECT_EQ(VmCreateAsBx(eOpJump, 0, -1), 0x7FFF801Bu);
    EXPECT_EQ(VmCreateABC(eOpReturn, 0, 1, 0), 0x00800024u);

    // These sources make the compiler emit the same five words as above. The second needs its
    // exact wording: three strings take constants 0 to 2, the name x takes 3 and 'k4' takes 4, so
    // 'k5' lands in constant 5 while d sits in register 3.
    const struct {
        const char* mSource;
        uint32_t mWord;
    } kEmitted[] = {
        {"local a, b, c; b = c", 0x01000041u},
        {"local a, b, c = 'k0', 'k1', 'k2' local d x = 'k4' d = 'k5'", 0x000140C2u},
        {"local a = 'p' + 'q'", 0x80404010u},
        {"while true do end", 0x7FFF801Bu},
        {"", 0x00800024u},
    };
    for (const auto& c : kEmitted) {
        const VmPrototype* p = Compile(c.mSource);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(HasWord(p, c.mWord)) << c.mSource << "\n" << VmListPrototype(p);
    }
}

// Folding must give the value the operation would give at run time, in single precision. Where it
// could not be done, the instruction has to survive.
TEST_F(VmCodeGenTest, ConstantFolding) {
    // The modulo result takes the sign of the divisor: -7 % 3 is -7 - floor(-7 / 3) * 3 = -7 + 9 =
    // 2, and 5.25 % -1.5 is 5.25 - (-4 * -1.5) = -0.75. Power binds tighter than unary minus and
    // groups to the right, so -2 ^ 2 is -4 and 2 ^ 3 ^ 2 is 2 ^ 9. A float has no 16777217, so
    // adding 1 to 16777216 changes nothing.
    const struct {
        const char* mExpr;
        float mValue;
    } kFolded[] = {
        {"5.5 % 2", 1.5f},
        {"-7 % 3", 2.0f},
        {"-1 % 3", 2.0f},
        {"3 % -2", -1.0f},
        {"5.25 % -1.5", -0.75f},
        {"2 ^ 0.5", float(std::sqrt(2.0))},
        {"-2 ^ 2", -4.0f},
        {"2 ^ 3 ^ 2", 512.0f},
        {"10 - 20 - 30", -40.0f},
        {"16777216 + 1", 16777216.0f},
        {"0.1 + 0.2", 0.1f + 0.2f},
        {"1e38 * 10", INFINITY},
        {"-(-3)", 3.0f},
        {"7 / 2", 3.5f},
    };
    for (const auto& c : kFolded) {
        const VmPrototype* p = Compile(std::string("return ") + c.mExpr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(OpTexts(p), (Ops{"LoadConstant 0 0", "Return 0 2", "Return 0 1"})) << c.mExpr;
        // A count of one shows that the operands of a folded expression leave no entries behind in
        // the constant table.
        ASSERT_EQ(p->mConstantCount, 1) << c.mExpr;
        EXPECT_EQ(VmNum(&p->mpConstants[0]), c.mValue) << c.mExpr;
    }
    // Division and modulo by a zero constant stay in the code, as do the length of a string and
    // anything that reads a global. In "7 % 0" the right operand enters the constant table first,
    // which makes 0 K0 and 7 K1; "0 / 0" shares a single entry.
    const struct {
        const char* mExpr;
        const char* mOp;
    } kKept[] = {
        {"7 % 0", "Modulo 0 K1 K0"}, {"1 / 0", "Divide 0 K1 K0"}, {"0 / 0", "Divide 0 K0 K0"},
        {"#'abc'", "Length 0 0"},    {"-x", "Negate 0 0"},        {"1 + x", "Add 0 K1 0"},
    };
    for (const auto& c : kKept) {
        Ops ops = MainOps(std::string("return ") + c.mExpr);
        ASSERT_GE(ops.size(), 3u) << c.mExpr;
        // The last two operations are the explicit return and the closing one, so the operation
        // under test is third from the end, whatever loads come before it.
        EXPECT_EQ(ops[ops.size() - 3], c.mOp) << c.mExpr;
    }
    // The kept operations have to produce NaN and infinity when executed. NaN is recognised by
    // differing from itself, which avoids depending on how it prints.
    ASSERT_EQ(Load("local nan = 7 % 0 return nan ~= nan, 1 / 0, 5.5 % 2", "=t"), 0);
    EXPECT_EQ(Run(), "true inf 1.5");
}

TEST_F(VmCodeGenTest, ReturnShapes) {
    // B is the argument count plus one and C the result count plus one, with 0 meaning "up to the
    // top of the stack". A call in tail position leaves its results open, and Return 0 0 passes
    // them all on. The closing Return 0 1 is emitted even though it cannot be reached here.
    EXPECT_EQ(MainOps("return f(x)"),
              (Ops{"GetGlobal 0 0", "GetGlobal 1 1", "TailCall 0 2 0", "Return 0 0", "Return 0 1"}));
    // Parentheses cut the call down to one value, so it can no longer be a tail call: C becomes 2
    // and one result is returned.
    EXPECT_EQ(MainOps("return (f(x))"),
              (Ops{"GetGlobal 0 0", "GetGlobal 1 1", "Call 0 2 2", "Return 0 2", "Return 0 1"}));
    // MethodLookup places the function and then the object in consecutive registers, so B is 2
    // although the source passes no argument.
    EXPECT_EQ(MainOps("return o:m()"),
              (Ops{"GetGlobal 0 0", "MethodLookup 0 0 K1", "TailCall 0 2 0", "Return 0 0", "Return 0 1"}));
    // A call that is not last in the list is cut to one result, hence C = 2, and the returned
    // count is fixed at two values.
    EXPECT_EQ(MainOps("return f(), 1"),
              (Ops{"GetGlobal 0 0", "Call 0 1 2", "LoadConstant 1 1", "Return 0 3", "Return 0 1"}));
    EXPECT_EQ(MainOps("return ..."), (Ops{"VarArgs 0 0", "Return 0 0", "Return 0 1"}));
    // A local is returned straight from its own register, without a copy.
    EXPECT_EQ(MainOps("local a return a"), (Ops{"Return 0 2", "Return 0 1"}));
}

// Array items wait in registers and go into the table in batches of 50. StoreList gives the table
// register, the number of items and the batch number counted from 1.
TEST_F(VmCodeGenTest, ListStores) {
    std::string items;
    for (int i = 0; i < 51; i++)
        items += std::to_string(i) + ",";
    Ops ops = MainOps("local t = {" + items + "}");
    ASSERT_EQ(ops.size(), 55u); // NewTable, 51 loads, two stores, Return
    EXPECT_EQ(ops[0], "NewTable 0 " + std::to_string(VmFloatingByteEncode(51)) + " 0");
    // Operations 1 to 50 are loads, the first store follows at 51, item 51 is loaded at 52, and
    // the store at 53 writes that one item as batch 2.
    EXPECT_EQ(ops[51], "StoreList 0 50 1");
    EXPECT_EQ(ops[53], "StoreList 0 1 2");

    // A call in last place may deliver any number of values, so the array size in NewTable counts
    // just the two fixed items and StoreList has B = 0, storing everything up to the stack top.
    EXPECT_EQ(MainOps("local t = {1, 2, f()}"), (Ops{"NewTable 0 2 0", "LoadConstant 1 0", "LoadConstant 2 1",
                                                     "GetGlobal 3 2", "Call 3 1 0", "StoreList 0 0 1", "Return 0 1"}));
    // Keyed fields are counted in the third operand of NewTable and written at once by NewIndex,
    // so no StoreList appears.
    EXPECT_EQ(MainOps("local t = {x = 1, [2] = 3}"),
              (Ops{"NewTable 0 0 2", "NewIndex 0 K0 K1", "NewIndex 0 K2 K3", "Return 0 1"}));

    // Batch numbers above 511 go in a raw word after a StoreList with C = 0.
    std::string many = "local t = {";
    // 25600 items are exactly 512 batches of 50, the first batch number that does not fit the 9
    // bits of C, whose largest value is 511.
    for (int i = 0; i < 25600; i++)
        many += "1,";
    const VmPrototype* p = Compile(many + "} return #t");
    ASSERT_NE(p, nullptr);
    int rawWords = 0;
    for (int i = 0; i + 1 < p->mCodeCount; i++) {
        // The raw word after the store is visited by this loop as well, but its low six bits are 0
        // for 512, so it cannot be mistaken for another StoreList.
        if (VmGetOp(p->mpCode[i]) == eOpStoreList && VmGetC(p->mpCode[i]) == 0) {
            EXPECT_EQ(p->mpCode[i + 1], 512u);
            rawWords++;
        }
    }
    EXPECT_EQ(rawWords, 1);
    EXPECT_TRUE(VmCheckCode(p));
    EXPECT_EQ(Run(), "25600");
}

// A loaded chunk runs arithmetic, comparisons and string-keyed indexing in
// forms chosen by operand kind. Each case names the form its chunk must hold
// and gives what the operation answers: numbers, coercions, metamethods,
// errors naming their operands; once plain and once under a count hook.
TEST_F(VmCodeGenTest, SpecialisedFormsAnswerAsTheirOperations) {
    // mForm is looked up in the loaded code itself. The operation texts used by the other tests
    // name the general operation, such as Equal, even where the loaded code holds a form such as
    // eOpEqualRK. Some cases expect a general form: a / b on two registers keeps eOpDivide, and a
    // >= 3 becomes 3 <= a and keeps eOpLessEqual. The answers also pin equality to the left
    // operand's __eq, whatever the type of the right one: t == one is true, one == t is false.
    struct Case {
        const char* mSource;
        int mForm;
        const char* mExpected;
    } cases[] = {
        {"local a, b = 2, 3 return a + b", eOpAddRR, "5"},
        {"local a = 2 return a + 1.5", eOpAddRN, "3.5"},
        {"local a = '10' return a + 1", eOpAddRN, "11"},
        {"local t = setmetatable({}, {__add = function() return 'add' end}) return t + 1, t + t", eOpAddRN, "add add"},
        {"local t = setmetatable({}, {__add = function() return 'add' end}) return t + t", eOpAddRR, "add"},
        {"local a, b = 7, '2' return a - b", eOpSubtractRR, "5"},
        {"local a = 7 return a - 10", eOpSubtractRN, "-3"},
        {"local a, b = '4', 2 return a * b", eOpMultiplyRR, "8"},
        {"local a = 3 return a * 0.5", eOpMultiplyRN, "1.5"},
        {"local a, b = 9, 4 return a / b", eOpDivide, "2.25"},
        {"local a = 1 return a / 4", eOpDivideRN, "0.25"},
        {"local a, b = 5.5, 2 return a % b", eOpModuloRR, "1.5"},
        {"local a = -7 return a % 3", eOpModuloRN, "2"},
        {"local a = 2 return a + 'x'", eOpAdd, "error: t:1: attempt to perform arithmetic on a string value"},
        {"local x = {} return x - 1", eOpSubtractRN,
         "error: t:1: attempt to perform arithmetic on local 'x' (a table value)"},
        {"local a, b = 1, 2 return a < b, a <= b, b < a, b <= a", eOpLessRR, "true true false false"},
        {"local a, b = 1, 2 return a <= b", eOpLessEqualRR, "true"},
        {"local a = 3 return a < 5, a < 3", eOpLessRN, "true false"},
        {"local a = 3 return a <= 2, a <= 3", eOpLessEqualRN, "false true"},
        {"local a = 3 return a > 4, a > 2", eOpLessNR, "false true"},
        {"local a = 3 return a >= 3, a >= 4", eOpLessEqual, "true false"},
        {"local a, b = 'a', 'b' return a < b, b <= a", eOpLessRR, "true false"},
        {"local a = 'x' return a < 'y'", eOpLess, "true"},
        {"local mt = {__lt = function() return true end, __le = function() return false end} "
         "local t, u = setmetatable({}, mt), setmetatable({}, mt) return t < u, t <= u",
         eOpLessEqualRR, "true false"},
        {"local a = {} return a < 1", eOpLessRN, "error: t:1: attempt to compare table with number"},
        {"local a = 'x' return 1 < a", eOpLessNR, "error: t:1: attempt to compare number with string"},
        {"local a, b = 1, 1 return a == b, a ~= b", eOpEqualRR, "true false"},
        {"local mt = {__eq = function() return true end} "
         "local t, u = setmetatable({}, mt), setmetatable({}, mt) local one = 1 return t == u, t == one, one == t",
         eOpEqualRR, "true true false"},
        {"local t = setmetatable({}, {__eq = function(_, x) return x == 'x' end}) return t == 'x', t == 'y'",
         eOpEqualRK, "true false"},
        {"local a = 'k' return a == 'k', a == nil, a == 1, a ~= false", eOpEqualRK, "true false false true"},
        {"local t = {x = 1} return t.x, t.y", eOpIndexByString, "1 nil"},
        {"local t = setmetatable({}, {__index = {x = 'inherited'}}) return t.x", eOpIndexByString, "inherited"},
        {"local t = setmetatable({}, {__index = function(_, k) return k .. '!' end}) return t.x", eOpIndexByString,
         "x!"},
        {"local s = 'abc' return s.len == string.len", eOpIndexByString, "true"},
        {"local t = {} return t.a.b", eOpIndexByString, "error: t:1: attempt to index field 'a' (a nil value)"},
        {"local t = {[1] = 'one'} return t[1]", eOpIndex, "one"},
        {"local t, k = {'one', x = 'x'}, 1 local s = 'x' return t[k], t[s], t[k + 1]", eOpIndexByRegister, "one x nil"},
        {"local t, k = setmetatable({}, {__index = function(_, k) return k * 2 end}), 4 return t[k]",
         eOpIndexByRegister, "8"},
        {"local t, k = nil, 1 return t[k]", eOpIndexByRegister, "error: t:1: attempt to index local 't' (a nil value)"},
        {"local t, k, v = {1}, 1, 'v' t[k] = v t[k + 1] = 2 t[k + 2] = nil return t[1], #t", eOpNewIndexByRegister,
         "v 2"},
        {"local log = {} local t, k = setmetatable({}, {__newindex = function(_, k, v) log[1] = k .. v end}), 'a' "
         "t[k] = 'b' return log[1], rawget(t, 'a')",
         eOpNewIndexByRegister, "ab nil"},
        {"local t, k = {}, 0 / 0 t[k] = 1", eOpNewIndexByRegister, "error: t:1: table index is NaN"},
        {"local t = {} t.x = 1 return t.x", eOpNewIndex, "1"},
    };
    // The second pass repeats the cases with a hook called after every single instruction, so the
    // specialised forms must give the same answers when execution is interrupted between
    // instructions.
    for (int hooked = 0; hooked < 2; hooked++) {
        lua_Hook countHook = [](lua_State*, lua_Debug*) {};
        // A null hook with a zero mask switches hooks off, so the first pass runs plain.
        lua_sethook(L, hooked ? countHook : nullptr, hooked ? LUA_MASKCOUNT : 0, 1);
        for (const Case& c : cases) {
            const VmPrototype* p = Compile(c.mSource);
            ASSERT_NE(p, nullptr) << c.mSource;
            bool held = false;
            // The code is searched before Run, since once the chunk has left the stack the
            // collector may free the prototype.
            for (int i = 0; i < p->mCodeCount; i++)
                held = held || VmGetOp(p->mpCode[i]) == c.mForm;
            EXPECT_TRUE(held) << c.mSource;
            EXPECT_EQ(Run(), c.mExpected) << c.mSource << (hooked ? " (count hook)" : "");
        }
    }
    lua_sethook(L, nullptr, 0, 0);
}

// A test is followed by the jump it controls: the jump is taken when the condition matches the
// flag and skipped otherwise. The flag is C for Test and TestCopy, and A for the comparisons.
TEST_F(VmCodeGenTest, ConditionShapes) {
    // The "not" costs no instruction; it turns the flag to 1, so a true x takes the jump. That
    // jump stands at 2, and 3 + 2 = 5 is the closing Return, past the body.
    EXPECT_EQ(MainOps("if not x then y() end"),
              (Ops{"GetGlobal 0 0", "Test 0 0 1", "Jump 0 2", "GetGlobal 0 1", "Call 0 1 1", "Return 0 1"}));
    EXPECT_EQ(MainOps("if x == 1 then y() end"),
              (Ops{"GetGlobal 0 0", "Equal 0 0 K1", "Jump 0 2", "GetGlobal 0 2", "Call 0 1 1", "Return 0 1"}));
    // There is no "greater" operation, so x > y becomes y < x with the operands swapped, though x
    // is still fetched first. When it holds, the jump at 3 goes to 5 and loads true; otherwise 4
    // loads false and its C = 1 skips the next instruction.
    EXPECT_EQ(MainOps("local a = x > y"), (Ops{"GetGlobal 0 0", "GetGlobal 1 1", "Less 1 1 0", "Jump 0 1",
                                               "LoadBoolean 0 0 1", "LoadBoolean 0 1 0", "Return 0 1"}));
    EXPECT_EQ(MainOps("local a = x or false"),
              (Ops{"GetGlobal 0 0", "Test 0 0 1", "Jump 0 1", "LoadBoolean 0 0 0", "Return 0 1"}));
    EXPECT_EQ(MainOps("local a = x and y"),
              (Ops{"GetGlobal 0 0", "Test 0 0 0", "Jump 0 1", "GetGlobal 0 1", "Return 0 1"}));
    EXPECT_EQ(MainOps("x = y or z"), (Ops{"GetGlobal 0 1", "Test 0 0 1", "Jump 0 1", "GetGlobal 0 2", "SetGlobal 0 0",
                                          "Return 0 1"})); // the value stays in the tested register
    // Here the tested value belongs to another local, so it has to be moved as well as tested:
    // TestCopy puts x into register 1 if the jump is taken, and leaves y to be loaded there if
    // not.
    EXPECT_EQ(MainOps("local x local a = x or y"), (Ops{"TestCopy 1 0 1", "Jump 0 1", "GetGlobal 1 0", "Return 0 1"}));
    EXPECT_EQ(MainOps("local a = not x"), (Ops{"GetGlobal 0 0", "Not 0 0", "Return 0 1"}));
    // A condition known to be true leaves neither a test nor a jump.
    EXPECT_EQ(MainOps("if true then x() end"), (Ops{"GetGlobal 0 0", "Call 0 1 1", "Return 0 1"}));
}

// Constant numbers show the order in which names and values are met, and equal constants share one
// entry.
TEST_F(VmCodeGenTest, RegistersConstantsAndNils) {
    EXPECT_EQ(MainOps("local a, b, c"), (Ops{"Return 0 1"})); // fresh registers are nil already
    // Neighbouring nil declarations merge into one LoadNil, whose operands are the first and last
    // register: b, c and d are 1 to 3.
    EXPECT_EQ(MainOps("local a = 1 local b, c local d"), (Ops{"LoadConstant 0 0", "LoadNil 1 3", "Return 0 1"}));
    EXPECT_EQ(MainOps("x = 1 y = 1"),
              (Ops{"LoadConstant 0 1", "SetGlobal 0 0", "LoadConstant 0 1", "SetGlobal 0 2", "Return 0 1"}));
    EXPECT_EQ(MainOps("t.x = true"), (Ops{"GetGlobal 0 0", "NewIndex 0 K1 K2", "Return 0 1"}));
    // At the very start of a function register 0 is still nil, so it can be stored without a
    // LoadNil. The next case shows the LoadNil returning once an instruction has come before.
    EXPECT_EQ(MainOps("x = nil"), (Ops{"SetGlobal 0 0", "Return 0 1"}));
    EXPECT_EQ(MainOps("local a = 1 x = nil"), (Ops{"LoadConstant 0 0", "LoadNil 1 1", "SetGlobal 1 1", "Return 0 1"}));
    // A chain of ".." collects its operands in consecutive registers and joins them in one
    // operation over registers 0 to 2.
    EXPECT_EQ(MainOps("return a .. b .. c"), (Ops{"GetGlobal 0 0", "GetGlobal 1 1", "GetGlobal 2 2",
                                                  "Concatenate 0 0 2", "Return 0 2", "Return 0 1"}));
    // The surplus value 3 is still evaluated into register 3 but stored nowhere. Targets are
    // written from right to left, so t.y (K1) is stored before t.x (K0).
    EXPECT_EQ(MainOps("local t = {} t.x, t.y = 1, 2, 3"),
              (Ops{"NewTable 0 0 0", "LoadConstant 1 2", "LoadConstant 2 3", "LoadConstant 3 4", "NewIndex 0 K1 2",
                   "NewIndex 0 K0 1", "Return 0 1"}));
}

// 300 strings: constants above 255 cannot be RK operands and are loaded.
TEST_F(VmCodeGenTest, ManyConstants) {
    std::string source = "local t = {";
    for (int i = 0; i < 300; i++)
        source += "'s" + std::to_string(i) + "',";
    source += "} return t[300] == 's299', 's299' .. 'x', t[1] ~= 's0'";
    const VmPrototype* p = Compile(source);
    ASSERT_NE(p, nullptr);
    // The 300 strings take indexes 0 to 299, and the number 300 and 'x' add more. Operands of the
    // final comparisons and the concatenation thus lie beyond what a 9-bit operand can name, while
    // 's0' at index 0 still fits.
    EXPECT_GT(p->mConstantCount, 300);
    bool loadsHigh = false;
    for (int i = 0; i < p->mCodeCount; i++) {
        uint32_t w = p->mpCode[i];
        // Bx has 18 bits, so LoadConstant reaches the entries that an RK operand cannot; the value
        // then goes through a register.
        if (VmGetOp(w) == eOpLoadConstant && VmGetBx(w) > 255)
            loadsHigh = true;
    }
    EXPECT_TRUE(loadsHigh);
    EXPECT_TRUE(VmCheckCode(p));
    EXPECT_EQ(Run(), "true s299x false");
}

TEST_F(VmCodeGenTest, LoopAndClosureShapes) {
    // A break out of a body whose local is captured closes it first.
    const VmPrototype* p = Compile("while x do local a = 1 f = function() return a end break end");
    ASSERT_NE(p, nullptr);
    Ops ops = OpTexts(p);
    auto close = std::find(ops.begin(), ops.end(), "CloseUpvalues 0");
    ASSERT_NE(close, ops.end());
    // The offset of 2 skips the body's ordinary ending, a second close and the jump back to the
    // condition, and lands on the closing Return.
    EXPECT_EQ(*(close + 1), "Jump 0 2");
    // The missing step becomes the constant 1, shared with the start value as K0. With an empty
    // body ForStep jumps to itself: it stands at 4, and 5 - 1 = 4.
    EXPECT_EQ(MainOps("for i = 1, 2 do end"), (Ops{"LoadConstant 0 0", "LoadConstant 1 1", "LoadConstant 2 0",
                                                   "ForSetup 0 0", "ForStep 0 -1", "Return 0 1"}));
    // The expression list is filled up with nil to the three hidden values of the loop. The first
    // jump enters at IteratorStep, and the jump at 4 returns there, as 5 - 2 = 3.
    EXPECT_EQ(MainOps("for k, v in t do end"),
              (Ops{"GetGlobal 0 0", "LoadNil 1 2", "Jump 0 0", "IteratorStep 0 2", "Jump 0 -2", "Return 0 1"}));
    // The Copy words after MakeClosure are not executed as moves; they tell it which registers to
    // capture, one word per upvalue. The second names register 1, the function's own local, which
    // is what makes recursion work.
    EXPECT_EQ(MainOps("local a local function f() return a, f end"),
              (Ops{"MakeClosure 1 0", "Copy 0 0", "Copy 0 1", "Return 0 1"}));
    // The condition of "until" still sees the locals of the body, so b is tested in register 1
    // before its scope ends. A false b jumps from 3 back to 1, the start of the body.
    EXPECT_EQ(MainOps("local a = 1 repeat local b = a until b"),
              (Ops{"LoadConstant 0 0", "Copy 1 0", "Test 1 0 0", "Jump 0 -3", "Return 0 1"}));
}

TEST_F(VmCodeGenTest, AssignmentSemantics) {
    // The less obvious rules are these: surplus expressions still run, so n becomes 1; a table or
    // index used by one target is kept as it was before another target overwrites it, so t[i]
    // writes t[1] although i becomes 2; and closures made in a loop each hold their own i. The
    // ipairs sum is 1 * 5 + 2 * 6 + 3 * 7 = 38.
    const struct {
        const char* mSource;
        const char* mResult;
    } kCases[] = {
        {"local function f() return 1, 2 end local a, b = f() return a, b", "1 2"},
        {"local a, b = 1 return a, b", "1 nil"},
        {"local n = 0 local function f() n = n + 1 return n end local a, b = 1, 2, f() return a, b, n", "1 2 1"},
        {"local t1 = {} local x = t1 x, x.f = {}, 1 return t1.f, x.f", "1 nil"},
        {"local t, i = {}, 1 i, t[i] = i + 1, 20 return t[1], t[2]", "20 nil"},
        {"local i = 0 repeat local j = i i = i + 1 until j >= 3 return i", "4"},
        {"local a = {} for i = 1, 3 do a[i] = function() return i end end return a[1](), a[3]()", "1 3"},
        {"local s = 0 for k, v in ipairs({5, 6, 7}) do s = s + k * v end return s", "38"},
        {"local function v(...) return select('#', ...), ... end return v(1, nil, 3)", "3 1 nil 3"},
        {"local function g(...) return arg.n, arg[2] end return g(4, 5)", "2 5"},
        {"local x = 1 local y = x > 0 and 'pos' or 'neg' return y, not x, #'abc'", "pos false 3"},
    };
    for (const auto& c : kCases) {
        ASSERT_EQ(Load(c.mSource, "=t"), 0) << c.mSource << ": " << mError;
        EXPECT_EQ(Run(), c.mResult) << c.mSource;
    }
}

// Long chains of "and", "or", "elseif" and "break" join their jump lists
// without walking them, so they compile in linear time.
TEST_F(VmCodeGenTest, LongJumpChainsCompile) {
    // Every "and" adds an exit to the same pending list. Since a is 1 throughout, none of the
    // exits is taken and x ends up as the last a, never reaching the 2.
    std::string ands = "local a = 1 local x = a";
    for (int i = 0; i < 30000; i++)
        ands += " and a";
    ASSERT_EQ(Load(ands + " or 2 return x", "=t"), 0) << mError;
    EXPECT_EQ(Run(), "1");
    std::string breaks = "local n = 0 while true do n = n + 1";
    // The first test compares n with 5, so the loop ends there. A test takes up to four
    // instructions, a constant load, Equal and two jumps, which makes about 80000 in all. That
    // stays within the 131071 a jump can span; a much larger count would not.
    for (int i = 0; i < 20000; i++)
        breaks += " if n == " + std::to_string(i + 5) + " then break end";
    ASSERT_EQ(Load(breaks + " end return n", "=t"), 0) << mError;
    EXPECT_EQ(Run(), "5");
    std::string ifs = "local v = 7 local r if v == 0 then r = 0";
    // Each branch taken has to jump past all the later ones. With v = 7 the eighth condition
    // matches, and r must keep 7 to the end.
    for (int i = 1; i < 10000; i++)
        ifs += " elseif v == " + std::to_string(i) + " then r = " + std::to_string(i);
    ASSERT_EQ(Load(ifs + " end return r", "=t"), 0) << mError;
    EXPECT_EQ(Run(), "7");
}

TEST_F(VmCodeGenTest, DebugInformation) {
    // The source spreads its statements over several lines so that the possible choices of line
    // for an instruction differ. The numbers at the right are the line numbers the checks below
    // refer to.
    const VmPrototype* p = Compile("local a\n"           // 1
                                   "for i = 1,\n"        // 2
                                   "  3 do\n"            // 3
                                   "end\n"               // 4
                                   "for k in\n"          // 5
                                   "  next, {} do end\n" // 6
                                   "f(\n"                // 7 (a call whose arguments start here)
                                   "1\n"                 // 8
                                   ")\n"                 // 9
                                   "function t.m(\n"     // 10
                                   ")\n"                 // 11
                                   "end\n");             // 12
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < p->mCodeCount; i++) {
        int op = VmGetOp(p->mpCode[i]);
        int line = p->mpLineInfo[i];
        if (op == eOpForStep) {
            EXPECT_EQ(line, 2); // the "for" line
        } else if (op == eOpIteratorStep) {
            EXPECT_EQ(line, 6); // where the expression list begins
        } else if (op == eOpCall) {
            EXPECT_EQ(line, 7); // where the arguments begin
        } else if (op == eOpNewIndex) {
            EXPECT_EQ(line, 10); // the "function" line
        }
    }
    // The "function" statement is the one nested function here. Its recorded lines run from the
    // "function" keyword to its "end", while the main chunk has 0 as its starting line.
    ASSERT_EQ(p->mProtoCount, 1);
    EXPECT_EQ(p->mpProtos[0]->mLineDefined, 10);
    EXPECT_EQ(p->mpProtos[0]->mLastLineDefined, 12);
    EXPECT_EQ(p->mLineDefined, 0);
    ASSERT_GE(p->mLocalCount, 1);
    EXPECT_STREQ(p->mpLocals[0].mpName->Data(), "a");
    // "local a" at the start emits no instruction, so its scope opens at 0. It closes at the index
    // of the final Return.
    EXPECT_EQ(p->mpLocals[0].mStartPc, 0);
    EXPECT_EQ(p->mpLocals[0].mEndPc, p->mCodeCount - 1);

    // The method syntax adds a hidden self, so o:m(x) counts two parameters. A "..." in the
    // parameter list gives flags 7; using "..." in the body as well takes 4 away and leaves 3.
    const struct {
        const char* mSource;
        int mParams;
        int mVararg;
    } kFunctions[] = {
        {"return function(a, b) end", 2, 0},
        {"return function(...) end", 0, 7},
        {"return function(a, ...) return ... end", 1, 3},
        {"function o:m(x) end return o.m", 2, 0},
    };
    for (const auto& c : kFunctions) {
        p = Compile(c.mSource);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mVarargFlags, kVmVarargIsVararg) << "main of " << c.mSource;
        ASSERT_EQ(p->mProtoCount, 1);
        EXPECT_EQ(p->mpProtos[0]->mParamCount, c.mParams) << c.mSource;
        EXPECT_EQ(p->mpProtos[0]->mVarargFlags, c.mVararg) << c.mSource;
    }
}

TEST_F(VmCodeGenTest, GoldenListing) {
    // The program is small but brings together an upvalue, a vararg function, a numeric loop with
    // a break, and an open call inside a table constructor.
    std::string listing = Listing("local n = 0\n"
                                  "local function add(k, ...)\n"
                                  "  n = n + k\n"
                                  "  return n, ...\n"
                                  "end\n"
                                  "for i = 1, 3 do\n"
                                  "  if not add(i) then break end\n"
                                  "end\n"
                                  "return {add(5, \"x\")}");
    // A code row shows the index, source line, opcode number, name, operands, raw word and a note.
    // A true add(i) jumps from 11 to ForStep at 13, while the break at 12 goes to 14, past the
    // loop. A local's range starts once it is initialised and excludes its end: add starts at 3
    // because the closure at 1 is followed by its capture word at 2, and the loop's hidden values
    // end at 14, just after ForStep.
    const char* kExpected = "function main <t:0,0>\n"
                            "  params 0, vararg flags 2, upvalues 0, max stack 8\n"
                            "  code 22\n"
                            "       0  [1]   2 LoadConstant    0 0            0x00000002  ; 0\n"
                            "       1  [5]  43 MakeClosure     1 0            0x0000006B  ; main.0\n"
                            "       2  [5]   1 Copy            0 0            0x00000001\n"
                            "       3  [6]   2 LoadConstant    2 1            0x00004082  ; 1\n"
                            "       4  [6]   2 LoadConstant    3 2            0x000080C2  ; 3\n"
                            "       5  [6]   2 LoadConstant    4 1            0x00004102  ; 1\n"
                            "       6  [6]  38 ForSetup        2 6            0x800140A6  ; to 13\n"
                            "       7  [7]   1 Copy            6 1            0x00800181\n"
                            "       8  [7]   1 Copy            7 5            0x028001C1\n"
                            "       9  [7]  33 Call            6 2 2          0x010081A1\n"
                            "      10  [7]  31 Test            6 0 1          0x0000419F\n"
                            "      11  [7]  27 Jump            0 1            0x8000001B  ; to 13\n"
                            "      12  [7]  27 Jump            0 1            0x8000001B  ; to 14\n"
                            "      13  [6]  37 ForStep         2 -7           0x7FFE00A5  ; to 7\n"
                            "      14  [9]  12 NewTable        2 0 0          0x0000008C\n"
                            "      15  [9]   1 Copy            3 1            0x008000C1\n"
                            "      16  [9]   2 LoadConstant    4 3            0x0000C102  ; 5\n"
                            "      17  [9]   2 LoadConstant    5 4            0x00010142  ; \"x\"\n"
                            "      18  [9]  33 Call            3 3 0          0x018000E1\n"
                            "      19  [9]  40 StoreList       2 0 1          0x000040A8\n"
                            "      20  [9]  36 Return          2 2            0x010000A4\n"
                            "      21  [9]  36 Return          0 1            0x00800024\n"
                            "  constants 5\n"
                            "       0  number 0\n"
                            "       1  number 1\n"
                            "       2  number 3\n"
                            "       3  number 5\n"
                            "       4  string \"x\"\n"
                            "  locals 6\n"
                            "       0  n 1-21\n"
                            "       1  add 3-21\n"
                            "       2  (for index) 6-14\n"
                            "       3  (for limit) 6-14\n"
                            "       4  (for step) 6-14\n"
                            "       5  i 7-13\n"
                            "  upvalues 0\n"
                            "\n"
                            "function main.0 <t:2,5>\n"
                            "  params 1, vararg flags 3, upvalues 1, max stack 4\n"
                            "  code 7\n"
                            "       0  [3]   5 GetUpvalue      2 0            0x00000085  ; n\n"
                            "       1  [3]  16 Add             2 2 0          0x01000090\n"
                            "       2  [3]  10 SetUpvalue      2 0            0x0000008A  ; n\n"
                            "       3  [4]   5 GetUpvalue      2 0            0x00000085  ; n\n"
                            "       4  [4]  44 VarArgs         3 0            0x000000EC\n"
                            "       5  [4]  36 Return          2 0            0x000000A4\n"
                            "       6  [5]  36 Return          0 1            0x00800024\n"
                            "  constants 0\n"
                            "  locals 2\n"
                            "       0  k 0-6\n"
                            "       1  arg 0-6\n"
                            "  upvalues 1\n"
                            "       0  n\n";
    EXPECT_EQ(listing, kExpected);
}

// Everything the compiler emits passes the verifier, and survives
// dump -> load -> dump unchanged.
TEST_F(VmCodeGenTest, EveryCompiledPrototypePassesTheVerifier) {
    // These chunks are compiled, dumped and reloaded but not run, so they may freely use globals
    // such as f, t and obj that nobody defines.
    const char* const kSources[] = {
        "local a, b, c = 1, 2 a, b = b, a",
        "x = a and b or c; y = not (a or b) and c",
        "if a and b then f() elseif c or d then g() else h() end",
        "while a < b do a = a + 1 if a > 10 then break end end",
        "repeat local z = f() local g = function() return z end until z",
        "for i = 10, 1, -1 do local j = i * 2 end for k, v in pairs(t) do print(k, v) end",
        "local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end return fact(5)",
        "function obj.method.deep:m(a, b) return self, a, b end",
        "function g(...) local t = {...} return select('#', ...), ... end",
        "local t = {1, 2, 3, x = 4, ['y'] = 5, [6] = 7; f()} local u = {f(), g()} local v = {...}",
        "print(x:y(1):z(2)) f{1, 2} f'str' f[[long]]",
        "local s = 'a' .. 'b' .. c .. d local n = #s local m = -n",
        "x.y.z = 1 x[1][2] = x[2][1] local a = {} a[1], a[2] = a[2], a[1]",
        "local up1, up2 = 1, 2 function outer() local function inner() return up1 + up2 end return inner end",
        "while true do local x = 1 local f = function() return x end if x then break end end",
        "local a = x == 1 and 'one' or x == 2 and 'two' or 'many' local b = (x > 1) == (y > 1)",
        "return function(...) local a = ... return function() return a, arg end end",
        "do local a = {} for i = 1, 100 do a[#a + 1] = i .. '' end end return 1 + 2 * 3 ^ 4 % 5",
    };
    for (const char* source : kSources) {
        ASSERT_EQ(Load(source, "=t"), 0) << source << ": " << mError;
        // The walk starts at the main function and covers nested ones, which the verifier has to
        // accept in their own right.
        ForEachProto(Main(), [&](const VmPrototype* p) { EXPECT_TRUE(VmCheckCode(p)) << source; });
        std::string first = Dump();
        // The dump is binary and may contain zero bytes, so its length is passed explicitly.
        // Loading pushes a second function, and the next Dump call writes out that one; equal
        // bytes mean that nothing was lost or altered on the way.
        ASSERT_EQ(luaL_loadbuffer(L, first.data(), first.size(), "=t"), 0) << source << ": " << lua_tostring(L, -1);
        EXPECT_EQ(Dump(), first) << source;
    }
}

} // namespace
