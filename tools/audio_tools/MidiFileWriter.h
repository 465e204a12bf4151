#pragma once
// Standard MIDI files for the demo, the tests and the fuzz seeds: notes on a beat grid written as a
// format 0 file (one track) or a format 1 file (a conductor track with the tempo, then the notes).
#include <cstdint>
#include <vector>

struct MidiNote {
    uint8_t mChannel = 0;
    uint8_t mKey = 60; // 69 is A4 (440 Hz)
    uint8_t mVelocity = 100;
    double mStartBeats = 0.0;
    double mBeats = 1.0;
};

struct MidiSong {
    int32_t mFormat = 0;             // 0 or 1
    uint16_t mTicksPerQuarter = 480; // a division with bit 15 clear
    uint32_t mTempo = 500000;        // microseconds per quarter note
    uint8_t mProgram = 0;            // General MIDI program, set on every channel the notes use
    bool mbRunningStatus = true;     // repeated statuses left out
    std::vector<MidiNote> mNotes;
};

// The file's bytes. Note offs are written as note ons of velocity 0.
std::vector<uint8_t> BuildMidiFile(const MidiSong& song);

// The key's equal-tempered frequency (A4 = 69 = 440 Hz).
double MidiKeyFrequency(int32_t key);

// The demo's tune: four flute notes of 0.4 s each, C5, E5, G5 and B5, one after another.
MidiSong DemoTuneSong();
constexpr double kDemoTuneNoteSeconds = 0.4;
