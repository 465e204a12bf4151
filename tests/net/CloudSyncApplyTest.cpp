// A cloud file system's set replaced as a whole: an apply stopped dead at each of its disk steps (as a
// kill there would leave it), then a start without the service, must find the old set or the new one,
// whole, ready and loadable, with no stray file; so must a start that is itself stopped at each of its
// recovery steps and then started again, an apply or a start with one step failing while the process
// goes on, and the refreshes of that same process against the loopback service. What the commit
// depends on is on the disk before it.
#include "NetTestSupport.h"
#include "tests/common/ConsoleCapture.h"
#include "meta/resource/FileSysBase.h"
#include "net/HttpClient.h"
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

// The disk events of one apply, with what the stage held when the commit came.
struct DiskLog {
    std::vector<std::pair<SyncFs::DiskEvent, std::string>> mEvents;
    std::string mCommitPath;
    std::string mStagePath;
    FileMap mStagedAtCommit;

    static void Record(SyncFs::DiskEvent event, const String& path, void* user) {
        auto* log = static_cast<DiskLog*>(user);
        std::string text(path.c_str());
        // Folders are named with or without their last '/'.
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        if (event == SyncFs::eDiskChange && text == log->mCommitPath)
            log->mStagedAtCommit = ListAll(log->mStagePath + "/");
        log->mEvents.emplace_back(event, text);
    }

    // The last step (counted as the fault hooks count them) that changed `path` before the first that
    // changed `end`; -1: none did.
    int32_t LastStepOf(const std::string& path, const std::string& end) const {
        int32_t step = 0;
        int32_t found = -1;
        for (const auto& [event, changed] : mEvents) {
            if (event != SyncFs::eDiskChange)
                continue;
            if (changed == end)
                break;
            if (changed == path)
                found = step;
            ++step;
        }
        return found;
    }

    size_t Find(SyncFs::DiskEvent event, const std::string& path) const {
        for (size_t i = 0; i < mEvents.size(); ++i) {
            if (mEvents[i] == std::make_pair(event, path))
                return i;
        }
        return mEvents.size();
    }

    // Whether `path` was flushed (`event`) after the last change before `end` of itself (a file's data)
    // or of a name in it (a folder's entries), and before `end`.
    bool FlushedBefore(SyncFs::DiskEvent event, const std::string& path, size_t end) const {
        size_t lastChange = 0;
        bool changed = false;
        for (size_t i = 0; i < end; ++i) {
            const std::string& changedPath = mEvents[i].second;
            const bool touches = event == SyncFs::eDiskSyncData ? changedPath == path
                                                                : changedPath.substr(0, changedPath.rfind('/')) == path;
            if (mEvents[i].first == SyncFs::eDiskChange && touches) {
                lastChange = i;
                changed = true;
            }
        }
        for (size_t i = changed ? lastChange + 1 : 0; i < end; ++i) {
            if (mEvents[i] == std::make_pair(event, path))
                return true;
        }
        return false;
    }
};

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
        // The service serves B, each content under its id.
        HttpClient::GlobalInit();
        for (const auto& [id, bytes] : mContents)
            mpServer->SetContent(id, bytes);
        mpServer->SetManifest("set", mManifestB);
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
        SyncFs::SetDiskEventRecorderForTests(nullptr, nullptr);
        mpFileSys->SetLocationDirectory(FileSysBase::kLocationUser, mpPreviousUser);
        HttpClient::GlobalShutdown();
    }

    std::string Md5Of(const std::string& id) const { return CloudServer::Md5Hex(mContents.at(id)); }
    std::string SyncFsPath(const std::string& relative) const { return mTree.Path("user/SyncFs/" + relative); }

    std::string ManifestOf(const std::vector<std::pair<std::string, std::string>>& set) const {
        std::vector<CloudServer::Entry> entries;
        for (const auto& [name, id] : set)
            entries.push_back(
                CloudServer::Entry{name, mpServer->ContentUrl(id), Md5Of(id), int64_t(mContents.at(id).size())});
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

    // A refresh of the same run against the service, as the manager's job runs it (with the tag of the
    // set in force while ready, downloading what the file system lacks), then its commit. Answers
    // whether a new set was committed and is ready.
    bool RefreshAndCommit(SyncFs::FileSystem* fileSystem) {
        // Queueing a request clears what the last manager's shutdown set.
        SyncFs::SetCancelFlag(0);
        SyncFs::Manifest request;
        SyncFs::Manifest* chosen = nullptr;
        const String url((mpServer->ServiceUrl() + "set.json").c_str());
        if (!fileSystem->Refresh(request, chosen, url, mpManager->BuildSyncFsHeaders(), String()))
            return false;
        bool adopted = false;
        return fileSystem->Commit(request, chosen, adopted);
    }

    struct TwoApplies {
        bool mbAdopted = false;
        bool mbCommitted = false;
        DiskLog mFirst;
        DiskLog mSecond;
        std::vector<std::string> mLines; // what the refresh printed

        bool Printed(const std::string& fragment) const {
            for (const std::string& line : mLines) {
                if (line.find(fragment) != std::string::npos)
                    return true;
            }
            return false;
        }
    };
    // In one run: B applied as the completed refresh would with step `first` failing, then a refresh
    // against the service with step `second` of its apply failing (-1: none fails). The run goes on.
    TwoApplies ApplyThenRefresh(int32_t first, int32_t second) {
        TwoApplies outcome;
        LayOutA();
        SyncFs::FileSystem* fileSystem = Start();
        SyncFs::Manifest request = FetchB();
        SyncFs::SetDiskEventRecorderForTests(&DiskLog::Record, &outcome.mFirst);
        SyncFs::SetApplyFailStepForTests(first);
        fileSystem->Commit(request, &request, outcome.mbAdopted);
        SyncFs::SetDiskEventRecorderForTests(&DiskLog::Record, &outcome.mSecond);
        SyncFs::SetApplyFailStepForTests(second);
        ConsoleCapture capture;
        outcome.mbCommitted = RefreshAndCommit(fileSystem);
        for (const CapturedLine& line : capture.Lines())
            outcome.mLines.push_back(line.mText);
        SyncFs::SetApplyFailStepForTests(-1);
        SyncFs::SetDiskEventRecorderForTests(nullptr, nullptr);
        return outcome;
    }

    // In the process: a set reported ready is the one its manifest in force names, byte for byte.
    void ExpectReadyOnlyWhole(SyncFs::FileSystem* fileSystem, const std::string& when) {
        if (!fileSystem->IsReady())
            return;
        const std::string manifest = ReadWholeFile(SyncFsPath("Meta/set.json"));
        EXPECT_TRUE(manifest == mManifestA || manifest == mManifestB) << when;
        const auto& set = manifest == mManifestB ? mSetB : mSetA;
        EXPECT_EQ(ListAll(SyncFsPath("Data/set/")), FilesOf(set)) << when;
        EXPECT_EQ(size_t(fileSystem->GetManifest().GetEntryCount()), set.size()) << when;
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
    std::unique_ptr<CloudServer> mpServer = StartCloudServer(mTree);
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

// After a step of an apply fails while the process goes on (each in turn), the same process refreshes
// against the service, with a step of that apply failing (each in turn, or none), then once more: a
// set reported ready holds its manifest's bytes after every commit, the last refresh gives the new
// set whole, and the next start finds it.
TEST_F(CloudSyncApplyTest, RefreshesInTheSameRunAfterAFailedStepGiveAWholeSet) {
    LayOutA();
    const int32_t steps = ApplyBFailing(-1, {}, "no step failing").mSteps;
    for (int32_t first = 0; first < steps; ++first) {
        for (int32_t second = -1;; ++second) {
            const std::string when = "step " + std::to_string(first) + " failing, then step " + std::to_string(second) +
                                     " of the next refresh";
            LayOutA();
            SyncFs::FileSystem* fileSystem = Start();
            SyncFs::Manifest request = FetchB();
            SyncFs::SetApplyFailStepForTests(first);
            bool adopted = false;
            fileSystem->Commit(request, &request, adopted);
            ExpectReadyOnlyWhole(fileSystem, when + ": first apply");
            SyncFs::SetApplyFailStepForTests(second);
            RefreshAndCommit(fileSystem);
            const int32_t secondSteps = SyncFs::GetApplyStepCountForTests();
            SyncFs::SetApplyFailStepForTests(-1);
            ExpectReadyOnlyWhole(fileSystem, when + ": second refresh");
            RefreshAndCommit(fileSystem);
            EXPECT_EQ(ExpectWholeSet(fileSystem, when + ": last refresh"), 'B') << when;
            EXPECT_EQ(ExpectWholeSet(Start(), when + ": next start"), 'B') << when;
            if (second >= secondSteps)
                break;
        }
    }
}

// A committed apply whose rename of a changed file failed leaves the set not ready, its stage holding
// the new content. The next refresh of the same run finishes that set before it stages anything: when
// its own staging then fails, the set in force stays, whole and ready; when the finish fails, nothing
// else is done and the set stays not ready. A refresh after either gives the new set whole, and so
// does the next start.
TEST_F(CloudSyncApplyTest, ACommittedSetIsFinishedBeforeTheNextOneIsStaged) {
    const std::string changed = SyncFsPath("Data/set/change.save");
    const std::string stage = SyncFsPath("Stage/set");
    const std::string stored = SyncFsPath("Meta/set.json");
    // The steps: the first apply's rename of the changed file; in the second apply, the finish's
    // rename of it (before the finished stage goes) and the new stage (the last made before the commit).
    const TwoApplies dry = ApplyThenRefresh(-1, -1);
    const int32_t renameStep = dry.mFirst.LastStepOf(changed, std::string());
    ASSERT_GE(renameStep, 0);
    const TwoApplies unfinished = ApplyThenRefresh(renameStep, -1);
    EXPECT_TRUE(unfinished.mbAdopted && unfinished.mbCommitted);
    struct Case {
        const char* mWhat;
        int32_t mStep;
        const char* mLine;
        bool mbReady;
    };
    const Case cases[] = {
        {"its staging fails", unfinished.mSecond.LastStepOf(stage, stored),
         "the new set could not be put together; the old one stays", true},
        {"its finish fails", unfinished.mSecond.LastStepOf(changed, stage),
         "the set in force could not be finished; the new one is not applied", false},
    };
    for (const Case& test : cases) {
        ASSERT_GE(test.mStep, 0) << test.mWhat;
        const TwoApplies outcome = ApplyThenRefresh(renameStep, test.mStep);
        EXPECT_FALSE(outcome.mbCommitted) << test.mWhat;
        EXPECT_TRUE(outcome.Printed(test.mLine)) << test.mWhat;
        EXPECT_EQ(mpManager->GetFileSystem(String("set"))->IsReady(), test.mbReady) << test.mWhat;
        // An unfinished set keeps its stage for the next apply or start.
        EXPECT_EQ(FileExists(SyncFsPath("Stage/set")), !test.mbReady) << test.mWhat;
        if (test.mbReady) {
            EXPECT_EQ(ListAll(SyncFsPath("Data/set/")), FilesOf(mSetB)) << test.mWhat;
        }
        SyncFs::FileSystem* fileSystem = mpManager->GetFileSystem(String("set"));
        RefreshAndCommit(fileSystem);
        EXPECT_EQ(ExpectWholeSet(fileSystem, std::string(test.mWhat) + ", then a refresh"), 'B') << test.mWhat;
        EXPECT_EQ(ExpectWholeSet(Start(), std::string(test.mWhat) + ", then a start"), 'B') << test.mWhat;
    }
}

// A power loss just past the commit must find the new manifest and the whole stage: the pending
// manifest's data, every staged file's data (links to Temp contents and to old files, copies, the
// marker), the stage's entries and the stage in its parent are all flushed before the commit's rename.
TEST_F(CloudSyncApplyTest, EveryFileTheCommitDependsOnIsFlushedBeforeTheCommit) {
    LayOutA();
    SyncFs::FileSystem* fileSystem = Start();
    SyncFs::Manifest request = FetchB();
    DiskLog log;
    log.mCommitPath = SyncFsPath("Meta/set.json");
    log.mStagePath = SyncFsPath("Stage/set");
    SyncFs::SetDiskEventRecorderForTests(&DiskLog::Record, &log);
    bool adopted = false;
    EXPECT_TRUE(fileSystem->Commit(request, &request, adopted));
    SyncFs::SetDiskEventRecorderForTests(nullptr, nullptr);
    const size_t commit = log.Find(SyncFs::eDiskChange, log.mCommitPath);
    ASSERT_LT(commit, log.mEvents.size());
    // change.save, renamed.save, new.save, copy.save and the marker.
    EXPECT_EQ(log.mStagedAtCommit.size(), 5u);
    std::vector<std::pair<SyncFs::DiskEvent, std::string>> needed = {
        {SyncFs::eDiskSyncData, SyncFsPath("Meta/set.updated.json")},
        {SyncFs::eDiskSyncFolder, log.mStagePath},
        {SyncFs::eDiskSyncFolder, SyncFsPath("Stage")},
    };
    for (const auto& [name, bytes] : log.mStagedAtCommit)
        needed.emplace_back(SyncFs::eDiskSyncData, log.mStagePath + "/" + name);
    for (const auto& [event, path] : needed)
        EXPECT_TRUE(log.FlushedBefore(event, path, commit)) << path << (event == SyncFs::eDiskSyncData ? " data" : "");
    EXPECT_EQ(ExpectWholeSet(Start(), "after the apply"), 'B');
}
