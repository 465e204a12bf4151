/*
 * Runs four reader threads that open, read and close files by name while the main thread looks
 * names up and resets the current location. All of them work on one file system and move its one
 * current directory. The threads must be joined before their counters are read and before the file
 * system is shut down.
 */
#include "core/FileInterface.h"
#include "core/Thread.h"
#include "meta/resource/DevicePlatformFolders.h"
#include "meta/resource/FileSysBase.h"
#include "StartLocations.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// Other threads (the sound layer's) open, read and close files by name while the main thread walks
// the search list; the main mutex keeps lookups, opens and the current directory consistent.
struct Reader {
    const char* mpName;
    std::string mExpected;
    std::atomic<int> mMismatches{0};
};

// Failures are only counted here and checked by the main thread after the join. A failed open
// leaves an empty string and adds one mismatch.
void ReadMany(void* data) {
    Reader* reader = static_cast<Reader*>(data);
    FileSysBase* fileSys = FileSysBase::Get();
    for (int i = 0; i < 200; ++i) {
        FileInterface* file = fileSys->OpenFile(reader->mpName, FileInterface::kModeRead);
        std::string contents(file ? size_t(file->GetSize()) : 0, '\0');
        // The order matters: the null check guards the read, and the read must fill the string
        // before it is compared.
        if (!file || file->Read(contents.data(), int32_t(contents.size())) != int32_t(contents.size()) ||
            contents != reader->mExpected)
            ++reader->mMismatches;
        fileSys->CloseFile(file);
    }
}

TEST(FileSysThreadTest, OpensFromSeveralThreads) {
    TempTree tree;
    tree.WriteFile("app/data/home.prop", "home");
    tree.WriteFile("app/data/sub/deep.prop", "deep");
    tree.WriteFile("docs/user.prop", "user");
    tree.MakeFolder("app/Pack");
    FileSysBase fileSys;
    DevicePlatformFolders platform(tree.Path("docs").c_str(), tree.Path("app/data").c_str(), tree.Path("app").c_str());
    std::vector<FileSys_Directory*> owned;
    ASSERT_TRUE(MountStartLocations(platform, owned));

    // The threads keep pointers to these elements, so the array must stay in place until all are
    // joined. Two readers share one file under names of different case.
    Reader readers[] = {{"home.prop", "home"}, {"deep.prop", "deep"}, {"user.prop", "user"}, {"HOME.PROP", "home"}};
    std::vector<Thread*> threads;
    for (Reader& reader : readers) {
        threads.push_back(new Thread(&ReadMany, &reader));
        ASSERT_TRUE(threads.back()->Start());
    }
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(fileSys.Exists("deep.prop"));
        // Puts the current directory back to user while the readers' opens keep moving it
        // elsewhere.
        fileSys.SetCurrentLocation(FileSysBase::kLocationUser);
    }
    for (Thread* thread : threads) {
        thread->Join();
        delete thread;
    }
    for (const Reader& reader : readers)
        EXPECT_EQ(reader.mMismatches.load(), 0) << reader.mpName;
    fileSys.Shutdown();
    DeleteOwnedDirectories(owned);
}

} // namespace
