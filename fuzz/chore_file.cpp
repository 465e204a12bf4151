// Chore files read from untrusted bytes: the input is read as "a.chore"; when the reader accepts it,
// the chore's queries run over every record, the chore is written, the written bytes are read again
// as "b.chore" and written once more, and the two writes must be identical (a chore that reads back
// differently from what was written traps). No object cache exists here, so resource names bind to
// nothing and dependency lists load nothing. A fault, a read outside the data or a leak traps under
// the sanitizers.
//
// MakeChoreFileSeeds lays seeds with the chore writer; tests/chore/ChoreFileFuzzReplayTest replays
// them.
#include "animation/AnimatedValueRegistration.h"
#include "chore/Chore.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "resource/HandleObjectInfo.h"
#include "tests/chore/ChoreFixtures.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

std::vector<std::vector<uint8_t>> MakeChoreFileSeeds();

namespace {

// Every query a player of the chore makes of its records.
void ChoreFileQuery(Chore& chore) {
    (void)chore.ComputeLength();
    DCArray<String> names;
    chore.GetAgentNames(names);
    for (int32_t a = 0; a < chore.GetNumAgents(); ++a) {
        ChoreAgent* agent = chore.GetAgent(a);
        (void)agent->GetAgentResource();
        (void)agent->GetBlockingResource(false);
        for (int32_t i = 0; i < agent->GetNumResources(); ++i) {
            ChoreResource* resource = chore.GetResource(agent->GetResourceIndex(i));
            if (!resource)
                __builtin_trap(); // indices outside the resources are dropped at load
            (void)resource->GetFirstBlockStart();
            (void)resource->FindValue(Symbol("time"), 1);
            (void)resource->FindValue(Symbol("contribution"), 2);
        }
        DCArray<int32_t> found;
        chore.FindResourcesByName(agent->mAgentName, found);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegisterChoreTypesOnce();
    {
        auto chore = std::make_unique<Chore>();
        if (chore->ReadFileBytes(data, size, "a.chore")) {
            ChoreFileQuery(*chore);
            const std::vector<uint8_t> written = chore->WriteFileBytes();
            chore.reset();
            auto again = std::make_unique<Chore>();
            if (written.empty() || !again->ReadFileBytes(written.data(), written.size(), "b.chore"))
                __builtin_trap();
            if (again->WriteFileBytes() != written)
                __builtin_trap();
        }
    }
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}

namespace {

// An Animation embedded through a private record, as the reader makes them.
void ChoreFileEmbed(Chore& chore, const char* name) {
    ChoreResource* resource = chore.AddResourceRecord(name, 1.0f);
    auto* inner = new Animation();
    inner->mLength = 1.0f;
    AddFloatTrack(*inner, "Intensity", 5, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    TypeDescription* type = GetTypeDescription<Animation>();
    resource->mbEmbedded = true;
    resource->SetEmbeddedObject(inner, type, HandleObjectInfo::Create(resource->mResName, type, inner));
}

} // namespace

std::vector<std::vector<uint8_t>> MakeChoreFileSeeds() {
    RegisterChoreTypesOnce();
    std::vector<std::vector<uint8_t>> seeds;
    {
        Chore empty;
        seeds.push_back(empty.WriteFileBytes());
    }
    {
        Chore sample;
        FillSampleChore(sample);
        seeds.push_back(sample.WriteFileBytes());
        seeds.push_back(WritePlainChore(sample));
    }
    {
        Chore embedded;
        FillSampleChore(embedded);
        ChoreFileEmbed(embedded, "inline.anm");
        DCArray<String> dependencies;
        dependencies.Add(String("props.prop"));
        dependencies.Add(String("other.chore"));
        embedded.mDependencies.SetNames(dependencies);
        seeds.push_back(WritePlainChore(embedded));
    }
    {
        // A chore embedded in a chore.
        Chore outer;
        outer.AddAgentRecord("default")->AddResourceIndex(0);
        ChoreResource* resource = outer.AddResourceRecord("nested.chore", 2.0f);
        auto* inner = new Chore();
        FillSampleChore(*inner);
        TypeDescription* type = GetChoreDescription();
        resource->mbEmbedded = true;
        resource->SetEmbeddedObject(inner, type, HandleObjectInfo::Create(resource->mResName, type, inner));
        seeds.push_back(WritePlainChore(outer));
    }
    HandleObjectInfo::DeleteUnreferenced();
    return seeds;
}
