// The actor-mapping rows: ActorToAgent through the demo's actor map (named by the preferences the
// test sets), AgentToActor handing back its arguments.
#include "script_api/SceneScriptFixture.h"

#include "common/ConsoleCapture.h"
#include "engine/GameEngine.h"
#include "meta/PropertySet.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "tools/demo_builder/ActingSource.h"

#include <string>

namespace acting_functions_test {

// Checks the script functions that translate between actor and agent names. SetUp writes the demo
// map into the fixture's tree, opens its folder on the home location and names the file in the
// preferences, so a lookup runs from script through the preference to the map.
class ActingFunctionsTest : public SceneScriptTest {
protected:
    void SetUp() override {
        SceneScriptTest::SetUp();
        const std::vector<uint8_t> map = MakeDemoActorMapBytes();
        ASSERT_FALSE(map.empty());
        mTree.WriteFile("pack/default/demo.aam", std::string(map.begin(), map.end()));
        FileSysBase::Get()
            ->GetLocationDirectory(FileSysBase::kLocationHome)
            ->Open(String(mTree.Path("pack/default/").c_str()), true, 2);
        GameEngine::GetPreferencesSet()->SetKeyValue(Symbol("Actor to Agent Map"), String("demo.aam"));
    }
};

TEST_F(ActingFunctionsTest, ActorToAgentMapsThroughTheActorMap) {
    EXPECT_EQ(RunOne("return ActorToAgent('Bob')"), "Hero");
    EXPECT_EQ(RunOne("return ActorToAgent('bob')"), "Hero");
    ConsoleCapture capture;
    // The brackets make an empty string visible and also rule out nil, which could not be
    // concatenated.
    EXPECT_EQ(RunOne("return '[' .. ActorToAgent('Nobody') .. ']'"), "[]");
    EXPECT_EQ(RunOne("return '[' .. ActorToAgent(nil) .. ']'"), "[]");
    EXPECT_FALSE(capture.Empty());
    // 'Bob' gave "Hero" a moment ago, so the empty result shows that the preference is read again
    // and no earlier map is reused.
    GameEngine::GetPreferencesSet()->SetKeyValue(Symbol("Actor to Agent Map"), String("missing.aam"));
    EXPECT_EQ(RunOne("return '[' .. ActorToAgent('Bob') .. ']'"), "[]");
}

TEST_F(ActingFunctionsTest, AgentToActorReturnsItsArguments) {
    EXPECT_EQ(RunOne("local a, b = AgentToActor('Hero', 3) return a .. ',' .. b"), "Hero,3");
    EXPECT_EQ(RunOne("return select('#', AgentToActor())"), "0");
    EXPECT_EQ(RunOne("return select('#', AgentToActor(nil, nil))"), "2");
}

} // namespace acting_functions_test
