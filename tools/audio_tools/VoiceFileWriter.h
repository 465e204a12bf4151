#pragma once
// Voice lines for tests, fuzz seeds, benchmarks and the demo: Speex packets of 16-bit samples, and
// the ".vox" file that holds them (VoiceData's serialiser, then the packet bytes). Enciphered files
// have packets 0, 64, 128, ... of more than 8 bytes enciphered over their first size - size % 8 bytes
// with the engine's cipher.
#include <cstdint>
#include <string>
#include <vector>

class VoiceData;

struct SpeexPackets {
    int32_t mMode = 1; // 0 narrowband, 1 wideband, 2 ultra-wideband
    int32_t mSampleRate = 16000;
    int32_t mFrameSamples = 0; // samples per packet
    std::vector<std::vector<uint8_t>> mPackets;
};

// One packet per frame; a short last frame is padded with silence. Quality 0..10.
SpeexPackets EncodeSpeex(const std::vector<int16_t>& samples, int32_t mode, int32_t sampleRate, int32_t quality);

struct VoiceFileSpec {
    float mLength = 0.0f; // seconds
    bool mbEncipher = false;
};

// The whole ".vox" file (a plain stream header with the described members, then the packets).
std::vector<uint8_t> BuildVoiceFile(const SpeexPackets& packets, const VoiceFileSpec& spec);
// The file of a header as given (its packet buffer follows it), for fixtures with odd members.
std::vector<uint8_t> SerializeVoiceFile(VoiceData& voice);
// Enciphers (or deciphers) a packet of the given index in place, as the format asks.
void EncipherVoicePacket(std::vector<uint8_t>& packet, int32_t index);

// The demo's line: wideband 16 kHz, quality 8, 1.5 s of 330 Hz at amplitude 0.4 (75 packets).
SpeexPackets DemoLinePackets();
// Its German twin: the same line at 392 Hz.
SpeexPackets DemoLineGermanPackets();
constexpr float kDemoLineSeconds = 1.5f;
constexpr double kDemoLineFrequency = 330.0;
constexpr double kDemoLineGermanFrequency = 392.0;

bool WriteBytesFile(const std::string& path, const std::vector<uint8_t>& bytes);
