// Name lookups of the object cache beside the standard maps: ObjectCache::FindObjectInfo and
// HandleBase::SetObject over 10,000 cached names, asked in mixed case, half hits and half misses.
// The anchors lower-case the name the same way and search std::unordered_map<std::string, Record*>
// and std::map<std::string, Record*>.
// Targets: at least as fast as std::map; within 2x of std::unordered_map.
#include "EngineVsAnchor.h"

#include "core/String.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/resource/HandleBase.h"
#include "meta/resource/ObjectCache.h"

#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kNames = 10000;
constexpr int kQueries = 4096; // a power of two

struct BenchResource {
    int mValue = 0;
};

struct Record {
    std::string mName;
};

} // namespace

QV_TYPE_NAME(BenchResource, "BenchResource");

template <>
struct TypeDescriptionGetter<BenchResource> {
    static TypeDescription* Get() {
        static TypeDescription sDescription;
        if (sDescription.IsInitialized())
            return &sDescription;
        TypeDescriptionBuilder<BenchResource> builder(sDescription);
        builder.SetExtension("bres");
        return builder.Get();
    }
};

namespace {

// Resource-like names: a folder, a word and a number, with the extension.
std::string MakeName(int i) {
    static const char* const kFolders[] = {"scenes/", "chars/", "ui/", "", "props/town/"};
    static const char* const kWords[] = {"door", "Barrel", "lantern", "guard_walk", "Sky", "table_small"};
    return std::string(kFolders[i % 5]) + kWords[(i / 5) % 6] + "_" + std::to_string(i) + ".bres";
}

std::string MixCase(const std::string& name, std::mt19937& random) {
    std::string mixed = name;
    for (char& c : mixed) {
        if (c >= 'a' && c <= 'z' && (random() & 1))
            c = char(c - 'a' + 'A');
    }
    return mixed;
}

std::string Lower(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return lower;
}

struct World {
    ObjectCache* mpCache = nullptr;
    std::vector<Record> mRecords;
    std::map<std::string, Record*> mOrdered;
    std::unordered_map<std::string, Record*> mHashed;
    std::vector<String> mQueries;
    std::vector<std::string> mStdQueries;

    World() {
        mpCache = new ObjectCache();
        TypeDescription* type = GetTypeDescription<BenchResource>();
        mRecords.resize(kNames);
        for (int i = 0; i < kNames; ++i) {
            const std::string name = MakeName(i);
            mpCache->GetObjectInfo(String(name.c_str()), type);
            mRecords[size_t(i)].mName = Lower(name);
            mOrdered[Lower(name)] = &mRecords[size_t(i)];
            mHashed[Lower(name)] = &mRecords[size_t(i)];
        }
        std::mt19937 random(7);
        for (int q = 0; q < kQueries; ++q) {
            const int index = int(random() % kNames);
            std::string name = (q & 1) ? MakeName(index) : MakeName(index + kNames); // hit, miss
            name = MixCase(name, random);
            mQueries.push_back(String(name.c_str()));
            mStdQueries.push_back(name);
        }
    }
};

World& GetWorld() {
    static World sWorld;
    return sWorld;
}

void FindObjectInfo_Engine(benchmark::State& state) {
    World& world = GetWorld();
    size_t q = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.mpCache->FindObjectInfo(world.mQueries[q]));
        q = (q + 1) & (kQueries - 1);
    }
}

void FindObjectInfo_AnchorMap(benchmark::State& state) {
    World& world = GetWorld();
    size_t q = 0;
    for (auto _ : state) {
        auto found = world.mOrdered.find(Lower(world.mStdQueries[q]));
        benchmark::DoNotOptimize(found == world.mOrdered.end() ? nullptr : found->second);
        q = (q + 1) & (kQueries - 1);
    }
}

void FindObjectInfo_AnchorHash(benchmark::State& state) {
    World& world = GetWorld();
    size_t q = 0;
    for (auto _ : state) {
        auto found = world.mHashed.find(Lower(world.mStdQueries[q]));
        benchmark::DoNotOptimize(found == world.mHashed.end() ? nullptr : found->second);
        q = (q + 1) & (kQueries - 1);
    }
}

// SetObject with the type: a hit points the handle at the record; a miss makes a record the first
// time, so only hits are asked here (a cache that grows would time something else).
void SetObject_Engine(benchmark::State& state) {
    World& world = GetWorld();
    TypeDescription* type = GetTypeDescription<BenchResource>();
    HandleBase handle;
    size_t q = 1;
    for (auto _ : state) {
        handle.SetObject(world.mQueries[q], type);
        benchmark::DoNotOptimize(handle.GetHandleObjectInfo());
        q = (q + 2) & (kQueries - 1);
    }
}

void SetObject_AnchorMap(benchmark::State& state) {
    World& world = GetWorld();
    Record* held = nullptr;
    size_t q = 1;
    for (auto _ : state) {
        auto found = world.mOrdered.find(Lower(world.mStdQueries[q]));
        held = found == world.mOrdered.end() ? nullptr : found->second;
        benchmark::DoNotOptimize(held);
        q = (q + 2) & (kQueries - 1);
    }
}

void SetObject_AnchorHash(benchmark::State& state) {
    World& world = GetWorld();
    Record* held = nullptr;
    size_t q = 1;
    for (auto _ : state) {
        auto found = world.mHashed.find(Lower(world.mStdQueries[q]));
        held = found == world.mHashed.end() ? nullptr : found->second;
        benchmark::DoNotOptimize(held);
        q = (q + 2) & (kQueries - 1);
    }
}

// Each case appears as <Case>/engine and <Case>/anchor; the two anchors are separate cases.
BENCHMARK(FindObjectInfo_Engine)->Name("FindObjectInfoVsMap/engine");
BENCHMARK(FindObjectInfo_AnchorMap)->Name("FindObjectInfoVsMap/anchor");
BENCHMARK(FindObjectInfo_Engine)->Name("FindObjectInfoVsUnorderedMap/engine");
BENCHMARK(FindObjectInfo_AnchorHash)->Name("FindObjectInfoVsUnorderedMap/anchor");
BENCHMARK(SetObject_Engine)->Name("SetObjectVsMap/engine");
BENCHMARK(SetObject_AnchorMap)->Name("SetObjectVsMap/anchor");
BENCHMARK(SetObject_Engine)->Name("SetObjectVsUnorderedMap/engine");
BENCHMARK(SetObject_AnchorHash)->Name("SetObjectVsUnorderedMap/anchor");

} // namespace

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["FindObjectInfoVsMap"] = "<= 1.0";
    EngineVsAnchorReporter::Targets()["FindObjectInfoVsUnorderedMap"] = "<= 2.0";
    EngineVsAnchorReporter::Targets()["SetObjectVsMap"] = "<= 1.0";
    EngineVsAnchorReporter::Targets()["SetObjectVsUnorderedMap"] = "<= 2.0";
    return RunEngineVsAnchor(argc, argv);
}
