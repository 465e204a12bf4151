// The agent binding group over an open scene of the fixture pack.
#include "script_api/SceneScriptFixture.h"

#include "common/ConsoleCapture.h"
#include "core/ConsoleCategory.h"
#include "scene/Node.h"

namespace agent_functions_test {

// Runs agent script functions in the open scene 'room' and checks their results from both sides:
// the text a script returns, and the C++ agents, nodes and stored properties behind it. SetUp
// opens the scene and requires the agent Box, on which most tests build. Failure cases also count
// console lines, since a function may fail silently, with a script error or with an uncategorised
// error. Cases in a table share one scene, so changes made by one are still there for the next
// unless undone.
class AgentFunctionsTest : public SceneScriptTest {
protected:
    void SetUp() override {
        SceneScriptTest::SetUp();
        OpenScene("SceneOpen('room')");
        ASSERT_NE(Find("Box"), nullptr);
    }

    // Counts lines that carry both the script error category and the error level; an error without
    // that category, such as the one from AgentFind given an object, does not count.
    static int32_t ScriptErrors(const ConsoleCapture& capture) {
        int32_t count = 0;
        for (const CapturedLine& line : capture.Lines())
            count += line.Category() == kConsoleCategoryScriptError && line.mLevel == kConsoleLevelError;
        return count;
    }
};

TEST_F(AgentFunctionsTest, FindAndGetNameReadNamesAndObjects) {
    struct Case {
        const char* mpCode;
        const char* mpResult;
        int32_t mScriptErrors;
    };
    // Names match without regard to case, and the agent keeps its own spelling, so 'box' and 'BOX'
    // both give "Box". The last number tells silent failures from reported ones: nil gives an
    // empty name quietly, while a table gives the same result with one error.
    const Case cases[] = {
        {"return AgentGetName(AgentFind('Box'))", "Box", 0},
        {"return AgentGetName(AgentFind('box'))", "Box", 0},
        {"return AgentGetName('BOX')", "Box", 0},
        {"return AgentFind('Box') == AgentFind('box')", "true", 0},
        {"return AgentGetName(nil)", "", 0},
        {"return AgentGetName({})", "", 1},
        {"return AgentGetName('Nobody')", "", 0},
        {"return AgentFind('Nobody')", "nil", 1},
        {"return AgentFind(AgentFind('Box'))", "nil", 0},
        {"return AgentGetName(SceneGetCamera('room.scene'))", "Cam", 0},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps one case's errors out of the next count.
        ConsoleCapture capture;
        EXPECT_EQ(RunOne(c.mpCode), c.mpResult) << c.mpCode;
        EXPECT_EQ(ScriptErrors(capture), c.mScriptErrors) << c.mpCode;
    }
}

// A name that is not text is its own failure, reported without the ScriptError category.
TEST_F(AgentFunctionsTest, FindOfAnObjectReportsWithoutCategory) {
    ConsoleCapture capture;
    EXPECT_EQ(RunOne("return AgentFind(AgentFind('Box'))"), "nil");
    ASSERT_FALSE(capture.Empty());
    EXPECT_EQ(capture.Last().mpCategory, nullptr);
    EXPECT_EQ(capture.Last().mLevel, kConsoleLevelError);
}

TEST_F(AgentFunctionsTest, NumberNamesAgentsByTheirText) {
    Run("AgentCreate('7', 'thing')");
    EXPECT_EQ(RunOne("return AgentGetName(7)"), "7");
    // A number given as the new agent's name is its text too, not the empty name.
    EXPECT_EQ(RunOne("return AgentGetName(AgentCreate(8, 'thing'))"), "8");
    EXPECT_EQ(RunOne("return AgentGetName(AgentFind('8'))"), "8");
}

// The optional arguments count only for 3 to 7 arguments; positions and turns only as tables.
TEST_F(AgentFunctionsTest, CreatePlacesByArgumentCount) {
    struct Case {
        const char* mpCode;
        const char* mpPlacement;
    };
    // The last case passes eight arguments, one over the limit, so even its valid position and
    // turn are ignored. A text position or a bare number as the turn leaves that part at zero.
    const Case cases[] = {
        {"AgentCreate('A', 'thing')", "0 0 0 | 0 0 0"},
        {"AgentCreate('A', 'thing', {x = 1, y = 2, z = 3})", "1 2 3 | 0 0 0"},
        {"AgentCreate('A', 'thing', '1 2 3')", "0 0 0 | 0 0 0"},
        {"AgentCreate('A', 'thing', {x = 1, y = 2, z = 3}, {x = 0, y = 90, z = 0})", "1 2 3 | 0 90 0"},
        {"AgentCreate('A', 'thing', {x = 1, y = 0, z = 0}, 90)", "1 0 0 | 0 0 0"},
        {"AgentCreate('A', 'thing', {x = 1, y = 2, z = 3}, {x = 0, y = 90, z = 0}, 'room', false, true, 1)",
         "0 0 0 | 0 0 0"},
    };
    // The y angle is rounded to a whole degree because a turn read back from the node may be
    // slightly off 90.
    const char* show = "local p, r = AgentGetPos('A'), AgentGetRot('A') "
                       "return string.format('%g %g %g | %g %g %g', p.x, p.y, p.z, r.x, math.floor(r.y + 0.5), r.z)";
    for (const Case& c : cases) {
        Run(c.mpCode);
        EXPECT_EQ(RunOne(show), c.mpPlacement) << c.mpCode;
        Agent* agent = Find("A");
        ASSERT_NE(agent, nullptr) << c.mpCode;
        EXPECT_EQ(agent->GetScene(), Scene::FindOpenScene(String("room.scene")));
        // The agent must go before the next case, since creating a name that already exists
        // returns the existing agent instead of a new one.
        agent->GetScene()->DeleteAgent(agent);
    }
}

TEST_F(AgentFunctionsTest, CreateHiddenStoresTheStartVisibility) {
    EXPECT_EQ(RunOne("return AgentGetName(AgentCreate('H', 'thing', {}, {}, 'room', 0))"), "H");
    Agent* agent = Find("H");
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->IsHidden()) << "0 reads as true";
    // Starts as true so that the final check passes just when the stored value was really read as
    // false.
    bool visible = true;
    Scene::AgentInfo* record = agent->GetScene()->FindAgent(Symbol("H"));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->mAgentSceneProps.GetKeyValue(Agent::kStartVisibilityKey, visible, false));
    EXPECT_FALSE(visible);
}

TEST_F(AgentFunctionsTest, CreateOfAnExistingNameReturnsThatAgent) {
    EXPECT_EQ(RunOne("return AgentCreate('Box', 'thing', {x = 5, y = 0, z = 0}) == AgentFind('Box')"), "true");
    Vector3 start;
    Scene::AgentInfo* record = Find("Box")->GetScene()->FindAgent(Symbol("Box"));
    ASSERT_NE(record, nullptr);
    record->mAgentSceneProps.GetKeyValue(Agent::kStartPositionKey, start, false);
    EXPECT_FLOAT_EQ(start.x, 5.0f) << "a transient create rewrites the stored start";
}

TEST_F(AgentFunctionsTest, CreateFailsWithoutSetOrScene) {
    {
        ConsoleCapture capture;
        EXPECT_EQ(RunOne("return AgentCreate('X', 'missing_set')"), "nil");
        EXPECT_EQ(ScriptErrors(capture), 1);
        EXPECT_EQ(Find("X"), nullptr);
    }
    Run("SceneOpen('nowhere')");
    Frame(); // closes the room, opens nothing
    ConsoleCapture capture;
    EXPECT_EQ(RunOne("return AgentCreate('X', 'thing')"), "nil");
    EXPECT_EQ(ScriptErrors(capture), 1);
}

TEST_F(AgentFunctionsTest, PositionAndRotationAreLocalToTheParent) {
    Run("AgentSetPos('Box', {x = 4, y = 0, z = 0}) AgentSetRot('Box', {x = 0, y = 90, z = 0})");
    Node* box = Find("Box")->GetNode();
    EXPECT_FLOAT_EQ(box->mLocalXform.mTrans.x, 4.0f);
    EXPECT_EQ(RunOne("local r = AgentGetRot('Box') return string.format('%.2f %.2f %.2f', r.x, r.y, r.z)"),
              "0.00 90.00 0.00");
    // The shelf sits on the box: its local position stays, its world position follows the box.
    EXPECT_EQ(RunOne("local p = AgentGetPos('Shelf') return string.format('%g %g %g', p.x, p.y, p.z)"), "0 0 0");
    // The shelf has no offset of its own, so the box's turn does not move it and its world x is
    // simply the box's 4.
    const Vector3& world = Find("Shelf")->GetWorldPosition();
    EXPECT_NEAR(world.x, 4.0f, 1e-5f);
}

TEST_F(AgentFunctionsTest, TransformFunctionsFailAsTheirRowsSay) {
    struct Case {
        const char* mpCode;
        const char* mpResult;
        int32_t mScriptErrors;
    };
    // A missing node name gives nil for a position but a table of zeros for a rotation, each with
    // one error. Setting a turn through such a name must leave the box itself unturned, which its
    // y of 0 confirms. An unknown agent fails without an error line.
    const Case cases[] = {
        {"return AgentGetPos('Nobody')", "nil", 0},
        {"return AgentGetRot('Nobody')", "nil", 0},
        {"return AgentGetPos('Box', 'hand')", "nil", 1},
        {"local r = AgentGetRot('Box', 'hand') return r.x + r.y + r.z", "0", 1},
        {"AgentSetRot('Box', {x = 0, y = 45, z = 0}, 'hand') return AgentGetRot('Box').y", "0", 1},
        // A vector text that does not parse reads as zeros, with one line.
        {"AgentSetPos('Box', 'not a vector') local p = AgentGetPos('Box') return p.x + p.y + p.z", "0", 1},
        {"AgentSetPos('Nobody', {x = 1, y = 1, z = 1}) return true", "true", 0},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        EXPECT_EQ(RunOne(c.mpCode), c.mpResult) << c.mpCode;
        EXPECT_EQ(ScriptErrors(capture), c.mScriptErrors) << c.mpCode;
    }
}

// The text rows: "Text String" in the agent's own set; nil without one or without an agent.
TEST_F(AgentFunctionsTest, TextSetAndGet) {
    EXPECT_EQ(RunOne("return TextGet('Box')"), "nil");
    Run("TextSet('Box', 'Lift the crate')");
    EXPECT_EQ(RunOne("return TextGet(AgentFind('Box'))"), "Lift the crate");
    String text;
    ASSERT_TRUE(Find("Box")->GetProps()->GetKeyValue(Symbol("Text String"), text, true));
    EXPECT_STREQ(text.c_str(), "Lift the crate");
    // An empty text is still a stored value, so TextGet returns an empty string here and not the
    // nil of an agent without text.
    Run("TextSet('Box', '')");
    EXPECT_EQ(RunOne("return TextGet('Box')"), "");
    Run("TextSet('Nobody', 'x')");
    EXPECT_EQ(RunOne("return TextGet('Nobody')"), "nil");
}

// A three-agent hierarchy Box > Shelf > Cup: the flat copy takes Box alone; the deep copy takes
// all three under unique names, each copy hanging below the agent it copies' parent.
TEST_F(AgentFunctionsTest, DuplicateFlatAndDeep) {
    Run("AgentCreate('Cup', 'thing.prop')");
    ASSERT_NE(Find("Cup"), nullptr);
    ASSERT_TRUE(Find("Cup")->GetNode()->AttachTo(Find("Shelf")->GetNode(), true));
    EXPECT_EQ(RunOne("return AgentGetName(AgentDuplicate('Flat', 'Box'))"), "Flat");
    EXPECT_EQ(Find("Shelf1"), nullptr);
    // A third argument asks for the deep copy even when it is false; the call above, with two
    // arguments, copied Box alone. With nil as the name, the copy gets the source's name and a
    // number, Box1.
    EXPECT_EQ(RunOne("return AgentGetName(AgentDuplicate(nil, 'Box', false))"), "Box1");
    Agent* shelfCopy = Find("Shelf1");
    Agent* cupCopy = Find("Cup1");
    ASSERT_NE(shelfCopy, nullptr);
    ASSERT_NE(cupCopy, nullptr);
    // The copied shelf hangs below the original Box, not below Box1, and the copied cup below the
    // original Shelf, so the copies do not form a hierarchy of their own.
    EXPECT_EQ(shelfCopy->GetNode()->GetParent(), Find("Box")->GetNode());
    EXPECT_EQ(cupCopy->GetNode()->GetParent(), Find("Shelf")->GetNode());
    EXPECT_EQ(RunOne("return AgentGetName(AgentDuplicate('Named', 'Box', 1))"), "Named");
    // Shelf1 is taken by the earlier deep copy, so this one moves on to Shelf2; its presence shows
    // that the call was deep as well.
    EXPECT_NE(Find("Shelf2"), nullptr);
    // Capturing starts after the successful copies, so the count covers just the call on the
    // unknown agent.
    ConsoleCapture capture;
    EXPECT_EQ(RunOne("return tostring(AgentDuplicate('X', 'Nobody', 1))"), "nil");
    EXPECT_EQ(ScriptErrors(capture), 1);
}
} // namespace agent_functions_test
