// The six file functions minizip reads a zip file through, plus the error test it calls after a
// short read: every byte of the zip comes through the engine's FileInterface.
#include "core/FileInterface.h"
#include "meta/resource/DirectoryZip_local.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "meta/resource/FileiPhone.h"

#include <climits>
#include <cstring>

namespace {

// Without 'w' in the mode only the file name is looked up, along the search list. The first
// character chooses the mode: 'a' append, 'r' read, 'w' write; anything else opens nothing.
FileInterface* OpenZipFile(const char* path, const char* mode) {
    int32_t openMode = 0;
    switch (mode[0]) {
    case 'a':
        openMode = FileInterface::kModeAppend;
        break;
    case 'r':
        openMode = FileInterface::kModeRead;
        break;
    case 'w':
        openMode = FileInterface::kModeWrite;
        break;
    default:
        return nullptr;
    }
    const String fullPath(path);
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys) {
        const String name = std::strchr(mode, 'w') ? fullPath : fullPath.GetFileName();
        FileInterface* file = fileSys->OpenFile(name, openMode, 1);
        // A read handle may outlive the folder that served it (a FileZip still open when the
        // folder is unmounted); closing a read file is Close and delete whichever directory served.
        if (file && openMode == FileInterface::kModeRead)
            file->SetDirectory(nullptr);
        return file;
    }
    FileiPhone* file = new FileiPhone();
    if (file->Open(fullPath, openMode, 0))
        return file;
    delete file;
    return nullptr;
}

voidpf ZCALLBACK ZipOpen(voidpf, const char* path, int mode) {
    if (!path)
        return nullptr;
    return OpenZipFile(path, (mode & ZLIB_FILEFUNC_MODE_READ) ? "rb" : "wb");
}

int32_t ClampCount(uLong size) { return size > uLong(INT32_MAX) ? INT32_MAX : int32_t(size); }

uLong ZCALLBACK ZipRead(voidpf, voidpf stream, void* buffer, uLong size) {
    const int32_t got = static_cast<FileInterface*>(stream)->Read(buffer, ClampCount(size));
    return got > 0 ? uLong(got) : 0;
}

uLong ZCALLBACK ZipWrite(voidpf, voidpf stream, const void* buffer, uLong size) {
    const int32_t put = static_cast<FileInterface*>(stream)->Write(buffer, ClampCount(size));
    return put > 0 ? uLong(put) : 0;
}

long ZCALLBACK ZipTell(voidpf, voidpf stream) { return static_cast<FileInterface*>(stream)->Tell(); }

// Positions beyond an int, and device errors, fail the seek (minizip then reports a damaged zip).
long ZCALLBACK ZipSeek(voidpf, voidpf stream, uLong offset, int origin) {
    FileInterface* file = static_cast<FileInterface*>(stream);
    if (offset > uLong(INT32_MAX) || origin < FileInterface::kSeekStart || origin > FileInterface::kSeekEnd)
        return -1;
    if (origin == FileInterface::kSeekStart && file->Tell() == int32_t(offset))
        return 0;
    return file->Seek(int32_t(offset), origin) < 0 ? -1 : 0;
}

int ZCALLBACK ZipClose(voidpf, voidpf stream) {
    FileInterface* file = static_cast<FileInterface*>(stream);
    if (FileSys_Directory* directory = file->GetDirectory()) {
        directory->CloseFile(file);
        return 0;
    }
    file->Close();
    delete file;
    return 0;
}

// minizip asks after every short read; a short read is already an error to it.
int ZCALLBACK ZipTestError(voidpf, voidpf) { return 0; }

} // namespace

zlib_filefunc_def MakeZipFileFunctions() {
    zlib_filefunc_def functions{};
    functions.zopen_file = &ZipOpen;
    functions.zread_file = &ZipRead;
    functions.zwrite_file = &ZipWrite;
    functions.ztell_file = &ZipTell;
    functions.zseek_file = &ZipSeek;
    functions.zclose_file = &ZipClose;
    functions.zerror_file = &ZipTestError;
    functions.opaque = nullptr;
    return functions;
}

unzFile OpenZipThroughFileSystem(const String& zipPath) {
    zlib_filefunc_def functions = MakeZipFileFunctions();
    return unzOpen2(zipPath.c_str(), &functions);
}
