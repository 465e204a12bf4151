// Compile errors of the lexer, the parser and the code generator: message
// texts, positions, "near" parts, limits and statuses.

#include "VmCompilerTestSupport.h"

#include <string>

namespace {

// Feeds broken or borderline sources to Load and compares the returned status and, on failure, the
// text left in mError. The table-driven tests load under the chunk name "=t", which is why their
// expected texts begin with "t:" and a line number. Repeat and NameList build sources too long to
// write out, and several limits are tried from both sides: beyond them for the message, within
// them for a successful load. Load empties the stack first, so one case leaves no values behind
// for the next.
struct ErrorCase {
    std::string mSource;
    const char* mMessage; // loaded as "=t"
};

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// Puts sep between the names but not at the ends: NameList("a", 3, ",") gives "a0,a1,a2". An empty
// prefix leaves plain numbers, "0,1,2", which serve as distinct numeric constants.
std::string NameList(const char* prefix, int n, const char* sep) {
    std::string out;
    for (int i = 0; i < n; i++)
        out += (i > 0 ? sep : "") + std::string(prefix) + std::to_string(i);
    return out;
}

class VmCompileErrorTest : public VmCompileTest {};

TEST_F(VmCompileErrorTest, LexerMessages) {
    const ErrorCase kCases[] = {
        {"x = \"abc", "t:1: unfinished string near '<eof>'"},
        {"x = \"abc\ndef\"", "t:1: unfinished string near '\"abc'"},
        {"\n\nx = 'a\nb'", "t:3: unfinished string near ''a'"},
        {"x = [==[ abc", "t:1: unfinished long string near '<eof>'"},
        {"--[[ x", "t:1: unfinished long comment near '<eof>'"},
        {"x = [=a", "t:1: invalid long string delimiter near '[='"},
        {"x = \"\\256\"", "t:1: escape sequence too large near '\"'"},
        {"x = 'ab\\300'", "t:1: escape sequence too large near ''ab'"},
        {"x = [[ a [[ b ]]", "t:1: nesting of [[...]] is deprecated near '['"},
        {"--[[ a [[ b ]]", "t:1: nesting of [[...]] is deprecated near '['"},
        {"a = 1..2", "t:1: malformed number near '1..2'"},
        {"x = 3e", "t:1: malformed number near '3e'"},
        {"x = 12abc", "t:1: malformed number near '12abc'"},
        {"x = 0x", "t:1: malformed number near '0x'"},
        {"x = .5.5", "t:1: malformed number near '.5.5'"},
        {"x = \x01", "t:1: unexpected symbol near 'char(1)'"},
        {"x = \x7f", "t:1: unexpected symbol near 'char(127)'"},
        {"x = \xe9", "t:1: unexpected symbol near '\xe9'"}, // not a letter in any locale
        {"\xe9t\xe9 = 1", "t:1: unexpected symbol near '\xe9'"},
        {"x = 1\r\n\r\ny = \"", "t:3: unfinished string near '<eof>'"},
    };
    for (const ErrorCase& c : kCases) {
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch; the streamed
        // source tells which one failed.
        EXPECT_EQ(Load(c.mSource, "=t"), LUA_ERRSYNTAX) << c.mSource;
        EXPECT_EQ(mError, c.mMessage) << c.mSource;
    }
}

TEST_F(VmCompileErrorTest, ParserMessages) {
    // The near part names the token being looked at when the error is raised, which may come after
    // the culprit: a lone "break" reports '<eof>', and in "x = y z" the z starts a new statement
    // that then lacks its '='. In "x = a.1" the lexer takes ".1" as a number, so no field access
    // is seen. The "(to close ... at line n)" form appears when the opening token is on an earlier
    // line; on the same line the short form is used.
    const ErrorCase kCases[] = {
        {"x = = 1", "t:1: unexpected symbol near '='"},
        {"return return", "t:1: unexpected symbol near 'return'"},
        {"x = #", "t:1: unexpected symbol near '<eof>'"},
        {"x = a.1", "t:1: unexpected symbol near '.1'"},
        {"local t = {[1] = }", "t:1: unexpected symbol near '}'"},
        {"f() = 1", "t:1: unexpected symbol near '='"},
        {"for i x", "t:1: '=' or 'in' expected near 'x'"},
        {"for i = 1 2 do end", "t:1: ',' expected near '2'"},
        {"break", "t:1: no loop to break near '<eof>'"},
        {"do break end", "t:1: no loop to break near 'end'"},
        {"x.y:z", "t:1: function arguments expected near '<eof>'"},
        {"a.b:c = 1", "t:1: function arguments expected near '='"},
        {"local function", "t:1: '<name>' expected near '<eof>'"},
        {"local 1 = 2", "t:1: '<name>' expected near '1'"},
        {"local and = 1", "t:1: '<name>' expected near 'and'"},
        {"f()\n(g)()", "t:2: ambiguous syntax (function call x new statement) near '('"},
        {"a,b.c,d", "t:1: '=' expected near '<eof>'"},
        {"x = y z", "t:1: '=' expected near '<eof>'"},
        {"(a) = 1", "t:1: syntax error near '='"},
        {"a, f() = 1, 2", "t:1: syntax error near '='"},
        {"function f() x = 1", "t:1: 'end' expected near '<eof>'"},
        {"function f()\nx = 1", "t:2: 'end' expected (to close 'function' at line 1) near '<eof>'"},
        {"if x then\nelse", "t:2: 'end' expected (to close 'if' at line 1) near '<eof>'"},
        {"f(1,\n2", "t:2: ')' expected (to close '(' at line 1) near '<eof>'"},
        {"x = {1, 2", "t:1: '}' expected near '<eof>'"},
        {"x[1", "t:1: ']' expected near '<eof>'"},
        {"repeat x = 1", "t:1: 'until' expected near '<eof>'"},
        {"if x y", "t:1: 'then' expected near 'y'"},
        {"while x y", "t:1: 'do' expected near 'y'"},
        {"x = function", "t:1: '(' expected near '<eof>'"},
        {"end", "t:1: '<eof>' expected near 'end'"},
        {"return 1 end", "t:1: '<eof>' expected near 'end'"},
        {"while x do\n\nend end", "t:3: '<eof>' expected near 'end'"},
        {"function f(a, 1) end", "t:1: <name> or '...' expected near '1'"},
        {"function f(a, ..., b) end", "t:1: ')' expected near ','"},
        {"function f() return ... end", "t:1: cannot use '...' outside a vararg function near 'end'"},
    };
    for (const ErrorCase& c : kCases) {
        EXPECT_EQ(Load(c.mSource, "=t"), LUA_ERRSYNTAX) << c.mSource;
        EXPECT_EQ(mError, c.mMessage) << c.mSource;
    }
}

TEST_F(VmCompileErrorTest, ChunkNamesInMessages) {
    // With no name given, Load passes the source itself as the chunk name, so the message quotes
    // the program text.
    EXPECT_EQ(Load("x = = 1"), LUA_ERRSYNTAX);
    EXPECT_EQ(mError, "[string \"x = = 1\"]:1: unexpected symbol near '='");
    EXPECT_EQ(Load("x = 1\ny = = 2"), LUA_ERRSYNTAX);
    EXPECT_EQ(mError, "[string \"x = 1...\"]:2: unexpected symbol near '='");
    // 10 + 70 = 80 characters on one line, of which the message keeps the first 63. The "--" turns
    // the filler into a comment, so the syntax error stays the same.
    std::string longText = "x = = 1 --" + std::string(70, 'c');
    EXPECT_EQ(Load(longText), LUA_ERRSYNTAX);
    EXPECT_EQ(mError, "[string \"" + longText.substr(0, 63) + "...\"]:1: unexpected symbol near '='");
    // 80 + 9 = 89 characters. File names lose their beginning instead of their end: the last 72
    // characters stay, which drops 17 of the d's and keeps the file's own name readable.
    std::string path = std::string(80, 'd') + "/tail.lua";
    EXPECT_EQ(Load("x = = 1", ("@" + path).c_str()), LUA_ERRSYNTAX);
    EXPECT_EQ(mError, "..." + path.substr(path.size() - 72) + ":1: unexpected symbol near '='");
    EXPECT_EQ(Load("x = = 1", "@scripts/foo.lua"), LUA_ERRSYNTAX);
    EXPECT_EQ(mError, "scripts/foo.lua:1: unexpected symbol near '='");
}

TEST_F(VmCompileErrorTest, LimitMessages) {
    // Registers explain two of these. A call needs one for f and one per argument, so 249
    // arguments make 250, which is refused. In the table case 199 locals and the table take 200,
    // and 50 items waiting to be stored bring it to 250; the 50th item is a48, placed once a49 is
    // already the current token. In the last case 70,000 assignments of two instructions each make
    // the jump over the body span 140,000, more than its signed operand can hold.
    const ErrorCase kCases[] = {
        {"local " + NameList("a", 201, ","), "t:1: main function has more than 200 local variables"},
        {"\n\nfunction f()\n local " + NameList("a", 201, ",") + " end",
         "t:4: function at line 3 has more than 200 local variables"},
        {[] {
             std::string s;
             for (int i = 0; i < 61; i++)
                 s += "local u" + std::to_string(i) + " = 1\n";
             // A local becomes an upvalue when the inner function uses it, hence the sum that
             // mentions all 61.
             return s + "function f() return " + NameList("u", 61, "+") + " end";
         }(),
         "t:62: function at line 62 has more than 60 upvalues"},
        {NameList("a", 260, ",") + " = 1", "t:1: main function has more than 199 variables in assignment"},
        {"x = " + Repeat("(", 250) + "1" + Repeat(")", 250), "t:1: chunk has too many syntax levels"},
        {Repeat("do ", 250) + Repeat("end ", 250), "t:1: chunk has too many syntax levels"},
        {"f(" + NameList("", 249, ",") + ")", "t:1: function or expression too complex near '<eof>'"},
        {"local " + NameList("a", 199, ",") + " = 1 local t = {a0, " + NameList("a", 60, ",") + "}",
         "t:1: function or expression too complex near 'a49'"},
        {"if x then\n" + Repeat("y = z\n", 70000) + "end", "t:70002: control structure too long near '<eof>'"},
    };
    for (const ErrorCase& c : kCases) {
        // Some sources here run to hundreds of kilobytes, so a failure prints just the first 60
        // characters.
        EXPECT_EQ(Load(c.mSource, "=t"), LUA_ERRSYNTAX) << c.mSource.substr(0, 60);
        EXPECT_EQ(mError, c.mMessage) << c.mSource.substr(0, 60);
    }
}

TEST_F(VmCompileErrorTest, LimitsThatStillCompile) {
    // Counterparts of the cases above: 200 locals, 60 upvalues and 248 arguments are each one less
    // than what fails there. The 26,000 table items are stored in batches of 50, giving 520
    // batches; that is more than the 511 a nine-bit operand holds, so the later batch numbers need
    // a word of their own.
    const std::string kSources[] = {
        "local " + NameList("a", 200, ","),
        [] {
            std::string s;
            for (int i = 0; i < 60; i++)
                s += "local u" + std::to_string(i) + " = 1\n";
            return s + "function f() return " + NameList("u", 60, "+") + " end";
        }(),
        "f(" + NameList("", 248, ",") + ")",
        "x = " + Repeat("(", 150) + "1" + Repeat(")", 150),
        "local t = {" + NameList("", 26000, ",") + "}",
    };
    for (const std::string& s : kSources)
        EXPECT_EQ(Load(s, "=t"), 0) << mError;
}

// Array limits are run-time errors with the bare message: the running
// function while compiling is the caller of lua_load.
TEST_F(VmCompileErrorTest, ArrayLimitsAreBareRuntimeErrors) {
    std::string constants = "local t = {";
    // The bound is inclusive, giving 262,144 different numbers. They must differ, because equal
    // numbers share one constant.
    for (int i = 0; i <= 262143; i++)
        constants += std::to_string(i) + ",";
    constants += "}";
    // The status is LUA_ERRRUN, not LUA_ERRSYNTAX, and the text has no "t:1:" in front.
    EXPECT_EQ(Load(constants, "=t"), LUA_ERRRUN);
    EXPECT_EQ(mError, "constant table overflow");
    // Each block closes before the next opens, so at most one local is active and the 200-local
    // limit is not touched. What fills up is the function's list of local variable records, which
    // keeps an entry for each block.
    EXPECT_EQ(Load(Repeat("do local a end ", 32768), "=t"), LUA_ERRRUN);
    EXPECT_EQ(mError, "too many local variables");
    // One block fewer fits, which fixes the limit at 32,767 records.
    EXPECT_EQ(Load(Repeat("do local a end ", 32767), "=t"), 0) << mError;
}

TEST_F(VmCompileErrorTest, StateStaysUsableAfterErrors) {
    // Nested syntax raises this counter while parsing, and an error leaves the parser without
    // unwinding level by level.
    int depth = L->mCCalls;
    EXPECT_EQ(Load("x = " + Repeat("{", 300), "=t"), LUA_ERRSYNTAX);
    // A count left too high would eat into the nesting allowed to later loads on the same state.
    EXPECT_EQ(L->mCCalls, depth);
    EXPECT_EQ(Load("return 1 + 1", "=t"), 0);
    // Load leaves the closure alone on the stack, so it can be called directly with no arguments.
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 2.0f);
}

} // namespace
