// The camera-following eyes on the engine fixture: the aim for camera places given by hand (measured
// at Hero's "head", named on the second value), the weights of the three values, and a copy.
#include "chore/ProceduralMotionFixture.h"

#include "chore/ProceduralEyes.h"
#include "chore/Procedural_LookAt.h"
#include "meta/TypeDescription.h"

#include <cmath>
#include <memory>

class ProceduralEyesTest : public ProceduralMotionTest {
protected:
    void SetUp() override {
        ProceduralMotionTest::SetUp();
        Place(mpHero, {0, 0, 0});
    }

    // The eyes of Hero, measured at the head.
    void Aim(ProceduralEyes& eyes) {
        eyes.mpHostAgent = mpHero;
        eyes.GetEyeValue(1)->mName = Symbol("head");
    }

    static Quaternion Euler(float xDegrees, float yDegrees) {
        Quaternion q;
        Quaternion::SetEuler(q, xDegrees * 0.017453292f, yDegrees * 0.017453292f, 0.0f);
        return q;
    }
};

TEST_F(ProceduralEyesTest, ValuesStartNamelessWithDefaults) {
    ProceduralEyes eyes;
    ASSERT_EQ(eyes.GetValueCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Procedural_Eyes_Value* value = eyes.GetEyeValue(i);
        ASSERT_EQ(value, eyes.GetValue(i));
        EXPECT_EQ(value->mName, Symbol());
        EXPECT_EQ(value->mFlags, 0);
        EXPECT_EQ(value->mbRamp, i < 2);
        EXPECT_EQ(value->GetValueDescription(), GetTypeDescription<Transform>());
        EXPECT_EQ(value->GetTypeDescription(), GetTypeDescription<Procedural_LookAt_Value>());
    }
    EXPECT_FLOAT_EQ(eyes.GetEyeValue(2)->mFactor, 0.1f);
    EXPECT_FLOAT_EQ(eyes.mLength, 1.0f);
}

// Each row: where the camera is (head at (0, 0.5, 0)) and the expected Euler angles in degrees.
TEST_F(ProceduralEyesTest, AimFollowsTheCameraWithinTheLimits) {
    struct Row {
        const char* mCase;
        Vector3 mCamera;
        float mX, mY;
    };
    const Row rows[] = {
        {"straight ahead", {0, 0.5f, 5}, 0, 0},
        {"exactly above: the upward limit", {0, 5, 0}, -35, 0},
        {"exactly below: the downward limit", {0, -5, 0}, 20, 0},
        {"to the side: the horizontal limit", {5, 0.5f, 0}, 0, 40},
        {"to the other side", {-5, 0.5f, 0}, 0, -40},
        {"within the limits",
         {1, 0.5f + 0.5f, 3},
         -std::atan2(0.5f, std::sqrt(10.0f)) * 57.29578f,
         std::atan2(1.0f, 3.0f) * 57.29578f},
        {"at the eye: level", {0, 0.5f, 0}, 0, 0},
    };
    ProceduralEyes eyes;
    Aim(eyes);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mCase);
        Place(mpCam, row.mCamera);
        const Quaternion aim = eyes.Aim();
        ASSERT_TRUE(IsFinite(aim));
        EXPECT_NEAR(std::fabs(Dot(aim, Euler(row.mX, row.mY))), 1.0f, 1e-5f);
    }
}

// Without a host agent or an eye node the aim is the identity; without a visible scene the eyes look
// at the world origin (here straight below the head: the downward limit).
TEST_F(ProceduralEyesTest, MissingPiecesGiveIdentityOrTheOrigin) {
    Place(mpCam, {0, 0.5f, 5});
    ProceduralEyes noHost;
    EXPECT_EQ(noHost.Aim(), Quaternion());
    ProceduralEyes noEye;
    noEye.mpHostAgent = mpHero;
    EXPECT_EQ(noEye.Aim(), Quaternion());
    ProceduralEyes eyes;
    Aim(eyes);
    mpScene->SetHidden(true);
    EXPECT_NEAR(std::fabs(Dot(eyes.Aim(), Euler(20, 0))), 1.0f, 1e-5f);
    mpScene->SetHidden(false);
}

// Rotation weights: a ramp value c × min(10c, 1), the third value c × its factor; no translation.
TEST_F(ProceduralEyesTest, ValuesWeighTheirContribution) {
    struct Row {
        int32_t mValue;
        float mContribution, mWeight;
    };
    const Row rows[] = {{0, 0.05f, 0.025f}, {1, 0.5f, 0.5f}, {0, 1.0f, 1.0f}, {2, 1.0f, 0.1f}, {2, 0.5f, 0.05f}};
    ProceduralEyes eyes;
    Aim(eyes);
    Place(mpCam, {0, 5, 0});
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.mValue) + " at " + std::to_string(row.mContribution));
        ComputedValue<Transform> out;
        out.mValue.mTrans = Vector3{1, 2, 3};
        eyes.GetEyeValue(row.mValue)->ComputeValue(&out, nullptr, &row.mContribution, 0.0f);
        EXPECT_NEAR(out.mRotationContribution, row.mWeight, 1e-6f);
        EXPECT_FLOAT_EQ(out.mContribution, 0.0f);
        EXPECT_EQ(out.mValue.mTrans, (Vector3{1, 2, 3})) << "the caller's translation stays";
        EXPECT_NEAR(std::fabs(Dot(out.mValue.mRot, Euler(-35, 0))), 1.0f, 1e-5f);
    }
}

// A copy takes the values over; with the source gone the copy still aims (sanitizer build).
TEST_F(ProceduralEyesTest, CopyOutlivesItsSource) {
    Place(mpCam, {5, 0.5f, 0});
    auto source = std::make_unique<ProceduralEyes>();
    Aim(*source);
    source->mThirdValueFactor = 0.3f;
    TypeDescription* type = GetTypeDescription<ProceduralEyes>();
    void* memory = ::operator new(sizeof(ProceduralEyes));
    type->mpFunctions->mpCopyConstruct(memory, source.get());
    auto* copy = static_cast<ProceduralEyes*>(memory);
    source.reset();
    ASSERT_EQ(copy->GetValueCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(copy->GetEyeValue(i)->mpOwner, copy);
    EXPECT_FLOAT_EQ(copy->mThirdValueFactor, 0.3f);
    ComputedValue<Transform> out;
    const float one = 1.0f;
    copy->GetEyeValue(0)->ComputeValue(&out, nullptr, &one, 0.0f);
    EXPECT_NEAR(std::fabs(Dot(out.mValue.mRot, Euler(0, 40))), 1.0f, 1e-5f);
    type->mpFunctions->mpDestroy(copy);
    ::operator delete(memory);
}
