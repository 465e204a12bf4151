// The blocking value: the blocking track's additive transform laid over the wrapped mover value,
// the two clocks, the flags it takes over, and its life around the controller's end.
#include "animation/AnimationWiring.h"
#include "animation/BlockingValue.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "core/Transform.h"
#include "meta/ComputedValue.h"
#include "meta/IntrinsicTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace blocking_value_test {

namespace {

// A constant transform that remembers the time it was evaluated at.
class RecordingValue final : public SingleValue<Transform> {
public:
    // The name given here is the one the flag test later expects BlockingValue::Init to take over
    // from its wrapped value.
    RecordingValue(const Transform& value, bool additive) : SingleValue<Transform>(Symbol("absoluteNode"), value) {
        if (additive)
            mFlags |= kAnimValueAdditive;
    }
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override {
        // Time and controller are stored before the base computes, so the tests can tell
        // afterwards which clock and which controller reached this value.
        mTime = time;
        mpController = controller;
        SingleValue<Transform>::ComputeValue(result, controller, contribution, time);
    }
    // Stays at -1 until the first ComputeValue, which lets a test tell a skipped evaluation from
    // one at time 0.
    float mTime = -1.0f;
    PlaybackController* mpController = nullptr;
};

Transform Make(const Quaternion& rotation, const Vector3& translation) {
    Transform t;
    t.mRot = rotation;
    t.mTrans = translation;
    return t;
}

// The rotation turning +z onto +x: a quarter turn about +y.
Quaternion ZOntoX() {
    // A quaternion holds the sine and cosine of half the angle: for 90 degrees both are those of
    // 45 degrees, sqrt(0.5) = 0.7071.
    const float h = std::sqrt(0.5f);
    return Quaternion{0.0f, h, 0.0f, h};
}

} // namespace

class BlockingValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallAnimationFolder();
        mParent = Ptr<PlaybackController>(new PlaybackController());
        mChild = Ptr<PlaybackController>(new PlaybackController());
        mChild->SetParent(mParent.Get());
        // Differs from the 0.5 the tests pass to Evaluate, so a recorded time shows whether it
        // came from the parent's clock or from the caller.
        mParent->mDrivingTime = 3.0f;
    }
    void TearDown() override {
        // The child is unlinked before either controller is killed, and the fixture drops both
        // references before the purge runs.
        mChild->SetParent(nullptr);
        mChild->Kill();
        mParent->Kill();
        mChild = nullptr;
        mParent = nullptr;
        PlaybackController::PurgeUnreferenced();
    }
    static ComputedValue<Transform> Evaluate(AnimationValueInterfaceBase& value, PlaybackController* controller,
                                             float time) {
        ComputedValue<Transform> result;
        // A preset no test value can produce: a zero quaternion and (9, 9, 9). Finding it
        // afterwards proves that nothing was written to the result.
        result.mValue = Make(Quaternion{0, 0, 0, 0}, Vector3{9, 9, 9});
        const float c = 0.5f;
        value.ComputeValue(&result, controller, &c, time);
        return result;
    }

    Ptr<PlaybackController> mParent;
    Ptr<PlaybackController> mChild;
};

TEST_F(BlockingValueTest, TheAdditivePlacementIsLaidOverTheWrappedValueAtTheChoreTime) {
    RecordingValue wrapped(Make(Quaternion{0, 0, 0, 1}, Vector3{0, 0, 2}), false);
    RecordingValue track(Make(ZOntoX(), Vector3{1, 0, 0}), true);
    BlockingValue value;
    // Init ties the value to the child, while the track is evaluated on the child's parent; that
    // is why the fixture links the two.
    value.Init(&wrapped, &track, mChild.Get());
    const ComputedValue<Transform> result = Evaluate(value, mChild.Get(), 0.5f);
    // The wrapped offset (0, 0, 2) is turned by the track's rotation to (2, 0, 0), then the
    // track's (1, 0, 0) is added: (3, 0, 0). Adding without turning would give (1, 0, 2).
    EXPECT_NEAR(result.mValue.mTrans.x, 3.0f, 1e-5f);
    EXPECT_NEAR(result.mValue.mTrans.y, 0.0f, 1e-5f);
    EXPECT_NEAR(result.mValue.mTrans.z, 0.0f, 1e-5f);
    // The wrapped rotation is the identity, so the combined rotation equals the track's own.
    EXPECT_NEAR(result.mValue.mRot.y, ZOntoX().y, 1e-5f);
    EXPECT_NEAR(result.mValue.mRot.w, ZOntoX().w, 1e-5f);
    EXPECT_FLOAT_EQ(result.mContribution, 0.5f) << "the wrapped value's contribution";
    // The wrapped value runs at the time passed in, the track at the parent's mDrivingTime and
    // with the parent as its controller.
    EXPECT_EQ(wrapped.mTime, 0.5f);
    EXPECT_EQ(track.mTime, 3.0f);
    EXPECT_EQ(track.mpController, mParent.Get());
}

TEST_F(BlockingValueTest, APlainPlacementOrNoParentLeavesTheWrappedValue) {
    RecordingValue wrapped(Make(Quaternion{0, 0, 0, 1}, Vector3{0, 0, 2}), false);
    // The same placement as in the test before but without the additive flag, so z stays 2 instead
    // of turning onto x.
    RecordingValue plain(Make(ZOntoX(), Vector3{1, 0, 0}), false);
    BlockingValue value;
    value.Init(&wrapped, &plain, mChild.Get());
    ComputedValue<Transform> result = Evaluate(value, mChild.Get(), 0.5f);
    EXPECT_EQ(result.mValue.mTrans.z, 2.0f);
    EXPECT_EQ(result.mValue.mRot.w, 1.0f);

    // A controller without a parent offers no second clock to evaluate the track at.
    Ptr<PlaybackController> orphan(new PlaybackController());
    RecordingValue additive(Make(ZOntoX(), Vector3{1, 0, 0}), true);
    BlockingValue unparented;
    unparented.Init(&wrapped, &additive, orphan.Get());
    result = Evaluate(unparented, orphan.Get(), 0.5f);
    EXPECT_EQ(result.mValue.mTrans.z, 2.0f);
    EXPECT_EQ(additive.mTime, -1.0f) << "the blocking step is skipped";
    // The orphan is not a member of the fixture, so TearDown does not kill it.
    orphan->Kill();
}

TEST_F(BlockingValueTest, InitTakesTheKindAndAdditiveFlagButNotTheHolderFlag) {
    RecordingValue wrapped(Transform(), true);
    wrapped.mFlags |= kAnimValueHolderOwned | kAnimValueNeedsResort;
    wrapped.SetValueKind(eValueKindMoverTransform);
    BlockingValue value;
    // A null blocking track is accepted; kind, name and flags come from the wrapped value alone.
    value.Init(&wrapped, nullptr, mChild.Get());
    EXPECT_EQ(value.GetValueKind(), eValueKindMoverTransform);
    EXPECT_TRUE(value.mFlags & kAnimValueAdditive);
    EXPECT_FALSE(value.mFlags & kAnimValueHolderOwned);
    EXPECT_FALSE(value.mFlags & kAnimValueNeedsResort);
    EXPECT_EQ(value.mName, Symbol("absoluteNode"));
    EXPECT_EQ(value.GetValueDescription(), GetTypeDescription<Transform>());
    // The flag was set by hand with no holder behind it, so it is taken off again before the local
    // is destroyed.
    wrapped.mFlags &= ~int32_t(kAnimValueHolderOwned);
}

TEST_F(BlockingValueTest, AfterTheEndNothingIsWrittenAndEarlyDestructionIsSafe) {
    RecordingValue wrapped(Make(Quaternion{0, 0, 0, 1}, Vector3{0, 0, 2}), false);
    RecordingValue track(Make(ZOntoX(), Vector3{1, 0, 0}), true);
    // Held on the heap so that it can go while its controller still runs; ending the controller
    // later must not reach the destroyed object.
    auto early = std::make_unique<BlockingValue>();
    early->Init(&wrapped, &track, mChild.Get());
    // Copied while the source is still attached. The copy has to be told of the end in its own
    // right, since its source is gone by then.
    auto copy = std::make_unique<BlockingValue>(*early);
    early.reset(); // destroyed before its controller ends
    BlockingValue value;
    value.Init(&wrapped, &track, mChild.Get());
    // Ending the controller clears both pointers, so an evaluation afterwards reaches neither the
    // wrapped value nor the track.
    mChild->End();
    const ComputedValue<Transform> result = Evaluate(value, mChild.Get(), 0.5f);
    EXPECT_EQ(result.mValue.mTrans.x, 9.0f) << "the preset record is untouched";
    EXPECT_EQ(value.mpValue, nullptr);
    EXPECT_EQ(value.mpBlockingTrack, nullptr);
    EXPECT_EQ(copy->mpValue, nullptr) << "the copy heard the end too";
}

} // namespace blocking_value_test
