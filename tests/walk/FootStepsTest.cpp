// Footsteps on an agent of the scene fixture: foot nodes under the agent's node moved by hand, sounds
// as sound data in the cache, and the sound layer replaced by a recorder.
#include "scene/SceneTestFixture.h"

#include "animation/PlaybackController.h"
#include "core/DCArray.h"
#include "language/PlatformSoundServices.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "platform/ios/SoundData.h"
#include "scene/Node.h"
#include "walk/FootSteps.h"
#include "tools/demo_builder/AudioSource.h"
#include "tools/demo_builder/DemoBuilder.h"
#include "walk/WalkAnimator.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// What footsteps ask of the sound layer, in order.
class RecordingSoundServices final : public PlatformSoundServices {
public:
    // Plays nothing and answers true. Name and controller are added together, so mPlayed[i] and
    // mControllers[i] describe the same sound until TearDown clears the controllers.
    bool AddSoundToController(PlaybackController* controller, const Handle<SoundData>& data) override {
        mPlayed.push_back(data.GetObjectName().c_str());
        mControllers.push_back(Ptr<PlaybackController>(controller));
        return true;
    }
    // The names are copied into strings, so they can still be compared after the sound data is
    // gone.
    void PrepareSoundData(SoundData* data) override { mPrepared.push_back(data->GetName().c_str()); }
    void ReleaseSoundData(SoundData* data) override { mReleased.push_back(data->GetName().c_str()); }
    // One fixed length for every sound; the test of two feet landing together finds it again as
    // the controller's length.
    float GetSoundDataLength(SoundData*) override { return 0.08f; }
    void SetSoundDataLoadMode(SoundData*, int32_t mode) override { mModes.push_back(mode); }

    std::vector<std::string> mPlayed, mPrepared, mReleased;
    std::vector<Ptr<PlaybackController>> mControllers; // held to be read after the step
    std::vector<int32_t> mModes;
};

// An open scene with one agent whose class has the footsteps module, and two foot nodes attached
// to the agent's node. A test writes the agent's keys, moves the feet by hand, runs frames and
// reads from mSound what was asked of the sound layer.
class FootStepsTest : public SceneTest {
protected:
    // The recorder goes in after the fixture's start has installed the folders.
    void SetUp() override {
        SceneTest::SetUp();
        mSoundScope = std::make_unique<ScopedServiceGroup<PlatformSoundServices>>(mSound);
        mScene = MakeOpenScene("steps.scene");
        mClass = MakeClassSet("walker_class.prop", {eModuleFootsteps});
        mAgent = AddAgent(mScene, "Walker", mClass);
        ASSERT_NE(mAgent, nullptr);
        // Comes before the feet are attached to the agent's node and before a test asks for its
        // FootSteps.
        Agent::ProcessPendingAgents();
        mLeft = AddFoot("left_foot", 0.0f);
        mRight = AddFoot("right_foot", 0.0f);
        for (const char* name : {"step_0.wav", "step_1.wav", "step_2.wav"})
            AddSound(name);
    }

    // Undoes SetUp in reverse. The feet and controllers are held by Ptr members, which would
    // otherwise keep them until the fixture's destructor, after the scene fixture has already been
    // torn down. The recorder is taken out before the base fixture ends as well.
    void TearDown() override {
        mLeft = nullptr;
        mRight = nullptr;
        mSound.mControllers.clear();
        mSoundScope.reset();
        SceneTest::TearDown();
    }

    Ptr<Node> AddFoot(const char* name, float height) {
        Ptr<Node> foot(Node::Create());
        // Gives back the reference that came with Create, so the Ptr's own is the one that keeps
        // the foot.
        foot->ModifyRefCount(-1);
        foot->mName = Symbol(name);
        foot->mLocalXform.mTrans = Vector3{0.0f, height, 0.0f};
        EXPECT_TRUE(foot->AttachTo(mAgent->GetNode(), false));
        return foot;
    }

    // The height is written straight into the local transform, so Invalidate has to follow for the
    // node to notice the change.
    static void SetHeight(Node* foot, float height) {
        foot->mLocalXform.mTrans.y = height;
        foot->Invalidate();
    }

    static void AddSound(const char* name) {
        HandleObjectInfo* info =
            ObjectCache::Get()->AddObject(String(name), new SoundData(String(name)), GetTypeDescription<SoundData>());
        // Keeps the entry in the cache even at times when no handle refers to the sound, such as
        // before a test writes its list.
        info->SetNonPurgable(true);
    }

    static DCArray<Handle<SoundData>> Sounds(std::initializer_list<const char*> names) {
        DCArray<Handle<SoundData>> sounds;
        for (const char* name : names) {
            sounds.Add(Handle<SoundData>(name));
        }
        return sounds;
    }

    static DCArray<String> Names(std::initializer_list<const char*> names) {
        DCArray<String> out;
        for (const char* name : names)
            out.Add(String(name));
        return out;
    }

    // Passing false makes this a plain lookup: an agent without footsteps gives null, as the test
    // with the plain agent expects.
    FootSteps* Steps() const { return mAgent->GetNode()->GetObjData<FootSteps>(Symbol(), false); }

    // Both feet of the fixture, watched, with the three sounds.
    void Configure() {
        WriteKey(mAgent, "Footsteps - Sound files", Sounds({"step_0.wav", "step_1.wav", "step_2.wav"}));
        // The last name matches no node on purpose: three names must give two monitors.
        WriteKey(mAgent, "Footsteps - Foot Nodes", Names({"left_foot", "right_foot", "no_such_node"}));
    }

    // One step of one foot: lifted, then put down, a frame each.
    void Step(Node* foot) {
        // 0.08 is above the upper start height of 0.075 and 0.04 is below the lower one of 0.05.
        // Each needs its own frame, because two moves before a single frame would show only the
        // second, and the foot would never count as lifted.
        SetHeight(foot, 0.08f);
        Frame();
        SetHeight(foot, 0.04f);
        Frame();
    }

    // Declared before the scope that installs it, so it is destroyed after the scope.
    RecordingSoundServices mSound;
    std::unique_ptr<ScopedServiceGroup<PlatformSoundServices>> mSoundScope;
    Scene* mScene = nullptr;
    Handle<PropertySet> mClass;
    Agent* mAgent = nullptr;
    Ptr<Node> mLeft;
    Ptr<Node> mRight;
};

TEST_F(FootStepsTest, SetUpTakesTheStartValuesAndOnlyNamedNodesThatExist) {
    FootSteps* steps = Steps();
    ASSERT_NE(steps, nullptr);
    EXPECT_TRUE(steps->mbUseWalkAnimator);
    EXPECT_FALSE(steps->mbPreload);
    EXPECT_FLOAT_EQ(steps->mVolume, 0.5f);
    EXPECT_FLOAT_EQ(steps->mMinHeight, 0.05f);
    EXPECT_FLOAT_EQ(steps->mMaxHeight, 0.075f);
    // Read before Configure, so these are the values an agent has with no footstep key written on
    // it.
    EXPECT_EQ(steps->GetNextOrderIndex(), 0);
    Configure();
    ASSERT_EQ(steps->GetMonitors().GetSize(), 2);
    EXPECT_TRUE(steps->GetMonitors()[0].mbFootDown);
    EXPECT_EQ(steps->GetPlayOrder().GetSize(), 3);
    // Written after the monitors were made: a changed height has to reach the existing ones, not
    // only those made later.
    WriteKey(mAgent, "Footsteps - Min Height", 0.02f);
    for (const FootSteps::FootStepMonitor& monitor : steps->GetMonitors())
        EXPECT_FLOAT_EQ(monitor.mMinHeight, 0.02f);
}

TEST_F(FootStepsTest, AnAgentWithoutTheTemplateGetsNone) {
    Agent* plain = AddAgent(mScene, "Plain", MakeClassSet("plain_class.prop", {eModuleSelectable}));
    Agent::ProcessPendingAgents();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetNode()->GetObjData<FootSteps>(Symbol(), false), nullptr);
}

// The heights cross only strictly: a planted foot must rise above the upper height first.
TEST_F(FootStepsTest, AFootFiresOnlyAfterItWasLifted) {
    Configure();
    struct Case {
        float mHeight;
        size_t mPlayed;
    };
    // mPlayed is the running total, not the count of one frame. The rows depend on their order,
    // since each starts from the foot state the last one left: 0.04 is silent in the third row and
    // gives a step in the sixth, because 0.08 came in between.
    const Case cases[] = {
        {0.0f, 0},   // starts down: no step
        {0.075f, 0}, // at the upper height: still down
        {0.04f, 0},  // never lifted
        {0.08f, 0},  // lifted
        {0.05f, 0},  // at the lower height: not down yet
        {0.04f, 1},  // down: one step
        {0.03f, 1},  // stays down
    };
    for (const Case& each : cases) {
        SetHeight(mLeft.Get(), each.mHeight);
        Frame();
        EXPECT_EQ(mSound.mPlayed.size(), each.mPlayed) << "height " << each.mHeight;
    }
}

TEST_F(FootStepsTest, TwoFeetLandingInOneFrameGiveOneSound) {
    Configure();
    SetHeight(mLeft.Get(), 0.08f);
    SetHeight(mRight.Get(), 0.08f);
    Frame();
    SetHeight(mLeft.Get(), 0.01f);
    SetHeight(mRight.Get(), 0.01f);
    Frame();
    ASSERT_EQ(mSound.mPlayed.size(), 1u);
    EXPECT_EQ(mSound.mPlayed[0], "step_0.wav");
    PlaybackController* controller = mSound.mControllers[0].Get();
    // The controller carries the start volume of 0.5 as its contribution, and the length the
    // recorder reports.
    EXPECT_FLOAT_EQ(controller->GetContribution(), 0.5f);
    EXPECT_FLOAT_EQ(controller->GetLength(), 0.08f);
    EXPECT_EQ(controller->GetName(), Symbol("step_0.wav"));
    EXPECT_TRUE(controller->IsActive());
    // Both monitors went down in that frame: neither fires again without a lift.
    Frame();
    EXPECT_EQ(mSound.mPlayed.size(), 1u);
}

TEST_F(FootStepsTest, SoundsCycleInOrderAndANewListRestarts) {
    Configure();
    // Left and right take turns through one shared order, so four steps over three sounds wrap
    // round to the first.
    for (int i = 0; i < 4; ++i)
        Step(i % 2 ? mRight.Get() : mLeft.Get());
    EXPECT_EQ(mSound.mPlayed, (std::vector<std::string>{"step_0.wav", "step_1.wav", "step_2.wav", "step_0.wav"}));
    // After four steps the next index is 1, which in the new list is "step_1.wav". Hearing
    // "step_2.wav" therefore shows that the order went back to 0.
    WriteKey(mAgent, "Footsteps - Sound files", Sounds({"step_2.wav", "step_1.wav"}));
    Step(mLeft.Get());
    ASSERT_EQ(mSound.mPlayed.size(), 5u);
    EXPECT_EQ(mSound.mPlayed.back(), "step_2.wav");
}

TEST_F(FootStepsTest, TheFirstStepTurnsPreloadingOnAndUnloadableSoundsAreSkipped) {
    Configure();
    WriteKey(mAgent, "Footsteps - Sound files", Sounds({"missing_0.wav", "step_1.wav"}));
    // Preloading starts off, so writing the list alone prepares nothing.
    EXPECT_TRUE(mSound.mPrepared.empty());
    Step(mLeft.Get());
    EXPECT_TRUE(Steps()->mbPreload);
    EXPECT_EQ(mSound.mPrepared, (std::vector<std::string>{"step_1.wav"}));
    EXPECT_EQ(mSound.mModes, (std::vector<int32_t>{1}));
    // The missing sound costs no step: the same landing moves on to the next in the list and plays
    // it.
    EXPECT_EQ(mSound.mPlayed, (std::vector<std::string>{"step_1.wav"}));
    // Nothing loads: (sounds + 1) picks, then silence.
    WriteKey(mAgent, "Footsteps - Sound files", Sounds({"missing_0.wav", "missing_1.wav"}));
    Step(mLeft.Get());
    EXPECT_EQ(mSound.mPlayed.size(), 1u);
    // Two sounds allow three picks. Starting from 0 the index goes to 1, back to 0 and to 1 again,
    // where it stays.
    EXPECT_EQ(Steps()->GetNextOrderIndex(), 1);
}

TEST_F(FootStepsTest, APausedSceneMakesNoStepsAndKeepsTheFootState) {
    Configure();
    SetHeight(mLeft.Get(), 0.08f);
    Frame();
    mScene->SetTimeScale(0.0f);
    SetHeight(mLeft.Get(), 0.01f);
    Frame();
    EXPECT_TRUE(mSound.mPlayed.empty());
    // The foot is already low, but the monitor still has it as lifted, because the paused frame
    // did not update it.
    EXPECT_FALSE(Steps()->GetMonitors()[0].mbFootDown);
    mScene->SetTimeScale(1.0f);
    // The foot does not move here. The landing left over from the pause is seen in the first
    // running frame and gives its step.
    Frame();
    EXPECT_EQ(mSound.mPlayed.size(), 1u);
}

TEST_F(FootStepsTest, AWalkAnimatorBelowFullContributionGatesSteps) {
    Configure();
    auto* animator = new WalkAnimator();
    ASSERT_NE(mAgent->GetNode()->AddObjData<WalkAnimator>(animator, Symbol()), nullptr);
    Ptr<PlaybackController> forward(new PlaybackController());
    animator->mpForwardController = forward;
    // Half contribution is below full, so the complete step that follows has to stay silent.
    forward->SetContribution(0.5f);
    Step(mLeft.Get());
    EXPECT_TRUE(mSound.mPlayed.empty());
    // With the key off the animator is no longer asked, and a step sounds although the
    // contribution is still 0.5.
    WriteKey(mAgent, "Footsteps - Use Walk Animator", false);
    Step(mLeft.Get());
    EXPECT_EQ(mSound.mPlayed.size(), 1u);
    WriteKey(mAgent, "Footsteps - Use Walk Animator", true);
    // The gate is on again, and full contribution lets the step through.
    forward->SetContribution(1.0f);
    Step(mLeft.Get());
    EXPECT_EQ(mSound.mPlayed.size(), 2u);
}

TEST_F(FootStepsTest, DestructionReleasesThePreparedSounds) {
    Configure();
    WriteKey(mAgent, "Footsteps - Preload", true);
    // Turning the key on prepares the whole list at once, without waiting for a first step.
    EXPECT_EQ(mSound.mPrepared.size(), 3u);
    Step(mLeft.Get());
    // Deletes the FootSteps while the recorder is still installed, so the releases can be seen.
    // All three sounds are released, although only one was played.
    mAgent->GetNode()->DeleteAllObjData();
    EXPECT_EQ(mSound.mReleased, (std::vector<std::string>{"step_0.wav", "step_1.wav", "step_2.wav"}));
    // The key callbacks went with it: a later key change reaches nothing.
    WriteKey(mAgent, "Footsteps - Min Height", 0.01f);
}

// The demo's sources give the two lists as comma-separated names.
TEST_F(FootStepsTest, PropertySourcesReadFootNodesAndSoundFiles) {
    PropertySet set;
    std::string error;
    // Each line reads as key, type and value, parted by bars.
    ASSERT_TRUE(ParsePropertySource("Footsteps - Foot Nodes | DCArray<String> | lower, left_foot\n"
                                    "Footsteps - Sound files | DCArray<Handle<SoundData>> | step_0.wav,step_2.wav\n",
                                    set, error))
        << error;
    DCArray<String> nodes;
    ASSERT_TRUE(set.GetKeyValue(Symbol("Footsteps - Foot Nodes"), nodes));
    ASSERT_EQ(nodes.GetSize(), 2);
    // The source has a space after the comma, and the name must come out without it.
    EXPECT_EQ(nodes[1], String("left_foot"));
    DCArray<Handle<SoundData>> sounds;
    ASSERT_TRUE(set.GetKeyValue(Symbol("Footsteps - Sound files"), sounds));
    ASSERT_EQ(sounds.GetSize(), 2);
    EXPECT_EQ(sounds[1].GetObjectName(), String("step_2.wav"));
}

// The demo's footsteps: 80 ms of 16-bit mono at 48 kHz each, in the archive's sources.
TEST_F(FootStepsTest, TheDemoStepSoundsAreShortWavFiles) {
    mTree.MakeFolder("staging");
    QVArchive::SourceMap sources;
    std::string error;
    ASSERT_TRUE(AddDemoAudio(mTree.Path("staging"), sources, error)) << error;
    for (const char* name : kDemoStepNames) {
        // Opened at its end, so tellg gives the size of the file.
        std::ifstream file(mTree.Path("staging/") + name, std::ios::binary | std::ios::ate);
        ASSERT_TRUE(file.good()) << name;
        // 80 ms at 48000 samples a second are 3840 samples of two bytes each. With the 44 bytes of
        // a plain WAV header that makes 7724.
        EXPECT_EQ(int64_t(file.tellg()), 44 + 2 * 3840) << name;
        bool archived = false;
        // The map leads from a path to the entry's name in the archive, so the name is compared
        // with the value and not the key.
        for (const auto& [path, entry] : sources)
            archived = archived || entry == String(name);
        EXPECT_TRUE(archived) << name;
    }
}

} // namespace
