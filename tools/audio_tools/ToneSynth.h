#pragma once
// Test and demo audio made from plain tones: a sequence of sine notes of one amplitude, each faded
// in and out over short linear edges so that note joins do not click.
#include <cstddef>
#include <cstdint>
#include <vector>

struct ToneNote {
    double mFrequency = 440.0; // Hz; 0 is a rest
    double mSeconds = 0.25;
};

struct ToneSpec {
    int32_t mSampleRate = 48000;
    double mAmplitude = 0.5;     // peak, of full scale 1.0
    double mEdgeSeconds = 0.005; // the fade at each end of each note
    std::vector<ToneNote> mNotes;
};

// The notes one after another, as samples in [-1, 1]; each note lasts round(seconds * rate) samples.
std::vector<float> SynthesizeTones(const ToneSpec& spec);
// One steady tone (with its two edges).
std::vector<float> SynthesizeTone(int32_t sampleRate, double frequency, double amplitude, double seconds,
                                  double edgeSeconds = 0.005);
// Rounded to 16-bit, clamped.
std::vector<int16_t> ToPcm16(const std::vector<float>& samples);
// The root mean square over [first, first + count), in full-scale units.
double RootMeanSquare(const float* samples, size_t count);
double RootMeanSquare(const int16_t* samples, size_t count);
// The power of one frequency over [first, first + count) (the Goertzel filter), normalised by the
// count: a full-scale sine of that frequency gives about 0.25. Finds notes by frequency.
double TonePower(const int16_t* samples, size_t count, double frequency, int32_t sampleRate);

// The demo's music loop: 0.25 s notes of 440, 554.37, 659.26 and 880 Hz at amplitude 0.5, 5 ms edges,
// mono 48 kHz, 1.0 s.
ToneSpec DemoMusicSpec();
