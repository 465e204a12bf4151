// `qvtool archive ls` and `archive cat` of a ".zip": the zip is read as the engine mounts it, through
// DirectoryZip (keys are the lower-cased bare entry names).
#include "tools/qvtool/QvToolCommands.h"

#include "core/FileInterface.h"
#include "meta/resource/DirectoryZip.h"

#include <cstdio>

namespace {

// Lists a zip or copies one of its entries to stdout, and makes both functions reachable from the
// archive command. A static object stores their addresses in the shared handler table during
// static initialisation, so no explicit call is needed. Each function opens its own DirectoryZip
// and returns 0 on success or 1 on failure.
int ListZip(const char* path) {
    QvToolConsole console;
    DirectoryZip zip;
    if (!zip.OpenArchive(path))
        return 1;
    std::printf("zip: %s\n", path);
    for (const String& folder : zip.GetFolders())
        std::printf("folder: %s\n", folder.c_str());
    std::printf("entries: %d\n", int(zip.GetEntries().size()));
    for (const auto& [name, info] : zip.GetEntries())
        std::printf("%12d  %s\n", info.mUncompressedSize, name.c_str());
    return 0;
}

int CatZip(const char* path, const char* name) {
    QvToolConsole console;
    DirectoryZip zip;
    if (!zip.OpenArchive(path))
        return 1;
    FileInterface* file = zip.OpenFile(name, FileInterface::kModeRead);
    if (!file) {
        std::fprintf(stderr, "qvtool archive cat: no entry \"%s\"\n", name);
        return 1;
    }
    char buffer[65536];
    int32_t total = 0;
    bool ok = true;
    for (int32_t got; ok && (got = file->Read(buffer, int32_t(sizeof(buffer)))) > 0; total += got)
        ok = std::fwrite(buffer, 1, size_t(got), stdout) == size_t(got);
    // The loop ends on a result of 0 or less, which alone does not tell the end from a failed
    // read; comparing the total with the entry's size exposes a short one.
    ok = ok && total == file->GetSize();
    zip.CloseFile(file);
    if (!ok)
        std::fprintf(stderr, "qvtool archive cat: reading \"%s\" failed\n", name);
    return ok ? 0 : 1;
}

struct InstallZipHandlers {
    InstallZipHandlers() {
        QvToolZipHandlers& handlers = GetQvToolZipHandlers();
        handlers.mpList = &ListZip;
        handlers.mpCat = &CatZip;
    }
} sInstallZipHandlers;

} // namespace
