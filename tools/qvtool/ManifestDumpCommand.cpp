// qvtool manifest-dump: a cloud file system's manifest as the engine reads it.
//   manifest-dump FILE                reads FILE (a Meta/<name>.json, or one saved from the service)
//   manifest-dump --archive A NAME    reads entry NAME of the archive A
//   manifest-dump --home DIR NAME     reads NAME from the device folder DIR
// Prints whether the manifest is valid (parsed, and every entry passes the name, digest and address
// checks), its fsk, total and entries in document order, then the digest chains in digest order
// (the head first: the entry that takes a shared content last). Exits 0 for a valid manifest, 1 for
// an invalid or unreadable one, 2 for a bad command line.
#include "tools/qvtool/QvToolCommands.h"

#include "core/FileMemory.h"
#include "core/String.h"
#include "net/SyncFsManifest.h"
#include "resource/DirectoryiPhone.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

namespace {

int ManifestDumpUsage() {
    std::fprintf(stderr, "usage: qvtool manifest-dump FILE\n"
                         "       qvtool manifest-dump --archive ARCHIVE NAME\n"
                         "       qvtool manifest-dump --home DIR NAME\n");
    return 2;
}

// NAME of the device folder DIR, opened as the engine opens it.
bool ReadHomeBytes(const char* home, const char* name, std::vector<uint8_t>& bytes) {
    DirectoryiPhone folder;
    if (!folder.Open(String(home), false, 0))
        return false;
    FileInterface* file = folder.OpenFile(String(name), FileInterface::kModeRead);
    if (!file)
        return false;
    bytes.resize(size_t(file->GetSize()));
    const int32_t got = bytes.empty() ? 0 : file->Read(bytes.data(), int32_t(bytes.size()));
    folder.CloseFile(file);
    return got == int32_t(bytes.size());
}

} // namespace

void QvToolManifestDumpPrint(FILE* out, const char* name, const std::vector<uint8_t>& bytes) {
    FileMemory file;
    if (!bytes.empty())
        file.Write(bytes.data(), int32_t(bytes.size()));
    file.Seek(0, FileInterface::kSeekStart);
    SyncFs::Manifest manifest;
    manifest.Parse(&file);
    std::fprintf(out, "%s: manifest %s, fsk \"%s\", total %d, %d entries\n", name,
                 manifest.mbValid ? "valid" : "invalid", manifest.mFsk.c_str(), int(manifest.mTotal),
                 manifest.GetEntryCount());
    for (size_t i = 0; i < manifest.mFiles.size(); ++i) {
        const SyncFs::FileInfo& entry = *manifest.mFiles[i];
        std::fprintf(out, "  entry %d \"%s\" %" PRId64 " bytes md5 %s url %s\n", int(i), entry.mName.c_str(),
                     entry.mContentLength, entry.mMd5.c_str(), entry.mUrl.c_str());
    }
    for (const auto& [md5, head] : manifest.mMd5Index) {
        std::fprintf(out, "  md5 %s:", md5.c_str());
        for (const SyncFs::FileInfo* entry = head; entry; entry = entry->mpNextSameMd5)
            std::fprintf(out, "%s \"%s\"", entry == head ? "" : " ->", entry->mName.c_str());
        std::fprintf(out, "\n");
    }
}

int QvToolManifestDumpTo(FILE* out, int argc, char** argv) {
    const char* path = nullptr;
    const char* archivePath = nullptr;
    const char* homePath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--archive") == 0 && i + 1 < argc && !archivePath && !homePath)
            archivePath = argv[++i];
        else if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc && !archivePath && !homePath)
            homePath = argv[++i];
        else if (!path && argv[i][0] != '-')
            path = argv[i];
        else
            return ManifestDumpUsage();
    }
    if (!path)
        return ManifestDumpUsage();
    QvToolConsole console;
    std::vector<uint8_t> bytes;
    const bool found =
        homePath ? ReadHomeBytes(homePath, path, bytes) : QvToolReadSourceBytes(archivePath, path, bytes);
    if (!found) {
        std::fprintf(stderr, "qvtool manifest-dump: cannot read \"%s\"\n", path);
        return 1;
    }
    QvToolManifestDumpPrint(out, path, bytes);
    FileMemory file;
    if (!bytes.empty())
        file.Write(bytes.data(), int32_t(bytes.size()));
    file.Seek(0, FileInterface::kSeekStart);
    SyncFs::Manifest manifest;
    return manifest.Parse(&file) ? 0 : 1;
}

int QvToolManifestDump(int argc, char** argv) { return QvToolManifestDumpTo(stdout, argc, argv); }
