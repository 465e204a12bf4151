// Audio kit decoder fuzzer: byte 0 picks sample or stream (bit 0), a loop (bit 1) and raw PCM
// (bit 2); the rest opens from memory by content (WAV, Ogg Vorbis). A sound that opens plays
// four blocks on the null sink, with a seek before each taken from the input. Nothing may trap,
// hang or read outside the input. MakeWavDecodeSeeds lays seeds made by the project's writers;
// tests/audiokit/WavDecodeFuzzReplayTest replays them, their cuts and damaged bytes.
#include "platform/host/HostAudioSinks.h"
#include "platform/host/audiokit/AudioKit.h"
#include "tools/audio_tools/ToneSynth.h"
#include "tools/audio_tools/VorbisEncoder.h"
#include "tools/audio_tools/WavFileWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

std::vector<std::vector<uint8_t>> MakeWavDecodeSeeds();

namespace {

double gFuzzNow = 0.0;
double FuzzClock(void*) { return gFuzzNow; }

AudioKit::System* FuzzSystem() {
    static NullAudioSink sink;
    static AudioKit::System* system = [] {
        AudioKit::System* made = nullptr;
        if (AudioKit::System::Create(&made) != AudioKit::Result::eOk ||
            made->Init(24, &sink, &FuzzClock) != AudioKit::Result::eOk)
            std::abort();
        return made;
    }();
    return system;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    AudioKit::System* system = FuzzSystem();
    const uint8_t control = data[0];
    AudioKit::CreateInfo info;
    info.mMemory = data + 1;
    info.mMemoryLength = static_cast<uint32_t>(size - 1);
    info.mChannels = 1 + (control >> 7);
    info.mDefaultFrequency = 8000 * (1 + ((control >> 3) & 7));
    uint32_t mode = AudioKit::kModeOpenMemory | ((control & 4) ? uint32_t(AudioKit::kModeOpenRaw) : 0u);
    AudioKit::Sound* sound = nullptr;
    AudioKit::Result created = (control & 1) ? system->CreateStream(nullptr, mode, &info, &sound)
                                             : system->CreateSound(nullptr, mode, &info, &sound);
    if (created != AudioKit::Result::eOk)
        return 0;
    system->WaitForOpens();
    AudioKit::Channel channel;
    if (system->PlaySound(sound, false, &channel) == AudioKit::Result::eOk) {
        channel.SetLoopCount((control & 2) ? -1 : 0);
        for (int block = 0; block < 4; ++block) {
            size_t at = (static_cast<size_t>(block) * 7919u) % size;
            channel.SetPosition(static_cast<uint32_t>(data[at]) * 20u);
            channel.SetFrequency(static_cast<float>(8000 + data[(at + 1) % size] * 300));
            gFuzzNow += 1024.0 / AudioKit::kOutputRate;
            system->Update();
        }
    }
    uint32_t ms = 0;
    sound->GetLength(&ms);
    sound->Release();
    system->Update();
    return 0;
}

std::vector<std::vector<uint8_t>> MakeWavDecodeSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    auto add = [&seeds](uint8_t control, const std::vector<uint8_t>& file) {
        std::vector<uint8_t> seed{control};
        seed.insert(seed.end(), file.begin(), file.end());
        seeds.push_back(seed);
    };
    std::vector<int16_t> tone = ToPcm16(SynthesizeTone(22050, 440.0, 0.5, 0.02));
    add(0, BuildWavFile16(tone, 1, 22050));
    add(3, BuildWavFile16(tone, 2, 11025));
    WavFileSpec eight;
    eight.mBitsPerSample = 8;
    add(2, BuildWavFile(eight, std::vector<uint8_t>(200, 0x90)));
    WavFileSpec flt;
    flt.mFormatTag = 3;
    flt.mBitsPerSample = 32;
    flt.mChannels = 2;
    flt.mExtraChunks.push_back({"LIST", std::vector<uint8_t>(7, 1)});
    add(1, BuildWavFile(flt, std::vector<uint8_t>(160, 0x3E)));
    add(5, std::vector<uint8_t>(301, 0x42)); // raw stream
    add(1, EncodeOggVorbis(SynthesizeTone(8000, 300.0, 0.5, 0.05), 1, 8000));
    return seeds;
}
