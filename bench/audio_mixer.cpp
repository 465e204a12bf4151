// The audio kit's mixer on one 1,024-sample block (21.3 ms at 48 kHz), through System::MixPulled
// as a device thread would call it.
// (a) "Mix24": 24 looping channels of 16-bit 48 kHz samples in 4 groups under the master.
//     Anchor: a float loop out += g × in over 24 buffers (g the channel's whole gain), clamped to
//     16 bits. Target: at most 1.3x.
// (b) "Mix24Resampled": the same with 12 of the channels 16 kHz sources at pitch 1.5 (24 kHz),
//     linearly interpolated. Anchor: the same loop, the 12 with linear interpolation over 32.32
//     fixed-point positions. Target: at most 1.5x, and at most 0.5 % of the block's 21.3 ms (the
//     "block_share_pct" counter of the engine case).
#include "EngineVsAnchor.h"

#include "platform/host/audiokit/AudioKit.h"
#include "tools/audio_tools/WavFileWriter.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Both sides get the same seeded noise and gains. MixEngine wraps the sources in WAV images, plays
// them as looping channels and times MixPulled, while MixAnchor sums the raw samples itself.
// Sources, GroupGain, ChannelVolume and Resampled are shared, so a change there reaches both sides
// alike. Setup stays outside the timed loops, and positions carry on from one iteration to the
// next, so loop wraps are part of the measured work.
constexpr int32_t kBlock = 1024;
constexpr int32_t kChannels = 24;
constexpr double kBlockNs = 1e9 * kBlock / AudioKit::kOutputRate;

// Start opens no device and launches no thread: the benchmark loop stands in for the device and
// asks for the blocks itself.
class BenchSink final : public AudioKit::Sink {
public:
    bool Pulls() const override { return true; }
    bool Start(AudioKit::System*) override { return true; }
    void Stop() override {}
    const char* Describe() const override { return "bench"; }
};

// The unsigned arithmetic wraps, so a seed gives the same samples on every run. The upper 16 bits
// modulo 4001, less 2000, lie between -2000 and 2000.
std::vector<int16_t> Noise(size_t n, uint32_t seed) {
    std::vector<int16_t> out(n);
    for (int16_t& s : out) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<int16_t>((seed >> 16) % 4001) - 2000;
    }
    return out;
}

float GroupGain(int32_t channel) { return 0.4f + 0.1f * static_cast<float>(channel % 4); }
float ChannelVolume(int32_t channel) { return 0.5f + 0.02f * static_cast<float>(channel); }
bool Resampled(bool resample, int32_t channel) { return resample && channel % 2 == 1; }

struct Source {
    std::vector<int16_t> mSamples;
    int32_t mRate;
};

std::vector<Source> Sources(bool resample) {
    std::vector<Source> sources;
    for (int32_t c = 0; c < kChannels; ++c) {
        int32_t rate = Resampled(resample, c) ? 16000 : 48000;
        // The 37 extra samples per channel give the sources different lengths, so their loops do
        // not wrap together: channel 2 has 48,074 samples, channel 3 has 16,111.
        sources.push_back({Noise(static_cast<size_t>(rate) + 37u * static_cast<size_t>(c), 7u + c), rate});
    }
    return sources;
}

void MixEngine(benchmark::State& state, bool resample) {
    BenchSink sink;
    AudioKit::System* system = nullptr;
    if (AudioKit::System::Create(&system) != AudioKit::Result::eOk ||
        system->Init(kChannels, &sink) != AudioKit::Result::eOk)
        std::abort();
    AudioKit::ChannelGroup* groups[4];
    for (AudioKit::ChannelGroup*& group : groups)
        system->CreateChannelGroup("g", &group);
    std::vector<Source> sources = Sources(resample);
    std::vector<std::vector<uint8_t>> files;
    std::vector<AudioKit::Sound*> sounds;
    for (int32_t c = 0; c < kChannels; ++c) {
        files.push_back(BuildWavFile16(sources[c].mSamples, 1, static_cast<uint32_t>(sources[c].mRate)));
        AudioKit::CreateInfo info;
        // Growing the outer vector moves the inner ones, which keep their heap buffers, so
        // pointers handed out in earlier rounds stay valid.
        info.mMemory = files.back().data();
        info.mMemoryLength = static_cast<uint32_t>(files.back().size());
        AudioKit::Sound* sound = nullptr;
        system->CreateSound(nullptr, AudioKit::kModeOpenMemory, &info, &sound);
        sounds.push_back(sound);
    }
    system->WaitForOpens();
    for (int32_t g = 0; g < 4; ++g)
        groups[g]->SetVolume(GroupGain(g));
    for (int32_t c = 0; c < kChannels; ++c) {
        AudioKit::Channel channel;
        // Started paused, so group, volume, loop count and frequency are all set before the
        // channel can contribute to a block.
        system->PlaySound(sounds[c], true, &channel);
        channel.SetChannelGroup(groups[c % 4]);
        channel.SetVolume(ChannelVolume(c));
        channel.SetLoopCount(-1);
        if (Resampled(resample, c))
            channel.SetFrequency(16000.0f * 1.5f);
        channel.SetPaused(false);
    }
    int16_t block[kBlock];
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        system->MixPulled(block, kBlock);
        benchmark::DoNotOptimize(block);
    }
    // Taken by hand because the share counter below needs the elapsed time inside this function;
    // read before the checks and releases so they are not counted.
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    int32_t playing = 0;
    system->GetChannelsPlaying(&playing);
    // A channel that had stopped would make the mix cheaper and the comparison with the anchor
    // meaningless.
    if (playing != kChannels)
        state.SkipWithError("a channel ended");
    // Sounds go before their system, and both before the sink and the WAV images, which are locals
    // that die at the end of the function.
    for (AudioKit::Sound* sound : sounds)
        sound->Release();
    system->Release();
    // The share of the block's own duration that mixing it takes, in percent.
    state.counters["block_share_pct"] = 100.0 * ns / static_cast<double>(state.iterations()) / kBlockNs;
}

void MixAnchor(benchmark::State& state, bool resample) {
    std::vector<Source> sources = Sources(resample);
    // Positions are 32.32 fixed point: the sample index in the upper half, the fraction in the
    // lower.
    std::vector<uint64_t> positions(kChannels, 0);
    std::vector<float> acc(kBlock);
    int16_t block[kBlock];
    const uint64_t one = 1ull << 32;
    for (auto _ : state) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int32_t c = 0; c < kChannels; ++c) {
            const std::vector<int16_t>& in = sources[c].mSamples;
            const uint64_t length = in.size();
            const float g = GroupGain(c % 4) * ChannelVolume(c);
            uint64_t& at = positions[c];
            if (!Resampled(resample, c)) {
                int32_t done = 0;
                while (done < kBlock) {
                    uint64_t index = at >> 32;
                    // A run ends at the block's end or the source's, whichever comes first.
                    // Channel 0 (48,000 samples) stands at 47,104 after 46 blocks, so the next
                    // block takes 896 samples, wraps to 0 and takes 128 more.
                    int32_t m = static_cast<int32_t>(std::min<uint64_t>(kBlock - done, length - index));
                    for (int32_t j = 0; j < m; ++j)
                        acc[done + j] += g * static_cast<float>(in[index + j]);
                    done += m;
                    at = ((index + m) % length) << 32;
                }
            } else {
                const uint64_t step = one / 2; // 24 kHz of 48 kHz
                for (int32_t j = 0; j < kBlock; ++j) {
                    uint64_t index = at >> 32;
                    float frac = static_cast<float>(at & (one - 1)) * (1.0f / 4294967296.0f);
                    // On the last sample b falls back to a, so the read stays inside the source.
                    float a = in[index], b = in[index + 1 < length ? index + 1 : index];
                    acc[j] += g * (a + frac * (b - a));
                    at += step;
                    // Subtracting the length keeps the fraction, and one subtraction is enough
                    // because a step is only half a sample.
                    if ((at >> 32) >= length)
                        at -= length << 32;
                }
            }
        }
        for (int32_t j = 0; j < kBlock; ++j) {
            // The clamp must precede the narrowing to 16 bits. With these gains (about 9.7 in sum)
            // and samples up to 2000 the mix stays below about 19,400, so it costs time but
            // changes nothing.
            float v = acc[j] < -32768.0f ? -32768.0f : acc[j] > 32767.0f ? 32767.0f : acc[j];
            block[j] = static_cast<int16_t>(std::lrint(v));
        }
        benchmark::DoNotOptimize(block);
    }
}

void Mix24Engine(benchmark::State& state) { MixEngine(state, false); }
void Mix24Anchor(benchmark::State& state) { MixAnchor(state, false); }
void Mix24ResampledEngine(benchmark::State& state) { MixEngine(state, true); }
void Mix24ResampledAnchor(benchmark::State& state) { MixAnchor(state, true); }

} // namespace

BENCHMARK(Mix24Engine)->Name("Mix24/engine");
BENCHMARK(Mix24Anchor)->Name("Mix24/anchor");
BENCHMARK(Mix24ResampledEngine)->Name("Mix24Resampled/engine");
BENCHMARK(Mix24ResampledAnchor)->Name("Mix24Resampled/anchor");

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["Mix24"] = "<= 1.3x";
    EngineVsAnchorReporter::Targets()["Mix24Resampled"] = "<= 1.5x; block_share_pct <= 0.5 (% of the block's 21.3 ms)";
    return RunEngineVsAnchor(argc, argv);
}
