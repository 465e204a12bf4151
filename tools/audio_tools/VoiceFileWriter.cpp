/*
 * Turns 16-bit samples into Speex packets and packets into a serialised voice file. EncodeSpeex
 * yields plain packets; BuildVoiceFile joins copies of them, enciphering some if asked, and fills
 * the header that SerializeVoiceFile writes through a memory file. The demo functions stop at the
 * packet stage, leaving length and enciphering to the caller's VoiceFileSpec.
 */
#include "tools/audio_tools/VoiceFileWriter.h"

#include "core/Blowfish.h"
#include "core/FileMemory.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "platform/ios/VoiceData.h"
#include "tools/audio_tools/ToneSynth.h"

#include <speex/speex.h>

#include <cstdio>

SpeexPackets EncodeSpeex(const std::vector<int16_t>& samples, int32_t mode, int32_t sampleRate, int32_t quality) {
    SpeexPackets result;
    result.mMode = mode;
    result.mSampleRate = sampleRate;
    void* state = speex_encoder_init(speex_lib_get_mode(mode));
    if (!state)
        return result;
    spx_int32_t value = quality;
    speex_encoder_ctl(state, SPEEX_SET_QUALITY, &value);
    value = sampleRate;
    speex_encoder_ctl(state, SPEEX_SET_SAMPLING_RATE, &value);
    spx_int32_t frame = 0;
    // Asked of the encoder, since the frame size depends on the mode: wideband has 320 samples, so
    // 24000 samples make 75 packets and 321 would make two.
    speex_encoder_ctl(state, SPEEX_GET_FRAME_SIZE, &frame);
    result.mFrameSamples = frame;
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<spx_int16_t> input(static_cast<size_t>(frame));
    std::vector<char> bytes(4096);
    for (size_t start = 0; frame > 0 && start < samples.size(); start += size_t(frame)) {
        for (size_t i = 0; i < size_t(frame); ++i)
            input[i] = start + i < samples.size() ? samples[start + i] : 0;
        // Without the reset each packet would also contain the bits of those before it. The
        // encoder state itself carries over from frame to frame.
        speex_bits_reset(&bits);
        speex_encode_int(state, input.data(), &bits);
        const int written = speex_bits_write(&bits, bytes.data(), int(bytes.size()));
        result.mPackets.emplace_back(bytes.begin(), bytes.begin() + written);
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(state);
    return result;
}

void EncipherVoicePacket(std::vector<uint8_t>& packet, int32_t index) {
    if (index % VoiceData::kCipherPacketStride != 0 || packet.size() <= 8)
        return;
    Blowfish cipher;
    cipher.Initialize();
    // Blowfish works on 8-byte blocks, so the tail stays plain: a 70-byte packet has 64 bytes
    // enciphered and 6 left as they were. The size does not change.
    cipher.Encrypt(packet.data(), packet.size() - packet.size() % 8);
}

std::vector<uint8_t> BuildVoiceFile(const SpeexPackets& packets, const VoiceFileSpec& spec) {
    VoiceData voice;
    voice.mbEncrypted = spec.mbEncipher;
    voice.mLength = spec.mLength;
    voice.mPacketSamples = packets.mFrameSamples;
    voice.mSampleRate = packets.mSampleRate;
    voice.mMode = packets.mMode;
    std::vector<uint8_t> data;
    for (size_t i = 0; i < packets.mPackets.size(); ++i) {
        // Taken before the append, so each position is the packet's start counted from the first
        // packet byte. Packets of 70 and 60 bytes give 0 and 70, with a total of 130.
        voice.mPacketPositions.Add(int32_t(data.size()));
        std::vector<uint8_t> packet = packets.mPackets[i];
        if (spec.mbEncipher)
            EncipherVoicePacket(packet, int32_t(i));
        data.insert(data.end(), packet.begin(), packet.end());
    }
    voice.mAllPacketsSize = int32_t(data.size());
    voice.SetPacketBuffer(data.data(), int32_t(data.size()));
    return SerializeVoiceFile(voice);
}

std::vector<uint8_t> SerializeVoiceFile(VoiceData& voice) {
    InstallIntrinsicOperations(); // the members' serialisers (idempotent)
    FileMemory file;
    {
        // The inner scope ends the stream before the bytes are read, and the file is declared
        // outside it because the stream writes into it.
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeWrite);
        stream.SetWriteMagic(kMetaMagicSymbolPlain);
        VoiceData::MetaSerialize(&voice, GetVoiceDataDescription(), nullptr, &stream);
        if (stream.Close() != 1)
            return {};
    }
    return file.GetBytes();
}

SpeexPackets DemoLinePackets() {
    const std::vector<float> tone = SynthesizeTone(16000, kDemoLineFrequency, 0.4, double(kDemoLineSeconds));
    return EncodeSpeex(ToPcm16(tone), 1, 16000, 8);
}

SpeexPackets DemoLineGermanPackets() {
    const std::vector<float> tone = SynthesizeTone(16000, kDemoLineGermanFrequency, 0.4, double(kDemoLineSeconds));
    return EncodeSpeex(ToPcm16(tone), 1, 16000, 8);
}

bool WriteBytesFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first in the test so that it happens even after a short write; it also
    // flushes, so a full disk may show only here.
    return std::fclose(file) == 0 && ok;
}
