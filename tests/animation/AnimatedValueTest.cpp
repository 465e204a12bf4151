/*
 * Exercises the base classes of animation values on objects made in memory, without an animation
 * file. The first tests read back the flag word and the default answers of the interfaces, then
 * follow a name into a set and a contribution through ComputeValue. The load context is driven as
 * a bump allocator: Allocate and AlignTo32 share the cursor mUsed, so each expected address
 * depends on the calls before it. The last tests cover the type descriptions and the deletion of a
 * value when its Ptr goes.
 */
#include "animation/AnimationValueInterface.h"
#include "animation/KeyframedValue.h"
#include "core/Set.h"
#include "meta/MemberDescription.h"
#include "meta/TypeDescription.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(AnimatedValueTest, SetValueKindStoresTheLowByteOnTop) {
    AnimatedValueInterface<float> value;
    EXPECT_EQ(value.mFlags, 0);
    EXPECT_EQ(value.mName, Symbol());
    value.mFlags = 0x10000;
    // The kind fills bits 24 to 31 and the rest stays: 8 << 24 is 0x8000000, joined with 0x10000.
    value.SetValueKind(8);
    EXPECT_EQ(value.mFlags, 0x8010000);
    // Bit 8 of 0x108 is dropped, leaving 8.
    value.SetValueKind(0x108);
    EXPECT_EQ(value.GetValueKind(), 8);
    EXPECT_EQ(value.mFlags, 0x8010000);
    value.SetValueKind(0xFF);
    // Kind 0xFF sets the sign bit, hence the unsigned comparison; read back it must be 255, not a
    // sign-extended -1.
    EXPECT_EQ(uint32_t(value.mFlags), 0xFF010000u);
    EXPECT_EQ(value.GetValueKind(), 0xFF);
}

TEST(AnimatedValueTest, BaseAnswersAreTheEmptyOnes) {
    AnimatedValueInterface<float> value;
    // A minimum above the maximum describes an empty time range.
    EXPECT_EQ(value.GetMinTime(), 10000.0f);
    EXPECT_EQ(value.GetMaxTime(), 0.0f);
    EXPECT_EQ(value.GetMixer(), nullptr);
    EXPECT_FALSE(value.RemoveValues(nullptr));
    EXPECT_FALSE(value.IsConstant());
    EXPECT_FALSE(value.IsEmpty());
    EXPECT_EQ(value.GetKeyData(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(value.GetValueDescription(), GetTypeDescription<float>());
    EXPECT_EQ(value.GetAnimatedValueInterface(), &value);
    ComputedValue<float> out;
    // 5 is a marker that a write would replace.
    out.mValue = 5.0f;
    const float one = 1.0f;
    value.ComputeValue(&out, nullptr, &one, 0.0f);
    EXPECT_EQ(out.mValue, 5.0f) << "the typed interface evaluates to nothing";

    KeyframedValueInterface keyed;
    EXPECT_EQ(keyed.GetNumKeys(), 0);
    EXPECT_EQ(keyed.GetSample(0), nullptr);
    EXPECT_EQ(keyed.GetValueDescription(), nullptr);
    EXPECT_FALSE(keyed.TestFlags(-1));
    EXPECT_EQ(keyed.GetValueKind(), 0);
}

TEST(AnimatedValueTest, CollectNamesSkipsHomogeneousValues) {
    Set<Symbol> names;
    AnimatedValueInterface<float> value(Symbol("Alpha"));
    value.CollectNames(&names);
    // The second pass adds the same Symbol, which the set keeps once.
    value.CollectNames(&names);
    EXPECT_EQ(names.size(), 1u);
    AnimatedValueInterface<float> pose(Symbol("Pose"));
    pose.mFlags |= kAnimValueHomogeneous;
    pose.CollectNames(&names);
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names.count(Symbol("Pose")), 0u);
}

TEST(AnimatedValueTest, ContributionPassesThroughUnclamped) {
    KeyframedValue<float> track;
    track.AddKey(0.0f, 2.0f);
    ComputedValue<float> out;
    // 3 lies outside 0 to 1, so a clamp anywhere on the way would show.
    const float three = 3.0f;
    track.ComputeValue(&out, nullptr, &three, 0.0f);
    EXPECT_EQ(out.mValue, 2.0f);
    EXPECT_EQ(out.mContribution, 3.0f);
    EXPECT_EQ(out.mMixScale, 1.0f) << "keyed values leave the mix scale alone";
}

TEST(AnimatedValueTest, LoadContextHandsOutAlignedBlocksInsideTheBuffer) {
    alignas(32) uint8_t buffer[64] = {};
    AnimationLoadContext context;
    context.mpKeyBuffer = buffer;
    context.mKeyBufferSize = 64;
    EXPECT_EQ(context.Allocate(5), buffer);
    // 5 rounds up to 8, so the second block starts at 8 and the cursor stops at 16.
    EXPECT_EQ(context.Allocate(5), buffer + 8);
    EXPECT_EQ(context.mUsed, 16);
    context.AlignTo32();
    EXPECT_EQ(context.mUsed, 32);
    context.AlignTo32();
    EXPECT_EQ(context.mUsed, 32);
    EXPECT_EQ(context.Allocate(32), buffer + 32);
    EXPECT_EQ(context.mUsed, 64);
    context.AlignTo32();
    EXPECT_EQ(context.mUsed, 64);
}

// A request past the end of the buffer gets nothing and takes nothing.
TEST(AnimatedValueTest, LoadContextNeverPassesTheBufferEnd) {
    uint8_t buffer[20] = {};
    AnimationLoadContext context;
    context.mpKeyBuffer = buffer;
    context.mKeyBufferSize = 20;
    // 17 bytes fit, but rounding gives 24, so the cursor is held at 20.
    EXPECT_EQ(context.Allocate(17), buffer);
    EXPECT_EQ(context.mUsed, 20) << "the rounding stops at the end";
    EXPECT_EQ(context.Allocate(1), nullptr);
    context.mUsed = 4;
    // From 4, 16 bytes remain: 17 is one too many, and INT32_MAX would overflow if added to the
    // cursor.
    for (int32_t size : {17, -1, INT32_MAX})
        EXPECT_EQ(context.Allocate(size), nullptr) << size;
    EXPECT_EQ(context.mUsed, 4);
    // The next multiple of 32 is past the 20 bytes.
    context.AlignTo32();
    EXPECT_EQ(context.mUsed, 20) << "alignment stops at the end too";

    AnimationLoadContext empty;
    EXPECT_EQ(empty.Allocate(0), nullptr);
    EXPECT_FALSE(empty.mpStream);
}

TEST(AnimatedValueTest, InterfaceDescriptions) {
    TypeDescription* base = GetTypeDescription<AnimationValueInterfaceBase>();
    EXPECT_EQ(base->GetTypeName(), "AnimationValueInterfaceBase");
    ASSERT_NE(base->GetMemberDescription("mName"), nullptr);
    ASSERT_NE(base->GetMemberDescription("mFlags"), nullptr);
    EXPECT_EQ(base->New(), nullptr) << "abstract";
    TypeDescription* typed = GetTypeDescription<AnimatedValueInterface<float>>();
    ASSERT_NE(typed->mpFirstMember, nullptr);
    EXPECT_STREQ(typed->mpFirstMember->mpName, "Baseclass_AnimationValueInterfaceBase");
    EXPECT_TRUE(GetTypeDescription<KeyframedValueInterface>()->mFlags & kTypeNotSerialized);
}

// The Ptr hook deletes only values that belong to their holder.
struct AvCounted : AnimatedValueInterface<float> {
    explicit AvCounted(int32_t* deaths) : mpDeaths(deaths) {}
    ~AvCounted() override { ++*mpDeaths; }
    int32_t* mpDeaths;
};

TEST(AnimatedValueTest, HolderOwnedValuesDieWithTheirPtr) {
    int32_t deaths = 0;
    // A stack object, which a holder must not delete.
    AvCounted kept(&deaths);
    { Ptr<AnimationValueInterfaceBase> holder(&kept); }
    EXPECT_EQ(deaths, 0);
    auto* owned = new AvCounted(&deaths);
    owned->mFlags |= kAnimValueHolderOwned;
    { Ptr<AnimationValueInterfaceBase> holder(owned); }
    EXPECT_EQ(deaths, 1);
}

} // namespace
