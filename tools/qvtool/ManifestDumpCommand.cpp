// qvtool manifest-dump: a cloud file system's manifest as the engine reads it.
//   manifest-dump SOURCE   a Meta/<name>.json, or one saved from the service, opened as a plain file
//                          through the search list and parsed as the cloud file system parses it
// Prints whether the manifest is valid (parsed, and every entry passes the name, digest, address and
// size checks), its fsk, total (the low 32 bits of the sizes' sum) and entries in document order, then the digest
// chains in digest order (the head first: the entry that takes a shared content last). Exits 0 for a valid manifest, 1
// for an invalid or unreadable one (an invalid one still shows what it held), 2 for a bad command line.
#include "tools/qvtool/QvToolCommands.h"

#include "core/FileInterface.h"
#include "core/String.h"
#include "net/SyncFsManifest.h"

#include <cinttypes>

namespace {

void Print(FILE* out, const String& name, const SyncFs::Manifest& manifest) {
    std::fprintf(out, "%s: manifest %s, fsk \"%s\", total %u, %d entries\n", name.c_str(),
                 manifest.mbValid ? "valid" : "invalid", manifest.mFsk.c_str(), unsigned(manifest.mTotal),
                 manifest.GetEntryCount());
    for (size_t i = 0; i < manifest.mFiles.size(); ++i) {
        const SyncFs::FileInfo& entry = *manifest.mFiles[i];
        std::fprintf(out, "  entry %d \"%s\" %" PRId64 " bytes md5 %s url %s\n", int(i), entry.mName.c_str(),
                     entry.mContentLength, entry.mMd5.c_str(), entry.mUrl.c_str());
    }
    for (const auto& chain : manifest.mMd5Index) {
        const SyncFs::FileInfo* head = chain.second;
        std::fprintf(out, "  md5 %s:", head->mMd5.c_str());
        for (const SyncFs::FileInfo* entry = head; entry; entry = entry->mpNextSameMd5)
            std::fprintf(out, "%s \"%s\"", entry == head ? "" : " ->", entry->mName.c_str());
        std::fprintf(out, "\n");
    }
}

} // namespace

int QvToolManifestDumpTo(FILE* out, int argc, char** argv) {
    QvToolSource source("manifest-dump");
    const int opened = QvToolOpenSource(source, argc, argv);
    if (opened != QvToolSource::kExitRead)
        return opened;
    FileInterface* file = source.OpenFile();
    if (!file)
        return QvToolSource::kExitUnreadable;
    SyncFs::Manifest manifest;
    manifest.Parse(file);
    source.CloseFile(file);
    Print(out, source.GetName(), manifest);
    return manifest.mbValid ? QvToolSource::kExitRead : source.Fail("is not a valid manifest");
}

int QvToolManifestDump(int argc, char** argv) { return QvToolManifestDumpTo(stdout, argc, argv); }
