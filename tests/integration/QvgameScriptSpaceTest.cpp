// The demo's space step in the shared whole run at 320x240 on virtual time: the crate put at a point
// of the view 6 units deep and turned to the camera, its quarter-turn toward a point 45 degrees to its
// left at 90 degrees a second, and two picks queued by script: the crate under the cursor, then the
// floor point under it, which the walk boxes and the cursor's ray on the ground plane agree on.
#include "QvgameChild.h"
#include "QvgameDemoRecording.h"
#include "platform/host/HostPng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace qvgame_script_space_test {

struct Point {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

double Distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// The step's numbers as its lines print them.
struct SpaceLines {
    Point mScreen;
    int mTurnFrame = -1;
    double mYaw0 = 0.0;
    int mTurnedFrame = -1;
    double mYaw = 0.0;
    Point mFloor;
    Point mRay;
    char mValid[8] = {};
};

// The text of the first line that starts with `prefix`, from just after it; empty when none does.
std::string LineAfter(const std::string& out, const std::string& prefix) {
    const size_t at = out.find(prefix);
    if (at == std::string::npos)
        return std::string();
    const size_t from = at + prefix.size();
    return out.substr(from, out.find('\n', from) - from);
}

bool ParseSpaceLines(const std::string& out, SpaceLines& lines) {
    return std::sscanf(LineAfter(out, "demo: crate at screen ").c_str(), "%lf %lf %lf", &lines.mScreen.x,
                       &lines.mScreen.y, &lines.mScreen.z) == 3 &&
           std::sscanf(LineAfter(out, "demo: crate turns in frame ").c_str(), "%d, yaw %lf", &lines.mTurnFrame,
                       &lines.mYaw0) == 2 &&
           std::sscanf(LineAfter(out, "demo: crate turned in frame ").c_str(), "%d, yaw %lf", &lines.mTurnedFrame,
                       &lines.mYaw) == 2 &&
           std::sscanf(LineAfter(out, "demo: floor at ").c_str(), "%lf %lf %lf, ray at %lf %lf %lf, valid %7s",
                       &lines.mFloor.x, &lines.mFloor.y, &lines.mFloor.z, &lines.mRay.x, &lines.mRay.y, &lines.mRay.z,
                       lines.mValid) == 7;
}

// The 9 x 9 block of a 320x240 capture centred on (96, 120), the crate's place in the view: x 0.3,
// y 0.5. Empty when the capture cannot be read.
std::vector<uint8_t> CrateBlock(const std::string& path) {
    constexpr int32_t kX = 96, kY = 120, kHalf = 4;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    if (!ReadHostPng(String(path.c_str()), width, height, rgb) || width != 320 || height != 240)
        return {};
    std::vector<uint8_t> block;
    for (int32_t y = kY - kHalf; y <= kY + kHalf; ++y) {
        const uint8_t* row = &rgb[(size_t(y) * size_t(width) + size_t(kX - kHalf)) * 3];
        block.insert(block.end(), row, row + (2 * kHalf + 1) * 3);
    }
    return block;
}

// How many pixels of two blocks differ by more than a little in some channel.
int DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int count = 0;
    for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3) {
        bool differs = false;
        for (size_t c = 0; c < 3; ++c)
            differs = differs || std::abs(int(a[i + c]) - int(b[i + c])) > 8;
        count += differs ? 1 : 0;
    }
    return count;
}

// An angle difference in degrees brought into (-180, 180].
double Wrapped(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d <= -180.0)
        d += 360.0;
    if (d > 180.0)
        d -= 360.0;
    return d;
}

TEST(QvgameScriptSpaceTest, TheCrateMovesTurnsAndIsPicked) {
    DemoRecording whole;
    std::string error;
    ASSERT_TRUE(ReadDemoRecording(whole, error)) << error;
    const std::string& out = whole.mOutcome.mOut;
    ASSERT_EQ(whole.mOutcome.mStatus, 0) << whole.mOutcome.mErr;

    // After the earlier show steps and before the restart in the older sub-project, whose wait ends
    // with the click.
    const std::vector<std::string> steps = {
        "demo: dlg done\n",
        "demo: crate carries Barrel\n",
        "demo: crate at screen ",
        "demo: crate turns in frame ",
        "demo: crate turned in frame ",
        "demo: picked Crate at 0.30 0.50\n",
        "demo: floor at ",
        "demo: picks done\n",
        "[0] SetSubProject(\"older\")\n",
        "demo: clicked Door Left",
    };
    size_t at = 0;
    for (const std::string& step : steps) {
        const size_t found = out.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << out;
        at = found + step.size();
    }
    EXPECT_EQ(out.find("demo: picked "), out.rfind("demo: picked ")) << "one pick finds an agent\n" << out;

    SpaceLines lines;
    ASSERT_TRUE(ParseSpaceLines(out, lines)) << out;
    // Where it was put: the asked point of the view, at the asked depth.
    EXPECT_NEAR(lines.mScreen.x, 0.3, 1e-3) << out;
    EXPECT_NEAR(lines.mScreen.y, 0.5, 1e-3) << out;
    EXPECT_NEAR(lines.mScreen.z, 6.0, 1e-3) << out;
    // 45 degrees at 90 a second: half a second of frames, and the yaw ends 45 degrees on.
    EXPECT_NEAR(lines.mTurnedFrame - lines.mTurnFrame, 30, 1) << out;
    EXPECT_NEAR(Wrapped(lines.mYaw - lines.mYaw0 - 45.0), 0.0, 0.1) << out;
    // The floor point under the cursor, near the point the cursor was put on, where the ray meets
    // the ground plane, and on the walk boxes.
    const Point kFloorTarget{-1.5, 0.0, 2.0};
    EXPECT_LE(Distance(lines.mFloor, kFloorTarget), 0.05) << out;
    EXPECT_LE(Distance(lines.mFloor, lines.mRay), 1e-3) << out;
    EXPECT_STREQ(lines.mValid, "true") << out;

    // On screen: the crate arrives at its place in the view in the frame it is moved (the frame
    // before shows the same view without it), and its turn changes what the place shows.
    const std::map<int, std::string> captures = ReadCapturesByFrame(whole.Path("frames.txt"), whole.Path("frames/"));
    const int frames[3] = {lines.mTurnFrame - 1, lines.mTurnFrame, lines.mTurnedFrame};
    std::vector<uint8_t> blocks[3];
    for (int i = 0; i < 3; ++i) {
        const auto found = captures.find(frames[i]);
        ASSERT_NE(found, captures.end()) << "no capture of frame " << frames[i];
        blocks[i] = CrateBlock(found->second);
        ASSERT_FALSE(blocks[i].empty()) << found->second;
    }
    constexpr int kMostOfTheBlock = 41;
    EXPECT_GE(DifferingPixels(blocks[0], blocks[1]), kMostOfTheBlock) << "before and after the move";
    EXPECT_GE(DifferingPixels(blocks[1], blocks[2]), kMostOfTheBlock) << "before and after the turn";
}

} // namespace qvgame_script_space_test
