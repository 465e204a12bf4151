/*
 * Builds a MIDI file in memory as a header chunk followed by one or two track chunks.
 * BuildMidiFile fills each chunk's body first, because PutChunk writes the length ahead of the
 * bytes. NoteTrack turns notes with absolute beat positions into on and off messages, sorts them
 * by tick, and only then writes the delta times that the format stores. The small Put helpers
 * append to the vector they are given, so the order of calls is the order of bytes in the file.
 */
#include "tools/audio_tools/MidiFileWriter.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

struct TimedMessage {
    uint64_t mTick;
    int32_t mOrder; // offs before ons at one tick
    uint8_t mBytes[3];
};

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Seven bits per byte, high group first, with bit 7 set on every byte but the last. 480 splits
// into 0x60 and 0x03 and is written as 0x83 0x60; 0 still takes one byte. Values must fit in 28
// bits, the four bytes the format allows.
void PutVariableLength(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    int count = 0;
    do {
        bytes[count++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value && count < 4);
    while (count > 1)
        out.push_back(bytes[--count] | 0x80);
    out.push_back(bytes[0]);
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
    out.insert(out.end(), type, type + 4);
    PutBigEndian(out, uint32_t(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
}

void PutTempo(std::vector<uint8_t>& track, uint32_t tempo) {
    PutVariableLength(track, 0);
    track.insert(track.end(), {0xFF, 0x51, 0x03});
    PutBigEndian(track, tempo, 3);
}

void PutEnd(std::vector<uint8_t>& track, uint32_t delta) {
    PutVariableLength(track, delta);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
}

// Program changes at tick 0, then the notes' ons and offs in time order.
std::vector<uint8_t> NoteTrack(const MidiSong& song, bool withTempo) {
    std::vector<uint8_t> track;
    if (withTempo)
        PutTempo(track, song.mTempo);
    std::vector<TimedMessage> messages;
    std::set<uint8_t> channels;
    for (const MidiNote& note : song.mNotes) {
        const uint8_t channel = note.mChannel & 0x0F;
        channels.insert(channel);
        const uint64_t on = uint64_t(std::llround(note.mStartBeats * song.mTicksPerQuarter));
        // Rounded from the absolute end rather than from the length, so rounding errors do not add
        // up along the tune.
        const uint64_t off = uint64_t(std::llround((note.mStartBeats + note.mBeats) * song.mTicksPerQuarter));
        messages.push_back({on, 1, {uint8_t(0x90 | channel), note.mKey, note.mVelocity}});
        messages.push_back({off, 0, {uint8_t(0x90 | channel), note.mKey, 0}});
    }
    // If a key is struck again on the tick where it ends, the off has to come first or it would
    // silence the new note. The stable sort keeps the song's order for what is still equal.
    std::stable_sort(messages.begin(), messages.end(), [](const TimedMessage& a, const TimedMessage& b) {
        return a.mTick != b.mTick ? a.mTick < b.mTick : a.mOrder < b.mOrder;
    });
    uint8_t running = 0;
    for (uint8_t channel : channels) {
        PutVariableLength(track, 0);
        track.push_back(uint8_t(0xC0 | channel));
        track.push_back(song.mProgram & 0x7F);
        running = 0; // kept simple: a program change never shares a status with a note
    }
    uint64_t at = 0;
    for (const TimedMessage& message : messages) {
        PutVariableLength(track, uint32_t(message.mTick - at));
        at = message.mTick;
        // Offs share the 0x90 status with ons, so a tune on one channel writes its status once and
        // then two data bytes per message.
        if (!song.mbRunningStatus || message.mBytes[0] != running)
            track.push_back(message.mBytes[0]);
        running = message.mBytes[0];
        track.push_back(message.mBytes[1] & 0x7F);
        track.push_back(message.mBytes[2] & 0x7F);
    }
    PutEnd(track, 0);
    return track;
}

} // namespace

std::vector<uint8_t> BuildMidiFile(const MidiSong& song) {
    const bool one = song.mFormat == 1;
    std::vector<uint8_t> header;
    PutBigEndian(header, one ? 1 : 0, 2);
    PutBigEndian(header, one ? 2 : 1, 2);
    PutBigEndian(header, song.mTicksPerQuarter & 0x7FFF, 2);
    std::vector<uint8_t> file;
    PutChunk(file, "MThd", header);
    if (one) {
        std::vector<uint8_t> conductor;
        PutTempo(conductor, song.mTempo);
        PutEnd(conductor, 0);
        PutChunk(file, "MTrk", conductor);
    }
    // Format 0 has no conductor track, so the tempo goes at the head of the notes.
    PutChunk(file, "MTrk", NoteTrack(song, !one));
    return file;
}

double MidiKeyFrequency(int32_t key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

MidiSong DemoTuneSong() {
    MidiSong song;
    // 0.4 s gives 400000 microseconds, so one beat lasts exactly one note.
    song.mTempo = uint32_t(std::llround(kDemoTuneNoteSeconds * 1e6)); // a quarter note per note
    song.mProgram = 73;                                               // flute
    const uint8_t keys[] = {72, 76, 79, 83};
    for (int i = 0; i < 4; ++i)
        song.mNotes.push_back({0, keys[i], 100, double(i), 1.0});
    return song;
}
