// The demo's mood change, seen in its frames: qvgame on virtual time at 320x240, played to the click
// that ends it, the window ending at the next step (the spoken lines). Hero idles "relaxed" (the forearm at rest), then
// changes to "calm (Restless)", whose idle raises the forearm over the group's own change time (1 s, eased in and out)
// rather than the project's 0.5 s. Only the screen box the forearm sweeps through is compared: from the elbow to one
// unit right and up of it.
#include "QvgameChild.h"
#include "QvgameDemoRecording.h"
#include "platform/host/HostPng.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace qvgame_mood_test {

constexpr int kFramesPerSecond = 60;

// The box (inclusive) where the demo's camera sees the forearm's sweep: Hero stands at (-0.8, 0, 8),
// its elbow one unit along +x, which the camera shows to the left.
constexpr int32_t kBoxLeft = 220, kBoxRight = 282, kBoxTop = 100, kBoxBottom = 160;

using Box = std::vector<uint8_t>;

// The number after the fragment, -1 when the fragment is missing.
int NumberAfter(const std::string& text, const std::string& fragment) {
    const size_t at = text.find(fragment);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + fragment.size());
}

// The box's pixels of a 320x240 frame; empty when the frame cannot be read.
Box ReadBox(const std::string& path) {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    if (!ReadHostPng(String(path.c_str()), width, height, rgb) || width != 320 || height != 240)
        return {};
    Box box;
    for (int32_t y = kBoxTop; y <= kBoxBottom; ++y) {
        const auto row = rgb.begin() + (ptrdiff_t(y) * width + kBoxLeft) * 3;
        box.insert(box.end(), row, row + (kBoxRight - kBoxLeft + 1) * 3);
    }
    return box;
}

TEST(QvgameMoodTest, TheForearmRisesOverTheRestlessGroupsChangeTime) {
    // The whole demo, ended by its input, at 320x240.
    DemoRecording whole;
    std::string error;
    ASSERT_TRUE(ReadDemoRecording(whole, error)) << error;
    // The captures by the frame they show.
    const std::map<int, std::string> captures = ReadCapturesByFrame(whole.Path("frames.txt"), whole.Path("frames/"));
    const Outcome& outcome = whole.mOutcome;
    ASSERT_EQ(outcome.mStatus, 0) << outcome.mErr << outcome.mOut;
    const std::string& out = outcome.mOut;
    const int actor = NumberAfter(out, "demo: actor Bob is agent Hero in frame ");
    const int relaxed = NumberAfter(out, "demo: style idle relaxed in frame ");
    const int mood = NumberAfter(out, "demo: mood idle true in frame ");
    const int change = NumberAfter(out, "demo: style idle calm (Restless) in frame ");
    ASSERT_GT(actor, 0) << out;
    EXPECT_EQ(relaxed, actor) << out;
    EXPECT_EQ(mood, actor) << out;
    ASSERT_GE(change, relaxed + kFramesPerSecond) << out;
    EXPECT_LE(change, relaxed + kFramesPerSecond + 1) << out;

    ASSERT_FALSE(captures.empty());
    // The window ends in the frame before the next step's first line shows: 2 s after the change.
    const size_t line = out.find("demo: subtitle 1 ");
    ASSERT_NE(line, std::string::npos) << out;
    const int last = NumberAfter(out.substr(line), " in frame ") - 1;
    ASSERT_GE(last, change + 2 * kFramesPerSecond - 1) << out;
    ASSERT_LE(last, captures.rbegin()->first) << out;
    std::map<int, Box> boxes;
    for (int frame = relaxed; frame <= last; ++frame) {
        auto found = captures.find(frame);
        boxes[frame] = found == captures.end() ? Box() : ReadBox(found->second);
    }
    auto box = [&boxes](int frame) -> const Box& { return boxes[frame]; };
    ASSERT_FALSE(box(change).empty());
    ASSERT_FALSE(box(last).empty());
    const Box& rest = box(change);
    const Box& up = box(last);
    EXPECT_TRUE(rest != up) << "the forearm does not move";

    for (int frame = relaxed + kFramesPerSecond * 6 / 10; frame <= change; ++frame)
        EXPECT_TRUE(box(frame) == rest) << "frame " << frame << " is not at rest";
    for (int frame = change + kFramesPerSecond * 11 / 10; frame <= last; ++frame)
        EXPECT_TRUE(box(frame) == up) << "frame " << frame << " is not up";
    int first = -1, final = -1;
    for (int frame = relaxed; frame <= last; ++frame) {
        EXPECT_FALSE(box(frame).empty()) << "no capture of frame " << frame;
        if (box(frame) != rest && box(frame) != up) {
            final = frame;
            first = first < 0 ? frame : first;
        }
    }
    ASSERT_GT(first, change) << "no frame between the poses";
    const int span = final - first + 1;
    EXPECT_GE(span, kFramesPerSecond * 8 / 10) << first << " to " << final;
    EXPECT_LE(span, kFramesPerSecond + 1) << first << " to " << final;
}

} // namespace qvgame_mood_test
