// qvgame's frame captures: the demo's first frames written as PNG files and read back, capture
// folders it cannot use refused before any frame, and no start without a GL context.
#include "QvgameChild.h"
#include "QvgameDemoRecording.h"
#include "common/TypeRegistrationForTests.h"
#include "core/Vector2.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeReflection.h"
#include "platform/host/HostPng.h"
#include "resource/TempTree.h"
#include "tools/demo_builder/DemoBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// qvgame with its output kept; `setting` ("NAME=value") is added to its environment when given.
Outcome RunQvgameForPng(const std::vector<std::string>& args, const char* setting = nullptr) {
    Child child(args, QVGAME_PATH, setting);
    return child.Finish();
}

struct PngPixelCase {
    int32_t mX;
    int32_t mY;
    int mR, mG, mB;
    int mTolerance;
};

// The pixels of one band of rows that pass a colour test, with their bounds and centroid.
struct PixelSet {
    int32_t mCount = 0;
    int32_t mMinX = 1 << 30, mMinY = 1 << 30, mMaxX = -1, mMaxY = -1;
    double mSumX = 0.0;

    void Add(int32_t x, int32_t y) {
        ++mCount;
        mMinX = std::min(mMinX, x);
        mMinY = std::min(mMinY, y);
        mMaxX = std::max(mMaxX, x);
        mMaxY = std::max(mMaxY, y);
        mSumX += x;
    }
    double CentreX() const { return mCount ? mSumX / mCount : 0.0; }
};

struct RgbPicture {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<uint8_t> mRgb;

    const uint8_t* At(int32_t x, int32_t y) const { return &mRgb[(size_t(y) * size_t(mWidth) + size_t(x)) * 3]; }

    template <class Test>
    PixelSet Select(int32_t firstRow, int32_t endRow, Test test) const {
        PixelSet set;
        for (int32_t y = firstRow; y < endRow; ++y) {
            for (int32_t x = 0; x < mWidth; ++x) {
                if (test(At(x, y)))
                    set.Add(x, y);
            }
        }
        return set;
    }
};

bool IsGlyphWhite(const uint8_t* p) { return p[0] > 180 && p[1] > 180 && p[2] > 180; }
bool IsShadowBlack(const uint8_t* p) { return p[0] < 40 && p[1] < 40 && p[2] < 40; }
// The dark blue box at three quarters over the background (0.1, 0.2, 0.4).
bool IsBoxColour(const uint8_t* p) {
    return std::abs(p[0] - 17) <= 3 && std::abs(p[1] - 23) <= 3 && std::abs(p[2] - 64) <= 3;
}

} // namespace

TEST(QvgamePngTest, VirtualTimeFramesShowBothSplashesThenTheCaptions) {
    TempTree tree;
    const std::string frames = tree.Path("frames");
    const Outcome run = RunQvgameForPng({"--virtual-time", "--frames", "5", "--size", "320x240", "--png-dir", frames,
                                         "--user", tree.Path("user"), "--cache", tree.Path("cache")});
    ASSERT_EQ(run.mStatus, 0) << run.mErr << run.mOut;
    std::vector<std::string> names = tree.List("frames");
    ASSERT_FALSE(names.empty()) << "no frame was presented\n" << run.mOut;
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i < names.size(); ++i) {
        char expected[32];
        std::snprintf(expected, sizeof(expected), "frame_%06d.png", int(i + 1));
        EXPECT_EQ(names[i], expected) << "one file a present, numbered from 1";
    }
    // The start-up splash shows each of its two pictures for 2.5 s of virtual time (150 presents at
    // 1/60 s), each in quadrants over the whole view: red, green, blue, white, then yellow, cyan,
    // magenta, black. The last present is a game frame over the background colour (0.1, 0.2, 0.4).
    // (The sampled points lie clear of the scene's agents.)
    const size_t secondSplash = 150;
    ASSERT_GT(names.size(), secondSplash + 1) << "the game starts after both splash pictures";
    struct FrameCase {
        std::string mName;
        std::vector<PngPixelCase> mPixels;
    };
    const FrameCase frameCases[] = {
        {names.front(),
         {{60, 60, 255, 0, 0, 4}, {260, 60, 0, 255, 0, 4}, {60, 180, 0, 0, 255, 4}, {260, 180, 255, 255, 255, 4}}},
        {names[secondSplash - 1], {{60, 60, 255, 0, 0, 4}, {260, 180, 255, 255, 255, 4}}},
        {names[secondSplash],
         {{60, 60, 255, 255, 0, 4}, {260, 60, 0, 255, 255, 4}, {60, 180, 255, 0, 255, 4}, {260, 180, 0, 0, 0, 4}}},
        {names.back(),
         {{1, 1, 26, 51, 102, 1},
          {318, 1, 26, 51, 102, 1},
          {1, 238, 26, 51, 102, 1},
          {318, 238, 26, 51, 102, 1},
          {160, 60, 26, 51, 102, 1}}},
    };
    RgbPicture last;
    for (const FrameCase& frame : frameCases) {
        RgbPicture picture;
        ASSERT_TRUE(ReadHostPng(String(tree.Path("frames/" + frame.mName).c_str()), picture.mWidth, picture.mHeight,
                                picture.mRgb))
            << frame.mName;
        ASSERT_EQ(picture.mWidth, 320);
        ASSERT_EQ(picture.mHeight, 240);
        for (const PngPixelCase& c : frame.mPixels) {
            const uint8_t* pixel = picture.At(c.mX, c.mY);
            EXPECT_NEAR(pixel[0], c.mR, c.mTolerance) << frame.mName << " " << c.mX << "," << c.mY;
            EXPECT_NEAR(pixel[1], c.mG, c.mTolerance) << frame.mName << " " << c.mX << "," << c.mY;
            EXPECT_NEAR(pixel[2], c.mB, c.mTolerance) << frame.mName << " " << c.mX << "," << c.mY;
        }
        last = std::move(picture);
    }

    // The door the camera looks at stands at the view's centre, where the player is asked to click,
    // lit by its own light: wood, not the background.
    const uint8_t* door = last.At(last.mWidth / 2, last.mHeight / 2);
    EXPECT_GT(door[0], door[1] + 40) << "no wooden door at the centre";
    EXPECT_GT(door[1], door[2] + 20) << "no wooden door at the centre";

    // The caption: white glyphs in the top band, centred, over a black shadow cast right and down.
    const int32_t band = last.mHeight / 8;
    const PixelSet caption = last.Select(0, band, IsGlyphWhite);
    const PixelSet shadow = last.Select(0, band, IsShadowBlack);
    ASSERT_GT(caption.mCount, 20) << "no caption in the top band";
    ASSERT_GT(shadow.mCount, 5) << "no caption shadow";
    EXPECT_NEAR(caption.CentreX(), last.mWidth / 2.0, last.mWidth / 16.0);
    // A shadow cast right and down has glyph pixels up and to its left, seldom down and to its right.
    int32_t glyphUpLeft = 0;
    int32_t glyphDownRight = 0;
    for (int32_t y = 0; y < band; ++y) {
        for (int32_t x = 2; x < last.mWidth - 2; ++x) {
            if (!IsShadowBlack(last.At(x, y)))
                continue;
            bool upLeft = false;
            bool downRight = false;
            for (int32_t d = 1; d <= 2; ++d) {
                upLeft = upLeft || (y >= d && IsGlyphWhite(last.At(x - d, y - d)));
                downRight = downRight || IsGlyphWhite(last.At(x + d, y + d));
            }
            glyphUpLeft += upLeft;
            glyphDownRight += downRight;
        }
    }
    EXPECT_GT(glyphUpLeft, 3 * glyphDownRight + 5) << "the shadow is not cast right and down";
    EXPECT_EQ(last.Select(band, last.mHeight - 2 * band, IsGlyphWhite).mCount, 0) << "text away from both bands";

    // The subtitle: a wide box in the bottom band with glyphs inside it, and no shadow.
    const PixelSet box = last.Select(last.mHeight - 2 * band, last.mHeight, IsBoxColour);
    ASSERT_GT(box.mCount, last.mWidth * 4) << "no subtitle box in the bottom band";
    EXPECT_GT(box.mMaxX - box.mMinX, last.mWidth / 2);
    const PixelSet subtitle = last.Select(box.mMinY, box.mMaxY + 1, IsGlyphWhite);
    ASSERT_GT(subtitle.mCount, 50) << "no glyphs in the subtitle box";
    EXPECT_GE(subtitle.mMinX, box.mMinX);
    EXPECT_LE(subtitle.mMaxX, box.mMaxX);
    EXPECT_EQ(last.Select(box.mMinY, box.mMaxY + 1, IsShadowBlack).mCount, 0);

    // The render device wrote the host screen's size in points (scale 1) into the preferences.
    RegisterTypesForTests();
    PropertySet stored;
    ASSERT_TRUE(ReadPropertySetFile(tree.Path("user/prefs.prop"), stored));
    for (const char* key : {"Window Size", "Fullscreen Size"}) {
        Vector2 size{0.0f, 0.0f};
        EXPECT_TRUE(stored.GetKeyValue(Symbol(key), size, false)) << key;
        EXPECT_EQ(size.x, 320.0f) << key;
        EXPECT_EQ(size.y, 240.0f) << key;
    }
}

// The demo's last frame at 320x240 shows the crate left of the door, its left face lit by the warm
// light and its right face by the cool one. The pixels sit inside each face (the layout of the demo
// scene); the background is (0.1, 0.2, 0.4).
namespace {

struct CrateFrame {
    RgbPicture mPicture;
    std::string mOut;
};

bool LastCrateFrame(const std::vector<std::string>& extra, CrateFrame& frame) {
    TempTree tree;
    std::vector<std::string> args = {"--virtual-time",    "--size", "320x240",         "--png-dir",
                                     tree.Path("frames"), "--user", tree.Path("user"), "--cache",
                                     tree.Path("cache")};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome run = RunQvgameForPng(args);
    frame.mOut = run.mErr + run.mOut;
    std::vector<std::string> names = tree.List("frames");
    if (run.mStatus != 0 || names.empty())
        return false;
    std::sort(names.begin(), names.end());
    return ReadHostPng(String(tree.Path("frames/" + names.back()).c_str()), frame.mPicture.mWidth,
                       frame.mPicture.mHeight, frame.mPicture.mRgb) &&
           frame.mPicture.mWidth == 320 && frame.mPicture.mHeight == 240;
}

// The last frame of the whole demo at 320x240, ended by its input.
bool LastRecordedCrateFrame(CrateFrame& frame) {
    DemoRecording whole;
    std::string error;
    if (!ReadDemoRecording(whole, error)) {
        frame.mOut = error;
        return false;
    }
    frame.mOut = whole.mOutcome.mErr + whole.mOutcome.mOut;
    const std::vector<std::string> names = whole.List("frames");
    return whole.mOutcome.mStatus == 0 && !names.empty() &&
           ReadHostPng(String(whole.Path("frames/" + names.back()).c_str()), frame.mPicture.mWidth,
                       frame.mPicture.mHeight, frame.mPicture.mRgb) &&
           frame.mPicture.mWidth == 320 && frame.mPicture.mHeight == 240;
}

// Rows of the last frame: the demo's talk lifts the crate a unit (input key 1) before the end.
constexpr int32_t kCrateLeftX = 80, kCrateRightX = 122, kCrateY = 67;
constexpr uint8_t kBackground[3] = {26, 51, 102};

int DistanceFromBackground(const uint8_t* p) {
    return std::abs(p[0] - kBackground[0]) + std::abs(p[1] - kBackground[1]) + std::abs(p[2] - kBackground[2]);
}

} // namespace

TEST(QvgamePngTest, LastFrameShowsTheCrateLitWarmOnTheLeftAndCoolOnTheRight) {
    CrateFrame frame;
    ASSERT_TRUE(LastRecordedCrateFrame(frame)) << frame.mOut;
    const uint8_t* left = frame.mPicture.At(kCrateLeftX, kCrateY);
    const uint8_t* right = frame.mPicture.At(kCrateRightX, kCrateY);
    EXPECT_GT(DistanceFromBackground(left), 40) << "no crate at the left pixel";
    EXPECT_GT(DistanceFromBackground(right), 40) << "no crate at the right pixel";
    EXPECT_GT(left[0], left[2] + 20) << "the left face is not warm";
    EXPECT_GT(right[2], right[0] + 20) << "the right face is not cool";
    EXPECT_GT(left[0] - left[2], right[0] - right[2] + 40) << "the left side is not redder than the right";
}

// The same scene on an OpenGL ES-CM 1.1 context, through the fixed-function effects (no normal map):
// the same faces, lit the same way. The scene stands as it ends from the talk's lift and the lamp's
// brightening on: the run ends once the voice line is done.
TEST(QvgamePngTest, Es1LastFrameShowsTheCrateLitTheSameWay) {
    CrateFrame frame;
    TempTree tree;
    const std::string input = tree.Path("small.input");
    ASSERT_TRUE(WriteSmallViewInput(input, "demo: voice done"));
    ASSERT_TRUE(LastCrateFrame({"--es1", "--input", input}, frame)) << frame.mOut;
    const uint8_t* left = frame.mPicture.At(kCrateLeftX, kCrateY);
    const uint8_t* right = frame.mPicture.At(kCrateRightX, kCrateY);
    // Without the normal map's brightening the cool face is a dark blue near the background's.
    EXPECT_GT(DistanceFromBackground(left), 40) << "no crate at the left pixel";
    EXPECT_GT(DistanceFromBackground(right), 25) << "no crate at the right pixel";
    EXPECT_GT(left[0], left[2] + 20) << "the left face is not warm";
    EXPECT_GT(right[2], right[0] + 20) << "the right face is not cool";
}

TEST(QvgamePngTest, UnusableCaptureFolderEndsWithTwoBeforeAnyFrame) {
    TempTree tree;
    tree.WriteFile("plain", "not a folder");
    for (const std::string& folder : {tree.Path("plain"), tree.Path("plain/below")}) {
        const Outcome run = RunQvgameForPng({"--virtual-time", "--frames", "5", "--png-dir", folder, "--user",
                                             tree.Path("user"), "--cache", tree.Path("cache")});
        EXPECT_EQ(run.mStatus, 2) << folder;
        EXPECT_NE(run.mErr.find("qvgame: --png-dir"), std::string::npos) << run.mErr;
        EXPECT_TRUE(run.mOut.empty()) << run.mOut;
    }
    EXPECT_FALSE(tree.Exists("user")) << "nothing started";
}

// Mesa finds no driver: no context, so the engine never starts.
TEST(QvgamePngTest, NoContextEndsWithOneBeforeTheEngineStarts) {
    TempTree tree;
    const Outcome run = RunQvgameForPng({"--virtual-time", "--frames", "5", "--png-dir", tree.Path("frames"), "--user",
                                         tree.Path("user"), "--cache", tree.Path("cache")},
                                        "LIBGL_DRIVERS_PATH=/nonexistent");
    EXPECT_EQ(run.mStatus, 1) << run.mErr;
    EXPECT_NE(run.mErr.find("qvgame: no OpenGL ES context: "), std::string::npos) << run.mErr;
    EXPECT_EQ(run.mOut.find("demo:"), std::string::npos) << run.mOut;
    EXPECT_TRUE(tree.List("frames").empty());
    EXPECT_FALSE(tree.Exists("user")) << "the engine did not start";
}
