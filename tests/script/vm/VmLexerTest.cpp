// The lexer as the compiler sees it: numerals, strings, long brackets,
// comments, line counting and the reserved-word marks.

#include "VmCompilerTestSupport.h"

#include <cmath>
#include <string>

namespace {

// Checks the lexer through compiled code, since tokens themselves are not visible here. A literal
// is compiled in a return statement and read back from the constant table, and line counting is
// read from the line info of Call instructions. Other tests compare instruction texts, load
// errors, the marks on reserved words, or the results of running a large chunk. The helpers turn a
// failed compile into a nil value, a placeholder text or an empty list, so the comparison fails
// instead of the test crashing.
class VmLexerTest : public VmCompileTest {
protected:
    // The value of constant 0 of "return LITERAL".
    const VmValue* Literal(const std::string& literal) {
        const VmPrototype* p = Compile("return " + literal);
        if (p == nullptr || p->mConstantCount < 1)
            return &kVmNilValue;
        // Points into the prototype's own table, so it must not be used after the prototype is
        // gone.
        return &p->mpConstants[0];
    }
    std::string StringLiteral(const std::string& literal) {
        const VmValue* v = Literal(literal);
        if (!VmIsString(v))
            return "(not a string)";
        // The length is passed along because a literal such as "\0" holds a zero byte, which would
        // otherwise end the text.
        return std::string(VmStrData(v), VmStr(v)->mLen);
    }
    // The line of every Call in the main function.
    std::vector<int> CallLines(const std::string& source) {
        std::vector<int> lines;
        const VmPrototype* p = Compile(source);
        for (int i = 0; p != nullptr && i < p->mCodeCount; i++)
            if (VmGetOp(p->mpCode[i]) == eOpCall)
                lines.push_back(p->mpLineInfo[i]);
        // mpLineInfo runs parallel to mpCode, one entry per instruction, so the calls come out in
        // code order.
        return lines;
    }
};

TEST_F(VmLexerTest, NumeralsAreSinglePrecision) {
    const struct {
        const char* mText;
        float mValue;
    } kCases[] = {
        {"0x1F", 31.0f},   {"0xfF", 255.0f}, {"16777217", 16777216.0f}, {"123456789", 123456792.0f},
        {".5", 0.5f},      {"3.", 3.0f},     {"1E2", 100.0f},           {"1e+2", 100.0f},
        {"2.5e-1", 0.25f}, {"0.1", 0.1f},    {"1e39", INFINITY},        {"3.4e38", 3.4e38f},
    };
    for (const auto& c : kCases) {
        const VmValue* v = Literal(c.mText);
        // VmNum is meaningful only for a number, so a literal that failed to compile stops the
        // test here.
        ASSERT_TRUE(VmIsNumber(v)) << c.mText;
        EXPECT_EQ(VmNum(v), c.mValue) << c.mText;
    }
}

TEST_F(VmLexerTest, ShortStringEscapes) {
    const struct {
        const char* mLiteral;
        // A std::string rather than a plain pointer, so that the expected zero byte counts. In
        // "\0999" the escape takes 099, which is 'c', and the last 9 is ordinary text. An unknown
        // escape such as \x yields the letter itself.
        std::string mValue;
    } kCases[] = {
        {R"("\65\066")", "AB"},         {R"("\0")", std::string(1, '\0')},
        {R"("\0999")", "c9"}, // at most three digits
        {R"("\255")", "\xff"},          {R"("\a\b\f\n\r\t\v")", "\a\b\f\n\r\t\v"},
        {R"("\\\"\'\?\x")", "\\\"'?x"}, {"\"a\\\nb\"", "a\nb"},
        {"'\xe9t\xe9'", "\xe9t\xe9"},   {R"('say "hi"')", "say \"hi\""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(StringLiteral(c.mLiteral), c.mValue) << c.mLiteral;
}

TEST_F(VmLexerTest, LongBrackets) {
    // Only a closer with as many '=' signs as the opener ends the text. The four break styles,
    // \r\n, \n\r, \r and \n, each become a single \n.
    const struct {
        const char* mLiteral;
        const char* mValue;
    } kCases[] = {
        {"[[plain]]", "plain"},
        {"[==[a]]b]=]c]==]", "a]]b]=]c"}, // closers of other levels are text
        {"[=[a[[b]]c]=]", "a[[b]]c"},     // nesting is fine above level 0
        {"[[\nx]]", "x"},                 // a break right after the opener is dropped
        {"[[\r\nx]]", "x"},
        {"[[a\r\nb\n\rc\rd\ne]]", "a\nb\nc\nd\ne"},
        {"[[a\\n]]", "a\\n"}, // no escapes
    };
    for (const auto& c : kCases)
        EXPECT_EQ(StringLiteral(c.mLiteral), c.mValue) << c.mLiteral;
}

TEST_F(VmLexerTest, LineBreaksOfEveryStyleCountOnce) {
    EXPECT_EQ(CallLines("a()\r\nb()\n\rc()\rd()\ne()"), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(CallLines("x = [[a\r\n\nb]] y()"), (std::vector<int>{3}));
    EXPECT_EQ(CallLines("--[==[\n\n]==] y()"), (std::vector<int>{3}));
    EXPECT_EQ(CallLines("x = 'a\\\nb' y()"), (std::vector<int>{2}));
    EXPECT_EQ(CallLines("-- comment\ny() -- to the end"), (std::vector<int>{2}));
    EXPECT_EQ(CallLines("--[= not long\ny()"), (std::vector<int>{2}));
}

TEST_F(VmLexerTest, TokensAroundPoints) {
    const VmPrototype* p = Compile("return a.b");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(OpTexts(p), (std::vector<std::string>{"GetGlobal 0 0", "Index 0 0 K1", "Return 0 2", "Return 0 1"}));
    p = Compile("return a..b, 1 .. 2");
    // The blanks in "1 .. 2" matter: a numeral would take the points that directly follow it.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(OpTexts(p)[2], "Concatenate 0 0 1");
}

TEST_F(VmLexerTest, ControlAndHighBytesAreNotSpaces) {
    // Byte 0xa0 is a space in some character sets, but here it must be an unexpected symbol. Tab,
    // vertical tab and form feed do separate tokens.
    EXPECT_EQ(Load("\xa0x = 1", "=t"), LUA_ERRSYNTAX);
    EXPECT_EQ(mError, "t:1: unexpected symbol near '\xa0'");
    EXPECT_EQ(Load("x =\t\v\f 1", "=t"), 0) << mError;
}

TEST_F(VmLexerTest, ReservedWordsCarryTheirIndex) {
    const char* const kWords[] = {"and", "break",    "do",     "else", "elseif", "end",   "false",
                                  "for", "function", "if",     "in",   "local",  "nil",   "not",
                                  "or",  "repeat",   "return", "then", "true",   "until", "while"};
    // The mark is the place in this list counted from 1, so 0 is free to mean an ordinary name.
    // Case matters, as "While" shows.
    for (int i = 0; i < 21; i++)
        EXPECT_EQ(VmStringNew(L, kWords[i])->mReserved, i + 1) << kWords[i];
    EXPECT_EQ(VmStringNew(L, "While")->mReserved, 0);
    EXPECT_EQ(VmStringNew(L, "goto")->mReserved, 0);
}

// Names and strings are anchored while their function compiles, so a
// collection at every anchoring step keeps them.
TEST_F(VmLexerTest, CompilesUnderConstantCollection) {
    // Pause 0 starts a new collection cycle as soon as one ends, and the small step multiplier
    // spreads each cycle over many allocations.
    lua_gc(L, LUA_GCSETPAUSE, 0);
    lua_gc(L, LUA_GCSETSTEPMUL, 1);
    std::string source = "local t = {";
    for (int i = 0; i < 300; i++)
        source.append("s").append(std::to_string(i)).append(" = 'v").append(std::to_string(i)).append("', ");
    source += "} local function f(a) return a .. 'tail', function() return t end end return t.s299, f('x')";
    ASSERT_EQ(Load(source, "=t"), 0) << mError;
    // f returns two values, but only two results are wanted in all, so the closure is cut off and
    // "xtail" is on top.
    ASSERT_EQ(lua_pcall(L, 0, 2, 0), 0) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -2), "v299");
    EXPECT_STREQ(lua_tostring(L, -1), "xtail");
}

} // namespace
