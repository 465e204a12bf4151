// Chore files read from untrusted bytes, in a headless engine (tests/common/SceneEngineWorld.h). The input is
// read as "a.chore"; when the reader accepts it, the chore's queries run over every record, the chore
// is written, the written bytes are read again as "b.chore" and written once more, and the two writes
// must be identical (a chore that reads back differently from what was written traps). The accepted
// chore is then served as "a.chore" beside "wave.anm" (a small animation) in the engine's memory
// folder, loaded through the object cache and played: its first agent remapped onto "Hero" of an
// open fixture scene, ten frames, then the controller ends and the instance must have left the live
// list. A fault, a read outside the data or a leak traps under the sanitizers.
//
// MakeChoreFileSeeds lays seeds with the chore writer; tests/chore/ChoreFileFuzzReplayTest replays
// them.
#include "tests/common/SceneEngineWorld.h"
#include "animation/AnimatedValueRegistration.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/Ptr.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "tests/chore/ChoreFixtures.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

std::vector<std::vector<uint8_t>> MakeChoreFileSeeds();

namespace {

constexpr const char* kPlayScene = "chore_play.scene";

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

// Read, query, write, read back, write again: the two writes must match. Answers the first write
// (empty when the reader refused the input).
std::vector<uint8_t> ChoreFileRoundTrip(const uint8_t* data, size_t size) {
    auto chore = std::make_unique<Chore>();
    if (!chore->ReadFileBytes(data, size, "a.chore"))
        return {};
    ChoreFileQuery(*chore);
    std::vector<uint8_t> written = chore->WriteFileBytes();
    chore.reset();
    auto again = std::make_unique<Chore>();
    if (written.empty() || !again->ReadFileBytes(written.data(), written.size(), "b.chore"))
        __builtin_trap();
    if (again->WriteFileBytes() != written)
        __builtin_trap();
    return written;
}

// The open scene with "Hero", and "wave.anm" in the memory folder; made once per process.
bool ChoreFilePlayWorldReady(SceneEngineWorld& world) {
    static bool sbReady = false;
    if (sbReady)
        return true;
    Animation wave;
    wave.mLength = 2.0f;
    AddFloatTrack(wave, "Intensity", 5, {{0.0f, 0.0f}, {2.0f, 1.0f}});
    world.Memory().SetFile(String("wave.anm"), SceneFuzzSerialize(wave));
    Scene scene;
    scene.SetName(String(kPlayScene));
    scene.mbHidden = false;
    scene.AddAgentInfo(String(kPlayScene), Handle<PropertySet>(String(SceneEngineWorld::kSceneClassSet)), Vector3(),
                       Quaternion(), false);
    scene.AddAgentInfo(String("Hero"), Handle<PropertySet>(String(SceneEngineWorld::kClassSet)), Vector3(),
                       Quaternion(), false);
    world.Memory().SetFile(String(kPlayScene), SceneFuzzSerialize(scene));
    Scene::RequestOpen(String(kPlayScene), String());
    Scene::UpdateScenes();
    Agent::ProcessPendingAgents();
    PropertySet::ProcessPendingCallbacks();
    sbReady = Agent::FindAgent(Symbol("Hero")) != nullptr;
    return sbReady;
}

// The chore through the object cache, its first agent on "Hero", ten frames and the end.
void ChoreFilePlay(const std::vector<uint8_t>& bytes) {
    SceneEngineWorld& world = GetSceneEngineWorld();
    if (!world.IsStarted() || !ChoreFilePlayWorldReady(world))
        __builtin_trap(); // nothing would be played
    world.Memory().SetFile(String("a.chore"), bytes);
    {
        Handle<Chore> handle(String("a.chore"));
        Chore* chore = handle.Get();
        if (!chore)
            __builtin_trap(); // the reader took these bytes a moment ago
        Map<String, String> remap;
        if (chore->GetNumAgents() > 0)
            remap.emplace(chore->GetAgent(0)->mAgentName, String("Hero"));
        Ptr<PlaybackController> controller(new PlaybackController());
        const int32_t live = ChoreInst::GetList().GetCount();
        if (chore->CreateInstance(100, &remap, controller.Get())) {
            controller->Play();
            for (int32_t frame = 0; frame < 10; ++frame)
                SceneEngineWorld::Frame();
            controller->End();
            SceneEngineWorld::Frame();
            if (ChoreInst::GetList().GetCount() != live)
                __builtin_trap(); // an ended instance stays live
        }
    }
    // The ended controller (and the instance it carries, which locks the chore) goes first.
    PlaybackController::PurgeUnreferenced();
    SceneEngineWorld::ForgetCached("a.chore");
    world.Memory().DeleteFile(String("a.chore"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegisterTypesForTests();
    const std::vector<uint8_t> written = ChoreFileRoundTrip(data, size);
    HandleObjectInfo::DeleteUnreferenced();
    if (!written.empty())
        ChoreFilePlay(written);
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
    RegisterTypesForTests();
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
