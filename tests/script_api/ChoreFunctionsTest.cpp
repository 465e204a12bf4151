// The chore rows over an open scene of the fixture pack. The pack gains, by the engine's writers,
// the animation "glow.anm" (one keyed float "Glow", 1 at 0 s and 2 at 1 s) and the chore
// "guard.chore" (1.5 s long): its agents "Guard" and "Nobody" both play glow.anm at full
// contribution. No agent of the scene is called Guard or Nobody: only a remap binds them.
#include "script_api/AnimationScriptFixture.h"

#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "common/ConsoleCapture.h"
#include "common/ScriptObjectRecord.h"
#include "core/ConsoleCategory.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "script/ScriptValues.h"
#include "tools/demo_builder/ArmWaveSource.h"

#include <string>

namespace chore_functions_test {

class ChoreFunctionsTest : public AnimationScriptTest {
protected:
    void SetUp() override {
        SceneScriptTest::SetUp();
        WriteGlowAnimation("pack/default/glow.anm");
        AnimationChoreSpec spec;
        spec.mName = "guard.chore";
        spec.mLength = 1.5f;
        spec.mAgentNames = {"Guard", "Nobody"};
        spec.mResourceName = "glow.anm";
        spec.mResourceLength = 1.0f;
        spec.mContributionKnots = {{0.0f, 1.0f}};
        const std::vector<uint8_t> chore = MakeAnimationChoreBytes(spec);
        ASSERT_FALSE(chore.empty());
        mTree.WriteFile("pack/default/guard.chore", std::string(chore.begin(), chore.end()));
        // The home folder lists its files again, the new ones among them.
        FileSysBase::Get()
            ->GetLocationDirectory(FileSysBase::kLocationHome)
            ->Open(String(mTree.Path("pack/default/").c_str()), true, 2);
        OpenScene("SceneOpen('room')");
        ASSERT_NE(Find("Box"), nullptr);
        ASSERT_NE(Find("Box")->GetProps(), nullptr);
        Find("Box")->GetProps()->SetKeyValue(Symbol("Glow"), 1.0f);
    }

    void TearDown() override {
        // The remap is process-wide: no test leaves one behind.
        Chore::SetDefaultAgentRemap(Map<String, String>());
        SceneScriptTest::TearDown();
    }

    // Ends the chore behind the global and lets the frame drop what only it held.
    void EndPlay(const char* global) {
        if (PlaybackController* controller = ControllerOf(global))
            controller->Kill();
        Run(std::string(global) + " = nil");
        Frame();
    }

    static std::string Glow() { return RunOne("return string.format('%.2f', AgentGetProperty('Box', 'Glow'))"); }
};

// The priority is truncated and read from two arguments on (100 without); the controller is named
// after the chore, as long as it, playing and not looping; a third argument alone is no pair.
TEST_F(ChoreFunctionsTest, ChorePlayReadsItsPriorityByCount) {
    struct Case {
        const char* mpCall;
        int32_t mPriority;
    };
    const Case cases[] = {
        {"ChorePlay('guard')", 100},    {"ChorePlay('guard.chore', 5)", 5},   {"ChorePlay('guard', 5, 'Guard')", 5},
        {"ChorePlay('GUARD', 5.9)", 5}, {"ChorePlay('guard.old', -2.5)", -2}, {"ChorePlay('guard', 'high')", 0},
    };
    const int32_t live = ChoreInst::GetList().GetCount();
    for (const Case& c : cases) {
        Run(std::string("c = ") + c.mpCall);
        PlaybackController* controller = ControllerOf("c");
        ASSERT_NE(controller, nullptr) << c.mpCall;
        EXPECT_EQ(controller->GetPriority(), c.mPriority) << c.mpCall;
        EXPECT_TRUE(controller->IsPlaying()) << c.mpCall;
        EXPECT_FALSE(controller->mFlags & PlaybackController::eLooping) << c.mpCall;
        EXPECT_FLOAT_EQ(controller->GetLength(), 1.5f) << c.mpCall;
        EXPECT_EQ(controller->GetName(), Symbol("guard.chore")) << c.mpCall;
        ChoreInst* instance = ChoreInst::FindForController(controller);
        ASSERT_NE(instance, nullptr) << c.mpCall;
        EXPECT_TRUE(instance->IsLive()) << c.mpCall;
        EXPECT_EQ(ChoreInst::GetList().GetCount(), live + 1) << c.mpCall;
        // Without a pair the empty process-wide remap applies: nobody is called Guard.
        EXPECT_EQ(instance->FindAgentInstByAgentName(String("Box")), nullptr) << c.mpCall;
        EndPlay("c");
        EXPECT_EQ(ChoreInst::GetList().GetCount(), live) << c.mpCall;
    }
}

// Pairs from the third argument on replace the process-wide remap for that play (a later pair of
// the same chore agent wins, an odd trailing argument is ignored); ChoreSetAgentRemap replaces the
// process-wide remap, and an odd number of arguments (or none) empties it.
TEST_F(ChoreFunctionsTest, RemapPairsBindTheChoreAgentsToOtherAgents) {
    struct Case {
        const char* mpRemap; // run before the play
        const char* mpCall;
        const char* mpGuardBoundTo;
    };
    const Case cases[] = {
        {"ChoreSetAgentRemap('Guard', 'Shelf')", "ChorePlay('guard')", "Shelf"},
        {"ChoreSetAgentRemap('Guard', 'Shelf')", "ChorePlay('guard', 5, 'Guard', 'Box')", "Box"},
        {"ChoreSetAgentRemap()", "ChorePlay('guard', 5, 'Guard', 'Box', 'Guard', 'Shelf')", "Shelf"},
        {"ChoreSetAgentRemap()", "ChorePlay('guard', 5, 'Guard', 'Box', 'Nobody')", "Box"},
        {"ChoreSetAgentRemap('Guard', 'Box', 'Guard', 'Shelf')", "ChorePlay('guard', 5)", "Shelf"},
        {"ChoreSetAgentRemap('Guard', 'Shelf', 'Extra')", "ChorePlay('guard')", "Guard"},
        {"ChoreSetAgentRemap('Guard', 'Shelf') ChoreSetAgentRemap()", "ChorePlay('guard')", "Guard"},
        {"ChoreSetAgentRemap('Guard', 'Shelf') ChoreSetAgentRemap('Guard', 'Box', 'Extra')", "ChorePlay('guard')",
         "Guard"},
    };
    for (const Case& c : cases) {
        Run(c.mpRemap);
        Run(std::string("c = ") + c.mpCall);
        PlaybackController* controller = ControllerOf("c");
        ASSERT_NE(controller, nullptr) << c.mpRemap << " " << c.mpCall;
        ChoreInst* instance = ChoreInst::FindForController(controller);
        ASSERT_NE(instance, nullptr) << c.mpCall;
        EXPECT_EQ(std::string(instance->GetBoundAgentName(String("Guard")).c_str()), c.mpGuardBoundTo)
            << c.mpRemap << " " << c.mpCall;
        const bool bound = std::string(c.mpGuardBoundTo) != "Guard";
        EXPECT_EQ(instance->GetAgentInsts().GetCount(), bound ? 1 : 0) << "Nobody is never bound: " << c.mpCall;
        EndPlay("c");
    }
}

// Without a chore object the rows answer their neutral results at once; an argument of the wrong
// kind reports. The chore name only reaches the object cache.
TEST_F(ChoreFunctionsTest, MissingChoresGiveTheNeutralResults) {
    struct Case {
        const char* mpArgument;
        int32_t mErrorLines;
    };
    const Case cases[] = {
        {"'missing'", 0},
        {"nil", 0},
        {"''", 0},
        {"'../pack/default/guard'", 0},
        {"'default/guard'", 0},
        {"{}", 1},
        {"AgentFind('Box')", 1},
    };
    const int32_t before = PlaybackController::GetCount();
    for (const Case& c : cases) {
        const std::string a = c.mpArgument;
        ConsoleCapture capture;
        EXPECT_EQ(RunOne("return ChorePlay(" + a + ")"), "nil") << a;
        EXPECT_EQ(RunOne("return ChorePlay(" + a + ", 5, 'Guard', 'Box')"), "nil") << a;
        EXPECT_EQ(RunOne("return ChoreGetAgents(" + a + ")"), "nil") << a;
        EXPECT_EQ(RunOne("return ChoreGetLength(" + a + ")"), "0") << a;
        EXPECT_EQ(Run("return select('#', ChorePlay(" + a + "))"), std::vector<std::string>{"1"}) << a;
        EXPECT_EQ(ErrorLines(capture, kConsoleCategoryScriptError), 5 * c.mErrorLines) << a;
        Frame();
        EXPECT_EQ(PlaybackController::GetCount(), before) << a;
    }
    EXPECT_EQ(RunOne("return select('#', ChoreSetAgentRemap('Guard', 'Box'))"), "0");
    EXPECT_EQ(Glow(), "1.00");
}

// The agent names in chore order under the keys 0, 1, ...; the length as stored.
TEST_F(ChoreFunctionsTest, AgentsFromKeyZeroAndTheLength) {
    EXPECT_EQ(RunOne("local t = ChoreGetAgents('guard') return t[0] .. ',' .. t[1] .. ',' .. tostring(t[2])"),
              "Guard,Nobody,nil");
    EXPECT_EQ(RunOne("local n = 0 for _ in pairs(ChoreGetAgents('guard.chore')) do n = n + 1 end return n"), "2");
    EXPECT_EQ(RunOne("return ChoreGetLength('guard')"), "1.5");
}

// The chore binds glow.anm to the remapped agent: its key follows the animation, keeps the last value
// once the animation's second is over, and at the chore's end (1.5 s) the instance leaves the live
// list and the controller goes once the script lets it go.
TEST_F(ChoreFunctionsTest, PlayedChoreDrivesTheRemappedAgentOnceThenEnds) {
    const int32_t controllers = PlaybackController::GetCount();
    const int32_t live = ChoreInst::GetList().GetCount();
    Run("c = ChorePlay('guard', 100, 'Guard', 'Box')");
    ASSERT_NE(ControllerOf("c"), nullptr);
    for (int i = 0; i < 30; ++i)
        Frame();
    const float half = std::stof(Glow());
    EXPECT_GT(half, 1.3f);
    EXPECT_LT(half, 1.7f);
    for (int i = 0; i < 40; ++i)
        Frame();
    EXPECT_EQ(Glow(), "2.00");
    EXPECT_EQ(ChoreInst::GetList().GetCount(), live + 1) << "still playing at 1.17 s";
    for (int i = 0; i < 40; ++i)
        Frame();
    EXPECT_EQ(ChoreInst::GetList().GetCount(), live) << "ended at 1.5 s and did not loop";
    EXPECT_EQ(Glow(), "2.00");
    Run("c = nil");
    Frame();
    EXPECT_EQ(PlaybackController::GetCount(), controllers);
}

// The edits change the cached chore: length, agents, attachment fields.
TEST_F(ChoreFunctionsTest, EditsChangeTheLoadedChore) {
    const Handle<Chore> handle =
        Handle<Chore>::FromHandleBase(GetResourceHandleByName(String("guard.chore"), GetTypeDescription<Chore>()));
    Chore* chore = handle.Get();
    ASSERT_NE(chore, nullptr);
    EXPECT_EQ(RunOne("return ChoreSetLength('guard', 2.5)"), "true");
    EXPECT_FLOAT_EQ(chore->mLength, 2.5f);
    EXPECT_EQ(RunOne("return ChoreSetLength('missing', 2)"), "false");
    Run("ChoreSetAttachmentAgent('guard', 'guard', 'Box', 'hand')");
    ChoreAgent* guard = chore->GetAgent(chore->FindAgentIndex(String("Guard")));
    ASSERT_NE(guard, nullptr);
    EXPECT_TRUE(guard->mAttachment.mbDoAttach);
    EXPECT_EQ(std::string(guard->mAttachment.mAttachTo.c_str()), "Box");
    EXPECT_EQ(std::string(guard->mAttachment.mAttachToNode.c_str()), "hand");
    Run("ChoreSetAttachmentAgent('guard', 'Guard', '')");
    EXPECT_FALSE(guard->mAttachment.mbDoAttach);
    Run("ChoreSetAttachmentPosition('guard', 'Guard', 1, 2)");
    EXPECT_FLOAT_EQ(guard->mAttachment.mAttachPos.y, 2.0f);
    EXPECT_FLOAT_EQ(guard->mAttachment.mAttachPos.z, 0.0f);
    Run("ChoreSetAttachmentQuaternion('guard', 'Guard', 0, 0, 0, 2)");
    EXPECT_FLOAT_EQ(guard->mAttachment.mAttachQuat.w, 1.0f);
    Run("ChoreSetAttachmentQuaternion('guard', 'Guard', 0, 0, 0, 0)");
    EXPECT_FLOAT_EQ(guard->mAttachment.mAttachQuat.w, 1.0f);
    EXPECT_FLOAT_EQ(guard->mAttachment.mAttachQuat.x, 0.0f);
    Run("ChoreSetAttachmentRotation('guard', 'Guard', 0, 90, 0)");
    EXPECT_NEAR(guard->mAttachment.mAttachQuat.y, 0.70710677f, 1e-5f);
    Run("ChoreSetAttachmentPreserveWorldPos('guard', 'Guard', false) ChoreSetAttachmentLeaveAttached('guard', 'Guard', "
        "0)");
    EXPECT_FALSE(guard->mAttachment.mbAttachPreserveWorldPos);
    EXPECT_TRUE(guard->mAttachment.mbLeaveAttachedWhenComplete);
    EXPECT_EQ(RunOne("return ChoreRemoveAgent('guard', 'NOBODY')"), "true");
    EXPECT_EQ(chore->GetNumAgents(), 1);
    EXPECT_EQ(RunOne("return ChoreRemoveAgent('guard', 'Nobody')"), "false");
}

// One ".vox" take of the agent's part is enabled, the others disabled; other kinds, and ".VOX",
// are left as they were.
TEST_F(ChoreFunctionsTest, RandomVoiceTakeEnablesExactlyOne) {
    const Handle<Chore> handle =
        Handle<Chore>::FromHandleBase(GetResourceHandleByName(String("guard.chore"), GetTypeDescription<Chore>()));
    Chore* chore = handle.Get();
    ASSERT_NE(chore, nullptr);
    ChoreAgent* guard = chore->GetAgent(chore->FindAgentIndex(String("Guard")));
    ASSERT_NE(guard, nullptr);
    std::vector<ChoreResource*> resources;
    for (const char* name : {"a.vox", "b.anm", "c.vox", "d.VOX"}) {
        const int32_t index = chore->AddResource(String(name));
        guard->AddResourceIndex(index);
        resources.push_back(chore->GetResource(index));
        ASSERT_NE(resources.back(), nullptr);
        resources.back()->SetEnabled(false);
    }
    Run("AgentCreate('Guard', 'thing.prop')");
    for (int32_t draw = 0; draw < 8; ++draw) {
        Run("ChoreAgentEnableRandomSFX('guard', 'Guard')");
        EXPECT_NE(resources[0]->mbEnabled, resources[2]->mbEnabled) << draw;
        EXPECT_FALSE(resources[1]->mbEnabled);
        EXPECT_FALSE(resources[3]->mbEnabled);
    }
}

} // namespace chore_functions_test
