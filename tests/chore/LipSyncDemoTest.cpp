// The demo's talking mouth: the engine fixture over the demo archive the build packs, a boot script
// of the test's own, "demo.scene" open, the clock stepped by exactly 1/32 s. Hero's voice line (its
// "Phoneme" track keyed stepped, then packed) strikes phonemes on the phoneme module through Hero's
// "Phoneme" key; "mouth.ptable" shows them on the jaw. Skeleton nodes blend from their previous
// pose, so once every phoneme retired the jaw's rest is read as "nothing moves it any more".
#include "DemoSceneFixture.h"

#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/AnimationMixer.h"
#include "animation/PlaybackController.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "animation/SkeletonPose.h"
#include "core/FastTempAllocator.h"
#include "chore/LipSync.h"
#include "chore/LipSync2.h"
#include "chore/PhonemeTable.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneWiring.h"

#include <cmath>
#include <filesystem>
#include <string>

namespace lip_sync_demo_test {

namespace {

constexpr double kRealStep = 0.125;
constexpr double kStep = 1.0 / 32.0; // the scaled step
constexpr uint32_t kAllTargets = 255;

// What one voice line did to the AA phoneme and the jaw.
struct VoiceRecord {
    float mStrikeVoiceTime = -1.0f; // the voice's time in the frame AA struck
    float mVoiceTimeBefore = -1.0f; // ... and in the frame before
    int32_t mStrikePriority = 0;
    float mContributionAt16th = -1.0f; // after the update at elapsed 1/16 s
    float mContributionAtQuarter = -1.0f;
    float mJawDegreesAtQuarter = 0.0f;
    bool mbRetired = false;
    float mRetiredContribution = -1.0f;
    int32_t mRetiredPriority = 0;
    float mJawContributionAtQuarter = 0.0f;
    float mJawContributionAtRest = -1.0f;
    int32_t mNextPriorityAtRest = 0;
};

} // namespace

class LipSyncDemoTest : public DemoArchiveTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        LayDemoArchive();
        InstallSceneFolder();
        ASSERT_TRUE(Start());
        // The frame clock counts whole milliseconds: 125 ms at a quarter of the speed is exactly
        // 1/32 s.
        FrameClock::SetTimeScale(0.25f);
        Frame(kRealStep);
        Scene::RequestOpen(String("demo.scene"), String());
        Frame(kRealStep);
        mpHero = Agent::FindAgent(Symbol("Hero"));
        ASSERT_NE(mpHero, nullptr);
        mpModule = mpHero->GetNode()->GetObjData<LipSync>(Symbol(), false);
        ASSERT_NE(mpModule, nullptr);
        ASSERT_NE(mpModule->mCurrentTable, nullptr);
        ASSERT_EQ(mpModule->mCurrentTable->mhTable.GetObjectName(), String("mouth.ptable"));
    }

    void TearDown() override {
        mpVoice = nullptr;
        EngineTest::TearDown();
    }

    // The jaw's turn about +x, in degrees.
    float JawDegrees() const {
        auto* skeleton = mpHero->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false);
        if (skeleton)
            skeleton->Update(); // the frame's pose (drawing asks for it; there is no drawing here)
        SklNodeData* jaw = skeleton ? skeleton->FindNode(Symbol("jaw")) : nullptr;
        if (!jaw)
            return NAN;
        const Quaternion& q = jaw->mLocalXform.mRot;
        return 2.0f * std::atan2(q.x, q.w) * 57.29578f;
    }

    // What the skeleton's animations give the jaw this frame: 0 when nothing moves it (the jaw then
    // holds its last pose; nodes blend from their previous rotation).
    float JawContribution() const {
        auto* instance = mpHero->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false);
        Skeleton* skeleton = instance ? instance->GetSkeleton() : nullptr;
        AnimationMixerBase* mixer = instance ? instance->GetPoseMixer() : nullptr;
        if (!mixer || !skeleton)
            return NAN;
        int32_t jaw = -1;
        for (int32_t i = 0; i < skeleton->GetEntryCount(); ++i) {
            if (skeleton->mEntries[i].mJointName == Symbol("jaw"))
                jaw = i;
        }
        const int32_t mark = FastTempAllocator::GetMark();
        float contribution = NAN;
        SkeletonPose pose;
        if (jaw >= 0 && pose.AttachTemporary(skeleton, true)) {
            mixer->ComputeValue(&pose, nullptr, GetAnimationMixerUnitWeights(), 0.0f);
            contribution = jaw < pose.mBoneCount ? pose.mpContribution[jaw] : NAN;
        }
        FastTempAllocator::SetMark(mark);
        return contribution;
    }

    // The active player of AA, or null.
    LipSync::PhonemeState* ActiveAA() const {
        LipSync::TableEntry* table = mpModule->mCurrentTable;
        for (LipSync::PhonemeState* s = table->mActivePhonemes.GetFirst(); s; s = table->mActivePhonemes.GetNext(s)) {
            if (s->mPhoneme == Symbol("AA"))
                return s;
        }
        return nullptr;
    }

    // Plays the voice line on Hero as the script's PlayAnimation does, then steps until every
    // phoneme has retired (3 s at most).
    VoiceRecord Speak(const char* name) {
        VoiceRecord record;
        Handle<Animation> animation(name);
        Animation* object = animation.Get();
        EXPECT_NE(object, nullptr) << name;
        AnimationManager* manager = AnimationManager::GetForAgent(mpHero, true);
        if (!object || !manager)
            return record;
        mpVoice = Ptr<PlaybackController>(new PlaybackController());
        mpVoice->SetLength(object->mLength);
        manager->ApplyAnimation(mpVoice.Get(), object, kAllTargets);
        mpVoice->Play();
        LipSync::PhonemeState* aa = nullptr;
        float before = mpVoice->GetTime();
        for (int32_t frame = 0; frame < 96; ++frame) {
            Frame(kRealStep);
            const float now = mpVoice->GetTime();
            if (!aa && (aa = ActiveAA())) {
                record.mStrikeVoiceTime = now;
                record.mVoiceTimeBefore = before;
                record.mStrikePriority = aa->mpPhonemeController->mPriority;
            }
            before = now;
            if (!aa || record.mbRetired)
                continue;
            const float elapsed = aa->mElapsedTime;
            if (std::fabs(elapsed - float(3 * kStep)) < 1e-5f)
                record.mContributionAt16th = aa->mpPhonemeController->mContribution;
            if (std::fabs(elapsed - float(9 * kStep)) < 1e-5f) {
                record.mContributionAtQuarter = aa->mpPhonemeController->mContribution;
                record.mJawDegreesAtQuarter = JawDegrees();
                record.mJawContributionAtQuarter = JawContribution();
            }
            if (!ActiveAA()) {
                record.mbRetired = true;
                record.mRetiredContribution = aa->mpPhonemeController->mContribution;
                record.mRetiredPriority = aa->mpPhonemeController->mPriority;
            }
        }
        EXPECT_EQ(mpModule->mCurrentTable->GetActiveCount(), 0) << name;
        record.mJawContributionAtRest = JawContribution();
        record.mNextPriorityAtRest = mpModule->mNextPriority;
        return record;
    }

    Agent* mpHero = nullptr;
    LipSync* mpModule = nullptr;
    Ptr<PlaybackController> mpVoice;
};

TEST_F(LipSyncDemoTest, TheVoiceLineMovesTheJawThroughThePhonemeTable) {
    EXPECT_NE(LipSync2::GetForAgent(mpHero), nullptr) << "the second module is made for the agent too";
    const VoiceRecord keyed = Speak("voice_hello.anm");
    EXPECT_GT(keyed.mStrikeVoiceTime, 0.27f);
    EXPECT_LE(keyed.mVoiceTimeBefore, 0.27f) << "AA strikes in the first frame past its key";
    EXPECT_EQ(keyed.mStrikePriority, 11100);
    EXPECT_NEAR(keyed.mContributionAt16th, 0.4f, 1e-4f);
    EXPECT_NEAR(keyed.mContributionAtQuarter, 0.9f, 1e-4f);
    EXPECT_GT(keyed.mJawDegreesAtQuarter, 10.0f);
    EXPECT_TRUE(keyed.mbRetired);
    EXPECT_EQ(keyed.mRetiredContribution, 0.0f);
    EXPECT_EQ(keyed.mRetiredPriority, 11000);
    EXPECT_GT(keyed.mJawContributionAtQuarter, 0.0f);
    EXPECT_EQ(keyed.mJawContributionAtRest, 0.0f) << "nothing moves the jaw once every phoneme retired";
    EXPECT_EQ(keyed.mNextPriorityAtRest, 11100);

    const VoiceRecord packed = Speak("voice_hello_c.anm");
    EXPECT_GT(packed.mStrikeVoiceTime, 0.27f);
    EXPECT_LE(packed.mVoiceTimeBefore, 0.27f);
    EXPECT_EQ(packed.mStrikePriority, 11100);
    EXPECT_NEAR(packed.mContributionAt16th, keyed.mContributionAt16th, 1e-3f);
    EXPECT_NEAR(packed.mContributionAtQuarter, keyed.mContributionAtQuarter, 1e-3f);
    EXPECT_GT(packed.mJawDegreesAtQuarter, 10.0f);
    EXPECT_TRUE(packed.mbRetired);
    EXPECT_EQ(packed.mRetiredContribution, 0.0f);
    EXPECT_EQ(packed.mRetiredPriority, 11000);
    EXPECT_NEAR(packed.mJawContributionAtQuarter, keyed.mJawContributionAtQuarter, 1e-3f);
    EXPECT_EQ(packed.mJawContributionAtRest, 0.0f);
    EXPECT_EQ(packed.mNextPriorityAtRest, 11100);
}

} // namespace lip_sync_demo_test
