// The demo's walk on the packed demo: qvtool's path round the wall, then qvgame on virtual time
// with its frames and sound kept. The walker ends where it was sent, counts the distance it walked,
// takes as long as the path at 1 unit per second, leaves its start for its target on screen and
// sounds one step a second, the three step sounds in turn.
#include "QvgameChild.h"
#include "QvgameDemoRecording.h"
#include "common/FileBytes.h"
#include "core/Quaternion.h"
#include "core/Vector3.h"
#include "platform/host/HostPng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#ifndef QVTOOL_PATH
#define QVTOOL_PATH "qvtool"
#endif
#ifndef DEMO_ARCHIVE_PATH
#define DEMO_ARCHIVE_PATH "demo/Pack/default/global/global_demo.qvarch"
#endif

namespace qvgame_walk_test {

constexpr double kFrameTime = 1.0 / 60.0;
constexpr int64_t kRate = 48000;
constexpr int64_t kFrameSamples = 800;
constexpr int32_t kWidth = 320, kHeight = 240;

// Where the boot script puts the camera for the walk and how it turns it (degrees about x, y, z as
// AgentSetRot takes them); the demo camera's field of view.
const Vector3 kWalkCamera{0.0f, 4.0f, -5.0f};
const Vector3 kWalkCameraDegrees{30.0f, 0.0f, 0.0f};
constexpr double kFieldOfView = 60.0;
constexpr double kAuthoredAspect = 4.0 / 3.0;

const Vector3 kStart{-2.0f, 0.0f, 1.0f};
const Vector3 kTarget{2.0f, 0.0f, 1.0f};

// The total of `qvtool wbox-path` on the packed demo's floor; -1 when it finds no way.
double DemoPathLength(std::string& out) {
    Child child({"wbox-path", "--archive", DEMO_ARCHIVE_PATH, "demo.wbox", "-2,0,1", "2,0,1"}, QVTOOL_PATH);
    const Outcome outcome = child.Finish();
    out = outcome.mOut + outcome.mErr;
    const size_t at = outcome.mOut.find("\ntotal ");
    if (outcome.mStatus != 0 || at == std::string::npos ||
        outcome.mOut.find("reaches destination: yes") == std::string::npos)
        return -1.0;
    return std::atof(outcome.mOut.c_str() + at + 7);
}

struct WalkLines {
    int mStartFrame = -1;
    int mEndFrame = -1;
    Vector3 mEnd;
    double mDistance = -1.0;
};

bool ParseWalkLines(const std::string& out, WalkLines& lines) {
    const size_t start = out.find("demo: walker starts in frame ");
    const size_t end = out.find("demo: walker at ");
    if (start == std::string::npos || end == std::string::npos)
        return false;
    lines.mStartFrame = std::atoi(out.c_str() + start + 29);
    float x = 0, y = 0, z = 0;
    if (std::sscanf(out.c_str() + end, "demo: walker at %f, %f, %f in frame %d, distance %lf", &x, &y, &z,
                    &lines.mEndFrame, &lines.mDistance) != 5)
        return false;
    lines.mEnd = Vector3{x, y, z};
    return true;
}

// The pixel a world point shows at in the walk camera's 320x240 view (camera +x shows to the left).
void Project(const Vector3& world, int32_t& px, int32_t& py) {
    constexpr float kRadians = float(M_PI / 180.0);
    Quaternion turn;
    Quaternion::SetEuler(turn, kWalkCameraDegrees.x * kRadians, kWalkCameraDegrees.y * kRadians,
                         kWalkCameraDegrees.z * kRadians);
    const Vector3 d = world - kWalkCamera;
    const double depth = Dot(d, Vector3::Rotate(Vector3{0.0f, 0.0f, 1.0f}, turn));
    const double side = Dot(d, Vector3::Rotate(Vector3{1.0f, 0.0f, 0.0f}, turn));
    const double up = Dot(d, Vector3::Rotate(Vector3{0.0f, 1.0f, 0.0f}, turn));
    const double vertical = kFieldOfView / kAuthoredAspect * M_PI / 180.0;
    const double focal = kHeight * 0.5 / std::tan(vertical * 0.5);
    px = int32_t(std::lround(kWidth * 0.5 - side * focal / depth));
    py = int32_t(std::lround(kHeight * 0.5 - up * focal / depth));
}

struct Picture {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<uint8_t> mRgb;
};

// The capture of the frame, read back; false when there is none.
bool ReadCapture(const std::map<int, std::string>& captures, int frame, Picture& picture) {
    const auto found = captures.find(frame);
    return found != captures.end() &&
           ReadHostPng(String(found->second.c_str()), picture.mWidth, picture.mHeight, picture.mRgb) &&
           picture.mWidth == kWidth && picture.mHeight == kHeight;
}

// How many pixels of the 7 x 7 square around the point's projection differ from the clear colour
// (0.1, 0.2, 0.4); -1 when the square leaves the picture.
int32_t CoveredPixels(const Picture& picture, const Vector3& world) {
    constexpr int32_t kHalf = 3;
    const uint8_t kClear[3] = {26, 51, 102};
    int32_t cx = 0, cy = 0;
    Project(world, cx, cy);
    if (cx < kHalf || cy < kHalf || cx + kHalf >= picture.mWidth || cy + kHalf >= picture.mHeight)
        return -1;
    int32_t covered = 0;
    for (int32_t y = cy - kHalf; y <= cy + kHalf; ++y)
        for (int32_t x = cx - kHalf; x <= cx + kHalf; ++x) {
            const uint8_t* p = &picture.mRgb[(size_t(y) * size_t(picture.mWidth) + size_t(x)) * 3];
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(p[c]) - int(kClear[c])) > 4) {
                    ++covered;
                    break;
                }
        }
    return covered;
}

// The recorded mix (both channels hold it); empty when the file is not 16-bit stereo with equal
// channels.
std::vector<int16_t> ReadMix(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::vector<int16_t> mix;
    for (size_t at = 44; at + 4 <= bytes.size(); at += 4) {
        const int16_t left = int16_t(bytes[at] | bytes[at + 1] << 8);
        const int16_t right = int16_t(bytes[at + 2] | bytes[at + 3] << 8);
        if (left != right)
            return {};
        mix.push_back(left);
    }
    return mix;
}

struct Burst {
    int64_t mFirst;
    int64_t mEnd;
    double mFrequency; // from the zero crossings
};

// Runs of sound between the samples given, split where it stays under 1 % for 20 ms or more.
std::vector<Burst> FindBursts(const std::vector<int16_t>& mix, int64_t from, int64_t to) {
    constexpr int16_t kFloor = 328;
    constexpr int64_t kGap = kRate / 50;
    std::vector<Burst> bursts;
    to = std::min<int64_t>(to, int64_t(mix.size()));
    for (int64_t i = std::max<int64_t>(from, 0); i < to; ++i) {
        if (std::abs(mix[size_t(i)]) < kFloor)
            continue;
        int64_t last = i;
        for (int64_t j = i; j < to && j - last < kGap; ++j)
            if (std::abs(mix[size_t(j)]) >= kFloor)
                last = j;
        int32_t crossings = 0;
        for (int64_t j = i + 1; j <= last; ++j)
            if ((mix[size_t(j - 1)] < 0) != (mix[size_t(j)] < 0))
                ++crossings;
        const double seconds = double(last + 1 - i) / double(kRate);
        bursts.push_back({i, last + 1, crossings / (2.0 * seconds)});
        i = last;
    }
    return bursts;
}

// The frame printed after `fragment` on the first line that starts with `line`.
int FrameOf(const std::string& text, const std::string& line) {
    const std::string fragment = " in frame ";
    const size_t start = text.find(line);
    const size_t at = start == std::string::npos ? start : text.find(fragment, start);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + fragment.size());
}

TEST(QvgameWalkTest, TheWalkerGoesRoundTheWallStepByStep) {
    std::string pathOut;
    const double length = DemoPathLength(pathOut);
    ASSERT_GE(length, 6.06) << pathOut;
    ASSERT_LE(length, 9.1) << pathOut;

    // The whole demo, ended by its input, at 320x240 with its frames and sound.
    DemoRecording whole;
    std::string error;
    ASSERT_TRUE(ReadDemoRecording(whole, error)) << error;
    const std::string wav = whole.Path("demo.wav");
    const Outcome& outcome = whole.mOutcome;
    ASSERT_EQ(outcome.mStatus, 0) << outcome.mErr << outcome.mOut;
    const std::string& out = outcome.mOut;
    WalkLines walk;
    ASSERT_TRUE(ParseWalkLines(out, walk)) << out;

    // Where it ended, how far it says it went and how long that took.
    EXPECT_NEAR(walk.mEnd.x, kTarget.x, 1e-3) << out;
    EXPECT_NEAR(walk.mEnd.y, kTarget.y, 1e-3) << out;
    EXPECT_NEAR(walk.mEnd.z, kTarget.z, 1e-3) << out;
    EXPECT_GE(walk.mDistance, length - 1e-4) << out;
    EXPECT_LE(walk.mDistance, length + kFrameTime + 1e-4) << out;
    EXPECT_NEAR((walk.mEndFrame - walk.mStartFrame) * kFrameTime, length, 3 * kFrameTime) << out;

    // On screen: the walker at its start and the target clear when it sets off, the reverse when it
    // has arrived.
    // The recording lists the frame each capture shows.
    const std::map<int, std::string> captures = ReadCapturesByFrame(whole.Path("frames.txt"), whole.Path("frames/"));
    Picture first, last;
    ASSERT_TRUE(ReadCapture(captures, walk.mStartFrame, first)) << "frame " << walk.mStartFrame;
    ASSERT_TRUE(ReadCapture(captures, walk.mEndFrame, last)) << "frame " << walk.mEndFrame;
    EXPECT_GE(CoveredPixels(first, kStart), 40) << "the walker at its start";
    EXPECT_EQ(CoveredPixels(first, kTarget), 0) << "nothing at the target yet";
    EXPECT_EQ(CoveredPixels(last, kStart), 0) << "the start left";
    EXPECT_GE(CoveredPixels(last, kTarget), 40) << "the walker at its target";

    // The steps: one burst per second of walking, the three step sounds in turn (300, 500, 700 Hz).
    // Sample 0 of the recording's sound is the music's start, in its frame.
    const std::vector<int16_t> mix = ReadMix(wav);
    int64_t start = 0;
    while (start < int64_t(mix.size()) && mix[size_t(start)] == 0)
        ++start;
    const int musicFrame = FrameOf(out, "demo: music in");
    ASSERT_GT(musicFrame, 0) << out;
    ASSERT_LT(start, int64_t(mix.size())) << "nothing sounds";
    auto at = [&](int frame) { return start + kFrameSamples * (frame - musicFrame); };
    const std::vector<Burst> bursts = FindBursts(mix, at(walk.mStartFrame), at(walk.mEndFrame + 1));
    EXPECT_GE(int(bursts.size()), int(std::floor(length)) - 2);
    EXPECT_LE(int(bursts.size()), int(std::ceil(length)) + 1);
    const double kTones[3] = {300.0, 500.0, 700.0};
    for (size_t i = 0; i < bursts.size(); ++i)
        EXPECT_NEAR(bursts[i].mFrequency, kTones[i % 3], 40.0)
            << "burst " << i << " from sample " << bursts[i].mFirst << " to " << bursts[i].mEnd;
}

} // namespace qvgame_walk_test
