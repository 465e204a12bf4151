// Standard MIDI files in the audio kit: the parser's timing and refusals on files made by the
// project's MIDI writer (and damaged copies of them), and the rendering through the General MIDI
// sound font, whose notes are found by frequency. A missing font fails the open, as does a file the
// parser refuses.
#include "KitTestSupport.h"

#include "platform/host/audiokit/MidiFile.h"
#include "tools/audio_tools/MidiFileWriter.h"
#include "tools/audio_tools/ToneSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRate = AudioKit::kOutputRate;

AudioKit::MidiSequence Parse(const std::vector<uint8_t>& bytes) {
    AudioKit::MidiSequence sequence;
    std::string error;
    EXPECT_TRUE(AudioKit::ParseMidiFile(bytes.data(), bytes.size(), kRate, sequence, &error)) << error;
    return sequence;
}

// A track chunk of the given body after a format 0 header of `division`.
std::vector<uint8_t> OneTrack(const std::vector<uint8_t>& body, uint16_t division = 480) {
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, uint8_t(division >> 8), uint8_t(division)};
    const uint32_t size = uint32_t(body.size());
    file.reserve(file.size() + 8 + body.size());
    file.insert(file.end(),
                {'M', 'T', 'r', 'k', uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The frames at which the sequence's note ons (velocity above 0) sound.
std::vector<uint64_t> NoteOnFrames(const AudioKit::MidiSequence& sequence) {
    std::vector<uint64_t> frames;
    for (const AudioKit::MidiEvent& event : sequence.mEvents) {
        if ((event.mStatus & 0xF0) == 0x90 && event.mData2 > 0)
            frames.push_back(event.mFrame);
    }
    return frames;
}

} // namespace

// The demo's tune: a note every 0.4 s in both formats, with or without running status; the end is
// the last note off.
TEST(MidiFileTest, TheTuneTimesAlikeInBothFormats) {
    for (int32_t format : {0, 1}) {
        SCOPED_TRACE(format);
        MidiSong song = DemoTuneSong();
        song.mFormat = format;
        song.mbRunningStatus = format == 0;
        const AudioKit::MidiSequence sequence = Parse(BuildMidiFile(song));
        EXPECT_EQ(NoteOnFrames(sequence), (std::vector<uint64_t>{0, 19200, 38400, 57600}));
        EXPECT_EQ(sequence.mEndFrame, 76800u);
        ASSERT_FALSE(sequence.mEvents.empty());
        EXPECT_EQ(sequence.mEvents[0].mStatus, 0xC0); // the program change comes first
        EXPECT_EQ(sequence.mEvents[0].mData1, 73);
    }
}

// Timing rules: a tempo change in the conductor track holds for the notes of the other track from
// its tick on; an SMPTE division gives each tick a fixed time; simultaneous events keep track order.
TEST(MidiFileTest, TempoMapAndDivisions) {
    // Format 1: conductor track sets 0.5 s quarters, then 0.25 s quarters from tick 480.
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0};
    const std::vector<uint8_t> conductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,       // 500000
                                            0x83, 0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, // at 480: 250000
                                            0x00, 0xFF, 0x2F, 0x00};
    const std::vector<uint8_t> notes = {0x00, 0x90, 60,   100,    // tick 0
                                        0x87, 0x40, 0x80, 60,  0, // tick 960: 0.5 s + 0.25 s
                                        0x00, 0xFF, 0x2F, 0x00};
    for (const std::vector<uint8_t>* track : {&conductor, &notes}) {
        const uint32_t size = uint32_t(track->size());
        file.insert(file.end(), {'M', 'T', 'r', 'k', 0, 0, uint8_t(size >> 8), uint8_t(size)});
        file.insert(file.end(), track->begin(), track->end());
    }
    AudioKit::MidiSequence sequence = Parse(file);
    ASSERT_EQ(sequence.mEvents.size(), 2u);
    EXPECT_EQ(sequence.mEvents[1].mFrame, uint64_t(0.75 * kRate));

    // SMPTE: 25 frames a second of 40 ticks, so a tick is 1 ms; 0x81 0x74 is 244 ticks.
    sequence = Parse(OneTrack({0x00, 0x90, 64, 90, 0x81, 0x74, 0x90, 64, 0, 0x00, 0xFF, 0x2F, 0x00}, 0xE728));
    ASSERT_EQ(sequence.mEvents.size(), 2u);
    EXPECT_EQ(sequence.mEvents[1].mFrame, uint64_t(0.244 * kRate));

    // A track without its end event ends with its chunk; bytes after the end event are ignored.
    sequence = Parse(OneTrack({0x00, 0x90, 64, 90, 0x60, 0x80, 64, 0}));
    EXPECT_EQ(sequence.mEvents.size(), 2u);
    sequence = Parse(OneTrack({0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 64, 90}));
    EXPECT_TRUE(sequence.mEvents.empty());
}

// Damage and hostility are refused with a reason; nothing of the file is kept.
TEST(MidiFileTest, DamagedFilesAreRefused) {
    const std::vector<uint8_t> tune = BuildMidiFile(DemoTuneSong());
    struct Case {
        const char* mpName;
        std::vector<uint8_t> mBytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"no header", std::vector<uint8_t>(tune.begin() + 4, tune.end())},
        {"format 2",
         [&] {
             std::vector<uint8_t> bytes = tune;
             bytes[9] = 2;
             return bytes;
         }()},
        {"zero division", OneTrack({0x00, 0xFF, 0x2F, 0x00}, 0)},
        {"bad SMPTE rate", OneTrack({0x00, 0xFF, 0x2F, 0x00}, 0xE028)},
        {"missing track",
         [&] {
             std::vector<uint8_t> bytes = tune;
             bytes[11] = 2;
             return bytes;
         }()},
        {"chunk past the end",
         [&] {
             std::vector<uint8_t> bytes = tune;
             bytes[18] = 0x7F;
             return bytes;
         }()},
        {"running status without a status", OneTrack({0x00, 60, 100})},
        {"data byte above 0x7f", OneTrack({0x00, 0x90, 0x90, 100})},
        {"system message in a track", OneTrack({0x00, 0xF2, 0x00, 0x00})},
        {"tempo of two bytes", OneTrack({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1})},
        {"tempo of zero", OneTrack({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00})},
        {"five-byte delta", OneTrack({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100})},
        {"meta past the track", OneTrack({0x00, 0xFF, 0x01, 0x20, 'a'})},
        {"sysex past the track", OneTrack({0x00, 0xF0, 0x40, 0x01})},
        // Each delta at its largest (0x0FFFFFFF ticks of 0.5/480 s): the second one passes an hour.
        {"beyond an hour", OneTrack({0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 60, 0})},
    };
    // Every cut of the tune short of a whole track is refused too.
    for (size_t size = 0; size < 22; ++size)
        cases.push_back({"cut", std::vector<uint8_t>(tune.begin(), tune.begin() + std::ptrdiff_t(size))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        AudioKit::MidiSequence sequence;
        std::string error;
        EXPECT_FALSE(AudioKit::ParseMidiFile(c.mBytes.data(), c.mBytes.size(), kRate, sequence, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(sequence.mEvents.empty());
    }
}

class AudioKitMidiTest : public KitFixture {
public:
    void TearDown() override {
        KitFixture::TearDown();
        AudioKit::SetMidiSoundFont(nullptr);
    }

    // Mixes the sound once through and answers what the kit put out.
    std::vector<int16_t> PlayThrough(AudioKit::Sound* sound, int32_t frames) {
        mOut.clear();
        Play(sound);
        Frame(frames);
        return mOut;
    }
};

// The tune renders through the sound font: each 0.4 s note's own frequency stands far above the
// other three notes' over the middle of its span; sample and stream render alike, and the length is
// the notes and a second of tail.
TEST_F(AudioKitMidiTest, TheTuneSoundsItsNotesInTurn) {
    const std::vector<uint8_t> tune = BuildMidiFile(DemoTuneSong());
    AudioKit::Sound* sample = Open(tune);
    AudioKit::Sound* stream = Open(tune, true);
    for (AudioKit::Sound* sound : {sample, stream}) {
        AudioKit::OpenState state = AudioKit::OpenState::eError;
        ASSERT_EQ(sound->GetOpenState(&state), AudioKit::Result::eOk);
        EXPECT_EQ(state, AudioKit::OpenState::eReady);
        AudioKit::SoundType type = AudioKit::SoundType::eUnknown;
        int32_t channels = 0, bits = 0;
        sound->GetFormat(&type, &channels, &bits);
        EXPECT_EQ(type, AudioKit::SoundType::eMidi);
        uint64_t frames = 0;
        sound->GetLengthSamples(&frames);
        EXPECT_EQ(frames, uint64_t(4 * kDemoTuneNoteSeconds * kRate + kRate));
    }
    const std::vector<int16_t> fromSample = PlayThrough(sample, 180);
    const std::vector<int16_t> fromStream = PlayThrough(stream, 180);
    EXPECT_EQ(fromSample, fromStream);

    size_t onset = 0;
    while (onset < fromSample.size() && fromSample[onset] == 0)
        ++onset;
    ASSERT_LT(onset, fromSample.size()) << "nothing sounds";
    const MidiSong song = DemoTuneSong();
    const size_t noteFrames = size_t(kDemoTuneNoteSeconds * kRate);
    for (size_t i = 0; i < song.mNotes.size(); ++i) {
        SCOPED_TRACE(i);
        const size_t from = onset + i * noteFrames + noteFrames / 4;
        const size_t count = noteFrames / 2;
        ASSERT_LE(from + count, fromSample.size());
        const double own = TonePower(&fromSample[from], count, MidiKeyFrequency(song.mNotes[i].mKey), kRate);
        EXPECT_GT(own, 1e-5) << "the note sounds";
        for (size_t j = 0; j < song.mNotes.size(); ++j) {
            if (j != i) {
                EXPECT_GT(own, 10.0 * TonePower(&fromSample[from], count, MidiKeyFrequency(song.mNotes[j].mKey), kRate))
                    << "against note " << j;
            }
        }
    }
}

// Without its sound font a MIDI file cannot open; a refused file fails as a bad format.
TEST_F(AudioKitMidiTest, MissingFontAndDamagedFilesFailTheOpen) {
    const std::vector<uint8_t> tune = BuildMidiFile(DemoTuneSong());
    AudioKit::SetMidiSoundFont("/nonexistent/no_such_font.sf2");
    AudioKit::Sound* fontless = Open(tune);
    AudioKit::SetMidiSoundFont(nullptr);
    std::vector<uint8_t> damaged = tune;
    damaged[9] = 2; // format 2
    AudioKit::Sound* refused = Open(damaged);
    struct Case {
        AudioKit::Sound* mpSound;
        AudioKit::Result mResult;
    };
    for (const Case& c :
         {Case{fontless, AudioKit::Result::eNoSoundFont}, Case{refused, AudioKit::Result::eBadFormat}}) {
        AudioKit::OpenState state = AudioKit::OpenState::eReady;
        c.mpSound->GetOpenState(&state);
        EXPECT_EQ(state, AudioKit::OpenState::eError);
        AudioKit::Channel channel;
        EXPECT_EQ(mpSystem->PlaySound(c.mpSound, false, &channel), c.mResult);
    }
}

namespace {

// A song of `notes` one-beat notes at 0.5 s a beat, walking up and down an octave on two channels
// with overlapping chords, so that voices start, sound together and end all through it.
std::vector<uint8_t> WalkingSong(int32_t notes) {
    MidiSong song;
    song.mProgram = 0;
    for (int32_t i = 0; i < notes; ++i) {
        const uint8_t key = uint8_t(60 + (i % 12 < 6 ? i % 12 : 12 - i % 12) * 2);
        song.mNotes.push_back({0, key, 100, double(i), 1.0});
        if (i % 3 == 0)
            song.mNotes.push_back({1, uint8_t(key - 12), 80, double(i) + 0.5, 2.0});
    }
    return BuildMidiFile(song);
}

std::vector<int16_t> WholeRender(const std::vector<uint8_t>& bytes, uint64_t frames) {
    std::vector<int16_t> whole(frames);
    EXPECT_EQ(AudioKit::RenderMidiForTests(bytes.data(), uint32_t(bytes.size()), whole.data(), frames),
              int64_t(frames));
    return whole;
}

} // namespace

// An hour-long song opened as a sample still streams: the open renders nothing, kit memory holds the
// stream's window and no more, and playing renders at most a window ahead of the read position.
TEST_F(AudioKitMidiTest, AnHourLongSongRendersOnlyAWindowAhead) {
    const std::vector<uint8_t> song = WalkingSong(7200);
    size_t before = 0, peak = 0;
    ASSERT_EQ(AudioKit::Memory_Initialize(nullptr), AudioKit::Result::eOk); // the high-water starts here
    AudioKit::Memory_GetStats(&before, nullptr);
    const uint64_t renderedBefore = AudioKit::MidiFramesRenderedForTests();
    AudioKit::Sound* sound = Open(song);
    AudioKit::OpenState state = AudioKit::OpenState::eError;
    sound->GetOpenState(&state);
    ASSERT_EQ(state, AudioKit::OpenState::eReady);
    EXPECT_EQ(AudioKit::MidiFramesRenderedForTests(), renderedBefore) << "the open renders nothing";
    EXPECT_TRUE(sound->IsStream());
    uint64_t length = 0;
    sound->GetLengthSamples(&length);
    EXPECT_EQ(length, uint64_t(3601) * kRate);

    AudioKit::Channel channel = Play(sound);
    for (int32_t frame = 0; frame < 40; ++frame) {
        Frame();
        uint64_t position = 0;
        ASSERT_EQ(channel.GetPositionSamples(&position), AudioKit::Result::eOk);
        const uint64_t rendered = AudioKit::MidiFramesRenderedForTests() - renderedBefore;
        ASSERT_GE(rendered, position);
        ASSERT_LE(rendered - position, 4096u) << "frame " << frame;
    }
    EXPECT_GT(RootMeanSquare(mOut.data(), mOut.size()), 0.001) << "the song sounds";
    AudioKit::Memory_GetStats(nullptr, &peak);
    EXPECT_LT(peak - before, size_t(64) << 10) << "no more than the window and the sound's record";

    // A seek to the last minute chases the song there: it renders a lead-in, not 59 minutes, and
    // the note due there (C4 at beat 7080; E4 ended on it) sounds.
    const uint64_t renderedBeforeSeek = AudioKit::MidiFramesRenderedForTests();
    ASSERT_EQ(channel.SetPosition(3540 * 1000), AudioKit::Result::eOk);
    mOut.clear();
    Frame(30);
    EXPECT_LT(AudioKit::MidiFramesRenderedForTests() - renderedBeforeSeek, uint64_t(3 * kRate) + 30 * 800 + 4096)
        << "a lead-in and a possible drain of the cut voices, then the frames played";
    const size_t from = size_t(kRate) / 10, count = size_t(kRate) * 3 / 10;
    const double due = TonePower(&mOut[from], count, MidiKeyFrequency(60), kRate);
    EXPECT_GT(due, 1e-6);
    EXPECT_GT(due, 3.0 * TonePower(&mOut[from], count, MidiKeyFrequency(64), kRate));
}

// Streamed in the mixer's blocks, a song gives sample for sample what one read of it whole gives
// (events go out at their exact frames, so the cut of the reads changes nothing), then ends.
TEST_F(AudioKitMidiTest, AStreamedSongEqualsOneWholeRender) {
    const std::vector<uint8_t> song = WalkingSong(8);
    AudioKit::Sound* sound = Open(song, true);
    uint64_t length = 0;
    sound->GetLengthSamples(&length);
    ASSERT_EQ(length, uint64_t(kRate) * 21 / 4); // 8.5 beats of 0.5 s and a second of tail
    const std::vector<int16_t> whole = WholeRender(song, length);
    EXPECT_GT(RootMeanSquare(whole.data(), whole.size()), 0.001);
    const std::vector<int16_t> streamed = PlayThrough(sound, 400);
    ASSERT_GE(streamed.size(), length);
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), streamed.begin()));
    EXPECT_TRUE(std::all_of(streamed.begin() + std::ptrdiff_t(length), streamed.end(), [](int16_t sample) {
        return sample == 0;
    })) << "it ends";
}

// Looping, seeking either way, stopping and playing again all give the frames of the whole render
// at the new position, as the Ogg stream does. Every pass after the first plays on a reset
// synthesiser (a new one would load the font under the mixer's lock), whose voices keep a trace of
// their last use: those passes are held to a few steps of the last bit, the first to the sample.
TEST_F(AudioKitMidiTest, LoopsSeeksAndReplaysMatchTheWholeRender) {
    constexpr int32_t kResetTolerance = 8;
    const std::vector<uint8_t> song = WalkingSong(4);
    AudioKit::Sound* sound = Open(song, true);
    uint64_t length = 0;
    sound->GetLengthSamples(&length);
    const std::vector<int16_t> whole = WholeRender(song, length);
    const auto matches = [&](size_t outFrom, uint64_t songFrom, size_t count, int32_t tolerance) {
        ASSERT_LE(outFrom + count, mOut.size());
        for (size_t i = 0; i < count; ++i)
            ASSERT_NEAR(mOut[outFrom + i], whole[(songFrom + i) % length], tolerance) << "output frame " << outFrom + i;
    };

    AudioKit::Channel looping = Play(sound);
    looping.SetLoopCount(1);
    Frame(int32_t(2 * length / 800 + 2));
    matches(0, 0, size_t(length), 0);
    matches(size_t(length), 0, size_t(length), kResetTolerance);
    EXPECT_TRUE(std::all_of(mOut.begin() + std::ptrdiff_t(2 * length), mOut.end(), [](int16_t s) { return s == 0; }));

    struct Seek {
        const char* mpName;
        uint32_t mMilliseconds;
    };
    for (const Seek& seek : {Seek{"back", 250}, Seek{"forward", 2500}, Seek{"to the start", 0}}) {
        SCOPED_TRACE(seek.mpName);
        mOut.clear();
        AudioKit::Channel channel = Play(sound);
        Frame(90); // 1.5 s in
        ASSERT_EQ(channel.SetPosition(seek.mMilliseconds), AudioKit::Result::eOk);
        Frame(30);
        matches(0, 0, 90 * 800, kResetTolerance);
        matches(90 * 800, uint64_t(seek.mMilliseconds) * kRate / 1000, 30 * 800, kResetTolerance);
        channel.Stop();
    }
    mOut.clear();
    Play(sound);
    Frame(20);
    matches(0, 0, 20 * 800, kResetTolerance);
}

// A far seek into a long note chases it: the note held across the jump sounds after it, near as
// loud as it does at that point of the whole render, and the notes that ended before stay silent.
TEST_F(AudioKitMidiTest, AFarSeekSoundsTheNotesHeldAcrossIt) {
    MidiSong held;
    held.mProgram = 73;                             // flute: holds its level while the key is down
    held.mNotes.push_back({0, 81, 100, 0.0, 1.0});  // A5, over at 0.5 s
    held.mNotes.push_back({0, 69, 100, 1.0, 40.0}); // A4 from 0.5 s to 20.5 s
    const std::vector<uint8_t> song = BuildMidiFile(held);
    AudioKit::Sound* sound = Open(song, true);
    const std::vector<int16_t> whole = WholeRender(song, uint64_t(11) * kRate);
    AudioKit::Channel channel = Play(sound, true);
    ASSERT_EQ(channel.SetPosition(10000), AudioKit::Result::eOk);
    channel.SetPaused(false);
    Frame(12);
    const size_t count = size_t(kRate) / 5;
    const double heldPower = TonePower(&mOut[0], count, MidiKeyFrequency(69), kRate);
    const double wholePower = TonePower(&whole[size_t(10) * kRate], count, MidiKeyFrequency(69), kRate);
    EXPECT_GT(wholePower, 1e-6);
    EXPECT_GT(heldPower, 0.3 * wholePower);
    EXPECT_LT(heldPower, 3.0 * wholePower);
    EXPECT_GT(heldPower, 10.0 * TonePower(&mOut[0], count, MidiKeyFrequency(81), kRate));
}
