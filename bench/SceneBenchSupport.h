#pragma once
// The scene benchmarks' engine: the headless scene engine (tests/common/SceneEngineWorld.h: wiring list,
// temporary pack and user folders, virtual clock, module templates and class sets in memory) and a
// scene of N agent records made in the object cache, each record from the renderable class set, at
// positions spread over a grid.
#include "tests/common/SceneEngineWorld.h"

#include "meta/resource/ObjectCache.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

#include <string>

inline std::string BenchAgentName(int index) { return "Agent" + std::to_string(index); }

// The named scene in the cache (made once, non-purgeable) with `count` records; closed.
inline Scene* GetBenchScene(const char* name, int count) {
    ObjectCache* cache = ObjectCache::Get();
    HandleObjectInfo* info = cache->FindObjectInfo(String(name));
    if (info && !cache->IsEmptyInfo(info) && info->GetObject())
        return static_cast<Scene*>(info->GetObject());
    Scene* scene = new Scene();
    scene->SetName(String(name));
    const Handle<PropertySet> classSet{String(SceneEngineWorld::kClassSet)};
    for (int i = 0; i < count; ++i)
        scene->AddAgentInfo(String(BenchAgentName(i).c_str()), classSet, Vector3{float(i % 25), 0.0f, float(i / 25)},
                            Quaternion(), false);
    info = cache->AddObject(String(name), scene, GetTypeDescription<Scene>());
    info->SetNonPurgable(true);
    return scene;
}

// Opens the scene through the request queue and the scene step, as a frame does.
inline bool OpenBenchScene(const char* name) {
    Scene::RequestOpen(String(name), String());
    Scene::UpdateScenes();
    return Scene::FindOpenScene(String(name)) != nullptr;
}
