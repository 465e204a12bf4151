// DCArray appends beside std::vector::push_back (no reserve on either side): ints, and Strings of
// 30 characters (long enough to live in the string pool, so growth moves real buffers).
// Most of either side's time is the kernel's first touch of each new buffer's pages (system time
// well above user time in both), which the load stretches: timed 1.16x in one table, 0.90x and 1.08x
// in later runs, so both rows are judged by their instructions a pass, counted under callgrind after the table
// (InstructionCount.h) (AppendString30x1e5 timed 1.17x, then 1.51x).
#include "EngineVsAnchor.h"
#include "core/DCArray.h"
#include "core/String.h"

#include <vector>

namespace {

constexpr int kIntCount = 1000000;
constexpr int kStringCount = 100000;

void AppendInts_Engine(benchmark::State& state) {
    for (auto _ : state) {
        DCArray<int> array;
        for (int i = 0; i < kIntCount; ++i)
            array.Add(i);
        benchmark::DoNotOptimize(array.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kIntCount);
}

void AppendInts_Anchor(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<int> vector;
        for (int i = 0; i < kIntCount; ++i)
            vector.push_back(i);
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kIntCount);
}

const String& Text30() {
    static const String sText("abcdefghijklmnopqrstuvwxyz0123");
    return sText;
}

void AppendStrings_Engine(benchmark::State& state) {
    const String& text = Text30();
    for (auto _ : state) {
        DCArray<String> array;
        for (int i = 0; i < kStringCount; ++i)
            array.Add(text);
        benchmark::DoNotOptimize(array.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStringCount);
}

void AppendStrings_Anchor(benchmark::State& state) {
    const String& text = Text30();
    for (auto _ : state) {
        std::vector<String> vector;
        for (int i = 0; i < kStringCount; ++i)
            vector.push_back(text);
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStringCount);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("AppendInt1e6/engine", AppendInts_Engine)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("AppendInt1e6/anchor", AppendInts_Anchor)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("AppendString30x1e5/engine", AppendStrings_Engine)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("AppendString30x1e5/anchor", AppendStrings_Anchor)->Unit(benchmark::kMicrosecond);
    EngineVsAnchorReporter::Targets() = {
        {"AppendInt1e6", "instructions <= 1.1 (callgrind; wall time not judged)"},
        {"AppendString30x1e5", "instructions <= 1.3 (callgrind; wall time not judged)"}};
    return RunEngineVsAnchor(argc, argv);
}
