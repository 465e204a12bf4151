/*
 * Turns the bytes of a MIDI file into channel messages stamped with output frames. ParseMidiFile
 * checks the header and passes each track chunk to ReadTrack, which appends its events, timed in
 * ticks from the track's start, to one list shared by the tracks. That list is sorted into a
 * single timeline and walked once, adding up seconds under the tempo in force and rounding them to
 * frames. The sort has to come first, because a tempo change in one track alters the timing of the
 * others. Both stages read through Reader, which checks bounds, and report refusals through Fail.
 */
#include "platform/host/audiokit/MidiFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace AudioKit {
namespace {

constexpr uint32_t kDefaultTempo = 500000; // microseconds per quarter note
constexpr uint8_t kMetaEvent = 0xFF;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kSysExContinued = 0xF7;

// One event of one track before the merge: a channel message, a tempo change or a track's end.
struct TrackEvent {
    // Track ends go through the merge like other events, so silence after the last note still
    // counts towards mEndFrame.
    enum Kind : uint8_t { eChannel, eTempo, eEnd };
    uint64_t mTick = 0;
    uint32_t mTrack = 0;
    uint32_t mOrder = 0; // place in its track
    Kind mKind = eChannel;
    uint8_t mStatus = 0;
    uint8_t mData1 = 0;
    uint8_t mData2 = 0;
    uint32_t mTempo = 0;
};

// A cursor over borrowed bytes. mAt never passes mSize, so Left cannot wrap below zero.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : mpData(data), mSize(size) {}

    size_t Left() const { return mSize - mAt; }
    size_t Position() const { return mAt; }
    bool Byte(uint8_t& out) {
        if (mAt >= mSize)
            return false;
        out = mpData[mAt++];
        return true;
    }
    bool BigEndian(uint32_t& out, int bytes) {
        // Checked before reading, so a failed call moves nothing and leaves the output as it was.
        if (Left() < size_t(bytes))
            return false;
        out = 0;
        for (int i = 0; i < bytes; ++i)
            out = out << 8 | mpData[mAt++];
        return true;
    }
    // At most four bytes, so at most 0x0FFFFFFF.
    bool VariableLength(uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t byte = 0;
            if (!Byte(byte))
                return false;
            // Seven bits a byte, high group first: 0x81 0x48 gives 1 * 128 + 72 = 200.
            out = out << 7 | (byte & 0x7F);
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }
    bool Skip(size_t count) {
        // Comparing with what is left avoids the overflow that mAt + count could meet.
        if (count > Left())
            return false;
        mAt += count;
        return true;
    }
    const uint8_t* Here() const { return mpData + mAt; }

private:
    const uint8_t* mpData;
    size_t mSize;
    size_t mAt = 0;
};

// Returns false so that a caller can refuse and report in one statement. The numbers are widened
// to unsigned long long by the parameters, so formats must use the ll length whatever type the
// caller passes.
bool Fail(std::string* error, const char* format, unsigned long long a = 0, unsigned long long b = 0) {
    if (error) {
        char text[160];
        std::snprintf(text, sizeof text, format, a, b);
        *error = text;
    }
    return false;
}

// Data bytes of a channel message kind (status high nibble).
int DataBytes(uint8_t status) {
    // The low nibble is the channel and is dropped: 0xC5 counts as 0xC0 and takes one byte.
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// One MTrk chunk's events appended to `events`; `track` numbers them.
bool ReadTrack(const uint8_t* data, size_t size, uint32_t track, std::vector<TrackEvent>& events, std::string* error) {
    Reader in(data, size);
    // 64 bits, because the sum of many deltas can outgrow 32.
    uint64_t tick = 0;
    // The last channel status, reused when a message omits its own; 0 means there is none to
    // reuse.
    uint8_t running = 0;
    uint32_t order = 0;
    while (in.Left() > 0) {
        uint32_t delta = 0;
        if (!in.VariableLength(delta))
            return Fail(error, "track %llu: a delta time runs past the track or beyond four bytes", track);
        tick += delta;
        uint8_t status = 0;
        if (!in.Byte(status))
            return Fail(error, "track %llu: the track ends after a delta time", track);
        // The list already holds the earlier tracks' events, so the limit is for the whole file.
        if (events.size() >= kMaxMidiEvents)
            return Fail(error, "more than %llu events", kMaxMidiEvents);
        TrackEvent event;
        event.mTick = tick;
        event.mTrack = track;
        event.mOrder = order++;
        if (status == kMetaEvent) {
            uint8_t type = 0;
            uint32_t length = 0;
            // With the length checked here, the Skip below cannot fail and the body can be read
            // directly.
            if (!in.Byte(type) || !in.VariableLength(length) || length > in.Left())
                return Fail(error, "track %llu: a meta event runs past the track", track);
            const uint8_t* body = in.Here();
            in.Skip(length);
            running = 0;
            if (type == kMetaEndOfTrack) {
                event.mKind = TrackEvent::eEnd;
                events.push_back(event);
                return true; // bytes after the end belong to no event
            }
            if (type == kMetaTempo) {
                // The three reads below rely on this exact length.
                if (length != 3)
                    return Fail(error, "track %llu: a tempo event of %llu bytes", track, length);
                event.mKind = TrackEvent::eTempo;
                // Bytes 07 A1 20 make 500000.
                event.mTempo = uint32_t(body[0]) << 16 | uint32_t(body[1]) << 8 | body[2];
                if (event.mTempo == 0)
                    return Fail(error, "track %llu: a tempo of 0", track);
                events.push_back(event);
            }
            continue;
        }
        if (status == kSysEx || status == kSysExContinued) {
            uint32_t length = 0;
            if (!in.VariableLength(length) || !in.Skip(length))
                return Fail(error, "track %llu: a system-exclusive message runs past the track", track);
            running = 0;
            continue;
        }
        uint8_t first = 0;
        // Running status: after 90 3C 40, a message of just 3E 40 takes 3E as its first data byte
        // and 0x90 as its status.
        if (status < 0x80) {
            if (!running)
                return Fail(error, "track %llu: a data byte without a running status", track);
            first = status;
            // 0xF0, 0xF7 and 0xFF were handled above, so this refuses 0xF1 to 0xF6 and 0xF8 to
            // 0xFE.
            status = running;
        } else if (status >= 0xF0) {
            return Fail(error, "track %llu: status 0x%llx has no place in a file", track, status);
        } else if (!in.Byte(first)) {
            return Fail(error, "track %llu: a message ends after its status", track);
        }
        uint8_t second = 0;
        if (DataBytes(status) == 2 && !in.Byte(second))
            return Fail(error, "track %llu: a message ends after its first data byte", track);
        if (first >= 0x80 || second >= 0x80)
            return Fail(error, "track %llu: a data byte above 0x7f", track);
        running = status;
        event.mStatus = status;
        event.mData1 = first;
        event.mData2 = second;
        events.push_back(event);
    }
    // A track without its end event ends with its chunk.
    TrackEvent end;
    end.mTick = tick;
    end.mTrack = track;
    end.mOrder = order;
    end.mKind = TrackEvent::eEnd;
    events.push_back(end);
    return true;
}

} // namespace

bool ParseMidiFile(const uint8_t* data, size_t size, int32_t rate, MidiSequence& out, std::string* error) {
    out = MidiSequence();
    if (!data || size > kMaxMidiFileBytes)
        return Fail(error, "a file of %llu bytes (at most %llu)", size, kMaxMidiFileBytes);
    if (rate <= 0)
        return Fail(error, "an output rate of %llu", (unsigned long long)(rate < 0 ? 0 : rate));
    Reader in(data, size);
    uint32_t length = 0, format = 0, tracks = 0, division = 0;
    // The order matters: the size test guards the comparison, and Skip steps over the tag before
    // the length is read. A length of at least 6 that fits means the three reads below cannot
    // fail.
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0 || !in.Skip(4) || !in.BigEndian(length, 4) || length < 6 ||
        length > in.Left())
        return Fail(error, "no MThd header");
    const size_t headerEnd = in.Position() + length;
    in.BigEndian(format, 2);
    in.BigEndian(tracks, 2);
    in.BigEndian(division, 2);
    // Steps over header bytes beyond the six used, so the first chunk is found where the length
    // says.
    in.Skip(headerEnd - in.Position());
    if (format > 1)
        return Fail(error, "format %llu (only 0 and 1 play)", format);
    if (tracks == 0 || tracks > kMaxMidiTracks || (format == 0 && tracks != 1))
        return Fail(error, "%llu tracks in a format %llu file", tracks, format);
    // Seconds per tick under an SMPTE division; else per quarter note over the ticks in one.
    double smpteTick = 0.0;
    if (division & 0x8000) {
        // The high byte is a negative frame rate: 0xE728 gives 25 frames of 40 ticks, so a tick
        // lasts 1 ms.
        const int framesPerSecond = -int(int8_t(division >> 8));
        const uint32_t ticksPerFrame = division & 0xFF;
        if ((framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30) ||
            ticksPerFrame == 0)
            return Fail(error, "an SMPTE division of 0x%llx", division);
        smpteTick = 1.0 / ((framesPerSecond == 29 ? 29.97 : double(framesPerSecond)) * ticksPerFrame);
    } else if (division == 0) {
        return Fail(error, "zero ticks per quarter note");
    }

    std::vector<TrackEvent> events;
    uint32_t found = 0;
    // Only track chunks advance the count, so it also serves as the track number. Whatever follows
    // the last expected track is not read.
    while (found < tracks) {
        uint32_t chunk = 0, chunkLength = 0;
        if (!in.BigEndian(chunk, 4) || !in.BigEndian(chunkLength, 4))
            return Fail(error, "the file ends after %llu of %llu tracks", found, tracks);
        if (chunkLength > in.Left())
            return Fail(error, "a chunk of %llu bytes passes the end of the file", chunkLength);
        const uint8_t* body = in.Here();
        in.Skip(chunkLength);
        if (chunk != 0x4D54726B) // "MTrk"; other chunks are skipped
            continue;
        if (!ReadTrack(body, chunkLength, found, events, error))
            return false;
        ++found;
    }

    // Track and order break ties, so messages on the same tick keep a fixed sequence.
    std::stable_sort(events.begin(), events.end(), [](const TrackEvent& a, const TrackEvent& b) {
        if (a.mTick != b.mTick)
            return a.mTick < b.mTick;
        return a.mTrack != b.mTrack ? a.mTrack < b.mTrack : a.mOrder < b.mOrder;
    });
    // Built aside: a refusal part way leaves `out` empty.
    MidiSequence result;
    double seconds = 0.0;
    uint64_t lastTick = 0;
    uint32_t tempo = kDefaultTempo;
    result.mEvents.reserve(events.size());
    for (const TrackEvent& event : events) {
        const double ticks = double(event.mTick - lastTick);
        // At 480 ticks a quarter note and 500000 us, 240 ticks add 0.25 s, which is frame 12000 at
        // 48000 a second.
        seconds += smpteTick > 0.0 ? ticks * smpteTick : ticks * (double(tempo) * 1e-6 / double(division));
        lastTick = event.mTick;
        // Tested before the conversion, which keeps the frame number well within 64 bits.
        if (!(seconds <= kMaxMidiSeconds))
            return Fail(error, "events later than %llu seconds", (unsigned long long)kMaxMidiSeconds);
        // Rounded from the running total rather than added up in frames, so rounding errors do not
        // accumulate.
        const uint64_t frame = uint64_t(std::llround(seconds * double(rate)));
        result.mEndFrame = std::max(result.mEndFrame, frame);
        if (event.mKind == TrackEvent::eTempo) {
            // Set after this event's own time is taken, so the new tempo applies only to the ticks
            // that follow.
            tempo = event.mTempo;
        } else if (event.mKind == TrackEvent::eChannel) {
            MidiEvent channel;
            channel.mFrame = frame;
            channel.mStatus = event.mStatus;
            channel.mData1 = event.mData1;
            channel.mData2 = event.mData2;
            result.mEvents.push_back(channel);
        }
    }
    out = std::move(result);
    return true;
}

} // namespace AudioKit
