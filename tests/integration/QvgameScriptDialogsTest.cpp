// The older sub-project's second half in the shared whole run at 320x240 on virtual time: after the
// first conversation the boot script queries "demo_old.dlg", switches to "german.langdb" and runs
// "Intro" again unwaited. Its lines, subtitles, choices, the pitched click and the voice are read
// from the run's output, frames and sound.
#include "QvgameChild.h"
#include "QvgameDemoRecording.h"
#include "common/FileBytes.h"
#include "tools/audio_tools/ToneSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace qvgame_script_dialogs_test {

constexpr int kFramesPerSecond = 60;
constexpr int64_t kFrameSamples = 800; // 48 kHz over 60 frames a second
constexpr int32_t kRate = 48000;
// A subtitle's controller ends two frames after its length has passed (its first step is skipped and
// the end is seen one step late).
constexpr int kSubtitleLagFrames = 2;

int FrameAtEnd(const std::string& line) {
    const size_t at = line.rfind(" in frame ");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 10);
}

struct GermanLine {
    int mId = -1;
    std::string mText;
    int mOwner = -1;
    double mLength = 0.0;
    std::string mComments;
    int mCreate = -1;
    int mDone = -1;
};

// The lines from "demo: old names " on (the older run's queries and its German run).
std::vector<std::string> SecondHalf(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream stream(out);
    bool in = false;
    for (std::string line; std::getline(stream, line);) {
        in = in || line.rfind("demo: old names ", 0) == 0;
        if (in)
            lines.push_back(line);
    }
    return lines;
}

// The exchanges of the older dialog file without a chore, as the dump tool lists them.
int ExchangesWithoutChore(std::string& error) {
    Child dump({"dlg-old-dump", std::string(DEMO_STAGING_DIR) + "/demo_old.dlg"}, QVTOOL_PATH);
    const Outcome outcome = dump.Finish();
    if (outcome.mStatus != 0) {
        error = outcome.mErr;
        return -1;
    }
    const std::regex exchange("^ *exchange [0-9]+:");
    int count = 0;
    std::istringstream stream(outcome.mOut);
    for (std::string line; std::getline(stream, line);)
        count += std::regex_search(line, exchange) && line.find(" chore \"") == std::string::npos ? 1 : 0;
    return count;
}

// The frequency between `from` and `to` (1 Hz steps) with the most power over the samples.
double PeakFrequency(const std::vector<int16_t>& mix, int64_t first, int64_t count, double from, double to) {
    double best = from;
    double bestPower = -1.0;
    for (double f = from; f <= to; f += 1.0) {
        const double power = TonePower(&mix[size_t(first)], size_t(count), f, kRate);
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

TEST(QvgameScriptDialogsTest, TheGermanRunQueriesCutsAndClicks) {
    DemoRecording whole;
    std::string error;
    ASSERT_TRUE(ReadDemoRecording(whole, error)) << error;
    const std::string& out = whole.mOutcome.mOut;
    ASSERT_EQ(whole.mOutcome.mStatus, 0) << whole.mOutcome.mErr;
    const std::vector<std::string> lines = SecondHalf(out);
    ASSERT_FALSE(lines.empty()) << out;

    // The file's queries and the texts in both languages, in order, before the German run.
    const int missing = ExchangesWithoutChore(error);
    ASSERT_GT(missing, 0) << error;
    std::vector<std::string> steps = {
        "demo: old names Intro | Bark",
        "demo: bark playable true, 3 exchanges",
        "demo: missing chores " + std::to_string(missing),
    };
    steps.push_back("demo: missing FILE: demo_old.dlg\t DIALOG: Intro\t BRANCH: start\t ENTER ITEM: Greeting\t "
                    "EXCHANGE NUMBER: 1");
    steps.push_back("demo: missing FILE: demo_old.dlg\t SOLO ITEM: Bark\t EXCHANGE NUMBER: 1");
    steps.push_back("demo: 5004 \"The crate came from the harbour.\"");
    steps.push_back("demo: language german");
    steps.push_back("demo: 5004 \"Die Kiste kam aus dem Hafen.\"");
    steps.push_back("demo: text Origin \"Die Kiste kam aus dem Hafen.\"");
    steps.push_back("demo: old run ");
    steps.push_back("demo: current ");
    steps.push_back("demo: choice 1 Ask \"Nach der Kiste fragen\" \"\"");
    steps.push_back("demo: choice 2 Leave \"Verabschieden\" \"Auf Wiedersehen.\"");
    steps.push_back("demo: old click in frame ");
    steps.push_back("demo: old run ");
    steps.push_back("demo: waiting for a click on Door Left");
    steps.push_back("demo: clicked Door Left");
    size_t at = 0;
    for (const std::string& step : steps) {
        while (at < lines.size() && lines[at].rfind(step, 0) != 0)
            ++at;
        ASSERT_LT(at, lines.size()) << "\"" << step << "\" missing or out of order:\n" << out;
        ++at;
    }
    int reported = 0;
    for (const std::string& line : lines)
        reported += line.rfind("demo: missing FILE: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(reported, missing) << "one report line per exchange without a chore";

    // The unwaited start: running, not yet current; current from the next frame on; gone when the
    // wait ends.
    int id = -1, started = -1, current = -1, currentFrame = -1, doneFrame = -1, click = -1;
    for (const std::string& line : lines) {
        std::sscanf(line.c_str(), "demo: old run %d running true current nil in frame %d", &id, &started);
        std::sscanf(line.c_str(), "demo: current %d in frame %d", &current, &currentFrame);
        int doneId = -1;
        if (std::sscanf(line.c_str(), "demo: old run %d done running false in frame %d", &doneId, &doneFrame) == 2) {
            EXPECT_EQ(doneId, id);
        }
        if (line.rfind("demo: old click in frame ", 0) == 0)
            click = FrameAtEnd(line);
    }
    ASSERT_GT(id, 0) << out;
    EXPECT_EQ(current, id) << out;
    EXPECT_EQ(currentFrame, started + 1) << out;
    ASSERT_GT(doneFrame, started) << out;
    ASSERT_GT(click, started) << out;

    // The German subtitles: stripped, owned by the run, "freundlich" the first's only comment. The
    // first is cut half a second after it shows; the others last their length.
    std::map<int, GermanLine> subtitles;
    std::vector<int> order;
    for (const std::string& line : lines) {
        GermanLine read;
        char rest[256] = {0};
        if (std::sscanf(line.c_str(), "demo: old subtitle %d \"%255[^\"]\"", &read.mId, rest) == 2) {
            subtitles[read.mId].mId = read.mId;
            subtitles[read.mId].mText = rest;
            subtitles[read.mId].mCreate = FrameAtEnd(line);
            order.push_back(read.mId);
        } else if (std::sscanf(line.c_str(), "demo: old subtitle %d done", &read.mId) == 1) {
            subtitles[read.mId].mDone = FrameAtEnd(line);
        } else if (std::sscanf(line.c_str(), "demo: subtitle %d owner %d length %lf comments \"%255[^\"]", &read.mId,
                               &read.mOwner, &read.mLength, rest) >= 3) {
            subtitles[read.mId].mOwner = read.mOwner;
            subtitles[read.mId].mLength = read.mLength;
            subtitles[read.mId].mComments = rest;
        }
    }
    const std::vector<std::string> texts = {"Hallo, mein Freund!", "Hast du die Kiste bei der Lampe schon gesehen?",
                                            "Auf Wiedersehen."};
    ASSERT_EQ(order.size(), texts.size()) << out;
    for (size_t i = 0; i < order.size(); ++i) {
        const GermanLine& line = subtitles[order[i]];
        SCOPED_TRACE(line.mText);
        EXPECT_EQ(line.mText, texts[i]);
        EXPECT_EQ(line.mOwner, id);
        EXPECT_EQ(line.mComments, i == 0 ? "freundlich" : "");
        ASSERT_GT(line.mDone, line.mCreate);
        // The cut comes on the subtitle's next update after the half-second sleep.
        const int frames = i == 0 ? kFramesPerSecond / 2 + 1 : int(std::lround(line.mLength * kFramesPerSecond));
        EXPECT_NEAR(line.mDone - line.mCreate, frames + kSubtitleLagFrames, 1);
        if (i == 0) {
            EXPECT_GT(line.mLength * kFramesPerSecond, frames + 10.0) << "cut before its length";
        }
    }

    // The subtitle band shows each German line while it plays and nothing after the run.
    const std::map<int, std::string> captures = ReadCapturesByFrame(whole.Path("frames.txt"), whole.Path("frames/"));
    auto glyphs = [&](int frame) {
        auto found = captures.find(frame);
        return found == captures.end() ? -1 : SubtitleBandGlyphPixels(found->second);
    };
    for (int subtitle : order) {
        const GermanLine& line = subtitles[subtitle];
        EXPECT_GT(glyphs((line.mCreate + line.mDone) / 2), 20) << line.mText;
    }
    EXPECT_EQ(glyphs(doneFrame + 10), 0) << "after the run, frame " << doneFrame + 10;

    // The sound: the recording's first sound is the music step's, in its frame.
    const std::vector<uint8_t> bytes = ReadFileBytes(whole.Path("demo.wav"));
    std::vector<int16_t> left;
    for (size_t i = 44; i + 4 <= bytes.size(); i += 4)
        left.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
    const size_t musicLine = out.find("demo: music in frame ");
    ASSERT_NE(musicLine, std::string::npos) << out;
    const int music = std::atoi(out.c_str() + musicLine + 21);
    int64_t start = 0;
    while (start < int64_t(left.size()) && left[size_t(start)] == 0)
        ++start;
    auto sampleAt = [&](int frame) { return start + kFrameSamples * (frame - music); };

    // The voiced line (the second) at the German voice's 392 Hz over its middle half second.
    const GermanLine& voiced = subtitles[order[1]];
    const int64_t voiceFrom = sampleAt(voiced.mCreate) + kRate / 2;
    ASSERT_LT(voiceFrom + kRate / 2, int64_t(left.size()));
    EXPECT_NEAR(PeakFrequency(left, voiceFrom, kRate / 2, 300.0, 500.0), 392.0, 3.0);

    // The click: 660 Hz played at pitch 1.5 starts within 0.2 s of the choice frame and sounds at
    // 990 Hz (the German goodbye after it has no voice).
    int64_t onset = sampleAt(click);
    while (onset < int64_t(left.size()) && std::abs(left[size_t(onset)]) < 200)
        ++onset;
    ASSERT_LT(onset, int64_t(left.size())) << "no click";
    EXPECT_LE(onset - sampleAt(click), kRate / 5) << "the click starts late";
    ASSERT_LT(onset + kRate / 10, int64_t(left.size()));
    EXPECT_NEAR(PeakFrequency(left, onset, kRate / 10, 800.0, 1200.0), 990.0, 10.0);
}

} // namespace qvgame_script_dialogs_test
