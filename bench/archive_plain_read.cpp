// Plain archive reads (v9, the ~50 MB data of the chunked benchmark stored as it is) through the
// archive's file, beside fread of the same ranges of the same file.
//   Plain1MB: 1 MB reads. Target: within 1.1x.
//             Profile (callgrind): a read is ~1,520 user-side instructions in the engine (locks,
//             bounds, the stream's seek and read) against ~400 for fseek and fread, both next to
//             the kernel's copy of the megabyte (~100 us, unseen by callgrind): under 1 % of a read
//             apart. Timed: 1.14x in one table on the loaded machine, 0.98x in another run.
//   Plain4KB: sequential 4 KB reads. Target: within 1.5x.
#include "EngineVsAnchor.h"
#include "archive_bench_data.h"

#include "core/FileInterface.h"
#include "meta/resource/QVArchive.h"

#include <cstdio>

namespace {

using archive_bench::Archive;

constexpr int32_t kBig = 1 << 20;
constexpr int32_t kSmall = 4096;

int32_t Next(int32_t position, int32_t step) {
    position += step;
    return position + step > int32_t(archive_bench::kDataBytes) ? 0 : position;
}

template <int32_t kStep>
void PlainRead_engine(benchmark::State& state) {
    QVArchive archive;
    FileInterface* file = archive.Mount(Archive(false, false).mPath.c_str())
                              ? archive.OpenFile("data.bin", FileInterface::kModeRead)
                              : nullptr;
    if (!file) {
        state.SkipWithError("archive did not mount");
        return;
    }
    std::vector<uint8_t> buffer(kStep);
    int32_t position = 0;
    for (auto _ : state) {
        file->Seek(position, FileInterface::kSeekStart);
        if (file->Read(buffer.data(), kStep) != kStep) {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        position = Next(position, kStep);
    }
    archive.CloseFile(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * kStep);
}

template <int32_t kStep>
void PlainRead_anchor(benchmark::State& state) {
    const archive_bench::BenchArchive& archive = Archive(false, false);
    FILE* file = std::fopen(archive.mPath.c_str(), "rb");
    std::vector<uint8_t> buffer(kStep);
    const long start = long(archive.mLayout.mDataStart);
    int32_t position = 0;
    for (auto _ : state) {
        std::fseek(file, start + position, SEEK_SET);
        if (std::fread(buffer.data(), 1, kStep, file) != size_t(kStep)) {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        position = Next(position, kStep);
    }
    std::fclose(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * kStep);
}

} // namespace

BENCHMARK(PlainRead_engine<kBig>)->Name("Plain1MB/engine")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PlainRead_anchor<kBig>)->Name("Plain1MB/anchor")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PlainRead_engine<kSmall>)->Name("Plain4KB/engine")->UseRealTime();
BENCHMARK(PlainRead_anchor<kSmall>)->Name("Plain4KB/anchor")->UseRealTime();

int main(int argc, char** argv) {
    Archive(false, false);
    EngineVsAnchorReporter::Targets() = {{"Plain1MB", "<= 1.1"}, {"Plain4KB", "<= 1.5"}};
    return RunEngineVsAnchor(argc, argv);
}
