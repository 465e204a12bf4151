#pragma once
// Data of the archive benchmarks: ~50 MB of text-like bytes that deflate about 3:1, laid by the
// archive builder into archives in a scratch folder (removed at exit), made once per process.
#include "core/HardwareInfo.h"
#include "core/JobManager.h"
#include "core/JobManager_Async.h"
#include "tools/archive_builder/ArchiveBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace archive_bench {

constexpr size_t kDataBytes = 50u << 20;

// Letters of a 16-symbol alphabet, a fifth of them replaced by short copies from up to 64 bytes
// back: deflate gets about 3:1 out of it.
inline const std::vector<uint8_t>& Data() {
    static const std::vector<uint8_t> sData = [] {
        static const char kLetters[] = "etaoinshrdlucmfw";
        std::vector<uint8_t> data;
        data.reserve(kDataBytes);
        uint32_t state = 0x9E3779B9u;
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state;
        };
        while (data.size() < kDataBytes) {
            const uint32_t r = next();
            if ((r & 1023) < 225 && data.size() > 64) {
                const size_t back = 8 + (r >> 10) % 57;
                const size_t count = 4 + (r >> 20) % 9;
                for (size_t i = 0; i < count && data.size() < kDataBytes; ++i)
                    data.push_back(data[data.size() - back]);
            } else {
                data.push_back(uint8_t(kLetters[(r >> 12) & 15]));
            }
        }
        return data;
    }();
    return sData;
}

struct BenchArchive {
    std::string mPath;
    ArchiveLayout mLayout;
    size_t mFileBytes = 0;
};

inline std::string ScratchFolder() {
    static const std::string sFolder = [] {
        char pattern[] = "/tmp/qvarch_bench.XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp") + "/";
    }();
    return sFolder;
}

// A v9 archive of the data as one entry "data.bin", plain or chunked (64 KB chunks).
inline const BenchArchive& Archive(bool chunked, bool enciphered) {
    static std::map<int, BenchArchive> sArchives;
    const int key = (chunked ? 2 : 0) | (enciphered ? 1 : 0);
    auto it = sArchives.find(key);
    if (it != sArchives.end())
        return it->second;
    ArchiveBuildOptions options;
    options.mbChunked = chunked;
    options.mbEnciphered = enciphered;
    ArchiveBuilder builder(options);
    builder.AddFile("data.bin", Data().data(), Data().size());
    BenchArchive archive;
    const std::vector<uint8_t> bytes = builder.Build(&archive.mLayout);
    archive.mFileBytes = bytes.size();
    archive.mPath = ScratchFolder() + "bench_" + std::to_string(key) + ".qvarch";
    FILE* file = std::fopen(archive.mPath.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", archive.mPath.c_str());
        std::exit(1);
    }
    std::fclose(file);
    static const bool sCleanUp = [] {
        std::atexit([] {
            for (auto& [k, a] : sArchives)
                unlink(a.mPath.c_str());
            rmdir(ScratchFolder().c_str());
        });
        return true;
    }();
    (void)sCleanUp;
    return sArchives.emplace(key, std::move(archive)).first->second;
}

// A job manager with the given number of workers (the hardware facts are faked while it starts).
inline JobManager_Async* MakeJobManager(int32_t workers) {
    static int32_t sWorkers = 1;
    sWorkers = workers;
    const HardwareInfoSource previous =
        SetHardwareInfoSource([](HardwareInfo& info) { info.mProcessorCount = sWorkers; });
    JobManager_Async* manager = new JobManager_Async();
    SetHardwareInfoSource(previous);
    return manager;
}

} // namespace archive_bench
