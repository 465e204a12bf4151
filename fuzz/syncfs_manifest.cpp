// Cloud file system fuzzer: the input is the stored manifest Meta/fs.json of a file system whose
// folder (Data/fs) and the shared Temp hold generated files. The file system is made (its files
// hashed and validated against the manifest), the manifest applied twice in the run, as two refreshes
// would (the first with the disk step that the input's size names failing, or none), checked locally
// and cleared, on the manager's folders made afresh over a temporary user folder each run. Whatever
// the manifest names, a set reported ready holds each entry's content under its name, every file
// afterwards lies in Data/fs, Meta or Temp under the SyncFs root, and no stage is left.
// MakeSyncFsManifestSeeds writes
// manifests over the generated files; tests/net/SyncFsManifestFuzzReplayTest replays them, their
// cuts and damaged bytes through this entry.
#include "core/Thread.h"
#include "net/SyncFsFileSystem.h"
#include "net/SyncFsManager.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> MakeSyncFsManifestSeeds();

namespace {

namespace fs = std::filesystem;

// The generated contents: two in the folder (one of them twice), one waiting in Temp.
const char* const kAlpha = "alpha";
const char* const kBeta = "beta";
const char* const kGamma = "gamma";
const char* const kBetaMd5 = "987bcab01b929eb2c07877b224215c92";
// The steps an input's size may name to fail: more than any apply over the generated files counts.
constexpr size_t kFailableSteps = 32;

struct SyncFsWorld {
    SyncFsWorld() {
        InitializeMainThread();
        char pattern[] = "/tmp/qvsyncfs-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            std::abort();
        mBase = std::string(made) + "/";
        fs::create_directories(mBase + "user");
    }
    ~SyncFsWorld() {
        std::error_code ignored;
        fs::remove_all(mBase, ignored);
    }

    std::string mBase;
};

SyncFsWorld& World() {
    static SyncFsWorld sWorld;
    return sWorld;
}

void WriteFile(const std::string& path, const void* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
}

void WriteText(const std::string& path, const char* text) { WriteFile(path, text, std::string(text).size()); }

// Every file below the base must be in Data/fs, Meta or Temp of the root; every folder one of those.
void CheckTree(const std::string& base) {
    const fs::path root = fs::path(base) / "user/SyncFs";
    const fs::path allowed[] = {root / "Data/fs", root / "Meta", root / "Temp"};
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base)) {
        const fs::path path = entry.path();
        if (entry.is_directory()) {
            bool known =
                path == fs::path(base) / "user" || path == root || path == root / "Data" || path == root / "Stage";
            for (const fs::path& folder : allowed)
                known = known || path == folder;
            if (!known)
                std::abort();
            continue;
        }
        bool inside = false;
        for (const fs::path& folder : allowed)
            inside = inside || path.parent_path() == folder;
        if (!inside)
            std::abort();
    }
}

// A set reported ready holds, under each name of its manifest, that entry's content.
void CheckReadyIsWhole(SyncFs::FileSystem* fileSystem) {
    if (!fileSystem->IsReady())
        return;
    for (const SyncFs::FileInfo* entry : fileSystem->GetManifest().mFiles) {
        if (SyncFs::Md5OfFile(fileSystem->GetFolder(), entry->mName) != entry->mMd5)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    SyncFsWorld& world = World();
    // A file system base and a manager of the run's own, as an engine start makes them.
    FileSysBase fileSys;
    DirectoryiPhone user;
    user.Open(String((world.mBase + "user/").c_str()), false, FileSys_Directory::kFlagLocationUser);
    fileSys.SetLocationDirectory(FileSysBase::kLocationUser, &user);
    SyncFs::Manager manager;
    const std::string root = world.mBase + "user/SyncFs/";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root + "Data/fs");
    fs::create_directories(root + "Meta");
    fs::create_directories(root + "Temp");
    WriteText(root + "Data/fs/a.save", kAlpha);
    WriteText(root + "Data/fs/b.save", kBeta);
    WriteText(root + "Data/fs/stray", kAlpha);
    WriteText(root + "Temp/" + kBetaMd5, kBeta);
    WriteText(root + "Temp/0123", kGamma);
    WriteFile(root + "Meta/fs.json", data, size);
    manager.Initialize();
    if (SyncFs::FileSystem* fileSystem = manager.GetFileSystem(String("fs"))) {
        // The manifest in force fetched again: its file waits under the pending name, as a refresh
        // leaves it (a damaged one was deleted by the start, and the apply then fails).
        FileSys_Directory* meta = manager.GetFolders().mpMeta;
        const String stored("fs.json");
        const SyncFs::Manifest manifest = fileSystem->GetManifest();
        CheckReadyIsWhole(fileSystem);
        const int32_t failing = int32_t(size % (kFailableSteps + 1)) - 1;
        for (int32_t failingStep : {failing, -1}) {
            if (meta->HasResource(stored))
                meta->CopyFile(stored, String("fs.updated.json"), nullptr);
            SyncFs::SetApplyFailStepForTests(failingStep);
            fileSystem->Apply(manifest);
            SyncFs::SetApplyFailStepForTests(-1);
            CheckReadyIsWhole(fileSystem);
        }
        SyncFs::FileSystem::CheckLocal(String("fs"), manager.GetFolders());
        fileSystem->Clear();
    }
    manager.Shutdown();
    fileSys.Shutdown();
    CheckTree(world.mBase);
    return 0;
}

std::vector<std::vector<uint8_t>> MakeSyncFsManifestSeeds() {
    const std::string alpha = "2c1743a391305fbf367df8e4f069f9f9";
    const std::string gamma = "0123";
    auto entry = [](const std::string& name, const std::string& md5, int size) {
        return "{\"name\": \"" + name + "\", \"url\": \"https://127.0.0.1/" + md5 + "\", \"md5\": \"" + md5 +
               "\", \"content-length\": " + std::to_string(size) + "}";
    };
    const std::string kBetaText = kBetaMd5;
    const std::string documents[] = {
        "{\"fsk\": \"1\", \"objects\": [" + entry("a.save", alpha, 5) + ", " + entry("b.save", kBetaText, 4) + ", " +
            entry("c.save", alpha, 5) + "]}",
        "{\"objects\": [" + entry("renamed", kBetaText, 4) + ", " + entry("a.save", alpha, 5) + "]}",
        "{\"objects\": [" + entry("../escape", alpha, 5) + ", " + entry("sub/dir", kBetaText, 4) + ", " +
            entry("g", gamma, 5) + "]}",
        "{\"objects\": []}",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const std::string& document : documents)
        seeds.emplace_back(document.begin(), document.end());
    return seeds;
}
