// Voice line decoding: VoiceData's reads of a 60 s wideband line (as the kit reads its raw stream,
// 4,096 bytes at a time; the packets come one by one from the file, the first of every 64
// deciphered) against Speex alone decoding the same packets from memory. "Sequential" reads the whole
// line; "Seeking" reads 4,096 bytes from inside the first packet of every second, each after a
// decoder reset.
#include "EngineVsAnchor.h"
#include "meta/RegisterAllTypes.h"

#include "core/Blowfish.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "platform/ios/VoiceData.h"
#include "meta/resource/FileSysBase.h"
#include "tools/audio_tools/ToneSynth.h"
#include "tools/audio_tools/VoiceFileWriter.h"
#include "tools/metastream_samples/MemoryDirectory.h"

#include <speex/speex.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kSeconds = 60;
constexpr int32_t kRate = 16000;
constexpr int32_t kRead = 4096;

struct VoiceBenchWorld {
    FileSysBase mFileSystem;
    MemoryDirectory mFolder;
    SpeexPackets mPackets; // as in the file: the first of every 64 enciphered
    Blowfish mCipher;
    std::unique_ptr<VoiceData> mpVoice;

    VoiceBenchWorld() {
        InstallIntrinsicOperations();
        RegisterAllTypes(); // the owners this program links are given above
        ToneSpec speech;
        speech.mSampleRate = kRate;
        speech.mAmplitude = 0.4;
        for (int32_t i = 0; i < kSeconds * 4; ++i)
            speech.mNotes.push_back({180.0 + 40.0 * (i % 7), 0.25});
        mPackets = EncodeSpeex(ToPcm16(SynthesizeTones(speech)), 1, kRate, 8);
        mFolder.SetFile("line.vox", BuildVoiceFile(mPackets, {float(kSeconds), true}));
        for (size_t i = 0; i < mPackets.mPackets.size(); ++i)
            EncipherVoicePacket(mPackets.mPackets[i], int32_t(i));
        mCipher.Initialize();
        mFileSystem.SetLocationDirectory(FileSysBase::kLocationHome, &mFolder);
        mFileSystem.AddDirectory(&mFolder, true);
        mpVoice.reset(VoiceData::Load("line.vox"));
    }
};

VoiceBenchWorld& World() {
    static VoiceBenchWorld* world = new VoiceBenchWorld();
    return *world;
}

void SequentialEngine(benchmark::State& state) {
    VoiceData& voice = *World().mpVoice;
    std::vector<uint8_t> out(kRead);
    for (auto _ : state) {
        VoiceDecoder decoder;
        voice.InitDecoder(decoder);
        int32_t last = -1;
        for (int32_t at = 0; at < voice.GetStreamBytes(); at += kRead)
            voice.ReadStreamBytes(decoder, last, out.data(), at, kRead);
        benchmark::DoNotOptimize(out.data());
    }
}

void SeekingEngine(benchmark::State& state) {
    VoiceData& voice = *World().mpVoice;
    std::vector<uint8_t> out(kRead);
    for (auto _ : state) {
        VoiceDecoder decoder;
        voice.InitDecoder(decoder);
        int32_t last = -1;
        for (int32_t second = 0; second < kSeconds; ++second) {
            last = -1; // a seek: the kit's next read does not follow the last
            voice.ReadStreamBytes(decoder, last, out.data(), (second * kRate + 100) * 2, kRead);
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// Speex alone: the packets from memory, the first of every 64 deciphered as the engine does.
struct AnchorDecoder {
    SpeexBits mBits;
    void* mpState;
    AnchorDecoder() {
        speex_bits_init(&mBits);
        mpState = speex_decoder_init(speex_lib_get_mode(1));
        spx_int32_t value = 1;
        speex_decoder_ctl(mpState, SPEEX_SET_ENH, &value);
        value = kRate;
        speex_decoder_ctl(mpState, SPEEX_SET_SAMPLING_RATE, &value);
    }
    ~AnchorDecoder() {
        speex_bits_destroy(&mBits);
        speex_decoder_destroy(mpState);
    }
    void Decode(const std::vector<uint8_t>& packet, int32_t index, int16_t* out) {
        uint8_t buffer[VoiceData::kMaxPacketBytes];
        std::copy(packet.begin(), packet.end(), buffer);
        if (index % VoiceData::kCipherPacketStride == 0 && packet.size() > 8)
            World().mCipher.Decrypt(buffer, packet.size() - packet.size() % 8);
        speex_bits_read_from(&mBits, reinterpret_cast<char*>(buffer), int(packet.size()));
        speex_decode_int(mpState, &mBits, out);
    }
};

void SequentialAnchor(benchmark::State& state) {
    const SpeexPackets& packets = World().mPackets;
    std::vector<int16_t> out(size_t(packets.mFrameSamples));
    for (auto _ : state) {
        AnchorDecoder decoder;
        for (size_t i = 0; i < packets.mPackets.size(); ++i)
            decoder.Decode(packets.mPackets[i], int32_t(i), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

void SeekingAnchor(benchmark::State& state) {
    const SpeexPackets& packets = World().mPackets;
    const int32_t frame = packets.mFrameSamples;
    std::vector<int16_t> out(static_cast<size_t>(frame));
    for (auto _ : state) {
        AnchorDecoder decoder;
        for (int32_t second = 0; second < kSeconds; ++second) {
            speex_decoder_ctl(decoder.mpState, SPEEX_RESET_STATE, nullptr);
            const int32_t first = (second * kRate + 100) / frame;
            const int32_t last = (second * kRate + 100 + kRead / 2 - 1) / frame;
            for (int32_t i = first; i <= last && i < int32_t(packets.mPackets.size()); ++i)
                decoder.Decode(packets.mPackets[size_t(i)], i, out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

BENCHMARK(SequentialEngine)->Name("Sequential/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(SequentialAnchor)->Name("Sequential/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(SeekingEngine)->Name("Seeking/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(SeekingAnchor)->Name("Seeking/anchor")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["Sequential"] = "<= 1.15x";
    EngineVsAnchorReporter::Targets()["Seeking"] = "<= 1.3x";
    return RunEngineVsAnchor(argc, argv);
}
