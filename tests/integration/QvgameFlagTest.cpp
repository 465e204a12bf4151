// The demo's flag ripples: qvgame on virtual time at 320x240 loops "flag_wave.anm" on "Flag" from the
// frame the scene opens. Half a period apart (1/4 s and 3/4 s into the loop) the wave is mirrored
// front to back, so the flag's outline on the screen is not the same.
#include "QvgameDemoFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace qvgame_flag_test {

// Where the camera sees the flag: above the crate, left of the door, clear of the caption. The
// outline is the bounding box of the pixels there that differ from the clear colour.
constexpr int32_t kAreaLeft = 40, kAreaTop = 25, kAreaRight = 160, kAreaBottom = 98;

struct Outline {
    int32_t mLeft = 1 << 30, mTop = 1 << 30, mRight = -1, mBottom = -1;
    bool operator==(const Outline&) const = default;
};

Outline FlagOutline(const Picture& picture) {
    Outline box;
    for (int32_t y = kAreaTop; y < kAreaBottom; ++y) {
        for (int32_t x = kAreaLeft; x < kAreaRight; ++x) {
            const uint8_t* p = picture.At(x, y);
            const int distance =
                std::abs(p[0] - kClearColour[0]) + std::abs(p[1] - kClearColour[1]) + std::abs(p[2] - kClearColour[2]);
            if (distance <= 40)
                continue;
            box.mLeft = std::min(box.mLeft, x);
            box.mTop = std::min(box.mTop, y);
            box.mRight = std::max(box.mRight, x);
            box.mBottom = std::max(box.mBottom, y);
        }
    }
    return box;
}

// The number after the fragment, -1 when the fragment is missing.
int NumberAfter(const std::string& text, const std::string& fragment) {
    const size_t at = text.find(fragment);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + fragment.size());
}

TEST(QvgameFlagTest, TheFlagsOutlineChangesHalfAPeriodOn) {
    TempTree tree;
    Outcome outcome;
    std::map<int, std::string> captures;
    // The flag starts in the scene's opening frame (frame 5); 3/4 s of its loop are 45 frames later.
    ASSERT_TRUE(RunDemo(tree, "flag", 70, outcome, captures)) << outcome.mErr << outcome.mOut;
    const int first = NumberAfter(outcome.mOut, "demo: flag waves from frame ");
    ASSERT_GT(first, 0) << outcome.mOut;

    // The controllers' step of the frame after the play starts the loop's clock at 0; frames are
    // 1/60 s apart.
    Picture quarter, threeQuarters;
    ASSERT_TRUE(CapturedFrame(captures, first + 16, quarter)) << "frame " << first + 16;
    ASSERT_TRUE(CapturedFrame(captures, first + 46, threeQuarters)) << "frame " << first + 46;
    const Outline a = FlagOutline(quarter), b = FlagOutline(threeQuarters);
    ASSERT_GE(a.mRight, a.mLeft) << "no flag at 1/4 s";
    ASSERT_GE(b.mRight, b.mLeft) << "no flag at 3/4 s";
    EXPECT_FALSE(a == b) << "the same outline (" << a.mLeft << "," << a.mTop << ")-(" << a.mRight << "," << a.mBottom
                         << ") half a period on";
}

} // namespace qvgame_flag_test
