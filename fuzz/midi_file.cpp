// Standard MIDI file fuzzer: the input is parsed as the audio kit's MIDI decoder parses a ".mid"
// before any byte reaches the synthesiser. A refused file must say why; an accepted one must hold
// only channel messages with data bytes below 0x80, in ascending frames within its end, and no more
// events than its bytes could hold. Nothing may trap, hang or read outside the input.
// MakeMidiFileSeeds lays the demo's tune and variants of it made by the project's MIDI writer;
// tests/audiokit/MidiFileFuzzReplayTest replays them, their cuts and damaged bytes.
#include "platform/host/audiokit/AudioKit.h"
#include "platform/host/audiokit/MidiFile.h"
#include "tools/audio_tools/MidiFileWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> MakeMidiFileSeeds();

namespace {

void MidiCheck(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AudioKit::MidiSequence sequence;
    std::string error;
    if (!AudioKit::ParseMidiFile(data, size, AudioKit::kOutputRate, sequence, &error)) {
        MidiCheck(!error.empty() && sequence.mEvents.empty());
        return 0;
    }
    MidiCheck(sequence.mEvents.size() <= size / 2);
    uint64_t previous = 0;
    for (const AudioKit::MidiEvent& event : sequence.mEvents) {
        MidiCheck(event.mStatus >= 0x80 && event.mStatus < 0xF0);
        MidiCheck(event.mData1 < 0x80 && event.mData2 < 0x80);
        MidiCheck(event.mFrame >= previous && event.mFrame <= sequence.mEndFrame);
        previous = event.mFrame;
    }
    MidiCheck(sequence.mEndFrame <= uint64_t(AudioKit::kMaxMidiSeconds * AudioKit::kOutputRate) + 1);
    return 0;
}

std::vector<std::vector<uint8_t>> MakeMidiFileSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    const MidiSong tune = DemoTuneSong();
    seeds.push_back(BuildMidiFile(tune));
    MidiSong formatOne = tune;
    formatOne.mFormat = 1;
    formatOne.mbRunningStatus = false;
    seeds.push_back(BuildMidiFile(formatOne));
    // Two channels in chords, a slow tempo and a coarse division.
    MidiSong chords = tune;
    chords.mTicksPerQuarter = 96;
    chords.mTempo = 1200000;
    for (const MidiNote& note : tune.mNotes)
        chords.mNotes.push_back({9, uint8_t(note.mKey - 12), 64, note.mStartBeats + 0.5, 0.25});
    seeds.push_back(BuildMidiFile(chords));
    // An SMPTE division (25 frames of 40 ticks) in place of the ticks per quarter note.
    std::vector<uint8_t> smpte = BuildMidiFile(tune);
    smpte[12] = 0xE7;
    smpte[13] = 40;
    seeds.push_back(smpte);
    // A chunk of another kind before the track, and a system-exclusive message inside it.
    std::vector<uint8_t> extra = BuildMidiFile(tune);
    const std::vector<uint8_t> alien = {'X', 'F', 'I', 'R', 0, 0, 0, 3, 1, 2, 3};
    extra.insert(extra.begin() + 14, alien.begin(), alien.end());
    seeds.push_back(extra);
    return seeds;
}
