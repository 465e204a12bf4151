/*
 * Checks how animation mixers blend prioritised values of several types into one result, and how
 * they keep their entries, flags and scratch memory in order. The layering tests describe a case
 * as entries plus an expectation and hand it to the fixture, which builds a mixer with a
 * controller and a counting value per entry, computes it and compares. Other tests drive a mixer
 * by hand to watch flags, counts, console lines or the temporary buffer's mark. Controllers and
 * values belong to the fixture and outlive the mixers, which are local to a test or owned by
 * another mixer's entry. Entry changes mark a mixer, and the next computation acts on the mark.
 */
#include "animation/AnimationMixer.h"

#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "animation/TextValues.h"
#include "common/ConsoleCapture.h"
#include "core/FastTempAllocator.h"
#include "core/String.h"
#include "meta/MetaOperation.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "script/ScriptEnum.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A constant value that counts its computations and notes the temporary buffer's fill mark.
template <class T>
class CountingValue final : public SingleValue<T> {
public:
    // The base class depends on T, so mFlags is found only through this->. The additive flag is
    // set here, before the value can reach a mixer.
    CountingValue(const T& value, bool additive) : SingleValue<T>(Symbol("counted"), value) {
        if (additive)
            this->mFlags |= kAnimValueAdditive;
    }
    // The mark is read before the base class computes, so it shows what the calling mixers hold in
    // the temporary buffer at that moment. The value itself is passed on unchanged.
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override {
        ++mCalls;
        mMark = FastTempAllocator::GetMark();
        SingleValue<T>::ComputeValue(result, controller, contribution, time);
    }
    int32_t mCalls = 0;
    // Stays at -1 until the first computation, so a test that compares marks also needs the value
    // to have been reached.
    int32_t mMark = -1;
};

// One entry of a case: its controller's priority, mixer contribution and additive mix, and its value.
template <class T>
struct Entry {
    // The cases fill these fields by position, so their order is part of every table below. {10,
    // 1.0f, 7.0f, false, 0.0f} is priority 10, contribution 1, value 7, not additive, additive mix
    // 0; a shorter list leaves the last two at their defaults.
    int32_t mPriority;
    float mContribution;
    T mValue;
    bool mbAdditive = false;
    float mAdditiveMix = 1.0f;
};

// What a case expects of the result; with mEvaluated at 0 or more, exactly the first mEvaluated
// entries (in the case's order) are computed.
template <class T>
struct Expected {
    // Also filled by position: {7.0f, 1.0f, 2.0f, 1.0f, 2} means value 7, contribution 1, additive
    // result 2, mix scale 1 and the first two entries computed.
    T mValue;
    float mContribution;
    T mAdditive;
    float mMixScale = 1.0f;
    // The default of -1 leaves open which entries were computed.
    int32_t mEvaluated = -1;
};

// The vector's order is the order in which entries are added, which need not be the order of
// priority.
template <class T>
struct MixCase {
    const char* mpName;
    std::vector<Entry<T>> mEntries;
    Expected<T> mExpected;
};

// A NaN on either side makes the comparison false, so it fails a case instead of slipping through.
// For built-in types these overloads must stand before RunCases, because a template does not find
// later ones for them.
bool Near(float a, float b) { return std::fabs(a - b) <= 1e-4f; }
// Integers compare exactly and never pass through float, which could not tell INT_MAX from its
// neighbours.
bool Near(int a, int b) { return a == b; }
bool Near(bool a, bool b) { return a == b; }
bool Near(const String& a, const String& b) { return a == b; }
bool Near(const Vector3& a, const Vector3& b) { return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z); }
// Rotations: q and -q are the same rotation.
bool Near(const Quaternion& a, const Quaternion& b) {
    // The second test is needed because the dot product alone can be 1 for a rotation that is not
    // of unit length: (1, 0, 0, 1) against the identity gives 1, but its own square is 2. The
    // expected side b is taken to be of unit length.
    return std::fabs(std::fabs(Dot(a, b)) - 1.0f) <= 1e-4f && std::fabs(Dot(a, a) - 1.0f) <= 1e-4f;
}
bool Near(const Color& a, const Color& b) {
    return Near(a.r, b.r) && Near(a.g, b.g) && Near(a.b, b.b) && Near(a.a, b.a);
}
bool Near(const Polar& a, const Polar& b) {
    return Near(a.mR, b.mR) && Near(a.mTheta, b.mTheta) && Near(a.mPhi, b.mPhi);
}
bool Near(const Transform& a, const Transform& b) { return Near(a.mRot, b.mRot) && Near(a.mTrans, b.mTrans); }

// These overloads feed failure messages only. std::to_string prints six decimals, so a smaller
// difference looks like equality in the text.
std::string Show(float v) { return std::to_string(v); }
std::string Show(int v) { return std::to_string(v); }
std::string Show(bool v) { return v ? "true" : "false"; }
std::string Show(const String& v) { return std::string("\"") + v.c_str() + "\""; }
std::string Show(const Vector3& v) { return "(" + Show(v.x) + ", " + Show(v.y) + ", " + Show(v.z) + ")"; }
std::string Show(const Quaternion& q) {
    return "(" + Show(q.x) + ", " + Show(q.y) + ", " + Show(q.z) + ", " + Show(q.w) + ")";
}
std::string Show(const Color& c) {
    return "(" + Show(c.r) + ", " + Show(c.g) + ", " + Show(c.b) + ", " + Show(c.a) + ")";
}
std::string Show(const Polar& p) { return "(" + Show(p.mR) + ", " + Show(p.mTheta) + ", " + Show(p.mPhi) + ")"; }
std::string Show(const Transform& t) { return Show(t.mRot) + " " + Show(t.mTrans); }

const Quaternion kIdentity{0.0f, 0.0f, 0.0f, 1.0f};
// A rotation stores the sine and cosine of half its angle, here 45°, and both are 0.70710678.
const Quaternion kTurnZ{0.0f, 0.0f, 0.70710678f, 0.70710678f}; // 90° about z

} // namespace

// Controllers made by a test are let go and purged afterwards; the global list ends as it began.
class AnimationMixerTest : public ::testing::Test {
protected:
    // The count is taken before the test makes a controller, so TearDown compares against what was
    // already there.
    void SetUp() override {
        mBefore = PlaybackController::GetCount();
        InstallAnimMixerOperationBatch();
    }
    void TearDown() override {
        // The mixers were locals of the test body and are gone by now, so no entry points at these
        // values any more.
        mValues.clear();
        for (PlaybackController* c : mHeld) {
            // Every parent link is cut in this loop, before the purge, so the purge does not
            // depend on whether a child or its root comes first.
            c->SetParent(nullptr);
            --c->mRefCount;
        }
        PlaybackController::PurgeUnreferenced();
        // A controller still counted by a leftover entry would survive the purge and show up here.
        EXPECT_EQ(PlaybackController::GetCount(), mBefore);
    }

    // The reference taken by hand keeps the controller alive for the whole test, even when no
    // mixer entry refers to it. TearDown gives it back through mHeld, so callers must not release
    // the returned pointer.
    PlaybackController* Make(int32_t priority, float contribution, float additiveMix = 1.0f) {
        auto* c = new PlaybackController();
        ++c->mRefCount;
        c->SetPriority(priority);
        c->SetMixerContribution(contribution);
        c->SetAdditiveMix(additiveMix);
        mHeld.push_back(c);
        return c;
    }

    template <class T>
    CountingValue<T>* MakeValue(const T& value, bool additive = false) {
        // The deleter casts to the common base of all values, which lets one vector own values of
        // different T. The returned pointer is borrowed and stays usable until TearDown.
        auto* v = new CountingValue<T>(value, additive);
        mValues.emplace_back(v, [](void* p) { delete static_cast<AnimationValueInterfaceBase*>(p); });
        return v;
    }

    // Builds the case's mixer (one controller per entry), computes it once into a record preset
    // with the marker value, and checks the expectations.
    template <class T>
    void RunCases(const std::vector<MixCase<T>>& cases, const T& marker) {
        // Each case gets a new mixer, so neither entries nor flags carry over. A failed ASSERT
        // leaves this function and skips the remaining cases of the table, but the calling test
        // goes on with its next table.
        for (const MixCase<T>& mixCase : cases) {
            SCOPED_TRACE(mixCase.mpName);
            Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(GetTypeDescription<T>());
            ASSERT_TRUE(mixer);
            std::vector<CountingValue<T>*> values;
            for (const Entry<T>& entry : mixCase.mEntries) {
                // The value is stored first because the AddEntry call below reads it back through
                // values.back().
                values.push_back(MakeValue(entry.mValue, entry.mbAdditive));
                ASSERT_TRUE(
                    mixer->AddEntry(Make(entry.mPriority, entry.mContribution, entry.mAdditiveMix), values.back()));
            }
            ComputedValue<T> result;
            // The preset tells a value the mixer wrote from one it left alone. The cases with a
            // contribution below 1e-5 expect exactly this marker back, together with a
            // contribution of 0.
            result.mValue = marker;
            const float one = 1.0f;
            // The mixer is called through the same function as a plain value, with no controller
            // above it and an outer contribution of 1, so the expected contributions come from the
            // entries alone.
            mixer->ComputeValue(&result, nullptr, &one, 0.0f);
            const Expected<T>& expected = mixCase.mExpected;
            EXPECT_TRUE(Near(result.mValue, expected.mValue)) << Show(result.mValue) << " vs " << Show(expected.mValue);
            EXPECT_NEAR(result.mContribution, expected.mContribution, 1e-5f);
            EXPECT_TRUE(Near(result.mAdditiveValue, expected.mAdditive)) << Show(result.mAdditiveValue);
            EXPECT_NEAR(result.mMixScale, expected.mMixScale, 1e-5f);
            // With mEvaluated at 1 and two entries, entry 0 must have been computed and entry 1
            // must not. At -1 the loop condition fails at once and nothing is checked.
            for (int32_t i = 0; expected.mEvaluated >= 0 && i < int32_t(values.size()); ++i)
                EXPECT_EQ(values[size_t(i)]->mCalls > 0, i < expected.mEvaluated) << "entry " << i;
        }
    }

    int32_t mBefore = 0;
    std::vector<PlaybackController*> mHeld;
    std::vector<std::unique_ptr<void, void (*)(void*)>> mValues;
};

// ---- Layering, per type --------------------------------------------------------------------------

TEST_F(AnimationMixerTest, FloatLayersByPriorityContributionAndAdditiveMix) {
    const float marker = 42.0f;
    // Layers fold upwards from the lowest priority, each pulling the result towards itself by its
    // contribution. In the three-layer case the result starts at 0, moves to 0 + 0.5 * (4 - 0) = 2
    // and then to 2 + 0.5 * (8 - 2) = 5. Values of equal priority are averaged first. A lone entry
    // at 0.4 still gives its full 3, because the contribution is reported beside the value and
    // does not scale it.
    RunCases<float>(
        {
            {"one entry keeps its value", {{0, 0.4f, 3.0f}}, {3.0f, 0.4f, 0.0f}},
            {"equal priorities average", {{0, 1.0f, 1.0f}, {0, 1.0f, 3.0f}}, {2.0f, 1.0f, 0.0f}},
            {"a higher layer pulls by its share", {{10, 0.5f, 10.0f}, {5, 1.0f, 0.0f}}, {5.0f, 1.0f, 0.0f}},
            {"a covering layer hides lower values", {{10, 1.0f, 7.0f}, {5, 1.0f, 1.0f}}, {7.0f, 1.0f, 0.0f, 1.0f, 1}},
            {"additive passes a covering layer",
             {{10, 1.0f, 7.0f}, {5, 1.0f, 2.0f, true}},
             {7.0f, 1.0f, 2.0f, 1.0f, 2}},
            {"additive mix 0 blocks it",
             {{10, 1.0f, 7.0f, false, 0.0f}, {5, 1.0f, 2.0f, true}},
             {7.0f, 1.0f, 0.0f, 0.0f, 1}},
            {"additive mix 0.5 halves it",
             {{10, 1.0f, 7.0f, false, 0.5f}, {5, 1.0f, 2.0f, true}},
             {7.0f, 1.0f, 1.0f, 0.5f, 2}},
            {"a contribution below 1e-5 leaves the value", {{0, 0.000005f, 3.0f}}, {marker, 0.0f, 0.0f}},
            {"three layers fold from the lowest",
             {{9, 0.5f, 8.0f}, {5, 0.5f, 4.0f}, {1, 1.0f, 0.0f}},
             {5.0f, 1.0f, 0.0f}},
        },
        marker);
}

TEST_F(AnimationMixerTest, LinearTypesLayerPerMember) {
    // Each component follows the float rule: 0.5 of (10, 0, -10) over zero gives (5, 0, -5). The
    // additive case expects two computed entries, since a covering layer ends the search for
    // ordinary values but not for additive ones.
    RunCases<Vector3>(
        {
            {"equal priorities average", {{0, 1.0f, {1, 0, 2}}, {0, 1.0f, {3, 2, 0}}}, {{2, 1, 1}, 1.0f, {0, 0, 0}}},
            {"a higher layer pulls by its share",
             {{10, 0.5f, {10, 0, -10}}, {5, 1.0f, {0, 0, 0}}},
             {{5, 0, -5}, 1.0f, {0, 0, 0}}},
            {"additive 2 under a covering layer",
             {{10, 1.0f, {1, 1, 1}}, {5, 1.0f, {2, 0, 0}, true}},
             {{1, 1, 1}, 1.0f, {2, 0, 0}, 1.0f, 2}},
        },
        Vector3{9, 9, 9});
    // Colour and radius values take no additive sum: their additive result is the neutral one.
    RunCases<Color>(
        {
            {"equal priorities average",
             {{0, 1.0f, {1, 0, 0, 1}}, {0, 1.0f, {0, 1, 0, 0}}},
             {{0.5f, 0.5f, 0, 0.5f}, 1.0f, {0, 0, 0, 1}}},
            {"a higher layer pulls by its share",
             {{10, 0.5f, {1, 1, 1, 1}}, {5, 1.0f, {0, 0, 0, 0}}},
             {{0.5f, 0.5f, 0.5f, 0.5f}, 1.0f, {0, 0, 0, 1}}},
            {"additive is not summed",
             {{10, 1.0f, {1, 0, 0, 1}}, {5, 1.0f, {0, 1, 0, 0}, true}},
             {{1, 0, 0, 1}, 1.0f, {0, 0, 0, 1}}},
        },
        Color{9, 9, 9, 9});
    // The angles are averaged like plain numbers, 1 and 0 giving 0.5. The neutral additive result
    // has radius 1 and zero angles.
    RunCases<Polar>(
        {
            {"equal priorities average",
             {{0, 1.0f, {2, 1, 0}}, {0, 1.0f, {4, 0, 1}}},
             {{3, 0.5f, 0.5f}, 1.0f, {1, 0, 0}}},
            {"a higher layer pulls by its share",
             {{10, 0.5f, {10, 0, 0}}, {5, 1.0f, {0, 0, 0}}},
             {{5, 0, 0}, 1.0f, {1, 0, 0}}},
        },
        Polar{9, 9, 9});
}

// Differences are taken in 64 bits and float terms saturate, so the int range's ends mix exactly.
TEST_F(AnimationMixerTest, IntLayersTruncateAndSaturate) {
    // The shares are cut one by one: 3 * 0.5 becomes 1 and 4 * 0.5 becomes 2, together 3. Between
    // INT_MIN and INT_MAX lies 4294967295, too much for 32 bits; INT_MIN plus half of that is
    // -0.5, expected as 0. A float rounds INT_MAX up to 2147483648, which no int can hold, so the
    // lone INT_MAX case needs the saturation.
    RunCases<int>(
        {
            {"one entry keeps its value", {{0, 0.4f, 3}}, {3, 0.4f, 0}},
            {"equal priorities truncate each share", {{0, 1.0f, 3}, {0, 1.0f, 4}}, {3, 1.0f, 0}},
            {"a higher layer pulls by its share", {{10, 0.5f, -10}, {5, 1.0f, 0}}, {-5, 1.0f, 0}},
            {"the whole range between layers", {{10, 0.5f, INT_MAX}, {5, 1.0f, INT_MIN}}, {0, 1.0f, 0}},
            {"the top of the range stays", {{0, 1.0f, INT_MAX}}, {INT_MAX, 1.0f, 0}},
            {"additive is not summed", {{10, 1.0f, 1}, {5, 1.0f, 5, true}}, {1, 1.0f, 0}},
        },
        99);
}

TEST_F(AnimationMixerTest, QuaternionLayersStayOnOneSideAndNormalise) {
    // The sum of two unit quaternions points half way between them, so normalising it gives the
    // middle of the 0° to 90° turn.
    const Quaternion half = Normalized(kIdentity + kTurnZ); // 45° about z
    // Added as they are, q and -q would cancel to zero, so one must be flipped to the other's side
    // before the average. Near rejects a result that is not of unit length, which covers the
    // normalising. An additive mix of 0.5 halves the angle, from 90° to 45°, and the neutral
    // additive result is the identity.
    RunCases<Quaternion>(
        {
            {"q and -q give q", {{0, 1.0f, kIdentity}, {0, 1.0f, {0, 0, 0, -1}}}, {kIdentity, 1.0f, kIdentity}},
            {"one layer is normalised", {{0, 0.4f, kTurnZ}}, {kTurnZ, 0.4f, kIdentity}},
            {"a higher layer slerps by its share", {{10, 0.5f, kTurnZ}, {5, 1.0f, kIdentity}}, {half, 1.0f, kIdentity}},
            {"additive rotation passes a covering layer",
             {{10, 1.0f, kIdentity}, {5, 1.0f, kTurnZ, true}},
             {kIdentity, 1.0f, kTurnZ, 1.0f, 2}},
            {"additive mix 0.5 moves it half way",
             {{10, 1.0f, kIdentity, false, 0.5f}, {5, 1.0f, kTurnZ, true}},
             {kIdentity, 1.0f, half, 0.5f, 2}},
        },
        Quaternion{9, 9, 9, 9});
}

TEST_F(AnimationMixerTest, BoolAndStringLayersSwitchAtOneHalf) {
    // Types that cannot be blended take one side whole. The two contributions stand on either side
    // of the limit, and 0.5 itself already belongs to the higher layer.
    RunCases<bool>(
        {
            {"0.5 over false switches", {{10, 0.5f, true}, {5, 1.0f, false}}, {true, 1.0f, false}},
            {"0.49 over false stays", {{10, 0.49f, true}, {5, 1.0f, false}}, {false, 1.0f, false}},
        },
        false);
    // The marker differs from both texts, so a result that was never written would fail either
    // case.
    RunCases<String>(
        {
            {"0.5 over the lower switches",
             {{10, 0.5f, String("up")}, {5, 1.0f, String("down")}},
             {String("up"), 1.0f, String()}},
            {"0.49 over the lower stays",
             {{10, 0.49f, String("up")}, {5, 1.0f, String("down")}},
             {String("down"), 1.0f, String()}},
        },
        String("marker"));
}

// ScriptEnum's mixer (made through its description) is the String mixer, and it takes ScriptEnum
// tracks: the higher layer's enumerator from a contribution of 0.5 on.
TEST_F(AnimationMixerTest, ScriptEnumTracksSwitchInTheTextMixer) {
    // SetUp does not make this call, so it comes before the first request for a mixer by
    // ScriptEnum's description.
    InstallScriptEnumOperations(nullptr);
    Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(GetTypeDescription<ScriptEnum>());
    ASSERT_TRUE(mixer);
    EXPECT_EQ(mixer->GetValueDescription(), GetTypeDescription<String>());
    struct Case {
        float mUpper;
        const char* mpExpected;
    };
    for (const Case& c : {Case{0.5f, "angry"}, Case{0.49f, "calm"}}) {
        // The entries of one round would otherwise stay in the mixer and take part in the next.
        Ptr<AnimationMixerBase> fresh = CreateAnimationMixer(GetTypeDescription<ScriptEnum>());
        ASSERT_TRUE(fresh->AddEntry(Make(10, c.mUpper), MakeValue(ScriptEnum{String("angry")})));
        ASSERT_TRUE(fresh->AddEntry(Make(5, 1.0f), MakeValue(ScriptEnum{String("calm")})));
        // The record holds a ScriptEnum although the mixer's own value type is String; the chosen
        // text arrives in mCurValue.
        ComputedValue<ScriptEnum> result;
        const float one = 1.0f;
        fresh->ComputeValue(&result, nullptr, &one, 0.0f);
        EXPECT_EQ(std::string(result.mValue.mCurValue.c_str()), c.mpExpected) << c.mUpper;
    }
    // The capture has to exist before the refused AddEntry, whose console line is checked below.
    ConsoleCapture capture;
    Ptr<AnimationMixerBase> floats = CreateAnimationMixer(GetTypeDescription<float>());
    EXPECT_FALSE(floats->AddEntry(Make(0, 1.0f), MakeValue(ScriptEnum{String("calm")})))
        << "only the text mixer takes enumerators";
    EXPECT_TRUE(capture.Contains("of another type refused"));
}

TEST_F(AnimationMixerTest, TransformLayersWeighTranslationAndRotation) {
    const Quaternion half = Normalized(kIdentity + kTurnZ);
    // The marker differs from the neutral transform in both rotation and translation, so an
    // overwritten half would be noticed.
    const Transform marker{kTurnZ, {9, 9, 9}};
    // Translation follows the vector rule and rotation the quaternion rule under the same share:
    // at 0.5 the upper layer gives x = 5 and 45°. With an additive mix of 0.5, an additive (90°, x
    // = 2) arrives as (45°, x = 1). With mix 0 the additive entry below is not even computed,
    // which is why that case expects one evaluated entry.
    RunCases<Transform>(
        {
            {"equal priorities average",
             {{0, 1.0f, {kIdentity, {1, 0, 0}}}, {0, 1.0f, {kIdentity, {3, 0, 2}}}},
             {{kIdentity, {2, 0, 1}}, 1.0f, {kIdentity, {0, 0, 0}}}},
            {"q and -q give q",
             {{0, 1.0f, {kIdentity, {0, 0, 0}}}, {0, 1.0f, {{0, 0, 0, -1}, {0, 0, 0}}}},
             {{kIdentity, {0, 0, 0}}, 1.0f, {kIdentity, {0, 0, 0}}}},
            {"a higher layer pulls by its share",
             {{10, 0.5f, {kTurnZ, {10, 0, 0}}}, {5, 1.0f, {kIdentity, {0, 0, 0}}}},
             {{half, {5, 0, 0}}, 1.0f, {kIdentity, {0, 0, 0}}}},
            {"a covering layer hides lower values",
             {{10, 1.0f, {kTurnZ, {1, 0, 0}}}, {5, 1.0f, {kIdentity, {0, 0, 0}}}},
             {{kTurnZ, {1, 0, 0}}, 1.0f, {kIdentity, {0, 0, 0}}, 1.0f, 1}},
            {"additive 2 under it with mix 1",
             {{10, 1.0f, {kIdentity, {1, 0, 0}}}, {5, 1.0f, {kIdentity, {2, 0, 0}}, true}},
             {{kIdentity, {1, 0, 0}}, 1.0f, {kIdentity, {2, 0, 0}}, 1.0f, 2}},
            {"additive mix 0 blocks it",
             {{10, 1.0f, {kIdentity, {1, 0, 0}}, false, 0.0f}, {5, 1.0f, {kIdentity, {2, 0, 0}}, true}},
             {{kIdentity, {1, 0, 0}}, 1.0f, {kIdentity, {0, 0, 0}}, 0.0f, 1}},
            {"additive mix 0.5 halves it",
             {{10, 1.0f, {kIdentity, {1, 0, 0}}, false, 0.5f}, {5, 1.0f, {kTurnZ, {2, 0, 0}}, true}},
             {{kIdentity, {1, 0, 0}}, 1.0f, {half, {1, 0, 0}}, 0.5f, 2}},
            {"a contribution below 1e-5 leaves the value",
             {{0, 0.000005f, {kIdentity, {1, 0, 0}}}},
             {marker, 0.0f, {kIdentity, {0, 0, 0}}}},
        },
        marker);
}

// A lone entry takes a short way; a covering entry over a lower one walks the layers and stops after
// the first: both give the same bits (an unnormalised rotation and signed zeros included).
TEST_F(AnimationMixerTest, LoneTransformEntryMixesAsACoveringLayer) {
    // The last rotation has length zero and so has no direction to normalise to; both ways must
    // treat it alike.
    const Transform values[] = {
        {{0.3f, -0.1f, 0.2f, 0.9f}, {-0.0f, 1.5f, -2.25f}},
        {{-0.0f, 0.0f, -0.0f, 1.0f}, {0.0f, -0.0f, 3.0f}},
        {{0.0f, 0.0f, 0.0f, 0.0f}, {1e-30f, -7.0f, 0.0f}},
    };
    for (const Transform& value : values) {
        Ptr<AnimationMixerBase> lone = CreateAnimationMixer(GetTypeDescription<Transform>());
        Ptr<AnimationMixerBase> walked = CreateAnimationMixer(GetTypeDescription<Transform>());
        ASSERT_TRUE(lone->AddEntry(Make(10, 1.0f), MakeValue(value)));
        ASSERT_TRUE(walked->AddEntry(Make(10, 1.0f), MakeValue(value)));
        // The lower entry differs clearly from the values above, so any trace of it in the result
        // would break the comparison.
        ASSERT_TRUE(walked->AddEntry(Make(5, 1.0f), MakeValue(Transform{kTurnZ, {4.0f, 4.0f, 4.0f}})));
        // Both records start out equal, so fields the mixer leaves alone match as well.
        ComputedValue<Transform> a, b;
        EXPECT_EQ(lone->Compute(&a), walked->Compute(&b));
        EXPECT_EQ(lone->GetActiveCount(), 1);
        // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 for equal.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << value.mTrans.x << " " << value.mRot.x;
    }
}

// ---- Entries, re-sorts and the controller side ---------------------------------------------------

TEST_F(AnimationMixerTest, PausedRootsAreSkippedOnlyWhenAsked) {
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "skipping" : "not skipping");
        Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(GetTypeDescription<float>());
        // The flag belongs to the mixer, not to the controller, so another mixer could still use
        // the same paused controller.
        if (skip)
            mixer->mFlags |= kAnimValueSkipPausedRoots;
        PlaybackController* root = Make(0, 1.0f);
        PlaybackController* child = Make(0, 1.0f);
        child->SetParent(root);
        // Set again once the parent is in place, so the case starts from a contribution of 1 under
        // that root.
        child->SetMixerContribution(1.0f);
        // The root is paused and the child is not, so the mixer has to look up to the root to skip
        // the entry.
        root->mFlags |= PlaybackController::ePaused;
        ASSERT_TRUE(mixer->AddEntry(child, MakeValue(3.0f)));
        ComputedValue<float> result;
        result.mValue = 42.0f;
        EXPECT_FLOAT_EQ(mixer->Compute(&result), skip ? 0.0f : 1.0f);
        // A skipped entry behaves like a missing one: the contribution is 0 and the preset 42
        // stays in the record.
        EXPECT_FLOAT_EQ(result.mValue, skip ? 42.0f : 3.0f);
    }
}

TEST_F(AnimationMixerTest, ContributionZeroGoesInactiveAndComesBack) {
    Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(GetTypeDescription<float>());
    PlaybackController* c = Make(0, 1.0f);
    ASSERT_TRUE(mixer->AddEntry(c, MakeValue(3.0f)));
    // The controller keeps its own list of mixer entries, through which a change of its settings
    // can reach the mixer.
    EXPECT_EQ(c->GetMixerEntries().GetCount(), 1);
    ComputedValue<float> result;
    EXPECT_FLOAT_EQ(mixer->Compute(&result), 1.0f);
    EXPECT_EQ(mixer->GetActiveCount(), 1);

    c->SetMixerContribution(0.0f);
    // The setter only marks the mixer. The entry moves to the inactive list during the next
    // Compute, which is why the counts are read after it.
    EXPECT_TRUE(mixer->mFlags & kAnimValueNeedsResort);
    EXPECT_FLOAT_EQ(mixer->Compute(&result), 0.0f);
    EXPECT_EQ(mixer->GetActiveCount(), 0);
    EXPECT_EQ(mixer->GetInactiveCount(), 1);
    EXPECT_TRUE(mixer->mFlags & kAnimValueEmpty);

    // The entry was parked, not removed, so raising the contribution is enough and nothing has to
    // be added again.
    c->SetMixerContribution(0.5f);
    EXPECT_FLOAT_EQ(mixer->Compute(&result), 0.5f);
    EXPECT_EQ(mixer->GetActiveCount(), 1);
    EXPECT_FALSE(mixer->mFlags & kAnimValueEmpty);
}

// Only changes that can alter the active list or its order mark the mixer.
TEST_F(AnimationMixerTest, ControllerChangesMarkOnlyWhenTheyCross) {
    struct Change {
        const char* mpName;
        void (*mpApply)(PlaybackController*);
        bool mbMarks;
    };
    // Contribution matters to the lists only where an entry becomes active or inactive, so 1 to
    // 0.5 needs no mark, while 0 and NaN do. An additive mix counts once it falls below 1: 0.5
    // marks and 2 does not. A new priority marks even here, where the inner mixer has a single
    // entry.
    const Change changes[] = {
        {"contribution 1 to 0.5", [](PlaybackController* c) { c->SetMixerContribution(0.5f); }, false},
        {"contribution 1 to 0", [](PlaybackController* c) { c->SetMixerContribution(0.0f); }, true},
        {"contribution 1 to NaN", [](PlaybackController* c) { c->SetMixerContribution(NAN); }, true},
        {"additive mix 1 to 0.5", [](PlaybackController* c) { c->SetAdditiveMix(0.5f); }, true},
        {"additive mix 1 to 2", [](PlaybackController* c) { c->SetAdditiveMix(2.0f); }, false},
        {"priority", [](PlaybackController* c) { c->SetPriority(3); }, true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.mpName);
        Ptr<AnimationMixerBase> outer = CreateAnimationMixer(GetTypeDescription<float>());
        AnimationMixerBase* inner = CreateAnimationMixer(GetTypeDescription<float>());
        // With this flag the entry in the outer mixer owns the inner one, so the test keeps a bare
        // pointer and must not delete it.
        inner->mFlags |= kAnimValueHolderOwned;
        PlaybackController* c = Make(0, 1.0f);
        ASSERT_TRUE(outer->AddEntry(Make(0, 1.0f), inner));
        ASSERT_TRUE(inner->AddEntry(c, MakeValue(1.0f)));
        EXPECT_EQ(inner->GetParentMixer(), outer.Get());
        EXPECT_TRUE(outer->mFlags & kAnimValueNeedsResort) << "an entry of a nested mixer marks its parent";
        ComputedValue<float> result;
        // Adding entries has marked the mixers, and this computation clears both marks. Without it
        // a mark seen later could not be traced to the change under test.
        outer->Compute(&result);
        ASSERT_FALSE(outer->mFlags & kAnimValueNeedsResort);
        ASSERT_FALSE(inner->mFlags & kAnimValueNeedsResort);
        // The controller drives an entry of the inner mixer only, yet the outer one must be marked
        // with it or stay unmarked with it.
        change.mpApply(c);
        EXPECT_EQ((inner->mFlags & kAnimValueNeedsResort) != 0, change.mbMarks);
        EXPECT_EQ((outer->mFlags & kAnimValueNeedsResort) != 0, change.mbMarks);
    }
}

TEST_F(AnimationMixerTest, RemovingTheLastEntrySetsEmptyAndLetsTheControllerGo) {
    Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(GetTypeDescription<Transform>());
    PlaybackController* c = Make(0, 1.0f);
    // The count is compared with this reading, not with a fixed number: an entry adds exactly one
    // reference and gives it back on removal.
    const int32_t counted = c->mRefCount;
    ASSERT_TRUE(mixer->AddEntry(c, MakeValue(Transform{kTurnZ, {1, 2, 3}})));
    EXPECT_EQ(c->mRefCount, counted + 1);
    ComputedValue<Transform> result;
    // Computing first puts the entry in the active list, so the removal below has to take it out
    // of there.
    EXPECT_FLOAT_EQ(mixer->Compute(&result), 1.0f);
    EXPECT_FALSE(mixer->mFlags & kAnimValueEmpty);

    // A controller without entries in this mixer yields false, and the existing entry stays.
    EXPECT_FALSE(mixer->RemoveValues(Make(0, 1.0f)));
    EXPECT_TRUE(mixer->RemoveValues(c));
    EXPECT_EQ(c->mRefCount, counted);
    EXPECT_EQ(c->GetMixerEntries().GetCount(), 0);
    ComputedValue<Transform> after;
    EXPECT_FLOAT_EQ(mixer->Compute(&after), 0.0f);
    EXPECT_TRUE(mixer->mFlags & kAnimValueEmpty);
    EXPECT_EQ(after.mContribution, 0.0f);
    // Transforms carry a contribution for rotation beside the general one, and both must be 0 when
    // nothing was mixed.
    EXPECT_EQ(after.mRotationContribution, 0.0f);
}

TEST_F(AnimationMixerTest, ValuesOfAnotherTypeAreRefusedWithOneLine) {
    Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(GetTypeDescription<float>());
    ConsoleCapture capture;
    EXPECT_FALSE(mixer->AddEntry(Make(0, 1.0f), MakeValue(Vector3{1, 2, 3})));
    // Counted straight after the mismatched type, so the single line belongs to that refusal and
    // nothing is claimed about the null and self cases below.
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_TRUE(capture.Contains("of another type refused"));
    EXPECT_EQ(capture.Last().mLevel, kConsoleLevelWarning);
    EXPECT_FALSE(mixer->AddEntry(Make(0, 1.0f), nullptr));
    EXPECT_FALSE(mixer->AddEntry(Make(0, 1.0f), mixer.Get())) << "a mixer is not its own entry";
    // None of the three refusals may leave a half-made entry behind.
    EXPECT_EQ(mixer->GetEntryCount(), 0);
}

// The inner mixer's scratch sits behind the outer one's and is given back before the outer goes on.
TEST_F(AnimationMixerTest, NestedMixersRestoreTheTemporaryMark) {
    Ptr<AnimationMixerBase> outer = CreateAnimationMixer(GetTypeDescription<float>());
    AnimationMixerBase* inner = CreateAnimationMixer(GetTypeDescription<float>());
    inner->mFlags |= kAnimValueHolderOwned;
    // Lowest of the inner mixer's three layers. It records the mark at a time when both mixers
    // hold scratch.
    CountingValue<float>* deepest = MakeValue(0.0f);
    ASSERT_TRUE(inner->AddEntry(Make(9, 0.5f), MakeValue(8.0f)));
    ASSERT_TRUE(inner->AddEntry(Make(5, 0.5f), MakeValue(4.0f)));
    ASSERT_TRUE(inner->AddEntry(Make(1, 1.0f), deepest));
    CountingValue<float>* after = MakeValue(100.0f);
    ASSERT_TRUE(outer->AddEntry(Make(3, 1.0f), inner));
    ASSERT_TRUE(outer->AddEntry(Make(3, 1.0f), after));

    const int32_t mark = FastTempAllocator::GetMark();
    ComputedValue<float> result;
    EXPECT_FLOAT_EQ(outer->Compute(&result), 1.0f);
    // The inner mixer folds 0 to 0.5 * 4 = 2 and then to 2 + 0.5 * (8 - 2) = 5. The outer one
    // averages that with 100, as both entries have priority 3, and gets 52.5.
    EXPECT_FLOAT_EQ(result.mValue, (5.0f + 100.0f) / 2.0f);
    EXPECT_GT(deepest->mMark, after->mMark) << "the inner scratch sits behind the outer";
    // The outer scratch alone already lifts the mark, and the last check wants it back at its
    // starting point once everything is computed.
    EXPECT_GT(after->mMark, mark);
    EXPECT_EQ(FastTempAllocator::GetMark(), mark);
}

// A refused temporary buffer (full or lent out) makes the scratch come from the heap.
TEST_F(AnimationMixerTest, FullTemporaryBufferGivesEqualResults) {
    Ptr<AnimationMixerBase> floats = CreateAnimationMixer(GetTypeDescription<float>());
    Ptr<AnimationMixerBase> transforms = CreateAnimationMixer(GetTypeDescription<Transform>());
    const float values[] = {8.0f, 4.0f, 1.0f, 0.0f};
    const int32_t priorities[] = {9, 9, 5, 1};
    for (int32_t i = 0; i < 4; ++i) {
        // Both mixers share this controller, so they get the same priorities and contributions
        // (0.5, 0.6, 0.7, 0.8). Entry 2 is additive and has an additive mix of 0.5, which brings
        // the additive value and the mix scale into the comparison.
        PlaybackController* c = Make(priorities[i], 0.5f + 0.1f * float(i), i == 2 ? 0.5f : 1.0f);
        ASSERT_TRUE(floats->AddEntry(c, MakeValue(values[i], i == 2)));
        ASSERT_TRUE(
            transforms->AddEntry(c, MakeValue(Transform{i % 2 ? kTurnZ : kIdentity, {values[i], 0, 1}}, i == 2)));
    }
    // Up to eight transform entries mix on the stack: a ninth takes their records to the buffer again.
    CountingValue<Transform>* last = nullptr;
    // Five more entries at priority 1, with contributions from 0.2 to 0.6, bring the transform
    // mixer to nine. The last one made is kept to read its mark.
    for (int32_t i = 4; i < 9; ++i) {
        last = MakeValue(Transform{i % 2 ? kIdentity : kTurnZ, {2.0f, float(i), 0}});
        ASSERT_TRUE(transforms->AddEntry(Make(1, 0.1f * float(i - 2)), last));
    }
    auto computeBoth = [&](ComputedValue<float>& f, ComputedValue<Transform>& t) {
        floats->Compute(&f);
        transforms->Compute(&t);
    };
    ComputedValue<float> f0, f1, f2;
    ComputedValue<Transform> t0, t1, t2;
    const int32_t mark = FastTempAllocator::GetMark();
    computeBoth(f0, t0);
    EXPECT_GT(last->mMark, mark) << "nine entries' records are in the buffer";
    EXPECT_EQ(last->mCalls, 1) << "the lowest layer is mixed";

    // Taking every free byte leaves the mixers no room at all, whatever size they ask for.
    ASSERT_TRUE(FastTempAllocator::Alloc(FastTempAllocator::GetFreeBytes(), 1));
    computeBoth(f1, t1);
    // Still 0 afterwards: the mixers neither took from the full buffer nor gave back bytes that
    // were not theirs.
    EXPECT_EQ(FastTempAllocator::GetFreeBytes(), 0);
    // The filling is given back before the next round, so that round is refused because the buffer
    // is lent out and not because it is full.
    FastTempAllocator::SetMark(mark);

    FastTempAllocator::Acquire();
    computeBoth(f2, t2);
    FastTempAllocator::Release();

    // Exact equality is meant here. Where the scratch lies must not change the arithmetic, so no
    // tolerance is allowed.
    for (const ComputedValue<float>* f : {&f1, &f2}) {
        EXPECT_EQ(f->mValue, f0.mValue);
        EXPECT_EQ(f->mContribution, f0.mContribution);
        EXPECT_EQ(f->mAdditiveValue, f0.mAdditiveValue);
        EXPECT_EQ(f->mMixScale, f0.mMixScale);
    }
    for (const ComputedValue<Transform>* t : {&t1, &t2}) {
        EXPECT_EQ(t->mValue, t0.mValue);
        EXPECT_EQ(t->mAdditiveValue, t0.mAdditiveValue);
        EXPECT_EQ(t->mContribution, t0.mContribution);
        EXPECT_EQ(t->mRotationContribution, t0.mRotationContribution);
        EXPECT_EQ(t->mMixScale, t0.mMixScale);
    }
    // Guards against three rounds that agree merely because nothing was mixed.
    EXPECT_GT(f0.mContribution, 0.0f);
}

// Entries of equal priority stay in the order they first became active (entries added between two
// computations become active newest first); a weight pointer is read at every computation.
TEST_F(AnimationMixerTest, EqualPrioritiesKeepActivationOrderAndWeightsAreReadLive) {
    // A bool layer cannot average, so with equal contributions its last entry decides, which makes
    // the hidden order visible in the result.
    Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(GetTypeDescription<bool>());
    ComputedValue<bool> result;
    ASSERT_TRUE(mixer->AddEntry(Make(0, 1.0f), MakeValue(false)));
    // This computation makes the first entry active before the second is added. Without it the two
    // would form one burst and enter in reverse.
    mixer->Compute(&result);
    ASSERT_TRUE(mixer->AddEntry(Make(0, 1.0f), MakeValue(true)));
    mixer->Compute(&result);
    EXPECT_TRUE(result.mValue) << "the later one is the last of the layer";
    ASSERT_TRUE(mixer->AddEntry(Make(0, 1.0f), MakeValue(false)));
    ASSERT_TRUE(mixer->AddEntry(Make(0, 1.0f), MakeValue(true)));
    // The new pair enters as true, then false, behind the two entries already active, so false is
    // last.
    mixer->Compute(&result);
    EXPECT_FALSE(result.mValue) << "of one burst the first added became active last";

    // The mixer keeps the address, so the weight has to outlive it. Declared before the mixer, it
    // is destroyed after it.
    float weight = 1.0f;
    Ptr<AnimationMixerBase> floats = CreateAnimationMixer(GetTypeDescription<float>());
    ASSERT_TRUE(floats->AddEntry(Make(0, 1.0f), MakeValue(4.0f), &weight));
    ComputedValue<float> value;
    EXPECT_FLOAT_EQ(floats->Compute(&value), 1.0f);
    // A plain write to the variable is enough; no setter is called and no mark is needed for the
    // contribution to become 1 * 0.25.
    weight = 0.25f;
    EXPECT_FLOAT_EQ(floats->Compute(&value), 0.25f);
}

// ---- Creation, description and copies -----------------------------------------------------------

TEST_F(AnimationMixerTest, OperationSevenMakesAMixerPerValueType) {
    struct TypeCase {
        TypeDescription* mpType;
        const char* mpMixerName;
    };
    const TypeCase types[] = {
        {GetTypeDescription<Vector3>(), "AnimationMixer<Vector3>"},
        {GetTypeDescription<Quaternion>(), "AnimationMixer<Quaternion>"},
        {GetTypeDescription<Transform>(), "AnimationMixer<Transform>"},
        {GetTypeDescription<float>(), "AnimationMixer<float>"},
        {GetTypeDescription<int>(), "AnimationMixer<int>"},
        {GetTypeDescription<bool>(), "AnimationMixer<bool>"},
        {GetTypeDescription<String>(), "AnimationMixer<String>"},
        {GetTypeDescription<Color>(), "AnimationMixer<Color>"},
        {GetTypeDescription<Polar>(), "AnimationMixer<Polar>"},
    };
    for (const TypeCase& type : types) {
        SCOPED_TRACE(type.mpMixerName);
        Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(type.mpType);
        ASSERT_TRUE(mixer);
        // Each of these types is its own mixer's value type, unlike ScriptEnum, whose mixer
        // reports String.
        EXPECT_EQ(mixer->GetValueDescription(), type.mpType);
        EXPECT_EQ(mixer->GetMixer(), mixer.Get());
        // No flag is set at creation, not even the empty one, although there are no entries yet;
        // that one appears with a computation.
        EXPECT_EQ(mixer->mFlags, 0);
        EXPECT_EQ(mixer->GetLowestAdditivePriority(), AnimationMixerBase::kNoAdditivePriority);
        TypeDescription* description = mixer->GetTypeDescription();
        ASSERT_TRUE(description);
        EXPECT_EQ(description->GetTypeName(), String(type.mpMixerName));
        EXPECT_TRUE(description->GetMemberDescription("Baseclass_AnimationValueInterfaceBase"));

        // With mFlag at 1 the operation still returns 1 but makes no mixer. A caller therefore has
        // to look at mpResult, since the return value alone does not prove that one was made.
        MetaCreateAnimMixerData refused;
        refused.mFlag = 1;
        MetaOperation operation = type.mpType->GetOperation(eMetaOpCreateAnimMixer);
        ASSERT_TRUE(operation);
        EXPECT_EQ(operation(nullptr, type.mpType, nullptr, &refused), 1);
        EXPECT_EQ(refused.mpResult, nullptr);
    }
    // A null description and a type without a mixer both give null, so callers can test the
    // pointer.
    EXPECT_EQ(CreateAnimationMixer(nullptr), nullptr);
    EXPECT_EQ(CreateAnimationMixer(GetTypeDescription<Symbol>()), nullptr);
}

// A copy starts without entries or parent; the entries stay with the source.
TEST_F(AnimationMixerTest, CopyHasNoEntries) {
    Ptr<AnimationMixerBase> source = CreateAnimationMixer(GetTypeDescription<float>());
    source->mName = Symbol("Alpha");
    source->mFlags |= kAnimValueSkipPausedRoots;
    ASSERT_TRUE(source->AddEntry(Make(0, 1.0f), MakeValue(3.0f)));
    ComputedValue<float> result;
    // After this computation the source counts as filled, so the empty flag seen on the copy is
    // the copy's own.
    source->Compute(&result);

    TypeDescription* description = source->GetTypeDescription();
    // New delivers a constructed object. It is destroyed in place to leave bare memory of the
    // right size, in which CopyConstruct can then build the copy; skipping Destroy would construct
    // over a living object.
    void* memory = description->New();
    ASSERT_TRUE(memory);
    description->Destroy(memory);
    description->CopyConstruct(memory, source.Get());
    auto* copy = static_cast<AnimationMixerBase*>(memory);
    EXPECT_EQ(copy->mName, Symbol("Alpha"));
    // Settings such as this flag and the name travel with the copy, while the empty flag is set to
    // fit its missing entries.
    EXPECT_TRUE(copy->mFlags & kAnimValueSkipPausedRoots);
    EXPECT_TRUE(copy->mFlags & kAnimValueEmpty);
    EXPECT_EQ(copy->GetEntryCount(), 0);
    EXPECT_EQ(copy->GetParentMixer(), nullptr);
    ComputedValue<float> fromCopy;
    EXPECT_FLOAT_EQ(copy->Compute(&fromCopy), 0.0f);
    // The memory came from this description's New, so it goes back through the same description.
    // The source is checked afterwards to show that the copy took none of its entries along.
    description->Delete(copy);
    EXPECT_EQ(source->GetEntryCount(), 1);
    EXPECT_FLOAT_EQ(source->Compute(&result), 1.0f);
}

// An owned nested mixer goes with its entry; a nested mixer deleted by its holder leaves its
// parent's entry first.
TEST_F(AnimationMixerTest, NestedMixersLeaveNoDanglingEntries) {
    Ptr<AnimationMixerBase> outer = CreateAnimationMixer(GetTypeDescription<float>());
    {
        // No owner flag is set here, so the Ptr stays the owner and deletes the mixer at the end
        // of this block, while the outer one still lists it.
        Ptr<AnimationMixerBase> held = CreateAnimationMixer(GetTypeDescription<float>());
        ASSERT_TRUE(held->AddEntry(Make(0, 1.0f), MakeValue(2.0f)));
        ASSERT_TRUE(outer->AddEntry(Make(0, 1.0f), held.Get()));
        EXPECT_EQ(outer->GetEntryCount(), 1);
    }
    EXPECT_EQ(outer->GetEntryCount(), 0);
    ComputedValue<float> result;
    // The outer mixer computes after the nested one is gone, so a pointer left in its lists would
    // be followed here. With no entry left it contributes 0.
    EXPECT_FLOAT_EQ(outer->Compute(&result), 0.0f);
}
