// qvgame's sound output: the choice of sink by --audio, --wav and SDL_AUDIODRIVER, and the line
// that names it.
#include "resource/TempTree.h"
#include "QvgameChild.h"
#include "common/FileBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the qvgame binary in a child process with different sound options and SDL_AUDIODRIVER
// settings, then judges it by exit status, printed text and, for a recording, the bytes of the WAV
// file. Both tests start the game through one helper that supplies the folders, a small view and a
// two-frame limit. Runs within a test share the user and cache folders, while each test gets a
// fresh tree.
class QvgameSoundOutputTest : public ::testing::Test {
protected:
    Outcome Run(std::vector<std::string> args, const char* setting = nullptr) {
        // Given options come last, so a --frames of the case wins.
        args.insert(args.begin(), {"--user", mTree.Path("user"), "--cache", mTree.Path("cache"), "--size", kSmallView,
                                   "--frames", "2"});
        Child child(args, QVGAME_PATH, setting);
        return child.Finish();
    }
    TempTree mTree;
};

// The line comes before the engine starts, whatever the pack: these runs play a pack whose boot only
// ends the game, which starts in a fraction of the demo's time.
TEST_F(QvgameSoundOutputTest, TheChosenOutputIsNamedOnItsLine) {
    mTree.WriteFile("pack/default/_boot.lua", "EngineQuit()\n");
    const std::string pack = mTree.Path("pack");
    // Virtual time alone yields the null output even with a working driver; an explicit sdl choice
    // overrides that. The SDL2 lines stop at the opening quote, so the device's name is not
    // pinned.
    struct Case {
        std::vector<std::string> mArgs;
        const char* mSetting;
        const char* mLine;
    } cases[] = {
        {{}, "SDL_AUDIODRIVER=dummy", "qvgame: sound output: SDL2 device \""},
        {{}, "SDL_AUDIODRIVER=no_such_driver", "qvgame: sound output: null (no audio device)\n"},
        {{"--virtual-time"}, "SDL_AUDIODRIVER=dummy", "qvgame: sound output: null (no audio device)\n"},
        {{"--virtual-time", "--audio", "null"},
         "SDL_AUDIODRIVER=dummy",
         "qvgame: sound output: null (no audio device)\n"},
        {{"--virtual-time", "--audio", "sdl"}, "SDL_AUDIODRIVER=dummy", "qvgame: sound output: SDL2 device \""},
    };
    for (Case& c : cases) {
        c.mArgs.insert(c.mArgs.end(), {"--pack", pack});
        const Outcome outcome = Run(c.mArgs, c.mSetting);
        EXPECT_EQ(outcome.mStatus, 0) << c.mSetting << outcome.mErr;
        EXPECT_NE(outcome.mOut.find(c.mLine), std::string::npos) << c.mSetting << "\n" << outcome.mOut;
    }
    // Asking for sdl outright with no usable driver is not fatal: the run falls back to null,
    // exits with 0 and reports the missing device on standard error.
    const Outcome forced = Run({"--virtual-time", "--audio", "sdl", "--pack", pack}, "SDL_AUDIODRIVER=no_such_driver");
    EXPECT_EQ(forced.mStatus, 0);
    EXPECT_NE(forced.mErr.find("qvgame: no SDL2 audio device"), std::string::npos) << forced.mErr;
    EXPECT_NE(forced.mOut.find("qvgame: sound output: null (no audio device)\n"), std::string::npos);
    const Outcome bad = Run({"--audio", "loud"});
    EXPECT_EQ(bad.mStatus, 2);
    EXPECT_NE(bad.mErr.find("--audio wants auto, sdl or null, not \"loud\""), std::string::npos) << bad.mErr;
}

TEST_F(QvgameSoundOutputTest, WavRecordsTheVirtualClocksSamples) {
    const std::string path = mTree.Path("out.wav");
    const Outcome outcome = Run({"--virtual-time", "--frames", "40", "--wav", path});
    EXPECT_EQ(outcome.mStatus, 0) << outcome.mErr;
    EXPECT_NE(outcome.mOut.find("qvgame: sound output: WAV " + path + "\n"), std::string::npos) << outcome.mOut;
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // Must stop the test here, since the header bytes up to index 43 are read next.
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The data size is little-endian: bytes 00 19 00 00 (hex) give 6400, two frames of 3200 bytes.
    // The top byte is widened first because shifting 0x80 or more by 24 would overflow an int.
    const uint32_t data = bytes[40] | bytes[41] << 8 | bytes[42] << 16 | uint32_t(bytes[43]) << 24;
    EXPECT_EQ(bytes.size(), 44u + data) << "the sizes were written at the close";
    EXPECT_EQ(data % (800 * 4), 0u) << "whole 1/60 s frames of the virtual clock, 800 stereo samples each";
    EXPECT_GT(data, 0u) << "the frames' samples were mixed";
}

} // namespace
