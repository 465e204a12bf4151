// qvtool tex-info on textures the texture writer lays in a temporary home folder, run in the test
// process's ES 2 context: what it prints and the level-0 PNG it reads back from the device.
#include "GlTestContext.h"
#include "QvToolTestSupport.h"
#include "platform/host/HostPng.h"
#include "render/K3Texture.h"
#include "render/K3TextureFile.h"
#include "resource/TempTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Lays texture files in the temporary home, runs the tool on them by file name and checks the
// result code, the printed text and the PNG. A test first builds the bytes and lays them, then
// calls Run, which hands the tool the home's root and a FILE to print to. Run returns the printed
// text, sets the result through its reference and leaves the console lines in mErrors. Each call
// replaces both, so a test has to check one run's errors before it starts the next.
class TexInfoCommandTest : public QvToolHomeTest<GlTest> {
protected:
    // The tool's standard output; the engine console lines it shows in mErrors.
    std::string Run(const char* name, int& result, const char* png = nullptr) {
        QvToolRunResult run =
            RunQvToolCaptured([&](FILE* out) { return QvToolTexInfoTo(out, mTree.Root().c_str(), name, png); });
        result = run.mResult;
        mErrors = run.mErrors;
        return run.mOutput;
    }
};

// 4 x 2 texels of 565, then 2 x 1 and 1 x 1.
const std::vector<uint16_t> kTexInfo565 = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x8410,
                                           0xF81F, 0x07FF, 0x1111, 0x2222, 0x3333};

TEST_F(TexInfoCommandTest, PrintsMembersFormatLevelsAndMemory) {
    TextureFileContents plain = MakeRgb565TextureContents("plain.d3dtx", 4, 2, kTexInfo565, 2);
    plain.mAlphaMode = 2;
    // Printed through a signed 32-bit type, this value would come out as -875846973.
    plain.mWiiForceWidth = 3419120323u; // above the signed range: printed as stored
    std::vector<std::vector<uint8_t>> rgba(4, std::vector<uint8_t>());
    // Sides run 8, 4, 2, 1, one square image per level. Red wraps past 255 (texel 63 gives 567,
    // stored as 55), and alpha alternates between 255 and 0.
    for (uint32_t level = 0, side = 8; level < 4; ++level, side /= 2)
        for (uint32_t i = 0; i < side * side; ++i)
            rgba[level].insert(rgba[level].end(), {uint8_t(i * 9), 40, 200, uint8_t(i & 1 ? 0 : 255)});
    Lay("plain.d3dtx", MakeTextureFileBytes(plain));
    Lay("pvrtc.d3dtx", MakeTextureFileBytes(MakePvrtcTextureContents("pvrtc.d3dtx", 4, 8, 8, rgba)));
    // Expected sizes follow from the formats. At two bytes a texel the 565 levels take 16 + 4 + 2
    // = 22 bytes, shown as 1 KB. PVRTC at 4 bits a texel has a 32-byte minimum per level, so 8 x 8
    // down to 1 x 1 take 32 each, 128 in all.
    const struct {
        const char* mName;
        std::vector<std::string> mLines;
    } kCases[] = {
        {"plain.d3dtx",
         {"context: OpenGL ES 2.0", "texture plain.d3dtx: 4 x 2", "mAlphaMode", "2 eTxAlphaBlend",
          "eTxDataDevice | eTxDataPlatform", "GL format: GL_RGB\n", "upload: 16-bit texels as stored",
          "levels (3):\n  0: 4 x 2, 16 bytes\n  1: 2 x 1, 4 bytes\n  2: 1 x 1, 2 bytes\n",
          "memory: video 1 KB (22 bytes), main ", "3419120323\n"}},
        {"pvrtc.d3dtx",
         {"GL format: GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG", "upload: PVRTC decoded by the CPU to RGBA8",
          "0: 8 x 8, 32 bytes\n", "3: 1 x 1, 32 bytes\n", "(128 bytes)", "35842 GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG"}},
    };
    for (const auto& c : kCases) {
        int result = -1;
        const std::string text = Run(c.mName, result);
        EXPECT_EQ(result, 0) << c.mName << "\n" << mErrors;
        ExpectQvToolLines(text, c.mLines, c.mName);
        EXPECT_EQ(text.find("(not uploaded)"), std::string::npos) << text;
    }
}

// Level 0 read back from the device: each 565 texel by bit replication, the file's top row first.
TEST_F(TexInfoCommandTest, PngHoldsLevel0AsTheDeviceHasIt) {
    Lay("plain.d3dtx", MakeTextureFileBytes(MakeRgb565TextureContents("plain.d3dtx", 4, 2, kTexInfo565, 2)));
    int result = -1;
    const std::string png = mTree.Path("level0.png");
    const std::string text = Run("plain.d3dtx", result, png.c_str());
    // Fatal on failure, since the checks below need the PNG this run writes.
    ASSERT_EQ(result, 0) << mErrors;
    EXPECT_NE(text.find("png: " + png + " (4 x 2)"), std::string::npos) << text;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadHostPng(String(png.c_str()), width, height, rgb));
    // Both dimensions must hold before the loop indexes rgb, three bytes a texel for 4 x 2 texels.
    ASSERT_EQ(width, 4);
    ASSERT_EQ(height, 2);
    // Only the first eight values belong to level 0; the last three are the smaller levels.
    for (size_t i = 0; i < 8; ++i) {
        const uint16_t texel = kTexInfo565[i];
        const uint32_t r = texel >> 11, g = (texel >> 5) & 63, b = texel & 31;
        // Copying the top bits into the low ones maps full scale to 255. For 0x8410, r = 16, g =
        // 32 and b = 16 become 132, 130 and 132.
        const uint8_t want[3] = {uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2)};
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(rgb[i * 3 + k], want[k]) << "texel " << i << " channel " << k;
    }
}

TEST_F(TexInfoCommandTest, DamagedOrMissingTexturesFail) {
    std::vector<uint8_t> bytes = MakeTextureFileBytes(MakeRgb565TextureContents("cut.d3dtx", 4, 2, kTexInfo565, 2));
    bytes.resize(bytes.size() - 10); // the section ends past the stream
    Lay("cut.d3dtx", bytes);
    int result = -1;
    EXPECT_EQ(Run("cut.d3dtx", result).find("members:"), std::string::npos);
    EXPECT_EQ(result, 1);
    EXPECT_NE(mErrors.find("texture \"cut.d3dtx\""), std::string::npos)
        << "the engine's line names the file: " << mErrors;
    // Run assigns result anew, so the 1 expected below is this run's and not left from the cut
    // file.
    EXPECT_EQ(Run("absent.d3dtx", result).find("members:"), std::string::npos);
    EXPECT_EQ(result, 1);
}

} // namespace
