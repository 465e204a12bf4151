// The demo's script-interface steps in the shared whole run at 320x240 on virtual time: the scene
// hooks, the setup text passed through SceneOpen, the visit counter in a run-time set the save keeps
// (a second run from that save counts 2), the seeded dice, a thread that puts itself to sleep and
// is woken, a chore waited for, and the dialog graph run and waited for in two calls.
#include "QvgameChild.h"
#include "QvgameDemoRecording.h"
#include "resource/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace qvgame_script_api_test {

// The number after `prefix` on the first line that starts with it, or -1.
int NumberAfter(const std::string& out, const std::string& prefix) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::atoi(line.c_str() + prefix.size());
    return -1;
}

// RandomInt(1, 6) after RandomSeed(7), computed as the engine's script function does.
int DiceAfterSeedSeven() {
    srand(7);
    const float f = float(rand()) * 0x1p-31f;
    const float v = std::fma(f, 6.0f, 1.0f);
    return std::min(int(v), 6);
}

TEST(QvgameScriptApiTest, TheDemoStepsReportInOrder) {
    DemoRecording whole;
    std::string error;
    ASSERT_TRUE(ReadDemoRecording(whole, error)) << error;
    const std::string& out = whole.mOutcome.mOut;
    ASSERT_EQ(whole.mOutcome.mStatus, 0) << whole.mOutcome.mErr;

    // In order: the hook before the open request (none pending), the setup text as the open's third
    // argument gave it (the opened function runs first, up to its first wait), the hook once the scene
    // is open; after the dialog step the dice, the sleeper, the waited wave and the graph run again;
    // the click stays last.
    const std::vector<std::string> steps = {
        "demo: pre-open \"\"\n",
        "demo: setup night \"A\"\n",
        "demo: scene demo.scene open, camera Camera\n",
        "demo: open finished Handle<Scene>\n",
        "demo: dialog done in frame ",
        "demo: dice ",
        "demo: sleeper sleeps in frame ",
        "demo: sleeper woke in frame ",
        "demo: wave starts in frame ",
        "demo: wave done in frame ",
        "demo: dlg running true\n",
        "demo: dlg node dlg_id: ",
        "demo: dlg done\n",
        "demo: waiting for a click on Door Left\n",
        "demo: clicked Door Left",
    };
    size_t at = 0;
    for (const std::string& step : steps) {
        const size_t found = out.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << out;
        at = found + step.size();
    }
    EXPECT_EQ(out.find("demo: no click"), std::string::npos) << out;

    EXPECT_EQ(NumberAfter(out, "demo: dice "), DiceAfterSeedSeven()) << out;
    // The chore lasts 2 s; the wait ends in the step after it does, the chore starting a frame late.
    const int waveStart = NumberAfter(out, "demo: wave starts in frame ");
    const int waveDone = NumberAfter(out, "demo: wave done in frame ");
    EXPECT_GE(waveDone - waveStart, 120) << out;
    EXPECT_LE(waveDone - waveStart, 123) << out;
    // Woken a quarter of a second after it slept.
    const int slept = NumberAfter(out, "demo: sleeper sleeps in frame ");
    const int woke = NumberAfter(out, "demo: sleeper woke in frame ");
    ASSERT_GT(slept, 0) << out;
    EXPECT_NEAR(woke - slept, 15, 1) << out;
}

// The visit counter: the first visit counts 1 before the save, and a second run with the same user
// folder loads the save and counts on from there.
TEST(QvgameScriptApiTest, TheVisitCountSurvivesTheSave) {
    DemoRecording whole;
    std::string error;
    ASSERT_TRUE(ReadDemoRecording(whole, error)) << error;
    const std::string& out = whole.mOutcome.mOut;
    ASSERT_EQ(whole.mOutcome.mStatus, 0) << whole.mOutcome.mErr;
    const size_t visit = out.find("demo: visits 1 in frame ");
    ASSERT_NE(visit, std::string::npos) << out;
    EXPECT_LT(visit, out.find("demo: saved demo.save\n")) << out;
    TempTree tree;
    std::filesystem::copy(whole.Path("user"), tree.Path("user"), std::filesystem::copy_options::recursive);
    Child again({"--virtual-time", "--size", kSmallView, "--frames", "60", "--user", tree.Path("user"), "--cache",
                 tree.Path("cache")},
                QVGAME_PATH, "LC_ALL=en_US.UTF-8");
    const Outcome second = again.Finish();
    ASSERT_EQ(second.mStatus, 0) << second.mErr;
    ASSERT_NE(second.mOut.find("demo: loading demo.save\n"), std::string::npos) << second.mOut;
    EXPECT_EQ(second.mOut.find("demo: load failed"), std::string::npos) << second.mOut;
    EXPECT_NE(second.mOut.find("demo: setup night \"A\"\n"), std::string::npos) << second.mOut;
    EXPECT_NE(second.mOut.find("demo: visits 2 in frame "), std::string::npos) << second.mOut;
    EXPECT_EQ(second.mOut.find("demo: visits 1 "), std::string::npos) << second.mOut;
}

} // namespace qvgame_script_api_test
