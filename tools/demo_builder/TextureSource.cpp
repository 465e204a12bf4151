#include "tools/demo_builder/TextureSource.h"

#include "render/K3TextureFile.h"

#include <fstream>

namespace {

constexpr uint32_t kSplashSize = 256;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kGreen = 0x07E0;
constexpr uint16_t kBlue = 0x001F;
constexpr uint16_t kWhite = 0xFFFF;

} // namespace

std::vector<uint8_t> MakeDemoSplashTextureBytes() {
    std::vector<uint16_t> texels(size_t(kSplashSize) * kSplashSize);
    const uint32_t half = kSplashSize / 2;
    for (uint32_t y = 0; y < kSplashSize; ++y) {
        for (uint32_t x = 0; x < kSplashSize; ++x) {
            const bool right = x >= half;
            const bool bottom = y >= half;
            texels[size_t(y) * kSplashSize + x] = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
        }
    }
    TextureFileContents contents =
        MakeRgb565TextureContents(String(kDemoSplashTextureName), kSplashSize, kSplashSize, texels);
    // Clamped: the quadrants' colours do not bleed across the picture's edges when filtered.
    contents.mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapU, 0);
    contents.mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapV, 0);
    contents.mAlphaMode = 0;
    contents.mColorMode = 0;
    return MakeTextureFileBytes(contents);
}

bool AddDemoTextures(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error) {
    const std::vector<uint8_t> bytes = MakeDemoSplashTextureBytes();
    const std::string path = stagingDir + "/" + kDemoSplashTextureName;
    if (bytes.empty()) {
        error = std::string("cannot make \"") + kDemoSplashTextureName + "\"";
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        error = "cannot write \"" + path + "\"";
        return false;
    }
    sources[String(path.c_str())] = String(kDemoSplashTextureName);
    return true;
}
