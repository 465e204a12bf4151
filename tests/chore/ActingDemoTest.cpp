// Acting commands on the demo: the engine fixture over the demo archive the build packs (its
// preferences chained, so "demo.aam" and "demo.sgm" are the project's maps), a boot script of the
// test's own in place of the demo's, and "demo.scene" open on the virtual clock. The table: default
// actor, text -> valid, kind, channel, actor, parameters.
#include "engine/EngineTestFixture.h"

#include "chore/ActingCommand.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneWiring.h"

#include <filesystem>
#include <map>
#include <string>

namespace {

using Parameters = std::map<std::string, std::string>;

struct DemoCommandCase {
    const char* mDefaultActor;
    const char* mText;
    bool mbValid;
    int32_t mKind;
    int32_t mChannel;
    const char* mActor;
    Parameters mParameters;
};

Parameters DemoParametersOf(const ActingCommand& command) {
    Parameters parameters;
    for (const auto& [name, value] : command.mParameters)
        parameters[name.c_str()] = value.c_str();
    return parameters;
}

} // namespace

class ActingDemoTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The archive's preference files are the only ones, so the engine chains all of them.
        for (const char* name : {"prefs_gamewindow.prop", "prefs_general.prop", "prefs_language.prop"})
            std::filesystem::remove(mTree.Path(std::string("pack/default/") + name));
        mTree.MakeFolder("pack/default/global");
        std::filesystem::copy_file(DEMO_ARCHIVE_PATH, mTree.Path("pack/default/global/global_demo.qvarch"));
        // A loose boot script wins over the archive's, so the demo's own sequence does not run.
        mTree.WriteFile("pack/default/_boot.lua", "print('acting test boot')\n");
        InstallSceneFolder();
        ASSERT_TRUE(Start());
        Frame();
        Scene::RequestOpen(String("demo.scene"), String());
        Frame();
        ASSERT_NE(Agent::FindAgent(Symbol("Hero")), nullptr);
        ASSERT_NE(Agent::FindAgent(Symbol("Crate")), nullptr);
    }
};

TEST_F(ActingDemoTest, CommandsResolveThroughTheDemoMaps) {
    const int32_t kAct = ActingCommand::eChannelAct;
    const int32_t kLook = ActingCommand::eChannelLook;
    const int32_t kNone = ActingCommand::eChannelNone;
    const DemoCommandCase cases[] = {
        {"Hero", "slightly relaxed", true, 0, kAct, "Hero", {{"natlangmod", "slightly"}, {"palclass", "calm"}, {"stylename", ""}}},
        {"Hero", "happy-wave", true, 0, kAct, "Hero", {{"palclass", "happy-wave"}, {"stylename", ""}}},
        // "Bob.style" does not exist: the classifier finds "wave" through "demo.sgm", the class step
        // keeps the word.
        {"Bob", "wave", true, 0, kAct, "Bob", {{"palclass", "wave"}, {"stylename", ""}}},
        {"Bob", "WAVE", true, 0, kAct, "Bob", {{"palclass", "WAVE"}, {"stylename", ""}}},
        {"Bob", "look at Crate", true, 0, kLook, "Bob", {{"looktarget", "Crate"}}},
        {"Hero", "look at bob", true, 0, kLook, "Hero", {{"looktarget", "BOB"}}},
        {"Hero", "s 2.5", true, 3, kNone, "Hero", {{"linelength", "2.5"}}},
        {"Hero", "Pause 2", false, 0, kNone, "Hero", {}},
    };
    for (const DemoCommandCase& row : cases) {
        const ActingCommand command(String(row.mText), String(row.mDefaultActor));
        SCOPED_TRACE(std::string(row.mDefaultActor) + " \"" + row.mText + "\"");
        EXPECT_EQ(command.mbValid, row.mbValid);
        EXPECT_EQ(command.mKind, row.mKind);
        EXPECT_EQ(command.mChannel, row.mChannel);
        EXPECT_STREQ(command.mActor.c_str(), row.mActor);
        EXPECT_EQ(DemoParametersOf(command), row.mParameters);
    }
    float length = 0.0f;
    EXPECT_TRUE(ActingCommand(String("s 2.5"), String("Hero")).GetFloat(String("linelength"), length));
    EXPECT_FLOAT_EQ(length, 2.5f);
}

