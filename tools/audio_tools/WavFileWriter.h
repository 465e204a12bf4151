#pragma once
// RIFF WAVE bytes for the audio kit's tests, fuzz seeds and benchmarks. The spec's fields are
// written as given, so odd files (a wrong alignment, a data chunk past the end) are one field away.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct WavFileSpec {
    uint16_t mFormatTag = 1; // 1 PCM, 3 float
    uint16_t mChannels = 1;
    uint32_t mSampleRate = 48000;
    uint16_t mBitsPerSample = 16;
    uint16_t mBlockAlign = 0;       // 0: channels × bits / 8
    int64_t mDeclaredDataSize = -1; // -1: the data's real size
    bool mbWriteFmt = true;
    bool mbWriteData = true;
    // Chunks written between "fmt " and "data" (id, body).
    std::vector<std::pair<std::string, std::vector<uint8_t>>> mExtraChunks;
};

// The file around the given sample bytes (already in the spec's format, little-endian).
std::vector<uint8_t> BuildWavFile(const WavFileSpec& spec, const std::vector<uint8_t>& data);
// 16-bit PCM of interleaved samples.
std::vector<uint8_t> BuildWavFile16(const std::vector<int16_t>& samples, uint16_t channels, uint32_t sampleRate);
