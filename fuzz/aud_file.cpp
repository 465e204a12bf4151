// ".aud" file fuzzer: the input is both "a.aud" and "b.aud" of a directory held in memory, opened by
// the sound layer over the audio kit (null sink) as a sample or a stream by its first byte: each
// file's own header is read, the kit opens the Ogg bytes at its data offset, the main thread waits
// (bounded) for the open, and a play of it is mixed for four blocks with a seek between them.
// MakeAudFileSeeds lays music files with the project's encoder and AudioData's writer;
// tests/platform/AudFileFuzzReplayTest replays them, their cuts and damaged bytes through this entry.
#include "meta/MetaOperations_Intrinsic.h"
#include "platform/host/audiokit/AudioKit.h"
#include "platform/ios/SoundData.h"
#include "platform/ios/SoundSystem.h"
#include "meta/resource/FileSysBase.h"
#include "tools/audio_tools/AudFileWriter.h"
#include "tools/audio_tools/ToneSynth.h"
#include "tools/audio_tools/VorbisEncoder.h"
#include "tools/metastream_samples/MemoryDirectory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> MakeAudFileSeeds();

namespace {

struct AudFuzzWorld {
    FileSysBase mFileSystem;
    MemoryDirectory mFolder;
    SoundSystem mSystem;

    AudFuzzWorld() {
        InstallIntrinsicOperations();
        mFileSystem.SetLocationDirectory(FileSysBase::kLocationHome, &mFolder);
        mFileSystem.AddDirectory(&mFolder, true);
        mSystem.Initialize();
    }
};

void PlayFourBlocks(const char* name, bool sample) {
    SoundData data{String(name)};
    if (sample)
        data.SetFlag(SoundData::eKeepSample);
    data.CreateImplementation();
    AudioKit::Sound* sound = data.GetKitSound();
    AudioKit::System* kit = SoundSystem::GetKit();
    if (!sound || !kit)
        return;
    AudioKit::Channel channel;
    if (kit->PlaySound(sound, false, &channel) != AudioKit::Result::eOk)
        return;
    int16_t block[1024];
    for (uint32_t i = 0; i < 4; ++i) {
        kit->MixPulled(block, 1024);
        channel.SetPosition(i * 37);
    }
    kit->Update();
    channel.Stop();
    kit->Update();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static AudFuzzWorld* world = new AudFuzzWorld();
    world->mFolder.SetFile("a.aud", data, size);
    world->mFolder.SetFile("b.aud", data, size);
    const bool sample = size > 0 && (data[0] & 1);
    PlayFourBlocks("a.aud", sample);
    PlayFourBlocks("b.aud", !sample);
    return 0;
}

std::vector<std::vector<uint8_t>> MakeAudFileSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(BuildDemoMusicAud());
    const std::vector<float> beep = SynthesizeTone(22050, 660.0, 0.3, 0.05);
    seeds.push_back(BuildAudFile(EncodeOggVorbis(beep, 1, 22050, 0.1f), {"beep.aud", 0.05f, 1, 22050}));
    std::vector<float> stereo;
    for (float value : SynthesizeTone(44100, 300.0, 0.4, 0.04)) {
        stereo.push_back(value);
        stereo.push_back(-value);
    }
    seeds.push_back(
        BuildAudFile(EncodeOggVorbis(stereo, 2, 44100, 0.0f), {"a longer name for the header.aud", 0.04f, 2, 44100}));
    return seeds;
}
