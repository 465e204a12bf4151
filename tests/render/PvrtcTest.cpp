// The CPU PVRTC decoder on hand-made blocks, our encoder through it, and PVRTC texture files read
// on the null GL backend (which lacks the PVRTC extension, so levels are decoded and sent as RGBA8).
#include "../common/ConsoleCapture.h"
#include "common/TypeRegistrationForTests.h"
#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "render/GlApi.h"
#include "render/K3Texture.h"
#include "render/K3TextureFile.h"
#include "render/PvrtcDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Opaque black colour A, opaque white colour B; bit 0 is the modulation mode.
constexpr uint32_t kPvrtcBlackWhite = 0xFFFF8000u;

// A level of `blocks` blocks, all with the same modulation and colour words.
std::vector<uint8_t> UniformPvrtcBlocks(uint32_t blocks, uint32_t modulation, uint32_t colour) {
    // Each block takes eight bytes, the modulation word first and the colour word after it, both
    // stored low byte first. The low-byte order is spelled out with shifts, so the data is the
    // same whatever the byte order of the host.
    std::vector<uint8_t> data(size_t(blocks) * 8);
    for (uint32_t b = 0; b < blocks; ++b)
        for (int i = 0; i < 4; ++i) {
            data[b * 8 + i] = uint8_t(modulation >> (8 * i));
            data[b * 8 + 4 + i] = uint8_t(colour >> (8 * i));
        }
    return data;
}

// At 4 bpp an 8 x 8 level is 2 x 2 blocks, 32 bytes. All four blocks are identical, so blending
// colours between neighbouring blocks changes nothing and the modulation value alone sets the
// result for each texel.
TEST(PvrtcDecoderTest, FourBppModulationBlendsAAndB) {
    const struct {
        uint32_t mValue;
        // Sets bit 0 of the colour word. Value 2 then means an even blend with alpha 0 instead of
        // 5/8 with full alpha, while the cases for 0 and 3 expect the same result in both modes.
        bool mbPunch;
        int mGrey;
        int mAlpha;
    } kCases[] = {
        {0, false, 0, 255},   {3, false, 255, 255}, {1, false, 96, 255}, // 3/8 of 255
        {2, false, 159, 255},                                            // 5/8 of 255
        {2, true, 128, 0},    {0, true, 0, 255},    {3, true, 255, 255},
    };
    for (const auto& c : kCases) {
        // Multiplying by 0x55555555 copies the two-bit value into all sixteen texel fields of the
        // word: 2 becomes 0xAAAAAAAA and 3 becomes 0xFFFFFFFF.
        const std::vector<uint8_t> data =
            UniformPvrtcBlocks(4, c.mValue * 0x55555555u, kPvrtcBlackWhite | (c.mbPunch ? 1u : 0u));
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(DecodePvrtc(data.data(), data.size(), 8, 8, 4, rgba)) << c.mValue;
        ASSERT_EQ(rgba.size(), 8u * 8u * 4u);
        for (size_t t = 0; t < 64; ++t) {
            // Grey may be off by 2 because the blend is rounded (3/8 of 255 is 95.6), but alpha
            // has to match exactly.
            for (int k = 0; k < 3; ++k)
                ASSERT_LE(std::abs(rgba[t * 4 + k] - c.mGrey), 2) << c.mValue << " punch " << c.mbPunch;
            ASSERT_EQ(rgba[t * 4 + 3], c.mAlpha) << c.mValue << " punch " << c.mbPunch;
        }
    }
}

TEST(PvrtcDecoderTest, TwoBppOneBitModulationPicksAOrB) {
    // Mode bit 0 is clear here, so each of the 32 bits stands for one texel. The low byte 0xC3 is
    // the top row of the block and makes x = 0, 1, 6 and 7 white.
    const uint32_t modulation = 0x0F0FA5C3u;
    const std::vector<uint8_t> data = UniformPvrtcBlocks(4, modulation, kPvrtcBlackWhite);
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(DecodePvrtc(data.data(), data.size(), 16, 8, 2, rgba));
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            // A 2 bpp block covers 8 x 4 texels, so each row takes one byte of the word. The
            // modulo repeats the pattern over the 2 x 2 blocks: texel (9, 5) reads bit 1 * 8 + 1 =
            // 9.
            const bool b = (modulation >> ((y % 4) * 8 + x % 8)) & 1;
            const uint8_t* t = &rgba[(y * 16 + x) * 4];
            EXPECT_EQ(t[0], b ? 255 : 0) << x << "," << y;
            EXPECT_EQ(t[3], 255);
        }
}

// Blocks go in Morton order with the y bit lowest: in a 4 x 2 grid, block (0, 1) is the second.
TEST(PvrtcDecoderTest, BlocksAreInMortonOrder) {
    // A 16 x 8 level at 4 bpp is 4 x 2 blocks of 4 x 4 texels. Modulation 0 makes everything
    // colour A, black, so the one block changed below stands out.
    std::vector<uint8_t> data = UniformPvrtcBlocks(8, 0, kPvrtcBlackWhite);
    for (int i = 0; i < 4; ++i)
        data[1 * 8 + i] = 0xFF; // block index 1: all B
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(DecodePvrtc(data.data(), data.size(), 16, 8, 4, rgba));
    // Block index 1 has to land at x 0 to 3, y 4 to 7. With plain row order it would show up at x
    // 4 to 7, y 0 to 3 instead.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            EXPECT_EQ(rgba[(y * 16 + x) * 4], (x < 4 && y >= 4) ? 255 : 0) << x << "," << y;
}

// A level below its 2 x 2 blocks decodes as the top-left texels of the whole blocks.
TEST(PvrtcDecoderTest, SmallLevelsTakeTheTopLeftTexels) {
    // 32 bytes are the 2 x 2 blocks that both formats need at least. The fill gives 32 different
    // byte values, so the blocks differ and a texel taken from the wrong place is likely to show.
    std::vector<uint8_t> data(32);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 37 + 11);
    for (uint32_t bits : {2u, 4u}) {
        // Blocks are 8 texels wide at 2 bpp and 4 at 4 bpp, both 4 high, so the same 32 bytes make
        // a 16 x 8 or an 8 x 8 level.
        const uint32_t fullWidth = bits == 2 ? 16 : 8;
        std::vector<uint8_t> full, small;
        ASSERT_TRUE(DecodePvrtc(data.data(), data.size(), fullWidth, 8, bits, full));
        for (uint32_t size : {1u, 2u, 4u}) {
            // The byte count has a floor: even a 1 x 1 level takes four whole blocks of 8 bytes.
            ASSERT_EQ(PvrtcLevelBytes(bits, size, size), 32u);
            ASSERT_TRUE(DecodePvrtc(data.data(), data.size(), size, size, bits, small));
            for (uint32_t y = 0; y < size; ++y)
                for (uint32_t x = 0; x < size; ++x)
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(small[(y * size + x) * 4 + k], full[(y * fullWidth + x) * 4 + k])
                            << bits << " bpp " << size;
        }
    }
}

TEST(PvrtcDecoderTest, RefusesUnusableLevels) {
    // 128 bytes is more than any of these sizes would need (12 x 8 at 4 bpp comes to 48), so apart
    // from the short-data case a refusal is due to the other arguments.
    const std::vector<uint8_t> data(128);
    std::vector<uint8_t> rgba;
    EXPECT_FALSE(DecodePvrtc(data.data(), data.size(), 12, 8, 4, rgba)) << "not a power of two";
    EXPECT_FALSE(DecodePvrtc(data.data(), data.size(), 8, 0, 4, rgba));
    EXPECT_FALSE(DecodePvrtc(data.data(), data.size(), 8, 8, 3, rgba));
    // One byte less than the 32 that an 8 x 8 level takes.
    EXPECT_FALSE(DecodePvrtc(data.data(), 31, 8, 8, 4, rgba)) << "short data";
    EXPECT_FALSE(DecodePvrtc(nullptr, 128, 8, 8, 4, rgba));
    // The same vector went through every refused call, so none of them may leave output behind.
    EXPECT_TRUE(rgba.empty());
    // The encoder has no success flag: it reports a size it can't take by returning an empty
    // vector.
    EXPECT_TRUE(EncodePvrtc(data.data(), 6, 4, 4).empty());
}

// Our encoder's checkers come back within the colour precision of the format.
TEST(PvrtcDecoderTest, EncodedCheckerDecodesWithinTolerance) {
    const struct {
        uint32_t mBits;
        uint32_t mSize;
        // Side of one checker square in texels. mTolerance below is the largest difference allowed
        // in a single channel, alpha included.
        uint32_t mSquare;
        uint8_t mLow[4];
        uint8_t mHigh[4];
        int mTolerance;
    } kCases[] = {
        // PVRTC blends along the line from A to B: each channel of the high colour is the larger.
        {4, 64, 8, {20, 40, 30, 255}, {200, 160, 220, 255}, 6},
        {2, 64, 8, {20, 40, 30, 255}, {200, 160, 220, 255}, 6},
        {4, 32, 4, {0, 0, 0, 255}, {255, 255, 255, 255}, 4},
        {4, 16, 8, {40, 0, 0, 0}, {240, 255, 100, 255}, 10}, // translucent colour A
        {2, 8, 2, {90, 10, 10, 255}, {250, 90, 90, 255}, 6}, // smaller than its blocks
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> image(size_t(c.mSize) * c.mSize * 4);
        // The square at the origin gets the low colour, and an odd sum of square indices gets the
        // high one. With squares of 8, texel (8, 0) gives 1 + 0 and is high, and (8, 8) gives 1 +
        // 1 and is low.
        for (uint32_t y = 0; y < c.mSize; ++y)
            for (uint32_t x = 0; x < c.mSize; ++x)
                for (int k = 0; k < 4; ++k)
                    image[(y * c.mSize + x) * 4 + k] = ((x / c.mSquare + y / c.mSquare) & 1) ? c.mHigh[k] : c.mLow[k];
        const std::vector<uint8_t> encoded = EncodePvrtc(image.data(), c.mSize, c.mSize, c.mBits);
        // For the 8 x 8 case at 2 bpp this is 32 bytes and not 16, because the level is padded to
        // 2 x 2 blocks.
        ASSERT_EQ(encoded.size(), PvrtcLevelBytes(c.mBits, c.mSize, c.mSize));
        std::vector<uint8_t> decoded;
        ASSERT_TRUE(DecodePvrtc(encoded.data(), encoded.size(), c.mSize, c.mSize, c.mBits, decoded));
        // Only the worst channel is kept, so a bad case fails once with its size and not once for
        // each texel.
        int worst = 0;
        for (size_t i = 0; i < image.size(); ++i)
            worst = std::max(worst, std::abs(int(decoded[i]) - int(image[i])));
        EXPECT_LE(worst, c.mTolerance) << c.mBits << " bpp " << c.mSize;
    }
}

class PvrtcFileTest : public ::testing::Test {
protected:
    // The null backend has to be in place before a texture is read. Call counts are reset here
    // once per test, so they add up over all cases of a table.
    void SetUp() override {
        RegisterTypesForTests();
        UseNullGlApi();
        ResetGlCallCounts();
        RecordNullGlUploadsForTests(true);
    }
    // Recording is switched through a free function and not held by the fixture, so it has to be
    // turned off again for the tests that follow.
    void TearDown() override { RecordNullGlUploadsForTests(false); }
};

bool ReadPvrtcTextureBytes(const std::vector<uint8_t>& bytes, K3Texture& texture) {
    FileMemory file;
    file.Write(bytes.data(), int32_t(bytes.size()));
    // The file was just written, so it is rewound for the stream to read from the first byte.
    file.Seek(0, FileInterface::kSeekStart);
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return false;
    const int32_t answer =
        PerformMetaOperation(&texture, GetK3TextureDescription(), nullptr, eMetaOpSerialize, &stream);
    // Both signs of failure count: the answer of the operation and the error state of the stream,
    // which is read before Close.
    const bool ok = answer != eOpFailed && !stream.HasError();
    stream.Close();
    return ok;
}

// The caller gives dataBytes for the whole mip chain, since nothing here works it out. An 8 x 8
// level at 4 bpp with mipCount 3 needs 4 levels of 32 bytes, 128 in all.
std::vector<uint8_t> PvrtcFile(uint32_t code, uint32_t width, uint32_t height, uint32_t mipCount, uint32_t dataBytes,
                               uint32_t alphaMask) {
    TexturePlatformImage image;
    image.mCode = code;
    image.mWidth = width;
    image.mHeight = height;
    image.mMipCount = mipCount;
    image.mAlphaMask = alphaMask;
    // The filler's value doesn't matter, because the tests look at formats and upload sizes and
    // not at colours.
    image.mData.assign(dataBytes, 0x5A);
    TextureFileContents contents;
    contents.mName = "p.d3dtx";
    contents.mbPlatform = true;
    contents.mPlatform = BuildTexturePlatformSection(image);
    return MakeTextureFileBytes(contents);
}

// Without the extension, each level goes up decoded: width x height x 4 bytes of RGBA8.
TEST_F(PvrtcFileTest, LevelsAreDecodedAndUploadedAsRgba) {
    const struct {
        const char* mCase;
        // mMipCount counts the levels after the first, so 3 means four levels. A nonzero
        // mAlphaMask expects the alpha format: 0x8C02 against 0x8C00 at 4 bpp.
        uint32_t mCode, mWidth, mHeight, mMipCount, mDataBytes, mAlphaMask;
        int32_t mFormat;
        // Expected bytes of each upload, largest level first: 16 x 8 x 4 = 512, then 8 x 4 x 4 =
        // 128.
        std::vector<size_t> mUploads;
    } kCases[] = {
        {"4 bpp 8x8 alpha, 4 levels", eTexCodePvrtc4, 8, 8, 3, 128, 0xFF000000u, 0x8C02, {256, 64, 16, 4}},
        {"4 bpp 8x8 opaque", eTexCodePvrtc4, 8, 8, 0, 32, 0, 0x8C00, {256}},
        {"2 bpp 32x16, level 0 of 128 bytes", eTexCodePvrtc2, 32, 16, 0, 128, 0, 0x8C01, {2048}},
        {"2 bpp 16x8 alpha", eTexCodePvrtc2, 16, 8, 1, 64, 1, 0x8C03, {512, 128}},
    };
    for (const auto& c : kCases) {
        // SetUp runs once for the whole table, so the uploads of the previous case have to be
        // dropped here.
        ClearNullGlUploads();
        K3Texture texture;
        ASSERT_TRUE(ReadPvrtcTextureBytes(
            PvrtcFile(c.mCode, c.mWidth, c.mHeight, c.mMipCount, c.mDataBytes, c.mAlphaMask), texture))
            << c.mCase;
        EXPECT_EQ(texture.GetD3DFormat(), c.mFormat) << c.mCase;
        EXPECT_EQ(texture.GetNumMipLevels(), int32_t(c.mMipCount + 1)) << c.mCase;
        EXPECT_TRUE(texture.HasTextureData()) << c.mCase;
        std::vector<size_t> sizes;
        for (const NullGlUpload& upload : GetNullGlUploads())
            sizes.push_back(upload.mBytes);
        EXPECT_EQ(sizes, c.mUploads) << c.mCase;
        // No level may go up in compressed form. The count covers all cases so far and has to stay
        // at zero.
        EXPECT_EQ(GetGlCallCount(eGl_CompressedTexImage2D), 0u) << c.mCase;
    }
}

TEST_F(PvrtcFileTest, NonPowerOfTwoSizesSkipWithAReport) {
    // Capturing starts before the read, because the report is printed while the texture loads.
    ConsoleCapture capture;
    K3Texture texture;
    // The data size is right for 12 x 8 at 4 bpp, 48 bytes, so only the width stands in the way.
    // The read itself still succeeds: the texture just ends up without a GL object.
    ASSERT_TRUE(ReadPvrtcTextureBytes(PvrtcFile(eTexCodePvrtc4, 12, 8, 0, 48, 0), texture));
    EXPECT_TRUE(GetNullGlUploads().empty());
    EXPECT_EQ(texture.GetGLTexture(), 0u);
    EXPECT_TRUE(capture.Contains("PVRTC size 12 x 8 cannot be uploaded"));
}

} // namespace
