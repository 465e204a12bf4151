// A cloud file system's set replaced as a whole: an apply stopped dead at each of its disk steps (as a
// kill there would leave it), then a start without the service, must find the old set or the new one,
// whole, ready and loadable, with no stray file; so must a start that is itself stopped at each of its
// recovery steps and then started again.
#include "NetTestSupport.h"
#include "meta/resource/FileSysBase.h"
#include "net/SyncFsFileSystem.h"
#include "net/SyncFsManager.h"

#include <dirent.h>
#include <filesystem>
#include <map>
#include <memory>

namespace {

using FileMap = std::map<std::string, std::string>;

// Everything in a folder that is not "." or "..", hidden names included: name -> bytes ("<folder>"
// for a sub-folder).
FileMap ListAll(const std::string& folder) {
    FileMap files;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat info;
            const std::string path = folder + name;
            if (lstat(path.c_str(), &info) == 0)
                files[name] = S_ISDIR(info.st_mode) ? std::string("<folder>") : ReadWholeFile(path);
        }
        closedir(listing);
    }
    return files;
}

class CloudSyncApplyTest : public ::testing::Test {
protected:
    // The old set A and the new set B: kept, changed, renamed, deleted and new files, and one content
    // (the kept one's) under two names in B.
    void SetUp() override {
        mContents = {{"K", "kept bytes"},    {"C1", "changed, old bytes"}, {"C2", "changed, new bytes!"},
                     {"R", "renamed bytes"}, {"D", "deleted bytes"},       {"N", "new bytes"}};
        mSetA = {{"keep.save", "K"}, {"change.save", "C1"}, {"old.save", "R"}, {"gone.save", "D"}};
        mSetB = {
            {"keep.save", "K"}, {"change.save", "C2"}, {"renamed.save", "R"}, {"new.save", "N"}, {"copy.save", "K"}};
        mManifestA = ManifestOf(mSetA);
        mManifestB = ManifestOf(mSetB);
        // The process's file system base (a fuzz replay's world may hold one), else this test's own.
        mpFileSys = FileSysBase::Get();
        mUser.Open(String(mTree.Path("user/").c_str()), false, FileSys_Directory::kFlagLocationUser);
        mpPreviousUser = mpFileSys->GetLocationDirectory(FileSysBase::kLocationUser);
        mpFileSys->SetLocationDirectory(FileSysBase::kLocationUser, &mUser);
    }

    void TearDown() override {
        mpManager.reset();
        SyncFs::SetApplyStopStepForTests(-1);
        mpFileSys->SetLocationDirectory(FileSysBase::kLocationUser, mpPreviousUser);
    }

    std::string Md5Of(const std::string& id) const { return CloudServer::Md5Hex(mContents.at(id)); }
    std::string SyncFsPath(const std::string& relative) const { return mTree.Path("user/SyncFs/" + relative); }

    std::string ManifestOf(const std::vector<std::pair<std::string, std::string>>& set) const {
        std::vector<CloudServer::Entry> entries;
        for (const auto& [name, id] : set)
            entries.push_back(CloudServer::Entry{name, "http://127.0.0.1:1/content/" + id, Md5Of(id),
                                                 int64_t(mContents.at(id).size())});
        return CloudServer::MakeManifest(entries);
    }

    FileMap FilesOf(const std::vector<std::pair<std::string, std::string>>& set) const {
        FileMap files;
        for (const auto& [name, id] : set)
            files[name] = mContents.at(id);
        return files;
    }

    // Set A in force and ready.
    void LayOutA() {
        std::error_code ignored;
        std::filesystem::remove_all(SyncFsPath(""), ignored);
        for (const char* folder : {"user/SyncFs/Data/set", "user/SyncFs/Meta", "user/SyncFs/Temp"})
            mTree.MakeFolder(folder);
        for (const auto& [name, bytes] : FilesOf(mSetA))
            WriteWholeFile(SyncFsPath("Data/set/" + name), bytes);
        WriteWholeFile(SyncFsPath("Meta/set.json"), mManifestA);
    }

    // What a refresh leaves for the commit: B fetched, with the contents it lacks downloaded into
    // Temp (behind the folders' indexes, so they are listed again).
    SyncFs::Manifest FetchB() {
        WriteWholeFile(SyncFsPath("Meta/set.updated.json"), mManifestB);
        for (const char* id : {"C2", "N"})
            WriteWholeFile(SyncFsPath("Temp/" + Md5Of(id)), mContents.at(id));
        const SyncFs::Folders& folders = mpManager->GetFolders();
        for (FileSys_Directory* folder : {folders.mpMeta, folders.mpTemp})
            folder->Open(folder->GetPath(), false, folder->GetLocationKind());
        SyncFs::Manifest request;
        EXPECT_TRUE(request.LoadFromFile(folders.mpMeta, String("set.updated.json")));
        return request;
    }

    // A start: a new manager over the same folders, and the file system made (its recovery runs).
    SyncFs::FileSystem* Start() {
        mpManager.reset();
        mpManager = std::make_unique<SyncFs::Manager>();
        mpManager->Initialize();
        return mpManager->GetFileSystem(String("set"));
    }

    // Applies B as the completed refresh would, stopped before disk step `stop` (-1: not stopped).
    // Answers the steps the apply counted.
    int32_t ApplyB(int32_t stop) {
        SyncFs::FileSystem* fileSystem = Start();
        EXPECT_TRUE(fileSystem->IsReady());
        SyncFs::Manifest request = FetchB();
        SyncFs::SetApplyStopStepForTests(stop);
        bool adopted = false;
        fileSystem->Commit(request, &request, adopted);
        const int32_t steps = SyncFs::GetApplyStepCountForTests();
        SyncFs::SetApplyStopStepForTests(-1);
        // The killed process is gone: nothing of it touches the disk again.
        mpManager.reset();
        return steps;
    }

    // After a start: the set is A or B whole and in force, loadable, and nothing stray is left.
    // Answers 'A' or 'B' ('?' after a failed expectation).
    char ExpectWholeSet(SyncFs::FileSystem* fileSystem, const std::string& when) {
        const FileMap data = ListAll(SyncFsPath("Data/set/"));
        const FileMap meta = ListAll(SyncFsPath("Meta/"));
        const bool isA = data == FilesOf(mSetA);
        const bool isB = data == FilesOf(mSetB);
        EXPECT_TRUE(isA || isB) << when;
        EXPECT_EQ(meta, (FileMap{{"set.json", isA ? mManifestA : mManifestB}})) << when;
        EXPECT_FALSE(FileExists(SyncFsPath("Stage/set"))) << when;
        // Each name is a file of its own (no link shared with another name or with Temp).
        for (const auto& [name, bytes] : data) {
            struct stat info;
            EXPECT_TRUE(lstat(SyncFsPath("Data/set/" + name).c_str(), &info) == 0 && info.st_nlink == 1)
                << when << ": " << name;
        }
        for (const auto& [name, bytes] : ListAll(SyncFsPath("Temp/")))
            EXPECT_EQ(CloudServer::Md5Hex(bytes), name) << when;
        EXPECT_TRUE(fileSystem->IsReady()) << when;
        mpManager->Load(String("set"));
        FileSys_Directory* first = mpFileSys->GetFirstDirectory();
        EXPECT_TRUE(first && std::string(first->GetPath().c_str()) == SyncFsPath("Data/set/")) << when;
        return isA && !isB ? 'A' : isB && !isA ? 'B' : '?';
    }

    TempTree mTree;
    FileSysBase mOwnFileSys;
    FileSysBase* mpFileSys = nullptr;
    FileSys_Directory* mpPreviousUser = nullptr;
    DirectoryiPhone mUser;
    std::unique_ptr<SyncFs::Manager> mpManager;
    std::map<std::string, std::string> mContents;
    std::vector<std::pair<std::string, std::string>> mSetA, mSetB;
    std::string mManifestA, mManifestB;
};

} // namespace

TEST_F(CloudSyncApplyTest, AnApplyStoppedAtAnyStepLeavesTheOldSetOrTheNewOne) {
    LayOutA();
    const int32_t steps = ApplyB(-1);
    EXPECT_EQ(ExpectWholeSet(Start(), "not stopped"), 'B');
    ASSERT_GE(steps, 14);
    bool committed = false;
    for (int32_t stop = 0; stop < steps; ++stop) {
        const std::string when = "stopped before step " + std::to_string(stop);
        LayOutA();
        ApplyB(stop);
        const char set = ExpectWholeSet(Start(), when);
        // Once the new manifest is in place the start finishes the apply; never the other way back.
        committed = committed || set == 'B';
        EXPECT_EQ(set, committed ? 'B' : 'A') << when;
    }
    EXPECT_TRUE(committed);
}

TEST_F(CloudSyncApplyTest, AStartStoppedInItsRecoveryRecoversAtTheNextStart) {
    LayOutA();
    const int32_t steps = ApplyB(-1);
    for (int32_t stop = 0; stop < steps; ++stop) {
        LayOutA();
        ApplyB(stop);
        // The outcome of one whole recovery.
        const char expected = ExpectWholeSet(Start(), "reference");
        for (int32_t recoveryStop = 0;; ++recoveryStop) {
            const std::string when =
                "apply stopped before step " + std::to_string(stop) + ", start before " + std::to_string(recoveryStop);
            LayOutA();
            ApplyB(stop);
            SyncFs::SetApplyStopStepForTests(recoveryStop);
            Start();
            const int32_t recoverySteps = SyncFs::GetApplyStepCountForTests();
            SyncFs::SetApplyStopStepForTests(-1);
            mpManager.reset();
            EXPECT_EQ(ExpectWholeSet(Start(), when), expected) << when;
            if (recoveryStop >= recoverySteps)
                break;
        }
    }
}

// A set that cannot be put together (a content missing from Temp) changes nothing: the old set stays
// whole and ready, the pending manifest goes.
TEST_F(CloudSyncApplyTest, AFailedApplyKeepsTheOldSetInForce) {
    LayOutA();
    SyncFs::FileSystem* fileSystem = Start();
    SyncFs::Manifest request = FetchB();
    std::remove(SyncFsPath("Temp/" + Md5Of("N")).c_str());
    bool adopted = true;
    EXPECT_FALSE(fileSystem->Commit(request, &request, adopted));
    EXPECT_FALSE(adopted);
    EXPECT_TRUE(fileSystem->IsReady());
    EXPECT_EQ(ExpectWholeSet(fileSystem, "failed apply"), 'A');
    EXPECT_EQ(ExpectWholeSet(Start(), "next start"), 'A');
}
