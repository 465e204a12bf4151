// qvgame as `make run` plays the demo (QvgameTest.cpp has the shorter runs).
#include "CloudServer.h"
#include "QvgameChild.h"
#include "QvgameOutputLines.h"
#include "resource/TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef DEMO_INPUT_PATH
#define DEMO_INPUT_PATH "demo/input/demo.input"
#endif
#ifndef DEMO_CLOUD_DIR
#define DEMO_CLOUD_DIR ""
#endif

namespace {

// The demo as `make run` plays it, on a machine far slower than the 60 frames a second the demo's
// times are given in: in real time, on one processor, in the default 1024x768 view, against the
// loopback cloud service over TLS, with the demo's input as it is. Every step plays in turn, then the
// wait for the click on the door, which the input gives once the demo says it waits, however few
// frames a second came: the click's script function sees the door at the window's centre and ends the
// game; the pointer's arrival over the door is reported in the same frame, after the click. The
// frame numbers differ from run to run; nothing here depends on them.
TEST(QvgameMakeRunTest, TheDemoPlaysEveryStepThenTheInputsClickOnTheDoorEndsIt) {
    TempTree tree;
    const std::string served = tree.Path("served");
    std::filesystem::create_directories(served);
    std::filesystem::copy(DEMO_CLOUD_DIR, served, std::filesystem::copy_options::recursive);
    tree.MakeFolder("certs");
    CloudServerOptions options;
    options.mServeFolder = served;
    options.mbTls = true;
    options.mCertFolder = tree.Path("certs");
    CloudServer server(options);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    Child child({"--input", DEMO_INPUT_PATH, "--cloud-url", server.ServiceUrl(), "--cloud-ca", server.CaFile(),
                 "--audio", "null", "--user", tree.Path("user"), "--cache", tree.Path("cache")},
                QVGAME_PATH, "LC_ALL=en_US.UTF-8", true);
    const Outcome outcome = child.Finish();
    EXPECT_EQ(outcome.mStatus, 0) << outcome.mErr;
    // In order: boot; the cloud sync; scene; save; wave; flag; music, then the voice with lip sync; the
    // walk; the mood change; the line in both languages with its subtitles; the dialog graph with its
    // queries and lines (in German, the language the lines left current); the crate's move, turn and
    // picks; the restart in the older sub-project and its dialog, then its German run; the wait; the
    // input's click. A subtitle's end is left out of the order: its controller ends a few frames after
    // the line, and when frames come slowly that is after the next step's first line.
    const std::vector<std::string> steps = {
        "demo: boot in frame 1\n",
        "demo: cloud sync true in frame ",
        "demo: scene demo.scene open, camera Camera\n",
        "demo: Marker at (",
        "demo: saved demo.save\n",
        "demo: wave.chore playing on Hero, length 2.00\n",
        "demo: flag waves from frame ",
        "demo: music in frame ",
        "demo: music to effects in frame ",
        "demo: music stopped in frame ",
        "demo: voice 1.50 s in frame ",
        "demo: Hero lip-syncs voice_hello in frame ",
        "demo: voice done\n",
        "demo: walker starts in frame ",
        "demo: walker at 2.0000, 0.0000, 1.0000 in frame ",
        "demo: actor Bob is agent Hero in frame ",
        "demo: style idle calm (Restless) in frame ",
        "demo: subtitle 1 \"Hero\" \"Hello there, traveller.\" in frame ",
        "demo: language german in frame ",
        "demo: subtitle 2 \"Held\" \"Hallo, Reisender.\" in frame ",
        "demo: lines done in frame ",
        "demo: dlg Intro leads to an unplayed exchange true\n",
        "demo: dlg start begins, count 0, frame ",
        "demo: subtitle 3 \"Held\" \"Willkommen im Hof.\" in frame ",
        "demo: dlg exit begins, count 0, frame ",
        " ends, frame ", // "demo: dialog I ends, frame F"
        "demo: dlg Intro leads to an unplayed exchange false\n",
        "demo: dlg Secret visible false, Once visible false\n",
        "demo: dialog done in frame ",
        "demo: picks done\n",
        "[0] SetSubProject(\"older\")\n",
        "demo: boot in frame ",
        "demo: older sub-project, scene demo.scene open\n",
        "demo: old dialog done in frame ",
        "demo: language german\n",
        "demo: old run 2 running true current nil in frame ",
        "demo: old run 2 done running false in frame ",
        "demo: waiting for a click on Door Left\n",
        "demo: clicked Door Left at 0.50 0.50\n",
        "demo: rolled over Door Left\n",
    };
    size_t at = 0;
    for (const std::string& step : steps) {
        const size_t found = outcome.mOut.find(step, at);
        ASSERT_NE(found, std::string::npos) << "\"" << step << "\" missing or out of order:\n" << outcome.mOut;
        at = found + step.size();
    }
    for (const char* subtitle : {"1", "2"}) {
        const std::string shown = "demo: subtitle " + std::string(subtitle) + " \"";
        const std::string done = "demo: subtitle " + std::string(subtitle) + " done in frame ";
        EXPECT_LT(outcome.mOut.find(shown), outcome.mOut.find(done)) << done << "\n" << outcome.mOut;
        EXPECT_NE(outcome.mOut.find(done), std::string::npos) << done << "\n" << outcome.mOut;
    }
    EXPECT_EQ(LastLine(outcome.mOut), "demo: rolled over Door Left") << outcome.mOut;
    EXPECT_EQ(outcome.mOut.find("demo: rolled over"), outcome.mOut.rfind("demo: rolled over"))
        << "nothing is under the pointer before the click";
    EXPECT_EQ(outcome.mOut.find("demo: no click"), std::string::npos) << outcome.mOut;
    // The input's key, a fifth of a second after the talk's offer, takes its first choice.
    EXPECT_NE(outcome.mOut.find("demo: lifted the crate\n"), std::string::npos) << outcome.mOut;
    // The voice and the jaw start together.
    EXPECT_EQ(FrameAfter(outcome.mOut, "demo: voice 1.50 s in frame "),
              FrameAfter(outcome.mOut, "demo: Hero lip-syncs voice_hello in frame "));
    // No step looks for a file the demo does not ship: a first start's only engine error is the
    // note that the player has no preferences yet (no language line among them).
    std::vector<std::string> errors = LevelZeroLines(outcome.mOut);
    std::erase(errors, kCloudRowLine);
    std::erase(errors, kSubProjectRowLine);
    std::erase(errors, "[0 FileSystem] preferences: no \"prefs.prop\" yet");
    EXPECT_TRUE(errors.empty()) << outcome.mOut;
}

} // namespace
