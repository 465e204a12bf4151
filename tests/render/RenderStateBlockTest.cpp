// Render state blocks: the packed layout, field access, the blend presets, the derived effect
// features, the layout hash, the block's description and the BlendMode enumeration.
#include "common/ConsoleCapture.h"
#include "common/TypeRegistrationForTests.h"
#include "core/CRC32.h"
#include "core/FileMemory.h"
#include "core/String.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeVersionRecord.h"
#include "render/BlendMode.h"
#include "render/K3RenderStateBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Rsb = K3RenderStateBlock;

class RenderStateBlockTest : public ::testing::Test {
protected:
    // The layout has to be set up before fields are read or written, since the tests below depend
    // on its words, shifts and masks as well as on the default block.
    void SetUp() override { K3RenderStateBlock::InitLayout(); }

    // Every field at a value of its own (fits its width), so a stray write shows.
    static Rsb Distinct() {
        Rsb block;
        // The value wraps to the field's width, as an over-wide one would be cut. A four-bit field
        // at index 19, for example, would get 20 & 15 = 4.
        for (int32_t f = 0; f < Rsb::eRSFieldCount; ++f)
            Rsb::SetField(block, f, uint32_t(f + 1) & ((1u << Rsb::GetFieldWidth(f)) - 1));
        return block;
    }
};

TEST_F(RenderStateBlockTest, FieldsPackIntoThreeWordsWithoutCrossingWordEdges) {
    // Word, bit position and width are written out as plain numbers, so the test does not repeat
    // the layout's own arithmetic.
    struct Place {
        int32_t mField, mWord, mShift, mWidth;
    };
    const Place places[] = {
        {Rsb::eRSDefaultMarker, 0, 0, 1}, {Rsb::eRSZFunc, 0, 4, 4},        {Rsb::eRSAlphaRef, 0, 16, 8},
        {Rsb::eRSSrcBlend, 0, 28, 4}, // 28 + 4 = 32 still fits
        {Rsb::eRSDestBlend, 1, 0, 4},     {Rsb::eRSStencilPass, 1, 27, 3}, {Rsb::eRSStencilFunc, 2, 0, 3},
        {Rsb::eRSStencilRef, 2, 3, 8},    {Rsb::eRSStencilMask, 2, 11, 8}, {Rsb::eRSStencilWriteMask, 2, 19, 8},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.mField);
        EXPECT_EQ(Rsb::GetFieldWord(p.mField), p.mWord);
        EXPECT_EQ(Rsb::GetFieldShift(p.mField), p.mShift);
        // The mask is already shifted into place. For eRSAlphaRef, eight bits at shift 16, it is
        // 0x00FF0000.
        EXPECT_EQ(Rsb::GetFieldMask(p.mField), ((1u << p.mWidth) - 1) << p.mShift);
    }
    int32_t total = 0;
    // Collects the bits claimed so far in each word. A field whose mask meets bits already taken
    // overlaps an earlier field.
    uint32_t used[Rsb::kWordCount] = {};
    for (int32_t f = 0; f < Rsb::eRSFieldCount; ++f) {
        total += Rsb::GetFieldWidth(f);
        EXPECT_EQ(used[Rsb::GetFieldWord(f)] & Rsb::GetFieldMask(f), 0u) << "field " << f << " overlaps";
        used[Rsb::GetFieldWord(f)] |= Rsb::GetFieldMask(f);
    }
    // 89 is 32 + 30 + 27. The second word stops at bit 30 because eRSStencilFunc needs three bits
    // and would end at 33, so it starts the third word and two bits stay unused.
    EXPECT_EQ(total, 89);
}

TEST_F(RenderStateBlockTest, DefaultAllOnesAndAllZeroBlocks) {
    // One entry per field, in field index order, so inserting or moving a field shifts this table
    // too.
    const uint32_t defaults[Rsb::eRSFieldCount] = {1,  0, 1, 0, 4, 2, 0, 0, 1, 0, 0, 1, 2, 1,
                                                   15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Rsb fresh;
    for (int32_t f = 0; f < Rsb::eRSFieldCount; ++f) {
        EXPECT_EQ(Rsb::GetField(Rsb::GetDefault(), f), defaults[f]) << "field " << f;
        EXPECT_EQ(Rsb::GetField(fresh, f), defaults[f]) << "a new block copies the default, field " << f;
        // An all-ones block holds the largest value of each field, which is 2 to the power of its
        // width, less one.
        EXPECT_EQ(Rsb::GetField(Rsb::GetAllOnes(), f), (1u << Rsb::GetFieldWidth(f)) - 1) << "field " << f;
        EXPECT_EQ(Rsb::GetField(Rsb::GetAllZero(), f), 0u);
    }
    EXPECT_EQ(Rsb::GetField(Rsb::GetAllOnes(), Rsb::eRSStencilRef), 255u);
}

TEST_F(RenderStateBlockTest, OverWideValuesNeverReachTheNeighbours) {
    // Sets each field in turn and then reads all of them, so a write that spills into a neighbour
    // is reported with both field numbers.
    for (int32_t f = 0; f < Rsb::eRSFieldCount; ++f) {
        Rsb block = Distinct();
        const Rsb before = block;
        Rsb::SetField(block, f, 0xFFFFFFFFu);
        for (int32_t g = 0; g < Rsb::eRSFieldCount; ++g) {
            // The field that was set keeps only as many ones as it has bits; the others must read
            // as they did before.
            const uint32_t expected = g == f ? (1u << Rsb::GetFieldWidth(f)) - 1 : Rsb::GetField(before, g);
            EXPECT_EQ(Rsb::GetField(block, g), expected) << "set " << f << ", read " << g;
        }
    }
    Rsb block = Distinct();
    const Rsb before = block;
    // The valid indices are 0 to 26. One past the end, a negative index and a far larger one are
    // each ignored by the setters, and reading field 27 below gives 0.
    Rsb::SetField(block, Rsb::eRSFieldCount, 1);
    Rsb::SetField(block, -1, 1);
    Rsb::SetFieldAll(block, 99);
    EXPECT_EQ(block, before) << "indices outside 0..26 change nothing";
    EXPECT_EQ(Rsb::GetField(block, 27), 0u);
}

TEST_F(RenderStateBlockTest, SetFieldAllAndMergeWorkOnWholeFields) {
    // The mask is itself a state block. SetFieldAll fills a field with ones to select it, and
    // fields left at zero are not selected.
    Rsb mask = Rsb::GetAllZero();
    Rsb::SetFieldAll(mask, Rsb::eRSAlphaRef);
    Rsb::SetFieldAll(mask, Rsb::eRSStencilMask);
    const Rsb base = Distinct();
    // The overlay is zero outside the fields set here, so a merge that took an unselected field
    // would usually show up as a lost base value.
    Rsb overlay = Rsb::GetAllZero();
    Rsb::SetField(overlay, Rsb::eRSAlphaRef, 200);
    Rsb::SetField(overlay, Rsb::eRSStencilMask, 7);
    Rsb::SetField(overlay, Rsb::eRSZFunc, 8); // outside the mask: not taken
    // Takes the overlay's bits where the mask has ones and the base's bits elsewhere.
    const Rsb merged = Rsb::Merge(base, overlay, mask);
    for (int32_t f = 0; f < Rsb::eRSFieldCount; ++f) {
        uint32_t expected = Rsb::GetField(base, f);
        if (f == Rsb::eRSAlphaRef)
            expected = 200;
        if (f == Rsb::eRSStencilMask)
            expected = 7;
        EXPECT_EQ(Rsb::GetField(merged, f), expected) << "field " << f;
    }
}

// The ten presets (and an unknown kind) with and without forceAlpha, from a block whose other
// fields, separate-alpha fields and comparison values are set to something else.
TEST_F(RenderStateBlockTest, BlendPresetsWriteOnlyAlphaTestAndBlendFields) {
    // The columns follow the order of the written table further down. The two lists are matched by
    // position and have to change together.
    struct Expect {
        uint32_t mTest, mFunc, mRef, mBlend, mOp, mSrc, mDst;
    };
    // No field is 32 bits wide, so this marker cannot be mistaken for a real expected value.
    constexpr uint32_t kKeep = 0xFFFFFFFFu; // the field keeps its value
    // Switching everything off writes just the two enable fields. The comparison, operation and
    // factors stay as they were.
    const Expect off = {0, kKeep, kKeep, 0, kKeep, kKeep, kKeep};
    const Expect alpha = {0, kKeep, kKeep, 1, 1, 5, 6};
    const Expect alphaAlphaTest = {1, 5, 127, 1, 1, 5, 6};
    const Expect alphaTest = {1, 5, 127, 0, kKeep, kKeep, kKeep};
    const Expect invAlphaTest = {1, 2, 128, 0, kKeep, kKeep, kKeep};
    const Expect add = {0, kKeep, kKeep, 1, 1, 2, 2};
    const Expect multiply = {0, kKeep, kKeep, 1, 1, 9, 1};
    const Expect invMultiply = {0, kKeep, kKeep, 1, 1, 1, 4};
    const Expect alphaAdd = {0, kKeep, kKeep, 1, 1, 5, 2};
    // Differs from alphaAdd only in the blend operation, 3 in place of 1.
    const Expect alphaSubtract = {0, kKeep, kKeep, 1, 3, 5, 2};
    struct Case {
        int32_t mKind;
        Expect mPlain, mForced;
    };
    // Forcing alpha changes three presets: Normal becomes Alpha, AlphaTest becomes AlphaAlphaTest
    // and Add becomes AlphaAdd. The others give the same result either way, and both the unknown
    // kind 10 and eDefault act like Normal without forcing.
    const Case cases[] = {
        {BlendMode::eNormal, off, alpha},
        {BlendMode::eAlpha, alpha, alpha},
        {BlendMode::eAlphaAlphaTest, alphaAlphaTest, alphaAlphaTest},
        {BlendMode::eAlphaTest, alphaTest, alphaAlphaTest},
        {BlendMode::eInvAlphaTest, invAlphaTest, invAlphaTest},
        {BlendMode::eAdd, add, alphaAdd},
        {BlendMode::eMultiply, multiply, multiply},
        {BlendMode::eInvMultiply, invMultiply, invMultiply},
        {BlendMode::eAlphaAdd, alphaAdd, alphaAdd},
        {BlendMode::eAlphaSubtract, alphaSubtract, alphaSubtract},
        {10, off, off},
        {BlendMode::eDefault, off, off},
    };
    const int32_t written[] = {Rsb::eRSAlphaTestEnable, Rsb::eRSAlphaFunc, Rsb::eRSAlphaRef, Rsb::eRSBlendEnable,
                               Rsb::eRSBlendOp,         Rsb::eRSSrcBlend,  Rsb::eRSDestBlend};
    for (const Case& c : cases) {
        for (bool force : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << c.mKind << " forceAlpha " << force);
            Rsb block = Distinct();
            // Both enables start at 1, so a preset that should switch one off has to write the 0
            // itself. Starting from 0, a forgotten write would pass unseen.
            Rsb::SetField(block, Rsb::eRSAlphaTestEnable, 1);
            Rsb::SetField(block, Rsb::eRSBlendEnable, 1);
            const Rsb before = block;
            Rsb::SetBlendPreset(block, c.mKind, force);
            const Expect& e = force ? c.mForced : c.mPlain;
            const uint32_t values[] = {e.mTest, e.mFunc, e.mRef, e.mBlend, e.mOp, e.mSrc, e.mDst};
            for (int32_t f = 0; f < Rsb::eRSFieldCount; ++f) {
                // A field is expected to be unchanged unless it is in the written list and the
                // preset gives it a real value. This covers both the fields presets never touch
                // and the kKeep entries.
                uint32_t expected = Rsb::GetField(before, f);
                for (size_t i = 0; i < std::size(written); ++i) {
                    if (written[i] == f && values[i] != kKeep)
                        expected = values[i];
                }
                EXPECT_EQ(Rsb::GetField(block, f), expected) << "field " << f;
            }
        }
    }
}

TEST_F(RenderStateBlockTest, SwitchingOffTheAlphaTestKeepsItsComparison) {
    Rsb block;
    // The first preset stores comparison 5 and reference 127. The second clears only the enable,
    // so both values are still there for whoever turns the test on again.
    Rsb::SetBlendPreset(block, BlendMode::eAlphaTest, false);
    EXPECT_EQ(Rsb::GetField(block, Rsb::eRSBlendEnable), 0u);
    Rsb::SetBlendPreset(block, BlendMode::eAlpha, false);
    EXPECT_EQ(Rsb::GetField(block, Rsb::eRSAlphaTestEnable), 0u);
    EXPECT_EQ(Rsb::GetField(block, Rsb::eRSAlphaFunc), 5u);
    EXPECT_EQ(Rsb::GetField(block, Rsb::eRSAlphaRef), 127u);
}

TEST_F(RenderStateBlockTest, EffectFeaturesFollowAlphaTestAndSourceAlphaBlending) {
    struct Case {
        const char* mName;
        uint32_t mTest, mBlend, mSrc, mDst, mSrcAlpha, mDstAlpha;
        uint32_t mExpected;
    };
    // The blend feature needs blending enabled and a factor that uses source alpha, 5 or 6 in
    // these rows, in the colour or the separate alpha fields. The second row has the factor
    // without the enable and the sixth has the enable without such a factor; both give nothing.
    const Case cases[] = {
        {"nothing", 0, 0, 2, 1, 0, 0, 0},
        {"source alpha without blending", 0, 0, 5, 1, 0, 0, 0},
        {"source alpha blended", 0, 1, 5, 1, 0, 0, Rsb::kFeatureAlphaBlend},
        {"inverse source alpha as destination", 0, 1, 2, 6, 0, 0, Rsb::kFeatureAlphaBlend},
        {"separate alpha factor", 0, 1, 2, 1, 0, 5, Rsb::kFeatureAlphaBlend},
        {"blended without alpha factors", 0, 1, 2, 2, 9, 1, 0},
        {"alpha test", 1, 0, 5, 6, 0, 0, Rsb::kFeatureAlphaTest},
        {"both", 1, 1, 5, 6, 0, 0, Rsb::kFeatureAlphaTest | Rsb::kFeatureAlphaBlend},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh default block, so no factor is left over from the row
        // before.
        Rsb block;
        Rsb::SetField(block, Rsb::eRSAlphaTestEnable, c.mTest);
        Rsb::SetField(block, Rsb::eRSBlendEnable, c.mBlend);
        Rsb::SetField(block, Rsb::eRSSrcBlend, c.mSrc);
        Rsb::SetField(block, Rsb::eRSDestBlend, c.mDst);
        Rsb::SetField(block, Rsb::eRSSrcBlendAlpha, c.mSrcAlpha);
        Rsb::SetField(block, Rsb::eRSDestBlendAlpha, c.mDstAlpha);
        EXPECT_EQ(Rsb::GetEffectFeatures(block), c.mExpected) << c.mName;
    }
    // The rows above compare against the named constants and would not notice if those moved, so
    // the bit positions are pinned here as numbers.
    EXPECT_EQ(Rsb::kFeatureAlphaBlend, 1u << 19);
    EXPECT_EQ(Rsb::kFeatureAlphaTest, 1u << 20);
}

// Pinned: the hash goes into every effect binary, so a changed layout must show here.
TEST_F(RenderStateBlockTest, LayoutHashContinuesFnv1OverTheWidths) {
    // This is the standard 32-bit FNV offset basis, the usual starting value for the hash.
    uint32_t hash = 2166136261u;
    // The hash is passed by reference and updated in place, which lets a caller chain the layout
    // onto data hashed earlier.
    Rsb::HashLayout(hash);
    EXPECT_EQ(hash, 0x5166C852u);
    uint32_t other = 0;
    Rsb::HashLayout(other);
    EXPECT_NE(other, hash) << "the hash continues from the value given";
}

TEST_F(RenderStateBlockTest, DescriptionHasOneWordArrayMember) {
    TypeDescription* description = GetTypeDescription<K3RenderStateBlock>();
    EXPECT_EQ(std::string(description->GetTypeName().c_str()), "K3RenderStateBlock");
    // Three words of four bytes, with nothing else stored in the block.
    EXPECT_EQ(description->mSize, 12);
    MemberDescription* member = description->mpFirstMember;
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->mpName, "mData");
    EXPECT_STREQ(member->GetMemberTypeDescription()->mpName, "SArray<unsigned int,3>");
    EXPECT_EQ(member->GetMemberTypeDescription()->mSize, 12);
    EXPECT_EQ(member->mpNext, nullptr);
    // Cleaning removes the space inside "unsigned int", so the version CRC is taken over a text
    // that differs from the type name checked above.
    const char* cleaned = "SArray<unsignedint,3>";
    EXPECT_EQ(GetTypeVersionRecord(member->GetMemberTypeDescription())->mVersionCrc, CRC32(0, cleaned, strlen(cleaned)))
        << "the array's version CRC is that of its cleaned name alone";

    // Memory from mpNew goes back through mpDelete of the same description, after the check that
    // its contents equal the default block.
    void* made = description->mpFunctions->mpNew();
    EXPECT_EQ(*static_cast<Rsb*>(made), Rsb::GetDefault()) << "a block made through its description is the default";
    description->mpFunctions->mpDelete(made);
}

TEST_F(RenderStateBlockTest, SerialisesAsItsThreeWordsInOrder) {
    RegisterTypesForTests();
    Rsb block = Distinct();
    FileMemory file;
    {
        // The writer has its own scope and is closed inside it, so the file holds everything
        // before its size is taken and its bytes are read.
        MetaStream stream;
        ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
        ASSERT_TRUE(stream.SetWriteMagic(kMetaMagicSymbolPlain));
        EXPECT_NE(PerformMetaOperation(&block, GetTypeDescription<Rsb>(), nullptr, eMetaOpSerialize, &stream),
                  eOpFailed);
        ASSERT_EQ(stream.Close(), 1);
    }
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    ASSERT_GE(bytes.size(), 12u);
    uint32_t words[3];
    // The stream writes a header ahead of the block, so the words are taken from the last 12 bytes
    // and the test does not depend on the header's length. Copying into an array also avoids
    // reading words from an unaligned address.
    memcpy(words, bytes.data() + bytes.size() - 12, 12);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(words[i], block.mData[i]) << "word " << i;

    file.Seek(0, FileInterface::kSeekStart);
    MetaStream reader;
    ASSERT_TRUE(reader.OpenFile(&file, MetaStream::eModeRead));
    // Opening for reading has already consumed the header. Measuring from here counts the block's
    // own bytes alone.
    const uint32_t bodyStart = reader.GetPosition();
    // Starting from all zeros means that a match with the original can only come from the data
    // read.
    Rsb back = Rsb::GetAllZero();
    EXPECT_NE(PerformMetaOperation(&back, GetTypeDescription<Rsb>(), nullptr, eMetaOpSerialize, &reader), eOpFailed);
    EXPECT_FALSE(reader.HasError());
    // Three words of four bytes make 12. An element count or a size prefix would push the figure
    // higher.
    EXPECT_EQ(reader.GetPosition() - bodyStart, 12u) << "no count and no size block";
    EXPECT_EQ(back, block);
}

// ---- BlendMode ----------------------------------------------------------------------------------

TEST(BlendModeTest, TextFormsAreTheNamesExactly) {
    struct Case {
        const char* mText;
        int32_t mValue;
    };
    // The values run from -1 to 9 and the texts contain spaces, so a name must be matched as a
    // whole and not word by word.
    const Case cases[] = {
        {"Default", -1},           {"Normal", 0}, {"Alpha", 1},    {"Alpha Alpha Test", 2}, {"Alpha Test", 3},
        {"Inverse Alpha Test", 4}, {"Add", 5},    {"Multiply", 6}, {"Inverse Multiply", 7}, {"Alpha Add", 8},
        {"Alpha Subtract", 9},
    };
    TypeDescription* description = GetTypeDescription<BlendMode>();
    for (const Case& c : cases) {
        BlendMode mode;
        String text(c.mText);
        EXPECT_EQ(PerformMetaOperation(&mode, description, nullptr, eMetaOpFromString, &text), eOpDone) << c.mText;
        EXPECT_EQ(mode.mVal, c.mValue) << c.mText;
        // Converting back into a new string checks the other direction, and that each value gives
        // the same spelling it was read from.
        String back;
        EXPECT_EQ(PerformMetaOperation(&mode, description, nullptr, eMetaOpToString, &back), eOpDone);
        EXPECT_STREQ(back.c_str(), c.mText);
    }
    EXPECT_EQ(BlendMode().mVal, 0) << "a new value is Normal";
    EXPECT_EQ(description->mSize, 4);
}

TEST(BlendModeTest, UnknownTextOrValueFailsWithAnErrorLine) {
    TypeDescription* description = GetTypeDescription<BlendMode>();
    // Near misses: wrong case in both directions, a trailing space, a missing last letter and no
    // text at all. Matching ignores neither case nor spaces and accepts no prefix.
    const char* const wrong[] = {"alpha test", "ALPHA TEST", "Alpha Test ", "Alpha Tes", ""};
    for (const char* text : wrong) {
        // A new capture for each text keeps the error line of an earlier one from satisfying the
        // checks.
        ConsoleCapture capture;
        BlendMode mode;
        mode.mVal = BlendMode::eAdd;
        String source(text);
        EXPECT_EQ(PerformMetaOperation(&mode, description, nullptr, eMetaOpFromString, &source), eOpFailed) << text;
        ASSERT_FALSE(capture.Empty()) << text;
        EXPECT_EQ(capture.Last().mLevel, 0);
        EXPECT_TRUE(capture.Contains("BlendMode")) << text;
    }
    ConsoleCapture capture;
    BlendMode mode;
    // 42 lies outside the named range of -1 to 9, so there is no text to give. The error line has
    // to contain the number itself.
    mode.mVal = 42;
    String text;
    EXPECT_EQ(PerformMetaOperation(&mode, description, nullptr, eMetaOpToString, &text), eOpFailed);
    ASSERT_FALSE(capture.Empty());
    EXPECT_EQ(capture.Last().mLevel, 0);
    EXPECT_TRUE(capture.Contains("42"));
}

TEST(BlendModeTest, ConvertsFromInt) {
    BlendMode mode;
    int value = BlendMode::eMultiply;
    // The conversion needs both the address of the source value and its type description, so the
    // two are set before the operation runs. The int stays owned by the test.
    MetaConvertFromData data;
    data.mpSource = &value;
    data.mpSourceDescription = GetTypeDescription<int>();
    EXPECT_EQ(PerformMetaOperation(&mode, GetTypeDescription<BlendMode>(), nullptr, eMetaOpConvertFrom, &data),
              eOpDone);
    EXPECT_EQ(mode.mVal, BlendMode::eMultiply);
}

} // namespace
