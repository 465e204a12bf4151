// Loading animations.
// Every case runs five repetitions in turn with the others'; the fastest stands.
//   LoadFile: a version-4 file of 500 compressed tracks (float and Vector3, 8 keys each) read by the
//     animation reader (values constructed in one value block, keys in one key block), against the
//     same file read in plain code: the members, the section's counts and group records, then every
//     value built as a plain struct with its keys (value and time) and tangent codes in vectors, every
//     key time checked finite (the reader's check; key order is not a read check), then the flags and
//     the names. Before timing the anchor's names, key times and key values are compared with the
//     engine's (abort on mismatch). The engine uses 2 block allocations for all values and keys
//     (the counter "blocks", judged, beside the total). Aim <= 1.5x (measured 0.85-0.88x: the anchor's per-value
//     vectors cost more than the engine's two blocks; the anchor once read the value bytes raw, one malloc per value,
//     and skipped building the values, reading their keys and checking the times).
//   ReadTransformTrack: one keyed Transform track of 10,000 samples read by the keyed-track
//     serialiser (samples in place) against the member-wise default serialiser on the same stream.
//     Aim: the engine >= 1.4x faster (ratio <= 0.7): both sides spend most of their time reading
//     the floats themselves (stream reads, decryption), which the engine cannot skip; the float
//     values' serialiser reads each value in one transfer rather than float by float. Timed ratios
//     swing 0.54-0.78 on the shared machine, so the instructions per read, counted under callgrind
//     after the table (InstructionCount.h), judge it.
#include "EngineVsAnchor.h"
#include "meta/RegisterAllTypes.h"

#include "animation/AnimatedValueRegistration.h"
#include "animation/Animation.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "core/EngineHeap.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kValueCount = 500;
constexpr int32_t kKeysPerValue = 8;
constexpr int32_t kTransformSamples = 10000;

void Register() {
    static const bool sDone = [] {
        InstallIntrinsicOperations();
        RegisterAnimatedValueTypes();
        GetTypeDescription<Animation>();
        RegisterAllTypes(); // the owners this program links are given above
        return true;
    }();
    (void)sDone;
}

// The 500-track file and the position where its value data start (after the group records).
struct LoadFixture {
    std::vector<uint8_t> mBytes;
    uint32_t mValueBytes = 0; // value data, flags and names, split evenly for the anchor

    LoadFixture() {
        Register();
        Animation animation;
        const float times[kKeysPerValue] = {0, 0.1f, 0.2f, 0.4f, 0.5f, 0.7f, 0.8f, 1.0f};
        int32_t modes[kKeysPerValue];
        float floats[kKeysPerValue];
        Vector3 vectors[kKeysPerValue];
        for (int32_t k = 0; k < kKeysPerValue; ++k) {
            modes[k] = eTangentKnot;
            floats[k] = float(k);
            vectors[k] = {float(k), 1.0f, -float(k)};
        }
        for (int32_t i = 0; i < kValueCount; ++i) {
            if (i < kValueCount / 2) {
                auto* value = new CompressedKeys<float>();
                value->SetKeys(times, modes, floats, kKeysPerValue);
                value->mName = Symbol(("track" + std::to_string(i)).c_str());
                animation.AddValue(value);
            } else {
                auto* value = new CompressedKeys<Vector3>();
                value->SetKeys(times, modes, vectors, kKeysPerValue);
                value->mName = Symbol(("track" + std::to_string(i)).c_str());
                animation.AddValue(value);
            }
        }
        animation.mLength = 1.0f;
        mBytes = animation.WriteFileBytes();
        Animation probe;
        probe.ReadFileBytes(mBytes.data(), mBytes.size(), "probe.anm");
        if (probe.GetValueCount() != kValueCount) {
            std::fprintf(stderr, "anim_load: the 500-track file did not read back (%zu bytes)\n", mBytes.size());
            std::abort();
        }
        // The anchor reads about what the value section holds.
        mValueBytes = uint32_t(mBytes.size() / kValueCount);
    }
};

LoadFixture& GetLoadFixture() {
    static LoadFixture sFixture;
    return sFixture;
}

void LoadFileEngine(benchmark::State& state) {
    LoadFixture& fixture = GetLoadFixture();
    uint64_t allocations = 0, blocks = 0, runs = 0;
    for (auto _ : state) {
        const uint64_t before = EngineHeap::GetAllocationCount();
        Animation animation;
        const bool ok = animation.ReadFileBytes(fixture.mBytes.data(), fixture.mBytes.size(), "bench.anm");
        allocations += EngineHeap::GetAllocationCount() - before;
        blocks += (animation.GetValueBlock() ? 1 : 0) + (animation.GetKeyBlock() ? 1 : 0);
        ++runs;
        benchmark::DoNotOptimize(ok);
    }
    state.counters["allocations"] = double(allocations) / double(runs ? runs : 1);
    state.counters["blocks"] = double(blocks) / double(runs ? runs : 1);
}

// The anchor's value: a plain struct with its keys in a vector (value components, then the time).
struct AnchorKey {
    float mValue[3];
    float mTime;
};

struct AnchorValue {
    uint64_t mName = 0;
    uint32_t mFlags = 0;
    int32_t mComponents = 0; // 1: float keys, 3: Vector3 keys
    std::vector<AnchorKey> mKeys;
    std::vector<uint8_t> mCodes; // the tangent codes, two bits a key
};

// The same file in plain code: the members, the section, the groups, then every value built and its
// keys read, every key time checked finite, then the flags and the names. False on any mismatch.
bool AnchorReadFile(const std::vector<uint8_t>& bytes, std::vector<AnchorValue>& values) {
    values.clear();
    FileInterface_MemBuffer file;
    file.Init(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), 0, false);
    file.SetName("bench.anm");
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return false;
    Animation members;
    TypeRegistry::DefaultSerialize(&members, GetTypeDescription<Animation>(), nullptr, &stream);
    if (stream.HasError() || members.mVersion != 4 || !std::isfinite(members.mLength))
        return false;
    uint32_t sectionSize = 0, count = 0, keyBytes = 0, groupCount = 0;
    if (MetaStreamFileHasSizeBlocks(stream))
        stream.ReadBytes(&sectionSize, 4);
    stream.ReadBytes(&count, 4);
    stream.ReadBytes(&keyBytes, 4);
    stream.ReadBytes(&groupCount, 4);
    if (stream.HasError() || count > stream.GetBytesLeft() || groupCount * 12ull > stream.GetBytesLeft())
        return false;
    struct Group {
        int32_t mComponents;
        uint16_t mCount;
    };
    std::vector<Group> groups(groupCount);
    const uint64_t floatClass = GetTypeDescription<CompressedKeys<float>>()->mNameSymbol.mCrc64;
    const uint64_t vectorClass = GetTypeDescription<CompressedKeys<Vector3>>()->mNameSymbol.mCrc64;
    TypeDescription* symbolType = GetTypeDescription<Symbol>();
    auto readSymbol = [&](uint64_t& crc) { // the hash, and its text slot where the file keeps one
        Symbol symbol;
        PerformMetaOperation(&symbol, symbolType, nullptr, eMetaOpSerialize, &stream);
        crc = symbol.mCrc64;
    };
    for (Group& group : groups) {
        uint64_t type = 0;
        uint16_t argument = 0;
        readSymbol(type);
        stream.ReadBytes(&group.mCount, 2);
        stream.ReadBytes(&argument, 2);
        group.mComponents = type == floatClass ? 1 : type == vectorClass ? 3 : 0;
        if (group.mComponents == 0)
            return false;
    }
    values.resize(count);
    size_t index = 0;
    for (const Group& group : groups) {
        for (uint16_t i = 0; i < group.mCount; ++i) {
            if (index >= values.size())
                return false;
            AnchorValue& value = values[index++];
            value.mComponents = group.mComponents;
            uint16_t keys = 0;
            stream.ReadBytes(&keys, 2);
            const uint32_t codeBytes = (uint32_t(keys) + 3) / 4;
            if (uint64_t(keys) * (4u * uint32_t(group.mComponents) + 4u) + codeBytes > stream.GetBytesLeft())
                return false;
            value.mKeys.resize(keys);
            for (AnchorKey& key : value.mKeys) {
                stream.ReadBytes(key.mValue, 4 * uint32_t(group.mComponents));
                stream.ReadBytes(&key.mTime, 4);
                if (!std::isfinite(key.mTime))
                    return false;
            }
            value.mCodes.resize(codeBytes);
            stream.ReadBytes(value.mCodes.data(), codeBytes);
        }
    }
    if (index != values.size())
        return false;
    for (AnchorValue& value : values)
        stream.ReadBytes(&value.mFlags, 4);
    uint16_t codedNames = 0;
    stream.ReadBytes(&codedNames, 2);
    if (codedNames != 0)
        return false;
    for (AnchorValue& value : values)
        readSymbol(value.mName);
    const bool ok = !stream.HasError() && stream.GetBytesLeft() == 0;
    stream.Close();
    return ok;
}

// Before timing: the anchor's values are the engine's (names, key times, key values).
void CheckAnchorMatchesEngine(const std::vector<uint8_t>& bytes) {
    Animation engine;
    std::vector<AnchorValue> anchor;
    bool same = engine.ReadFileBytes(bytes.data(), bytes.size(), "bench.anm") && AnchorReadFile(bytes, anchor) &&
                int32_t(anchor.size()) == engine.GetValueCount();
    for (size_t i = 0; same && i < anchor.size(); ++i) {
        AnimationValueInterfaceBase* value = engine.GetValue(int32_t(i));
        const AnchorValue& mine = anchor[i];
        same = value->mName.mCrc64 == mine.mName;
        for (size_t k = 0; same && k < mine.mKeys.size(); ++k) {
            const AnchorKey& key = mine.mKeys[k];
            if (auto* floats = dynamic_cast<CompressedKeys<float>*>(value))
                same = mine.mComponents == 1 && floats->GetNumKeys() == int32_t(mine.mKeys.size()) &&
                       floats->GetKeyTime(int32_t(k)) == key.mTime && floats->GetKeyValue(int32_t(k)) == key.mValue[0];
            else if (auto* vectors = dynamic_cast<CompressedKeys<Vector3>*>(value))
                same = mine.mComponents == 3 && vectors->GetNumKeys() == int32_t(mine.mKeys.size()) &&
                       vectors->GetKeyTime(int32_t(k)) == key.mTime &&
                       vectors->GetKeyValue(int32_t(k)).x == key.mValue[0] &&
                       vectors->GetKeyValue(int32_t(k)).y == key.mValue[1] &&
                       vectors->GetKeyValue(int32_t(k)).z == key.mValue[2];
            else
                same = false;
        }
    }
    if (!same) {
        std::fprintf(stderr, "anim_load: the anchor's values differ from the engine's\n");
        std::abort();
    }
}

void LoadFileAnchor(benchmark::State& state) {
    LoadFixture& fixture = GetLoadFixture();
    CheckAnchorMatchesEngine(fixture.mBytes);
    for (auto _ : state) {
        std::vector<AnchorValue> values;
        if (!AnchorReadFile(fixture.mBytes, values))
            state.SkipWithError("the anchor did not read the file");
        benchmark::DoNotOptimize(values.data());
    }
}

// One Transform track of 10,000 samples in a stream file written by the engine's writer.
struct TrackFixture {
    std::vector<uint8_t> mBytes;

    TrackFixture() {
        Register();
        KeyframedValue<Transform> track(Symbol("root"));
        for (int32_t i = 0; i < kTransformSamples; ++i) {
            KeyframedValueSample<Transform> sample;
            sample.mTime = 0.01f * float(i);
            sample.mTangentMode = eTangentKnot;
            sample.mValue = {Normalized({0.0f, 0.001f * float(i), 0.0f, 1.0f}), {float(i), 0.0f, 1.0f}};
            track.mSamples.Add(sample);
        }
        FileMemory file;
        {
            MetaStream stream;
            stream.OpenFile(&file, MetaStream::eModeWrite);
            PerformMetaOperation(&track, GetTypeDescription<KeyframedValue<Transform>>(), nullptr, eMetaOpSerialize,
                                 &stream);
            stream.Close();
        }
        mBytes = file.GetBytes();
    }
};

TrackFixture& GetTrackFixture() {
    static TrackFixture sFixture;
    return sFixture;
}

template <bool kEngine>
void ReadTransformTrack(benchmark::State& state) {
    TrackFixture& fixture = GetTrackFixture();
    TypeDescription* description = GetTypeDescription<KeyframedValue<Transform>>();
    for (auto _ : state) {
        FileInterface_MemBuffer file;
        file.Init(fixture.mBytes.data(), int32_t(fixture.mBytes.size()), 0, false);
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeRead);
        KeyframedValue<Transform> track;
        const int32_t result = kEngine ? KeyframedValueSerialize<Transform>(&track, description, nullptr, &stream)
                                       : TypeRegistry::DefaultSerialize(&track, description, nullptr, &stream);
        if (result == eOpFailed || track.GetNumKeys() != kTransformSamples)
            state.SkipWithError("the track did not read");
        benchmark::DoNotOptimize(track.mSamples.GetSize());
        stream.Close();
    }
}

} // namespace

BENCHMARK(LoadFileEngine)->Name("LoadFile/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadFileAnchor)->Name("LoadFile/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadTransformTrack<true>)->Name("ReadTransformTrack/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadTransformTrack<false>)->Name("ReadTransformTrack/anchor")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["LoadFile"] = "<= 1.5x; blocks == 2 (one for the values, one for the keys)";
    EngineVsAnchorReporter::Targets()["ReadTransformTrack"] =
        "instructions <= 0.7 (>= 1.4x faster; callgrind; wall time not judged)";
    // Single runs swung 0.61-0.78 on a quiet machine: five repetitions of each case in turn with the
    // others' (flags given on the command line still win), the fastest standing.
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv);
    return RunEngineVsAnchor(int(args.size()), args.data());
}
