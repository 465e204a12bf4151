// Voice file fuzzer: the input is the file "a.vox" of a directory held in memory. It is loaded (the
// header's checks), its decoder started, and ranges chosen from the input's last bytes are decoded
// and read as the kit reads the raw stream (odd positions and sizes too); every read must stay inside
// its buffer. MakeVoxFileSeeds lays plain and enciphered lines with the project's writers;
// tests/platform/VoxFileFuzzReplayTest replays them, their cuts and damaged bytes through this entry.
#include "meta/MetaOperations_Intrinsic.h"
#include "platform/ios/VoiceData.h"
#include "meta/resource/FileSysBase.h"
#include "tools/audio_tools/ToneSynth.h"
#include "tools/audio_tools/VoiceFileWriter.h"
#include "tools/metastream_samples/MemoryDirectory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

std::vector<std::vector<uint8_t>> MakeVoxFileSeeds();

namespace {

struct VoxFuzzWorld {
    FileSysBase mFileSystem;
    MemoryDirectory mFolder;

    VoxFuzzWorld() {
        InstallIntrinsicOperations();
        mFileSystem.SetLocationDirectory(FileSysBase::kLocationHome, &mFolder);
        mFileSystem.AddDirectory(&mFolder, true);
    }
};

// Decodes into a buffer with guard bytes after the request; a write past it aborts.
void CheckedDecode(VoiceData& voice, VoiceDecoder& decoder, int32_t& last, int32_t firstSample, int32_t bytes,
                   bool raw) {
    constexpr uint8_t kGuard = 0x5A;
    std::vector<uint8_t> buffer(size_t(bytes) + 17, kGuard);
    if (raw)
        voice.ReadStreamBytes(decoder, last, buffer.data() + 1, firstSample, bytes);
    else
        voice.DecodeSamples(decoder, last, reinterpret_cast<int16_t*>(buffer.data()), bytes, firstSample);
    for (size_t i = size_t(bytes) + (raw ? 1 : 0); i < buffer.size(); ++i)
        if (buffer[i] != kGuard)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VoxFuzzWorld* world = new VoxFuzzWorld();
    world->mFolder.SetFile("a.vox", data, size);
    std::unique_ptr<VoiceData> voice(VoiceData::Load("a.vox"));
    VoiceDecoder decoder;
    if (!voice || !voice->InitDecoder(decoder))
        return 0;
    // Offsets from the input's tail: four ranges, then a sequential walk of the stream's start.
    uint8_t tail[8] = {};
    std::memcpy(tail, data + (size > 8 ? size - 8 : 0), size < 8 ? size : 8);
    int32_t last = -1;
    const int32_t stream = voice->GetStreamBytes();
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t at = (tail[i] | tail[i + 4] << 8) * 7 % (stream / 2 + 1000);
        CheckedDecode(*voice, decoder, last, at, 1 + tail[i] * 13 % 2600, i % 2 == 1);
    }
    int32_t position = 0;
    for (int32_t i = 0; i < 6 && position < stream; ++i) {
        const int32_t piece = 1 + (tail[i] * 37) % 4096;
        CheckedDecode(*voice, decoder, last, position, piece, true);
        position += piece;
    }
    voice->DecodeRange(decoder, last, nullptr, 0, 0.5f, 0.25f);
    return 0;
}

std::vector<std::vector<uint8_t>> MakeVoxFileSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    const SpeexPackets wide = EncodeSpeex(ToPcm16(SynthesizeTone(16000, 330.0, 0.4, 0.3)), 1, 16000, 8);
    seeds.push_back(BuildVoiceFile(wide, {0.3f, false}));
    seeds.push_back(BuildVoiceFile(wide, {0.3f, true}));
    const SpeexPackets narrow = EncodeSpeex(ToPcm16(SynthesizeTone(8000, 440.0, 0.3, 0.1)), 0, 8000, 4);
    seeds.push_back(BuildVoiceFile(narrow, {0.1f, true}));
    const SpeexPackets ultra = EncodeSpeex(ToPcm16(SynthesizeTone(32000, 600.0, 0.5, 0.06)), 2, 32000, 6);
    seeds.push_back(BuildVoiceFile(ultra, {0.06f, false}));
    // Many short packets: the enciphered stride reaches packet 64.
    const SpeexPackets longer = EncodeSpeex(ToPcm16(SynthesizeTone(16000, 200.0, 0.2, 1.4)), 1, 16000, 2);
    seeds.push_back(BuildVoiceFile(longer, {1.4f, true}));
    return seeds;
}
