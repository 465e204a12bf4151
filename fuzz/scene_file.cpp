// Scene-file fuzzer. The input is served as both "a.scene" and "b.scene" in the in-memory folder of a
// headless engine (tests/common/SceneEngineWorld.h), beside the agent module templates and class sets, so that a
// file's references to either name, to itself and in cycles are followed. "a.scene" is then loaded
// through the cache, opened by the frame's scene step, its agents set up, their placement and
// visibility captured into the records and restored, the scene written by its description and read
// back, closed, and both names dropped from the cache (their reference lists emptied first: a cycle
// of references would otherwise keep them locked in the cache). A file the engine wrote must read back
// (abort otherwise). MakeSceneFileSeeds lays seed inputs with the engine's own writers (scene_file_seeds
// writes them to a folder); tests/scene/SceneFileFuzzReplayTest replays them through this entry.
#include "tests/common/SceneEngineWorld.h"

#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/ValueTypeReflection.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

std::vector<std::vector<uint8_t>> MakeSceneFileSeeds();

namespace {

const char* const kServedNames[] = {"a.scene", "b.scene"};

// References between loaded scenes hold locks on each other's records, so a file whose references
// form a cycle pins its scenes in the cache for good; their reference lists are emptied first so
// that one input's scenes do not outlive it.
void Forget() {
    ObjectCache* cache = ObjectCache::Get();
    for (const char* name : kServedNames) {
        HandleObjectInfo* info = cache ? cache->FindObjectInfo(String(name)) : nullptr;
        Scene* scene = info && !cache->IsEmptyInfo(info) ? static_cast<Scene*>(info->GetObject()) : nullptr;
        if (scene && !scene->IsActive())
            scene->mReferencedScenes.ClearElements();
    }
    for (const char* name : kServedNames)
        SceneEngineWorld::ForgetCached(name);
    PropertySet::ProcessPendingCallbacks();
}

void Serve(SceneEngineWorld& world, const uint8_t* data, size_t size) {
    Forget();
    for (const char* name : kServedNames)
        world.Memory().SetFile(String(name), data, size);
}

// Reads bytes the engine wrote into a scene outside the cache; false when they do not read whole.
bool ReadsBack(const std::vector<uint8_t>& bytes) {
    FileMemory memory;
    memory.Write(bytes.data(), int32_t(bytes.size()));
    memory.Seek(0, FileInterface::kSeekStart);
    MetaStream stream;
    if (!stream.OpenFile(&memory, MetaStream::eModeRead))
        return false;
    Scene again;
    const int32_t answer =
        PerformMetaOperation(&again, GetTypeDescription<Scene>(), nullptr, eMetaOpSerialize, &stream);
    const bool ok = answer != eOpFailed && !stream.HasError();
    stream.Close();
    return ok;
}

void CaptureAndRestore(Scene& scene) {
    const int32_t flagSets[] = {Scene::kPlacementFlag | Scene::kVisibilityFlag,
                                Scene::kReferencedRecordFlags | Scene::kPlacementFlag};
    for (int32_t flags : flagSets) {
        for (Scene::AgentInfo* info = scene.GetAgentList().GetFirst(); info;
             info = scene.GetAgentList().GetNext(info)) {
            Agent* agent = info->mpAgent.Get();
            if (!agent)
                continue;
            if (Node* node = agent->GetNode()) {
                node->mLocalXform.mTrans.x += 1.0f;
                node->Invalidate();
            }
            agent->SetVisible(!agent->IsHidden());
            // The referenced form writes into the record's first parent: only for agents of
            // referenced scenes, whose first parent is the referenced scene's record.
            if (flags >= Scene::kReferencedRecordFlags && !agent->IsReferenced())
                continue;
            scene.CaptureAgentInfo(agent, flags);
            scene.RestoreAgent(agent, flags);
            agent->GetWorldPosition();
        }
        scene.RestoreAllAgents(flags);
        PropertySet::ProcessPendingCallbacks();
    }
}

void Exercise() {
    Handle<Scene> handle(String("a.scene"));
    if (!handle.Get())
        return;
    Scene::RequestOpen(String("a.scene"), String());
    Scene::UpdateScenes();
    Agent::ProcessPendingAgents();
    PropertySet::ProcessPendingCallbacks();
    Scene* scene = handle.Get();
    if (!scene)
        return;
    if (scene->IsActive())
        CaptureAndRestore(*scene);
    const std::vector<uint8_t> written = SceneFuzzSerialize(*scene);
    if (!written.empty() && !ReadsBack(written))
        std::abort(); // the engine wrote a scene file it cannot read
    Scene::RequestRemove(String("a.scene"));
    Scene::UpdateScenes();
    RemoveAllScenes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SceneEngineWorld& world = GetSceneEngineWorld();
    if (!world.IsStarted())
        std::abort(); // nothing would be tested
    Serve(world, data, size);
    Exercise();
    Forget();
    SceneEngineWorld::Frame();
    return 0;
}

// ---- Seeds -----------------------------------------------------------------------------------------

namespace {

Scene::AgentInfo* Record(Scene& scene, const char* name, const char* classSet, Vector3 position,
                         bool transient = false) {
    return scene.AddAgentInfo(String(name), Handle<PropertySet>(String(classSet)), position, Quaternion(), transient);
}

// A scene named like the served file with its scene agent and a few agents: one moved, one turned,
// one hidden, one attached to another's root node, one transient; optionally references.
std::vector<uint8_t> RichScene(std::initializer_list<const char*> references) {
    Scene scene;
    scene.SetName(String("a.scene"));
    scene.mPostEffects.mFXColor = Color{0.25f, 0.5f, 0.75f, 1.0f};
    scene.mbHidden = false;
    Record(scene, "a.scene", SceneEngineWorld::kSceneClassSet, Vector3());
    Record(scene, "Crate", SceneEngineWorld::kClassSet, Vector3{1, 2, 3});
    Scene::AgentInfo* turned = Record(scene, "Lamp", SceneEngineWorld::kClassSet, Vector3{-1, 0, 0});
    turned->mAgentSceneProps.SetKeyValue(Agent::kStartRotationKey, Quaternion{0.0f, 0.70710678f, 0.0f, 0.70710678f});
    Scene::AgentInfo* hidden = Record(scene, "Ghost", SceneEngineWorld::kClassSet, Vector3{0, 0, 5});
    hidden->mAgentSceneProps.SetKeyValue(Agent::kStartVisibilityKey, false);
    Scene::AgentInfo* rider = Record(scene, "Rider", SceneEngineWorld::kClassSet, Vector3{0, 1, 0});
    rider->mAgentSceneProps.SetKeyValue(Agent::kAttachedKey, true);
    rider->mAgentSceneProps.SetKeyValue(Agent::kAttachAgentKey, String("Crate"));
    rider->mAgentSceneProps.SetKeyValue(Agent::kAttachNodeKey, Symbol());
    Record(scene, "Passing", SceneEngineWorld::kClassSet, Vector3(), true);
    Record(scene, "Classless", "", Vector3{4, 4, 4});
    for (const char* name : references)
        scene.mReferencedScenes.Add(HandleLock<Scene>(Handle<Scene>(String(name))));
    return SceneFuzzSerialize(scene);
}

std::vector<uint8_t> EmptyScene() {
    Scene scene;
    scene.SetName(String("a.scene"));
    return SceneFuzzSerialize(scene);
}

} // namespace

// Plain scenes, scenes referencing the other name, themselves and both (cycles once served under
// both names), an empty scene, and cuts of the richest one.
std::vector<std::vector<uint8_t>> MakeSceneFileSeeds() {
    SceneEngineWorld& world = GetSceneEngineWorld();
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(EmptyScene());
    seeds.push_back(RichScene({}));
    // The references must resolve while they are written: serve a scene under both names first.
    Serve(world, seeds[0].data(), seeds[0].size());
    seeds.push_back(RichScene({"b.scene"}));
    seeds.push_back(RichScene({"a.scene"}));
    seeds.push_back(RichScene({"b.scene", "a.scene"}));
    Forget();
    const std::vector<uint8_t> rich = seeds[2];
    for (size_t cut : {rich.size() / 3, rich.size() / 2, rich.size() - 1})
        seeds.emplace_back(rich.begin(), rich.begin() + std::ptrdiff_t(cut));
    return seeds;
}
