#pragma once
// Standard MIDI files read into the channel events a synthesiser plays, each at its output frame.
//
// A file is an "MThd" chunk (format 0 or 1, a track count, a division) and that many "MTrk" chunks;
// other chunks are skipped. Track events carry variable-length delta times in ticks; a tick lasts
// the current tempo (meta event 0x51, 500000 us per quarter note until one comes) over the ticks per
// quarter note, or a fixed time under an SMPTE division. Tempo changes hold for every track from
// their tick on, so the tracks are merged by tick (ties keep track order, then file order) before the
// times are taken.
//
// Every count, length and byte is checked against what is left: a damaged or hostile file is refused
// with a reason, never read past its end, and its size, event count and length are bounded (below),
// so a parse costs time and memory in proportion to the bytes given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace AudioKit {

// One channel message: status 0x80..0xEF with its data bytes (data2 is 0 for the one-byte kinds).
struct MidiEvent {
    uint64_t mFrame = 0; // at the output rate
    uint8_t mStatus = 0;
    uint8_t mData1 = 0;
    uint8_t mData2 = 0;
};

struct MidiSequence {
    std::vector<MidiEvent> mEvents; // ascending frames
    uint64_t mEndFrame = 0;         // the last event of any track, end-of-track included
};

// Bounds on what a file may ask for.
constexpr size_t kMaxMidiFileBytes = 4u << 20;
constexpr uint32_t kMaxMidiTracks = 256;
constexpr size_t kMaxMidiEvents = 1u << 20;
constexpr double kMaxMidiSeconds = 3600.0;

// Reads the file's bytes; false with the reason in *error (when given) for anything that is not a
// whole, playable format 0 or 1 file within the bounds. `rate` is the output's frames per second.
bool ParseMidiFile(const uint8_t* data, size_t size, int32_t rate, MidiSequence& out, std::string* error);

} // namespace AudioKit
