// The newer language databases' lookups and loads.
//
// (a) LanguageDB::FindLanguageRes over 64 databases of 4,096 records each (project 1, databases 1
// to 64), 8,192 ids asked in runs of 256 from one database, or at random, on the headless engine
// (its object cache answers the lookup map's handle). Anchor: one Map find in the right database.
// Targets: at most 2x in runs, 2.75x at random. Wall ratios swing 2-3x on a loaded machine, so the
// runs' aim is on instructions per find, counted under callgrind after the table
// (InstructionCount.h). The anchor's are the index and the Map find; the engine's further ~100 are
// the search's own steps, each find: the lookup map asked first (~30, its handle kept while the cache
// holds it), the list walked for the id's project and database, the found database kept at the
// list's front, the alias check.
// At random the asked database sits ~32 places down the list on average (each found one moves to
// the front): the walk takes ~250 instructions of a find, ~8 per database passed (its number, beside
// the list link, tested first, so a passing database costs one cache line). The walk in list order
// is the search itself: the order, kept by moving the found database to the front, is what later
// searches and CollectDatabasesHolding see, and a database's number, project and exclusion are plain members that
// change without the list knowing, so an index of them would need the walk to stay true. By
// time both sides are dominated by the record maps' cache misses: 1.7-2.5x measured, hence 2.75x.
// (b) LanguageResProxy::GetText (project 2) with 0, 4 and 24 localisation folders under the home folder's
// "Localized/" (a temporary folder), on the headless engine. Anchor: the same search, the selector made
// from the game language and a raw opendir/readdir of "Localized/": each folder that is no language
// and is open in the folder tree sets its registry bit, the best variant chosen. Target: at most 1.5x.
// The anchor once set the bit of every listed folder the registry knew, open or not, without the
// game language or the language names, and so chose another variant than the engine.
// (c) A 4,096-record "landb" read from memory and destroyed. Anchor: the same bytes read through a
// MetaStream into fresh flat records, member by member, destroyed each pass. Target: at most 1.6x in
// instructions a pass, counted under callgrind after the table (InstructionCount.h), as wall ratios
// swing 2-3x on a loaded machine. The stream's work is equal on both sides (strings, block starts,
// block ends); the engine's further share is the reflective read: the per-type member plan walked
// for every record, variant and selector (~36 instructions a member: the loading-progress tick, the
// block test, an indirect call), the keyed insert into the database's Map, the variant arrays'
// growth, and the Map's node teardown. Both sides became cheaper by about the same amount over time,
// which raised the ratio past the aim; what would bring it back is the reflective read's own cost.
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"
#include "animation/Animation.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/Thread.h"
#include "language/LanguageDB.h"
#include "language/LanguageWiring.h"
#include "language/LocalizeInfo.h"
#include "meta/HandleReflection.h"
#include "meta/MetaStream.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "tools/language_tools/LanguageWriters.h"

#include <dirent.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kDatabases = 64;
constexpr int kRecords = 4096;
constexpr int kAsked = 8192;

// ---- (a) ------------------------------------------------------------------------------------------

// On the headless engine, so the search asks its object cache for the lookup map as a game does.
struct ManyDatabases {
    ManyDatabases() {
        GetSceneEngineWorld();
        RegisterLanguageToolTypes();
        for (int d = 1; d <= kDatabases; ++d) {
            std::vector<LineRecordSpec> records;
            records.reserve(kRecords);
            for (int line = 0; line < kRecords; ++line) {
                LineRecordSpec spec;
                spec.mID = MakeLanguageResID(1, d, line);
                spec.mVariants.push_back({"P", "text", 1});
                records.push_back(std::move(spec));
            }
            mDatabases.push_back(std::make_unique<LanguageDB>());
            FillLanguageDB(*mDatabases.back(), d, 1, records);
        }
        std::mt19937 random(7u);
        for (int i = 0; i < kAsked; ++i) {
            const int run = i / 256;
            mRuns.push_back(MakeLanguageResID(1, 1 + (run * 13) % kDatabases, i % kRecords));
            mRandom.push_back(MakeLanguageResID(1, 1 + int(random() % kDatabases), int(random() % kRecords)));
        }
    }
    std::vector<std::unique_ptr<LanguageDB>> mDatabases;
    std::vector<uint32_t> mRuns;
    std::vector<uint32_t> mRandom;
};

ManyDatabases& Many() {
    static ManyDatabases sMany;
    return sMany;
}

void FindEngine(benchmark::State& state, const std::vector<uint32_t>& ids) {
    size_t found = 0;
    for (auto _ : state) {
        for (uint32_t id : ids) {
            LanguageDB* database = nullptr;
            found += LanguageDB::FindLanguageRes(id, &database, false) != nullptr;
        }
    }
    if (found != size_t(state.iterations()) * ids.size())
        state.SkipWithError("a record was not found");
}

void FindAnchor(benchmark::State& state, const std::vector<uint32_t>& ids) {
    std::vector<LanguageDB*> byPart(kDatabases + 1, nullptr);
    for (const auto& database : Many().mDatabases)
        byPart[size_t(database->GetUniqueID())] = database.get();
    size_t found = 0;
    for (auto _ : state) {
        for (uint32_t id : ids) {
            LanguageDB* database = byPart[(id >> 12) & 0x1FF];
            found += database->mLanguageResources.find(id) != database->mLanguageResources.end();
        }
    }
    benchmark::DoNotOptimize(found);
}

void RunsEngine(benchmark::State& state) { FindEngine(state, Many().mRuns); }
void RunsAnchor(benchmark::State& state) { FindAnchor(state, Many().mRuns); }
void RandomEngine(benchmark::State& state) { FindEngine(state, Many().mRandom); }
void RandomAnchor(benchmark::State& state) { FindAnchor(state, Many().mRandom); }

// ---- (b) ------------------------------------------------------------------------------------------

// A home folder with `count` open localisation folders, scanned as the engine scans its pack.
struct LocalizedHome {
    explicit LocalizedHome(int count) {
        char pattern[] = "/tmp/qvlocalized-XXXXXX";
        const char* made = mkdtemp(pattern);
        mPath = std::string(made ? made : "/tmp/qvlocalized") + "/";
        for (int i = 0; i < count; ++i)
            std::filesystem::create_directories(mPath + "Localized/loc" + std::to_string(100 + i));
        mpFolder = new DirectoryiPhone();
        mpFolder->Open(String(mPath.c_str()), true, 2);
        FileSysBase::Get()->AddDirectory(mpFolder, false);
    }
    ~LocalizedHome() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    std::string mPath;
    DirectoryiPhone* mpFolder = nullptr; // the file system owns it
};

struct ProxyWorld {
    ProxyWorld() {
        GetSceneEngineWorld();
        FileSysBase* fileSys = FileSysBase::Get();
        mpHome = fileSys->GetLocationDirectory(FileSysBase::kLocationHome);
        for (int count : {0, 4, 24})
            mHomes.push_back(std::make_unique<LocalizedHome>(count));
        std::vector<LineRecordSpec> records(1);
        records[0].mID = MakeLanguageResID(2, 1, 1);
        records[0].mVariants = {
            {"P", "plain", 1}, {"P", "with loc100", 1 | (1u << 8)}, {"P", "with two", 1 | (3u << 8)}};
        FillLanguageDB(mDatabase, 1, 2, records);
        GameEngine::GetPreferencesSet()->SetKeyValue(Symbol("Game Language"), String("english"));
    }
    void UseHome(int index) {
        FileSysBase::Get()->SetLocationDirectory(FileSysBase::kLocationHome, mHomes[size_t(index)]->mpFolder);
    }
    void RestoreHome() { FileSysBase::Get()->SetLocationDirectory(FileSysBase::kLocationHome, mpHome); }

    FileSys_Directory* mpHome = nullptr;
    std::vector<std::unique_ptr<LocalizedHome>> mHomes;
    LanguageDB mDatabase;
};

ProxyWorld& Proxies() {
    static ProxyWorld sWorld;
    return sWorld;
}

void ProxyEngine(benchmark::State& state) {
    ProxyWorld& world = Proxies();
    world.UseHome(int(state.range(0)));
    const LanguageResProxy proxy(MakeLanguageResID(2, 1, 1));
    size_t letters = 0;
    for (auto _ : state)
        letters += proxy.GetText(true).size();
    world.RestoreHome();
    benchmark::DoNotOptimize(letters);
}

// The selector made plainly: the game language's number, then each folder of a raw listing of
// "Localized/" that is no language and is open in the engine's folder tree sets its bit in the
// registry (registering a new name), as the engine's selector does.
void ProxyAnchor(benchmark::State& state) {
    ProxyWorld& world = Proxies();
    world.UseHome(int(state.range(0)));
    const uint32_t id = MakeLanguageResID(2, 1, 1);
    size_t letters = 0;
    for (auto _ : state) {
        LanguageDB* database = nullptr;
        LanguageRes* record = LanguageDB::FindLanguageRes(id, &database, true);
        LocalizeInfo info;
        info.mFlags.mFlags = uint32_t(GetLanguageNumber(GetGameLanguage()));
        FileSysBase* fileSys = FileSysBase::Get();
        const String localizedPath = fileSys->GetLocationPath(FileSysBase::kLocationHome) + "Localized/";
        FileSys_Directory* folders = fileSys->FindDirectoryForPath(localizedPath);
        if (DIR* dir = folders ? opendir(localizedPath.c_str()) : nullptr) {
            while (const dirent* entry = readdir(dir)) {
                if (entry->d_name[0] == '.')
                    continue;
                String name(entry->d_name);
                name.ToLower();
                if (IsKnownLanguageName(name))
                    continue;
                FileSys_Directory* folder = folders->FindDirectoryForPath(localizedPath + name + "/");
                if (!folder || folder->IsDisabled())
                    continue;
                int32_t index = database->mRegistry.FindIndex(name);
                if (index < 0)
                    index = database->mRegistry.Register(name);
                if (index >= 0 && index < LocalizeInfo::kMaxLocalizations)
                    info.mFlags.Set(1u << (LocalizeInfo::kFirstLocalizationBit + uint32_t(index)));
            }
            closedir(dir);
        }
        letters += record->GetText(info, false).size();
    }
    world.RestoreHome();
    benchmark::DoNotOptimize(letters);
}

// ---- (c) ------------------------------------------------------------------------------------------

const std::vector<uint8_t>& LandbBytes() {
    static const std::vector<uint8_t> sBytes = [] {
        std::vector<LineRecordSpec> records;
        for (int line = 0; line < kRecords; ++line) {
            LineRecordSpec spec;
            spec.mID = MakeLanguageResID(1, 2, line);
            spec.mVariants.push_back({"Speaker", "A line of text number " + std::to_string(line), 1});
            records.push_back(std::move(spec));
        }
        return MakeLandbBytes(2, 1, records);
    }();
    return sBytes;
}

void LoadEngine(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = LandbBytes();
    size_t records = 0;
    for (auto _ : state) {
        LanguageDB database;
        database.ReadFileBytes(bytes.data(), bytes.size(), "bench.landb");
        records += database.mLanguageResources.size();
    }
    if (records != size_t(state.iterations()) * kRecords)
        state.SkipWithError("the database did not read whole");
}

// The members as the writer lays them: a member is blocked where its type is (String and
// handles as the registry describes them); container elements are not.
struct Layout {
    Layout()
        : mString(!(GetTypeDescription<String>()->mFlags & kTypeNoSizeBlock)),
          mHandle(!(GetTypeDescription<Handle<Animation>>()->mFlags & kTypeNoSizeBlock)) {}
    bool mString = true;
    bool mHandle = true;
};

struct FlatRecord {
    uint32_t mID = 0;
    uint32_t mAlias = 0;
    String mAnimation;
    String mVoice;
    std::vector<std::pair<String, String>> mVariants;
    float mLength = 0.0f;
    uint32_t mFlags = 0;
};

void ReadStringMember(MetaStream& stream, const Layout& layout, String& text) {
    if (layout.mString)
        stream.BeginBlock();
    stream.SerializeString(text);
    if (layout.mString)
        stream.EndBlock();
}

// A text variant: prefix, text, then its selector (a structure, blocked).
void ReadLocal(MetaStream& stream, const Layout& layout, String& prefix, String& text) {
    ReadStringMember(stream, layout, prefix);
    ReadStringMember(stream, layout, text);
    uint32_t info = 0;
    stream.BeginBlock();
    stream.SerializeUInt32(info);
    stream.EndBlock();
}

// A handle member: its block holds the name.
void ReadHandleName(MetaStream& stream, const Layout& layout, String& name) {
    if (layout.mHandle)
        stream.BeginBlock();
    stream.SerializeString(name);
    if (layout.mHandle)
        stream.EndBlock();
}

size_t AnchorRead(const std::vector<uint8_t>& bytes, const Layout& layout, std::vector<FlatRecord>& records) {
    records.clear();
    FileInterface_MemBuffer window;
    window.Init(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), 0, false);
    MetaStream stream;
    if (!stream.OpenFile(&window, MetaStream::eModeRead))
        return 0;
    int32_t owner = 0, next = 0;
    stream.BeginBlock();
    stream.SerializeInt32(owner);
    stream.EndBlock();
    stream.BeginBlock();
    stream.SerializeInt32(next);
    stream.EndBlock();
    stream.BeginBlock();
    uint32_t count = 0;
    stream.SerializeUInt32(count);
    if (count > stream.GetBytesLeft())
        return 0;
    records.resize(count);
    for (FlatRecord& record : records) {
        uint32_t key = 0;
        stream.SerializeUInt32(key);
        stream.SerializeUInt32(record.mID);
        stream.SerializeUInt32(record.mAlias);
        ReadHandleName(stream, layout, record.mAnimation);
        ReadHandleName(stream, layout, record.mVoice);
        stream.BeginBlock();
        uint32_t variants = 0;
        stream.SerializeUInt32(variants);
        record.mVariants.resize(variants);
        for (auto& [prefix, text] : record.mVariants)
            ReadLocal(stream, layout, prefix, text);
        stream.EndBlock();
        stream.SerializeBytes(&record.mLength, 4);
        stream.BeginBlock();
        String prefix, text;
        ReadLocal(stream, layout, prefix, text);
        stream.EndBlock();
        stream.SerializeUInt32(record.mFlags);
    }
    stream.EndBlock();
    const bool ok = !stream.HasError();
    stream.Close();
    return ok ? records.size() : 0;
}

// Each pass reads into fresh records and destroys them, as the engine's pass builds and destroys
// its database.
void LoadAnchor(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = LandbBytes();
    const Layout layout;
    size_t read = 0;
    bool laidOut = true;
    for (auto _ : state) {
        std::vector<FlatRecord> records;
        read += AnchorRead(bytes, layout, records);
        laidOut = laidOut && records.size() == size_t(kRecords) && records.back().mVariants.size() == 1 &&
                  records.back().mVariants[0].second == String("A line of text number 4095");
    }
    if (read != size_t(state.iterations()) * kRecords || !laidOut)
        state.SkipWithError("the anchor's layout is not the writer's");
}

BENCHMARK(RunsEngine)->Name("FindInRuns64x4096/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(RunsAnchor)->Name("FindInRuns64x4096/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(RandomEngine)->Name("FindAtRandom64x4096/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(RandomAnchor)->Name("FindAtRandom64x4096/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(ProxyEngine)->Name("ProxyText/engine")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(ProxyAnchor)->Name("ProxyText/anchor")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(LoadEngine)->Name("LoadLandb4096/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAnchor)->Name("LoadLandb4096/anchor")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    EngineVsAnchorReporter::Targets()["FindInRuns64x4096"] = "instructions <= 2x (callgrind; wall time not judged)";
    EngineVsAnchorReporter::Targets()["FindAtRandom64x4096"] = "<= 2.75x";
    EngineVsAnchorReporter::Targets()["ProxyText"] = "<= 1.5x (args 0, 1, 2: 0, 4, 24 localisations)";
    EngineVsAnchorReporter::Targets()["LoadLandb4096"] = "instructions <= 1.6x (callgrind; wall time not judged)";
    const int result = RunEngineVsAnchor(argc, argv);
    ShutdownSceneEngineWorld();
    return result;
}
