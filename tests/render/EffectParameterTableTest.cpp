// The effect parameter table: kinds, the sets the eight interface kinds supply, the named groups and
// the interface mask.
#include "render/EffectParameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the static effect parameter table and the bit sets built over it. Parameters are numbered
// 0 to 229, while a set holds 256 bits in eight 32-bit words, so the top 26 bits belong to no
// parameter. Each interface kind supplies one such set, and a parameter set's interface mask has
// one bit for each kind it touches. The fixture builds the table before every test, and one test
// builds it again to show that nothing changes.
class EffectParameterTableTest : public ::testing::Test {
protected:
    void SetUp() override { BuildEffectParameterTable(); }
};

// Starts from an empty set. Numbers that Set rejects are dropped silently, so a mistyped one would
// give a smaller set and no error.
K3EffectParameters ParamSet(std::initializer_list<int32_t> parameters) {
    K3EffectParameters set;
    for (int32_t p : parameters)
        set.Set(p);
    return set;
}

TEST_F(EffectParameterTableTest, EveryParameterHasANameAndAKind) {
    for (int32_t p = 0; p < kEffectParameterCount; ++p) {
        ASSERT_NE(GetEffectParameterName(p), nullptr) << p;
        EXPECT_NE(GetEffectParameterKind(p), eEffectParamNone) << p;
        // Compares two truth values, so it fails both for a texture kind that IsTextureParameter
        // misses and for a parameter it wrongly accepts.
        EXPECT_EQ(GetEffectParameterKind(p) == eEffectParamTexture, IsTextureParameter(p)) << p;
    }
    EXPECT_EQ(GetEffectParameterName(-1), nullptr);
    EXPECT_EQ(GetEffectParameterName(230), nullptr);
    EXPECT_EQ(GetEffectParameterKind(230), eEffectParamNone);
    EXPECT_STREQ(GetEffectParameterName(49), "sWorldMatrix");
    EXPECT_STREQ(GetEffectParameterName(56), "sWorldViewProjectionMatrixPrev ") << "the trailing blank is kept";
    // Two numbers share this name, so a lookup by name can return only one of them.
    EXPECT_STREQ(GetEffectParameterName(72), GetEffectParameterName(71));
    EXPECT_STREQ(GetEffectParameterName(229), "sSkinningMatrices");
    EXPECT_EQ(GetEffectParameterKind(48), eEffectParamVector);
    EXPECT_EQ(GetEffectParameterKind(80), eEffectParamMatrix);
    EXPECT_EQ(GetEffectParameterKind(81), eEffectParamFloat);
    EXPECT_EQ(GetEffectParameterKind(167), eEffectParamFloat);
    EXPECT_EQ(FindEffectParameter("sMaterialDiffuseColor"), 178);
    EXPECT_EQ(FindEffectParameter("sNothing"), -1);
}

TEST_F(EffectParameterTableTest, InterfaceKindsAreDisjointAndCoverAllButTwo) {
    for (int32_t p = 0; p < kEffectParameterCount; ++p) {
        int32_t owners = 0;
        for (int32_t k = 0; k < kEffectInterfaceKindCount; ++k)
            owners += GetEffectInterfaceParameters(k).Test(p) ? 1 : 0;
        // Counting owners tests both claims at once: 2 would mean overlapping kinds and 0 a gap.
        // Only 167 and 168 are expected to have no owner.
        EXPECT_EQ(owners, (p == 167 || p == 168) ? 0 : 1) << "parameter " << p;
    }
    for (int32_t k = 0; k < kEffectInterfaceKindCount; ++k) {
        for (int32_t p = kEffectParameterCount; p < kEffectParameterBits; ++p)
            EXPECT_FALSE(GetEffectInterfaceParameters(k).Test(p)) << k << " " << p;
    }
    EXPECT_TRUE(GetEffectInterfaceParameters(8).IsEmpty());
    EXPECT_TRUE(GetEffectInterfaceParameters(-1).IsEmpty());
}

TEST_F(EffectParameterTableTest, InterfaceMaskEdgeCases) {
    EXPECT_EQ(GetParameterInterfaceMask(ParamSet({49})), 0x1u);
    // 0xA is bits 1 and 3. Parameter 108 also appears in the set further down whose mask is 0xD,
    // and the only bit the two masks share is 0x8, so 108 belongs to kind 3 and 229 to kind 1.
    EXPECT_EQ(GetParameterInterfaceMask(ParamSet({229, 108})), 0xAu);
    EXPECT_EQ(GetParameterInterfaceMask(ParamSet({167})), 0u);
    K3EffectParameters top = ParamSet({255});
    // 255 is 7 * 32 + 31, the top bit of the last word. The set can hold it, but no kind supplies
    // it, so the mask stays 0.
    EXPECT_EQ(top.mParameters[7], 0x80000000u);
    EXPECT_EQ(GetParameterInterfaceMask(top), 0u);
    EXPECT_EQ(GetParameterInterfaceMask(ParamSet({55, 108, 178})), 0x1u | 0x4u | 0x8u);
    EXPECT_EQ(GetParameterInterfaceMask(kEffectParamsAll), 0xFFu);
}

TEST_F(EffectParameterTableTest, SetOperations) {
    K3EffectParameters set = ParamSet({0, 31, 32, 229});
    // 0 and 31 are the two ends of word 0, and 32 is the lowest bit of word 1.
    EXPECT_EQ(set.mParameters[0], 0x80000001u);
    EXPECT_EQ(set.mParameters[1], 0x1u);
    EXPECT_EQ(set.FindNext(0), 0);
    // The search includes its starting number, so a loop over a set has to continue from the found
    // number plus one. It skips empty words, as from 33 to 229, and gives -1 when nothing is left.
    EXPECT_EQ(set.FindNext(1), 31);
    EXPECT_EQ(set.FindNext(33), 229);
    EXPECT_EQ(set.FindNext(230), -1);
    set.Set(-1);
    set.Set(256);
    EXPECT_EQ(set, ParamSet({0, 31, 32, 229})) << "numbers outside the set change nothing";
    K3EffectParameters other = ParamSet({5});
    other.Union(set);
    EXPECT_TRUE(other.Test(5) && other.Test(229));
    other.Assign(ParamSet({7}));
    EXPECT_EQ(other, ParamSet({7}));
    other.Clear();
    EXPECT_TRUE(other.IsEmpty());
}

TEST_F(EffectParameterTableTest, NamedGroups) {
    EXPECT_EQ(kEffectParamsShadowLight[3], ParamSet({35, 43, 60, 68, 141}));
    EXPECT_EQ(kEffectParamsLight1, ParamSet({14, 17, 18}));
    EXPECT_EQ(kEffectParamsFXAA, ParamSet({217, 218, 219, 220}));
    EXPECT_TRUE(kEffectParamsAfterEffectValues.Test(205) && kEffectParamsAfterEffectValues.Test(220));
    EXPECT_FALSE(kEffectParamsAfterEffectValues.Test(221));
    // The whole last word is set, including bits 230 to 255 that have no parameter, so code
    // walking this set must stop at kEffectParameterCount.
    EXPECT_EQ(kEffectParamsAll.mParameters[7], 0xFFFFFFFFu);
}

TEST_F(EffectParameterTableTest, RebuildingGivesTheSameTablesAndHash) {
    K3EffectParameters before[kEffectInterfaceKindCount];
    for (int32_t k = 0; k < kEffectInterfaceKindCount; ++k)
        before[k] = GetEffectInterfaceParameters(k);
    // Copied by value, as a reference would see the rebuilt table and compare it with itself.
    const K3EffectParameters lights = kEffectParamsLights;
    // The hash is folded into the value passed in, so both runs must start from the same seed.
    uint32_t first = 1;
    HashEffectParameterTable(first);
    BuildEffectParameterTable();
    uint32_t second = 1;
    HashEffectParameterTable(second);
    EXPECT_EQ(first, second);
    for (int32_t k = 0; k < kEffectInterfaceKindCount; ++k)
        EXPECT_EQ(GetEffectInterfaceParameters(k), before[k]) << k;
    EXPECT_EQ(kEffectParamsLights, lights);
    EXPECT_EQ(GetEffectPlatformRow(7)[2], 84);
    EXPECT_EQ(GetEffectPlatformRow(0)[2], 66);
    EXPECT_EQ(GetEffectPlatformRow(9), nullptr);
}

TEST_F(EffectParameterTableTest, LayoutHashBytes) {
    uint32_t hash = 2166136261u;
    HashLayoutWord(hash, 0x01020304u);
    uint32_t bytes = 2166136261u;
    for (uint8_t b : {1, 2, 3, 4})
        bytes = (bytes * 16777619u) ^ b;
    EXPECT_EQ(hash, bytes) << "words are fed most significant byte first";
    // From zero the multiplication contributes nothing, so the result is the character itself:
    // 0xC1 is -63 as a signed byte, or 0xFFFFFFC1. It also shows that the terminating zero is not
    // hashed, since another step would multiply this value.
    uint32_t text = 0;
    HashLayoutText(text, "\xC1");
    EXPECT_EQ(text, 0xFFFFFFC1u) << "characters are sign-extended";
}

} // namespace
