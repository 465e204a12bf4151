// The demo's arm waves: qvgame on virtual time at 320x240 plays "wave.chore" on "Hero" once the scene
// opens. In the frame where the chore has played one second the forearm points up, so a patch above
// the elbow shows the arm and the forearm's rest patch the clear colour; in the frame the chore
// starts, the reverse.
#include "QvgameDemoFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace qvgame_chore_test {

// The number after the fragment, -1 when the fragment is missing.
int NumberAfter(const std::string& text, const std::string& fragment) {
    const size_t at = text.find(fragment);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + fragment.size());
}

// Pixels of the square patch (centre, half side 3) that differ from the clear colour.
int ArmPixels(const Picture& picture, int32_t x, int32_t y) {
    int count = 0;
    for (int32_t dy = -3; dy <= 3; ++dy) {
        for (int32_t dx = -3; dx <= 3; ++dx) {
            const uint8_t* p = picture.At(x + dx, y + dy);
            const int distance =
                std::abs(p[0] - kClearColour[0]) + std::abs(p[1] - kClearColour[1]) + std::abs(p[2] - kClearColour[2]);
            count += distance > 12;
        }
    }
    return count;
}

// Where the demo's camera sees the arm (Hero at (-0.8, 0, 8), elbow 1 unit along +x): a patch
// above the elbow, and the middle of the forearm at rest.
constexpr int32_t kAboveElbowX = 269, kAboveElbowY = 121;
constexpr int32_t kForearmRestX = 246, kForearmRestY = 146;
constexpr int kPatchPixels = 49;

TEST(QvgameChoreTest, TheForearmIsUpAfterOneSecondOfTheWave) {
    TempTree tree;
    Outcome outcome;
    std::map<int, std::string> captures;
    // The wave's thread prints its first frame once it is over (2.1 s after it started); the run ends
    // there.
    ASSERT_TRUE(RunDemo(tree, "wave", 240, outcome, captures, "demo: wave from frame "))
        << outcome.mErr << outcome.mOut;
    EXPECT_NE(outcome.mOut.find("demo: wave.chore playing on Hero, length 2.00\n"), std::string::npos) << outcome.mOut;
    const int first = NumberAfter(outcome.mOut, "demo: wave from frame ");
    ASSERT_GT(first, 0) << outcome.mOut;

    // The controllers' step of the frame after the play starts the chore's clock at 0; 60 frames of
    // 1/60 s later it stands at 1 s.
    Picture start, middle;
    ASSERT_TRUE(CapturedFrame(captures, first, start)) << "frame " << first;
    ASSERT_TRUE(CapturedFrame(captures, first + 61, middle)) << "frame " << first + 61;
    EXPECT_EQ(ArmPixels(start, kAboveElbowX, kAboveElbowY), 0) << "the arm is up before the wave";
    EXPECT_EQ(ArmPixels(start, kForearmRestX, kForearmRestY), kPatchPixels) << "no forearm at rest";
    EXPECT_EQ(ArmPixels(middle, kAboveElbowX, kAboveElbowY), kPatchPixels) << "no forearm above the elbow";
    EXPECT_EQ(ArmPixels(middle, kForearmRestX, kForearmRestY), 0) << "the forearm is still down";
}

} // namespace qvgame_chore_test
