// The roll-over rows through cursor moves: cursor 0, visible, passes over "Crate" (the selectable
// unit box of "pick.prop" with a roll-over record whose cursor set makes the cursor 64 wide) in
// front of the room's camera, and off it again. Also the text and key switches on Box, whose
// variants the tests write into its sets. The rows without the cursor are in cases/rollover.lua.
#include "script_api/ScriptApiSweep.h"

#include "core/Color.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "engine/InputMapper.h"
#include "scene/Camera.h"
#include "scene/Camera.h"
#include "meta/HandleReflection.h"
#include "meta/PropertySet.h"
#include "meta/RuntimePropertySets.h"
#include "meta/ValueTypeReflection.h"
#include "render/D3DMesh.h"
#include "scene/Agent.h"
#include "scene/Cursor.h"
#include "scene/Node.h"
#include "scene/Rollover.h"

#include <string>

namespace rollover_functions_test {

class RolloverRows : public ScriptApiSweepTest {
protected:
    void SetUp() override {
        ScriptApiSweepTest::SetUp();
        // The room's view from Cam at (0, 2, -4), made 60 degrees wide, runs along +z; the crate's
        // box, centred at (0, 2, 0), is under the window's centre pixel and far from its corner.
        Run("AgentCreate('Crate', 'pick.prop', {x = 0, y = 1.5, z = 0}) "
            "qvRolls = {} "
            "function OnRoll(a) table.insert(qvRolls, 'on ' .. AgentGetName(a)) end "
            "function OffRoll(a) table.insert(qvRolls, 'off ' .. AgentGetName(a)) end");
        PropertySet::ProcessPendingCallbacks(); // the box's extents
        Agent* crate = Find("Crate");
        ASSERT_NE(crate, nullptr);
        ASSERT_NE(crate->GetCamera(), nullptr);
        crate->GetCamera()->SetFieldOfView(60.0f);
        Rollover* rollover = crate->GetNode()->AddObjData<Rollover>(new Rollover(), Symbol());
        ASSERT_NE(rollover, nullptr);
        rollover->SetAgent(crate);
        Handle<PropertySet> hand = GetOrCreateRuntimePropertySet(String("hand_cursor.prop"));
        hand->SetKeyValue(Symbol("Cursor Size"), 64.0f);
        rollover->SetCursorProps(hand);
        Handle<PropertySet> own = GetOrCreateRuntimePropertySet(String("own_cursor.prop"));
        own->SetKeyValue(Symbol("Cursor Size"), 24.0f);
        mpCursor = Cursor::GetCursor(0);
        ASSERT_NE(mpCursor, nullptr);
        mpCursor->SetProps(own);
        mpCursor->SetVisible(true);
        Away();
    }

    void Over() {
        mpCursor->SetDevicePos(512, 384);
        Cursor::UpdateRollovers();
    }
    void Away() {
        mpCursor->SetDevicePos(2, 2);
        Cursor::UpdateRollovers();
    }
    static std::string Rolls() { return RunOne("local t = table.concat(qvRolls, ', ') qvRolls = {} return t"); }

    Cursor* mpCursor = nullptr;
};

TEST_F(RolloverRows, NamedCallbacksReplaceTheLookChangeUntilTheNamesAreEmptied) {
    Run("RolloverSetRolledOnCallback('OnRoll') RolloverSetRolledOffCallback('OffRoll')");
    Over();
    EXPECT_EQ(mpCursor->GetSize(), 24.0f) << "the look stays while a function is named";
    Away();
    EXPECT_EQ(Rolls(), "on Crate, off Crate");

    Run("RolloverSetRolledOnCallback('') RolloverSetRolledOffCallback('')");
    Over();
    EXPECT_EQ(mpCursor->GetSize(), 64.0f);
    Away();
    EXPECT_EQ(mpCursor->GetSize(), 24.0f);
    EXPECT_EQ(Rolls(), "");
}

TEST_F(RolloverRows, ACursorIndexNamesThatCursorsCallback) {
    Cursor* second = Cursor::CreateCursor();
    ASSERT_EQ(second->GetIndex(), 1);
    Run("RolloverSetRolledOffCallback('OffRoll', 1) RolloverSetRolledOnCallback('OnRoll', 1)");
    EXPECT_EQ(std::string(second->GetRolledOffCallback().c_str()), "OffRoll");
    EXPECT_EQ(std::string(second->GetRolledOnCallback().c_str()), "OnRoll");
    EXPECT_TRUE(mpCursor->GetRolledOffCallback().empty());
    EXPECT_TRUE(mpCursor->GetRolledOnCallback().empty());
}

// A reset over the crate rolls nothing off; the next check rolls onto it anew, and the input
// system forgets its agent under cursor 0 as well.
TEST_F(RolloverRows, AResetRollsNothingOffAndTheNextCheckRollsOnAgain) {
    Run("RolloverSetRolledOnCallback('OnRoll') RolloverSetRolledOffCallback('OffRoll')");
    Over();
    InputMapper::DispatchEvents();
    ASSERT_EQ(InputMapper::GetRolloverAgent(), Find("Crate"));
    Run("RolloverResetStatus()");
    EXPECT_EQ(mpCursor->GetRolloverAgent(), nullptr);
    EXPECT_EQ(InputMapper::GetRolloverAgent(), nullptr);
    Cursor::UpdateRollovers();
    EXPECT_EQ(Rolls(), "on Crate, on Crate");
    EXPECT_EQ(mpCursor->GetRolloverAgent(), Find("Crate"));
}

// Enable copies the roll-over variant of the agent's set over the working key; disable copies the
// scene's stored value back. A mesh key of another type reads as no mesh.
TEST_F(RolloverRows, TheSwitchesCopyTheVariantOrTheScenesValue) {
    Agent* box = Find("Box");
    PropertySet* props = box->GetProps();
    Handle<PropertySet> sceneHandle = box->GetSceneProperties();
    PropertySet* scene = sceneHandle.Get();
    ASSERT_NE(props, nullptr);
    ASSERT_NE(scene, nullptr);
    props->SetKeyValue(Symbol("Rollover Text"), String("Open me"));
    EXPECT_EQ(RunOne("return RolloverGetText('Box')"), "Open me");

    const Color red{1.0f, 0.0f, 0.0f, 1.0f};
    const Color green{0.0f, 1.0f, 0.0f, 1.0f};
    struct Case {
        const char* mpFunction;
        const char* mpVariant;
        const char* mpWorking;
    };
    const Case cases[] = {
        {"RolloverEnableTextColor", "Rollover Text Color", "Text Color"},
        {"RolloverEnableTextBackgroundColor", "Rollover Text Background Color", "Text Background Color"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpFunction);
        props->SetKeyValue(Symbol(c.mpVariant), red);
        scene->SetKeyValue(Symbol(c.mpWorking), green);
        Color read;
        Run(std::string(c.mpFunction) + "('Box', true)");
        ASSERT_TRUE(props->GetKeyValue(Symbol(c.mpWorking), read));
        EXPECT_EQ(read.g, 0.0f);
        EXPECT_EQ(read.r, 1.0f);
        Run(std::string(c.mpFunction) + "('Box', false)");
        ASSERT_TRUE(props->GetKeyValue(Symbol(c.mpWorking), read));
        EXPECT_EQ(read.g, 1.0f);
        EXPECT_EQ(read.r, 0.0f);
    }

    props->SetKeyValue(Symbol("Rollover Mesh"), Handle<D3DMesh>("lit.d3dmesh"));
    Run("RolloverEnableRolloverMesh('Box', true)");
    Handle<D3DMesh> mesh;
    ASSERT_TRUE(props->GetKeyValue(Symbol("D3D Mesh"), mesh));
    EXPECT_EQ(std::string(mesh.GetObjectName().c_str()), "lit.d3dmesh");
    props->SetKeyValue(Symbol("Rollover Mesh"), String("not a mesh"));
    Run("RolloverEnableRolloverMesh('Box', true)");
    ASSERT_TRUE(props->GetKeyValue(Symbol("D3D Mesh"), mesh));
    EXPECT_TRUE(mesh.IsNull());
}

} // namespace rollover_functions_test
