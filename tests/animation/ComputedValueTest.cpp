/*
 * Exercises computed values through the same meta operation that creates them for the property
 * pass. A test builds a value with CreateComputed, writes the value and contributions straight
 * into the record behind GetValuePtr in place of a mixer, then calls GetWeight or BlendInto and
 * compares a local target with a hand-worked result. Blending moves the target by f = contribution
 * × weight, and the tests pin down how each type applies f. The last two tests cover the state
 * right after creation and repeated installation of the operations.
 */
#include "animation/ComputedValues.h"
#include "core/String.h"
#include "meta/ComputedValue.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// The delete goes through the base pointer, so ComputedValueBase must keep a virtual destructor
// for a derived value to be destroyed correctly.
struct DeleteComputedValue {
    void operator()(ComputedValueBase* value) const { delete value; }
};
using ComputedPtr = std::unique_ptr<ComputedValueBase, DeleteComputedValue>;

// Makes a computed value of T through eMetaOpCreateComputedValue, as the property pass does.
template <class T>
ComputedPtr CreateComputed(const T* initial = nullptr) {
    // Has to run before PerformMetaOperation so that the type has the creation operation. A
    // repeated run changes nothing, so every call can do it and no test depends on another having
    // run first.
    InstallComputedValueOperationBatch();
    MetaCreateComputedValueData data;
    data.mpInitialValue = initial;
    const int32_t answer =
        PerformMetaOperation(nullptr, GetTypeDescription<T>(), nullptr, eMetaOpCreateComputedValue, &data);
    // gtest's ASSERT macros cannot be used in a function that returns a value, so a failure here
    // is recorded and execution goes on. Callers that need a usable pointer assert on it
    // themselves.
    EXPECT_EQ(answer, eOpDone);
    return ComputedPtr(data.mpResult);
}

// The cast is unchecked, so T must be the type given to CreateComputed. The reference points into
// the computed value and is valid only while the ComputedPtr owns it.
template <class T>
ComputedValue<T>& RecordOf(ComputedPtr& value) {
    return *static_cast<ComputedValue<T>*>(value->GetValuePtr());
}

// Uses angle = 2·acos(|w|), giving 0 to 180 degrees; w = 0.7071 gives about 90. The absolute value
// is there because q and -q are the same rotation, and fmin keeps a w rounded slightly above 1
// from making acos return NaN.
float RotationAngleDegrees(const Quaternion& q) {
    return 2.0f * std::acos(std::fmin(1.0f, std::fabs(q.w))) * 180.0f / 3.14159265f;
}

} // namespace

// A float whose mixer produced 5 with contribution 0.3 is taken whole (weight 1); BlendInto still
// moves by contribution × weight. Contribution 0 gives weight 0.
TEST(ComputedValueTest, FloatWeightIsAllOrNothingAndBlendUsesTheContribution) {
    ComputedPtr value = CreateComputed<float>();
    ASSERT_TRUE(value);
    auto& record = RecordOf<float>(value);
    record.mValue = 5.0f;
    record.mContribution = 0.3f;
    EXPECT_EQ(value->GetWeight(), 1.0f);
    float target = 1.0f;
    value->BlendInto(&target, 0.5f);
    // 1 + 0.3 × 0.5 × (5 − 1) = 1.6. Blending by GetWeight's 1 instead of the contribution would
    // give 3.
    EXPECT_FLOAT_EQ(target, 1.6f);

    record.mContribution = 0.0f;
    EXPECT_EQ(value->GetWeight(), 0.0f);
    record.mContribution = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(value->GetWeight(), 1.0f) << "a NaN contribution counts as not 0";
}

// A Transform weighs with the larger contribution and moves translation and rotation apart.
TEST(ComputedValueTest, TransformBlendsTranslationAndRotationByTheirOwnContributions) {
    ComputedPtr value = CreateComputed<Transform>();
    ASSERT_TRUE(value);
    auto& record = RecordOf<Transform>(value);
    Quaternion::SetEuler(record.mValue.mRot, 0.0f, 0.0f, 3.14159265f / 2.0f);
    record.mValue.mTrans = {10.0f, 0.0f, 0.0f};
    record.mContribution = 0.4f;
    record.mRotationContribution = 0.8f;
    EXPECT_FLOAT_EQ(value->GetWeight(), 0.8f);

    Transform target;
    value->BlendInto(&target, 0.8f);
    // Translation uses f = 0.4 × 0.8 = 0.32 of the way to 10, rotation f = 0.8 × 0.8 = 0.64 of the
    // quarter turn, or 57.6 degrees. Both results rely on a default Transform starting at zero
    // translation and no rotation.
    EXPECT_NEAR(target.mTrans.x, 3.2f, 1e-5f);
    EXPECT_NEAR(RotationAngleDegrees(target.mRot), 0.64f * 90.0f, 1e-3f);
}

// The switch-at-half and integer rules, and the continuous types moving linearly.
TEST(ComputedValueTest, BlendRulesPerType) {
    struct BoolCase {
        float mWeight;
        bool mbTaken;
    };
    // The product decides, not the weight alone: 0.6 × 0.9 = 0.54 reaches half and takes the
    // value, 0.6 × 0.8 = 0.48 leaves the target as it was.
    for (const BoolCase& c : {BoolCase{0.9f, true}, BoolCase{0.8f, false}}) {
        ComputedPtr value = CreateComputed<bool>();
        RecordOf<bool>(value).mValue = true;
        RecordOf<bool>(value).mContribution = 0.6f;
        bool target = false;
        value->BlendInto(&target, c.mWeight);
        EXPECT_EQ(target, c.mbTaken) << c.mWeight;
    }

    ComputedPtr text = CreateComputed<String>();
    RecordOf<String>(text).mValue = String("after");
    RecordOf<String>(text).mContribution = 1.0f;
    String name("before");
    // Both calls share one target, so the lower weight must come first. The second call shows that
    // exactly 0.5 already switches.
    text->BlendInto(&name, 0.49f);
    EXPECT_EQ(name, "before");
    text->BlendInto(&name, 0.5f);
    EXPECT_EQ(name, "after");

    ComputedPtr vector = CreateComputed<Vector3>();
    RecordOf<Vector3>(vector).mValue = {4.0f, 8.0f, -4.0f};
    // f = 0.5 × 0.5 = 0.25. These numbers are exact in binary floating point, which is why plain
    // equality works here and in the two cases below.
    RecordOf<Vector3>(vector).mContribution = 0.5f;
    Vector3 position{};
    vector->BlendInto(&position, 0.5f);
    EXPECT_EQ(position, (Vector3{1.0f, 2.0f, -1.0f}));

    ComputedPtr color = CreateComputed<Color>();
    RecordOf<Color>(color).mValue = {1.0f, 1.0f, 1.0f, 1.0f};
    RecordOf<Color>(color).mContribution = 0.25f;
    Color paint{0.0f, 0.0f, 0.0f, 0.0f};
    color->BlendInto(&paint, 1.0f);
    EXPECT_EQ(paint, (Color{0.25f, 0.25f, 0.25f, 0.25f}));

    ComputedPtr polar = CreateComputed<Polar>();
    RecordOf<Polar>(polar).mValue = {2.0f, 3.0f, -1.0f};
    RecordOf<Polar>(polar).mContribution = 0.5f;
    Polar where{0.0f, 1.0f, 1.0f};
    // Each component goes halfway by itself: 0 to 2 gives 1, 1 to 3 gives 2, and 1 to -1 gives 0.
    polar->BlendInto(&where, 1.0f);
    EXPECT_EQ(where, (Polar{1.0f, 2.0f, 0.0f}));
}

// int: target + trunc(f × (value − target)), with the difference in 64 bits and the step saturating,
// so extreme ints and any f give a defined, in-range result.
TEST(ComputedValueTest, IntBlendTruncatesAndSaturates) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        int32_t mTarget;
        int32_t mValue;
        float mF;
        int32_t mExpected;
    };
    // 10 + trunc(1.5) is 11, and trunc(-5.5) is -5, not -6, since truncation goes toward zero.
    // INT_MAX − INT_MIN is 2^32 − 1, which would overflow 32 bits. A step too large for int,
    // infinite ones included, ends at the limit on its side, while a NaN factor leaves the target
    // at 7.
    const Case cases[] = {
        {10, 13, 0.5f, 11},
        {0, -10, 0.55f, -5},
        {INT_MIN, INT_MAX, 1.0f, INT_MAX},
        {INT_MAX, INT_MIN, 1.0f, INT_MIN},
        {0, INT_MAX, 3.0f, INT_MAX},
        {0, -5, kInf, INT_MIN},
        {7, 100, kNaN, 7},
        {7, 100, -kInf, INT_MIN},
    };
    for (const Case& c : cases) {
        ComputedPtr value = CreateComputed<int>();
        RecordOf<int>(value).mValue = c.mValue;
        // With contribution 1 the weight passed to BlendInto is f itself.
        RecordOf<int>(value).mContribution = 1.0f;
        int target = c.mTarget;
        value->BlendInto(&target, c.mF);
        EXPECT_EQ(target, c.mExpected) << c.mTarget << " → " << c.mValue << " by " << c.mF;
    }
}

// Creation: the zero state with the offered value in mValue; the additive value stays neutral.
TEST(ComputedValueTest, CreationStartsAtTheZeroStateWithTheInitialValue) {
    // Differs from both the all-zero and the identity quaternion, so finding it in mValue proves
    // that the offered value was stored.
    const Quaternion turn{0.0f, 0.0f, 1.0f, 0.0f};
    ComputedPtr rotation = CreateComputed<Quaternion>(&turn);
    ASSERT_TRUE(rotation);
    auto& q = RecordOf<Quaternion>(rotation);
    EXPECT_EQ(q.mValue, turn);
    EXPECT_EQ(q.mAdditiveValue, (Quaternion{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(q.mContribution, 0.0f);
    EXPECT_EQ(q.mMixScale, 1.0f);
    EXPECT_EQ(rotation->GetValuePtr(), rotation->GetValuePtrConst());

    ComputedPtr empty = CreateComputed<Quaternion>();
    // With nothing offered, mValue is all zeros and not the identity; only mAdditiveValue starts
    // at the identity.
    EXPECT_EQ(RecordOf<Quaternion>(empty).mValue, (Quaternion{0.0f, 0.0f, 0.0f, 0.0f}));

    ComputedPtr color = CreateComputed<Color>();
    EXPECT_EQ(RecordOf<Color>(color).mValue, (Color{0.0f, 0.0f, 0.0f, 0.0f}));
    // Neutral is not the same as zero for every type: Color's additive value has 1 in its last
    // component, Polar's has 1 in its first.
    EXPECT_EQ(RecordOf<Color>(color).mAdditiveValue, (Color{0.0f, 0.0f, 0.0f, 1.0f}));

    ComputedPtr polar = CreateComputed<Polar>();
    EXPECT_EQ(RecordOf<Polar>(polar).mAdditiveValue, (Polar{1.0f, 0.0f, 0.0f}));

    ComputedPtr transform = CreateComputed<Transform>();
    auto& t = RecordOf<Transform>(transform);
    EXPECT_EQ(t.mValue.mRot, (Quaternion{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(t.mAdditiveValue.mRot, (Quaternion{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(t.mRotationContribution, 0.0f);
    EXPECT_EQ(t.mMixScale, 1.0f);
    // The weight follows the larger of the two contributions, so it is 0 only because both start
    // at 0.
    EXPECT_EQ(transform->GetWeight(), 0.0f);

    const int five = 5;
    ComputedPtr number = CreateComputed<int>(&five);
    EXPECT_EQ(RecordOf<int>(number).mValue, 5);
    // The offered 5 goes to mValue alone; the additive value stays at int's neutral 0.
    EXPECT_EQ(RecordOf<int>(number).mAdditiveValue, 0);
}

// The batch leaves an operation a type installed itself, and a second run changes nothing.
TEST(ComputedValueTest, BatchKeepsExistingOperations) {
    InstallComputedValueOperationBatch();
    // Comparing this pointer after the second run shows that an operation already in place is not
    // replaced.
    const MetaOperation first = GetTypeDescription<float>()->GetOperation(eMetaOpCreateComputedValue);
    ASSERT_NE(first, nullptr);
    InstallComputedValueOperationBatch();
    EXPECT_EQ(GetTypeDescription<float>()->GetOperation(eMetaOpCreateComputedValue), first);
    // Together with float above, these are all the types that the tests here create. The type name
    // in the message tells which one lacks the operation.
    for (TypeDescription* type :
         {GetTypeDescription<Vector3>(), GetTypeDescription<Quaternion>(), GetTypeDescription<Transform>(),
          GetTypeDescription<int>(), GetTypeDescription<bool>(), GetTypeDescription<String>(),
          GetTypeDescription<Color>(), GetTypeDescription<Polar>()})
        EXPECT_NE(type->GetOperation(eMetaOpCreateComputedValue), nullptr) << type->mpName;
}
