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
#include <atomic>
#include <string>

namespace AudioKit {
namespace {

constexpr int32_t kTailFrames = kOutputRate;
constexpr int32_t kRenderChunk = 1024;
constexpr double kSynthGain = 0.4;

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
        mFont = font;
        return MakeSynth();
    }

    int32_t Read(int16_t* mono, int32_t frames) override {
        if (!mpSynth)
            return -1; // a restart that failed
        int32_t done = 0;
        while (done < frames && mPosition < mLength) {
            Dispatch();
            const uint64_t until = mNext < mSequence.mEvents.size() ? mSequence.mEvents[mNext].mFrame : mLength;
            const int32_t count =
                int32_t(std::min<uint64_t>({uint64_t(frames - done), until - mPosition, uint64_t(kRenderChunk)}));
            if (count <= 0)
                continue; // the events due here went out above
            if (fluid_synth_write_float(mpSynth, count, mLeft, 0, 1, mRight, 0, 1) != FLUID_OK)
                return done > 0 ? done : -1;
            for (int32_t i = 0; i < count; ++i) {
                const float sample = std::clamp((mLeft[i] + mRight[i]) * 0.5f, -1.0f, 1.0f);
                mono[done + i] = int16_t(sample * 32767.0f);
            }
            done += count;
            mPosition += uint64_t(count);
            gFramesRendered.fetch_add(uint64_t(count), std::memory_order_relaxed);
        }
        return done;
    }

    // Forward seeks render on from here; backward ones start a new synthesiser, so a loop plays
    // its second pass exactly as its first.
    bool Seek(uint64_t frame) override {
        if (frame > mLength)
            return false;
        if (frame < mPosition && MakeSynth() != Result::eOk)
            return false;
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
    // A synthesiser in its starting state over the font, at the start of the song.
    Result MakeSynth() {
        if (mpSynth)
            delete_fluid_synth(mpSynth);
        mpSynth = nullptr;
        mNext = 0;
        mPosition = 0;
        if (!mpSettings) {
            mpSettings = new_fluid_settings();
            if (!mpSettings)
                return Result::eOutOfMemory;
            fluid_settings_setnum(mpSettings, "synth.sample-rate", double(kOutputRate));
            fluid_settings_setnum(mpSettings, "synth.gain", kSynthGain);
            fluid_settings_setint(mpSettings, "synth.reverb.active", 0);
            fluid_settings_setint(mpSettings, "synth.chorus.active", 0);
            fluid_settings_setint(mpSettings, "synth.cpu-cores", 1);
            fluid_settings_setint(mpSettings, "synth.threadsafe-api", 0);
        }
        mpSynth = new_fluid_synth(mpSettings);
        if (!mpSynth)
            return Result::eOutOfMemory;
        if (mFont.empty() || fluid_synth_sfload(mpSynth, mFont.c_str(), 1) == FLUID_FAILED)
            return Result::eNoSoundFont;
        return Result::eOk;
    }

    // The messages due at the current position; values were checked by the parser.
    void Dispatch() {
        while (mNext < mSequence.mEvents.size() && mSequence.mEvents[mNext].mFrame <= mPosition) {
            const MidiEvent& event = mSequence.mEvents[mNext++];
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
    }

    fluid_settings_t* mpSettings = nullptr;
    fluid_synth_t* mpSynth = nullptr;
    std::string mFont; // the font of the open: a later change of the kit's font plays from the next open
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
