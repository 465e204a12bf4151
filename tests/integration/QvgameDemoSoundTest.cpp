// The demo's sound recorded by qvgame --virtual-time --wav and checked by numbers: the music loop in
// the music group (level 0.5), then as an effect (0.75), silence after its kill, then the voice line,
// silence, the MIDI tune whose four notes are found by frequency, and silence until the walk.
#include "QvgameChild.h"
#include "QvgameDemoRecording.h"
#include "common/FileBytes.h"
#include "tools/audio_tools/MidiFileWriter.h"
#include "tools/audio_tools/ToneSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int64_t kRate = 48000;
constexpr int64_t kFrameSamples = 800; // 1/60 s

// The frame printed after `fragment` on the first line that starts with `line`.
int FrameOf(const std::string& text, const std::string& line, const std::string& fragment = " in frame ") {
    const size_t start = text.find(line);
    const size_t at = start == std::string::npos ? start : text.find(fragment, start);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + fragment.size());
}

double Rms(const std::vector<int16_t>& mix, int64_t first, int64_t count) {
    if (first < 0 || count <= 0 || first + count > int64_t(mix.size()))
        return -1.0;
    return RootMeanSquare(mix.data() + first, size_t(count));
}

TEST(QvgameDemoSoundTest, TheRecordedDemoSoundsAsScripted) {
    // The whole demo, ended by its input, its sound recorded.
    DemoRecording whole;
    std::string error;
    ASSERT_TRUE(ReadDemoRecording(whole, error)) << error;
    const std::string path = whole.Path("demo.wav");
    const Outcome& outcome = whole.mOutcome;
    ASSERT_EQ(outcome.mStatus, 0) << outcome.mErr;
    const std::string& out = outcome.mOut;
    const int musicFrame = FrameOf(out, "demo: music in");
    const int effectsFrame = FrameOf(out, "demo: music to effects");
    const int stopFrame = FrameOf(out, "demo: music stopped");
    const int voiceFrame = FrameOf(out, "demo: voice 1.50 s");
    ASSERT_GT(musicFrame, 0) << out;
    ASSERT_GT(effectsFrame, musicFrame) << out;
    ASSERT_GT(stopFrame, effectsFrame) << out;
    ASSERT_GT(voiceFrame, stopFrame) << out;
    EXPECT_NE(out.find("demo: voice 1.50 s in frame "), std::string::npos) << out;
    EXPECT_NE(out.find("demo: voice done\n"), std::string::npos) << out;

    // The file: 16-bit stereo, both channels the mix.
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    ASSERT_GT(bytes.size(), 44u);
    std::vector<int16_t> mix;
    for (size_t at = 44; at + 4 <= bytes.size(); at += 4) {
        const int16_t left = int16_t(bytes[at] | bytes[at + 1] << 8);
        const int16_t right = int16_t(bytes[at + 2] | bytes[at + 3] << 8);
        ASSERT_EQ(left, right) << "frame " << (at - 44) / 4;
        mix.push_back(left);
    }
    int64_t start = 0;
    while (start < int64_t(mix.size()) && mix[size_t(start)] == 0)
        ++start;
    ASSERT_LT(start, int64_t(mix.size())) << "nothing sounds";
    EXPECT_LE(start % kFrameSamples, 16) << start;
    auto at = [&](int frame) { return start + kFrameSamples * (frame - musicFrame); };

    // Music at half level: the loop's own RMS halved, within 2 %; still sounding after its first loop.
    const double loop = RootMeanSquare(ToPcm16(SynthesizeTones(DemoMusicSpec())).data(), size_t(kRate));
    const double music = Rms(mix, start + kRate / 10, kRate);
    EXPECT_NEAR(music, 0.5 * loop, 0.02 * 0.5 * loop);
    EXPECT_GT(Rms(mix, start + kRate * 13 / 10, kRate / 20), 0.25 * loop) << "the music loops";

    // As an effect: the sfx group's 0.75 against the music's 0.5.
    const double effects = Rms(mix, at(effectsFrame) + kRate / 5, kRate);
    EXPECT_NEAR(effects / music, 1.5, 0.015);

    // Exact silence from three frames after the kill to the voice, whose onset (the first sample of
    // 0.05 or more) comes where it was asked; its fade-in rises from the first non-zero sample within
    // 20 ms.
    const int64_t quiet = at(stopFrame) + 3 * kFrameSamples;
    int64_t onset = quiet;
    while (onset < int64_t(mix.size()) && std::abs(mix[size_t(onset)]) < 0.05 * 32768)
        ++onset;
    ASSERT_LT(onset, int64_t(mix.size())) << "no voice";
    int64_t first = quiet;
    while (first < onset && mix[size_t(first)] == 0)
        ++first;
    EXPECT_LE(onset - first, kRate / 50) << "silence ends " << first << ", the voice rises at " << onset;
    EXPECT_LE(std::llabs(onset - at(voiceFrame)), kFrameSamples + kRate * 40 / 1000)
        << onset << " against " << at(voiceFrame);

    // The line: 0.4 amplitude within 3 dB over its middle second; silence 1.6 s after its onset until
    // the tune.
    const double voice = Rms(mix, onset + kRate / 4, kRate);
    const double expected = 0.4 / std::sqrt(2.0);
    EXPECT_GT(voice, expected / std::sqrt(2.0));
    EXPECT_LT(voice, expected * std::sqrt(2.0));
    const int tuneFrame = FrameOf(out, "demo: tune in");
    const int tuneDoneFrame = FrameOf(out, "demo: tune done");
    ASSERT_GT(tuneFrame, voiceFrame) << out;
    ASSERT_GT(tuneDoneFrame, tuneFrame) << out;
    int64_t tune = std::max(onset + kRate * 16 / 10, at(tuneFrame) - kFrameSamples);
    for (int64_t i = onset + kRate * 16 / 10; i < tune; ++i)
        ASSERT_EQ(mix[size_t(i)], 0) << "sample " << i;

    // The tune: it starts within a few frames of its line (the open, then the flute's soft attack);
    // from its first sound, each 0.4 s note's own frequency stands far above the other three notes'
    // over the middle of its span.
    while (tune < int64_t(mix.size()) && mix[size_t(tune)] == 0)
        ++tune;
    EXPECT_LE(std::llabs(tune - at(tuneFrame)), 6 * kFrameSamples) << tune << " against " << at(tuneFrame);
    const MidiSong song = DemoTuneSong();
    const int64_t noteSamples = int64_t(kDemoTuneNoteSeconds * kRate);
    for (size_t i = 0; i < song.mNotes.size(); ++i) {
        const int64_t from = tune + int64_t(i) * noteSamples + noteSamples / 4;
        ASSERT_LE(from + noteSamples / 2, int64_t(mix.size()));
        const double own = TonePower(&mix[size_t(from)], size_t(noteSamples / 2), MidiKeyFrequency(song.mNotes[i].mKey),
                                     int32_t(kRate));
        EXPECT_GT(own, 1e-5) << "note " << i << " sounds";
        for (size_t j = 0; j < song.mNotes.size(); ++j) {
            if (j != i) {
                EXPECT_GT(own, 10.0 * TonePower(&mix[size_t(from)], size_t(noteSamples / 2),
                                                MidiKeyFrequency(song.mNotes[j].mKey), int32_t(kRate)))
                    << "note " << i << " against note " << j;
            }
        }
    }

    // Silence from the tune's end until a quarter second after the walker sets off (its first step
    // comes later; the steps are checked with the walk).
    const int walkFrame = FrameOf(out, "demo: walker starts");
    ASSERT_GT(walkFrame, tuneDoneFrame) << out;
    const int64_t quietStart = at(tuneDoneFrame + 3);
    const int64_t quietEnd = std::min(int64_t(mix.size()), at(walkFrame + 15));
    ASSERT_GT(quietEnd, quietStart);
    for (int64_t i = quietStart; i < quietEnd; ++i)
        ASSERT_EQ(mix[size_t(i)], 0) << "sample " << i;
}

} // namespace
