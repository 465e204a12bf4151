// Whole-file reads for the dump commands: a file of the disk, or an entry of a mounted archive.
#include "tools/qvtool/QvToolCommands.h"

#include "core/FileInterface.h"
#include "resource/QVArchive.h"

#include <fstream>
#include <iterator>

// Answers false and leaves the bytes as they were when the path does not open. An empty file is a
// success with no bytes.
bool QvToolReadFileBytes(const char* path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool QvToolReadArchiveBytes(QVArchive& archive, const char* name, std::vector<uint8_t>& bytes) {
    FileInterface* file = archive.OpenFile(name, FileInterface::kModeRead);
    if (!file)
        return false;
    // A size of zero or less empties the bytes and counts as read. Otherwise the read must deliver
    // the whole size, and the file is closed on either outcome.
    const int32_t size = file->GetSize();
    bytes.resize(size_t(size > 0 ? size : 0));
    const bool ok = size <= 0 || file->Read(bytes.data(), size) == size;
    archive.CloseFile(file);
    return ok;
}

// The archive is mounted for this one read; if mounting fails, the bytes are not touched.
bool QvToolReadArchiveBytes(const char* archivePath, const char* name, std::vector<uint8_t>& bytes) {
    QVArchive archive;
    return archive.Mount(archivePath) && QvToolReadArchiveBytes(archive, name, bytes);
}

// A null archive path makes the name a disk path.
bool QvToolReadSourceBytes(const char* archivePath, const char* name, std::vector<uint8_t>& bytes) {
    return archivePath ? QvToolReadArchiveBytes(archivePath, name, bytes) : QvToolReadFileBytes(name, bytes);
}
