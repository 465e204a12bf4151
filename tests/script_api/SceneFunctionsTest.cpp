// The scene binding group: open requests as the frame's scene step carries them out, and cameras.
#include "script_api/SceneScriptFixture.h"

namespace scene_functions_test {

using SceneFunctionsTest = SceneScriptTest;

// What runs after the open: the call string built from the second and third arguments.
TEST_F(SceneFunctionsTest, OpenRunsItsCallString) {
    Run("calls = '' "
        "function Note(text) calls = calls .. text .. ';' end "
        "function room(a) Note('room:' .. tostring(a)) end "
        "function Setup(a) Note('Setup:' .. tostring(a)) end "
        "function EngineOnSceneOpenFinished(s) Note('finished') end");
    struct Case {
        const char* mpOpen;
        const char* mpCalls;
    };
    const Case cases[] = {
        {"SceneOpen('room')", "room:nil;finished;"},
        {"SceneOpen('room.scene')", "room:nil;finished;"},
        {"SceneOpen('room', 'Setup', 'night')", "Setup:night;finished;"},
        {"SceneOpen('room', 'Setup')", "Setup:nil;finished;"},
        {"SceneOpen('room', 'Setup(1)')", "Setup:1;finished;"},
        // The argument is appended whatever the name holds: Setup(1) runs, then its nil result is
        // called, which fails as a script error of its own.
        {"SceneOpen('room', 'Setup(1)', 'night')", "Setup:1;finished;"},
        {"SceneOpen('room', nil)", "finished;"},
    };
    for (const Case& c : cases) {
        Run("calls = ''");
        OpenScene(c.mpOpen);
        EXPECT_EQ(RunOne("return calls"), c.mpCalls) << c.mpOpen;
        EXPECT_TRUE(Scene::IsOpen(String("room.scene"))) << c.mpOpen;
    }
}

// The hook hears of the request still pending; only the last request of a frame opens.
TEST_F(SceneFunctionsTest, SecondOpenOfAFrameReplacesTheFirst) {
    Run("heard = {} function EngineOnScenePreOpen(name) heard[#heard + 1] = '[' .. name .. ']' end");
    Run("SceneOpen('room') SceneOpen('bare')");
    EXPECT_EQ(RunOne("return table.concat(heard, ' ')"), "[] [room.scene]");
    Frame();
    EXPECT_FALSE(Scene::IsOpen(String("room.scene")));
    EXPECT_TRUE(Scene::IsOpen(String("bare.scene")));
    EXPECT_EQ(Find("Box"), nullptr);
}

TEST_F(SceneFunctionsTest, OpenMakesTheRecordsAgentsInPlace) {
    OpenScene("SceneOpen('room')");
    Agent* cam = Find("Cam");
    ASSERT_NE(cam, nullptr);
    EXPECT_FLOAT_EQ(cam->GetNode()->mLocalXform.mTrans.y, 2.0f);
    Agent* shelf = Find("Shelf");
    ASSERT_NE(shelf, nullptr);
    EXPECT_EQ(shelf->GetNode()->GetParent(), Find("Box")->GetNode());
}

TEST_F(SceneFunctionsTest, GetCameraGivesTheViewCamerasAgent) {
    OpenScene("SceneOpen('room')");
    struct Case {
        const char* mpCode;
        const char* mpResult;
    };
    const Case cases[] = {
        {"return AgentGetName(SceneGetCamera('room.scene'))", "Cam"},
        {"return SceneGetCamera('room.scene') == AgentFind('Cam')", "true"},
        {"return AgentGetName(SceneGetCamera(AgentFind('Box')))", "Cam"},
        {"return SceneGetCamera('bare.scene')", "nil"},
        {"return SceneGetCamera('missing.scene')", "nil"},
        {"return SceneGetCamera(nil)", "nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunOne(c.mpCode), c.mpResult) << c.mpCode;
}

// The third argument reaches the called function as one string whatever it holds: quotes,
// backslashes, line ends and control bytes never end the literal or run as code.
TEST_F(SceneFunctionsTest, TheArgumentNeverRunsAsCode) {
    Run("got = nil function Setup(a) got = a end function EngineQuit() quit = true end");
    const std::string arguments[] = {"x\") EngineQuit() (\"", "a\\\") EngineQuit() --",
                                     "line\nEngineQuit()",    std::string("tab\tand\0zero", 12),
                                     "night \"A\"",           "\x7f\x01\\"};
    lua_State* L = GetScriptState();
    for (const std::string& argument : arguments) {
        lua_pushlstring(L, argument.data(), argument.size());
        lua_setglobal(L, "argument");
        Run("got = nil quit = nil SceneOpen('room', 'Setup', argument)");
        Frame();
        EXPECT_EQ(RunOne("return tostring(quit)"), "nil") << argument;
        EXPECT_EQ(RunOne("return tostring(got == argument)"), "true")
            << argument << " arrived as " << RunOne("return got");
    }
}

// Adds open beside the open scene, once per name and with the first call; removals close by name,
// case ignored; the queries see the open scenes.
TEST_F(SceneFunctionsTest, AddRemoveAndTheOpenScenes) {
    OpenScene("SceneOpen('room')");
    Run("adds = 0 function Added() adds = adds + 1 end");
    Run("SceneAdd('bare', 'Added') SceneAdd('bare', 'Other')");
    Frame();
    EXPECT_EQ(RunOne("return adds"), "1");
    EXPECT_EQ(RunOne("return table.concat(SceneGetActiveSceneNames(), ',')"), "room,bare");
    EXPECT_EQ(RunOne("return table.concat(SceneGetActiveSceneNames(true), ',')"), "room.scene,bare.scene");
    EXPECT_EQ(RunOne("return SceneIsActive('BARE')"), "true");
    EXPECT_EQ(RunOne("return SceneFind('room') == SceneFind(AgentFind('Box'))"), "true");
    EXPECT_EQ(RunOne("return select('#', SceneFind('missing'))"), "1");
    EXPECT_EQ(RunOne("return table.concat(SceneGetAgentNames('room'), ',')"), "Box,Cam,Shelf,room.scene");
    EXPECT_EQ(RunOne("return #SceneGetAgents('room')"), "4");
    EXPECT_EQ(RunOne("return #SceneGetAgents('missing')"), "0");
    EXPECT_EQ(RunOne("return tostring(SceneGetAgentNames('missing'))"), "nil");
    EXPECT_EQ(RunOne("return AgentGetName(SceneGetSceneAgent('room'))"), "room.scene");
    Run("SceneHide('room', true)");
    EXPECT_EQ(RunOne("return tostring(SceneIsHidden('room'))"), "true");
    EXPECT_EQ(RunOne("return tostring(SceneIsHidden('missing'))"), "nil");
    Run("SceneHide('room', false) SceneRemove('BARE')");
    Frame();
    EXPECT_FALSE(Scene::IsOpen(String("bare.scene")));
    EXPECT_TRUE(Scene::IsOpen(String("room.scene")));
    Run("SceneRemoveAll()");
    EXPECT_FALSE(Scene::IsOpen(String("room.scene")));
    EXPECT_EQ(Find("Box"), nullptr);
    EXPECT_EQ(RunOne("return #SceneGetActiveSceneNames()"), "0");
    EXPECT_EQ(RunOne("return tostring(SceneGetBottomScene())"), "nil");
}

// Closing every scene from the call string or the open hook leaves nothing dangling.
TEST_F(SceneFunctionsTest, RemoveAllFromTheCallStringAndTheHook) {
    Run("function Gone() SceneRemoveAll() end");
    OpenScene("SceneOpen('room', 'Gone')");
    EXPECT_FALSE(Scene::IsOpen(String("room.scene")));
    EXPECT_EQ(Find("Box"), nullptr);
    Run("function EngineOnSceneOpenFinished(s) SceneRemoveAll() seen = SceneFind(s) end");
    OpenScene("SceneOpen('room', nil)");
    EXPECT_FALSE(Scene::IsOpen(String("room.scene")));
    Frame();
    OpenScene("SceneOpen('bare', nil)");
    EXPECT_FALSE(Scene::IsOpen(String("bare.scene")));
}

} // namespace scene_functions_test
