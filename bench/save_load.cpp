// Save games on the headless engine (SceneBenchSupport.h) with an open scene of 500 agents, every
// agent moved and its run-time set holding three keys of its own.
// (a) Write500: WriteSaveGame. Anchor: the same save bytes and preference bytes written through the
//     same temporary-file, fsync and rename steps (AtomicFileWriter). Target: at most 1.3x.
// (b) LoadParse500: the load step on a copy of that save naming a script that is not there, so the step
//     reads and checks the whole file, then refuses it before anything is torn down: the parse a
//     load does first. Anchor: read() of the file's bytes and a stream parse of the same record and
//     sets from memory. Target: at most 1.5x. Load500Whole (no anchor) times the whole load: the
//     parse, the teardown of the 500 agents and the script state, and the restart's first frame.
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"

#include "core/FileMemory.h"
#include "engine/SaveGame.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/resource/AtomicFileWriter.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kAgents = 500;
const char* const kSaveScene = "bench_save.scene";

std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// The open scene with every agent moved and three keys on its run-time set.
bool PrepareGame() {
    if (!GetSceneEngineWorld().IsStarted())
        return false;
    if (Scene::FindOpenScene(String(kSaveScene)))
        return true;
    Scene* scene = GetBenchScene(kSaveScene, kAgents);
    if (!OpenBenchScene(kSaveScene))
        return false;
    int index = 0;
    for (Scene::AgentInfo* info = scene->GetAgentList().GetFirst(); info; info = scene->GetAgentList().GetNext(info)) {
        Agent* agent = info->mpAgent.Get();
        if (!agent)
            return false;
        agent->GetNode()->mLocalXform.mTrans = Vector3{float(index), 1.0f, 2.0f};
        agent->GetNode()->Invalidate();
        PropertySet* runtime = agent->GetRuntimeProperties().Get();
        if (!runtime)
            return false;
        runtime->SetKeyValue(Agent::kVisibleKey, (index % 3) != 0);
        runtime->SetKeyValue(Symbol("Health"), int32_t(index));
        runtime->SetKeyValue(Symbol("Mood"), String("restless"));
        ++index;
    }
    PropertySet::ProcessPendingCallbacks();
    return true;
}

// The save read back by the stream and written again with another script name (strings in the
// binary stream are scrambled, so the bytes cannot be patched in place).
std::vector<uint8_t> WithScript(const std::vector<uint8_t>& save, const char* script) {
    FileMemory in;
    in.Write(save.data(), int32_t(save.size()));
    in.Seek(0, FileInterface::kSeekStart);
    MetaStream reader;
    if (!reader.OpenFile(&in, MetaStream::eModeRead))
        return {};
    SaveGame record;
    PerformMetaOperation(&record, GetTypeDescription<SaveGame>(), nullptr, eMetaOpSerialize, &reader);
    std::vector<std::unique_ptr<PropertySet>> sets;
    for (size_t i = 0; i < record.mRuntimePropNames.size(); ++i) {
        sets.emplace_back(new PropertySet());
        PerformMetaOperation(sets.back().get(), GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &reader);
    }
    const bool whole = !reader.HasError();
    reader.Close();
    if (!whole)
        return {};
    record.mLuaDoFile = script;
    FileMemory out;
    {
        MetaStream writer;
        if (!writer.OpenFile(&out, MetaStream::eModeWrite))
            return {};
        PerformMetaOperation(&record, GetTypeDescription<SaveGame>(), nullptr, eMetaOpSerialize, &writer);
        for (const std::unique_ptr<PropertySet>& set : sets)
            PerformMetaOperation(set.get(), GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &writer);
        const uint8_t filler[SaveGame::kFillerBytes] = {};
        writer.WriteBytes(filler, SaveGame::kFillerBytes);
        if (writer.Close() != 1)
            return {};
    }
    std::vector<uint8_t> bytes(size_t(out.GetSize()));
    out.Seek(0, FileInterface::kSeekStart);
    out.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

struct SavedFiles {
    std::vector<uint8_t> mSave;
    std::vector<uint8_t> mPrefs;
    std::string mSavePath;
    std::string mPrefsPath;
};

// The files one WriteSaveGame leaves; the parse copy's script name made unloadable.
SavedFiles& Saved() {
    static SavedFiles sFiles;
    if (!sFiles.mSave.empty() || !PrepareGame() || !WriteSaveGame(String("bench")))
        return sFiles;
    SceneEngineWorld& world = GetSceneEngineWorld();
    sFiles.mSavePath = world.UserPath("bench.save");
    sFiles.mPrefsPath = world.UserPath("prefs.prop");
    sFiles.mSave = ReadWhole(sFiles.mSavePath);
    sFiles.mPrefs = ReadWhole(sFiles.mPrefsPath);
    const std::vector<uint8_t> parse = WithScript(sFiles.mSave, "missing.lua");
    if (parse.empty() || !WriteSaveGame(String("parse")) || !WriteWhole(world.UserPath("parse.save"), parse))
        sFiles.mSave.clear();
    return sFiles;
}

void Write500Engine(benchmark::State& state) {
    if (Saved().mSave.empty()) {
        state.SkipWithError("the engine did not write the save");
        return;
    }
    for (auto _ : state) {
        if (!WriteSaveGame(String("bench"))) {
            state.SkipWithError("WriteSaveGame failed");
            break;
        }
    }
    state.counters["save_bytes"] = double(Saved().mSave.size());
}

bool WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    AtomicFileWriter writer;
    return writer.Begin(String(path.c_str())) && writer.Write(bytes.data(), bytes.size()) == bytes.size() &&
           writer.Commit();
}

void Write500Anchor(benchmark::State& state) {
    const SavedFiles& files = Saved();
    if (files.mSave.empty()) {
        state.SkipWithError("the engine did not write the save");
        return;
    }
    const std::string save = GetSceneEngineWorld().UserPath("anchor.save");
    const std::string prefs = GetSceneEngineWorld().UserPath("anchor_prefs.prop");
    for (auto _ : state) {
        if (!WriteAtomically(save, files.mSave) || (!files.mPrefs.empty() && !WriteAtomically(prefs, files.mPrefs))) {
            state.SkipWithError("the anchor's write failed");
            break;
        }
    }
}

void LoadParse500Engine(benchmark::State& state) {
    if (Saved().mSave.empty()) {
        state.SkipWithError("the engine did not write the save");
        return;
    }
    for (auto _ : state) {
        RequestSaveGameLoad(String("parse.save"));
        if (ProcessPendingSaveGameLoad() || !Scene::FindOpenScene(String(kSaveScene))) {
            state.SkipWithError("the load was not refused after its parse");
            break;
        }
    }
}

void LoadParse500Anchor(benchmark::State& state) {
    const SavedFiles& files = Saved();
    if (files.mSave.empty()) {
        state.SkipWithError("the engine did not write the save");
        return;
    }
    std::vector<uint8_t> bytes(files.mSave.size());
    for (auto _ : state) {
        const int fd = open(files.mSavePath.c_str(), O_RDONLY);
        const ssize_t got = fd >= 0 ? read(fd, bytes.data(), bytes.size()) : -1;
        if (fd >= 0)
            close(fd);
        FileMemory memory;
        memory.Write(bytes.data(), int32_t(got > 0 ? got : 0));
        memory.Seek(0, FileInterface::kSeekStart);
        MetaStream stream;
        stream.OpenFile(&memory, MetaStream::eModeRead);
        SaveGame record;
        PerformMetaOperation(&record, GetTypeDescription<SaveGame>(), nullptr, eMetaOpSerialize, &stream);
        std::vector<std::unique_ptr<PropertySet>> sets;
        for (size_t i = 0; i < record.mRuntimePropNames.size(); ++i) {
            sets.emplace_back(new PropertySet());
            PerformMetaOperation(sets.back().get(), GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize,
                                 &stream);
        }
        benchmark::DoNotOptimize(stream.GetBytesLeft());
        stream.Close();
    }
}

void Load500Whole(benchmark::State& state) {
    if (Saved().mSave.empty()) {
        state.SkipWithError("the engine did not write the save");
        return;
    }
    for (auto _ : state) {
        RequestSaveGameLoad(String("bench.save"));
        if (!ProcessPendingSaveGameLoad()) {
            state.SkipWithError("the load was refused");
            break;
        }
        SceneEngineWorld::Frame(); // the restarted state runs the saved script
        state.PauseTiming();
        if (!OpenBenchScene(kSaveScene)) {
            state.SkipWithError("the scene did not open again");
            break;
        }
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(Write500Engine)->Name("Write500/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(Write500Anchor)->Name("Write500/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadParse500Engine)->Name("LoadParse500/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadParse500Anchor)->Name("LoadParse500/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(Load500Whole)->Name("Load500Whole")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["Write500"] = "<= 1.3x";
    EngineVsAnchorReporter::Targets()["LoadParse500"] = "<= 1.5x";
    const int result = RunEngineVsAnchor(argc, argv);
    ShutdownSceneEngineWorld();
    return result;
}
