// The demo's talk ("demo_talk.dlog") at 320x240 on virtual time: the offer of two choices shown on
// the "Choices" agent, and its three ends. Key 1 (the demo's own input, read from the shared whole
// run) lifts the crate through the pre-choice, choice and post-choice chains; key 2 leaves it where
// it is; without a key the timed choice is taken 3 s after the offer.
#include "QvgameChild.h"
#include "QvgameDemoRecording.h"
#include "core/Symbol.h"
#include "platform/host/HostPng.h"
#include "resource/TempTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qvgame_dlg_choice_test {

constexpr int kFramesPerSecond = 60;
// A tenth of a second after the offer the offer shows and no key has picked yet (the demo's key
// comes a fifth of a second after the offer).
constexpr int kShowing = kFramesPerSecond / 10;
// The rows of a 320x240 frame where the "Choices" text shows, below the scene and above the subtitle
// box; nothing else there is near white.
constexpr int32_t kChoicesTop = 180;
constexpr int32_t kChoicesBottom = 204;
// The crate stands left of the door: columns left of this one hold its faces and no other orange
// or deep blue.
constexpr int32_t kCrateRight = 140;
// A row holds the crate when at least this many of its pixels have the crate's colours.
constexpr int kCrateRowPixels = 8;

struct Frame {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<uint8_t> mRgb;

    const uint8_t* At(int32_t x, int32_t y) const { return &mRgb[(size_t(y) * size_t(mWidth) + size_t(x)) * 3]; }
};

bool ReadFrame(const std::string& path, Frame& frame) {
    return ReadHostPng(String(path.c_str()), frame.mWidth, frame.mHeight, frame.mRgb) && frame.mWidth == 320 &&
           frame.mHeight == 240;
}

// Near-white pixels in the Choices rows; -1 when the frame cannot be read.
int ChoicesTextPixels(const std::string& path) {
    Frame frame;
    if (!ReadFrame(path, frame))
        return -1;
    int count = 0;
    for (int32_t y = kChoicesTop; y < kChoicesBottom; ++y) {
        for (int32_t x = 0; x < frame.mWidth; ++x) {
            const uint8_t* p = frame.At(x, y);
            count += p[0] > 200 && p[1] > 200 && p[2] > 200 ? 1 : 0;
        }
    }
    return count;
}

// The first and last rows holding the crate: its warm-lit face is orange, its cool-lit face deep
// blue (the clear colour is a duller blue). {-1, -1} when none or unreadable.
std::pair<int, int> CrateRows(const std::string& path) {
    Frame frame;
    std::pair<int, int> rows = {-1, -1};
    if (!ReadFrame(path, frame))
        return rows;
    for (int32_t y = 0; y < frame.mHeight; ++y) {
        int count = 0;
        for (int32_t x = 0; x < kCrateRight; ++x) {
            const uint8_t* p = frame.At(x, y);
            count += (p[0] > 150 && p[2] < 70) || (p[2] > 130 && p[0] < 80) ? 1 : 0;
        }
        if (count >= kCrateRowPixels) {
            rows.first = rows.first < 0 ? y : rows.first;
            rows.second = y;
        }
    }
    return rows;
}

// The talk's lines as the boot script prints them.
struct Talk {
    int mOffers = 0;
    int mOfferFrame = -1;
    std::string mOffered; // the texts after "in frame F: "
    int mTakes = 0;
    int mTakeFrame = -1;
    std::string mTaken;              // the id text of the taken choice
    std::vector<std::string> mLines; // "demo: " lines of the talk's nodes and callbacks, in order
};

Talk ReadTalk(const std::string& out) {
    Talk talk;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int frame = -1;
        if (std::sscanf(line.c_str(), "demo: choices offered in frame %d:", &frame) == 1) {
            ++talk.mOffers;
            talk.mOfferFrame = frame;
            talk.mOffered = line.substr(line.find(": ", 6) + 2);
            talk.mLines.push_back("offered");
        } else if (line.rfind("demo: took ", 0) == 0) {
            const size_t in = line.rfind(" in frame ");
            if (in == std::string::npos)
                continue;
            ++talk.mTakes;
            talk.mTaken = line.substr(11, in - 11);
            talk.mTakeFrame = std::atoi(line.c_str() + in + 10);
            talk.mLines.push_back("took");
        } else if (line == "demo: pre-choice" || line == "demo: post-choice" || line == "demo: lifted the crate" ||
                   line == "demo: left the crate" || line == "demo: no choice made" || line == "demo: opened the lid") {
            talk.mLines.push_back(line.substr(6));
        }
    }
    return talk;
}

std::string ChoiceIdText(const char* firstNode) {
    return "dlg_id: " + std::to_string(Symbol((std::string("demo_talk.dlog:element ") + firstNode).c_str()).mCrc64);
}

// The demo in folders of its own with `input` as its input file, stopped after `frames` frames; its
// captures by number ("frame_NNNNNN.png" counts presents).
Outcome RunTalk(TempTree& tree, const std::string& name, const std::string& input, int frames,
                std::map<int, std::string>& captures) {
    const std::string inputPath = tree.Path(name + ".input");
    FILE* file = std::fopen(inputPath.c_str(), "wb");
    if (!file || std::fwrite(input.data(), 1, input.size(), file) != input.size() || std::fclose(file) != 0)
        return Outcome();
    std::vector<std::string> args = SmallViewRunArgs(tree, name);
    args.insert(args.end(), {"--frames", std::to_string(frames)});
    if (!input.empty())
        args.insert(args.end(), {"--input", inputPath});
    Child child(args, QVGAME_PATH, "LC_ALL=en_US.UTF-8");
    const Outcome outcome = child.Finish();
    for (const std::string& capture : tree.List(name + "/frames"))
        captures[std::atoi(capture.c_str() + capture.find('_') + 1)] = tree.Path(name + "/frames/" + capture);
    return outcome;
}

std::string CaptureAt(const std::map<int, std::string>& captures, int number) {
    auto found = captures.find(number);
    return found == captures.end() ? std::string() : found->second;
}

// Key 2 in its own short run, which also gives the frame-to-capture offset for the whole run: key 1
// there picks "Lift the crate" in the same frame, a fifth of a second after the offer.
TEST(QvgameDlgChoiceTest, KeysPickTheOfferedChoices) {
    constexpr int kStop = 100; // a little after the pick
    TempTree tree;
    std::map<int, std::string> left;
    const Outcome second =
        RunTalk(tree, "left", "on \"demo: choices offered\" +0.2 key 2 down\n+0.1 key 2 up\n", kStop, left);
    ASSERT_EQ(second.mStatus, 0) << second.mErr << second.mOut;
    ASSERT_FALSE(left.empty());
    // The run ends on its last frame's capture.
    const int offset = left.rbegin()->first - kStop;
    const Talk leave = ReadTalk(second.mOut);
    EXPECT_EQ(leave.mOffers, 1) << second.mOut;
    EXPECT_EQ(leave.mOffered, "Lift the crate | Leave it") << second.mOut;
    EXPECT_EQ(leave.mTaken, ChoiceIdText("Leave")) << second.mOut;
    EXPECT_EQ(leave.mLines,
              (std::vector<std::string>{"offered", "took", "pre-choice", "left the crate", "post-choice"}))
        << second.mOut;
    const int showing = leave.mOfferFrame + kShowing;
    ASSERT_GT(leave.mTakeFrame, showing) << second.mOut;
    ASSERT_LE(leave.mTakeFrame + 3, kStop) << second.mOut;
    EXPECT_GE(ChoicesTextPixels(CaptureAt(left, showing + offset)), 100) << "the offer shows";
    EXPECT_EQ(ChoicesTextPixels(CaptureAt(left, leave.mTakeFrame + 3 + offset)), 0) << "the offer goes";
    // The crate as the pick comes (it is still settling a few frames after the offer).
    const std::pair<int, int> before = CrateRows(CaptureAt(left, leave.mTakeFrame - 1 + offset));
    ASSERT_GE(before.first, 0);
    EXPECT_EQ(CrateRows(left.rbegin()->second), before) << "the crate stays";

    // The whole demo with its own input: key 1.
    DemoRecording whole;
    std::string error;
    ASSERT_TRUE(ReadDemoRecording(whole, error)) << error;
    ASSERT_EQ(whole.mOutcome.mStatus, 0) << whole.mOutcome.mErr << whole.mOutcome.mOut;
    const Talk lift = ReadTalk(whole.mOutcome.mOut);
    EXPECT_EQ(lift.mOffers, 1);
    EXPECT_EQ(lift.mOffered, "Lift the crate | Leave it");
    EXPECT_EQ(lift.mTaken, ChoiceIdText("Lift"));
    EXPECT_EQ(lift.mLines,
              (std::vector<std::string>{"offered", "took", "pre-choice", "lifted the crate", "post-choice"}));
    EXPECT_EQ(lift.mOfferFrame, leave.mOfferFrame);
    EXPECT_NEAR(lift.mTakeFrame, leave.mTakeFrame, 1) << "both keys come a fifth of a second after the offer";
    std::map<int, std::string> captures;
    for (const std::string& file : whole.List("frames"))
        captures[std::atoi(file.c_str() + file.find('_') + 1)] = whole.Path("frames/" + file);
    ASSERT_FALSE(captures.empty());
    EXPECT_GE(ChoicesTextPixels(CaptureAt(captures, showing + offset)), 100) << "the offer shows";
    EXPECT_EQ(ChoicesTextPixels(CaptureAt(captures, lift.mTakeFrame + 3 + offset)), 0) << "the offer goes";
    const std::pair<int, int> resting = CrateRows(CaptureAt(captures, lift.mTakeFrame - 1 + offset));
    const std::pair<int, int> lifted = CrateRows(captures.rbegin()->second);
    ASSERT_GE(resting.first, 0);
    ASSERT_GE(lifted.first, 0);
    EXPECT_GE(resting.first - lifted.first, 20) << "the crate's top rises";
}

// Without a key the timed choice is taken 3 s (180 frames) after the offer.
TEST(QvgameDlgChoiceTest, WithoutAPickTheTimedChoiceIsTaken) {
    TempTree tree;
    std::map<int, std::string> captures;
    const Outcome none = RunTalk(tree, "none", "", 200, captures);
    ASSERT_EQ(none.mStatus, 0) << none.mErr << none.mOut;
    const Talk talk = ReadTalk(none.mOut);
    EXPECT_EQ(talk.mOffers, 1) << none.mOut;
    EXPECT_EQ(talk.mTaken, ChoiceIdText("NoChoice")) << none.mOut;
    EXPECT_EQ(talk.mLines, (std::vector<std::string>{"offered", "took", "pre-choice", "no choice made", "post-choice"}))
        << none.mOut;
    EXPECT_GE(talk.mTakeFrame - talk.mOfferFrame, 3 * kFramesPerSecond - 2) << none.mOut;
    EXPECT_LE(talk.mTakeFrame - talk.mOfferFrame, 3 * kFramesPerSecond + 2) << none.mOut;
}

} // namespace qvgame_dlg_choice_test
