// Standard MIDI files, rendered at the kit's rate by a General MIDI synthesiser (libfluidsynth) over
// the sound font set for the kit. The file is read whole and parsed here (MidiFile.h), so the
// synthesiser only ever receives checked channel messages; it renders the spans between them, and a
// second of tail after the last lets the notes die away.
//
// A song always streams, even when opened as a sample: an hour of it is 345 MB of samples, so only
// the stream's window is rendered ahead, block by block as the mixer reads, and the open costs the
// parse and the font's load. The output does not depend on how the reads are cut, since events are
// sent at their exact frames, so the stream gives what one read of the whole song would.
//
// One synthesiser per decoder, used by one thread at a time (the worker while it opens, the mixing
// thread under the kit's lock as it plays). Its log is silenced: a missing or unreadable font
// answers eNoSoundFont, which the sound layer reports.
#include "platform/host/audiokit/AudioKit_local.h"
#include "platform/host/audiokit/MidiFile.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>

namespace AudioKit {
namespace {

constexpr int32_t kTailFrames = kOutputRate;
constexpr int32_t kRenderChunk = 1024;
constexpr double kSynthGain = 0.4;
// A seek renders on exactly up to this far (a few milliseconds of synthesis); further ones chase.
constexpr uint64_t kExactSeekFrames = 2 * uint64_t(kOutputRate);
constexpr uint64_t kLeadInFrames = uint64_t(kOutputRate);

std::atomic<uint64_t> gFramesRendered{0};
std::mutex gFontMutex;
std::string gSoundFont = kDefaultMidiSoundFont;

std::string CurrentSoundFont() {
    std::lock_guard<std::mutex> lock(gFontMutex);
    return gSoundFont;
}

void SilenceSynthLog() {
    static std::once_flag sOnce;
    std::call_once(sOnce, [] {
        for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
            fluid_set_log_function(level, nullptr, nullptr);
    });
}

class MidiDecoder final : public Decoder {
public:
    ~MidiDecoder() override {
        if (mpSynth)
            delete_fluid_synth(mpSynth);
        if (mpSettings)
            delete_fluid_settings(mpSettings);
    }

    Result Start(const std::string& font) {
        SilenceSynthLog();
        mpSettings = new_fluid_settings();
        if (!mpSettings)
            return Result::eOutOfMemory;
        fluid_settings_setnum(mpSettings, "synth.sample-rate", double(kOutputRate));
        fluid_settings_setnum(mpSettings, "synth.gain", kSynthGain);
        fluid_settings_setint(mpSettings, "synth.reverb.active", 0);
        fluid_settings_setint(mpSettings, "synth.chorus.active", 0);
        fluid_settings_setint(mpSettings, "synth.cpu-cores", 1);
        fluid_settings_setint(mpSettings, "synth.threadsafe-api", 0);
        mpSynth = new_fluid_synth(mpSettings);
        if (!mpSynth)
            return Result::eOutOfMemory;
        if (font.empty() || fluid_synth_sfload(mpSynth, font.c_str(), 1) == FLUID_FAILED)
            return Result::eNoSoundFont;
        mBlock = std::clamp(fluid_synth_get_internal_bufsize(mpSynth), 1, kRenderChunk);
        return Result::eOk;
    }

    int32_t Read(int16_t* mono, int32_t frames) override {
        int32_t done = 0;
        while (done < frames && mPosition < mLength) {
            Dispatch();
            const uint64_t until = mNext < mSequence.mEvents.size() ? mSequence.mEvents[mNext].mFrame : mLength;
            const int32_t count =
                int32_t(std::min<uint64_t>({uint64_t(frames - done), until - mPosition, uint64_t(kRenderChunk)}));
            if (count <= 0)
                continue; // the events due here went out above
            if (!Synthesise(count))
                return done > 0 ? done : -1;
            for (int32_t i = 0; i < count; ++i) {
                const float sample = std::clamp((mLeft[i] + mRight[i]) * 0.5f, -1.0f, 1.0f);
                mono[done + i] = int16_t(sample * 32767.0f);
            }
            done += count;
            mPosition += uint64_t(count);
        }
        return done;
    }

    // A seek a little ahead renders on to the frame; any other starts the song again and renders up
    // to the frame when that is near. A far frame is chased instead, so a seek costs a bounded
    // render whatever the song's length:
    // the synthesiser takes the channel settings due before a lead-in, the notes held across its
    // start sound from there, and the lead-in renders as played. What sounds after a chase is the
    // song, but not to the sample, since held notes start again.
    bool Seek(uint64_t frame) override {
        if (frame > mLength)
            return false;
        if (frame < mPosition || frame - mPosition > kExactSeekFrames) {
            if (!Restart())
                return false;
            if (frame > kExactSeekFrames)
                Chase(frame - kLeadInFrames);
        }
        int16_t scratch[kRenderChunk];
        while (mPosition < frame) {
            const int32_t want = int32_t(std::min<uint64_t>(frame - mPosition, kRenderChunk));
            if (Read(scratch, want) <= 0)
                return false;
        }
        return true;
    }

    MidiSequence mSequence;

private:
    // Back to the song's start. A new synthesiser would load the font again, a tenth of a second
    // or more under the mixer's lock, so this one is reset instead: its channels go back to their
    // defaults and its voices are cut and rendered until none sounds (whole blocks, dropped); the
    // rest of the block it renders in goes too, so the song starts on a block as it did the first
    // time. Its voices remember their last use a little, so a second pass may differ from the first
    // by a few steps of the last bit for a second or so.
    bool Restart() {
        fluid_synth_system_reset(mpSynth);
        fluid_synth_all_sounds_off(mpSynth, -1);
        for (int32_t drained = 0; fluid_synth_get_active_voice_count(mpSynth) > 0 && drained < kOutputRate;
             drained += mBlock) {
            if (!Synthesise(mBlock))
                return false;
        }
        const uint64_t rest = (mBlock - mWritten % mBlock) % mBlock;
        if (rest > 0 && !Synthesise(int32_t(rest)))
            return false;
        mNext = 0;
        mPosition = 0;
        return true;
    }

    // Moves a restarted song to `frame` without rendering: the channel settings due before it go
    // out in order, then the notes held across it start there.
    void Chase(uint64_t frame) {
        // The key velocity each channel holds at the frame (0: not held).
        std::array<uint8_t, 16 * 128> held{};
        while (mNext < mSequence.mEvents.size() && mSequence.mEvents[mNext].mFrame < frame) {
            const MidiEvent& event = mSequence.mEvents[mNext++];
            const int channel = event.mStatus & 0x0F;
            switch (event.mStatus & 0xF0) {
            case 0x80:
                held[size_t(channel * 128 + event.mData1)] = 0;
                break;
            case 0x90:
                held[size_t(channel * 128 + event.mData1)] = event.mData2;
                break;
            case 0xA0:
                break; // a held note's pressure starts afresh with it
            case 0xB0:
                // All sound or notes off, and the mode changes that imply it, end what is held.
                if (event.mData1 >= 120 && event.mData1 != 121 && event.mData1 != 122)
                    std::fill_n(held.begin() + channel * 128, 128, uint8_t(0));
                Send(event);
                break;
            default:
                Send(event);
                break;
            }
        }
        for (int channel = 0; channel < 16; ++channel) {
            for (int key = 0; key < 128; ++key) {
                if (held[size_t(channel * 128 + key)] > 0)
                    fluid_synth_noteon(mpSynth, channel, key, held[size_t(channel * 128 + key)]);
            }
        }
        mPosition = frame;
    }

    bool Synthesise(int32_t count) {
        if (fluid_synth_write_float(mpSynth, count, mLeft, 0, 1, mRight, 0, 1) != FLUID_OK)
            return false;
        mWritten += uint64_t(count);
        gFramesRendered.fetch_add(uint64_t(count), std::memory_order_relaxed);
        return true;
    }

    // The messages due at the current position; values were checked by the parser.
    void Dispatch() {
        while (mNext < mSequence.mEvents.size() && mSequence.mEvents[mNext].mFrame <= mPosition)
            Send(mSequence.mEvents[mNext++]);
    }

    void Send(const MidiEvent& event) {
        const int channel = event.mStatus & 0x0F;
        switch (event.mStatus & 0xF0) {
        case 0x80:
            fluid_synth_noteoff(mpSynth, channel, event.mData1);
            break;
        case 0x90:
            // Velocity 0 is a note off, which the synthesiser knows.
            fluid_synth_noteon(mpSynth, channel, event.mData1, event.mData2);
            break;
        case 0xA0:
            fluid_synth_key_pressure(mpSynth, channel, event.mData1, event.mData2);
            break;
        case 0xB0:
            fluid_synth_cc(mpSynth, channel, event.mData1, event.mData2);
            break;
        case 0xC0:
            fluid_synth_program_change(mpSynth, channel, event.mData1);
            break;
        case 0xD0:
            fluid_synth_channel_pressure(mpSynth, channel, event.mData1);
            break;
        case 0xE0:
            fluid_synth_pitch_bend(mpSynth, channel, event.mData1 | event.mData2 << 7);
            break;
        default:
            break;
        }
    }

    fluid_settings_t* mpSettings = nullptr;
    fluid_synth_t* mpSynth = nullptr;
    int32_t mBlock = 64;   // the synthesiser's frames per internal block
    uint64_t mWritten = 0; // frames the synthesiser has given since it was made
    size_t mNext = 0;
    uint64_t mPosition = 0;
    float mLeft[kRenderChunk] = {};
    float mRight[kRenderChunk] = {};
};

} // namespace

void SetMidiSoundFont(const char* path) {
    std::lock_guard<std::mutex> lock(gFontMutex);
    gSoundFont = path ? path : kDefaultMidiSoundFont;
}

std::string GetMidiSoundFont() { return CurrentSoundFont(); }

Result OpenMidiDecoder(ByteSource* source, Decoder** decoder) {
    if (!source->Seek(0) || source->Size() > kMaxMidiFileBytes)
        return Result::eBadFormat;
    std::vector<uint8_t> bytes(source->Size());
    if (source->Read(bytes.data(), uint32_t(bytes.size())) != bytes.size())
        return Result::eBadFormat;
    auto* midi = new (std::nothrow) MidiDecoder;
    if (!midi)
        return Result::eOutOfMemory;
    if (!ParseMidiFile(bytes.data(), bytes.size(), kOutputRate, midi->mSequence, nullptr)) {
        delete midi;
        return Result::eBadFormat;
    }
    const Result started = midi->Start(CurrentSoundFont());
    if (started != Result::eOk) {
        delete midi;
        return started;
    }
    midi->mType = SoundType::eMidi;
    midi->mRate = kOutputRate;
    midi->mChannels = 1;
    midi->mBits = 16;
    midi->mLength = midi->mSequence.mEndFrame + kTailFrames;
    midi->mbAlwaysStream = true; // an hour renders to 345 MB: only the stream's window is held
    *decoder = midi;
    return Result::eOk;
}

uint64_t MidiFramesRenderedForTests() { return gFramesRendered.load(std::memory_order_relaxed); }

int64_t RenderMidiForTests(const void* data, uint32_t size, int16_t* out, uint64_t frames) {
    ByteSource source;
    source.OpenMemory(data, size, 0);
    Decoder* decoder = nullptr;
    if (OpenMidiDecoder(&source, &decoder) != Result::eOk)
        return -1;
    const int64_t got = decoder->Read(out, int32_t(std::min<uint64_t>(frames, INT32_MAX)));
    delete decoder;
    return got;
}

} // namespace AudioKit
