// Cloud file systems kept in step with the loopback service through the script rows, frame by frame
// in a whole engine: first sync, conditional refreshes, resumption, every kind of bad reply, cancel,
// ordering, erase, boot loading and a cut apply.
#include "CloudSyncFixture.h"
#include "core/ThreadPool_Default.h"
#include "net/SyncFsFileSystem.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "tests/common/BoundedWait.h"

namespace {

class CloudSetTest : public CloudSyncTest {
protected:
    void SetUp() override {
        CloudSyncTest::SetUp();
        mContents = {{"A", PatternBytes(3000, 1)}, {"B", PatternBytes(2000, 2)}};
        for (const auto& [id, bytes] : mContents)
            mpServer->SetContent(id, bytes);
        mManifest = ManifestOf({{"a.save", "A"}, {"b.save", "B"}, {"c.save", "A"}}, mContents);
        mpServer->SetManifest("demo", mManifest);
    }

    int32_t ContentRequests() const { return mpServer->CountRequests("/content/"); }

    void ExpectSynced() {
        const auto data = Snapshot("Data/demo/");
        ASSERT_EQ(data.size(), 3u);
        EXPECT_EQ(data.at("a.save"), mContents.at("A"));
        EXPECT_EQ(data.at("b.save"), mContents.at("B"));
        EXPECT_EQ(data.at("c.save"), mContents.at("A"));
    }

    // Every Temp file is a digest holding its content, or the part of one.
    void ExpectTempHonest() {
        for (const auto& [name, bytes] : Snapshot("Temp/")) {
            const bool part = name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
            if (!part)
                EXPECT_EQ(CloudServer::Md5Hex(bytes), name) << name;
            else
                EXPECT_EQ(name.size(), 37u) << name;
        }
    }

    std::map<std::string, std::string> mContents;
    std::string mManifest;
};

} // namespace

TEST_F(CloudSetTest, FirstSyncThenNotModifiedThenRename) {
    StartGame();
    ASSERT_TRUE(Refresh("demo"));
    EXPECT_EQ(Done(), "true");
    // One manifest and one download per content.
    EXPECT_EQ(mpServer->CountRequests("/1/syncfs/demo.json"), 1);
    EXPECT_EQ(ContentRequests(), 2);
    ExpectSynced();
    const auto meta = Snapshot("Meta/");
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(meta.at("demo.json"), mManifest);
    EXPECT_TRUE(Snapshot("Temp/").empty());
    const std::string progress = Progress();
    EXPECT_EQ(progress.substr(progress.size() - 8), "1.000000") << progress;
    float last = -1.0f;
    for (size_t start = 0; start < progress.size();) {
        const size_t comma = std::min(progress.find(',', start), progress.size());
        const float value = std::stof(progress.substr(start, comma - start));
        EXPECT_GT(value, last) << progress;
        last = value;
        start = comma + 1;
    }
    FileSys_Directory* first = FileSysBase::Get()->GetFirstDirectory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first->GetPath().c_str()), SyncFsPath("Data/demo/"));

    // Again: the tag is sent, 304, false, nothing downloaded.
    ASSERT_TRUE(Refresh("demo"));
    EXPECT_EQ(Done(), "false");
    const std::vector<CloudRequest> requests = mpServer->GetRequests();
    EXPECT_EQ(requests.back().Header("If-None-Match"), "\"" + CloudServer::Md5Hex(mManifest) + "\"");
    EXPECT_EQ(ContentRequests(), 2);
    ExpectSynced();

    // A name changes on the service, its content stays: moved through Temp, no download.
    mManifest = ManifestOf({{"a.save", "A"}, {"renamed.save", "B"}, {"c.save", "A"}}, mContents);
    mpServer->SetManifest("demo", mManifest);
    ASSERT_TRUE(Refresh("demo"));
    EXPECT_EQ(Done(), "true");
    EXPECT_EQ(ContentRequests(), 2);
    const auto data = Snapshot("Data/demo/");
    EXPECT_EQ(data.size(), 3u);
    EXPECT_EQ(data.count("b.save"), 0u);
    EXPECT_EQ(data.at("renamed.save"), mContents.at("B"));
    EXPECT_EQ(Snapshot("Meta/").at("demo.json"), mManifest);
}

TEST_F(CloudSetTest, CutDownloadResumesAndCorruptOnceIsFetchedAgain) {
    StartGame();
    ContentFault cut;
    cut.mCloseAfter = 1000;
    mpServer->SetContentFault("A", cut);
    ASSERT_TRUE(Refresh("demo"));
    EXPECT_EQ(Done(), "false");
    const std::string md5 = CloudServer::Md5Hex(mContents.at("A"));
    EXPECT_EQ(Snapshot("Temp/").at(md5 + ".part"), mContents.at("A").substr(0, 1000));
    EXPECT_TRUE(Snapshot("Data/demo/").empty());
    EXPECT_EQ(Snapshot("Meta/").count("demo.updated.json"), 0u);
    ASSERT_TRUE(Refresh("demo"));
    EXPECT_EQ(Done(), "true");
    bool resumed = false;
    for (const CloudRequest& request : mpServer->GetRequests())
        resumed = resumed || request.Header("Range") == "bytes=1000-";
    EXPECT_TRUE(resumed);
    ExpectSynced();

    // A content corrupted once on the wire is fetched again and the sync holds.
    SyncFs::Manager::Get().Erase(String("demo"));
    ContentFault corrupt;
    corrupt.mCorrupt = 1;
    mpServer->SetContentFault("B", corrupt);
    mpServer->SetManifest("demo", mManifest, "second");
    ASSERT_TRUE(Refresh("demo"));
    EXPECT_EQ(Done(), "true");
    ExpectSynced();
    ExpectTempHonest();
}

TEST_F(CloudSetTest, BadRepliesChangeNothing) {
    StartGame();
    ASSERT_TRUE(Refresh("demo"));
    ASSERT_EQ(Done(), "true");
    const auto data = Snapshot("Data/demo/");
    const auto meta = Snapshot("Meta/");
    // A content the set does not hold yet, so every case must download it.
    const std::string newContent = PatternBytes(2000, 9);
    mpServer->SetContent("C", newContent);
    const std::string upper = [&] {
        std::string text = CloudServer::Md5Hex(newContent);
        for (char& c : text)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }();
    struct Case {
        const char* mWhat;
        std::string mManifest;
        ManifestMode mMode;
        int32_t mCorrupt; // of content C
    };
    auto entry = [&](const std::string& name, const std::string& url, const std::string& md5) {
        return CloudServer::MakeManifest(
            {{"a.save", mpServer->ContentUrl("A"), CloudServer::Md5Hex(mContents.at("A")), 3000},
             {name, url, md5, 2000}});
    };
    const std::string md5C = CloudServer::Md5Hex(newContent);
    const std::string urlC = mpServer->ContentUrl("C");
    const Case cases[] = {
        {"corrupt always", entry("new.save", urlC, md5C), ManifestMode::eNewTag, 2},
        {"upper-case md5", entry("new.save", urlC, upper), ManifestMode::eNewTag, 0},
        {"not JSON", mManifest, ManifestMode::eNotJson, 0},
        {"404", mManifest, ManifestMode::eNotFound, 0},
        {"500", mManifest, ManifestMode::eServerError, 0},
        {"truncated", mManifest, ManifestMode::eTruncated, 0},
        {"parent name", entry("../x", urlC, md5C), ManifestMode::eNewTag, 0},
        {"path name", entry("a/b", urlC, md5C), ManifestMode::eNewTag, 0},
        {"temporary-file name", entry(".qvtmp.new", urlC, md5C), ManifestMode::eNewTag, 0},
        {"ftp url", entry("new.save", "ftp://127.0.0.1/C", md5C), ManifestMode::eNewTag, 0},
    };
    for (const Case& test : cases) {
        ContentFault fault;
        fault.mCorrupt = test.mCorrupt;
        mpServer->SetContentFault("C", fault);
        mpServer->SetManifest("demo", test.mManifest);
        mpServer->SetManifestMode("demo", test.mMode);
        ASSERT_TRUE(Refresh("demo")) << test.mWhat;
        EXPECT_EQ(Done(), "false") << test.mWhat;
        EXPECT_TRUE(Snapshot("Data/demo/") == data) << test.mWhat;
        EXPECT_TRUE(Snapshot("Meta/") == meta) << test.mWhat;
        ExpectTempHonest();
        EXPECT_FALSE(FileExists(mTree.Path("user/SyncFs/Data/x"))) << test.mWhat;
        EXPECT_FALSE(FileExists(mTree.Path("user/SyncFs/x"))) << test.mWhat;
    }
}

TEST_F(CloudSetTest, RefusedNamesCallBackFalseWithoutARequest) {
    StartGame();
    // Lua text: a line break and a terminal escape inside the name.
    for (const char* name : {"../demo", "a/b", "..", "", "a\\nb", "\\27[2Jdemo"}) {
        ASSERT_TRUE(Refresh(name)) << name;
        EXPECT_EQ(Done(), "false") << name;
    }
    EXPECT_TRUE(mpServer->GetRequests().empty());
    EXPECT_FALSE(FileExists(mTree.Path("user/demo")));
}

TEST_F(CloudSetTest, CancelOrderAndErase) {
    StartGame();
    SetCloudWaitsForJobs(false);
    // Cancel in the middle of a download the service holds until released: false; the next request
    // clears the flag.
    ContentFault hold;
    hold.mbHold = true;
    mpServer->SetContentFault("A", hold);
    RunScriptChunk("done = nil; SyncFsRefreshAsync('demo', 'OnDone')");
    ASSERT_TRUE(WaitUntil([&] {
        Frame();
        return mpServer->GetHeldReplies() > 0;
    })) << "the download never began; requests: "
        << mpServer->GetRequests().size();
    RunScriptChunk("SyncFsCancel()");
    // The cancel lands at the worker's next progress report, and these frames do not wait for the
    // worker: frames run until the callback comes. The hold keeps the download going far longer than
    // this bound (a 3000-byte content at 100 bytes a second), so only the cancel ends it in time.
    ASSERT_TRUE(WaitUntil(
        [&] {
            Frame();
            return Done() != "nil";
        },
        std::chrono::seconds(15)))
        << "the cancelled download never completed";
    EXPECT_EQ(Done(), "false");
    mpServer->ReleaseHeld();
    mpServer->SetContentFault("A", ContentFault());
    SetCloudWaitsForJobs(true);
    ASSERT_TRUE(Refresh("demo"));
    EXPECT_EQ(Done(), "true");

    // Three requests in one frame run newest first.
    for (const char* name : {"one", "two", "three"})
        mpServer->SetManifest(name, "{}");
    const size_t before = mpServer->GetRequests().size();
    RunScriptChunk("calls = 0; SyncFsAsync('one', 'OnDone'); SyncFsAsync('two', 'OnDone'); SyncFsAsync('three', "
                   "'OnDone')");
    for (int32_t i = 0; i < kFrameBound && RunScriptChunkOne("return calls") != "3"; ++i)
        Frame();
    const std::vector<CloudRequest> requests = mpServer->GetRequests();
    ASSERT_EQ(requests.size() - before, 3u);
    EXPECT_EQ(requests[before].mTarget, "/1/syncfs/three.json");
    EXPECT_EQ(requests[before + 1].mTarget, "/1/syncfs/two.json");
    EXPECT_EQ(requests[before + 2].mTarget, "/1/syncfs/one.json");

    // Erase of a name never loaded: its folder's files and both stored manifests go.
    mTree.MakeFolder("user/SyncFs/Data/gone");
    WriteWholeFile(SyncFsPath("Data/gone/f"), "x");
    WriteWholeFile(SyncFsPath("Meta/gone.json"), "{}");
    WriteWholeFile(SyncFsPath("Meta/gone.updated.json"), "{}");
    RunScriptChunk("SyncFsErase('gone')");
    EXPECT_TRUE(Snapshot("Data/gone/").empty());
    EXPECT_EQ(Snapshot("Meta/").count("gone.json"), 0u);
    EXPECT_EQ(Snapshot("Meta/").count("gone.updated.json"), 0u);
    EXPECT_EQ(Snapshot("Meta/").count("demo.json"), 1u);

    // Erase of the file system in flight waits for it; its callback gets false.
    SetCloudWaitsForJobs(false);
    ContentFault trickle;
    trickle.mbTrickle = true;
    mpServer->SetContentFault("A", trickle);
    RunScriptChunk("SyncFsErase('demo'); done = nil; SyncFsRefreshAsync('demo', 'OnDone')");
    for (int32_t i = 0; i < 3; ++i)
        Frame();
    const int32_t started = mpServer->GetContentRepliesStarted();
    ASSERT_TRUE(WaitUntil([&] { return mpServer->GetContentRepliesStarted() > started; }));
    RunScriptChunk("SyncFsErase('demo')");
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Done(), "false");
    EXPECT_FALSE(SyncFs::Manager::Get().IsJobInFlight());
    EXPECT_TRUE(Snapshot("Data/demo/").empty());
    EXPECT_EQ(Snapshot("Meta/").count("demo.json"), 0u);
}

TEST_F(CloudSetTest, BootLoadsAReadySetWithoutRequests) {
    WritePrefs("SynchFs Manager - Load on Boot | DCArray<String> | demo, other\n");
    StartGame();
    ASSERT_TRUE(Refresh("demo"));
    ASSERT_EQ(Done(), "true");
    GameEngine::Shutdown();
    // A local file renamed behind the engine's back comes back through Temp.
    ASSERT_EQ(std::rename(SyncFsPath("Data/demo/b.save").c_str(), SyncFsPath("Data/demo/stray").c_str()), 0);
    const size_t before = mpServer->GetRequests().size();
    StartGame();
    EXPECT_EQ(mpServer->GetRequests().size(), before);
    ExpectSynced();
    SyncFs::FileSystem* demo = SyncFs::Manager::Get().FindFileSystem(String("demo"));
    ASSERT_NE(demo, nullptr);
    EXPECT_TRUE(demo->IsReady());
    EXPECT_EQ(std::string(FileSysBase::Get()->GetFirstDirectory()->GetPath().c_str()), SyncFsPath("Data/demo/"));
    EXPECT_TRUE(SyncFs::FileSystem::CheckLocal(String("demo"), SyncFs::Manager::Get().GetFolders()));
    EXPECT_TRUE(SyncFs::Manager::Get().AreLoadedReady(true));
    EXPECT_TRUE(GameEngine::SubProjectExists(String("demo")));
    EXPECT_FALSE(GameEngine::SubProjectExists(String("other")));
    // A set whose files do not match its manifest is not loaded.
    mTree.MakeFolder("user/SyncFs/Data/broken");
    WriteWholeFile(SyncFsPath("Data/broken/a.save"), "wrong");
    WriteWholeFile(SyncFsPath("Meta/broken.json"), mManifest);
    const int32_t listed = FileSysBase::Get()->GetDirectoryCount();
    FileSys_Directory* front = FileSysBase::Get()->GetFirstDirectory();
    RunScriptChunk("SyncFsLoad('broken')");
    EXPECT_EQ(FileSysBase::Get()->GetDirectoryCount(), listed);
    EXPECT_EQ(FileSysBase::Get()->GetFirstDirectory(), front);
    EXPECT_FALSE(SyncFs::FileSystem::CheckLocal(String("broken"), SyncFs::Manager::Get().GetFolders()));
    // The question a resume asks of its home folder.
    EXPECT_FALSE(SyncFs::Manager::Get().IsInvalidFileSystemFolder(String(SyncFsPath("Data/demo/").c_str())));
    SyncFs::Manager::Get().Erase(String("broken"));
    mTree.MakeFolder("user/SyncFs/Data/broken");
    WriteWholeFile(SyncFsPath("Data/broken/a.save"), "wrong");
    WriteWholeFile(SyncFsPath("Meta/broken.json"), mManifest);
    FileSys_Directory* data = SyncFs::Manager::Get().GetFolders().mpData;
    data->ScanSubDirectories();
    EXPECT_TRUE(SyncFs::Manager::Get().IsInvalidFileSystemFolder(String(SyncFsPath("Data/broken/").c_str())));
    EXPECT_FALSE(SyncFs::Manager::Get().IsInvalidFileSystemFolder(String(SyncFsPath("Data/").c_str())));
}

// A new set that cannot be put together (a content gone from Temp between the download and the
// commit) changes nothing: the old set stays whole, ready and in force; the next refresh fetches only
// what is missing.
TEST_F(CloudSetTest, AnApplyThatCannotPlaceAFileKeepsTheOldSet) {
    StartGame();
    ASSERT_TRUE(Refresh("demo"));
    ASSERT_EQ(Done(), "true");
    const auto data = Snapshot("Data/demo/");
    const auto meta = Snapshot("Meta/");
    const std::string newContent = PatternBytes(1500, 7);
    mpServer->SetContent("C", newContent);
    mpServer->SetManifest(
        "demo", ManifestOf({{"a.save", "A"}, {"b.save", "C"}}, {{"A", mContents.at("A")}, {"C", newContent}}));
    SetCloudWaitsForJobs(false);
    RunScriptChunk("done = nil; SyncFsRefreshAsync('demo', 'OnDone')");
    SyncFs::Manager& manager = SyncFs::Manager::Get();
    for (int32_t i = 0; i < kFrameBound && !manager.IsJobInFlight(); ++i)
        Frame();
    ASSERT_TRUE(WaitUntil([&] { return manager.IsJobFinished(); }));
    ASSERT_EQ(std::remove(SyncFsPath("Temp/" + CloudServer::Md5Hex(newContent)).c_str()), 0);
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Done(), "false");
    SyncFs::FileSystem* demo = manager.FindFileSystem(String("demo"));
    ASSERT_NE(demo, nullptr);
    EXPECT_TRUE(demo->IsReady());
    EXPECT_TRUE(Snapshot("Data/demo/") == data);
    EXPECT_TRUE(Snapshot("Meta/") == meta);
    EXPECT_FALSE(FileExists(SyncFsPath("Stage/demo")));
    SetCloudWaitsForJobs(true);
    const int32_t downloads = ContentRequests();
    ASSERT_TRUE(Refresh("demo"));
    EXPECT_EQ(Done(), "true");
    EXPECT_EQ(ContentRequests(), downloads + 1);
    EXPECT_EQ(Snapshot("Data/demo/").at("b.save"), newContent);
}

TEST_F(CloudSetTest, ShutdownInTheMiddleOfATransferEndsIt) {
    StartGame();
    SetCloudWaitsForJobs(false);
    ContentFault trickle;
    trickle.mbTrickle = true;
    mpServer->SetContent("A", PatternBytes(64 * 1000, 5));
    mpServer->SetManifest("demo", ManifestOf({{"a.save", "A"}}, {{"A", PatternBytes(64 * 1000, 5)}}));
    mpServer->SetContentFault("A", trickle);
    RunScriptChunk("SyncFsRefreshAsync('demo', 'OnDone')");
    for (int32_t i = 0; i < 3; ++i)
        Frame();
    ASSERT_TRUE(WaitUntil([&] { return mpServer->GetContentRepliesStarted() > 0; }));
    GameEngine::Shutdown();
    EXPECT_EQ(SyncFs::Manager::Find(), nullptr);
    EXPECT_TRUE(Snapshot("Data/demo/").empty());
}

// The header lines: the cloud service's nine for the manifest, the client's seven for a script's
// request, the stored login only to the service's origin.
TEST_F(CloudSetTest, HeaderLinesAndTheLoginGoWhereTheyBelong) {
    WriteProp("pack/default/prefs_general.prop",
              "Project Name | String | DemoGame\nCloud Service URL | String | " + mpServer->ServiceUrl() + "\n");
    FakePlatform::Store()["Launcher/login"] = "me";
    FakePlatform::Store()["Launcher/pwd"] = "pw";
    StartGame();
    ASSERT_TRUE(Refresh("demo"));
    auto engineLines = [](const CloudRequest& request) {
        std::vector<std::string> lines;
        for (const std::string& line : request.mHeaderLines)
            if (line.rfind("X-QVG-", 0) == 0 || line.rfind("User-Agent", 0) == 0 || line.rfind("Authorization", 0) == 0)
                lines.push_back(line);
        return lines;
    };
    const std::vector<CloudRequest> requests = mpServer->GetRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(engineLines(requests.front()),
              (std::vector<std::string>{"X-QVG-client:", "X-QVG-platform: ipad", "X-QVG-game: demogame",
                                        "X-QVG-build:", "X-QVG-applicationVersion:", "X-QVG-user: 0",
                                        "X-QVG-raw-platform: ;FakeOS 1", "X-QVG-machineId:", "X-QVG-machineUser: 0"}));
    const std::string service = mpServer->BaseUrl() + "/echo";
    const std::string other = "http://localhost:" + std::to_string(mpServer->Port()) + "/echo";
    RunScriptChunk("ThreadStart(function() here = HttpGetAndWait('" + service + "'); there = HttpGetAndWait('" + other +
                   "') end)");
    // The worker answers in its own time; frames go on until the thread has both replies.
    ASSERT_TRUE(WaitUntil([&] {
        Frame();
        return RunScriptChunkOne("return tostring(there)") != "nil";
    }));
    const std::vector<CloudRequest> echoes = mpServer->GetRequests();
    ASSERT_GE(echoes.size(), 3u);
    const std::vector<std::string> defaults = {"X-QVG-client:",        "User-Agent: HIKEY_SE_GHH_HE",
                                               "X-QVG-platform: ipad", "X-QVG-game: demogame",
                                               "X-QVG-build:",         "X-QVG-raw-platform: ;FakeOS 1"};
    std::vector<std::string> toService = defaults, toOther = defaults;
    toService.push_back("Authorization: QVG 2:2 mepw");
    toOther.push_back("Authorization: QVG 0:0 ");
    EXPECT_EQ(engineLines(echoes[echoes.size() - 2]), toService);
    EXPECT_EQ(engineLines(echoes.back()), toOther);
}

// Whatever stands where a download goes and is not a file (a folder at a content's ".part", a folder
// at the manifest's place) is cleared by the refresh instead of failing it for ever.
TEST_F(CloudSetTest, AFolderInTheWayOfADownloadIsRemoved) {
    StartGame();
    const std::string md5 = CloudServer::Md5Hex(mContents.at("A"));
    mTree.MakeFolder("user/SyncFs/Temp/" + md5 + ".part/inner");
    WriteWholeFile(SyncFsPath("Temp/" + md5 + ".part/inner/f"), "x");
    mTree.MakeFolder("user/SyncFs/Temp/" + CloudServer::Md5Hex(mContents.at("B")));
    mTree.MakeFolder("user/SyncFs/Meta/demo.updated.json");
    ASSERT_TRUE(Refresh("demo"));
    EXPECT_EQ(Done(), "true");
    ExpectSynced();
    EXPECT_FALSE(FileExists(SyncFsPath("Temp/" + md5 + ".part")));
}

// On the virtual clock the frame waits for a refresh only up to the settings' limit: a service that
// drips its bytes cannot stop the frames.
TEST_F(CloudSetTest, TheVirtualTimeWaitForASlowRefreshHasALimit) {
    StartGame();
    SetCloudJobWaitLimitForTests(0.2);
    const std::string big = PatternBytes(64 * 1000, 5);
    mpServer->SetContent("A", big);
    mpServer->SetManifest("demo", ManifestOf({{"a.save", "A"}}, {{"A", big}}));
    ContentFault trickle;
    trickle.mbTrickle = true;
    mpServer->SetContentFault("A", trickle);
    RunScriptChunk("done = nil; SyncFsRefreshAsync('demo', 'OnDone')");
    SyncFs::Manager& manager = SyncFs::Manager::Get();
    for (int32_t i = 0; i < 3; ++i)
        Frame();
    // The frames returned while the drip goes on: 64 KB at its pace takes most of a minute.
    EXPECT_TRUE(manager.IsJobInFlight());
    EXPECT_FALSE(manager.IsJobFinished());
    EXPECT_EQ(Done(), "nil");
    RunScriptChunk("SyncFsCancel()");
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Done(), "false");
}
