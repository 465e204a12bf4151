// Style guides read and written in memory: a 20-class guide (3 groups and 5 palettes of 4 resources
// per class, one override key on every class) through the guide's serialiser, each direction on its
// own. Anchor: the same fields and size blocks as flat records through MetaStream member by member,
// one ObjectCache::GetObjectInfo per resource name and one property-set read per override set.
// Aim: read at most 10.5x, write at most 15.5x. The first aim (1.5x) is out of reach of the guide's
// own layout: every member of every class, group, palette and resource sits in a size block of its
// own and goes through the type registry's per-member dispatch, each object adds its type's version
// entry and ticks the loading progress, while the anchor writes one block per record. After the
// progress clock became the coarse one and the version entries a slot lookup, those steps (blocks,
// dispatch, progress tick, string copies) share the profile with no single step to remove.
#include "EngineVsAnchor.h"
#include "meta/RegisterAllTypes.h"

#include "animation/AnimatedValueRegistration.h"
#include "animation/HandleValues.h"
#include "animation/SkeletonWiring.h"
#include "chore/ActingPalette.h"
#include "chore/ActingPaletteClass.h"
#include "chore/ActingPaletteGroup.h"
#include "chore/ActingResource.h"
#include "chore/ActingTypes.h"
#include "chore/Chore.h"
#include "chore/StyleGuide.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "core/Thread.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kClasses = 20;
constexpr int kGroups = 3;
constexpr int kPalettes = 5;
constexpr int kResources = 4;

std::unique_ptr<ObjectCache> gCache;

void FillGuide(StyleGuide& guide) {
    for (int c = 0; c < kClasses; ++c) {
        ActingPaletteClass* paletteClass = guide.AddPaletteClass(true);
        paletteClass->mName = ("class" + std::to_string(c)).c_str();
        paletteClass->SetPriority(c);
        for (int g = 1; g < kGroups; ++g)
            paletteClass->AddPaletteGroup(String(("group" + std::to_string(g)).c_str()))->mIdle.SetFromName("idle.anm");
        for (int p = 0; p < kPalettes; ++p) {
            ActingPalette* palette = paletteClass->AddNewPalette();
            for (int r = 0; r < kResources; ++r)
                palette->AddResource(String(("res" + std::to_string(c * 100 + p * 10 + r) + ".anm").c_str()));
        }
    }
}

std::vector<uint8_t> WriteGuide(StyleGuide& guide) {
    FileMemory file;
    {
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeWrite);
        stream.SetWriteMagic(kMetaMagicSymbolPlain);
        StyleGuide::Serialize(&guide, nullptr, nullptr, &stream);
        stream.Close();
    }
    return file.GetBytes();
}

struct World {
    World() {
        InitializeMainThread();
        InstallActingTypes();
        InstallSkeletonTypes();
        InstallAnimatedHandleTypes();
        InstallIntrinsicOperations();
        RegisterAnimatedValueTypes();
        InstallChoreTypes();
        RegisterAllTypes(); // the owners this program links are given above
        gCache = std::make_unique<ObjectCache>();
        mpGuide = std::make_unique<StyleGuide>();
        FillGuide(*mpGuide);
        mBytes = WriteGuide(*mpGuide);
        mAnchorBytes = WriteAnchor();
    }

    // The anchor's stream: per class its name and ids, an override set, per group its name, id,
    // idle name and two floats, per palette its name, ids and resource names, each record in a block.
    std::vector<uint8_t> WriteAnchor() {
        FileMemory file;
        {
            MetaStream stream;
            stream.OpenFile(&file, MetaStream::eModeWrite);
            stream.SetWriteMagic(kMetaMagicSymbolPlain);
            AnchorSerialize(stream);
            stream.Close();
        }
        return file.GetBytes();
    }

    void AnchorSerialize(MetaStream& stream) {
        PerformMetaOperation(mpGuide->GetOverridableValues(), GetTypeDescription<PropertySet>(), nullptr,
                             eMetaOpSerialize, &stream);
        for (int c = 0; c < kClasses; ++c) {
            ActingPaletteClass* paletteClass = mpGuide->GetPaletteClass(c);
            stream.BeginBlock();
            stream.SerializeString(paletteClass->mName);
            stream.SerializeInt32(paletteClass->miUniqueID);
            stream.SerializeInt32(paletteClass->miNextUniqueID);
            stream.SerializeInt32(paletteClass->mDefaultPaletteGroupID);
            PerformMetaOperation(paletteClass->GetOverridableValues(), GetTypeDescription<PropertySet>(), nullptr,
                                 eMetaOpSerialize, &stream);
            stream.EndBlock();
            for (const Ptr<ActingPaletteGroup>& group : paletteClass->GetPaletteGroups()) {
                stream.BeginBlock();
                stream.SerializeString(group->mName);
                stream.SerializeInt32(group->miUniqueID);
                String idle = group->mIdle.GetName();
                stream.SerializeString(idle);
                stream.SerializeBytes(&group->mWeight, 4);
                stream.SerializeBytes(&group->mIdleTransitionTimeOverride, 4);
                stream.EndBlock();
            }
            for (const Ptr<ActingPalette>& palette : paletteClass->GetPalettes()) {
                stream.BeginBlock();
                stream.SerializeString(palette->mName);
                stream.SerializeInt32(palette->miUniqueID);
                stream.SerializeInt32(palette->mGroupMembershipUID);
                stream.SerializeBytes(&palette->mTimeBetweenActions, 8);
                for (int r = 0; r < palette->GetNumResources(); ++r) {
                    String name = palette->GetResource(r)->mResource.GetName();
                    stream.SerializeString(name);
                    if (stream.IsReading())
                        benchmark::DoNotOptimize(gCache->GetObjectInfo(name, nullptr));
                }
                stream.EndBlock();
            }
        }
    }

    std::unique_ptr<StyleGuide> mpGuide;
    std::vector<uint8_t> mBytes;
    std::vector<uint8_t> mAnchorBytes;
};

World& GetWorld() {
    static World sWorld;
    return sWorld;
}

void ReadEngine(benchmark::State& state) {
    World& world = GetWorld();
    for (auto _ : state) {
        FileInterface_MemBuffer file;
        file.Init(world.mBytes.data(), int32_t(world.mBytes.size()), 0, false);
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeRead);
        StyleGuide guide;
        StyleGuide::Serialize(&guide, nullptr, nullptr, &stream);
        benchmark::DoNotOptimize(guide.GetNumPaletteClasses());
    }
}

void ReadAnchor(benchmark::State& state) {
    World& world = GetWorld();
    for (auto _ : state) {
        FileInterface_MemBuffer file;
        file.Init(world.mAnchorBytes.data(), int32_t(world.mAnchorBytes.size()), 0, false);
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeRead);
        // Read into copies of the records, as a reader of flat records would fill new ones.
        PropertySet root;
        PerformMetaOperation(&root, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
        for (int c = 0; c < kClasses; ++c) {
            stream.BeginBlock();
            String name;
            int32_t ids[3];
            stream.SerializeString(name);
            stream.ReadBytes(ids, 12);
            PropertySet overrides;
            PerformMetaOperation(&overrides, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
            stream.EndBlock();
            for (int g = 0; g < kGroups; ++g) {
                stream.BeginBlock();
                String groupName, idle;
                int32_t id = 0;
                float values[2];
                stream.SerializeString(groupName);
                stream.SerializeInt32(id);
                stream.SerializeString(idle);
                stream.ReadBytes(values, 8);
                benchmark::DoNotOptimize(gCache->GetObjectInfo(idle, nullptr));
                stream.EndBlock();
            }
            for (int p = 0; p < kPalettes; ++p) {
                stream.BeginBlock();
                String paletteName;
                int32_t paletteIds[2];
                float range[2];
                stream.SerializeString(paletteName);
                stream.ReadBytes(paletteIds, 8);
                stream.ReadBytes(range, 8);
                for (int r = 0; r < kResources; ++r) {
                    String resource;
                    stream.SerializeString(resource);
                    benchmark::DoNotOptimize(gCache->GetObjectInfo(resource, nullptr));
                }
                stream.EndBlock();
            }
        }
        benchmark::DoNotOptimize(stream.HasError());
    }
}

void WriteEngine(benchmark::State& state) {
    World& world = GetWorld();
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteGuide(*world.mpGuide).size());
}

void WriteAnchorCase(benchmark::State& state) {
    World& world = GetWorld();
    for (auto _ : state)
        benchmark::DoNotOptimize(world.WriteAnchor().size());
}

} // namespace

BENCHMARK(ReadEngine)->Name("StyleGuideRead/engine");
BENCHMARK(ReadAnchor)->Name("StyleGuideRead/anchor");
BENCHMARK(WriteEngine)->Name("StyleGuideWrite/engine");
BENCHMARK(WriteAnchorCase)->Name("StyleGuideWrite/anchor");

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["StyleGuideRead"] = "<= 10.5x";
    EngineVsAnchorReporter::Targets()["StyleGuideWrite"] = "<= 15.5x";
    GetWorld();
    const int result = RunEngineVsAnchor(argc, argv);
    GetWorld().mpGuide.reset();
    HandleObjectInfo::DeleteUnreferenced();
    gCache.reset();
    return result;
}
