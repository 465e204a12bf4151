/*
 * Opens, copies, renames, deletes and sets permissions of files in a device folder. Names are
 * first turned into real paths, mostly by ResolvePath, then the system call or the copy runs, and
 * only after it succeeds is the index changed to match. Names with a folder part work on the disk
 * but are not entered in the index, which covers the folder's own files alone.
 */
#include "meta/resource/DirectoryiPhone.h"

#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "meta/resource/AtomicFileWriter.h"
#include "meta/resource/FileiPhone.h"
#include "meta/resource/RelativeName.h"
#include "meta/resource/detail/DirectoryIndex.h"
#include "meta/resource/detail/FolderEntry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kCopyChunk = 65536;

// A destination that is not a device folder cannot take a device copy or move.
DirectoryiPhone* DeviceDestination(DirectoryiPhone* self, FileSys_Directory* destination, const String& name,
                                   const char* operation) {
    // No destination means the copy or move stays in this folder.
    if (!destination)
        return self;
    DirectoryiPhone* device = dynamic_cast<DirectoryiPhone*>(destination);
    if (!device)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem,
                      "%s \"%s\": destination \"%s\" is not a device folder", operation, name.c_str(),
                      destination->GetOwnPath().c_str());
    return device;
}

bool IsBareName(const String& relative) { return relative.find('/') == String::npos; }

// The name with '/' separators when it names a file of the folder itself, else empty.
String BareName(const String& name) {
    // Callers take the empty result as "do not touch the index": "sub\a.txt" becomes "sub/a.txt"
    // and yields empty, while "a.txt" comes back unchanged.
    String relative(name);
    relative.BackslashesToSlashes();
    return IsBareName(relative) ? relative : String();
}

} // namespace

bool DirectoryiPhone::ResolvePath(const String& name, String& realPath, const char* operation) const {
    String relative;
    if (!NormalizeRelativeName(name, relative, operation))
        return false;
    // If the index holds "/data/Foo.TXT", the name "foo.txt" resolves to that path, so writing it
    // replaces the existing file instead of adding a second spelling. "sub/foo.txt" skips the
    // index and becomes "/data/sub/foo.txt".
    const String* indexed = IsBareName(relative) ? FindIndexed(Symbol::FromString(relative)) : nullptr;
    realPath = indexed ? *indexed : mPath + relative;
    return true;
}

FileInterface* DirectoryiPhone::OpenFile(const String& name, int32_t mode) {
    if (IsDisabled())
        return nullptr;
    String realPath;
    if (mode == FileInterface::kModeRead) {
        // Reading drops any folder part and relies on the index alone; a name that is not indexed
        // gives null without a console line, so callers can try elsewhere.
        const String* indexed = FindIndexed(Symbol::FromString(name.GetFileName()));
        if (!indexed)
            return nullptr;
        realPath = *indexed;
    } else if (mode == FileInterface::kModeWrite || mode == FileInterface::kModeAppend) {
        if (!ResolvePath(name, realPath, mode == FileInterface::kModeWrite ? "write" : "append"))
            return nullptr;
    } else {
        return nullptr;
    }
    FileiPhone* file = new FileiPhone();
    if (!file->Open(realPath, mode, GetLocationKind())) {
        // Saved first, because closing the file may change errno before the message is built.
        const int error = errno;
        CloseFile(file);
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "file \"%s\": cannot open (%s)", realPath.c_str(),
                      std::strerror(error));
        return nullptr;
    }
    file->SetDirectory(this);
    const String bareName = BareName(name);
    // Indexed as soon as the file is open, so the name can be looked up before the writer closes
    // it.
    if (mode != FileInterface::kModeRead && !bareName.empty())
        IndexName(bareName, realPath);
    return file;
}

// Source read in bounded pieces; the target replaced atomically.
bool DirectoryiPhone::CopyBytes(const String& sourcePath, const String& targetPath) {
    FILE* source = std::fopen(ToPosixPath(sourcePath).c_str(), "rb");
    if (!source)
        return false;
    AtomicFileWriter writer;
    char* buffer = static_cast<char*>(EngineHeap::Alloc(kCopyChunk));
    bool ok = buffer && writer.Begin(targetPath);
    while (ok) {
        // A short read ends the loop, either at the end of the file or on an error, and ferror
        // tells which. A source of exactly 65536 bytes takes a second read of 0 bytes; an empty
        // one writes 0 bytes and still succeeds.
        const size_t got = std::fread(buffer, 1, kCopyChunk, source);
        ok = writer.Write(buffer, got) == got;
        if (got < kCopyChunk) {
            ok = ok && !std::ferror(source);
            break;
        }
    }
    // fclose stands first in the test so that the source is closed even when the copy has already
    // failed.
    ok = std::fclose(source) == 0 && ok;
    EngineHeap::Free(buffer);
    // Commit is called on both outcomes, so a failure has to be marked before it, or a partial
    // copy could replace the target.
    if (!ok)
        writer.MarkFailed();
    return writer.Commit() && ok;
}

bool DirectoryiPhone::CopyFile(const String& name, const String& newName, FileSys_Directory* destination) {
    DirectoryiPhone* target = DeviceDestination(this, destination, name, "copy");
    String sourcePath, targetPath;
    // The target is tested first because its own ResolvePath is called last; the new name is
    // resolved against the destination's index, not this folder's.
    if (!target || !ResolvePath(name, sourcePath, "copy") || !target->ResolvePath(newName, targetPath, "copy"))
        return false;
    QV_GUARD_CAT(CopyBytes(sourcePath, targetPath), false, kConsoleLevelError, kConsoleCategoryFileSystem,
                 "copy \"%s\" to \"%s\": failed (%s)", sourcePath.c_str(), targetPath.c_str(), std::strerror(errno));
    const String bareNewName = BareName(newName);
    if (!bareNewName.empty())
        target->IndexName(bareNewName, targetPath);
    return true;
}

bool DirectoryiPhone::RenameFile(const String& name, const String& newName, FileSys_Directory* destination) {
    DirectoryiPhone* target = DeviceDestination(this, destination, name, "rename");
    String sourcePath, targetPath;
    if (!target || !ResolvePath(name, sourcePath, "rename") || !target->ResolvePath(newName, targetPath, "rename"))
        return false;
    QV_GUARD_CAT(rename(ToPosixPath(sourcePath).c_str(), ToPosixPath(targetPath).c_str()) == 0, false,
                 kConsoleLevelError, kConsoleCategoryFileSystem, "rename \"%s\" to \"%s\": failed (%s)",
                 sourcePath.c_str(), targetPath.c_str(), std::strerror(errno));
    // The old name is erased before the new one is added. When both fold to the same key in one
    // folder, as "A.txt" and "a.txt" do, the other order would remove the fresh entry.
    EraseIndexed(BareName(name));
    const String bareNewName = BareName(newName);
    if (!bareNewName.empty())
        target->IndexName(bareNewName, targetPath);
    return true;
}

bool DirectoryiPhone::DeleteFile(const String& name) {
    String path;
    if (!ResolvePath(name, path, "delete"))
        return false;
    QV_GUARD_CAT(unlink(ToPosixPath(path).c_str()) == 0, false, kConsoleLevelError, kConsoleCategoryFileSystem,
                 "delete \"%s\": failed (%s)", path.c_str(), std::strerror(errno));
    // Reached only after unlink succeeds, so a file that could not be deleted can still be found.
    EraseIndexed(BareName(name));
    return true;
}

int32_t DirectoryiPhone::GetAccess(const String& name) {
    String path;
    if (!ResolvePath(name, path, "access"))
        return 0;
    const String posix = ToPosixPath(path);
    // Adds 1 for writable and 2 for readable: 3 means both, and a missing file gives 0, the same
    // as a refused name.
    return (access(posix.c_str(), W_OK) == 0 ? 1 : 0) + (access(posix.c_str(), R_OK) == 0 ? 2 : 0);
}

bool DirectoryiPhone::SetAccess(const String& name, int32_t bits) {
    String path;
    if (!ResolvePath(name, path, "chmod"))
        return false;
    // The shift moves the two bits onto the owner's permissions: 1 becomes octal 0200 (write), 2
    // becomes 0400 (read) and 3 becomes 0600. Higher bits are masked off.
    return chmod(ToPosixPath(path).c_str(), mode_t((bits & 3) << 7)) == 0;
}
