#pragma once
// ".aud" files for the demo, tests and fuzz seeds: AudioData's serialised header (its own
// serialiser), then the Ogg Vorbis bytes at the header's data offset.
#include <cstdint>
#include <string>
#include <vector>

struct AudFileSpec {
    std::string mFilename; // the header's mFilename
    float mLength = 0.0f;  // seconds
    int32_t mChannels = 1;
    int32_t mSampleRate = 48000;
};

// Empty when the header cannot be written.
std::vector<uint8_t> BuildAudFile(const std::vector<uint8_t>& oggBytes, const AudFileSpec& spec);
// The demo's music loop (ToneSynth's DemoMusicSpec) encoded at quality 0.6, as an ".aud" file.
std::vector<uint8_t> BuildDemoMusicAud();
