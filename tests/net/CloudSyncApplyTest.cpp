// A cloud file system's set replaced as a whole: an apply stopped dead at each of its disk steps (as a
// kill there would leave it), then a start without the service, must find the old set or the new one,
// whole, ready and loadable, with no stray file; so must a start that is itself stopped at each of its
// recovery steps and then started again, and an apply or a start with one step failing while the
// process goes on.
#include "NetTestSupport.h"
#include "tests/common/ConsoleCapture.h"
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
        SyncFs::SetApplyFailStepForTests(-1);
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

    struct FailedApply {
        int32_t mSteps = 0;
        bool mbAdopted = false;
    };
    // Applies B as the completed refresh would, with the contents `missing` gone from Temp and disk
    // step `failing` failing while the later ones run (-1: none fails), then ends the process. Until
    // the commit, the old set stays whole and ready in the process too.
    FailedApply ApplyBFailing(int32_t failing, const std::vector<std::string>& missing, const std::string& when) {
        SyncFs::FileSystem* fileSystem = Start();
        SyncFs::Manifest request = FetchB();
        for (const std::string& id : missing)
            std::remove(SyncFsPath("Temp/" + Md5Of(id)).c_str());
        ConsoleCapture capture;
        SyncFs::SetApplyFailStepForTests(failing);
        FailedApply outcome;
        fileSystem->Commit(request, &request, outcome.mbAdopted);
        outcome.mSteps = SyncFs::GetApplyStepCountForTests();
        SyncFs::SetApplyFailStepForTests(-1);
        if (!outcome.mbAdopted) {
            EXPECT_EQ(ListAll(SyncFsPath("Data/set/")), FilesOf(mSetA)) << when;
            EXPECT_TRUE(fileSystem->IsReady()) << when;
            const bool staged = FileExists(SyncFsPath("Stage/set"));
            EXPECT_TRUE(capture.Contains(staged ? "the old one stays (its stage is left for the next start)"
                                                : "the new set could not be put together; the old one stays"))
                << when;
        }
        mpManager.reset();
        return outcome;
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

    // For an apply stopped at each of its steps, then a start whose recovery step n is hit by `setFault`
    // (each n in turn): the start after that one finds what one whole recovery makes.
    void ExpectRecoveryHitAtEachStep(void (*setFault)(int32_t), const char* how) {
        LayOutA();
        const int32_t steps = ApplyB(-1);
        for (int32_t stop = 0; stop < steps; ++stop) {
            LayOutA();
            ApplyB(stop);
            // The outcome of one whole recovery.
            const char expected = ExpectWholeSet(Start(), "reference");
            for (int32_t recoveryStep = 0;; ++recoveryStep) {
                const std::string when = "apply stopped before step " + std::to_string(stop) + ", start " + how +
                                         " step " + std::to_string(recoveryStep);
                LayOutA();
                ApplyB(stop);
                setFault(recoveryStep);
                Start();
                const int32_t recoverySteps = SyncFs::GetApplyStepCountForTests();
                setFault(-1);
                mpManager.reset();
                EXPECT_EQ(ExpectWholeSet(Start(), when), expected) << when;
                if (recoveryStep >= recoverySteps)
                    break;
            }
        }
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
    ExpectRecoveryHitAtEachStep(&SyncFs::SetApplyStopStepForTests, "stopped before");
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

// One step failing while the process goes on, each in turn (a link, the marker's write, the commit, a
// rename into the folder, an unlink, one file of the stage that cannot be removed), then a start: the
// old set when nothing committed, else the new one, whole, with no stray file. With a content gone
// from Temp the apply fails by itself, and the failing step falls in the removal of its stage.
TEST_F(CloudSyncApplyTest, AStepThatFailsLeavesTheOldSetOrTheNewOneAtTheNextStart) {
    struct Case {
        const char* mWhat;
        std::vector<std::string> mMissing;
        int32_t mMinSteps;
    };
    const Case cases[] = {
        {"every content in Temp", {}, 14},
        {"a content gone from Temp", {"N"}, 5},
    };
    for (const Case& test : cases) {
        LayOutA();
        const int32_t steps = ApplyBFailing(-1, test.mMissing, test.mWhat).mSteps;
        ASSERT_GE(steps, test.mMinSteps) << test.mWhat;
        bool committed = false;
        for (int32_t failing = 0; failing < steps; ++failing) {
            const std::string when = std::string(test.mWhat) + ", step " + std::to_string(failing) + " failing";
            LayOutA();
            const bool adopted = ApplyBFailing(failing, test.mMissing, when).mbAdopted;
            committed = committed || adopted;
            EXPECT_EQ(ExpectWholeSet(Start(), when), adopted ? 'B' : 'A') << when;
        }
        EXPECT_EQ(committed, test.mMissing.empty()) << test.mWhat;
    }
}

// A start whose recovery has one step failing while it goes on, each in turn, after an apply stopped
// at each of its steps: the start after it finds what one whole recovery makes.
TEST_F(CloudSyncApplyTest, AStartWithAFailingStepRecoversAtTheNextStart) {
    ExpectRecoveryHitAtEachStep(&SyncFs::SetApplyFailStepForTests, "failing");
}

// A committed apply that could not place a file keeps its stage for the next start; a refresh of the
// set (not ready, so fetched anew) then leaves its pending manifest and the process is killed before
// the commit: the start still finishes the committed set from its stage.
TEST_F(CloudSyncApplyTest, AStageLeftByACommittedApplyIsFinishedAfterALaterRefresh) {
    LayOutA();
    const int32_t steps = ApplyB(-1);
    int32_t left = 0;
    for (int32_t failing = 0; failing < steps; ++failing) {
        const std::string when = "step " + std::to_string(failing) + " failing";
        LayOutA();
        SyncFs::FileSystem* fileSystem = Start();
        SyncFs::Manifest request = FetchB();
        SyncFs::SetApplyFailStepForTests(failing);
        bool adopted = false;
        fileSystem->Commit(request, &request, adopted);
        SyncFs::SetApplyFailStepForTests(-1);
        if (!adopted || fileSystem->IsReady() || !FileExists(SyncFsPath("Stage/set")))
            continue;
        ++left;
        FetchB();
        mpManager.reset();
        EXPECT_EQ(ExpectWholeSet(Start(), when), 'B') << when;
    }
    // Each file renamed into the folder can fail so.
    EXPECT_GE(left, 4);
}
