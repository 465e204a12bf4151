// The demo's animated lamp: the boot script reads the warm light's intensity, plays "demo_lamp"
// (1 to 2 over one second) and reads it again, while a second thread reads it half way; the crate's
// warm face brightens with it.
#include "QvgameChild.h"
#include "QvgameDemoRecording.h"
#include "platform/host/HostPng.h"
#include "resource/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace qvgame_animation_test {

struct Picture {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<uint8_t> mRgb;

    const uint8_t* At(int32_t x, int32_t y) const { return &mRgb[(size_t(y) * size_t(mWidth) + size_t(x)) * 3]; }
};

struct DemoRun {
    Outcome mOutcome;
    Picture mLast;
};

// The picture in a PNG file of 320x240.
bool ReadPicture(const std::string& path, Picture& picture) {
    return ReadHostPng(String(path.c_str()), picture.mWidth, picture.mHeight, picture.mRgb) && picture.mWidth == 320 &&
           picture.mHeight == 240;
}

// The demo at 320x240 on virtual time in folders of its own (so no save of an earlier run is
// loaded), with its frames kept; the last frame read back.
bool RunDemo(TempTree& tree, const std::string& name, const std::vector<std::string>& extra, DemoRun& run) {
    std::vector<std::string> args = SmallViewRunArgs(tree, name);
    args.insert(args.end(), extra.begin(), extra.end());
    Child child(args);
    run.mOutcome = child.Finish();
    const std::vector<std::string> names = tree.List(name + "/frames");
    return run.mOutcome.mStatus == 0 && !names.empty() &&
           ReadPicture(tree.Path(name + "/frames/" + names.back()), run.mLast);
}

// The whole demo, ended by its input, at 320x240; its last frame read back.
bool ReadWholeDemo(DemoRun& run, std::string& error) {
    DemoRecording whole;
    if (!ReadDemoRecording(whole, error))
        return false;
    run.mOutcome = whole.mOutcome;
    const std::vector<std::string> names = whole.List("frames");
    return run.mOutcome.mStatus == 0 && !names.empty() && ReadPicture(whole.Path("frames/" + names.back()), run.mLast);
}

// The values of the lines "demo: lamp intensity X", in output order.
std::vector<std::string> IntensityLines(const std::string& text) {
    const std::string prefix = "demo: lamp intensity ";
    std::vector<std::string> values;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        const size_t start = at + prefix.size();
        values.push_back(text.substr(start, text.find('\n', start) - start));
    }
    return values;
}

// The number after the fragment, -1 when the fragment is missing.
int NumberAfter(const std::string& text, const std::string& fragment) {
    const size_t at = text.find(fragment);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + fragment.size());
}

// Inside the crate's warm (left) face in the demo's 320x240 view, away from its edges: where the
// crate stands, and where it is once the demo's talk has lifted it (a unit up).
constexpr int32_t kWarmFaceX = 80, kWarmFaceY = 130, kLiftedWarmFaceY = 67, kHalfSide = 4;

// The mean of red, green and blue over the square around the face point.
double WarmFaceBrightness(const Picture& picture, int32_t faceY = kWarmFaceY) {
    double sum = 0.0;
    int32_t count = 0;
    for (int32_t y = faceY - kHalfSide; y <= faceY + kHalfSide; ++y) {
        for (int32_t x = kWarmFaceX - kHalfSide; x <= kWarmFaceX + kHalfSide; ++x) {
            const uint8_t* p = picture.At(x, y);
            sum += p[0] + p[1] + p[2];
            count += 3;
        }
    }
    return sum / count;
}

TEST(QvgameAnimationTest, TheLampsIntensityFollowsItsAnimationAndBrightensTheCrate) {
    DemoRun whole;
    std::string error;
    ASSERT_TRUE(ReadWholeDemo(whole, error)) << error << whole.mOutcome.mErr << whole.mOutcome.mOut;
    const std::string& out = whole.mOutcome.mOut;
    const std::vector<std::string> values = IntensityLines(out);
    ASSERT_EQ(values.size(), 3u) << out;
    EXPECT_EQ(values[0], "1.00") << out;
    const double middle = std::atof(values[1].c_str());
    EXPECT_GT(middle, 1.3) << out;
    EXPECT_LT(middle, 1.7) << out;
    EXPECT_EQ(values[2], "2.00") << out;
    EXPECT_LT(out.find("demo: lamp intensity 2.00"), out.find("demo: waiting for a click"))
        << "the demo ends after the lamp";

    // The same game stopped in the frame of the first line shows the face at intensity 1.
    const int first = NumberAfter(out, "demo: lamp plays from frame ");
    ASSERT_GT(first, 0) << out;
    TempTree tree;
    DemoRun start;
    ASSERT_TRUE(RunDemo(tree, "start", {"--frames", std::to_string(first)}, start))
        << start.mOutcome.mErr << start.mOutcome.mOut;
    // (The end of the game stops the lamp's controller, which wakes thread A early: it reads 1 again.)
    const std::vector<std::string> early = IntensityLines(start.mOutcome.mOut);
    ASSERT_FALSE(early.empty()) << start.mOutcome.mOut;
    for (const std::string& value : early)
        EXPECT_EQ(value, "1.00") << start.mOutcome.mOut;
    const double before = WarmFaceBrightness(start.mLast);
    const double after = WarmFaceBrightness(whole.mLast, kLiftedWarmFaceY);
    EXPECT_GT(after, before * 1.15 + 5.0) << "the warm face at intensity 1: " << before << ", at 2: " << after;
    const uint8_t* lit = whole.mLast.At(kWarmFaceX, kLiftedWarmFaceY);
    EXPECT_GT(lit[0], lit[2] + 20) << "the brighter face is still warm";
}

} // namespace qvgame_animation_test
