/*
 * Stores script bytes in the fixture's in-memory folders and loads them back, through dofile,
 * loadfile and require inside a script or through LoadScriptFile on the raw state. The tests
 * settle which stored file answers a name, how enciphered bytes become source again, and what a
 * failed load leaves: an error message and a state that still runs code. Calls of LoadScriptFile
 * leave their result on the Lua stack, so those tests empty it themselves, while Execute hands
 * results back as text.
 */
#include "ScriptTestFixture.h"

#include "core/Blowfish.h"
#include "script/ScriptFileLoader.h"

namespace {

// The enciphered companion's bytes: whole 8-byte blocks through the cipher, the rest as stored.
std::string Encipher(std::string plain) {
    // Only whole blocks go through the cipher: 13 bytes give 13 - 13 % 8 = 8 enciphered ones and
    // leave 5 as they are. A text under 8 bytes comes back unchanged.
    Blowfish cipher;
    cipher.Initialize();
    cipher.Encrypt(plain.data(), plain.size() - plain.size() % 8);
    return plain;
}

// With no f.lua stored, the plain name has to fall back to f.lenc. ScriptFileExists must agree
// with the loader, or a caller that asks first would skip a script that does load.
TEST_F(ScriptTest, CompanionOnlyScriptLoadsDeciphered) {
    SetFile(mHome, "f.lenc", Encipher("return 'from the companion'"));
    EXPECT_EQ(Execute("return dofile('f.lua')"), std::vector<std::string>{"from the companion"});
    EXPECT_EQ(Execute("return dofile('f.lenc')"), std::vector<std::string>{"from the companion"});
    EXPECT_TRUE(ScriptFileExists(String("f.lua")));
}

TEST_F(ScriptTest, PlainFileWinsOverItsCompanion) {
    SetFile(mHome, "g.lua", "return 'plain'");
    SetFile(mHome, "g.lenc", Encipher("return 'enciphered'"));
    EXPECT_EQ(Execute("return dofile('g.lua')"), std::vector<std::string>{"plain"});
}

// The one whole block is "return 1" and the stored tail "23456". A loader that deciphered or
// dropped the tail could not return 123456.
TEST_F(ScriptTest, ThirteenByteFileKeepsItsLastFiveBytesPlain) {
    const std::string plain = "return 123456";
    ASSERT_EQ(plain.size(), 13u);
    const std::string stored = Encipher(plain);
    EXPECT_EQ(stored.substr(8), "23456");
    EXPECT_NE(stored.substr(0, 8), plain.substr(0, 8));
    SetFile(mHome, "h.lenc", stored);
    EXPECT_EQ(Execute("return dofile('h.lua')"), std::vector<std::string>{"123456"});
}

// loadfile returns nil and the message rather than raising, hence two results. Searching with
// rfind from position 0 accepts a match at the very start only, so the chunk name must lead the
// message.
TEST_F(ScriptTest, ErrorsNameTheFileAsAStringChunk) {
    SetFile(mHome, "foo.lua", "x = = 1");
    const std::vector<std::string> result = Execute("return loadfile('foo.lua')");
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0], "nil");
    EXPECT_EQ(result[1].rfind("[string \"foo.lua\"]:1:", 0), 0u) << result[1];
    EXPECT_EQ(mConsole.Last().Category(), "ScriptError");
    EXPECT_EQ(Execute("return 1 + 1"), std::vector<std::string>{"2"}) << "the state stays usable";
}

TEST_F(ScriptTest, LoadingRunsNothing) {
    SetFile(mHome, "side.lua", "sideEffect = true");
    // The chunk is compiled but not called, so the global is still nil within the same run; only
    // the later call of f assigns it.
    EXPECT_EQ(Execute("f = loadfile('side.lua') return sideEffect"), std::vector<std::string>{"nil"});
    Execute("f()");
    EXPECT_EQ(Global("sideEffect"), "true");
}

TEST_F(ScriptTest, ScriptOnlyInTheUserFolderDoesNotLoad) {
    SetFile(mUser, "u.lua", "return 'user'");
    SetFile(mUser, "umod", "return 'user module'");
    EXPECT_EQ(Execute("return loadfile('u.lua')")[0], "nil");
    EXPECT_EQ(Execute("return pcall(require, 'umod')")[0], "false");
    EXPECT_FALSE(ScriptFileExists(String("u.lua")));
    // The user folder comes first in the search order; the home copy serves all the same.
    SetFile(mHome, "u.lua", "return 'home'");
    SetFile(mHome, "umod", "return 'home module'");
    EXPECT_EQ(Execute("return dofile('u.lua')"), std::vector<std::string>{"home"});
    EXPECT_EQ(Execute("return require('umod')"), std::vector<std::string>{"home module"});
}

TEST_F(ScriptTest, RefusedNamesFailLikeMissingFiles) {
    SetFile(mHome, "x.lua", "return 1");
    for (const char* name : {"../x.lua", "/x.lua", "a//x.lua", "sub/../x.lua"}) {
        // The names share the tail "/x.lua", so a line kept from an earlier name could pass for
        // this one's refusal.
        mConsole.Clear();
        lua_settop(L, 0);
        EXPECT_EQ(LoadScriptFile(L, name), LUA_ERRFILE) << name;
        EXPECT_EQ(std::string(lua_tostring(L, -1)).rfind(std::string("cannot read ") + name + ": ", 0), 0u);
        const CapturedLine* refusal = mConsole.Find(name);
        ASSERT_NE(refusal, nullptr) << name;
        EXPECT_EQ(refusal->Category(), "FileSystem");
        EXPECT_EQ(refusal->mLevel, 0);
    }
    lua_settop(L, 0);
    // The file exists in the home folder, so the failure comes from the name with backslashes and
    // not from a missing script.
    SetFile(mHome, "x.lua", "return 1");
    EXPECT_EQ(LoadScriptFile(L, "sub\\..\\x.lua"), LUA_ERRFILE);
    lua_settop(L, 0);
}

TEST_F(ScriptTest, MissingFileGivesTheFileError) {
    EXPECT_EQ(LoadScriptFile(L, "nope.lua"), LUA_ERRFILE);
    EXPECT_EQ(std::string(lua_tostring(L, -1)).rfind("cannot read nope.lua: ", 0), 0u);
    lua_settop(L, 0);
    EXPECT_EQ(LoadScriptFile(L, nullptr), LUA_ERRFILE);
    lua_settop(L, 0);
}

TEST_F(ScriptTest, LargeScriptsTakeTheHeapPath) {
    std::string text = "return 'big'\n--";
    // The padding continues the "--" comment, so it pushes the file past the temporary buffer's
    // size without changing what the script returns.
    text.append(FastTempAllocator::kBufferBytes + 100, 'x');
    SetFile(mHome, "big.lua", text);
    EXPECT_EQ(Execute("return dofile('big.lua')"), std::vector<std::string>{"big"});
    EXPECT_FALSE(FastTempAllocator::IsInUse());
}

TEST_F(ScriptTest, DamagedChunkFailsAndTheStateStaysUsable) {
    // The explicit length of 14 keeps the embedded zero bytes; built from the literal alone, the
    // string would end before the first of them, after 5 bytes.
    SetFile(mHome, "bad.lua", std::string("\x1bLua\x51\x00\x01\x04\x04\x04\x04\x00\xff\xff", 14));
    lua_settop(L, 0);
    EXPECT_NE(LoadScriptFile(L, "bad.lua"), 0);
    EXPECT_TRUE(lua_isstring(L, -1));
    lua_settop(L, 0);
    EXPECT_EQ(Execute("return 'fine'"), std::vector<std::string>{"fine"});
}

TEST_F(ScriptTest, ProjectScriptRunsAndRegistersAgentSetup) {
    SetFile(mHome, "project.lua", "function OnSetupAgent() end projectRan = true");
    SetFile(mHome, "broken.lua", "error_call_of_nil()");
    const int32_t before = GetAgentSetupCallbackCount();
    EXPECT_TRUE(RunProjectScript(String("project.lua")));
    EXPECT_EQ(GetLastProjectScript(), "project.lua");
    EXPECT_EQ(Global("_qvbCollectGlobals"), "false");
    // A script that fails while running and one that is absent both return false and leave the
    // last project script's name alone. The callback count still ends three higher after three
    // runs, two of them failed.
    EXPECT_FALSE(RunProjectScript(String("broken.lua")));
    EXPECT_FALSE(RunProjectScript(String("absent.lua")));
    EXPECT_EQ(GetLastProjectScript(), "project.lua");
    EXPECT_EQ(GetAgentSetupCallbackCount(), before + 3);
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
