// The scene binding group: open requests as the frame's scene step carries them out, and cameras.
#include "script_api/SceneScriptFixture.h"

#include "meta/resource/FileSysBase.h"
#include "meta/resource/ObjectCache.h"
#include "script/vm/VmApi.h"

#include <cstdio>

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

// The order the scripts hear of a frame's requests: the pre-open hook at the call, then at the next
// frame the open (its call string, then its hook), the adds (call string, hook), the removals.
TEST_F(SceneFunctionsTest, HooksRunInRequestOrder) {
    Run("heard = {} function Note(text) heard[#heard + 1] = text end "
        "function EngineOnScenePreOpen(name) Note('pre:' .. name) end "
        "function EngineOnSceneOpenFinished(s) Note('open:' .. tostring(SceneIsActive(s))) end "
        "function EngineOnSceneAddFinished(s) Note('add:' .. table.concat(SceneGetActiveSceneNames(), ',')) end "
        "function Opened() Note('opened') end function Added() Note('added') end");
    Run("SceneRemove('bare') SceneAdd('bare', 'Added') SceneOpen('room', 'Opened') Note('asked')");
    EXPECT_EQ(RunOne("return table.concat(heard, ' ')"), "pre: asked");
    Frame();
    EXPECT_EQ(RunOne("return table.concat(heard, ' ')"), "pre: asked opened open:true added add:room,bare");
    // The removal queued in the same frame closes the scene just added.
    EXPECT_FALSE(Scene::IsOpen(String("bare.scene")));
    EXPECT_TRUE(Scene::IsOpen(String("room.scene")));
}

// Agents and scenes taken away by the scripts the open runs (the call string, the open hook) or by
// a camera-change callback in the middle of the open leave nothing behind that a later frame or a
// later open trips over.
TEST_F(SceneFunctionsTest, RemovalsFromTheOpenLeaveNothingDangling) {
    struct Case {
        const char* mpSetUp;
        const char* mpRemoval;
        bool mbBoxStays;
    };
    const char* const kCallString = "function Opened() ran = true %s end";
    const char* const kHook = "function EngineOnSceneOpenFinished(s) ran = true %s end";
    const char* const kCameraChange =
        "function OnCam(name) ran = true %s end SceneAddOnCameraChangeCallback('room', 'OnCam')";
    const Case cases[] = {
        {kCallString, "SceneRemoveAll()", false},
        {kCallString, "SceneDeleteAgent('room', 'Box')", false},
        {kCallString, "SceneDeleteAgent('room', 'Cam')", true},
        {kCallString, "AgentDestroy('Box')", false},
        {kHook, "SceneRemoveAll()", false},
        {kHook, "SceneDeleteAgent('room', 'Box') SceneDeleteAgent('room', 'Shelf')", false},
        {kHook, "SceneDeleteAgent('room', 'Cam')", true},
        {kHook, "AgentDestroy('Box') AgentDestroy('Cam')", false},
        {kCameraChange, "SceneRemoveAll()", false},
        {kCameraChange, "SceneDeleteAgent('room', 'Box')", false},
        {kCameraChange, "SceneDeleteAgent('room', 'Cam')", true},
        {kCameraChange, "AgentDestroy('Cam') AgentDestroy('Box')", false},
    };
    for (const Case& c : cases) {
        char setUp[256];
        std::snprintf(setUp, sizeof setUp, c.mpSetUp, c.mpRemoval);
        SCOPED_TRACE(setUp);
        // Each case starts from the scene file: deleted records live in the cached scene.
        Run("SceneRemoveAll() EngineOnSceneOpenFinished = nil Opened = nil OnCam = nil ran = false");
        ObjectCache::Get()->UnloadUnprotected(String("room.scene"));
        Run(setUp);
        OpenScene(c.mpSetUp == kCallString ? "SceneOpen('room', 'Opened')" : "SceneOpen('room', nil)");
        Frame();
        Frame();
        EXPECT_EQ(RunOne("return tostring(ran)"), "true");
        EXPECT_EQ(Find("Box") != nullptr, c.mbBoxStays);
        // What is left answers, and closes cleanly.
        EXPECT_EQ(RunOne("local n = 0 for _, a in ipairs(SceneGetAgents('room')) do n = n + #AgentGetName(a) end "
                         "return tostring(n >= 0)"),
                  "true");
        Run("SceneRemoveAll() EngineOnSceneOpenFinished = nil OnCam = nil");
        Frame();
        EXPECT_EQ(Scene::FindOpenScene(String("room.scene")), nullptr);
    }
    ObjectCache::Get()->UnloadUnprotected(String("room.scene"));
    OpenScene("SceneOpen('room', nil)");
    EXPECT_NE(Find("Cam"), nullptr);
    EXPECT_NE(Find("Shelf"), nullptr);
}

// A written scene file opens: its scene agent is named like the file and has the property set as
// parent; hidden is stored in the scene and the scene agent's start visibility.
TEST_F(SceneFunctionsTest, CreatedSceneFileOpens) {
    FileSysBase* fileSystem = FileSysBase::Get();
    ASSERT_NE(fileSystem, nullptr);
    const std::string home = fileSystem->GetLocationPath(FileSysBase::kLocationHome).c_str();
    ASSERT_NE(fileSystem->GetOrCreateDirectory(String((home + "out/").c_str())), nullptr);
    lua_State* L = GetScriptState();
    lua_pushstring(L, home.c_str());
    lua_setglobal(L, "home");
    EXPECT_EQ(RunOne("return tostring(SceneCreate(home .. 'out/Test.scene'))"), "true");
    EXPECT_EQ(RunOne("return tostring(SceneCreate(home .. 'Hid.scene', 'thing.prop', true))"), "true");
    EXPECT_EQ(RunOne("return tostring(SceneCreate(home .. 'nowhere/Test.scene'))"), "false");
    OpenScene("SceneOpen('Test')");
    ASSERT_TRUE(Scene::IsOpen(String("Test.scene")));
    EXPECT_EQ(RunOne("return AgentGetName(SceneGetSceneAgent('Test'))"), "Test.scene");
    EXPECT_EQ(RunOne("return SceneGetAgentScenePropNames('Test', 'Test.scene')"), "module_scene.prop");
    EXPECT_EQ(RunOne("return tostring(SceneIsHidden('Test'))"), "false");
    OpenScene("SceneOpen('Hid')");
    ASSERT_TRUE(Scene::IsOpen(String("Hid.scene")));
    EXPECT_EQ(RunOne("return tostring(SceneIsHidden('Hid'))"), "true");
    EXPECT_EQ(RunOne("return SceneGetAgentScenePropNames('Hid', 'Hid.scene')"), "thing.prop");
    EXPECT_EQ(RunOne("return tostring(SceneGetAgentSceneProps('Hid', 'Hid.scene')['Scene: Start Visibility'])"),
              "false");
}

// A reference is taken once; its records join the scene with their agents; the index runs from 0.
TEST_F(SceneFunctionsTest, ReferencedScenes) {
    OpenScene("SceneOpen('room')");
    struct Case {
        const char* mpCode;
        const char* mpResult;
    };
    const Case cases[] = {
        {"return select('#', SceneGetReferencedScene('room'))", "1"},
        {"SceneAddReference('room', 'bare') SceneAddReference('room', 'bare') "
         "return SceneGetReferencedScene('room') == SceneFind('bare')",
         "true"},
        {"return SceneGetReferencedScene('room', 0.7) == SceneFind('bare')", "true"},
        {"return tostring(SceneGetReferencedScene('room', 1))", "nil"},
        {"return tostring(SceneGetReferencedScene('room', -1))", "nil"},
        {"return tostring(AgentIsReferenced('bare.scene'))", "true"},
        {"return tostring(AgentGetScene('bare.scene') == SceneFind('room'))", "true"},
        {"SceneAddReference('room', 'missing') return tostring(SceneGetReferencedScene('room', 1))", "nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunOne(c.mpCode), c.mpResult) << c.mpCode;
}

// Selectable agents of the scene in list order; through a camera only shown ones in its view (Near
// straddles the camera's line of sight).
TEST_F(SceneFunctionsTest, SelectableAgents) {
    OpenScene("SceneOpen('room')");
    Run("AgentCreate('Near', 'pick.prop', {x = 0, y = 1.5, z = 2}, {x = 0, y = 0, z = 0}, 'room') "
        "AgentCreate('Behind', 'pick.prop', {x = 0, y = 0, z = -20}, {x = 0, y = 0, z = 0}, 'room') "
        "AgentCreate('Hidden', 'pick.prop', {x = 0, y = 0, z = 3}, {x = 0, y = 0, z = 0}, 'room', true) "
        "AgentCreate('Off', 'pick.prop', {x = 0, y = 0, z = 2}, {x = 0, y = 0, z = 0}, 'room') "
        "AgentSetProperty('Off', 'Game Selectable', false) "
        "AgentCreate('Elsewhere', 'pick.prop', {x = 0, y = 0, z = 2}, {x = 0, y = 0, z = 0}, 'bare')");
    PropertySet::ProcessPendingCallbacks();
    Run("function Names(t) local n = {} for i, a in ipairs(t) do n[i] = AgentGetName(a) end "
        "table.sort(n) return table.concat(n, ',') end");
    EXPECT_EQ(RunOne("return Names(SceneGetSelectableAgents('room'))"), "Behind,Hidden,Near");
    // A camera that culls nothing sees every box; one that culls sees only the boxes in its view.
    EXPECT_EQ(RunOne("return Names(SceneGetSelectableAgentsInCamera('room', 'Cam'))"), "Behind,Near");
    Run("AgentCreate('Lens', 'lens.prop', {x = 0, y = 2, z = -4}, {x = 0, y = 0, z = 0}, 'room')");
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(RunOne("return Names(SceneGetSelectableAgentsInCamera('room', 'Lens'))"), "Near");
    EXPECT_EQ(RunOne("return Names(SceneGetSelectableAgentsInCamera('room', 'Box'))"), "");
    EXPECT_EQ(RunOne("return Names(SceneGetSelectableAgentsInCamera('room', 'Nobody'))"), "");
}

// The scene agent's keys: render priority truncated (and the list re-ordered at the next frame),
// walk boxes set only when they load.
TEST_F(SceneFunctionsTest, SceneAgentKeys) {
    OpenScene("SceneOpen('room')");
    Run("SceneAdd('bare')");
    Frame();
    EXPECT_EQ(RunOne("return table.concat(SceneGetActiveSceneNames(), ',')"), "room,bare");
    Run("SceneSetRenderPriority('room', 2.9)");
    Frame();
    EXPECT_EQ(RunOne("return AgentGetProperty('room.scene', 'Scene Render Priority')"), "2");
    EXPECT_EQ(RunOne("return table.concat(SceneGetActiveSceneNames(), ',')"), "bare,room");
    // A record's start placement, taken as given (missing parts 0).
    Run("SceneAddAgent('room', 'Crate', 'thing.prop') SceneSetAgentStartPosition('room', 'Crate', 1, 2) "
        "SceneSetAgentStartQuaternion('room', 'Crate', 0, 1)");
    Scene::AgentInfo* crate = Scene::FindOpenScene(String("room.scene"))->FindAgent(Symbol("Crate"));
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->mpAgent.Get(), nullptr);
    Vector3 position;
    Quaternion rotation;
    EXPECT_TRUE(crate->mAgentSceneProps.GetKeyValue(Agent::kStartPositionKey, position, false));
    EXPECT_TRUE(crate->mAgentSceneProps.GetKeyValue(Agent::kStartRotationKey, rotation, false));
    EXPECT_EQ(position, (Vector3{1, 2, 0}));
    EXPECT_EQ(rotation, (Quaternion{0, 1, 0, 0}));
    Run("SceneSetWalkBoxes('room', 'demo.wbox') SceneSetWalkBoxes('bare', 'missing.wbox')");
    Frame();
    Scene* room = Scene::FindOpenScene(String("room.scene"));
    ASSERT_NE(room, nullptr);
    EXPECT_NE(room->mhWalkBoxes.Get(), nullptr);
    Scene* bare = Scene::FindOpenScene(String("bare.scene"));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->mhWalkBoxes.Get(), nullptr);
}

// A destroy callback runs while its agent goes, possibly in the middle of its scene's close: what it
// takes away then (the scene, other records or agents) leaves nothing behind.
TEST_F(SceneFunctionsTest, DestroyCallbacksThatTakeAwayMore) {
    const char* const callbacks[] = {"SceneRemoveAll()", "SceneDeleteAgent('room', 'Shelf')",
                                     "SceneDeleteAgent('room', 'Cam') SceneDeleteAgent('room', 'Box')",
                                     "AgentDestroy('Cam')", "SceneOpen('bare')"};
    const char* const triggers[] = {"SceneRemoveAll()", "SceneDeleteAgent('room', 'Box')", "AgentDestroy('Box')",
                                    "SceneOpen('bare')"};
    for (const char* callback : callbacks) {
        for (const char* trigger : triggers) {
            SCOPED_TRACE(std::string(callback) + " on " + trigger);
            Run("SceneRemoveAll() ran = false");
            ObjectCache::Get()->UnloadUnprotected(String("room.scene"));
            OpenScene("SceneOpen('room', nil)");
            ASSERT_NE(Find("Box"), nullptr);
            Run(std::string("AgentAddOnDestroyCallback('Box', function(a) ran = AgentGetName(a) ") + callback +
                " end)");
            Run(trigger);
            Frame();
            Frame();
            EXPECT_EQ(RunOne("return tostring(ran)"), "Box");
            EXPECT_EQ(Find("Box"), nullptr);
            RunOne("for _, a in ipairs(SceneGetAgents('room')) do AgentGetName(a) end");
        }
    }
    Run("SceneRemoveAll()");
    ObjectCache::Get()->UnloadUnprotected(String("room.scene"));
    OpenScene("SceneOpen('room', nil)");
    EXPECT_NE(Find("Shelf"), nullptr);
}

} // namespace scene_functions_test
