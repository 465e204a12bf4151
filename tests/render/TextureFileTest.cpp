// "d3dtx" files made by the texture writer and read back on the null GL backend, which records
// every texture upload: where levels come from, which files give no image, and how bad files fail.
#include "../common/ConsoleCapture.h"
#include "common/TypeRegistrationForTests.h"
#include "GlTestContext.h"
#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MemberDescription.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "render/GlApi.h"
#include "render/K3EffectTexturesInterface.h"
#include "render/K3Texture.h"
#include "render/K3TextureFile.h"
#include "tools/demo_builder/TextureSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tests on this fixture run against the null backend with upload recording on. The call counts and
// recorded uploads are shared state outside the fixture, so tests that loop over cases clear them
// again before each case.
class TextureFileTest : public ::testing::Test {
protected:
    // Types are registered before any description is used for a read or write. The null backend is
    // chosen first, then its counts are zeroed, then recording starts, so a test begins from zero
    // counts.
    void SetUp() override {
        RegisterTypesForTests();
        UseNullGlApi();
        ResetGlCallCounts();
        RecordNullGlUploadsForTests(true);
    }
    void TearDown() override {
        RecordNullGlUploadsForTests(false);
        UseNullGlApi();
    }
};

// Reads the bytes into the texture as a resource load would: false when the serialiser or the
// stream failed.
bool ReadTextureFileBytes(const std::vector<uint8_t>& bytes, K3Texture& texture) {
    // The file is declared before the stream that points to it. Locals are destroyed in reverse
    // order, so the stream goes first on the early return too.
    FileMemory file;
    // The data pointer of an empty vector may be null, so nothing is written for it. The empty
    // file still goes on to OpenFile, which is how the truncation test covers a cut at 0 bytes.
    if (!bytes.empty())
        file.Write(bytes.data(), int32_t(bytes.size()));
    // The same file object is written and then read, so its position must go back to the start
    // before the stream opens it.
    file.Seek(0, FileInterface::kSeekStart);
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return false;
    // The answer is compared with eOpFailed alone; any other result counts as success as long as
    // the stream holds no error.
    const int32_t answer =
        PerformMetaOperation(&texture, GetK3TextureDescription(), nullptr, eMetaOpSerialize, &stream);
    // Either sign of failure is enough. The stream's error state is taken before Close, while it
    // still describes the read.
    const bool ok = answer != eOpFailed && !stream.HasError();
    stream.Close();
    return ok;
}

// A platform section of that code and size whose data bytes count up.
TexturePlatformImage CountingImage(uint32_t code, uint32_t width, uint32_t height, uint32_t dataBytes,
                                   int64_t dataLength = -1) {
    // The data length is 64-bit so that it can hold both the default of -1 and any unsigned 32-bit
    // value, such as the 0x80000000 of the length test. What -1 turns into is up to
    // BuildTexturePlatformSection.
    TexturePlatformImage image;
    image.mWidth = width;
    image.mHeight = height;
    image.mCode = code;
    image.mDataLength = dataLength;
    // Values wrap after 255. The tests here ask for at most 128 bytes, so no value repeats within
    // a section and a run of its bytes is easy to find again in the file.
    for (uint32_t i = 0; i < dataBytes; ++i)
        image.mData.push_back(uint8_t(i));
    return image;
}

// Wraps section bytes unchanged, even damaged ones, in an otherwise plain file. Just the name, the
// platform flag and the section are set, so a size that a test reads back, such as 8 x 8, was not
// put in the members here.
std::vector<uint8_t> FileWithSection(const std::vector<uint8_t>& section) {
    TextureFileContents contents;
    contents.mName = "t.d3dtx";
    contents.mbPlatform = true;
    contents.mPlatform = section;
    return MakeTextureFileBytes(contents);
}

// Every recorded upload is a run of bytes of the file read (the levels go up as stored; a read past
// the section traps as the null backend copies it); the sizes in order.
std::vector<size_t> UploadsFromTheFile(const std::vector<uint8_t>& file) {
    // The sizes come back in upload order for the caller to compare with the levels it expects.
    // The search accepts a match anywhere in the file, so it checks content while the sizes check
    // the chain.
    std::vector<size_t> sizes;
    for (const NullGlUpload& upload : GetNullGlUploads()) {
        // EXPECT rather than ASSERT keeps the loop going: a wrong upload is reported and its size
        // still reaches the caller. ASSERT could not be used here anyway, as it returns no value.
        EXPECT_NE(std::search(file.begin(), file.end(), upload.mData.begin(), upload.mData.end()), file.end())
            << "an upload of " << upload.mBytes << " bytes that the file does not hold";
        sizes.push_back(upload.mBytes);
    }
    return sizes;
}

TEST_F(TextureFileTest, Rgb565LevelsUploadFromTheSection) {
    // 4 x 2, then 2 x 1, then 1 x 1: 16 + 4 + 2 bytes.
    std::vector<uint16_t> texels = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x1234,
                                    0x4321, 0x8888, 0xAAAA, 0x5555, 0x0F0F};
    // The last argument counts the levels below the top, so 2 means three levels. The texels must
    // cover the whole chain: 8 + 2 + 1 = 11 of them, two bytes each.
    const std::vector<uint8_t> bytes = MakeTextureFileBytes(MakeRgb565TextureContents("ramp", 4, 2, texels, 2));
    ASSERT_FALSE(bytes.empty());
    K3Texture texture;
    ASSERT_TRUE(ReadTextureFileBytes(bytes, texture));
    EXPECT_EQ(UploadsFromTheFile(bytes), (std::vector<size_t>{16, 4, 2}));
    EXPECT_EQ(texture.GetWidth(), 4);
    EXPECT_EQ(texture.GetHeight(), 2);
    EXPECT_EQ(texture.GetNumMipLevels(), 3);
    EXPECT_TRUE(texture.IsMipMapped());
    EXPECT_EQ(texture.GetD3DFormat(), GL_RGB);
    EXPECT_TRUE(texture.HasTextureData());
    EXPECT_NE(texture.GetGLTexture(), 0u);
    // The platform bit tells that the file had a section; the device bit appears once an image was
    // made from it. Files whose section gives no image lack the device bit.
    EXPECT_EQ(texture.GetTextureDataFormats(), uint32_t(K3Texture::eTxDataPlatform | K3Texture::eTxDataDevice));
    // Memory is the sum of the uploaded levels: 16 + 4 + 2 = 22 bytes.
    EXPECT_EQ(texture.GetVideoMemorySize(), 22);
    EXPECT_EQ(texture.GetName(), String("ramp"));
    EXPECT_EQ(GetGlCallCount(eGl_TexImage2D), 3u);
}

// Loads the same 8 x 8 section under different pixel codes. A code with no device format is not an
// error: the load succeeds, yet no GL texture is made and nothing is uploaded.
TEST_F(TextureFileTest, PixelCodesChooseTheDeviceFormat) {
    const struct {
        uint32_t mCode;
        int32_t mFormat; // 0: no image
        bool mbPvrtcLine;
    } kCases[] = {
        {eTexCodeRGBA4444, GL_RGBA, false},
        {eTexCodeRGBA5551, GL_RGBA, false},
        {eTexCodeRGB565, GL_RGB, false},
        {eTexCodeRGBA8888, 0, false},
        // PVRTC codes: PvrtcTest.
        {7, 0, false},
        {0xFF, 0, false},
    };
    for (const auto& c : kCases) {
        // Uploads and call counts add up across loads, so without this the second case would also
        // see those of the first.
        ClearNullGlUploads();
        ResetGlCallCounts();
        ConsoleCapture capture;
        K3Texture texture;
        // 8 x 8 texels at two bytes each are 128 bytes, exactly one level of the three 16-bit
        // formats.
        const std::vector<uint8_t> section = BuildTexturePlatformSection(CountingImage(c.mCode, 8, 8, 128));
        const std::vector<uint8_t> file = FileWithSection(section);
        ASSERT_TRUE(ReadTextureFileBytes(file, texture)) << c.mCode;
        EXPECT_EQ(texture.GetD3DFormat(), c.mFormat) << c.mCode;
        EXPECT_EQ(texture.HasTextureData(), c.mFormat != 0) << c.mCode;
        EXPECT_EQ(texture.GetGLTexture() != 0, c.mFormat != 0) << c.mCode;
        // The section holds one level, so a usable code gives one upload. The next check makes
        // sure that it did not take the compressed path.
        EXPECT_EQ(UploadsFromTheFile(file).size(), c.mFormat ? 1u : 0u) << c.mCode;
        EXPECT_EQ(GetGlCallCount(eGl_CompressedTexImage2D), 0u) << c.mCode;
        EXPECT_EQ(capture.Contains("PVRTC"), c.mbPvrtcLine) << c.mCode;
        // The size is known even for codes that give no image, so a caller has to ask
        // HasTextureData rather than look at the width.
        EXPECT_EQ(texture.GetWidth(), 8) << c.mCode;
        EXPECT_EQ(texture.GetNumMipLevels(), 1) << c.mCode;
    }
}

// 4 x 2 RGB565: levels of 16, 4 and 2 bytes. Levels go up while the total is below the header's
// data length, and only while they lie wholly inside the section.
TEST_F(TextureFileTest, DataLengthAndSectionBoundTheLevels) {
    // Trace of length 18 with 20 data bytes: the total 0 is below 18, so 16 bytes go up; 16 is
    // below 18, so 4 more go up; 20 is not, so the chain ends. With 18 data bytes and length 20,
    // the second level would need bytes 16 to 19, which the section does not hold, so it is
    // dropped and reported.
    const struct {
        const char* mCase;
        uint32_t mDataBytes;
        // 0x80000000 fits here as a positive number, but the reader must take the 32 bits as
        // signed. Taken as unsigned it would let the whole 22-byte chain through instead of
        // nothing.
        int64_t mDataLength;
        std::vector<size_t> mUploads;
        bool mbCutLine;
    } kCases[] = {
        {"one level", 16, 16, {16}, false},
        {"two levels", 20, 20, {16, 4}, false},
        {"length ends inside a level", 20, 18, {16, 4}, false},
        {"zero length", 22, 0, {}, false},
        {"negative length", 22, 0x80000000u, {}, false},
        {"chain stops at 1 x 1", 40, 0x7FFFFFFF, {16, 4, 2}, false},
        {"level crossing the section", 18, 20, {16}, true},
        {"no data", 0, 16, {}, true},
    };
    for (const auto& c : kCases) {
        // Each case starts with no recorded uploads, since the list is compared as a whole.
        ClearNullGlUploads();
        ConsoleCapture capture;
        K3Texture texture;
        const std::vector<uint8_t> section =
            BuildTexturePlatformSection(CountingImage(eTexCodeRGB565, 4, 2, c.mDataBytes, c.mDataLength));
        const std::vector<uint8_t> file = FileWithSection(section);
        // A short or cut chain is still a successful load. The levels that fit are kept, and the
        // console line is the one sign that some were dropped.
        ASSERT_TRUE(ReadTextureFileBytes(file, texture)) << c.mCase;
        EXPECT_EQ(UploadsFromTheFile(file), c.mUploads) << c.mCase;
        // The line is expected just for a level that crosses the end of the section. A chain that
        // ends because of its length or at 1 x 1 is silent.
        EXPECT_EQ(capture.Contains("ends past the"), c.mbCutLine) << c.mCase;
        size_t total = 0;
        // Memory counts what was really uploaded and not what the header announced: the case with
        // 18 data bytes and length 20 gives 16.
        for (size_t bytes : c.mUploads)
            total += bytes;
        EXPECT_EQ(texture.GetVideoMemorySize(), int32_t(total)) << c.mCase;
    }
}

// A header that can be read but has a size outside 1 to 4096 gives no image, while the load itself
// succeeds. This differs from the damaged headers of the next test, which fail it.
TEST_F(TextureFileTest, UnusableSectionsGiveNoImage) {
    // The values sit on both sides of the range: 0 is just below it and 4097 just above.
    // 0xFFFFFFFF must be refused as well, whether it is read as a huge number or as -1.
    const struct {
        const char* mCase;
        std::vector<uint8_t> mSection;
        const char* mLine;
    } kCases[] = {
        {"width 0", BuildTexturePlatformSection(CountingImage(eTexCodeRGB565, 0, 2, 16)), "outside 1 to 4096"},
        {"height 0", BuildTexturePlatformSection(CountingImage(eTexCodeRGB565, 2, 0, 16)), "outside 1 to 4096"},
        {"width above the maximum", BuildTexturePlatformSection(CountingImage(eTexCodeRGB565, 4097, 1, 64)),
         "outside 1 to 4096"},
        {"height far above", BuildTexturePlatformSection(CountingImage(eTexCodeRGB565, 1, 0xFFFFFFFF, 64)),
         "outside 1 to 4096"},
    };
    for (const auto& c : kCases) {
        ClearNullGlUploads();
        ResetGlCallCounts();
        ConsoleCapture capture;
        K3Texture texture;
        // The rest of the texture stays usable, so the answer is true even though no image comes
        // of it.
        ASSERT_TRUE(ReadTextureFileBytes(FileWithSection(c.mSection), texture)) << c.mCase;
        EXPECT_TRUE(GetNullGlUploads().empty()) << c.mCase;
        // The size must be refused before a texture name is generated; a name made first would
        // show up in this count.
        EXPECT_EQ(GetGlCallCount(eGl_GenTextures), 0u) << c.mCase;
        EXPECT_FALSE(texture.HasTextureData()) << c.mCase;
        EXPECT_EQ(texture.GetTextureDataFormats() & K3Texture::eTxDataDevice, 0u) << c.mCase;
        EXPECT_TRUE(capture.Contains(c.mLine)) << c.mCase;
    }
}

// A section too short for its header, or a header that cannot describe a chain, fails the load
// and leaves nothing behind.
TEST_F(TextureFileTest, DamagedSectionHeadersFailTheLoad) {
    // A 2 x 2 image has a single level below its top, so 32 cannot describe a chain for it.
    TexturePlatformImage manyMips = CountingImage(eTexCodeRGB565, 2, 2, 16);
    // The count leaves out the top level, as the case name says; the data and size of the section
    // are otherwise usable, so the count alone must cause the failure.
    manyMips.mMipCount = 32;
    // 51 bytes is one short of the 52-byte header, and 1 byte is the shortest damaged section. A
    // section of length 0 is not listed because it means no image and loads without failing.
    const struct {
        const char* mCase;
        std::vector<uint8_t> mSection;
        const char* mLine;
    } kCases[] = {
        {"1 byte", std::vector<uint8_t>(1, 0x13), "shorter than its 52-byte header"},
        {"51 bytes", std::vector<uint8_t>(51, 0x13), "shorter than its 52-byte header"},
        {"32 levels below the top", BuildTexturePlatformSection(manyMips), "announces 32 mip levels"},
    };
    for (const auto& c : kCases) {
        ClearNullGlUploads();
        ResetGlCallCounts();
        ConsoleCapture capture;
        K3Texture texture;
        // The whole load must fail, and the texture must hold no GL name afterwards, even while it
        // is still alive.
        EXPECT_FALSE(ReadTextureFileBytes(FileWithSection(c.mSection), texture)) << c.mCase;
        EXPECT_TRUE(GetNullGlUploads().empty()) << c.mCase;
        EXPECT_EQ(GetGlCallCount(eGl_GenTextures), 0u) << c.mCase;
        EXPECT_EQ(texture.GetGLTexture(), 0u) << c.mCase;
        EXPECT_TRUE(capture.Contains(c.mLine)) << c.mCase;
    }
}

// Tries each proper prefix of a file, from 0 bytes to one byte short of the end, so that a cut
// falls once at each position of the header, the members and the data blocks.
TEST_F(TextureFileTest, EveryTruncationFailsCleanly) {
    TextureFileContents contents = MakeRgb565TextureContents("cut", 2, 2, {1, 2, 3, 4, 5}, 1);
    // The optional blocks are filled so that some cuts land inside them or inside their sizes, and
    // not just in the members and the platform section.
    contents.mbLegacy = true;
    contents.mLegacy = {9, 9, 9};
    contents.mbTpl = true;
    contents.mTpl = {7, 7};
    const std::vector<uint8_t> bytes = MakeTextureFileBytes(contents);
    ASSERT_FALSE(bytes.empty());
    {
        // The complete file must load first. If it did not, the failures in the loop would prove
        // nothing about the cuts.
        K3Texture whole;
        ASSERT_TRUE(ReadTextureFileBytes(bytes, whole));
        EXPECT_EQ(whole.GetWidth(), 2);
    }
    // The loop stops before the full size, because the uncut file is the one that loads.
    for (size_t size = 0; size < bytes.size(); ++size) {
        ClearNullGlUploads();
        ConsoleCapture capture;
        // A new texture for each cut keeps state from one failed load out of the next, and the
        // reset below runs its destructor on whatever the failed load left.
        auto texture = std::make_unique<K3Texture>();
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + ptrdiff_t(size));
        EXPECT_FALSE(ReadTextureFileBytes(cut, *texture)) << "cut at " << size;
        // No upload may happen even when just the last byte is missing, so the reader must not
        // start uploading before it knows that the load can complete.
        EXPECT_TRUE(GetNullGlUploads().empty()) << "cut at " << size;
        texture.reset();
    }
}

// A legacy count or a section length that does not fit what is left fails the load before any
// allocation or upload.
TEST_F(TextureFileTest, CountsPastTheDataFailTheLoad) {
    // The file is built valid and then one 32-bit field at a time is overwritten, so each failure
    // comes from that field.
    TextureFileContents contents = MakeRgb565TextureContents("counts", 2, 1, {0xF800, 0x001F});
    contents.mbLegacy = true;
    contents.mLegacy = {0xA1, 0xA2, 0xA3, 0xA4};
    contents.mWriteMagic = kMetaMagicSymbolPlain; // the body's bytes as written, so they can be patched
    const std::vector<uint8_t> bytes = MakeTextureFileBytes(contents);
    const std::vector<uint8_t> legacy = contents.mLegacy;
    // The first 12 bytes of the section are the search key for its place in the file. The section
    // starts with a 52-byte header, so they exist.
    const std::vector<uint8_t> header(contents.mPlatform.begin(), contents.mPlatform.begin() + 12);
    // A failed search gives the end, which makes the offset equal to the file size. The two
    // assertions below catch that before any patch is applied.
    const auto legacyAt = std::search(bytes.begin(), bytes.end(), legacy.begin(), legacy.end()) - bytes.begin();
    const auto headerAt = std::search(bytes.begin(), bytes.end(), header.begin(), header.end()) - bytes.begin();
    ASSERT_LT(size_t(legacyAt), bytes.size());
    ASSERT_LT(size_t(headerAt), bytes.size());
    const struct {
        const char* mCase;
        // Each block is preceded directly by its own 32-bit size, hence the offset of the block
        // minus 4.
        ptrdiff_t mAt; // the patched u32
        // 0xFFFFFFFB read as signed is -5, the number in the expected line. The section length
        // must not wrap when added to a position: in 32 bits, adding 0xFFFFFFF0 lands 16 bytes
        // earlier and would look as if it fitted. The file size is too long as well, since the
        // section does not start at byte 0.
        uint32_t mValue;
        const char* mLine;
    } kCases[] = {
        {"negative legacy count", legacyAt - 4, 0xFFFFFFFBu, "legacy block of -5 bytes"},
        {"legacy count past the end", legacyAt - 4, 0x7FFFFFFF, "legacy block of"},
        {"section past the end", headerAt - 4, uint32_t(bytes.size()), "ends past the stream"},
        {"huge section", headerAt - 4, 0xFFFFFFF0u, "ends past the stream"},
    };
    for (const auto& c : kCases) {
        ClearNullGlUploads();
        ConsoleCapture capture;
        // Each case patches its own copy, so the earlier patches do not pile up.
        std::vector<uint8_t> patched = bytes;
        // The low byte goes first: 0xFFFFFFFB is stored as FB FF FF FF.
        for (int32_t i = 0; i < 4; ++i)
            patched[size_t(c.mAt + i)] = uint8_t(c.mValue >> (8 * i));
        K3Texture texture;
        EXPECT_FALSE(ReadTextureFileBytes(patched, texture)) << c.mCase;
        EXPECT_TRUE(capture.Contains(c.mLine)) << c.mCase;
        EXPECT_TRUE(GetNullGlUploads().empty()) << c.mCase;
        EXPECT_EQ(texture.GetGLTexture(), 0u) << c.mCase;
    }
}

// Blocks that the reader does not use must be stepped over by exactly their size and must not
// change the image that is loaded.
TEST_F(TextureFileTest, LegacyAndTplSectionsAreSkipped) {
    const struct {
        const char* mCase;
        bool mbLegacy;
        std::vector<uint8_t> mLegacy;
        bool mbTpl;
        std::vector<uint8_t> mTpl;
        // A legacy block with content is reported, while an empty one passes without a line; TPL
        // data is skipped without this line too.
        bool mbLegacyLine;
    } kCases[] = {
        {"legacy block", true, {1, 2, 3, 4, 5}, false, {}, true},
        {"empty legacy block", true, {}, false, {}, false},
        {"TPL section", false, {}, true, {0x34, 0, 0, 0, 0x34, 0, 0, 0, 1}, false},
        {"both", true, {0xFF}, true, {0, 0, 0}, true},
        {"TPL bit with size 0", false, {}, true, {}, false},
    };
    // Transformed, plain and text-named streams skip alike.
    const uint32_t kMagics[] = {kMetaMagicSymbolB, kMetaMagicSymbolPlain, kMetaMagicTextA};
    // One loop runs each case with each magic, 5 x 3 = 15 runs. Run 7, for example, is case 7 / 3
    // = 2, the TPL section, with magic 7 % 3 = 1, the plain one.
    for (size_t run = 0; run < std::size(kCases) * std::size(kMagics); ++run) {
        const auto& c = kCases[run / std::size(kMagics)];
        const uint32_t magic = kMagics[run % std::size(kMagics)];
        ClearNullGlUploads();
        ConsoleCapture capture;
        TextureFileContents contents = MakeRgb565TextureContents("skip", 2, 1, {0xF800, 0x001F});
        contents.mWriteMagic = magic;
        contents.mbLegacy = c.mbLegacy;
        contents.mLegacy = c.mLegacy;
        contents.mbTpl = c.mbTpl;
        contents.mTpl = c.mTpl;
        K3Texture texture;
        const std::vector<uint8_t> file = MakeTextureFileBytes(contents);
        ASSERT_TRUE(ReadTextureFileBytes(file, texture)) << c.mCase;
        EXPECT_EQ(texture.GetWidth(), 2) << c.mCase;
        EXPECT_EQ(texture.GetHeight(), 1) << c.mCase;
        // 2 x 1 texels at two bytes are 4 bytes. The legacy block lies before the section, so a
        // skip of the wrong length would start the section at the wrong byte.
        EXPECT_EQ(UploadsFromTheFile(file), std::vector<size_t>{4}) << c.mCase;
        const CapturedLine* line = capture.Find("legacy data block");
        EXPECT_EQ(line != nullptr, c.mbLegacyLine) << c.mCase;
        // The line has error level and no category although the load succeeds, so error output
        // alone does not mean that a texture failed to load.
        if (line) {
            EXPECT_EQ(line->mLevel, kConsoleLevelError);
            EXPECT_EQ(line->mpCategory, nullptr);
        }
    }
}

// An outer texture with embedded A, embedded B (which nests once more) and a detail texture, each
// with its own platform section.
TextureFileContents NestedTextureFixture(uint32_t magic) {
    // The bits in mExtraDataFormats announce the nested textures and mNested supplies their bodies
    // in the order A, B, detail. The two are set separately, which lets a test break the match on
    // purpose. The tree has five textures of one level each: outer, a, b, b.a and detail.
    TextureFileContents outer = MakeRgb565TextureContents("outer", 2, 1, {0xF800, 0x001F});
    outer.mWriteMagic = magic;
    // This value becomes the key under which the detail texture is found later.
    outer.mDetailMapBrightness = 0.5f;
    outer.mExtraDataFormats = K3Texture::eTxDataEmbeddedA | K3Texture::eTxDataEmbeddedB | K3Texture::eTxDataDetail;
    TextureFileContents b = MakeRgb565TextureContents("b", 1, 2, {1, 2});
    b.mExtraDataFormats = K3Texture::eTxDataEmbeddedA;
    b.mNested.push_back(MakeRgb565TextureContents("b.a", 2, 2, {1, 2, 3, 4}));
    // A legacy block inside b makes a nested body skip one as well, so a wrong skip there would
    // spoil the detail texture that follows.
    b.mbLegacy = true;
    b.mLegacy = {5, 5, 5};
    outer.mNested.push_back(MakeRgb565TextureContents("a", 1, 1, {0x07E0}));
    // push_back copies b, so b must be complete by now; later changes to it would not reach the
    // outer texture.
    outer.mNested.push_back(b);
    outer.mNested.push_back(MakeRgb565TextureContents("detail", 4, 1, {1, 2, 3, 4}));
    return outer;
}

TEST_F(TextureFileTest, NestedTexturesReadWithTheirOwnSections) {
    // The casts give the list a single element type, which the range-based loop needs to deduce
    // it.
    for (uint32_t magic : {uint32_t(kMetaMagicSymbolPlain), uint32_t(kMetaMagicSymbolB)}) {
        ClearNullGlUploads();
        ResetGlCallCounts();
        const std::vector<uint8_t> bytes = MakeTextureFileBytes(NestedTextureFixture(magic));
        {
            // The inner scope destroys the texture before the deletions are counted below.
            K3Texture texture;
            ASSERT_TRUE(ReadTextureFileBytes(bytes, texture)) << magic;
            K3Texture* a = texture.GetEmbeddedTextureA();
            // Embedded B is reached through GetAttachedTexture; the name checked below confirms
            // that the two bodies were not swapped.
            K3Texture* b = texture.GetAttachedTexture();
            ASSERT_TRUE(a && b) << magic;
            EXPECT_EQ(a->GetName(), String("a"));
            EXPECT_EQ(b->GetName(), String("b"));
            EXPECT_EQ(b->GetHeight(), 2);
            ASSERT_NE(b->GetEmbeddedTextureA(), nullptr);
            EXPECT_EQ(b->GetEmbeddedTextureA()->GetWidth(), 2);
            // A lookup returns the entry with the smallest key that is not below the value asked
            // for. With the one key 0.5, asking for 0.25 finds it and asking for 0.75 finds
            // nothing.
            EXPECT_EQ(texture.GetDetailTextureCount(), 1);
            ASSERT_NE(texture.GetDetailTexture(0.5f), nullptr);
            EXPECT_EQ(texture.GetDetailTexture(0.5f)->GetWidth(), 4);
            EXPECT_EQ(texture.GetDetailTexture(0.25f), texture.GetDetailTexture(0.5f)) << "smallest key not below";
            EXPECT_EQ(texture.GetDetailTexture(0.75f), nullptr);
            // Five textures with one level each give five uploads, and each needs its own GL name.
            EXPECT_EQ(GetNullGlUploads().size(), 5u) << magic;
            EXPECT_EQ(GetGlCallCount(eGl_GenTextures), 5u);
        }
        EXPECT_EQ(GetGlCallCount(eGl_DeleteTextures), 5u) << "the outer texture deletes the whole tree";
    }
}

TEST_F(TextureFileTest, DamagedNestingFailsAndFreesTheTree) {
    TextureFileContents tooDeep = MakeRgb565TextureContents("0", 1, 1, {1});
    // The pointer follows the chain downwards. Each vector grows once and its owner is not touched
    // again, so moving on to the new last element is valid.
    TextureFileContents* level = &tooDeep;
    // Each step announces embedded A on the current texture, adds the body and moves into it.
    // Texture 5 ends up five levels below the top.
    for (int i = 1; i <= 5; ++i) {
        level->mExtraDataFormats = K3Texture::eTxDataEmbeddedA;
        level->mNested.push_back(MakeRgb565TextureContents(std::to_string(i).c_str(), 1, 1, {uint16_t(i)}));
        level = &level->mNested.back();
    }
    // The copy is cut at texture 4, which removes texture 5. Both its bit and its body have to go,
    // because a bit without a body is damage of its own.
    TextureFileContents fourDeep = tooDeep;
    fourDeep.mNested[0].mNested[0].mNested[0].mNested[0].mExtraDataFormats = 0;
    fourDeep.mNested[0].mNested[0].mNested[0].mNested[0].mNested.clear();
    TextureFileContents badBrightness = NestedTextureFixture(kMetaMagicSymbolB);
    // The brightness is used as an ordered key, and NaN compares false with each number, so it can
    // have no place among the keys.
    badBrightness.mDetailMapBrightness = std::numeric_limits<float>::quiet_NaN();
    TextureFileContents missingBody = NestedTextureFixture(kMetaMagicSymbolB);
    // The detail body goes while its bit stays, so the file ends where the reader expects another
    // texture.
    missingBody.mNested.pop_back();
    TextureFileContents damagedInner = NestedTextureFixture(kMetaMagicSymbolPlain);
    // Index 1 is b and its index 0 is b.a. Its section shrinks to 20 bytes, below the 52 of the
    // header, so the failure has to travel up through b to the outer texture.
    damagedInner.mNested[1].mNested[0].mPlatform.resize(20);
    const struct {
        const char* mCase;
        TextureFileContents mContents;
        bool mbLoads;
        const char* mLine;
    } kCases[] = {
        {"four levels below the top", fourDeep, true, nullptr},
        {"five levels below the top", tooDeep, false, "deeper than 4"},
        {"NaN detail brightness", badBrightness, false, "non-finite brightness"},
        {"detail body missing", missingBody, false, "nested texture 0x10 is damaged"},
        {"short section two levels down", damagedInner, false, "shorter than its 52-byte header"},
    };
    for (const auto& c : kCases) {
        ResetGlCallCounts();
        ConsoleCapture capture;
        {
            K3Texture texture;
            EXPECT_EQ(ReadTextureFileBytes(MakeTextureFileBytes(c.mContents), texture), c.mbLoads) << c.mCase;
            // These checks run while the texture is still alive, so the names must have been
            // deleted by the failed load itself and not by the destructor. Textures read before
            // the damage was met count too.
            if (!c.mbLoads) {
                EXPECT_EQ(texture.GetEmbeddedTextureA(), nullptr) << c.mCase;
                EXPECT_EQ(texture.GetGLTexture(), 0u) << c.mCase;
                EXPECT_EQ(GetGlCallCount(eGl_DeleteTextures), GetGlCallCount(eGl_GenTextures))
                    << c.mCase << ": every name made is deleted by the failure";
            }
        }
        // After the destructor the counts must match in the successful case as well; a name
        // deleted twice would also upset them.
        EXPECT_EQ(GetGlCallCount(eGl_DeleteTextures), GetGlCallCount(eGl_GenTextures)) << c.mCase;
        if (c.mLine) {
            EXPECT_TRUE(capture.Contains(c.mLine)) << c.mCase;
        }
    }
}

// The engine's writer announces only the nested textures it holds, and a read of what it wrote
// gives the same tree.
TEST_F(TextureFileTest, EngineWriteCarriesNestedTexturesItHolds) {
    K3Texture loaded;
    ASSERT_TRUE(ReadTextureFileBytes(MakeTextureFileBytes(NestedTextureFixture(kMetaMagicSymbolB)), loaded));
    // The key is the one the texture was stored under, and a null texture removes the entry.
    loaded.SetDetailTexture(0.5f, nullptr); // the detail texture goes; its bit must too
    auto replaced = std::make_unique<K3Texture>();
    replaced->SetName("replacement");
    // The replaced texture has one GL name and no nested textures, so exactly one more deletion is
    // expected.
    const uint32_t deletedBefore = GetGlCallCount(eGl_DeleteTextures);
    // Ownership passes to the loaded texture, so the unique_ptr gives up the pointer to avoid a
    // second delete.
    loaded.SetEmbeddedTextureA(replaced.release());
    EXPECT_EQ(GetGlCallCount(eGl_DeleteTextures), deletedBefore + 1) << "the replaced texture is deleted";

    FileMemory file;
    {
        MetaStream stream;
        ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
        EXPECT_EQ(PerformMetaOperation(&loaded, GetK3TextureDescription(), nullptr, eMetaOpSerialize, &stream),
                  eOpDone);
        // The file is complete once the stream is closed, so its size is taken after this scope.
        // Close answers 1 on success.
        ASSERT_EQ(stream.Close(), 1);
    }
    std::vector<uint8_t> written(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(written.data(), int32_t(written.size()));
    K3Texture again;
    ASSERT_TRUE(ReadTextureFileBytes(written, again));
    // The detail bit is gone because its texture was removed, while both embedded bits remain. A
    // bit kept without its body would make this read fail.
    EXPECT_EQ(again.GetTextureDataFormats() & K3Texture::eTxDataNested,
              uint32_t(K3Texture::eTxDataEmbeddedA | K3Texture::eTxDataEmbeddedB));
    ASSERT_NE(again.GetEmbeddedTextureA(), nullptr);
    EXPECT_EQ(again.GetEmbeddedTextureA()->GetName(), String("replacement"));
    ASSERT_NE(again.GetAttachedTexture(), nullptr);
    ASSERT_NE(again.GetAttachedTexture()->GetEmbeddedTextureA(), nullptr);
    // b.a lies two levels down, so finding its name shows that the writer goes into nested
    // textures and not just the top one.
    EXPECT_EQ(again.GetAttachedTexture()->GetEmbeddedTextureA()->GetName(), String("b.a"));
    EXPECT_EQ(again.GetDetailTextureCount(), 0);
}

// The engine writes members, a legacy count 0 and an empty platform section; a read of that keeps
// the members and has no image.
TEST_F(TextureFileTest, EngineWriteKeepsMembersWithAnEmptySection) {
    K3Texture loaded;
    // 4 x 2 needs 8 texels, and no level lies below the top.
    TextureFileContents contents = MakeRgb565TextureContents("kept", 4, 2, std::vector<uint16_t>(8, 0x1234));
    contents.mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapU, 2);
    contents.mSamplerState.SetField(K3SamplerStateBlock::eSamplerMode, 5);
    contents.mAlphaMode = 2;
    // The input carries a TPL section so that its bit is set on load. The engine does not write
    // that section, so the bit must be missing in the result.
    contents.mbTpl = true;
    contents.mTpl = {1, 2, 3};
    // This bit stands for none of the sections the writer handles, so it must come through the
    // round trip unchanged.
    contents.mExtraDataFormats = 0x10000;
    ASSERT_TRUE(ReadTextureFileBytes(MakeTextureFileBytes(contents), loaded));
    ASSERT_TRUE(loaded.HasTextureData());

    FileMemory file;
    {
        MetaStream stream;
        ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
        // The magic is set after opening and before serialising. The last bytes can be compared as
        // they are only if the body is stored untransformed.
        stream.SetWriteMagic(kMetaMagicSymbolPlain); // the body's bytes as written
        EXPECT_EQ(PerformMetaOperation(&loaded, GetK3TextureDescription(), nullptr, eMetaOpSerialize, &stream),
                  eOpDone);
        ASSERT_EQ(stream.Close(), 1);
    }
    std::vector<uint8_t> written(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(written.data(), int32_t(written.size()));
    // The comparison below steps back 8 bytes from the end, which is valid only if there are that
    // many.
    ASSERT_GE(written.size(), 8u);
    // The body ends with the legacy count 0 and the section length 0.
    EXPECT_EQ(std::vector<uint8_t>(written.end() - 8, written.end()), std::vector<uint8_t>(8, 0));

    // The capture starts after the first load and the write, so the lines checked below belong to
    // the second read.
    ConsoleCapture capture;
    K3Texture again;
    ASSERT_TRUE(ReadTextureFileBytes(written, again));
    EXPECT_FALSE(capture.Contains("shorter than its 52-byte header")) << "an empty section is no image, not damage";
    EXPECT_FALSE(capture.Contains("nested"));
    EXPECT_FALSE(again.HasTextureData());
    EXPECT_EQ(again.GetName(), String("kept"));
    EXPECT_EQ(again.GetSamplerState(), loaded.GetSamplerState());
    EXPECT_EQ(again.GetSamplerState().GetField(K3SamplerStateBlock::eSamplerMode), 5u);
    // The stored size comes from the members, so it survives although no section is there to give
    // one.
    EXPECT_EQ(again.GetStoredWidth(), 4);
    EXPECT_EQ(again.GetStoredHeight(), 2);
    // Bits of sections not written are cleared; others are carried.
    EXPECT_EQ(again.GetTextureDataFormats(), uint32_t(K3Texture::eTxDataPlatform | 0x10000));
}

TEST_F(TextureFileTest, DescriptionListsTheMembersInFileOrder) {
    TypeDescription* description = GetK3TextureDescription();
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description->mpExtension, "d3dtx");
    EXPECT_EQ(description->GetTypeName(), String("K3Texture"));
    // The names are compared letter for letter, so they must stand here exactly as the description
    // spells them. Their order is the order in the file, so moving a member in the description
    // changes the format.
    const char* const kNames[] = {
        "mSamplerState",
        "mName",
        "mImportName",
        "mToolProps",
        "mbHasTextureData",
        "mbIsMipMapped",
        "mNumMipLevels",
        "mD3DFormat",
        "mWidth",
        "mHeight",
        "mFlags",
        "mWiiForceWidth",
        "mWiiForceHeight",
        "mbWiiForceUncompressed",
        "mType",
        "mTextureDataFormats",
        "mTplTexutreDataSize",
        "mTplAlphaDataSize",
        "mJPEGTextureDataSize",
        "mHDRLightmapScale",
        "mAlphaMode",
        "mExactAlphaMode",
        "mColorMode",
        "mWiiTextureFormat",
        "mbEncrypted",
        "mDetailMapBrightness",
        "mNormalMapFmt",
        "mUVOffset",
        "mUVScale",
        "mbForcePreviewRebuild",
    };
    size_t index = 0;
    for (MemberDescription* member = description->mpFirstMember; member; member = member->mpNext, ++index) {
        // The assertion stops the walk before a longer member list could index past the end of the
        // names.
        ASSERT_LT(index, std::size(kNames));
        EXPECT_STREQ(member->mpName, kNames[index]);
    }
    // The loop alone would accept a list that ends early, so the count is checked as well.
    EXPECT_EQ(index, std::size(kNames));
    const MemberDescription* rebuild = description->GetMemberDescription("mbForcePreviewRebuild");
    ASSERT_NE(rebuild, nullptr);
    // The member is part of the description, but its flag keeps it out of the file, so a reader
    // must not expect bytes for it.
    EXPECT_TRUE(rebuild->mFlags & kMemberNotSerialized);
    const MemberDescription* alpha = description->GetMemberDescription("mAlphaMode");
    ASSERT_NE(alpha, nullptr);
    // Counts the entries that have both the value 2 and the right name; exactly one must exist, so
    // a missing or doubled entry fails.
    int32_t named = 0;
    for (const EnumDescription* entry = alpha->mpFirstEnum; entry; entry = entry->mpNext)
        named += entry->mValue == 2 && std::string(entry->mpName) == "eTxAlphaBlend";
    EXPECT_EQ(named, 1);
}

// ---- On the ES 2 context ----

class TextureFileGlTest : public GlTest {
protected:
    // The base class prepares the GL context first. Upload recording is not turned on, because
    // these tests read real pixels back instead.
    void SetUp() override {
        GlTest::SetUp();
        RegisterTypesForTests();
    }
};

// The demo's splash picture read back through a frame buffer: file row 0 is the texture's first row.
TEST_F(TextureFileGlTest, DemoSplashHasItsFourQuadrants) {
    K3Texture splash;
    ASSERT_TRUE(ReadTextureFileBytes(MakeDemoSplashTextureBytes(), splash));
    ASSERT_TRUE(splash.HasTextureData());
    ASSERT_EQ(splash.GetWidth(), 256);
    ASSERT_EQ(splash.GetHeight(), 256);
    GLuint framebuffer = 0;
    GL::GenFramebuffers(1, &framebuffer);
    GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GL::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, splash.GetGLTexture(), 0);
    // Pixels can be read only from a complete frame buffer, so the test stops here if the texture
    // cannot be attached.
    ASSERT_EQ(GL::CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // The probes cover each quadrant, and the last two sit on either side of the centre: 127 is
    // still the first half of 256 and 128 begins the second, so an image shifted by one texel
    // would be noticed.
    const struct {
        int32_t mX;
        int32_t mRow;
        uint8_t mRgb[3];
    } kProbes[] = {
        {10, 10, {255, 0, 0}},       {200, 10, {0, 255, 0}},  {10, 200, {0, 0, 255}},
        {200, 200, {255, 255, 255}}, {127, 127, {255, 0, 0}}, {128, 128, {255, 255, 255}},
    };
    for (const auto& probe : kProbes) {
        uint8_t pixel[4] = {};
        GL::ReadPixels(probe.mX, probe.mRow, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        // Alpha is read because the pixels come as RGBA, but just the three colours are compared.
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(pixel[i], probe.mRgb[i]) << probe.mX << "," << probe.mRow << " channel " << i;
    }
    GL::BindFramebuffer(GL_FRAMEBUFFER, 0);
    GL::DeleteFramebuffers(1, &framebuffer);
    // GL keeps an error until it is asked for, so one check at the end covers the calls before it.
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

// Level 0 of a texture, read back through a frame buffer as RGBA8.
std::vector<uint8_t> ReadBackTextureLevel0(const K3Texture& texture) {
    // Four bytes per texel whatever the texture's own format, since the frame buffer is read as
    // RGBA8. A 64 x 64 texture gives 16384 bytes.
    std::vector<uint8_t> pixels(size_t(texture.GetWidth()) * size_t(texture.GetHeight()) * 4);
    GLuint framebuffer = 0;
    GL::GenFramebuffers(1, &framebuffer);
    GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GL::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.GetGLTexture(), 0);
    // An incomplete frame buffer gives an empty result instead of zeroed pixels, so the caller's
    // size check fails rather than comparing black texels.
    if (GL::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        GL::ReadPixels(0, 0, texture.GetWidth(), texture.GetHeight(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    else
        pixels.clear();
    GL::BindFramebuffer(GL_FRAMEBUFFER, 0);
    GL::DeleteFramebuffers(1, &framebuffer);
    return pixels;
}

// The demo crates: the 565 chain reads back as the bit expansion of its texels, the PVRTC chain
// (decoded on the CPU, Mesa lacking the format) within the format's precision.
TEST_F(TextureFileGlTest, DemoCratesReadBackAsTheirChecker) {
    // The list of levels is a temporary, so the top level is copied out of it and not held by
    // reference.
    const std::vector<uint8_t> want = MakeDemoCrateLevels()[0];
    const struct {
        const char* mCase;
        std::vector<uint8_t> mBytes;
        int32_t mFormat;
        int mTolerance; // from the 565 expansion of the wanted texel, or from the texel itself
    } kCases[] = {
        {"crate.d3dtx", MakeDemoCrateTextureBytes(), GL_RGB, 0},
        {"crate_pvrtc.d3dtx", MakeDemoCratePvrtcTextureBytes(), 0x8C00, 6},
    };
    for (const auto& c : kCases) {
        K3Texture crate;
        ASSERT_TRUE(ReadTextureFileBytes(c.mBytes, crate)) << c.mCase;
        // Seven levels are the full chain of a 64-texel side: 64, 32, 16, 8, 4, 2, 1.
        EXPECT_EQ(crate.GetNumMipLevels(), 7) << c.mCase;
        EXPECT_EQ(crate.GetD3DFormat(), c.mFormat) << c.mCase;
        EXPECT_EQ(crate.GetWidth(), 64);
        const std::vector<uint8_t> got = ReadBackTextureLevel0(crate);
        // Must hold before the loop, which indexes both arrays with the size of the wanted one.
        ASSERT_EQ(got.size(), want.size()) << c.mCase;
        // The largest difference over the image is kept, so a bad crate gives one failure with its
        // worst value instead of one for each texel.
        int worst = 0;
        for (size_t i = 0; i < want.size(); i += 4) {
            for (size_t k = 0; k < 3; ++k) {
                int expected = want[i + k];
                if (c.mFormat == GL_RGB) { // the 565 texel written, expanded by bit replication
                    // Green has 6 bits in this format, red and blue have 5.
                    const int bits = k == 1 ? 6 : 5;
                    // Adding 127 rounds to the nearest step. A red of 200 gives (200 * 31 + 127) /
                    // 255 = 24, and a green of 200 gives (200 * 63 + 127) / 255 = 49.
                    const int stored = (expected * ((1 << bits) - 1) + 127) / 255;
                    // The top bits are repeated in the free low bits, so the full value becomes
                    // 255 and not 248. Red 24 gives 192 | 6 = 198, and green 49 gives 196 | 3 =
                    // 199.
                    expected = (stored << (8 - bits)) | (stored >> (2 * bits - 8));
                }
                worst = std::max(worst, std::abs(int(got[i + k]) - expected));
            }
        }
        EXPECT_LE(worst, c.mTolerance) << c.mCase;
        EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR)) << c.mCase;
    }
}

// A texture's UV scale multiplies every mesh's diffuse transform: a texture made here, one written
// with construction values and the demo crate's all scale by 1, so the transform stays the identity
// and a face samples its whole image rather than one texel.
TEST_F(TextureFileTest, TexturesScaleCoordinatesByOne) {
    // This one is never loaded, so it shows the values that construction alone gives.
    K3Texture made;
    K3Texture written;
    ASSERT_TRUE(ReadTextureFileBytes(MakeTextureFileBytes(MakeRgb565TextureContents("plain", 1, 1, {1})), written));
    K3Texture crate;
    ASSERT_TRUE(ReadTextureFileBytes(MakeDemoCrateTextureBytes(), crate));
    // The list holds pointers, so the textures themselves are examined and not copied.
    for (const auto& [name, texture] :
         {std::pair<const char*, K3Texture*>{"made", &made}, {"written", &written}, {"crate", &crate}}) {
        EXPECT_EQ(texture->GetUVScale(), (Vector2{1.0f, 1.0f})) << name;
        EXPECT_EQ(texture->GetUVOffset(), (Vector2{0.0f, 0.0f})) << name;
        K3TextureTransformParams params;
        params.mScaleU = texture->GetUVScale().x;
        params.mScaleV = texture->GetUVScale().y;
        // A new object for each texture, so a matrix set for the one before cannot hide a wrong
        // scale.
        K3EffectTexturesInterface textures;
        textures.SetDiffuseTransform(params);
        // The four entries form a 2 x 2 matrix with the scales on its diagonal; a scale of 0 there
        // would map a whole face to one texel.
        const float identity[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(textures.mTextureMatrix0[i], identity[i]) << name << " " << i;
    }
}

} // namespace
