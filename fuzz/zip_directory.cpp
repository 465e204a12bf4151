// Zip directory fuzzer: the input is served as "fuzz.zip" by a memory directory in the search list;
// the zip is listed, every entry opened and read to its end. Seeds: zip_seeds/, laid by
// zip_directory_seeds with minizip's writer. The same entry point is replayed by a CTest.
#include "MemoryDirectory.h"

#include "core/FileInterface.h"
#include "meta/resource/DirectoryZip.h"
#include "meta/resource/FileSysBase.h"

#include <cstddef>
#include <cstdint>

namespace {

// Deflate can expand about a thousandfold; a run reads at most this much per entry.
constexpr int32_t kMaxBytesPerEntry = 16 * 1024 * 1024;

// One file system for the whole run; it lives until the process ends.
struct FuzzWorld {
    FileSysBase mFileSystem;
    MemoryDirectory mDirectory;

    FuzzWorld() {
        mFileSystem.AddDirectory(&mDirectory, true);
        mFileSystem.SetCurrentDirectory(&mDirectory);
    }
};

FuzzWorld& World() {
    static FuzzWorld* spWorld = new FuzzWorld();
    return *spWorld;
}

void ReadToTheEnd(DirectoryZip& zip, const String& name) {
    FileInterface* file = zip.OpenFile(name, FileInterface::kModeRead);
    if (!file)
        return;
    static char sBuffer[65536];
    int32_t total = 0;
    for (int32_t got; total < kMaxBytesPerEntry && (got = file->Read(sBuffer, sizeof(sBuffer))) > 0;)
        total += got;
    file->GetSize();
    zip.CloseFile(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzWorld& world = World();
    world.mDirectory.SetFile("fuzz.zip", data, size);
    {
        DirectoryZip zip;
        zip.OpenArchive("fuzz.zip");
        for (String name = zip.FindFirstFile("*"); !name.empty(); name = zip.FindNextFile("*"))
            ReadToTheEnd(zip, name);
        ResourceNameSet names;
        zip.GetResourceNames(names, "*.*");
        zip.FindDirectoryForPath("data/");
    }
    world.mDirectory.DeleteFile("fuzz.zip");
    return 0;
}
