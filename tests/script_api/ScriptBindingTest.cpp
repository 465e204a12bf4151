// What every binding file shares: the resource readers' extensions and their answers to the wrong
// kind of object, the pushers' identity rules, unique agent names, integer reads, vector texts, and
// the waiting rows' sleep, over an open scene of the fixture pack.
#include "script_api/AnimationScriptFixture.h"

#include "core/ConsoleCategory.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "script/ScriptThreads.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptBinding.h"

#include <cctype>
#include <cmath>
#include <limits>

namespace script_binding_test {

class ScriptBindingTest : public AnimationScriptTest {
protected:
    void SetUp() override {
        SceneScriptTest::SetUp();
        WriteGlowAnimation("pack/default/glow.anm");
        // The home folder lists its files again, the new one among them.
        FileSysBase::Get()
            ->GetLocationDirectory(FileSysBase::kLocationHome)
            ->Open(String(mTree.Path("pack/default/").c_str()), true, 2);
        OpenScene("SceneOpen('room')");
        ASSERT_NE(Find("Box"), nullptr);
        L = GetScriptState();
    }

    // The handle the reader makes from the value `code` evaluates to.
    HandleBase ReadHandle(const char* code, TypeDescription* type, const char* extension = kOwnExtension) {
        ScriptChunkPush(code);
        HandleBase handle = LuaGetResourceHandleArg(L, lua_gettop(L), type, extension);
        lua_settop(L, 0);
        return handle;
    }
    std::string ReadName(const char* code, TypeDescription* type, const char* extension) {
        // The cache keeps names lower-cased.
        std::string name = ReadHandle(code, type, extension).GetObjectName().c_str();
        return name;
    }
    static std::string Lower(std::string text) {
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    void ScriptChunkPush(const char* code) {
        lua_settop(L, 0);
        ASSERT_EQ(luaL_loadstring(L, code), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    }

    lua_State* L = nullptr;
};

TEST_F(ScriptBindingTest, ResourceNamesTakeEachTypesOwnExtension) {
    struct Case {
        const char* mpType;
        const char* mpName; // what "x.old" becomes
    };
    const Case cases[] = {
        {"PropertySet", "x.prop"}, {"Scene", "x.scene"},         {"Animation", "x.anm"},
        {"Chore", "x.chore"},      {"Skeleton", "x.skl"},        {"StyleGuide", "x.style"},
        {"SoundData", "x.old"},    {"VoiceData", "x.old"},       {"K3Texture", "x.d3dtx"},
        {"D3DMesh", "x.d3dmesh"},  {"DialogResource", "x.dlg"},  {"Dlg", "x.dlog"},
        {"InputMapper", "x.imap"}, {"PhonemeTable", "x.ptable"}, {"LanguageDatabase", "x.langdb"},
        {"WalkBoxes", "x.wbox"},   {"Font", "x.font"},
    };
    const char otherEmpty[] = ""; // same text as the sentinel, another address: no extension
    // The cache keeps one record per name, so each type reads names of its own.
    for (const Case& c : cases) {
        TypeDescription* type = FindTypeDescription(Symbol(c.mpType));
        ASSERT_NE(type, nullptr) << c.mpType;
        const std::string base = std::string("own_") + c.mpType;
        const std::string own = ReadName(("return '" + base + ".old'").c_str(), type, kOwnExtension);
        EXPECT_EQ(own, Lower(base + (c.mpName + 1))) << c.mpType;
        EXPECT_EQ(ReadName(("return 'other_" + std::string(c.mpType) + ".old'").c_str(), type, otherEmpty),
                  Lower("other_" + std::string(c.mpType) + ".old"))
            << c.mpType;
        EXPECT_EQ(ReadName(("return 'given_" + std::string(c.mpType) + "'").c_str(), type, "aud"),
                  Lower("given_" + std::string(c.mpType) + ".aud"))
            << c.mpType;
    }
}

TEST_F(ScriptBindingTest, HandleReadersRefuseOtherKindsOfObjects) {
    TypeDescription* chore = FindTypeDescription(Symbol("Chore"));
    Agent* box = Find("Box");
    ConsoleCapture capture;
    // An agent, a property set (another resource type) and a Symbol: empty handle, one line each.
    for (int32_t kind = 0; kind < 3; ++kind) {
        capture.Clear();
        lua_settop(L, 0);
        if (kind == 0)
            LuaPushAgent(L, box);
        else if (kind == 1)
            ASSERT_TRUE(LuaPushPropertySet(L, box->GetSceneProperties()));
        else
            LuaPushSymbol(L, Symbol("a"));
        EXPECT_FALSE(LuaGetResourceHandleArg(L, 1, chore, kOwnExtension).GetHandleObjectInfo()) << kind;
        EXPECT_EQ(ErrorLines(capture, kConsoleCategoryScriptError), 1) << kind;
    }
    // nil is silent; a plain table is reported once (by the script-object reader).
    capture.Clear();
    EXPECT_FALSE(ReadHandle("return nil", chore).GetHandleObjectInfo());
    EXPECT_EQ(capture.Count(), 0u);
    EXPECT_FALSE(ReadHandle("return {}", chore).GetHandleObjectInfo());
    EXPECT_EQ(ErrorLines(capture, kConsoleCategoryScriptError), 1);
}

TEST_F(ScriptBindingTest, PushersKeepOneTablePerObjectAndFreshSymbols) {
    Agent* box = Find("Box");
    LuaPushAgent(L, box);
    LuaPushAgent(L, box);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    const HandleBase set = box->GetSceneProperties();
    ASSERT_TRUE(LuaPushHandle(L, set));
    ASSERT_TRUE(LuaPushPropertySet(L, set));
    ASSERT_TRUE(LuaPushSceneHandle(L, set));
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_TRUE(lua_rawequal(L, -2, -3));
    lua_settop(L, 0);
    EXPECT_FALSE(LuaPushHandle(L, HandleBase()));
    EXPECT_EQ(lua_gettop(L), 0);
    LuaPushSymbol(L, Symbol("a"));
    LuaPushSymbol(L, Symbol("a"));
    EXPECT_FALSE(lua_rawequal(L, -1, -2));
    EXPECT_EQ(LuaGetSymbolArg(L, -1), Symbol("a"));
    lua_settop(L, 0);
}

TEST_F(ScriptBindingTest, UniqueAgentNamesCountUpWithoutALengthLimit) {
    EXPECT_EQ(std::string(MakeUniqueAgentName(String("Box")).c_str()), "Box1");
    Run("AgentCreate('Box1', 'thing.prop') AgentCreate('Box2', 'thing.prop')");
    ASSERT_NE(Find("Box2"), nullptr);
    EXPECT_EQ(std::string(MakeUniqueAgentName(String("Box")).c_str()), "Box3");
    const std::string longBase(2000, 'n');
    EXPECT_EQ(std::string(MakeUniqueAgentName(String(longBase.c_str())).c_str()), longBase + "1");
}

TEST_F(ScriptBindingTest, IntegerReadsTruncateAndSaturate) {
    struct Case {
        float mValue;
        int32_t mSigned;
        uint32_t mUnsigned;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{3.9f, 3, 3u},
                          {-3.9f, -3, 0u},
                          {nan, 0, 0u},
                          {1e30f, INT32_MAX, UINT32_MAX},
                          {-1e30f, INT32_MIN, 0u},
                          {5e9f, INT32_MAX, UINT32_MAX}};
    for (const Case& c : cases) {
        lua_pushnumber(L, c.mValue);
        EXPECT_EQ(LuaToInt(L, -1), c.mSigned) << c.mValue;
        EXPECT_EQ(LuaToUInt(L, -1), c.mUnsigned) << c.mValue;
        lua_settop(L, 0);
    }
    lua_pushstring(L, "not a number");
    EXPECT_EQ(LuaToUInt(L, -1), 0u);
    lua_settop(L, 0);
}

TEST_F(ScriptBindingTest, AnUnparsableVectorTextReadsAsTheOriginWithOneLine) {
    ConsoleCapture capture;
    lua_pushstring(L, "not a vector");
    Vector3 value{4.0f, 5.0f, 6.0f};
    EXPECT_TRUE(LuaGetVector3Arg(L, -1, value));
    lua_settop(L, 0);
    EXPECT_EQ(value.x, 0.0f);
    EXPECT_EQ(value.y, 0.0f);
    EXPECT_EQ(value.z, 0.0f);
    EXPECT_EQ(ErrorLines(capture, kConsoleCategoryScriptError), 1);
}

// A thread killed while it waits on a controller is never resumed, even after the controller ends.
TEST_F(ScriptBindingTest, AKilledWaiterIsNeverWoken) {
    Run("t = ThreadStart(function() PlayAnimationAndWait('Box', 'glow') woke = true end)");
    ScriptObject* thread = ScriptObjectRecordOf("t");
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(thread->GetTypeName(), "Sleeping Thread");
    thread->SetThreadState(ThreadData::eDead); // as a kill does
    EXPECT_EQ(thread->GetTypeName(), "Dead Thread");
    for (int32_t frame = 0; frame < 90; ++frame)
        Frame();
    EXPECT_EQ(RunOne("return woke"), "nil");
}

} // namespace script_binding_test
