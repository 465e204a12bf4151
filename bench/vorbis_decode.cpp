// Ogg Vorbis through the audio kit: 10 s of mono 48 kHz music (the project's encoder, quality 0.6)
// opened from memory and played to its end on the null sink under a stepped clock, as a stream
// (decoded as mixed) and as a sample (decoded whole at its open, then mixed), against libvorbisfile
// alone reading the same bytes from memory with ov_read.
// Every case runs five repetitions of at least 2 s in turn with the others' (one play is about ten
// milliseconds, so a shorter run holds only a few dozen); the fastest stands. Runs are counted in
// wall time: the sample decodes on the kit's worker, so the engine's thread alone would run it far
// longer than its anchor.
// Beyond the decode, the kit mixes every sample into the sink's 16-bit block each frame, which its
// anchor does not. A sample also decodes whole on the worker into one resident buffer (about 1 MB
// here, more than a core's second-level cache), which the mix then reads back, mostly from the
// worker's core: its open and decode alone run about 1.03x the anchor, the reading back adds about
// 0.2 ms a play over the stream's mix of a window that stays in the first-level cache. Hence the
// sample's aim, 1.2x: nine runs on two cores gave a median of 1.12 (1.04 to 1.16, a busy spell
// aside), one core 1.10.
// Profile (callgrind instructions of one play, the worker's open and decode counted): the decode is
// libvorbisfile's on both sides, the kit's mix less than 1 % more. Timed ratios follow the load and
// the worker's core (Sample 1.47x and Stream 1.24x in one table, 1.22x and 0.84x in another run, whose
// two anchors, the same work, were 7.4 and 9.0 ms), so both rows are judged by their instructions,
// counted under callgrind (every thread's) after the table (InstructionCount.h).
#include "EngineVsAnchor.h"

#include "platform/host/HostAudioSinks.h"
#include "platform/host/audiokit/AudioKit.h"
#include "tools/audio_tools/ToneSynth.h"
#include "tools/audio_tools/VorbisEncoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kSeconds = 10;

const std::vector<uint8_t>& Music() {
    static const std::vector<uint8_t> bytes = [] {
        ToneSpec spec = DemoMusicSpec();
        const std::vector<ToneNote> loop = spec.mNotes;
        for (int32_t i = 1; i < kSeconds; ++i)
            spec.mNotes.insert(spec.mNotes.end(), loop.begin(), loop.end());
        return EncodeOggVorbis(SynthesizeTones(spec), 1, spec.mSampleRate);
    }();
    return bytes;
}

double gClock = 0.0;
double StepClock(void*) { return gClock; }

// One kit for every run, on the null sink under a clock the runs step.
AudioKit::System* Kit() {
    static AudioKit::System* kit = [] {
        static NullAudioSink sink;
        AudioKit::System* made = nullptr;
        AudioKit::System::Create(&made);
        made->Init(AudioKit::kMaxChannels, &sink, &StepClock, nullptr);
        return made;
    }();
    return kit;
}

// One play of the music to its end: open, play, update frame by frame until the channel ends.
void PlayThroughKit(bool stream) {
    AudioKit::System* kit = Kit();
    AudioKit::CreateInfo info;
    info.mMemory = Music().data();
    info.mMemoryLength = uint32_t(Music().size());
    AudioKit::Sound* sound = nullptr;
    const uint32_t mode = AudioKit::kModeOpenMemory | AudioKit::kModeLoopOff;
    if (stream)
        kit->CreateStream("", mode, &info, &sound);
    else
        kit->CreateSound("", mode, &info, &sound);
    kit->WaitForOpens();
    AudioKit::Channel channel;
    kit->PlaySound(sound, false, &channel);
    bool playing = true;
    for (int32_t frame = 0; playing && frame < (kSeconds + 1) * 60; ++frame) {
        gClock += 1.0 / 60.0;
        kit->Update();
        channel.IsPlaying(&playing);
    }
    sound->Release();
}

void StreamEngine(benchmark::State& state) {
    for (auto _ : state)
        PlayThroughKit(true);
}

void SampleEngine(benchmark::State& state) {
    for (auto _ : state)
        PlayThroughKit(false);
}

struct MemoryReader {
    const std::vector<uint8_t>* mpBytes;
    size_t mAt = 0;
    static size_t Read(void* out, size_t size, size_t count, void* user) {
        auto* reader = static_cast<MemoryReader*>(user);
        const size_t left = reader->mpBytes->size() - reader->mAt;
        const size_t take = std::min(left, size * count);
        std::memcpy(out, reader->mpBytes->data() + reader->mAt, take);
        reader->mAt += take;
        return size ? take / size : 0;
    }
};

void Anchor(benchmark::State& state) {
    std::vector<char> pcm(4096);
    for (auto _ : state) {
        MemoryReader reader{&Music()};
        ov_callbacks callbacks{&MemoryReader::Read, nullptr, nullptr, nullptr};
        OggVorbis_File file;
        ov_open_callbacks(&reader, &file, nullptr, 0, callbacks);
        int section = 0;
        while (ov_read(&file, pcm.data(), int(pcm.size()), 0, 2, 1, &section) > 0)
            benchmark::DoNotOptimize(pcm.data());
        ov_clear(&file);
    }
}

} // namespace

BENCHMARK(StreamEngine)->Name("Stream/engine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Anchor)->Name("Stream/anchor")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SampleEngine)->Name("Sample/engine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Anchor)->Name("Sample/anchor")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["Stream"] = "instructions <= 1.1x (callgrind; wall time not judged)";
    EngineVsAnchorReporter::Targets()["Sample"] = "instructions <= 1.2x (callgrind; wall time not judged)";
    // Five repetitions of at least 2 s of each case in turn with the others' (flags given on the
    // command line still win); the fastest stands, so a busy spell of the machine falls on both sides
    // of a ratio.
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv, "2");
    return RunEngineVsAnchor(int(args.size()), args.data());
}
