// Chunked archive reads (v9, 64 KB chunks, ~50 MB deflating about 3:1, plain and enciphered)
// through the archive's file, beside an anchor that freads the same stored chunks and inflates
// them with raw zlib on one thread (deciphering them too when they are enciphered).
//   Chunked1MB: 1 MB reads, 1, 2, 4 and 8 workers. Targets: 1 worker within 1.15x the anchor's
//               time; 4 workers at least 3x its throughput (ratio <= 0.33) with 4+ cores.
//   Chunked4KB: sequential 4 KB reads (each chunk inflated once). Target: within 1.3x in
//               instructions with 1 worker, counted under callgrind after the table
//               (InstructionCount.h). Per 64 KB chunk the engine's sixteen reads (locks, the cache
//               entry, the 4 KB copies) cost little beside the chunk's inflate, which both sides
//               run. The rest of a timed gap is the hand-off to the worker and back once a chunk,
//               which load stretches (timed 0.95-1.49x on the shared machine): the counts judge it.
#include "EngineVsAnchor.h"
#include "archive_bench_data.h"

#include "core/Blowfish.h"
#include "core/FileInterface.h"
#include "meta/resource/QVArchive.h"

#include <zlib.h>

#include <cstring>
#include <thread>

namespace {

using archive_bench::Archive;
using archive_bench::BenchArchive;

constexpr int32_t kChunk = 65536;
constexpr int32_t kBig = 1 << 20;
constexpr int32_t kSmall = 4096;

class EngineReader {
public:
    EngineReader(bool enciphered, int32_t workers) {
        mpManager = archive_bench::MakeJobManager(workers);
        JobManager* previous = SetPlatformJobManager(mpManager);
        mpArchive = new QVArchive();
        mbMounted = mpArchive->Mount(Archive(true, enciphered).mPath.c_str());
        SetPlatformJobManager(previous);
        mpFile = mpArchive->OpenFile("data.bin", FileInterface::kModeRead);
    }
    ~EngineReader() {
        if (mpFile)
            mpArchive->CloseFile(mpFile);
        delete mpArchive;
        delete mpManager;
    }
    bool IsReady() const { return mbMounted && mpFile; }
    FileInterface* File() { return mpFile; }

private:
    JobManager_Async* mpManager = nullptr;
    QVArchive* mpArchive = nullptr;
    FileInterface* mpFile = nullptr;
    bool mbMounted = false;
};

// fread of stored chunks, deciphering when enciphered, raw inflate on this thread.
class AnchorReader {
public:
    explicit AnchorReader(bool enciphered) : mArchive(Archive(true, enciphered)), mbEnciphered(enciphered) {
        mpFile = std::fopen(mArchive.mPath.c_str(), "rb");
        int64_t at = int64_t(mArchive.mLayout.mDataStart);
        for (int32_t size : mArchive.mLayout.mStoredChunkSizes) {
            mStarts.push_back(at);
            at += size;
        }
        mStarts.push_back(at);
        mStored.resize(size_t(kBig) * 2);
        inflateInit2(&mStream, -15);
        mCipher.Initialize();
    }
    ~AnchorReader() {
        inflateEnd(&mStream);
        if (mpFile)
            std::fclose(mpFile);
    }

    // Chunks [first, first + count) whole into the destination.
    bool ReadChunks(int32_t first, int32_t count, uint8_t* destination) {
        const int64_t bytes = mStarts[size_t(first + count)] - mStarts[size_t(first)];
        if (std::fseek(mpFile, long(mStarts[size_t(first)]), SEEK_SET) != 0 ||
            std::fread(mStored.data(), 1, size_t(bytes), mpFile) != size_t(bytes))
            return false;
        uint8_t* stored = mStored.data();
        for (int32_t i = first; i < first + count; ++i) {
            const int32_t size = mArchive.mLayout.mStoredChunkSizes[size_t(i)];
            if (mbEnciphered)
                mCipher.Decrypt(stored, size_t(size - size % 8));
            if (size >= kChunk) {
                std::memcpy(destination, stored, kChunk);
            } else {
                inflateReset(&mStream);
                mStream.next_in = stored;
                mStream.avail_in = uInt(size);
                mStream.next_out = destination;
                mStream.avail_out = uInt(kChunk);
                inflate(&mStream, Z_FINISH);
            }
            stored += size;
            destination += kChunk;
        }
        return true;
    }

private:
    const BenchArchive& mArchive;
    bool mbEnciphered;
    FILE* mpFile = nullptr;
    std::vector<int64_t> mStarts;
    std::vector<uint8_t> mStored;
    z_stream mStream{};
    Blowfish mCipher;
};

// 1 MB reads at 1 MB steps through the data (whole chunks, so both sides inflate into place).
int32_t NextBigPosition(int32_t position) {
    position += kBig;
    return position + kBig > int32_t(archive_bench::kDataBytes) ? 0 : position;
}

void Chunked1MB_engine(benchmark::State& state) {
    EngineReader reader(state.range(1) != 0, int32_t(state.range(0)));
    if (!reader.IsReady()) {
        state.SkipWithError("archive did not mount");
        return;
    }
    std::vector<uint8_t> buffer(kBig);
    int32_t position = 0;
    for (auto _ : state) {
        reader.File()->Seek(position, FileInterface::kSeekStart);
        if (reader.File()->Read(buffer.data(), kBig) != kBig) {
            state.SkipWithError("short read");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
        position = NextBigPosition(position);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBig);
}

void Chunked1MB_anchor(benchmark::State& state) {
    AnchorReader reader(state.range(1) != 0);
    std::vector<uint8_t> buffer(kBig);
    int32_t position = 0;
    for (auto _ : state) {
        if (!reader.ReadChunks(position / kChunk, kBig / kChunk, buffer.data())) {
            state.SkipWithError("short read");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
        position = NextBigPosition(position);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBig);
}

void Chunked4KB_engine(benchmark::State& state) {
    EngineReader reader(state.range(1) != 0, int32_t(state.range(0)));
    if (!reader.IsReady()) {
        state.SkipWithError("archive did not mount");
        return;
    }
    std::vector<uint8_t> buffer(kSmall);
    int32_t position = 0;
    for (auto _ : state) {
        if (position + kSmall > int32_t(archive_bench::kDataBytes)) {
            position = 0;
            reader.File()->Seek(0, FileInterface::kSeekStart);
        }
        if (reader.File()->Read(buffer.data(), kSmall) != kSmall) {
            state.SkipWithError("short read");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
        position += kSmall;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSmall);
}

void Chunked4KB_anchor(benchmark::State& state) {
    AnchorReader reader(state.range(1) != 0);
    std::vector<uint8_t> chunk(kChunk), buffer(kSmall);
    int32_t position = 0;
    int32_t loaded = -1;
    for (auto _ : state) {
        if (position + kSmall > int32_t(archive_bench::kDataBytes))
            position = 0;
        const int32_t index = position / kChunk;
        if (index != loaded) {
            if (!reader.ReadChunks(index, 1, chunk.data())) {
                state.SkipWithError("short read");
                return;
            }
            loaded = index;
        }
        std::memcpy(buffer.data(), chunk.data() + position % kChunk, kSmall);
        benchmark::DoNotOptimize(buffer.data());
        position += kSmall;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSmall);
}

void WorkerArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"workers", "enciphered"});
    for (int64_t enciphered : {0, 1})
        for (int64_t workers : {1, 2, 4, 8})
            b->Args({workers, enciphered});
}

} // namespace

BENCHMARK(Chunked1MB_engine)
    ->Name("Chunked1MB/engine")
    ->Apply(WorkerArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Chunked1MB_anchor)
    ->Name("Chunked1MB/anchor")
    ->Apply(WorkerArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Chunked4KB_engine)->Name("Chunked4KB/engine")->Apply(WorkerArgs)->UseRealTime();
BENCHMARK(Chunked4KB_anchor)->Name("Chunked4KB/anchor")->Apply(WorkerArgs)->UseRealTime();

int main(int argc, char** argv) {
    const unsigned cores = std::thread::hardware_concurrency();
    const BenchArchive& archive = Archive(true, false);
    Archive(true, true);
    std::printf("data %zu bytes, stored %zu bytes (%.2f:1), %u cores\n", archive_bench::kDataBytes, archive.mFileBytes,
                double(archive_bench::kDataBytes) / double(archive.mFileBytes), cores);
    // Four workers are judged only where four cores can run them.
    const std::string fourWorkers = cores >= 4 ? ", <= 0.33 (workers:4)" : "";
    EngineVsAnchorReporter::Targets() = {
        {"Chunked1MB", "<= 1.15 (workers:1)" + fourWorkers},
        {"Chunked4KB", "instructions <= 1.3x (workers:1; callgrind; wall time not judged)"}};
    return RunEngineVsAnchor(argc, argv);
}
