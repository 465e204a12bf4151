#pragma once
// The scene module: object data of the scene agent (the agent named like its scene, whose set
// derives from "module_scene.prop"). It binds the scene's settings keys to the scene for as long as
// the agent lives: each key's change callback writes the scene member (or sound setting).
#include "core/Ptr.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/PropertySet.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

class Agent;
class Scene;

class SceneInstData {
public:
    SceneInstData() = default;
    SceneInstData(const SceneInstData&) = delete;
    SceneInstData& operator=(const SceneInstData&) = delete;
    // Removes every key callback bound to the scene from the agent's set.
    ~SceneInstData();

    // The module set-up. Nothing for a referenced agent, or one whose set neither is nor derives
    // from the template.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);

    Ptr<Agent> mpAgent;
    Scene* mpScene = nullptr;
};

// Stores the agent and its scene, registers the scene's key callbacks on the agent's set in their
// fixed order, then calls them all once so the scene takes the current values.
void InitScenePropertyKeys(SceneInstData* data, Agent* agent);

QV_TYPE_NAME(SceneInstData, "SceneInstData");
QV_DECLARE_TYPE_DESCRIPTION(SceneInstData);
