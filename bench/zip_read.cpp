// Every entry of a deflated zip of about 50 MB, read to its end in 64 KB pieces: through FileZip
// (the zip read through the engine's file system, mounted in a home folder) against minizip over
// its own stdio file functions. Target: engine within 1.1x of the anchor.
// The wall ratio sits near its line on a quiet machine and swings either way on a loaded one (0.73x
// measured), so the instructions a pass over the 48 entries judge it, counted under callgrind after
// the table (InstructionCount.h); zlib's inflate is nearly all of both.
#include "EngineVsAnchor.h"

#include "core/FileInterface.h"
#include "core/Thread.h"
#include "meta/resource/DirectoryZip.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kEntryCount = 48;
constexpr int kEntryBytes = 2 * 1024 * 1024;
constexpr int kPieceBytes = 64 * 1024;

// Text-like bytes that deflate to about half: words from a small vocabulary between random digits.
std::string MakeEntry(unsigned seed) {
    std::string bytes;
    bytes.reserve(kEntryBytes);
    unsigned state = seed * 2654435761u + 1;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    static const char* const kWords[] = {"agent",  "scene", "chore",  "walk",  "mesh",  "light",
                                         "dialog", "prop",  "camera", "sound", "voice", "text"};
    while (bytes.size() < size_t(kEntryBytes)) {
        bytes += kWords[next() % 12];
        for (int i = 0; i < 4; ++i)
            bytes += char('0' + next() % 10);
        bytes += char(33 + next() % 90);
    }
    bytes.resize(kEntryBytes);
    return bytes;
}

struct ZipData {
    std::string mFolder;
    std::string mPath;
    std::vector<std::string> mNames;
    long mZipBytes = 0;

    ZipData() {
        char pattern[] = "/tmp/qvzipbench-XXXXXX";
        mFolder = std::string(mkdtemp(pattern)) + "/";
        mPath = mFolder + "bench.zip";
        zipFile zip = zipOpen(mPath.c_str(), APPEND_STATUS_CREATE);
        for (int i = 0; i < kEntryCount; ++i) {
            const std::string name = "data/entry" + std::to_string(i) + ".bin";
            const std::string bytes = MakeEntry(unsigned(i));
            zip_fileinfo info{};
            zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6);
            zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size()));
            zipCloseFileInZip(zip);
            mNames.push_back(name);
        }
        zipClose(zip, nullptr);
        if (FILE* file = std::fopen(mPath.c_str(), "rb")) {
            std::fseek(file, 0, SEEK_END);
            mZipBytes = std::ftell(file);
            std::fclose(file);
        }
        std::printf("zip: %d entries, %d MB inflated, %.1f MB stored\n", kEntryCount,
                    kEntryCount * kEntryBytes / (1024 * 1024), double(mZipBytes) / (1024 * 1024));
    }
    ~ZipData() {
        unlink(mPath.c_str());
        rmdir(mFolder.c_str());
    }
};

ZipData& Data() {
    static ZipData sData;
    return sData;
}

void EngineRead(benchmark::State& state) {
    ZipData& data = Data();
    FileSysBase fileSys;
    DirectoryiPhone* home = new DirectoryiPhone();
    home->Open(data.mFolder.c_str(), false, FileSys_Directory::kFlagLocationHome);
    fileSys.SetLocationDirectory(FileSysBase::kLocationHome, home);
    fileSys.AddDirectory(home, false);
    DirectoryZip* zip = new DirectoryZip();
    zip->OpenArchive("bench.zip");
    home->AddChild(zip, false);
    std::vector<String> keys;
    for (const auto& entry : zip->GetEntries())
        keys.push_back(entry.first);
    std::vector<char> buffer(kPieceBytes);
    int64_t total = 0;
    for (auto _ : state) {
        for (const String& key : keys) {
            FileInterface* file = zip->OpenFile(key, FileInterface::kModeRead);
            for (int32_t got; (got = file->Read(buffer.data(), kPieceBytes)) > 0;)
                total += got;
            zip->CloseFile(file);
        }
    }
    if (total != int64_t(state.iterations()) * kEntryCount * kEntryBytes)
        state.SkipWithError("engine read the wrong number of bytes");
    state.SetBytesProcessed(total);
    fileSys.Shutdown();
    delete home;
}

void AnchorRead(benchmark::State& state) {
    ZipData& data = Data();
    unzFile zip = unzOpen(data.mPath.c_str());
    std::vector<unz_file_pos> positions;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        positions.emplace_back();
        unzGetFilePos(zip, &positions.back());
    }
    std::vector<char> buffer(kPieceBytes);
    int64_t total = 0;
    for (auto _ : state) {
        for (unz_file_pos& position : positions) {
            unzGoToFilePos(zip, &position);
            unzOpenCurrentFile(zip);
            for (int got; (got = unzReadCurrentFile(zip, buffer.data(), kPieceBytes)) > 0;)
                total += got;
            unzCloseCurrentFile(zip);
        }
    }
    unzClose(zip);
    if (total != int64_t(state.iterations()) * kEntryCount * kEntryBytes)
        state.SkipWithError("anchor read the wrong number of bytes");
    state.SetBytesProcessed(total);
}

BENCHMARK(EngineRead)->Name("ZipRead64K/engine")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(AnchorRead)->Name("ZipRead64K/anchor")->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    EngineVsAnchorReporter::Targets()["ZipRead64K"] = "instructions <= 1.10 (callgrind; wall time not judged)";
    return RunEngineVsAnchor(argc, argv);
}
