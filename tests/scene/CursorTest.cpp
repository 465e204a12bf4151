/*
 * Checks cursors from their list and stored position to the rollover callbacks that run in script.
 * Positions pass through the device's viewport offset and the input queue, looks come from
 * property sets, and rollovers come from picking the agent under a visible cursor. Native
 * functions registered with Lua write each callback into one shared list, which the tests compare
 * in order. Some callbacks destroy agents in the middle of an update, so the tests look agents up
 * by name again instead of keeping pointers to them.
 */
#include "PickingFixture.h"

#include "engine/InputCodes.h"
#include "engine/InputMapper.h"
#include "meta/HandleReflection.h"
#include "meta/RegisteredTypes.h"
#include "scene/Cursor.h"
#include "scene/Rollover.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"

#include <string>
#include <vector>

namespace {

constexpr int32_t kMouseMove = 784;

// What the roll-over callbacks told: "Tag(agent name)".
std::vector<std::string>& Notices() {
    static std::vector<std::string> sNotices;
    return sNotices;
}

// Note("Tag", agent) appends "Tag(name)".
int NoteNotice(lua_State* L) {
    const char* tag = lua_tostring(L, 1);
    Ptr<ScriptObject> object = LuaGetScriptObjectArg(L, 2);
    // The script object holds an untyped pointer, so its type description is compared before the
    // cast. Anything that is not an agent is noted as "?".
    Agent* agent = object && object->GetObjectDescription() == GetTypeDescription<Agent>()
                       ? static_cast<Agent*>(object->GetObject())
                       : nullptr;
    Notices().push_back(std::string(tag ? tag : "") + "(" + (agent ? agent->GetName().c_str() : "?") + ")");
    // The number of results left for Lua: none.
    return 0;
}

// Does nothing for a null agent or one without a scene, so scripts and clean-up may name agents
// that are already gone.
void DeleteAgentNow(Agent* agent) {
    if (agent && agent->GetScene())
        agent->GetScene()->DeleteAgent(agent);
}

// Destroy("Name") deletes that agent and its record at once.
int DestroyNamedAgent(lua_State* L) {
    const char* name = lua_tostring(L, 1);
    DeleteAgentNow(name ? Agent::FindAgent(Symbol(name)) : nullptr);
    return 0;
}

// DestroyAgent(agent) likewise for an agent's script object.
int DestroyAgentArg(lua_State* L) {
    Ptr<ScriptObject> object = LuaGetScriptObjectArg(L, 1);
    if (object && object->GetObjectDescription() == GetTypeDescription<Agent>())
        DeleteAgentNow(static_cast<Agent*>(object->GetObject()));
    return 0;
}

// Counts the events of one code that are still waiting; tests compare it with an earlier count, so
// other queued events do not matter.
int32_t CountQueued(int32_t code) {
    int32_t count = 0;
    for (int32_t i = 0; i < InputMapper::GetQueuedEventCount(); ++i)
        count += InputMapper::GetQueuedEvent(i)->mKey == code;
    return count;
}

} // namespace

// Adds script hooks and rollover agents to the picking scene and works mostly on the cursor the
// engine start made.
class CursorTest : public PickingTest {
protected:
    void SetUp() override {
        PickingTest::SetUp();
        Notices().clear();
        lua_State* L = GetScriptState();
        // The base SetUp must have run first, since it brings up the script state these functions
        // are registered in.
        lua_register(L, "Note", &NoteNotice);
        lua_register(L, "Destroy", &DestroyNamedAgent);
        lua_register(L, "DestroyAgent", &DestroyAgentArg);
        ASSERT_EQ(Cursor::GetCursorCount(), 1); // the engine start made cursor 0
        // Borrowed from the cursor list; it must not be used after Cursor::DestroyAll.
        mpCursor = Cursor::GetFirst();
    }

    void TearDown() override {
        Notices().clear();
        PickingTest::TearDown();
    }

    static void Run(const std::string& text) { ExecuteScriptString(String(text.c_str())); }

    // GetDevicePos hands back both coordinates at once; these two helpers let a check name just
    // one of them.
    static int64_t X(Cursor* cursor) {
        int64_t x = 0, y = 0;
        cursor->GetDevicePos(x, y);
        return x;
    }
    static int64_t Y(Cursor* cursor) {
        int64_t x = 0, y = 0;
        cursor->GetDevicePos(x, y);
        return y;
    }

    // A cursor property set in the cache with the given keys.
    Handle<PropertySet> CursorSet(const char* name, const std::string& keys) { return MakeClassSet(name, {}, keys); }

    // An agent with a box and a roll-over set, in front of the camera at the centre pixel.
    Agent* AddRolloverBox(const char* name, float z, const char* cursorProps, Scene* scene = nullptr) {
        // The box spans one unit around the agent's position, so the centre pixel hits it at any
        // depth used here, and of two boxes the one with the smaller z is picked.
        Handle<PropertySet> set = BoxClass(Vector3{-1, -1, -1}, Vector3{1, 1, 1}, {eModuleRollover});
        // With nullptr the key is left out altogether, which differs from naming a set that does
        // not load.
        if (cursorProps)
            set->SetKeyValue(Symbol("Rollover Cursor Props"), Handle<PropertySet>(cursorProps));
        return Place(scene ? scene : mpScene, name, set, Vector3{0, 0, z});
    }

    Cursor* mpCursor = nullptr;
};

TEST_F(CursorTest, IndicesOutOfRangeAreNothing) {
    EXPECT_EQ(Cursor::GetCursor(-1), nullptr);
    EXPECT_EQ(Cursor::GetCursor(Cursor::GetCursorCount()), nullptr);
    // Cursor 0 gets a position other than zero, so an index that wrongly fell back to it would
    // show.
    mpCursor->SetDevicePos(10, 20);
    for (int32_t index : {-1, 1, 1000}) {
        SCOPED_TRACE(index);
        // The outputs start at 5 to prove that a bad index writes zeros and does not just leave
        // them alone.
        int64_t x = 5, y = 5;
        Cursor::GetDevicePosByIndex(index, x, y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        float nx = 5, ny = 5;
        Cursor::GetNormalizedPosByIndex(index, nx, ny);
        EXPECT_EQ(nx, 0.0f);
        EXPECT_EQ(ny, 0.0f);
    }
    Cursor* second = Cursor::CreateCursor();
    EXPECT_EQ(second->GetIndex(), 1);
    EXPECT_EQ(Cursor::GetCursor(1), second);
    // A new cursor is enabled but hidden, so it follows input at once yet takes no part in
    // rollovers until it is shown.
    EXPECT_FALSE(second->IsVisible());
    EXPECT_TRUE(second->IsEnabled());
    EXPECT_EQ(second->GetSize(), Cursor::kDefaultSize);
}

TEST_F(CursorTest, LetterboxOffsetsTheStoredPosition) {
    // A width of 1024 needs 768 rows for 4:3; the remaining 848 - 768 = 80 are split into bars of
    // 40.
    mDevice.SetBackBufferSize(1024, 848); // a 4:3 viewport 40 pixels from the top
    ASSERT_EQ(mDevice.GetViewportRect().top, 40);
    // Callers give viewport coordinates while the cursor stores back buffer ones, so y = 100 is
    // kept as 140 and turned back on reading.
    mpCursor->SetDevicePos(100, 100);
    EXPECT_EQ(X(mpCursor), 100);
    EXPECT_EQ(Y(mpCursor), 100);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(SceneServices::Get().GetCursorDevicePos(0, x, y));
    EXPECT_EQ(y, 100);
    mDevice.SetLetterboxing(false); // read back without the offset: what was stored
    EXPECT_EQ(X(mpCursor), 100);
    EXPECT_EQ(Y(mpCursor), 140);
    // There is no cursor 7, and the service says so by returning false.
    EXPECT_FALSE(SceneServices::Get().GetCursorDevicePos(7, x, y));
}

TEST_F(CursorTest, SetPosQueuesOneMouseMoveForANewPoint) {
    ASSERT_TRUE(InputMapper::IsEventQueueEnabled());
    // Earlier steps may have queued events, so the checks count from here.
    const int32_t before = CountQueued(kMouseMove);
    mpCursor->SetPos(200, 300);
    EXPECT_EQ(CountQueued(kMouseMove), before + 1);
    const InputMapper::RawEvent* event = InputMapper::GetQueuedEvent(InputMapper::GetQueuedEventCount() - 1);
    // Events carry normalized positions, so the pixels are divided by the device's size.
    EXPECT_FLOAT_EQ(event->mX, 200.0f / NullRenderDevice::kWidth);
    EXPECT_FLOAT_EQ(event->mY, 300.0f / NullRenderDevice::kHeight);
    EXPECT_EQ(X(mpCursor), 200);
    // The cursor already reads back at this point, so nothing is queued; input would otherwise see
    // movement where there is none.
    mpCursor->SetPos(200, 300);
    EXPECT_EQ(CountQueued(kMouseMove), before + 1);

    // Letterboxed, setting the point it reads back at stays quiet as well.
    mDevice.SetBackBufferSize(1024, 848);
    mpCursor->SetPos(50, 60);
    EXPECT_EQ(CountQueued(kMouseMove), before + 2);
    mpCursor->SetPos(50, 60);
    // The comparison has to use the same coordinates on both sides. Setting 60 against the stored
    // 100 would look like a new point every time.
    EXPECT_EQ(CountQueued(kMouseMove), before + 2);
    EXPECT_EQ(Y(mpCursor), 60);
}

// The two kinds of missing key differ: a missing number keeps the cursor's current value, while a
// missing texture clears the texture.
TEST_F(CursorTest, AppliedSetsReplaceTheTextureAndKeepMissingFields) {
    Handle<K3Texture> arrow("arrow.d3dtx");
    Handle<PropertySet> full = CursorSet("cursor_full.prop", "Cursor Size | float | 40\n"
                                                             "Cursor Offset X | float | 3\n"
                                                             "Cursor Offset Y | float | 4\n"
                                                             "Cursor Color | Color | 1,0,0,1\n");
    full->SetKeyValue(Symbol("Cursor Texture"), arrow);
    Handle<PropertySet> bare = CursorSet("cursor_bare.prop", "Cursor Offset X | float | 9\n");
    // The key is there but holds a String, not a texture handle, and must count as missing.
    Handle<PropertySet> wrongTexture = CursorSet("cursor_wrong.prop", "Cursor Texture | String | arrow.d3dtx\n");

    // A new cursor: no "Cursor Size" keeps 24, no texture key leaves no texture.
    mpCursor->SetProps(bare);
    EXPECT_EQ(mpCursor->GetSize(), 24.0f);
    EXPECT_TRUE(mpCursor->GetTexture().IsNull());
    float ox = 0, oy = 0;
    mpCursor->GetOffset(ox, oy);
    EXPECT_EQ(ox, 9.0f);
    // Only the X offset is in the set, so Y keeps the starting value of 1.
    EXPECT_EQ(oy, 1.0f);

    mpCursor->SetProps(full);
    EXPECT_EQ(mpCursor->GetSize(), 40.0f);
    EXPECT_EQ(mpCursor->GetColor().g, 0.0f);
    EXPECT_EQ(mpCursor->GetTexture().GetHandleObjectInfo(), arrow.GetHandleObjectInfo());
    // SetProps records the set both as the cursor's own look and as the one applied now; a
    // rollover later changes only the second.
    EXPECT_EQ(mpCursor->GetBaseProps().GetHandleObjectInfo(), full.GetHandleObjectInfo());
    EXPECT_EQ(mpCursor->GetProps().GetHandleObjectInfo(), full.GetHandleObjectInfo());

    struct Case {
        const char* mpName;
        Handle<PropertySet> mSet;
    };
    const Case cases[] = {{"no texture key", bare}, {"a texture key of another type", wrongTexture}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Each case starts again from the full set, so there is a texture to lose and a size of 40
        // to keep.
        mpCursor->SetProps(full);
        ASSERT_FALSE(mpCursor->GetTexture().IsNull());
        mpCursor->SetProps(c.mSet);
        EXPECT_TRUE(mpCursor->GetTexture().IsNull());
        EXPECT_EQ(mpCursor->GetSize(), 40.0f); // the previous size stays
    }

    Cursor::ResetAll();
    EXPECT_TRUE(mpCursor->GetBaseProps().IsNull());
    EXPECT_TRUE(mpCursor->GetProps().IsNull());
    EXPECT_TRUE(mpCursor->GetTexture().IsNull());
}

TEST_F(CursorTest, TouchesMoveTheirCursorsAtTheNextDispatch) {
    Cursor* second = Cursor::CreateCursor();
    second->SetEnabled(false);
    // The third number picks the cursor: 0 and 1 exist, and the touch for 9 has no cursor and is
    // dropped.
    Window()->mTouches = {{300, 200, 0}, {400, 500, 1}, {1, 2, 9}};
    EXPECT_EQ(X(mpCursor), 0); // nothing moves before the dispatch
    InputMapper::DispatchEvents();
    EXPECT_EQ(X(mpCursor), 300);
    EXPECT_EQ(Y(mpCursor), 200);
    EXPECT_EQ(X(second), 0); // disabled: it does not follow
    // The touches are still in the window, so enabling the cursor and dispatching again is enough
    // to move it.
    second->SetEnabled(true);
    InputMapper::DispatchEvents();
    EXPECT_EQ(X(second), 400);
    EXPECT_EQ(Y(second), 500);
}

TEST_F(CursorTest, RollOnAndOffFollowTheCallbacksOrTheLook) {
    AddCamera(mpScene, "Cam");
    CursorSet("cursor_hand.prop", "Cursor Size | float | 64\n");
    mpCursor->SetProps(CursorSet("cursor_base.prop", "Cursor Size | float | 32\n"));
    Agent* plain = AddBox(mpScene, "Plain", Vector3{0, 0, 30});
    Agent* door = AddRolloverBox("Door", 10, "cursor_hand.prop");
    // Names a set that is never made, so the handle cannot load.
    Agent* broken = AddRolloverBox("Broken", 20, "cursor_missing.prop");

    // No Rollover: nothing at all changes.
    mpCursor->RollOn(plain);
    EXPECT_EQ(mpCursor->GetRolloverAgent(), nullptr);

    // The agent's look, then the own look back.
    mpCursor->RollOn(door);
    EXPECT_EQ(mpCursor->GetRolloverAgent(), door);
    EXPECT_EQ(mpCursor->GetSize(), 64.0f);
    // Rolling off applies the cursor's own set again: 64 from the hand goes back to 32.
    mpCursor->RollOff();
    EXPECT_EQ(mpCursor->GetRolloverAgent(), nullptr);
    EXPECT_EQ(mpCursor->GetSize(), 32.0f);

    // A set that does not load: the look stays and the applied set is the own one.
    mpCursor->RollOn(broken);
    EXPECT_EQ(mpCursor->GetSize(), 32.0f);
    // The applied set falls back to the own one, so the cursor never points at a set it could not
    // load.
    EXPECT_EQ(mpCursor->GetProps().GetHandleObjectInfo(), mpCursor->GetBaseProps().GetHandleObjectInfo());
    mpCursor->RollOff();

    // With callbacks: they run and the look stays.
    Run("function On(a) Note('on', a) end function Off(a) Note('off', a) end");
    mpCursor->SetRolledOnCallback(String("On"));
    mpCursor->SetRolledOffCallback(String("Off"));
    mpCursor->RollOn(door);
    mpCursor->RollOff();
    // Callbacks replace the change of look, so the door's 64 is not applied although its set would
    // load.
    EXPECT_EQ(mpCursor->GetSize(), 32.0f);
    EXPECT_EQ(Notices(), (std::vector<std::string>{"on(Door)", "off(Door)"}));

    // Cleared names go back to the looks; a status reset forgets the agent without a word.
    Cursor::ClearRolloverCallbacks();
    EXPECT_TRUE(mpCursor->GetRolledOnCallback().empty());
    EXPECT_TRUE(mpCursor->GetRolledOffCallback().empty());
    mpCursor->RollOn(door);
    EXPECT_EQ(mpCursor->GetSize(), 64.0f);
    // Only the agent is forgotten. No rolling off happens, so the size stays at the door's 64.
    Cursor::ResetRolloverStatus();
    EXPECT_EQ(mpCursor->GetRolloverAgent(), nullptr);
    EXPECT_EQ(mpCursor->GetSize(), 64.0f);
}

// Drives the whole step through picking: hidden, over the box, still over it, then away.
TEST_F(CursorTest, RolloverStepFollowsTheAgentUnderAVisibleCursor) {
    AddCamera(mpScene, "Cam");
    Run("function On(a) Note('on', a) end function Off(a) Note('off', a) end");
    mpCursor->SetRolledOnCallback(String("On"));
    mpCursor->SetRolledOffCallback(String("Off"));
    AddRolloverBox("Door", 10, nullptr);
    mpCursor->SetDevicePos(kCenterX, kCenterY);

    Cursor::UpdateRollovers(); // hidden: not rolled over anything
    EXPECT_TRUE(Notices().empty());
    mpCursor->SetVisible(true);
    Cursor::UpdateRollovers();
    Cursor::UpdateRollovers(); // still over it: nothing new
    // The corner pixel is off the box, so the next update has to roll off and find nothing new.
    mpCursor->SetDevicePos(0, 0);
    Cursor::UpdateRollovers();
    EXPECT_EQ(Notices(), (std::vector<std::string>{"on(Door)", "off(Door)"}));
    EXPECT_EQ(mpCursor->GetRolloverAgent(), nullptr);
}

// Each script destroys an agent while the rollover step is still holding it, and the notices show
// which callbacks may follow.
TEST_F(CursorTest, CallbacksThatDestroyAgents) {
    mpCursor->SetVisible(true);
    mpCursor->SetRolledOnCallback(String("On"));
    mpCursor->SetRolledOffCallback(String("Off"));
    struct Case {
        const char* mpName;
        const char* mpScript;
        std::vector<std::string> mNotices;
    };
    // "Near" is rolled over first; then "Far" comes under the cursor as "Near" goes.
    const Case cases[] = {
        {"rolling off destroys the agent just picked",
         "function On(a) Note('on', a) end function Off(a) Note('off', a) Destroy('Far') end",
         {"on(Near)", "off(Near)"}},
        {"rolling off destroys the agent left",
         "function On(a) Note('on', a) end "
         "function Off(a) Note('off', a) Destroy('Near') end",
         {"on(Near)", "off(Near)", "on(Far)"}},
        {"rolling on destroys the agent rolled onto",
         "function On(a) Note('on', a) DestroyAgent(a) end function Off(a) Note('off', a) end",
         {"on(Near)", "on(Far)"}},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Notices().clear();
        // Redefines the global On and Off. The cursor stores only their names, so it calls the new
        // versions without being set up again.
        Run(c.mpScript);
        // A scene per case: records keep their run-time sets (and so their visibility).
        Scene* scene = MakeOpenScene(("destroying" + std::to_string(index++) + ".scene").c_str());
        AddCamera(scene, "Cam");
        Agent* nearAgent = AddRolloverBox("Near", 10, nullptr, scene);
        AddRolloverBox("Far", 20, nullptr, scene);
        mpCursor->SetDevicePos(kCenterX, kCenterY);
        Cursor::UpdateRollovers();
        // The first update may already have destroyed "Near". The old pointer is only compared
        // with a fresh lookup and never followed, so hiding is skipped in that case.
        if (Agent* still = Agent::FindAgent(Symbol("Near")); still == nearAgent)
            still->SetHidden(true); // "Far" is now under the cursor
        // The step must notice agents that die under it. When Off destroys "Far", no on(Far) may
        // follow; when Off destroys "Near", on(Far) still does; when On destroyed "Near", there is
        // no off(Near) before on(Far).
        Cursor::UpdateRollovers();
        // One more update shows that the result has settled and that no callback comes for a
        // destroyed agent.
        Cursor::UpdateRollovers();
        EXPECT_EQ(Notices(), c.mNotices);
        for (const char* name : {"Near", "Far"})
            DeleteAgentNow(Agent::FindAgent(Symbol(name)));
        // Together with deleting the agents and resetting the rollover, this keeps one case's
        // scene from being picked in the next.
        scene->SetHidden(true);
        Cursor::ResetRolloverStatus();
    }
}

TEST_F(CursorTest, DestroyAllEmptiesAndGetFirstMakesCursorZero) {
    Cursor::CreateCursor();
    Cursor::DestroyAll();
    // The count drops to zero and is not refilled until GetFirst is called, which makes cursor 0
    // on demand.
    EXPECT_EQ(Cursor::GetCursorCount(), 0);
    EXPECT_EQ(Cursor::GetCursor(0), nullptr);
    Cursor* first = Cursor::GetFirst();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetIndex(), 0);
    EXPECT_EQ(Cursor::GetCursorCount(), 1);
    Cursor::CreateDefault(); // one exists: nothing made
    EXPECT_EQ(Cursor::GetCursorCount(), 1);
}
