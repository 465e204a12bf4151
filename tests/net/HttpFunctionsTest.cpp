// The Http script group against the loopback server on a running script manager with the default
// thread pool, and script values as JSON through HttpToJson and HttpParseJson.
#include "NetTestSupport.h"
#include "core/ThreadPool_Default.h"
#include "net/CloudSettings.h"
#include "net/HttpClient.h"
#include "script/ScriptTestFixture.h"
#include "tests/common/BoundedWait.h"

#include <algorithm>

namespace {

class HttpFunctionsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ThreadPool_Default::Create();
        HttpClient::GlobalInit();
        ResetCloudSettingsForTests();
        mpServer = StartCloudServer(mTree);
        Run(("base = '" + mpServer->BaseUrl() + "'").c_str());
    }
    void TearDown() override {
        ThreadPool_Default::Destroy();
        HttpClient::GlobalShutdown();
        mpServer.reset();
        ScriptTest::TearDown();
    }

    // Script updates until the global is set (the worker answers in its own time).
    bool UpdateUntilSet(const char* global) {
        return WaitUntil([&] {
            ScriptUpdate(1.0f / 60.0f);
            return Global(global) != "nil";
        });
    }
    // The value of a global string, raw.
    std::string Text(const char* global) {
        lua_getglobal(L, global);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        std::string out = text ? std::string(text, length) : std::string("<not text>");
        lua_pop(L, 1);
        return out;
    }

    TempTree mTree;
    std::unique_ptr<CloudServer> mpServer;
};

bool HasLine(const std::string& echo, const std::string& line) {
    return ("\n" + echo).find("\n" + line + "\n") != std::string::npos;
}

} // namespace

TEST_F(HttpFunctionsTest, AsyncRowsCallBackWithTheBody) {
    Run("function OnReply(text) reply = text end\n"
        "function OnSigned(text) signed = text end\n"
        "HttpGetAsync(base .. '/percent', 'OnReply')\n"
        "HttpSignedGetAsync(base .. '/echo', 'OnSigned')");
    EXPECT_EQ(Global("reply"), "nil"); // a frame or more later
    ASSERT_TRUE(UpdateUntilSet("reply"));
    EXPECT_EQ(Text("reply"), "100% %s %d %% %n");
    ASSERT_TRUE(UpdateUntilSet("signed"));
    Run("HttpGetAsync(base .. '/echo', 'OnReply')");
    Run("reply = nil");
    ASSERT_TRUE(UpdateUntilSet("reply"));
    EXPECT_EQ(Text("reply"), Text("signed"));
    // A POST carries its body; no callback name drops the answer.
    Run("HttpPostAsync(base .. '/echo', 'OnReply', 0, 'the body'); reply = nil; HttpGetAsync(base .. '/echo')");
    ASSERT_TRUE(UpdateUntilSet("reply"));
    EXPECT_NE(Text("reply").find("\n\nthe body"), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return mpServer->CountRequests("/echo") == 4; }));
}

TEST_F(HttpFunctionsTest, WaitingRowsReturnTheBodyAndHeaderTablesReplaceTheDefaults) {
    Run("t = ThreadStart(function()\n"
        "  got = HttpGetAndWait(base .. '/percent')\n"
        "  plain = HttpPostAndWait(base .. '/echo', 'b')\n"
        "  none = HttpPostAndWait(base .. '/echo', 'b', 0, {})\n"
        "  mine = HttpPostAndWait(base .. '/echo', 'b', 0, {Accept = 'x', ['Bad\\r\\nLine'] = 'y', Ok = 'a\\nb', [1] = "
        "'z'})\n"
        "  odd = HttpSignedPostAndWait(base .. '/echo', 'b', 0, 'not a table')\n"
        "end)");
    ASSERT_TRUE(UpdateUntilSet("odd"));
    EXPECT_EQ(Text("got"), "100% %s %d %% %n");
    EXPECT_TRUE(HasLine(Text("plain"), "X-QVG-platform: ipad")) << Text("plain");
    EXPECT_EQ(Text("none").find("X-QVG-"), std::string::npos) << Text("none");
    const std::string mine = Text("mine");
    EXPECT_TRUE(HasLine(mine, "Accept: x")) << mine;
    EXPECT_EQ(mine.find("Bad"), std::string::npos) << mine;
    EXPECT_EQ(mine.find("Ok:"), std::string::npos) << mine;
    EXPECT_EQ(mine.find("X-QVG-"), std::string::npos) << mine;
    EXPECT_TRUE(HasLine(Text("odd"), "X-QVG-platform: ipad")) << Text("odd");
    // Outside a script thread (the main chunk): nil, and nothing is requested.
    const int32_t before = mpServer->CountRequests("/");
    Run("outside = HttpGetAndWait(base .. '/echo')");
    EXPECT_EQ(Global("outside"), "nil");
    EXPECT_EQ(mpServer->CountRequests("/"), before);
}

TEST_F(HttpFunctionsTest, LastErrorFollowsTheLatestTransfer) {
    EXPECT_EQ(Execute("return HttpGetLastError()"), (std::vector<std::string>{""}));
    Run("t = ThreadStart(function()\n"
        "  HttpGetAndWait(base .. '/status/404'); first = HttpGetLastError()\n"
        "  HttpGetAndWait(base .. '/status/200'); second = HttpGetLastError()\n"
        "end)");
    ASSERT_TRUE(UpdateUntilSet("second"));
    EXPECT_EQ(Text("first"), "status 404");
    EXPECT_EQ(Text("second"), "");
}

// ---- JSON ------------------------------------------------------------------------------------------------

TEST_F(HttpFunctionsTest, ValuesToJson) {
    struct Case {
        const char* mValue;
        const char* mJson;
    };
    const Case cases[] = {
        {"nil", "null"},
        {"true", "true"},
        {"1234567", "1.23457e+06"},
        {"0.5", "0.5"},
        {"0/0", "null"},
        {"math.huge", "null"},
        {"-math.huge", "null"},
        {"'a/b\"c'", "\"a\\/b\\\"c\""},
        {"print", "null"},
        {"{}", "[]"},
        {"{1, 'two', false}", "[1,\"two\",false]"},
        {"{['1'] = 'a'}", "[\"a\"]"},
        {"{[1] = 1, [2] = 2, [4] = 4}", "{}"},
        {"{a = {b = 1}}", "{\"a\":{\"b\":1}}"},
        {"(function() local t = {} return {t, t} end)()", "[[],null]"},
        {"(function() local t = {} t.self = t return t end)()", "{\"self\":null}"},
    };
    for (const Case& test : cases) {
        const std::string code = std::string("return HttpToJson(") + test.mValue + ")";
        EXPECT_EQ(Execute(code.c_str()), (std::vector<std::string>{test.mJson})) << test.mValue;
    }
    // Nesting is written to the reader's 256 levels (past yajl's generator's 128); a table deeper than
    // that becomes null, and the text reads back.
    struct Nest {
        int32_t mLevels;
        size_t mOpened;
        bool mbNull;
    } nests[] = {{200, 200, false}, {256, 256, false}, {300, 256, true}};
    for (const Nest& nest : nests) {
        const std::string code = "local t = {} local top = t for i = 2, " + std::to_string(nest.mLevels) +
                                 " do t[1] = {} t = t[1] end text = HttpToJson(top) return text";
        const std::vector<std::string> deep = Execute(code.c_str());
        ASSERT_EQ(deep.size(), 1u);
        EXPECT_EQ(size_t(std::count(deep[0].begin(), deep[0].end(), '[')), nest.mOpened) << nest.mLevels;
        EXPECT_EQ(deep[0].find("null") != std::string::npos, nest.mbNull) << nest.mLevels;
        EXPECT_EQ(Execute("return type(HttpParseJson(text))"), (std::vector<std::string>{"table"})) << nest.mLevels;
    }
    // Pairs whose keys cannot be written are left out, commas and all.
    EXPECT_EQ(Execute("return HttpToJson({[true] = 1, a = {[{}] = 2, [false] = {}}})"),
              (std::vector<std::string>{"{\"a\":{}}"}));
    // Control bytes as yajl's generator writes them; other bytes as they are.
    EXPECT_EQ(Execute("return HttpToJson('\\1\\31\\127\\255\\0/')"),
              (std::vector<std::string>{"\"\\u0001\\u001F\x7f\xff\\u0000\\/\""}));
}

TEST_F(HttpFunctionsTest, JsonToValues) {
    struct Case {
        const char* mJson;
        const char* mCheck; // script text over the parsed value v
        const char* mExpected;
    };
    const Case cases[] = {
        {"[1,2]", "return #v .. ' ' .. v[1] .. ' ' .. v[2]", "2 1 2"},
        {"{\"007\": 1, \"-1\": 2, \"\": 3}", "return tostring(v[7]) .. tostring(v['-1']) .. tostring(v[0])", "123"},
        {"\"#symbol:zz\"", "return type(v)", "string"},
        {"\"#scriptObject:x\"", "return v", "#scriptObject:x"},
        {"\"x\"", "return v", "x"},
        {"true", "return tostring(v)", "true"},
        {"null", "return tostring(v)", "nil"},
        // A null in an array leaves no hole: the next value takes the next free index.
        {"/* c */ {\"a\": [true, null, 2.5]}", "return tostring(v.a[1]) .. tostring(v.a[2])", "true2.5"},
        {"[1] trailing", "return #v", "1"},
        // Tables are made when they close: later keys win, a later null removes the key.
        {"{\"a\": 1, \"a\": 2, \"b\": 1, \"b\": null}", "return v.a .. tostring(v.b)", "2nil"},
        {"[null, 1, null, null, 2, null]", "return #v .. ' ' .. v[1] .. ' ' .. v[2]", "2 1 2"},
    };
    for (const Case& test : cases) {
        Run((std::string("v = HttpParseJson([==[") + test.mJson + "]==])").c_str());
        EXPECT_EQ(Execute(test.mCheck), (std::vector<std::string>{test.mExpected})) << test.mJson;
    }
    // A Symbol survives the round trip; the hash 255 is written back as it came.
    EXPECT_EQ(Execute("return HttpToJson(HttpParseJson('\"#symbol:00000000000000ff\"'))"),
              (std::vector<std::string>{"\"#symbol:00000000000000FF\""}));
    // Text that does not parse: nil and one console line each.
    for (const char* bad : {"", "5", "[1,", "{\"a\" 1}", "\"\\xff\""}) {
        mConsole.Clear();
        Run((std::string("v = HttpParseJson([==[") + bad + "]==])").c_str());
        EXPECT_EQ(Global("v"), "nil") << bad;
        EXPECT_EQ(mConsole.Count(), 1u) << bad;
    }
    // The line quotes the text around the fault with its control bytes escaped.
    mConsole.Clear();
    Run("v = HttpParseJson('[1, \\27[2J\\27]0;x\\7\\n]')");
    ASSERT_EQ(mConsole.Count(), 1u);
    const std::string line = mConsole.Last().mText;
    for (const char c : line)
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int(static_cast<unsigned char>(c)) << " in " << line;
    EXPECT_NE(line.find("\\x1B[2J"), std::string::npos) << line;
    mConsole.Clear();
    Run("v = HttpParseJson(nil)");
    EXPECT_EQ(Global("v"), "nil");
    EXPECT_EQ(mConsole.Count(), 1u);
    // Long and wide documents: every element in place, and the stack bounded whatever the nesting
    // (250 levels of 63 values each before the next level).
    Run("local parts = {} for i = 1, 1000 do parts[i] = (i % 3 == 0) and 'null' or tostring(i) end\n"
        "v = HttpParseJson('[' .. table.concat(parts, ',') .. ']')");
    EXPECT_EQ(Execute("local sum = 0 for _, x in ipairs(v) do sum = sum + x end return #v .. ' ' .. sum"),
              (std::vector<std::string>{"667 333667"}));
    Run("v = HttpParseJson(string.rep('[' .. string.rep('1,', 63), 250) .. '0' .. string.rep(']', 250))");
    EXPECT_EQ(Execute("local t, n = v, 0 while type(t) == 'table' do n = n + #t t = t[64] end return n .. ' ' .. t"),
              (std::vector<std::string>{"16000 0"}));
    // Nesting past 256 levels fails; 200 levels read.
    Run("v = HttpParseJson(string.rep('[', 300) .. string.rep(']', 300))");
    EXPECT_EQ(Global("v"), "nil");
    Run("v = HttpParseJson(string.rep('[', 200) .. string.rep(']', 200))");
    EXPECT_EQ(Execute("return type(v[1][1])"), (std::vector<std::string>{"table"}));
}
