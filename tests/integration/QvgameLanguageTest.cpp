// The demo's spoken line in two languages, in the frames and the sound of runs of the demo: qvgame on
// virtual time at 320x240, recording its frames and its sound, with the device language set through
// the child's LC_ALL (the English device's run is the whole recording the other tests read; the others
// end once the lines are spoken). The first line speaks the current database's language, the second the other
// one. With dialog graphs on (the demo's "dialog_system_info.prop") the device language never picks
// the older database: every device starts in the stored "english.langdb" and no language line is
// printed, not even for French, which has no database (until the demo restarts in its older
// sub-project, where the graphs are off). Each line's subtitle
// shows in the screen's bottom band while it is heard (revealed with the line), its voice starts
// with the subtitle and sounds at the language's pitch. Each locale is a suite of its own, so the
// three run side by side.
#include "QvgameChild.h"
#include "QvgameDemoRecording.h"
#include "common/FileBytes.h"
#include "platform/host/HostPng.h"
#include "resource/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace qvgame_language_test {

constexpr int kFramesPerSecond = 60;
constexpr int64_t kRate = 48000;
constexpr int64_t kFrameSamples = kRate / kFramesPerSecond;

struct Line {
    const char* mPrefix;
    const char* mText;
    double mPitch;
};
const Line kEnglish = {"Hero", "Hello there, traveller.", 330.0};
const Line kGerman = {"Held", "Hallo, Reisender.", 392.0};

// The number after the fragment on the line that starts with `line`, -1 when missing.
int NumberOnLine(const std::string& text, const std::string& line, const std::string& fragment) {
    const size_t start = text.find(line);
    const size_t at = start == std::string::npos ? start : text.find(fragment, start);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + fragment.size());
}

// Positive-going zero crossings per second over [first, first + count).
double Pitch(const std::vector<int16_t>& mix, int64_t first, int64_t count) {
    if (first < 1 || first + count > int64_t(mix.size()))
        return -1.0;
    int crossings = 0;
    for (int64_t i = first; i < first + count; ++i)
        crossings += mix[size_t(i - 1)] < 0 && mix[size_t(i)] >= 0 ? 1 : 0;
    return double(crossings) * double(kRate) / double(count);
}

struct DemoRun {
    Outcome mOutcome;
    std::map<int, std::string> mCaptures; // by the frame they show
    std::vector<int16_t> mMix;
};

// A run at 320x240 that ends once both lines are spoken (its input: the demo's keys, then a
// terminate once the lines step is done), recording its sound and its captures with the frames they
// show.
DemoRun RunDemo(TempTree& tree, const std::string& name, const char* locale) {
    const std::string input = tree.Path(name + ".input");
    EXPECT_TRUE(WriteSmallViewInput(input, "demo: lines done in frame ")) << input;
    std::vector<std::string> args = SmallViewRunArgs(tree, name);
    args.insert(args.end(), {"--wav", tree.Path(name + "/d.wav"), "--input", input});
    const std::string setting = std::string("LC_ALL=") + locale;
    Child child(args, QVGAME_PATH, setting.c_str());
    DemoRun run;
    run.mOutcome = child.Finish();
    run.mCaptures = ReadCapturesByFrame(tree.Path(name + "/frames.txt"), tree.Path(name + "/frames/"));
    const std::vector<uint8_t> bytes = ReadFileBytes(tree.Path(name + "/d.wav"));
    for (size_t at = 44; at + 4 <= bytes.size(); at += 4)
        run.mMix.push_back(int16_t(bytes[at] | bytes[at + 1] << 8));
    return run;
}

// The whole demo as the shared recording at 320x240 on an English device holds it.
DemoRun RecordedDemo() {
    DemoRecording whole;
    std::string error;
    DemoRun run;
    if (!ReadDemoRecording(whole, error)) {
        run.mOutcome.mErr = error;
        return run;
    }
    run.mOutcome = whole.mOutcome;
    run.mCaptures = ReadCapturesByFrame(whole.Path("frames.txt"), whole.Path("frames/"));
    const std::vector<uint8_t> bytes = ReadFileBytes(whole.Path("demo.wav"));
    for (size_t at = 44; at + 4 <= bytes.size(); at += 4)
        run.mMix.push_back(int16_t(bytes[at] | bytes[at + 1] << 8));
    return run;
}

class QvgameLanguageTest : public ::testing::TestWithParam<const char*> {};

TEST_P(QvgameLanguageTest, BothLinesShowSpeakAndSoundTheirLanguage) {
    const std::string locale = GetParam();
    const Line lines[2] = {kEnglish, kGerman};

    TempTree tree;
    // The whole run on an English device is the one the other tests of the demo read too.
    const DemoRun run = locale == "en_US.UTF-8" ? RecordedDemo() : RunDemo(tree, "run", locale.c_str());
    ASSERT_EQ(run.mOutcome.mStatus, 0) << run.mOutcome.mErr << run.mOutcome.mOut;
    const std::string& out = run.mOutcome.mOut;
    // Up to the restart in the older sub-project, whose start (graphs off) may pick the device's.
    const std::string graphsOn = out.substr(0, out.find("SetSubProject(\"older\")"));
    EXPECT_EQ(graphsOn.find("no database \""), std::string::npos) << out;
    EXPECT_EQ(graphsOn.find("\": database \""), std::string::npos) << out;

    const int music = NumberOnLine(out, "demo: music in", " in frame ");
    ASSERT_GT(music, 0) << out;
    int64_t start = 0;
    while (start < int64_t(run.mMix.size()) && run.mMix[size_t(start)] == 0)
        ++start;
    auto sampleAt = [&](int frame) { return start + kFrameSamples * (frame - music); };

    ASSERT_FALSE(run.mCaptures.empty()) << "no captures listed with the frames they show";

    int64_t previousEnd = 0;
    for (int i = 0; i < 2; ++i) {
        const std::string id = std::to_string(i + 1);
        const std::string created = "demo: subtitle " + id + " \"" + lines[i].mPrefix + "\" \"" + lines[i].mText + "\"";
        const int create = NumberOnLine(out, created, " in frame ");
        const int done = NumberOnLine(out, "demo: subtitle " + id + " done", " in frame ");
        ASSERT_GT(create, 0) << created << "\n" << out;
        ASSERT_GT(done, create) << out;
        EXPECT_NEAR(done - create, int(1.5 * kFramesPerSecond), 4) << "the line's length";

        // The band while the line ends, once it is gone, and 0.3 s in (revealed in part).
        auto glyphs = [&](int frame) {
            auto found = run.mCaptures.find(frame);
            return found == run.mCaptures.end() ? -1 : SubtitleBandGlyphPixels(found->second);
        };
        const int full = glyphs(done - 1);
        EXPECT_GT(full, 20) << "line " << id << " frame " << done - 1;
        EXPECT_EQ(glyphs(done), 0) << "line " << id << " frame " << done;
        const int partial = glyphs(create + kFramesPerSecond * 3 / 10);
        EXPECT_GT(partial, 0) << "line " << id;
        EXPECT_LT(partial, full) << "line " << id;

        // The voice: its onset near the subtitle's creation, its pitch over the middle second.
        const int64_t from = std::max(previousEnd, sampleAt(create) - 2 * kFrameSamples - kRate * 40 / 1000);
        previousEnd = sampleAt(done) + kFrameSamples;
        ASSERT_GE(from, 0);
        int64_t onset = from;
        while (onset < int64_t(run.mMix.size()) && std::abs(run.mMix[size_t(onset)]) < 0.05 * 32768)
            ++onset;
        ASSERT_LT(onset, int64_t(run.mMix.size())) << "no voice for line " << id;
        EXPECT_LE(std::llabs(onset - sampleAt(create)), 2 * kFrameSamples + kRate * 40 / 1000)
            << "line " << id << ": onset " << onset << " against " << sampleAt(create);
        EXPECT_NEAR(Pitch(run.mMix, onset + kRate / 4, kRate), lines[i].mPitch, 3.0) << "line " << id;
    }
    EXPECT_NE(out.find("demo: language german in frame "), std::string::npos) << out;
}

std::string LocaleName(const ::testing::TestParamInfo<const char*>& info) {
    return std::string(info.param).substr(0, 5);
}

INSTANTIATE_TEST_SUITE_P(EnglishDevice, QvgameLanguageTest, ::testing::Values("en_US.UTF-8"), LocaleName);
INSTANTIATE_TEST_SUITE_P(GermanDevice, QvgameLanguageTest, ::testing::Values("de_DE.UTF-8"), LocaleName);
INSTANTIATE_TEST_SUITE_P(FrenchDevice, QvgameLanguageTest, ::testing::Values("fr_FR.UTF-8"), LocaleName);

} // namespace qvgame_language_test
