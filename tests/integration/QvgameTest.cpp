// qvgame as a player runs it: the built binary in a child process, its output and exit status, and
// the stored preferences read back through the engine's own reader.
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "common/TypeRegistrationForTests.h"
#include "resource/TempTree.h"
#include "QvgameChild.h"
#include "QvgameDemoRecording.h"
#include "QvgameOutputLines.h"
#include "common/FileBytes.h"
#include "tools/demo_builder/DemoBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef QVTOOL_PATH
#define QVTOOL_PATH "qvtool"
#endif

namespace {

// On an English device whatever the host's locale: the demo speaks its line in English first.
Outcome RunQvgame(const std::vector<std::string>& args) {
    Child child(args, QVGAME_PATH, "LC_ALL=en_US.UTF-8");
    return child.Finish();
}

Outcome RunQvtool(const std::vector<std::string>& args) {
    Child child(args, QVTOOL_PATH);
    return child.Finish();
}

// The levels of the console lines in qvgame's output ("[2 Cache] ..." or "[0] ..."), in order; script
// output has no prefix and is left out.
std::vector<int> ConsoleLevels(const std::string& text) {
    std::vector<int> levels;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (text[at] == '[' && at + 1 < end && std::isdigit(static_cast<unsigned char>(text[at + 1])))
            levels.push_back(std::atoi(text.c_str() + at + 1));
        at = end + 1;
    }
    return levels;
}

// A frame limit past the demo's wake (frame 35 or 36), where its save and placements are done: runs
// that check nothing later end there.
constexpr const char* kPastTheWake = "40";

class QvgameTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTypesForTests();
        mUser = mTree.Path("user");
        mCache = mTree.Path("cache");
    }

    std::vector<std::string> Folders(std::vector<std::string> args) {
        args.insert(args.end(), {"--user", mUser, "--cache", mCache});
        return args;
    }

    // The stored preferences; the test fails when they do not read.
    int32_t StoredInt(const char* key) {
        PropertySet stored;
        EXPECT_TRUE(ReadPropertySetFile(mUser + "/prefs.prop", stored));
        int32_t value = -1;
        stored.GetKeyValue(Symbol(key), value, false);
        return value;
    }
    bool StoredBool(const char* key, bool fallback) {
        PropertySet stored;
        EXPECT_TRUE(ReadPropertySetFile(mUser + "/prefs.prop", stored));
        bool value = fallback;
        stored.GetKeyValue(Symbol(key), value, false);
        return value;
    }

    // A pack whose boot script never ends the game (for the signal cases).
    std::string EndlessPack() {
        return Pack("endless", "print('endless: boot')\n"
                               "ThreadStart(function() while true do Sleep(0.1) end end)\n");
    }

    // A pack of the given boot script with the preferences files the engine start reads.
    std::string Pack(const std::string& name, const std::string& boot) {
        mTree.WriteFile(name + "/default/_boot.lua", boot);
        PropertySet general;
        std::string error;
        EXPECT_TRUE(
            ParsePropertySource("Usage Launch Count | int | 0\nUsage Shutdown Count | int | 0\n", general, error));
        EXPECT_TRUE(WritePropertySetFile(general, mTree.Path(name + "/default/prefs_general.prop")));
        // The default files are listed in the folder that holds this one.
        PropertySet window;
        EXPECT_TRUE(ParsePropertySource("Window Size | Vector2 | 640,480\n", window, error));
        EXPECT_TRUE(WritePropertySetFile(window, mTree.Path(name + "/default/prefs_gamewindow.prop")));
        return mTree.Path(name);
    }

    TempTree mTree;
    std::string mUser;
    std::string mCache;
};

} // namespace

TEST_F(QvgameTest, TwoVirtualTimeRunsPlayTheDemoAndCountLaunchesAndShutdowns) {
    for (int run = 1; run <= 2; ++run) {
        // Past the wake; a frame limit ends a run normally, as the door click does.
        const Outcome outcome = RunQvgame(Folders({"--virtual-time", "--size", kSmallView, "--frames", kPastTheWake}));
        EXPECT_EQ(outcome.mStatus, 0) << outcome.mErr;
        EXPECT_EQ(FrameAfter(outcome.mOut, "demo: boot in frame "), 1) << outcome.mOut;
        // Half a second after the scene opens, a frame after the boot (the second run boots again
        // in its second frame, from the first run's save). The two splash images hold frame 1 for
        // 5 s and more, past the frame clock's pause limit, so frame 2 steps by nothing and the first
        // run, whose wait it falls in, wakes in the same frame as the second.
        // The boot's cloud step comes first: without a service its answer takes two frames.
        const int woke = FrameAfter(outcome.mOut, "demo: woke in frame ");
        const int expected = 35;
        EXPECT_TRUE(woke == expected || woke == expected + 1) << outcome.mOut;
        EXPECT_LT(outcome.mOut.find("demo: boot"), outcome.mOut.find("demo: woke"));
        // The demo ships what a start looks for (the language databases among them): the first
        // start's note that the player has no preferences yet is the only engine error, and a later
        // start has none.
        std::vector<std::string> errors = LevelZeroLines(outcome.mOut);
        std::erase(errors, kCloudRowLine);
        if (run == 1)
            std::erase(errors, "[0 FileSystem] preferences: no \"prefs.prop\" yet");
        EXPECT_TRUE(errors.empty()) << outcome.mOut;
    }
    EXPECT_FALSE(StoredBool("Windowed", true));
    EXPECT_EQ(StoredInt("Usage Launch Count"), 2);
    EXPECT_EQ(StoredInt("Usage Shutdown Count"), 2);
    EXPECT_EQ(mTree.Mode("user"), 0700u);
}

TEST_F(QvgameTest, FrameLimitEndsNormallyBeforeTheWake) {
    const Outcome outcome = RunQvgame(Folders({"--virtual-time", "--size", kSmallView, "--frames", "10"}));
    EXPECT_EQ(outcome.mStatus, 0) << outcome.mErr;
    EXPECT_NE(outcome.mOut.find("demo: boot in frame 1"), std::string::npos);
    EXPECT_EQ(outcome.mOut.find("demo: woke"), std::string::npos);
    EXPECT_EQ(StoredInt("Usage Shutdown Count"), 1) << "the preferences were saved";
}

// A quit in the middle of a demo step (a frame limit, as closing the window) ends the threads that
// wait on the step's voice line or walk with the engine: none wakes to run against the scene being
// closed, so the run prints no error line. The stops are a few frames into each wait, as the small
// view's recording of the whole demo dates them; each run has folders of its own, so none loads
// another's save.
TEST_F(QvgameTest, QuittingInsideADemoStepPrintsNoErrorLine) {
    DemoRecording whole;
    std::string error;
    ASSERT_TRUE(ReadDemoRecording(whole, error)) << error;
    const struct {
        const char* mpStep; // the line that dates the step's start
        int mFramesIn;
    } kStops[] = {
        {"demo: Hero lip-syncs voice_hello in frame ", 10},
        {"demo: walker starts in frame ", 30},
    };
    int run = 0;
    for (const auto& stop : kStops) {
        const int start = FrameAfter(whole.mOutcome.mOut, stop.mpStep);
        ASSERT_GT(start, 0) << stop.mpStep << "\n" << whole.mOutcome.mOut;
        const std::string frames = std::to_string(start + stop.mFramesIn);
        const std::string folder = "quit" + std::to_string(++run);
        const Outcome outcome =
            RunQvgame({"--virtual-time", "--size", kSmallView, "--input", whole.Path("small.input"), "--frames", frames,
                       "--user", mTree.Path(folder + "/user"), "--cache", mTree.Path(folder + "/cache")});
        EXPECT_EQ(outcome.mStatus, 0) << outcome.mErr;
        std::vector<std::string> errors = LevelZeroLines(outcome.mOut);
        std::erase(errors, kCloudRowLine);
        std::erase(errors, "[0 FileSystem] preferences: no \"prefs.prop\" yet");
        EXPECT_TRUE(errors.empty()) << "stopped in frame " << frames << ":\n" << outcome.mOut;
    }
}

TEST_F(QvgameTest, HelpAndBadOptions) {
    const Outcome help = RunQvgame({"--help"});
    EXPECT_EQ(help.mStatus, 0);
    EXPECT_NE(help.mOut.find("usage: qvgame"), std::string::npos);
    EXPECT_NE(help.mOut.find("--log-level N"), std::string::npos) << help.mOut;
    EXPECT_NE(help.mOut.find("--input FILE"), std::string::npos) << help.mOut;
    mTree.WriteFile("late.input", "# the click\n1 down 512 384\n0.5 up\n");
    const std::vector<std::vector<std::string>> bad = {{"--bogus"},
                                                       {"--frames", "many"},
                                                       {"--pack"},
                                                       {"--log-level"},
                                                       {"--log-level", "4"},
                                                       {"--log-level", "-1"},
                                                       {"--log-level", "warnings"},
                                                       {"--input"},
                                                       {"--input", mTree.Path("missing.input")},
                                                       {"--input", mTree.Path("late.input")}};
    for (const auto& args : bad) {
        const Outcome outcome = RunQvgame(args);
        EXPECT_EQ(outcome.mStatus, 2) << args.back();
        EXPECT_NE(outcome.mErr.find("qvgame: "), std::string::npos) << args.back();
        EXPECT_TRUE(outcome.mOut.empty()) << outcome.mOut;
    }
    // A bad input line names its line, before anything starts.
    const Outcome late = RunQvgame({"--virtual-time", "--input", mTree.Path("late.input")});
    EXPECT_EQ(late.mStatus, 2);
    EXPECT_TRUE(late.mOut.empty()) << late.mOut;
    EXPECT_NE(late.mErr.find("qvgame: input:3: time 0.5 goes back (the line before is at 1)\n"), std::string::npos)
        << late.mErr;
}

// A player sees the script's output and errors only; --log-level N adds lines up to level N. The
// whole demo runs once; the runs at the higher levels end past the wake.
TEST_F(QvgameTest, ConsoleLinesShowUpToTheAskedLevel) {
    DemoRecording whole;
    std::string error;
    ASSERT_TRUE(ReadDemoRecording(whole, error)) << error;
    for (int level = 0; level <= 3; ++level) {
        const Outcome outcome = level == 0 ? whole.mOutcome
                                           : RunQvgame(Folders({"--virtual-time", "--size", kSmallView, "--log-level",
                                                                std::to_string(level), "--frames", kPastTheWake}));
        EXPECT_EQ(outcome.mStatus, 0) << outcome.mErr;
        EXPECT_NE(outcome.mOut.find("demo: boot in frame 1\n"), std::string::npos) << outcome.mOut;
        EXPECT_NE(outcome.mOut.find("demo: woke in frame "), std::string::npos) << outcome.mOut;
        if (level == 0) {
            EXPECT_EQ(LastLine(outcome.mOut), "demo: rolled over Door Left") << outcome.mOut;
        }
        const std::vector<int> levels = ConsoleLevels(outcome.mOut);
        for (int shown : levels)
            EXPECT_LE(shown, level) << outcome.mOut;
        if (level == 3) {
            EXPECT_TRUE(std::any_of(levels.begin(), levels.end(), [](int shown) { return shown > 0; }))
                << "the engine start reports at levels 1 to 3:\n"
                << outcome.mOut;
        }
    }
}

// The groups of services that lower folders ask of folders not built yet: the engine start names
// each one still on its least behaviour. The list shrinks as those folders land.
TEST_F(QvgameTest, StartNamesTheServiceGroupsNoFolderProvidesYet) {
    const Outcome outcome =
        RunQvgame(Folders({"--virtual-time", "--size", kSmallView, "--log-level", "3", "--frames", "2"}));
    EXPECT_EQ(outcome.mStatus, 0) << outcome.mErr;
    const std::string prefix = "services: ";
    std::vector<std::string> missing;
    for (size_t at = outcome.mOut.find(prefix); at != std::string::npos; at = outcome.mOut.find(prefix, at + 1)) {
        const size_t start = at + prefix.size();
        missing.push_back(outcome.mOut.substr(start, outcome.mOut.find(' ', start) - start));
    }
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    EXPECT_EQ(missing, std::vector<std::string>()) << outcome.mOut;
}

TEST_F(QvgameTest, ErrorsShowByDefault) {
    const std::string pack = Pack("broken", "print('broken: boot')\n"
                                            "error('broken: on purpose')\n"
                                            "EngineQuit()\n");
    const Outcome outcome = RunQvgame(Folders({"--virtual-time", "--size", kSmallView, "--pack", pack}));
    EXPECT_EQ(outcome.mStatus, 0) << outcome.mErr;
    EXPECT_NE(outcome.mOut.find("broken: boot\n[0 ScriptError] broken: on purpose\n"), std::string::npos)
        << outcome.mOut;
}

TEST_F(QvgameTest, MissingPackIsFatalErrorThreeWithoutAFrame) {
    const Outcome outcome = RunQvgame(Folders({"--virtual-time", "--pack", "/nonexistent"}));
    EXPECT_EQ(outcome.mStatus, 1);
    EXPECT_NE(outcome.mErr.find("qvgame: fatal error 3: "), std::string::npos) << outcome.mErr;
    EXPECT_EQ(outcome.mOut.find("demo:"), std::string::npos);
}

TEST_F(QvgameTest, InterruptAndTerminateEndTheFrameThenTerminateNormally) {
    const std::string pack = EndlessPack();
    int32_t shutdowns = 0;
    for (int signal : {SIGINT, SIGTERM}) {
        Child child(Folders({"--size", kSmallView, "--pack", pack}));
        ASSERT_TRUE(child.WaitForOutput("endless: boot"));
        child.Signal(signal);
        const Outcome outcome = child.Finish();
        EXPECT_EQ(outcome.mStatus, 0) << strsignal(signal) << "\n" << outcome.mErr;
        EXPECT_EQ(StoredInt("Usage Shutdown Count"), ++shutdowns) << "the normal termination ran";
    }
}

// The demo saves on its first visit and comes back to the same placement from the save; a save cut
// in half is refused with a file-system error, and the demo starts fresh and saves whole again.
TEST_F(QvgameTest, DemoSavesThenLoadsItsPlacementAndSurvivesADamagedSave) {
    mTree.MakeFolder("player");
    const std::string user = mTree.Path("player");
    const std::string save = user + "/demo.save";
    // The saves and loads are over well before the wake.
    const std::vector<std::string> args = {"--virtual-time", "--size", kSmallView, "--frames", kPastTheWake,
                                           "--user",         user,     "--cache",  mCache};

    const Outcome first = RunQvgame(args);
    ASSERT_EQ(first.mStatus, 0) << first.mErr;
    EXPECT_EQ(first.mOut.find("demo: loading"), std::string::npos) << first.mOut;
    EXPECT_NE(first.mOut.find("demo: scene demo.scene open, camera Camera\n"), std::string::npos) << first.mOut;
    EXPECT_NE(first.mOut.find("demo: saved demo.save\n"), std::string::npos) << first.mOut;
    const std::vector<std::string> placed = PlacementLines(first.mOut);
    ASSERT_EQ(placed, (std::vector<std::string>{
                          "demo: Camera at (0.00, 0.00, 0.00) turned (0.00, 0.00, 0.00)",
                          "demo: Crate at (2.80, 0.20, 4.20) turned (0.00, 78.69, 0.00)",
                          "demo: Lamp at (-1.00, 0.00, 0.00) turned (0.00, 90.00, 0.00)",
                          "demo: Barrel at (0.00, 1.00, 0.00) turned (0.00, 0.00, 0.00)",
                          "demo: Marker at (0.00, 0.00, 2.00) turned (0.00, 0.00, 0.00)",
                      }))
        << first.mOut;

    // Only the agents that moved or turned have records.
    const Outcome dump = RunQvtool({"save-dump", save});
    ASSERT_EQ(dump.mStatus, 0) << dump.mErr;
    EXPECT_NE(dump.mOut.find("_boot.lua"), std::string::npos) << dump.mOut;
    EXPECT_NE(dump.mOut.find("\"Crate\"  position"), std::string::npos) << dump.mOut;
    EXPECT_NE(dump.mOut.find("\"Lamp\"  position"), std::string::npos) << dump.mOut;
    for (const char* still : {"Camera", "Barrel", "Marker", "Door Left", "demo.scene"})
        EXPECT_EQ(dump.mOut.find("\"" + std::string(still) + "\"  position"), std::string::npos) << still;

    const Outcome second = RunQvgame(args);
    ASSERT_EQ(second.mStatus, 0) << second.mErr;
    const size_t loading = second.mOut.find("demo: loading demo.save\n");
    ASSERT_NE(loading, std::string::npos) << second.mOut;
    EXPECT_NE(second.mOut.find("demo: boot in frame ", loading), std::string::npos) << "the save's script runs again";
    EXPECT_EQ(second.mOut.find("demo: load failed"), std::string::npos) << second.mOut;
    EXPECT_EQ(second.mOut.find("demo: saved"), std::string::npos) << "a visit from the save does not save";
    EXPECT_EQ(PlacementLines(second.mOut), placed) << second.mOut;

    const std::vector<uint8_t> whole = ReadFileBytes(save);
    ASSERT_GT(whole.size(), 16u);
    ASSERT_TRUE(WriteFileBytes(save, std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2)));
    const Outcome third = RunQvgame(args);
    EXPECT_EQ(third.mStatus, 0) << third.mErr;
    EXPECT_NE(third.mOut.find("[0 FileSystem]"), std::string::npos) << third.mOut;
    EXPECT_NE(third.mOut.find("demo: load failed, starting fresh\n"), std::string::npos) << third.mOut;
    EXPECT_EQ(PlacementLines(third.mOut), placed) << third.mOut;
    EXPECT_EQ(ReadFileBytes(save).size(), whole.size()) << "a whole new save replaced the damaged one";
    EXPECT_EQ(RunQvtool({"save-dump", save}).mStatus, 0);
}

// The demo's scene file as the builder wrote it: members, records with their keys and class sets.
TEST_F(QvgameTest, SceneDumpShowsTheDemoScene) {
    const Outcome dump = RunQvtool({"scene-dump", std::string(DEMO_STAGING_DIR) + "/demo.scene"});
    ASSERT_EQ(dump.mStatus, 0) << dump.mErr;
    EXPECT_NE(dump.mOut.find("scene demo.scene: 15 records"), std::string::npos) << dump.mOut;
    for (const char* text :
         {"mFXLevelsIntensity", "  Barrel\n", "Scene: Attach Agent      String       Crate",
          "Scene: Start Position    Vector3      4.000000,0.000000,10.000000", "parents: demo_prop.prop",
          "parents: demo_door.prop", "  Caption\n", "  Subtitle\n", "parents: demo_caption.prop",
          "parents: demo_light.prop", "  Warm Light\n", "  Cool Light\n", "  Door Light\n", "  Hero\n", "  Flag\n",
          "parents: module_skeleton.prop module_renderable.prop", "  Walker\n",
          "Scene: Start Position    Vector3      -2.000000,0.000000,1.000000",
          "parents: module_skeleton.prop module_renderable.prop module_path_to.prop "
          "module_walk_animator.prop module_footsteps.prop"})
        EXPECT_NE(dump.mOut.find(text), std::string::npos) << text << "\n" << dump.mOut;
    EXPECT_NE(RunQvtool({"scene-dump", std::string(DEMO_STAGING_DIR) + "/demo_prop.prop"}).mStatus, 0);
}

// A save export asked for at launch: the reply goes out only to a scheme the game's platform
// preferences list, carrying the save's bytes; any other scheme opens nothing and the refusal is
// logged on standard error, without the bytes.
TEST_F(QvgameTest, OpenURLAtLaunchExportsASaveOnlyToAnAllowedScheme) {
    const std::string pack = Pack("export", "print('export: boot')\n");
    PropertySet platform;
    std::string error;
    ASSERT_TRUE(ParsePropertySource("Export Reply Schemes | String | replyapp\n", platform, error)) << error;
    ASSERT_TRUE(WritePropertySetFile(platform, mTree.Path("export/default/prefs_platform.prop")));
    mTree.MakeFolder("user");
    mTree.WriteFile("user/save1.save", std::string("\x00\xAB\x10", 3));
    char hash[24];
    std::snprintf(hash, sizeof(hash), "%llx", static_cast<unsigned long long>(Symbol("save1.save").mCrc64));
    const std::string request = std::string("export-qvg-data-dunmarrow100://") + hash + "/";

    const Outcome sent = RunQvgame(Folders(
        {"--pack", pack, "--virtual-time", "--size", kSmallView, "--frames", "2", "--open-url", request + "replyapp"}));
    EXPECT_EQ(sent.mStatus, 0) << sent.mErr;
    EXPECT_NE(sent.mOut.find("open-url: replyapp://00ab10\n"), std::string::npos) << sent.mOut;
    EXPECT_NE(sent.mErr.find("\"save1.save\", 3 bytes"), std::string::npos) << sent.mErr;

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--pack", pack, "--open-url", request + "otherapp"},
          std::vector<std::string>{"--open-url", request + "replyapp"}}) {
        std::vector<std::string> all = Folders(args);
        all.insert(all.end(), {"--virtual-time", "--size", kSmallView, "--frames", "2"});
        const Outcome refused = RunQvgame(all);
        EXPECT_EQ(refused.mStatus, 0) << refused.mErr;
        EXPECT_EQ(refused.mOut.find("open-url:"), std::string::npos) << refused.mOut;
        EXPECT_NE(refused.mErr.find("Export refused: reply scheme"), std::string::npos) << refused.mErr;
        EXPECT_EQ(refused.mErr.find("00ab10"), std::string::npos) << refused.mErr;
    }
}

// Scripted input at display-link frames with --trace-input: a touch queues its cursor and button
// events in the frame it arrives in; a pad button reaches the queue on the frame its value changed
// (the poll follows the loop body) and the demo hears the pad connect and go.
TEST_F(QvgameTest, TracedInputShowsTouchesInTheirFrameAndPadButtons) {
    mTree.WriteFile("touch.input", "# a touch down and up\n@3 touch began 1 100 50\n@5 touch ended 1 100 50\n");
    const Outcome touch = RunQvgame(Folders({"--virtual-time", "--size", kSmallView, "--frames", "8", "--trace-input",
                                             "--input", mTree.Path("touch.input")}));
    EXPECT_EQ(touch.mStatus, 0) << touch.mErr;
    const size_t moved = touch.mOut.find("input f=3 code=784 type=0 ");
    const size_t down = touch.mOut.find("input f=3 code=768 type=0 ");
    const size_t up = touch.mOut.find("input f=5 code=768 type=1 ");
    ASSERT_NE(moved, std::string::npos) << touch.mOut;
    ASSERT_NE(down, std::string::npos) << touch.mOut;
    ASSERT_NE(up, std::string::npos) << touch.mOut;
    EXPECT_LT(down, up);

    // A user folder of its own: the first run's save would restart the scripts in the connect's frame.
    mTree.WriteFile("pad.input", "@2 pad connect 1 extended\n@4 pad 1 a=1\n@6 pad 1 a=0\n@7 pad disconnect 1\n");
    const Outcome pad = RunQvgame({"--virtual-time", "--size", kSmallView, "--frames", "9", "--trace-input", "--input",
                                   mTree.Path("pad.input"), "--user", mTree.Path("paduser"), "--cache", mCache});
    EXPECT_EQ(pad.mStatus, 0) << pad.mErr;
    const size_t connected = pad.mOut.find("demo: pad connected\n");
    const size_t pressed = pad.mOut.find("input f=4 code=512 type=0 ");
    const size_t released = pad.mOut.find("input f=6 code=512 type=1 ");
    const size_t gone = pad.mOut.find("demo: pad disconnected\n");
    ASSERT_NE(connected, std::string::npos) << pad.mOut;
    ASSERT_NE(pressed, std::string::npos) << pad.mOut;
    ASSERT_NE(released, std::string::npos) << pad.mOut;
    ASSERT_NE(gone, std::string::npos) << pad.mOut;
    EXPECT_LT(connected, pressed);
    EXPECT_LT(pressed, released);
    EXPECT_LT(released, gone);
}

// The life cycle from a script: a terminate event ends the game normally through the platform's
// termination; a damaged input file names its line and runs nothing.
TEST_F(QvgameTest, ScriptedTerminateEndsNormallyAndADamagedInputFileRunsNothing) {
    mTree.WriteFile("end.input", "@1 app resign\n@2 app background\n@3 app foreground\n@4 app active\n"
                                 "@6 app terminate\n");
    const Outcome ended = RunQvgame(Folders({"--virtual-time", "--size", kSmallView, "--frames", "600", "--png-dir",
                                             mTree.Path("frames"), "--input", mTree.Path("end.input")}));
    EXPECT_EQ(ended.mStatus, 0) << ended.mErr;
    EXPECT_EQ(ended.mOut.find("demo: woke in frame"), std::string::npos) << "the game ended at frame 6";
    // The heap's start-up lines are the game's (the tools keep them to themselves).
    EXPECT_EQ(ended.mErr.rfind("iPhoneHeap - Physical memory is ", 0), 0u) << ended.mErr;
    EXPECT_NE(ended.mErr.find("\n--- Normal Heap Init "), std::string::npos) << ended.mErr;
    EXPECT_EQ(StoredInt("Usage Shutdown Count"), 1) << "the termination saved the preferences";

    mTree.WriteFile("bad.input", "@1 touch began 1 10 10\n@2 pad 9 a=1\n");
    const Outcome bad = RunQvgame(
        Folders({"--virtual-time", "--png-dir", mTree.Path("badframes"), "--input", mTree.Path("bad.input")}));
    EXPECT_EQ(bad.mStatus, 2);
    EXPECT_EQ(bad.mErr.rfind("qvgame: input:2: ", 0), 0u) << "a bad option runs nothing, nor starts the game's lines\n"
                                                          << bad.mErr;
    EXPECT_TRUE(mTree.List("badframes").empty()) << "no frame before the input is read";
}
