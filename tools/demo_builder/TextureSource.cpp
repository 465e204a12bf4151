/*
 * Paints the demo's textures texel by texel and writes them as texture files. Pictures are made as
 * RGBA levels or straight as 16-bit 565 texels, wrapped in a TextureFileContents and turned into
 * bytes; the crate's grey levels feed both its 565 and its PVRTC file. Normal maps are computed
 * from the same layout as the colour pictures, so bevels line up with squares and panels.
 * AddDemoTextures stages the set for the archive, while WriteDemoCloudSet writes a green crate
 * under the crate's usual name into a separate folder.
 */
#include "tools/demo_builder/TextureSource.h"

#include "render/K3Texture.h"
#include "render/K3TextureFile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

constexpr uint32_t kSplashSize = 256;
// Texels in 565 form: five bits of red on top, six of green, five of blue. Mixed colours are the
// bits of their parts together, so yellow is 0xF800 | 0x07E0 = 0xFFE0.
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kGreen = 0x07E0;
constexpr uint16_t kBlue = 0x001F;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kYellow = 0xFFE0;
constexpr uint16_t kCyan = 0x07FF;
constexpr uint16_t kMagenta = 0xF81F;
constexpr uint16_t kBlack = 0x0000;

constexpr uint32_t kCrateSize = 64;
// Eight squares of 8 texels fit each way. Halving keeps them sharp down to the 8 x 8 level, where
// a square is one texel; below that the two tones blend into one.
constexpr uint32_t kCrateSquare = 8;
// Neutral greys, so the lights' colours show on the crate. Each channel of the light tone is above
// the dark one's, so PVRTC blends between them exactly.
constexpr uint8_t kCrateDark[4] = {112, 112, 112, 255};
constexpr uint8_t kCrateLight[4] = {168, 168, 168, 255};
// The cloud set's crate: the same checker in two greens.
constexpr uint8_t kCloudCrateDark[4] = {40, 112, 40, 255};
constexpr uint8_t kCloudCrateLight[4] = {72, 176, 72, 255};
// The normal map's bevel: the outermost texels of each square lean away from its centre.
constexpr uint32_t kCrateBevel = 2;
constexpr float kCrateBevelSlope = 0.6f;

// The door: a frame round two sunken panels, one above the other, and a knob at half height.
constexpr uint32_t kDoorWidth = 32, kDoorHeight = 64;
constexpr uint32_t kDoorFrame = 5;      // texels of frame round each panel
// With the frame of 5 the panels cover rows 5 to 28 and 35 to 58, which leaves rows 29 to 34 for
// the rail.
constexpr uint32_t kDoorPanelRows = 24; // each panel's height; the rail between them is the rest
constexpr uint8_t kDoorWood[4] = {150, 96, 52, 255};
constexpr uint8_t kDoorPanel[4] = {122, 76, 40, 255};
constexpr uint8_t kDoorKnob[4] = {224, 192, 96, 255};
constexpr float kDoorBevelSlope = 0.7f;

// Where a texel of the door lies: 0 frame, 1 panel, 2 panel edge (bevelled), 3 knob.
int32_t DoorPart(uint32_t x, uint32_t y) {
    // The knob covers columns 28 and 29 in rows 31 and 32. It lies in the right-hand frame beside
    // the rail, so it touches neither panel, and it is tested first because the rest would call it
    // frame.
    if (x >= kDoorWidth - 4 && x < kDoorWidth - 2 && y >= kDoorHeight / 2 - 1 && y <= kDoorHeight / 2)
        return 3;
    // Columns 5 to 26 belong to the panels.
    const bool inColumns = x >= kDoorFrame && x < kDoorWidth - kDoorFrame;
    const uint32_t upperTop = kDoorFrame, lowerTop = kDoorHeight - kDoorFrame - kDoorPanelRows;
    for (uint32_t top : {upperTop, lowerTop}) {
        if (!inColumns || y < top || y >= top + kDoorPanelRows)
            continue;
        // The outermost ring of a panel, one texel wide.
        const bool edge =
            x == kDoorFrame || x == kDoorWidth - kDoorFrame - 1 || y == top || y == top + kDoorPanelRows - 1;
        return edge ? 2 : 1;
    }
    return 0;
}

// A 2 x 2 box filter; odd sizes never occur (powers of two).
std::vector<uint8_t> HalveRgba(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
    // A side that has reached 1 stays 1, which lets the door's tall picture go from 1 x 2 to 1 x
    // 1.
    const uint32_t w = width > 1 ? width / 2 : 1;
    const uint32_t h = height > 1 ? height / 2 : 1;
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < 2; ++dy)
                    for (uint32_t dx = 0; dx < 2; ++dx) {
                        // With a side of 1 the second sample would fall outside the picture; the
                        // clamp reads the same texel twice, so the average still divides by 4.
                        const uint32_t sx = std::min(x * 2 + dx, width - 1);
                        const uint32_t sy = std::min(y * 2 + dy, height - 1);
                        sum += rgba[(size_t(sy) * width + sx) * 4 + c];
                    }
                // Adding 2 rounds to the nearest value instead of down: two texels of 112 and two
                // of 168 sum to 560 and give 140.
                out[(size_t(y) * w + x) * 4 + c] = uint8_t((sum + 2) / 4);
            }
    return out;
}

// Scales each channel to 5, 6 or 5 bits with rounding and drops alpha. For {128, 128, 255} the
// parts are 16, 32 and 31, which pack to 0x841F.
uint16_t To565(const uint8_t* rgba) {
    return uint16_t((rgba[0] * 31 + 127) / 255 << 11 | (rgba[1] * 63 + 127) / 255 << 5 | (rgba[2] * 31 + 127) / 255);
}

bool WriteDemoTexture(const std::string& stagingDir, const char* name, const std::vector<uint8_t>& bytes,
                      QVArchive::SourceMap& sources, std::string& error) {
    const std::string path = stagingDir + "/" + name;
    // Checked before the file is opened, so a texture that could not be made leaves no empty file
    // and no entry in the map.
    if (bytes.empty()) {
        error = std::string("cannot make \"") + name + "\"";
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        error = "cannot write \"" + path + "\"";
        return false;
    }
    sources[String(path.c_str())] = String(name);
    return true;
}

// A splash picture of four quadrants: top-left, top-right, bottom-left, bottom-right.
std::vector<uint8_t> MakeQuadrantSplashBytes(const char* name, const uint16_t (&colors)[4]) {
    std::vector<uint16_t> texels(size_t(kSplashSize) * kSplashSize);
    const uint32_t half = kSplashSize / 2;
    for (uint32_t y = 0; y < kSplashSize; ++y) {
        for (uint32_t x = 0; x < kSplashSize; ++x) {
            // The lower half adds 2 and the right half adds 1: texel (200, 10) is in quadrant 1,
            // top right.
            const uint32_t quadrant = (y >= half ? 2u : 0u) + (x >= half ? 1u : 0u);
            texels[size_t(y) * kSplashSize + x] = colors[quadrant];
        }
    }
    TextureFileContents contents = MakeRgb565TextureContents(String(name), kSplashSize, kSplashSize, texels);
    // Clamped: the quadrants' colours do not bleed across the picture's edges when filtered.
    contents.mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapU, 0);
    contents.mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapV, 0);
    contents.mAlphaMode = 0;
    contents.mColorMode = 0;
    return MakeTextureFileBytes(contents);
}

} // namespace

std::vector<uint8_t> MakeDemoSplashTextureBytes() {
    return MakeQuadrantSplashBytes(kDemoSplashTextureName, {kRed, kGreen, kBlue, kWhite});
}

std::vector<uint8_t> MakeDemoSecondSplashTextureBytes() {
    return MakeQuadrantSplashBytes(kDemoSecondSplashTextureName, {kYellow, kCyan, kMagenta, kBlack});
}

namespace {

// Returns the whole chain, largest level first, from 64 x 64 down to 1 x 1.
std::vector<std::vector<uint8_t>> MakeCheckerLevels(const uint8_t (&dark)[4], const uint8_t (&light)[4]) {
    std::vector<std::vector<uint8_t>> levels(1, std::vector<uint8_t>(size_t(kCrateSize) * kCrateSize * 4));
    for (uint32_t y = 0; y < kCrateSize; ++y)
        for (uint32_t x = 0; x < kCrateSize; ++x) {
            // The parity of the square's column plus its row picks the tone: texel (0, 0) is dark,
            // (8, 0) light and (8, 8) dark again.
            const uint8_t* tone = ((x / kCrateSquare + y / kCrateSquare) & 1) ? light : dark;
            std::copy(tone, tone + 4, &levels[0][(size_t(y) * kCrateSize + x) * 4]);
        }
    // The size is that of the last level made, the input of the next halving. Six halvings give
    // seven levels in all.
    for (uint32_t size = kCrateSize; size > 1; size /= 2)
        levels.push_back(HalveRgba(levels.back(), size, size));
    return levels;
}

// Joins the levels into one run of texels, largest first. The 6 passed below counts the levels
// after the first, so it must change with kCrateSize.
std::vector<uint8_t> MakeCrateTextureBytes(const std::vector<std::vector<uint8_t>>& levels) {
    std::vector<uint16_t> texels;
    for (const std::vector<uint8_t>& level : levels)
        for (size_t i = 0; i < level.size(); i += 4)
            texels.push_back(To565(&level[i]));
    TextureFileContents contents =
        MakeRgb565TextureContents(String(kDemoCrateTextureName), kCrateSize, kCrateSize, texels, 6);
    contents.mAlphaMode = 0;
    contents.mColorMode = 0;
    return MakeTextureFileBytes(contents);
}

} // namespace

std::vector<std::vector<uint8_t>> MakeDemoCrateLevels() { return MakeCheckerLevels(kCrateDark, kCrateLight); }

std::vector<uint8_t> MakeDemoCrateTextureBytes() { return MakeCrateTextureBytes(MakeDemoCrateLevels()); }

// Carries the same texture name and size as the grey crate; only the tones differ.
std::vector<uint8_t> MakeDemoCloudCrateTextureBytes() {
    return MakeCrateTextureBytes(MakeCheckerLevels(kCloudCrateDark, kCloudCrateLight));
}

bool WriteDemoCloudSet(const std::string& cloudDir, std::string& error) {
    const std::string folder = cloudDir + "/" + kDemoCloudSetName;
    std::error_code failure;
    // The error code form is used, so a folder that cannot be made is reported through the result
    // below and not thrown.
    std::filesystem::create_directories(folder, failure);
    const std::vector<uint8_t> bytes = MakeDemoCloudCrateTextureBytes();
    std::ofstream out(folder + "/" + kDemoCrateTextureName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Every step is judged here at once. The flush pushes out buffered bytes first, so a write
    // that fails late is still noticed.
    if (failure || bytes.empty() || !out.flush()) {
        error = "cannot write the cloud set into \"" + folder + "\"";
        return false;
    }
    return true;
}

// Holds a single level, unlike the colour texture.
std::vector<uint8_t> MakeDemoCrateNormalMapBytes() {
    std::vector<uint16_t> texels;
    texels.reserve(size_t(kCrateSize) * kCrateSize);
    // Tangent space: x along u (texel columns), y along v (rows), z out of the face.
    auto lean = [](uint32_t t) {
        // Within a square, texels 0 and 1 lean by -0.6, texels 2 to 5 are flat and texels 6 and 7
        // lean by 0.6.
        const uint32_t inSquare = t % kCrateSquare;
        if (inSquare < kCrateBevel)
            return -kCrateBevelSlope;
        if (inSquare >= kCrateSquare - kCrateBevel)
            return kCrateBevelSlope;
        return 0.0f;
    };
    for (uint32_t y = 0; y < kCrateSize; ++y)
        for (uint32_t x = 0; x < kCrateSize; ++x) {
            // Columns and rows lean independently, so a texel in a square's corner leans both
            // ways.
            const float nx = lean(x), ny = lean(y);
            // Brings the normal to unit length before it is mapped from -1..1 to 0..255. A left
            // edge texel (-0.6, 0, 1) has length 1.166 and is stored as 62, 128, 237.
            const float length = std::sqrt(nx * nx + ny * ny + 1.0f);
            const float n[3] = {nx / length, ny / length, 1.0f / length};
            uint8_t rgba[4] = {0, 0, 0, 255};
            for (int32_t c = 0; c < 3; ++c)
                rgba[c] = uint8_t(std::lround((n[c] * 0.5f + 0.5f) * 255.0f));
            texels.push_back(To565(rgba));
        }
    // Effects take a normal map from the texture nested in the file (embedded B); the outer one is
    // the flat normal that stands for it elsewhere.
    TextureFileContents inner =
        MakeRgb565TextureContents(String(kDemoCrateNormalMapName), kCrateSize, kCrateSize, texels);
    inner.mAlphaMode = 0;
    inner.mColorMode = 0;
    // The normal (0, 0, 1) in the same coding: 128 stands for 0 and 255 for 1.
    uint8_t flat[4] = {128, 128, 255, 255};
    TextureFileContents contents = MakeRgb565TextureContents(String(kDemoCrateNormalMapName), 1, 1, {To565(flat)});
    contents.mAlphaMode = 0;
    contents.mColorMode = 0;
    // The format flag announces the nested texture added on the next line, so the two belong
    // together.
    contents.mExtraDataFormats = K3Texture::eTxDataEmbeddedB;
    contents.mNested.push_back(inner);
    return MakeTextureFileBytes(contents);
}

std::vector<std::vector<uint8_t>> MakeDemoDoorLevels() {
    std::vector<std::vector<uint8_t>> levels(1, std::vector<uint8_t>(size_t(kDoorWidth) * kDoorHeight * 4));
    for (uint32_t y = 0; y < kDoorHeight; ++y)
        for (uint32_t x = 0; x < kDoorWidth; ++x) {
            const int32_t part = DoorPart(x, y);
            // Panel and panel edge share one tone; the edge shows only through the normal map.
            const uint8_t* tone = part == 3 ? kDoorKnob : part == 0 ? kDoorWood : kDoorPanel;
            std::copy(tone, tone + 4, &levels[0][(size_t(y) * kDoorWidth + x) * 4]);
        }
    // Both sides halve until each is 1: 32 x 64, 16 x 32 and so on to 1 x 2 and 1 x 1, seven
    // levels. The width gets there first and then waits for the height.
    for (uint32_t w = kDoorWidth, h = kDoorHeight; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
        levels.push_back(HalveRgba(levels.back(), w, h));
    return levels;
}

std::vector<uint8_t> MakeDemoDoorTextureBytes() {
    const std::vector<std::vector<uint8_t>> levels = MakeDemoDoorLevels();
    std::vector<uint16_t> texels;
    for (const std::vector<uint8_t>& level : levels)
        for (size_t i = 0; i < level.size(); i += 4)
            texels.push_back(To565(&level[i]));
    // The number of levels after the first comes from the chain itself, so it follows any change
    // of the door's size.
    TextureFileContents contents = MakeRgb565TextureContents(String(kDemoDoorTextureName), kDoorWidth, kDoorHeight,
                                                             texels, uint32_t(levels.size() - 1));
    contents.mAlphaMode = 0;
    contents.mColorMode = 0;
    return MakeTextureFileBytes(contents);
}

std::vector<uint8_t> MakeDemoDoorNormalMapBytes() {
    std::vector<uint16_t> texels;
    texels.reserve(size_t(kDoorWidth) * kDoorHeight);
    for (uint32_t y = 0; y < kDoorHeight; ++y)
        for (uint32_t x = 0; x < kDoorWidth; ++x) {
            // A panel's edge texels lean out of the panel, towards the frame above them.
            float nx = 0.0f, ny = 0.0f;
            // Edge texels lie in columns 5 to 26 and rows 5 to 58, so the neighbours looked up
            // below are inside the picture and x - 1 cannot wrap round.
            if (DoorPart(x, y) == 2) {
                // An edge texel leans towards the sides where its neighbour is frame. Along a
                // straight edge that is one side.
                const bool left = DoorPart(x - 1, y) == 0, right = DoorPart(x + 1, y) == 0;
                const bool up = y == 0 || DoorPart(x, y - 1) == 0, down = DoorPart(x, y + 1) == 0;
                // A panel's corner has frame on two sides and leans both ways: texel (5, 5) gets
                // (-0.7, -0.7) before it is brought to unit length.
                nx = left ? -kDoorBevelSlope : right ? kDoorBevelSlope : 0.0f;
                ny = up ? -kDoorBevelSlope : down ? kDoorBevelSlope : 0.0f;
            }
            const float length = std::sqrt(nx * nx + ny * ny + 1.0f);
            const float n[3] = {nx / length, ny / length, 1.0f / length};
            uint8_t rgba[4] = {0, 0, 0, 255};
            for (int32_t c = 0; c < 3; ++c)
                rgba[c] = uint8_t(std::lround((n[c] * 0.5f + 0.5f) * 255.0f));
            texels.push_back(To565(rgba));
        }
    // Nested as the crate's is: effects read the inner map.
    TextureFileContents inner =
        MakeRgb565TextureContents(String(kDemoDoorNormalMapName), kDoorWidth, kDoorHeight, texels);
    inner.mAlphaMode = 0;
    inner.mColorMode = 0;
    uint8_t flat[4] = {128, 128, 255, 255};
    TextureFileContents contents = MakeRgb565TextureContents(String(kDemoDoorNormalMapName), 1, 1, {To565(flat)});
    contents.mAlphaMode = 0;
    contents.mColorMode = 0;
    contents.mExtraDataFormats = K3Texture::eTxDataEmbeddedB;
    contents.mNested.push_back(inner);
    return MakeTextureFileBytes(contents);
}

// Compresses the same grey levels as the 565 crate, so the two files show the same picture.
std::vector<uint8_t> MakeDemoCratePvrtcTextureBytes() {
    TextureFileContents contents =
        MakePvrtcTextureContents(String(kDemoCratePvrtcTextureName), 4, kCrateSize, kCrateSize, MakeDemoCrateLevels());
    // Contents without platform data give an empty result, which WriteDemoTexture reports as an
    // error.
    if (!contents.mbPlatform)
        return {};
    contents.mAlphaMode = 0;
    contents.mColorMode = 0;
    return MakeTextureFileBytes(contents);
}

// The chain stops at the first texture that fails, with its reason in the error. Textures before
// it stay in the folder and in the map.
bool AddDemoTextures(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error) {
    return WriteDemoTexture(stagingDir, kDemoSplashTextureName, MakeDemoSplashTextureBytes(), sources, error) &&
           WriteDemoTexture(stagingDir, kDemoSecondSplashTextureName, MakeDemoSecondSplashTextureBytes(), sources,
                            error) &&
           WriteDemoTexture(stagingDir, kDemoCrateTextureName, MakeDemoCrateTextureBytes(), sources, error) &&
           WriteDemoTexture(stagingDir, kDemoCrateNormalMapName, MakeDemoCrateNormalMapBytes(), sources, error) &&
           WriteDemoTexture(stagingDir, kDemoCratePvrtcTextureName, MakeDemoCratePvrtcTextureBytes(), sources, error) &&
           WriteDemoTexture(stagingDir, kDemoDoorTextureName, MakeDemoDoorTextureBytes(), sources, error) &&
           WriteDemoTexture(stagingDir, kDemoDoorNormalMapName, MakeDemoDoorNormalMapBytes(), sources, error);
}
