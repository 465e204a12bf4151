/*
 * Makes sine tones as floats, converts them to 16-bit and measures them. SynthesizeTones does the
 * generating; SynthesizeTone wraps a single note in a spec for it. The measuring functions divide
 * 16-bit samples by 32768, so their results compare directly with float amplitudes.
 */
#include "tools/audio_tools/ToneSynth.h"

#include <algorithm>
#include <cmath>

std::vector<float> SynthesizeTones(const ToneSpec& spec) {
    std::vector<float> out;
    const double rate = spec.mSampleRate;
    for (const ToneNote& note : spec.mNotes) {
        const size_t count = size_t(std::llround(note.mSeconds * rate));
        // At least one sample, so an edge time of 0 does not divide by zero below.
        const double edge = std::max(1.0, spec.mEdgeSeconds * rate);
        const double step = 2.0 * M_PI * note.mFrequency / rate;
        for (size_t i = 0; i < count; ++i) {
            // The half-sample offsets make both fades mirror images. A 0.25 s note at 48 kHz has
            // 12000 samples and a 5 ms edge has 240, so the first and last gains are both 0.5 /
            // 240. A note shorter than two edges peaks below full gain.
            const double fromStart = double(i) + 0.5, fromEnd = double(count - i) - 0.5;
            const double gain = std::min({1.0, fromStart / edge, fromEnd / edge});
            out.push_back(float(spec.mAmplitude * gain * std::sin(step * double(i))));
        }
    }
    return out;
}

std::vector<float> SynthesizeTone(int32_t sampleRate, double frequency, double amplitude, double seconds,
                                  double edgeSeconds) {
    ToneSpec spec;
    spec.mSampleRate = sampleRate;
    spec.mAmplitude = amplitude;
    spec.mEdgeSeconds = edgeSeconds;
    spec.mNotes.push_back({frequency, seconds});
    return SynthesizeTones(spec);
}

std::vector<int16_t> ToPcm16(const std::vector<float>& samples) {
    std::vector<int16_t> out(samples.size());
    // 1.0 becomes 32767 and -1.0 becomes -32767; only louder input reaches the clamp.
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = int16_t(std::clamp(std::lround(double(samples[i]) * 32767.0), -32768L, 32767L));
    return out;
}

double RootMeanSquare(const float* samples, size_t count) {
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

double RootMeanSquare(const int16_t* samples, size_t count) {
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double value = samples[i] / 32768.0;
        sum += value * value;
    }
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

double TonePower(const int16_t* samples, size_t count, double frequency, int32_t sampleRate) {
    if (count == 0 || sampleRate <= 0)
        return 0.0;
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / sampleRate);
    double previous = 0.0, beforePrevious = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double current = samples[i] / 32768.0 + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // Squared magnitude from the last two filter states, so the tone's phase hardly matters. A
    // sine of amplitude A gives about A * A / 4: 0.0625 for 0.5.
    const double power =
        previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return power / (double(count) * double(count));
}

ToneSpec DemoMusicSpec() {
    ToneSpec spec;
    spec.mSampleRate = 48000;
    spec.mAmplitude = 0.5;
    spec.mEdgeSeconds = 0.005;
    spec.mNotes = {{440.0, 0.25}, {554.37, 0.25}, {659.26, 0.25}, {880.0, 0.25}};
    return spec;
}
