// qvgame's frame captures: the demo's first frames written as PNG files and read back, capture
// folders it cannot use refused before any frame, and no start without a GL context.
#include "QvgameChild.h"
#include "core/Vector2.h"
#include "meta/PropertySet.h"
#include "meta/RegisterAllTypes.h"
#include "meta/ValueTypeReflection.h"
#include "platform/host/HostPng.h"
#include "resource/TempTree.h"
#include "tools/demo_builder/DemoBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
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

} // namespace

TEST(QvgamePngTest, VirtualTimeFramesShowTheSplashThenTheBackground) {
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
    // The first presents are the start-up splash, its quadrants over the whole view: red and green
    // on top, blue and white below. The last is a game frame: the demo's scene draws nothing yet,
    // so it is the background colour (0.1, 0.2, 0.4) everywhere.
    struct FrameCase {
        std::string mName;
        std::vector<PngPixelCase> mPixels;
    };
    const FrameCase frameCases[] = {
        {names.front(),
         {{60, 60, 255, 0, 0, 4}, {260, 60, 0, 255, 0, 4}, {60, 180, 0, 0, 255, 4}, {260, 180, 255, 255, 255, 4}}},
        {names.back(), {{2, 2, 25, 51, 102, 1}, {120, 90, 25, 51, 102, 1}, {200, 150, 25, 51, 102, 1}}},
    };
    for (const FrameCase& frame : frameCases) {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(ReadHostPng(String(tree.Path("frames/" + frame.mName).c_str()), width, height, rgb)) << frame.mName;
        ASSERT_EQ(width, 320);
        ASSERT_EQ(height, 240);
        for (const PngPixelCase& c : frame.mPixels) {
            const uint8_t* pixel = &rgb[(size_t(c.mY) * size_t(width) + size_t(c.mX)) * 3];
            EXPECT_NEAR(pixel[0], c.mR, c.mTolerance) << frame.mName << " " << c.mX << "," << c.mY;
            EXPECT_NEAR(pixel[1], c.mG, c.mTolerance) << frame.mName << " " << c.mX << "," << c.mY;
            EXPECT_NEAR(pixel[2], c.mB, c.mTolerance) << frame.mName << " " << c.mX << "," << c.mY;
        }
    }

    // The render device wrote the host screen's size in points (scale 1) into the preferences.
    RegisterAllTypes();
    PropertySet stored;
    ASSERT_TRUE(ReadPropertySetFile(tree.Path("user/prefs.prop"), stored));
    for (const char* key : {"Window Size", "Fullscreen Size"}) {
        Vector2 size{0.0f, 0.0f};
        EXPECT_TRUE(stored.GetKeyValue(Symbol(key), size, false)) << key;
        EXPECT_EQ(size.x, 320.0f) << key;
        EXPECT_EQ(size.y, 240.0f) << key;
    }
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
