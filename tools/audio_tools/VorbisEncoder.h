#pragma once
// Ogg Vorbis bytes of mono or stereo samples, by libvorbisenc in variable-bit-rate mode. The stream's
// serial number is fixed, so the same samples always give the same bytes (archives repeat).
#include <cstdint>
#include <vector>

constexpr int32_t kVorbisStreamSerial = 0x51564131;

// Samples in [-1, 1], interleaved when channels is 2. Empty on an encoder failure.
std::vector<uint8_t> EncodeOggVorbis(const std::vector<float>& samples, int32_t channels, int32_t sampleRate,
                                     float quality = 0.6f, int32_t serial = kVorbisStreamSerial);
