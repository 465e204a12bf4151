// Create, copy and destroy Strings beside std::string, by text length class.
#include "EngineVsAnchor.h"
#include "core/String.h"

#include <random>
#include <string>
#include <vector>

namespace {

struct Texts {
    std::vector<std::string> mItems;
};

// 256 texts with lengths in [minLength, maxLength].
const Texts& TextsOf(size_t minLength, size_t maxLength) {
    // Found by linear search on the length range. A returned reference holds until a new range is
    // added, since push_back may move the entries. There is no lock, so one thread at a time may
    // call this.
    static std::vector<std::pair<std::pair<size_t, size_t>, Texts>> cache;
    for (auto& entry : cache)
        if (entry.first == std::make_pair(minLength, maxLength))
            return entry.second;
    Texts t;
    // The seed depends on the range alone, so String and std::string get the same texts.
    std::mt19937 rng(unsigned(minLength * 1000 + maxLength));
    for (int i = 0; i < 256; ++i) {
        // Both ends are included: for 16 to 22, rng() % 7 gives 0 to 6.
        std::string s(minLength + rng() % (maxLength - minLength + 1), ' ');
        for (char& c : s)
            c = char('a' + rng() % 26);
        t.mItems.push_back(s);
    }
    cache.push_back({{minLength, maxLength}, t});
    return cache.back().second;
}

template <class S>
void CreateCopyDestroy(benchmark::State& state) {
    // Shared by the threads of a run. Thread 0 sets it before entering the loop, and the others
    // read it inside.
    static const Texts* texts;
    if (state.thread_index() == 0)
        texts = &TextsOf(size_t(state.range(0)), size_t(state.range(1)));
    // Each thread waits for the texts at the first iteration barrier.
    for (auto _ : state) {
        for (const std::string& text : texts->mItems) {
            // Both strings die at the end of this pass, so the time covers construction, copy and
            // two destructions.
            S made(text.data(), text.size());
            S copy(made);
            benchmark::DoNotOptimize(made.data());
            benchmark::DoNotOptimize(copy.data());
        }
    }
    // Must match the number of texts TextsOf makes.
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}

void Register(const char* caseName, int64_t minLength, int64_t maxLength) {
    for (int threads : {1, 4}) {
        std::string base = caseName;
        benchmark::RegisterBenchmark((base + "/engine").c_str(), CreateCopyDestroy<String>)
            ->Args({minLength, maxLength})
            ->Threads(threads)
            ->UseRealTime();
        benchmark::RegisterBenchmark((base + "/anchor").c_str(), CreateCopyDestroy<std::string>)
            ->Args({minLength, maxLength})
            ->Threads(threads)
            ->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    Register("Short_0_15", 0, 15);
    Register("Mid_16_22", 16, 22);
    Register("Long_23_200", 23, 200);
    EngineVsAnchorReporter::Targets() = {
        {"Short_0_15", "<= 1.0 (1 thread)"}, {"Mid_16_22", "< 1.0 (1 thread)"}, {"Long_23_200", "<= 1.5 (1 thread)"}};
    return RunEngineVsAnchor(argc, argv);
}
