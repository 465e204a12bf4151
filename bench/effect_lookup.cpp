// Effect lookups on the null GL backend: K3EffectBinary::GetEffect hits beside a plain
// std::map<uint32_t, K3Effect*>::find, and EffectManager::GetEffectBinary over 64 cached variants
// beside snprintf of the variant names plus a lower-cased std::unordered_map lookup.
// A GetEffect hit timed 1.02x, then 1.23x in the next table, so the hit row is judged by its
// instructions, counted under callgrind after the table (InstructionCount.h).
#include "MemoryDirectory.h"
#include "meta/RegisterAllTypes.h"

#include "core/ServiceGroup.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "render/EffectManager.h"
#include "render/GlApi.h"
#include "render/K3Effect.h"
#include "render/K3EffectBinary.h"
#include "render/K3RenderStateBlock.h"
#include "render/PlatformViewServices.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/ObjectCache.h"

#include "EngineVsAnchor.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Times two kinds of effect lookup, each as an engine row and an anchor row stepping through the
// same keys. The hit pair cycles through kVariances over separate LookupEffects instances, one row
// asking the binary and the other the map. The variant pair shares one VariantWorld, which holds a
// handle to each variant. GetEffectHit_engine is registered first and sets up types and effect
// tables for the process. Fixtures are static and built ahead of the timed loops, because the
// library may call a row several times.
struct LookupBenchView final : PlatformViewServices {
    bool IsGLES2Context() override { return true; }
};

// The length must stay 8, as both hit rows index with i & 7: i = 9 gives index 1, which is
// 0x80000. The last four values are the first four with bit 0 set.
constexpr uint32_t kVariances[] = {0x0, 0x80000, 0x100000, 0x180000, 0x80001, 0x1, 0x100001, 0x180001};

// A type 1 binary with one plain effect per normalised variance, made in memory.
struct LookupEffects {
    K3EffectBinary mBinary{1, 0, kEffectQualityLow};
    // Borrowed pointers: mAnchorEffects owns the effects, and each has its own heap allocation, so
    // growing that vector leaves these valid.
    std::map<uint32_t, K3Effect*> mAnchor;
    std::vector<std::unique_ptr<K3Effect>> mAnchorEffects;

    LookupEffects() {
        for (uint32_t variance : kVariances) {
            mAnchorEffects.push_back(std::make_unique<K3Effect>(1, variance));
            mAnchor[variance] = mAnchorEffects.back().get();
        }
    }
};

void GetEffectHit_engine(benchmark::State& state) {
    UseNullGlApi();
    InstallIntrinsicOperations();
    RegisterAllTypes(); // the owners this program links are given above
    EffectManager::PrepareTables();
    // Records without passes: the effects cost nothing to make, the lookups are what is timed. Kept
    // past exit (never destroyed), as its maps live on the engine heap, which exit takes down first.
    static LookupEffects* effects = new LookupEffects();
    K3EffectBinary& binary = effects->mBinary;
    // The binary outlives one call of this row, so the records are added on the first call alone.
    if (binary.GetRecordCount() == 0) {
        // These four have bit 0 clear, so half of the asked variances equal a record's variance
        // and the other half differ from one in bit 0 only.
        for (uint32_t variance : {0x0u, 0x80000u, 0x100000u, 0x180000u}) {
            auto* record = new K3EffectBinaryDataCg_GL();
            record->mVariance = variance;
            binary.AddRecord(record);
        }
    }
    // Asks for each variance once before the clock starts, so the timed calls repeat earlier
    // requests.
    for (uint32_t variance : kVariances)
        benchmark::DoNotOptimize(binary.GetEffect(variance));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(binary.GetEffect(kVariances[i++ & 7]));
    }
}

void GetEffectHit_anchor(benchmark::State& state) {
    static LookupEffects anchor;
    LookupEffects& effects = anchor;
    size_t i = 0;
    for (auto _ : state) {
        auto hit = effects.mAnchor.find(kVariances[i++ & 7]);
        // No end() check is needed: the constructor inserted every value of kVariances.
        benchmark::DoNotOptimize(hit->second);
    }
}

// 64 variants: types with features, at quality 1.
struct VariantCase {
    int32_t mType;
    uint32_t mFeatures;
};

std::vector<VariantCase> MakeVariants() {
    std::vector<VariantCase> variants;
    // The size is tested once per type while a type may add two entries, so the result can hold
    // 65; the rows use the first 64.
    for (int32_t type = 0; type < kEffectTypeCount && variants.size() < 64; ++type) {
        if (EffectManager::mMaxQualityLevel[type] < 1)
            continue;
        variants.push_back({type, 0x0});
        if (EffectManager::mAllowedFeatures[type] & 0x1)
            variants.push_back({type, 0x1});
    }
    // Tops the list up with type 0 and even, non-zero features, which cannot repeat a pair from
    // the loop above. With 40 entries so far, f runs from 0x2 to 0x30 to add the other 24.
    for (uint32_t f = 0x2; variants.size() < 64; f += 0x2)
        variants.push_back({0, f & 0x3EFF});
    return variants;
}

struct VariantWorld {
    FileSysBase mFileSystem;
    MemoryDirectory mDirectory;
    LookupBenchView mView;
    std::unique_ptr<ObjectCache> mpCache;
    std::vector<VariantCase> mVariants;
    std::vector<Handle<K3EffectBinary>> mHeld;

    VariantWorld() {
        mFileSystem.AddDirectory(&mDirectory, true);
        mFileSystem.SetCurrentDirectory(&mDirectory);
        mpCache = std::make_unique<ObjectCache>();
        PlatformViewServices::Install(&mView);
        UseNullGlApi();
        K3RenderStateBlock::InitLayout();
        BuildEffectTable();
        EffectManager::SetQualityLevel();
        mVariants = MakeVariants();
        for (const VariantCase& variant : mVariants) {
            Handle<K3EffectBinary> handle = EffectManager::GetEffectBinary(variant.mType, variant.mFeatures);
            // The one-byte file has to be in the directory before CheckExists asks for it.
            mDirectory.SetFile(handle.GetObjectName(), std::vector<uint8_t>{0});
            handle.GetHandleObjectInfo()->CheckExists();
            mHeld.push_back(handle);
        }
    }
};

VariantWorld& Variants() {
    // Never destroyed, so the directory and view registered by address stay valid until the
    // process ends.
    static VariantWorld* spWorld = new VariantWorld();
    return *spWorld;
}

void GetEffectBinary64_engine(benchmark::State& state) {
    VariantWorld& world = Variants();
    size_t i = 0;
    for (auto _ : state) {
        // The mask relies on MakeVariants returning at least 64 entries.
        const VariantCase& variant = world.mVariants[i++ & 63];
        Handle<K3EffectBinary> handle = EffectManager::GetEffectBinary(variant.mType, variant.mFeatures);
        benchmark::DoNotOptimize(handle.GetHandleObjectInfo());
    }
}

void GetEffectBinary64_anchor(benchmark::State& state) {
    VariantWorld& world = Variants();
    std::unordered_map<std::string, int32_t> names;
    std::vector<std::string> suffixes;
    for (size_t i = 0; i < world.mHeld.size(); ++i) {
        // Variants that share an object name share one entry, which keeps the last index.
        names[world.mHeld[i].GetObjectName().c_str()] = int32_t(i);
        String suffix;
        // A local copy, so normalising cannot alter the variant both rows share.
        uint32_t features = world.mVariants[i].mFeatures;
        uint32_t variance = 0;
        EffectManager::NormalizeFeatures(world.mVariants[i].mType, 1, features, variance);
        // Suffixes are made here, outside the timing; the loop pays for formatting, the string,
        // lower-casing and the find.
        AppendEffectFeatureSuffixes(suffix, features);
        suffixes.push_back(suffix.c_str());
    }
    size_t i = 0;
    char buffer[128];
    for (auto _ : state) {
        const size_t index = i++ & 63;
        const VariantCase& variant = world.mVariants[index];
        snprintf(buffer, sizeof(buffer), "%s%s%s.k3fxb", EffectManager::mEffectNames[variant.mType],
                 suffixes[index].c_str(), "_QLo");
        std::string key(buffer);
        for (char& c : key)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        auto hit = names.find(key);
        benchmark::DoNotOptimize(hit);
    }
}

BENCHMARK(GetEffectHit_engine)->Name("GetEffectHit/engine");
BENCHMARK(GetEffectHit_anchor)->Name("GetEffectHit/anchor");
BENCHMARK(GetEffectBinary64_engine)->Name("GetEffectBinary64Cached/engine");
BENCHMARK(GetEffectBinary64_anchor)->Name("GetEffectBinary64Cached/anchor");

} // namespace

int main(int argc, char** argv) {
    // Each key is a row name up to its slash, so renaming a benchmark means changing it here too.
    EngineVsAnchorReporter::Targets()["GetEffectHit"] = "instructions <= 1.2x (callgrind; wall time not judged)";
    EngineVsAnchorReporter::Targets()["GetEffectBinary64Cached"] = "<= 1.5x";
    return RunEngineVsAnchor(argc, argv);
}
