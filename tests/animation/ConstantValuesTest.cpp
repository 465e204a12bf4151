// Packed constant rotations and positions: the word forms (by hand and through files), evaluation
// and the damaged range index.
#include "EncodedAnimationValue.h"
#include "common/TypeRegistrationForTests.h"
#include "SkeletonPoseEncoder.h"
#include "animation/Animation.h"
#include "animation/ConstantValues.h"
#include "common/ConsoleCapture.h"
#include "meta/ComputedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace constant_values_test {

// An animation file holding one value of the class whose stored body is `body`.
std::vector<uint8_t> FileWith(TypeDescription* storedClass, TypeDescription* valueType,
                              const std::vector<uint8_t>& body) {
    // The value goes in as a raw pointer and is not deleted here. It carries the body as given, so
    // a test chooses the stored words itself, malformed ones included.
    Animation animation;
    auto* value = new EncodedAnimationValue(storedClass, valueType, body, 0);
    value->mName = Symbol("constant");
    animation.AddValue(value);
    return animation.WriteFileBytes();
}

// Appends each word's four bytes in the host's memory order, with no count or padding between
// them.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        const auto* p = reinterpret_cast<const uint8_t*>(&w);
        out.insert(out.end(), p, p + 4);
    }
    return out;
}

// Copies the bits with memcpy, since reading a float through a uint32_t pointer would break the
// aliasing rules. For example, 1.0f gives 0x3F800000.
uint32_t FloatBits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

class ConstantValuesTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTypesForTests(); }

    // The result belongs to `into`, which must outlive it. It is null when the file does not read,
    // does not hold exactly one value, or holds a value that is not a V.
    template <class V>
    V* Load(const std::vector<uint8_t>& file, Animation& into) {
        if (!into.ReadFileBytes(file.data(), file.size(), "constant.anm") || into.GetValueCount() != 1)
            return nullptr;
        return dynamic_cast<V*>(into.GetValue(0));
    }
};

// A packed word holds x in bits 0 to 9, y in bits 10 to 19, z in bits 20 to 29 and a range index
// in bits 30 and 31. Indexes 0, 1 and 2 mean limits r of 1, 1.5 and 2, and a component q decodes
// as -r + 2r * q / 1023. With range 2, q = 511 gives about -0.002. A word of all ones is an
// escape: three plain floats follow it.
TEST_F(ConstantValuesTest, PositionWordsReadAsPacked) {
    struct Case {
        const char* mpName;
        std::vector<uint8_t> mBody;
        Vector3 mExpected;
    };
    const std::vector<Case> cases = {
        {"escape word and three floats",
         Words({0xFFFFFFFFu, FloatBits(1.25f), FloatBits(-3.0f), FloatBits(0.5f)}),
         {1.25f, -3.0f, 0.5f}},
        {"range 2: x max, y min, z 511",
         Words({(2u << 30) | 1023u | (0u << 10) | (511u << 20)}),
         {2.0f, -2.0f, -2.0f + 4.0f * 511.0f / 1023.0f}},
        {"range 0: middle",
         Words({(0u << 30) | 511u | (511u << 10) | (512u << 20)}),
         {-1.0f + 2.0f * 511.0f / 1023.0f, -1.0f + 2.0f * 511.0f / 1023.0f, -1.0f + 2.0f * 512.0f / 1023.0f}},
        {"range 1: all max", Words({(1u << 30) | 0x3FFFFFFFu}), {1.5f, 1.5f, 1.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Animation animation;
        auto* value = Load<SingleVector3Value>(
            FileWith(GetTypeDescription<SingleVector3Value>(), GetTypeDescription<Vector3>(), c.mBody), animation);
        ASSERT_NE(value, nullptr);
        EXPECT_FLOAT_EQ(value->mValue.x, c.mExpected.x);
        EXPECT_FLOAT_EQ(value->mValue.y, c.mExpected.y);
        EXPECT_FLOAT_EQ(value->mValue.z, c.mExpected.z);
    }
    EXPECT_NEAR(-2.0f + 4.0f * 511.0f / 1023.0f, -0.0020f, 1e-4f);
}

// The first body has range index 3 without being the escape word; the second has the escape word
// but one float instead of three. Either one must fail the whole load, leave the animation without
// values and print one message.
TEST_F(ConstantValuesTest, RangeIndexThreeAndShortBodiesFailTheLoad) {
    for (const std::vector<uint8_t>& body : {Words({(3u << 30) | 5u}), Words({0xFFFFFFFFu, FloatBits(1.0f)})}) {
        const std::vector<uint8_t> file =
            FileWith(GetTypeDescription<SingleVector3Value>(), GetTypeDescription<Vector3>(), body);
        // Shows that the file was written, so the failure below comes from reading it.
        ASSERT_FALSE(file.empty());
        ConsoleCapture capture;
        Animation animation;
        EXPECT_FALSE(animation.ReadFileBytes(file.data(), file.size(), "bad.anm"));
        EXPECT_EQ(animation.GetValueCount(), 0);
        EXPECT_EQ(capture.Count(), 1u);
    }
}

TEST_F(ConstantValuesTest, EncoderPacksPositionWords) {
    // For z, (-0.002 + 2) / 4 * 1023 is 510.99, which rounds to 511.
    EXPECT_EQ(PackPositionWord({2.0f, -2.0f, -0.002f}, 2), (2u << 30) | 1023u | (511u << 20));
    EXPECT_EQ(PackPositionWord({9.0f, -9.0f, 0.0f}, 0), 1023u | (512u << 20)); // clamped; 511.5 rounds up
}

TEST_F(ConstantValuesTest, ValuesRoundTripThroughFiles) {
    Animation animation;
    auto* rotation = new SingleQuaternionValue();
    rotation->mName = Symbol("turn");
    // A turn of 1 radian about z: a quaternion holds the sine and cosine of half the angle.
    rotation->mValue = Quaternion{0.0f, 0.0f, std::sin(0.5f), std::cos(0.5f)};
    auto* position = new SingleVector3Value();
    position->mName = Symbol("place");
    position->mValue = {1.25f, -3.0f, 0.5f};
    animation.AddValue(rotation);
    animation.AddValue(position);
    const std::vector<uint8_t> file = animation.WriteFileBytes();
    Animation read;
    ASSERT_TRUE(read.ReadFileBytes(file.data(), file.size(), "constants.anm"));
    ASSERT_EQ(read.GetValueCount(), 2);
    auto* turn = dynamic_cast<SingleQuaternionValue*>(read.GetValue(0));
    auto* place = dynamic_cast<SingleVector3Value*>(read.GetValue(1));
    ASSERT_NE(turn, nullptr);
    ASSERT_NE(place, nullptr);
    // The sign is dropped because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(Dot(turn->mValue, rotation->mValue)), 1.0f, 1e-4f); // 11-bit angle
    EXPECT_EQ(place->mValue, position->mValue);                               // written in the escape form: exact
    // Written again, the packed rotation stays within its step and the position stays exact.
    const std::vector<uint8_t> again = read.WriteFileBytes();
    Animation reread;
    ASSERT_TRUE(reread.ReadFileBytes(again.data(), again.size(), "constants.anm"));
    auto* turnAgain = dynamic_cast<SingleQuaternionValue*>(reread.GetValue(0));
    auto* placeAgain = dynamic_cast<SingleVector3Value*>(reread.GetValue(1));
    ASSERT_NE(turnAgain, nullptr);
    ASSERT_NE(placeAgain, nullptr);
    EXPECT_NEAR(std::fabs(Dot(turnAgain->mValue, turn->mValue)), 1.0f, 1e-4f);
    EXPECT_EQ(placeAgain->mValue, position->mValue);
}

// The three words all have bits 3 to 13 clear and differ in the bits around them. Those other bits
// must not disturb the result, which is compared exactly.
TEST_F(ConstantValuesTest, PackedRotationWithZeroAngleIsTheIdentity) {
    for (uint32_t word : {0u, 0xFFFFC007u, 0x12340000u | 7u}) {
        Animation animation;
        auto* value = Load<SingleQuaternionValue>(
            FileWith(GetTypeDescription<SingleQuaternionValue>(), GetTypeDescription<Quaternion>(), Words({word})),
            animation);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->mValue, Quaternion{});
    }
}

// A plain value comes back unscaled and passes the contribution on. An additive value is itself
// scaled by the contribution and reports contribution 0: at 0.5, 90 degrees becomes 45 and (2, 4,
// -6) becomes (1, 2, -3). The time does not matter to a constant.
TEST_F(ConstantValuesTest, EvaluationFollowsTheValueContract) {
    SingleQuaternionValue rotation;
    const float half = 3.14159265f / 4.0f; // 90 degrees about z
    rotation.mValue = {0.0f, 0.0f, std::sin(half), std::cos(half)};
    EXPECT_TRUE(rotation.IsConstant());
    const float c = 0.5f;
    ComputedValue<Quaternion> plain;
    rotation.ComputeValue(&plain, nullptr, &c, 3.0f);
    EXPECT_EQ(plain.mValue, rotation.mValue);
    EXPECT_EQ(plain.mContribution, 0.5f);

    rotation.mFlags = kAnimValueAdditive;
    ComputedValue<Quaternion> additive;
    rotation.ComputeValue(&additive, nullptr, &c, 3.0f);
    EXPECT_EQ(additive.mContribution, 0.0f);
    EXPECT_NEAR(additive.mAdditiveValue.z, std::sin(half / 2.0f), 1e-5f);
    EXPECT_NEAR(additive.mAdditiveValue.w, std::cos(half / 2.0f), 1e-5f);

    SingleVector3Value position;
    position.mValue = {2.0f, 4.0f, -6.0f};
    position.mFlags = kAnimValueAdditive;
    EXPECT_TRUE(position.IsConstant());
    ComputedValue<Vector3> moved;
    position.ComputeValue(&moved, nullptr, &c, 0.0f);
    EXPECT_EQ(moved.mAdditiveValue, (Vector3{1.0f, 2.0f, -3.0f}));
    EXPECT_EQ(moved.mContribution, 0.0f);
}

} // namespace constant_values_test
