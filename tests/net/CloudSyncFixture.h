#pragma once
// The engine over temporary folders (EngineTest) with the real networking folder in place of its
// recorder, a loopback cloud server it is pointed at ("Cloud Service URL"), and helpers to run
// script refreshes frame by frame and look at the SyncFs folders under the user folder.
#include "NetTestSupport.h"
#include "tests/common/BoundedWait.h"
#include "engine/EngineTestFixture.h"
#include "engine/ScriptChunkRun.h"
#include "net/CloudSettings.h"
#include "net/NetWiring.h"
#include "net/SyncFsManager.h"
#include "script/ScriptManager.h"

#include <dirent.h>
#include <map>

class CloudSyncTest : public EngineTest {
protected:
    static constexpr int32_t kFrameBound = 600;

    void SetUp() override {
        EngineTest::SetUp();
        InstallNetFolder();
        ResetCloudSettingsForTests();
        SetCloudWaitsForJobs(true);
        mpServer = StartCloudServer(mTree);
        WritePrefs(std::string());
    }

    void TearDown() override {
        EngineTest::TearDown();
        mpServer.reset();
        ResetCloudSettingsForTests();
    }

    // prefs_general.prop with the service's URL and any further lines.
    void WritePrefs(const std::string& more) {
        WriteProp("pack/default/prefs_general.prop",
                  "Project Name | String | test\nCloud Service URL | String | " + mpServer->ServiceUrl() + "\n" + more);
    }

    // Starts the engine and defines the script callbacks: done holds the last outcome, progress the
    // list of progress texts.
    void StartGame() {
        ASSERT_TRUE(Start());
        // The script state starts at the first frame's script step.
        Frame();
        ASSERT_NE(GetScriptState(), nullptr);
        RunScriptChunk("progress = {}; calls = 0\n"
                       "function OnDone(ok) done = ok; calls = calls + 1 end\n"
                       "function OnProgress(p) progress[#progress + 1] = p end\n");
    }

    // Queues a refresh from a script and runs frames until its callback came (false on the bound).
    bool Refresh(const std::string& name, const char* row = "SyncFsRefreshAsync") {
        RunScriptChunk("done = nil; progress = {}; " + std::string(row) + "('" + name + "', 'OnDone', 'OnProgress')");
        return RunUntilDone();
    }
    // Frames run until the callback came. While the frame does not wait for the worker (a cancel or
    // an erase mid-download), the worker's pace sets how many frames that takes, so the bound is on
    // time, not on a frame count.
    bool RunUntilDone() {
        return WaitUntil([&] {
            if (RunScriptChunkOne("return tostring(done)") != "nil")
                return true;
            Frame();
            return false;
        });
    }
    std::string Done() { return RunScriptChunkOne("return tostring(done)"); }
    std::string Progress() { return RunScriptChunkOne("return table.concat(progress, ',')"); }

    std::string SyncFsPath(const std::string& relative) const { return mTree.Path("user/SyncFs/" + relative); }

    // Name -> bytes of every file of a folder (sub-folders skipped).
    std::map<std::string, std::string> Snapshot(const std::string& relative) const {
        std::map<std::string, std::string> files;
        const std::string folder = SyncFsPath(relative);
        if (DIR* listing = opendir(folder.c_str())) {
            while (const dirent* entry = readdir(listing)) {
                const std::string path = folder + entry->d_name;
                struct stat info;
                if (entry->d_name[0] != '.' && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                    files[entry->d_name] = ReadWholeFile(path);
            }
            closedir(listing);
        }
        return files;
    }

    // A manifest of (name, content id) pairs served from the server's contents.
    std::string ManifestOf(const std::vector<std::pair<std::string, std::string>>& entries,
                           const std::map<std::string, std::string>& contents) {
        std::vector<CloudServer::Entry> list;
        for (const auto& [name, id] : entries) {
            const std::string& bytes = contents.at(id);
            list.push_back(
                CloudServer::Entry{name, mpServer->ContentUrl(id), CloudServer::Md5Hex(bytes), int64_t(bytes.size())});
        }
        return CloudServer::MakeManifest(list);
    }

    std::unique_ptr<CloudServer> mpServer;
};
