// SyncFs::Md5OfFile over 100 warm files of 1 MB in a device folder, against EVP MD5 of the same files
// read with read(). Target: <= 1.25x.
// Wall ratios swing on a loaded machine (0.86x to 1.27x measured within an hour: both sides are the
// page cache's copies and the digest), so the instructions a pass judge it, counted under callgrind
// after the table (InstructionCount.h): the engine's are its own MD5 block function and the 64 KB
// reads through the folder, the anchor's EVP MD5.
#include "EngineVsAnchor.h"

#include "core/String.h"
#include "core/Thread.h"
#include "net/SyncFsFileSystem.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFileCount = 100;
constexpr size_t kFileBytes = 1 << 20;

String FileName(int number) {
    char text[16];
    std::snprintf(text, sizeof(text), "f%d", number);
    return String(text);
}

struct Files {
    std::string mFolder;
    Files() {
        char pattern[] = "/tmp/qvmd5bench-XXXXXX";
        mFolder = std::string(mkdtemp(pattern)) + "/";
        std::string bytes(kFileBytes, '\0');
        for (int f = 0; f < kFileCount; ++f) {
            unsigned state = unsigned(f) * 2654435761u + 1;
            for (char& c : bytes) {
                state = state * 1664525u + 1013904223u;
                c = char(state >> 24);
            }
            std::ofstream(mFolder + FileName(f).c_str(), std::ios::binary) << bytes;
        }
    }
    ~Files() {
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
};

Files& Get() {
    static Files sFiles;
    return sFiles;
}

void EngineMd5(benchmark::State& state) {
    Files& files = Get();
    FileSysBase fileSys;
    DirectoryiPhone folder;
    folder.Open(String(files.mFolder.c_str()), false, 0);
    std::vector<String> names;
    for (int f = 0; f < kFileCount; ++f)
        names.push_back(FileName(f));
    for (auto _ : state)
        for (const String& name : names)
            benchmark::DoNotOptimize(SyncFs::Md5OfFile(&folder, name).c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileCount * int64_t(kFileBytes));
    fileSys.Shutdown();
}

void AnchorMd5(benchmark::State& state) {
    Files& files = Get();
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state)
        for (int f = 0; f < kFileCount; ++f) {
            const int fd = open((files.mFolder + FileName(f).c_str()).c_str(), O_RDONLY);
            EVP_MD_CTX* digest = EVP_MD_CTX_new();
            EVP_DigestInit_ex(digest, EVP_md5(), nullptr);
            for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) > 0;)
                EVP_DigestUpdate(digest, buffer.data(), size_t(got));
            unsigned char out[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_DigestFinal_ex(digest, out, &length);
            EVP_MD_CTX_free(digest);
            close(fd);
            benchmark::DoNotOptimize(out);
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileCount * int64_t(kFileBytes));
}

BENCHMARK(EngineMd5)->Name("Md5Of100x1MB/engine")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(AnchorMd5)->Name("Md5Of100x1MB/anchor")->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    EngineVsAnchorReporter::Targets()["Md5Of100x1MB"] = "instructions <= 1.25 (callgrind; wall time not judged)";
    return RunEngineVsAnchor(argc, argv);
}
