// The older dialog system in the shared whole run at 320x240 on virtual time: the demo's last step
// restarts the engine in the sub-project "older" (the dialog graphs off), where "demo_old.dlg"'s
// "Intro" plays through the five dialog-UI callbacks, the new-choice callback taking the first choice
// each time. The exchanges last as their lines or chore say, the subtitle band shows the lines while
// they play, the voiced line sounds in the recording, and the frame captures and the sound carry on
// across the restart.
#include "QvgameChild.h"
#include "QvgameDemoRecording.h"
#include "common/FileBytes.h"
#include "platform/host/HostPng.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qvgame_old_dialog_test {

constexpr int kFramesPerSecond = 60;
constexpr int64_t kFrameSamples = 800; // 48 kHz over 60 frames a second
// Every playback controller (a line's, a chore's) spans its length and three frames more: played
// after its frame's controller step, it skips its first step, sees its time pass the length one step
// after reaching it, and ends on the pass after that.
constexpr int kControllerFrames = 3;

struct Exchange {
    int mBegin = -1;
    int mEnd = -1;
};

struct OldDialogRun {
    std::vector<std::string> mChoices; // the texts after "demo: old choices "
    std::vector<Exchange> mExchanges;
    int mDialogBegin = -1;
    int mDialogEnd = -1;
    int mDone = -1;
    int mOlderBoot = -1;
};

// The frame after " in frame " at the end of a line.
int FrameAtEnd(const std::string& line) {
    const size_t at = line.rfind(" in frame ");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 10);
}

OldDialogRun ReadOldDialogRun(const std::string& out) {
    OldDialogRun run;
    std::istringstream lines(out);
    bool older = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("demo: boot in frame ", 0) == 0 && FrameAtEnd(line) > 1) {
            older = true;
            run.mOlderBoot = FrameAtEnd(line);
        }
        if (!older)
            continue;
        // The German run that follows is read by its own test (this run's end comes before it).
        if (line.rfind("demo: old run ", 0) == 0)
            break;
        if (line.rfind("demo: old choices ", 0) == 0)
            run.mChoices.push_back(line.substr(18));
        else if (line.rfind("demo: old exchange begin", 0) == 0)
            run.mExchanges.push_back({FrameAtEnd(line), -1});
        else if (line.rfind("demo: old exchange end", 0) == 0 && !run.mExchanges.empty())
            run.mExchanges.back().mEnd = FrameAtEnd(line);
        else if (line.rfind("demo: old dialog begin", 0) == 0)
            run.mDialogBegin = FrameAtEnd(line);
        else if (line.rfind("demo: old dialog end", 0) == 0)
            run.mDialogEnd = FrameAtEnd(line);
        else if (line.rfind("demo: old dialog done", 0) == 0)
            run.mDone = FrameAtEnd(line);
    }
    return run;
}

TEST(QvgameOldDialogTest, TheOlderSubProjectPlaysTheConversation) {
    DemoRecording whole;
    std::string error;
    ASSERT_TRUE(ReadDemoRecording(whole, error)) << error;
    const std::string& out = whole.mOutcome.mOut;
    ASSERT_EQ(whole.mOutcome.mStatus, 0) << whole.mOutcome.mErr;
    const OldDialogRun run = ReadOldDialogRun(out);
    ASSERT_GT(run.mOlderBoot, 1) << "the engine restarts in the older sub-project:\n" << out;

    // The first choice taken each time: asking about the crate dies off, so only goodbye is left.
    const std::vector<std::string> choices = {"1 Ask about the crate, 2 Say goodbye", "1 Say goodbye"};
    EXPECT_EQ(run.mChoices, choices) << out;

    // Greeting's lines by text (20 bytes, 1.5 s) and by voice (1.5 s, not its text's 3.0 s); Ask's
    // chore; the crate branch's line (32 bytes); Leave's (8 bytes, the 1.0 s minimum). Each line and
    // the chore runs on a controller of its own.
    const int wave = int(std::atof(out.c_str() + out.find("length ", out.find("demo: wave.chore playing on")) + 7) *
                             kFramesPerSecond +
                         0.5);
    ASSERT_EQ(wave, 120) << out;
    const struct {
        const char* mName;
        int mFrames;
        int mControllers;
    } expected[] = {{"Greeting", 180, 2}, {"Ask", wave, 1}, {"crate", 144, 1}, {"Leave", 60, 1}};
    ASSERT_EQ(run.mExchanges.size(), std::size(expected)) << out;
    for (size_t i = 0; i < std::size(expected); ++i) {
        const int length = run.mExchanges[i].mEnd - run.mExchanges[i].mBegin;
        const int want = expected[i].mFrames + kControllerFrames * expected[i].mControllers;
        EXPECT_NEAR(length, want, 2) << expected[i].mName << "\n" << out;
    }
    EXPECT_EQ(run.mDialogBegin, run.mExchanges[0].mBegin);
    EXPECT_GE(run.mExchanges[1].mBegin, run.mExchanges[0].mEnd) << "the choice waits for Greeting";
    EXPECT_EQ(run.mExchanges[2].mBegin, run.mExchanges[1].mEnd) << "the link enters the crate branch at once";
    // The dialog ends with Leave (exit trigger 2), and the waiting thread goes on.
    EXPECT_GE(run.mDialogEnd, run.mExchanges[3].mEnd) << out;
    EXPECT_LE(run.mDialogEnd, run.mExchanges[3].mEnd + 2) << out;
    EXPECT_GE(run.mDone, run.mExchanges[3].mEnd) << out;
    EXPECT_LT(out.find("demo: old dialog done"), out.find("demo: clicked Door Left")) << out;

    // Frames to captures: the recording lists the frame each capture shows. The captures' numbers
    // (presents) carry on across the restart, as the frame numbers do.
    const int greeting = run.mExchanges[0].mBegin;
    const std::map<int, std::string> captures = ReadCapturesByFrame(whole.Path("frames.txt"), whole.Path("frames/"));
    ASSERT_EQ(captures.count(greeting), 1u) << "no capture listed for frame " << greeting;
    const std::string& greetingCapture = captures.at(greeting);
    const int number = std::atoi(greetingCapture.c_str() + greetingCapture.rfind('_') + 1);
    EXPECT_GE(number, greeting) << "capture numbers do not start again at the restart";
    auto glyphs = [&](int frame) {
        auto found = captures.find(frame);
        return found == captures.end() ? -1 : SubtitleBandGlyphPixels(found->second);
    };
    EXPECT_GT(glyphs(greeting + 45), 20) << "Greeting's first line, frame " << greeting + 45;
    EXPECT_GT(glyphs(greeting + 135), 20) << "Greeting's second line, frame " << greeting + 135;
    // The German run's first line shows two frames after this run's end; the band is empty between.
    EXPECT_EQ(glyphs(run.mDialogEnd), 0) << "at the dialog's end, frame " << run.mDialogEnd;

    // The voice of Greeting's second line starts when its first line is over. The recording's first
    // sound is the music step's, in its frame: that ties samples to frames across the restart.
    const std::vector<uint8_t> bytes = ReadFileBytes(whole.Path("demo.wav"));
    std::vector<int16_t> left;
    for (size_t at = 44; at + 4 <= bytes.size(); at += 4)
        left.push_back(int16_t(bytes[at] | bytes[at + 1] << 8));
    const size_t musicLine = out.find("demo: music in frame ");
    ASSERT_NE(musicLine, std::string::npos) << out;
    const int music = std::atoi(out.c_str() + musicLine + 21);
    int64_t start = 0;
    while (start < int64_t(left.size()) && left[size_t(start)] == 0)
        ++start;
    auto sampleAt = [&](int frame) { return start + kFrameSamples * (frame - music); };
    // Silence from the older boot on until the voice (the chore-less lines are unvoiced).
    int64_t voice = sampleAt(run.mOlderBoot);
    ASSERT_GT(voice, 0);
    while (voice < int64_t(left.size()) && std::abs(left[size_t(voice)]) < 50)
        ++voice;
    ASSERT_LT(voice, int64_t(left.size())) << "no voice after the restart";
    const double voiceFrame = double(voice - start) / double(kFrameSamples) + music;
    EXPECT_NEAR(voiceFrame - greeting, 90 + kControllerFrames, 2) << "Greeting began in frame " << greeting;
}

} // namespace qvgame_old_dialog_test
