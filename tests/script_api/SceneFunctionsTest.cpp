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

} // namespace scene_functions_test
