#pragma once
// What scenes and their agents ask of the renderer: the module set-ups of viewports, lights, meshes
// and texts, and a scene's render parts. Least behaviour: no agent gets a render module, and a scene
// gets the scene folder's own least lists, shadow state and plain light groups. Main thread only.
#include "core/ServiceGroup.h"

class Agent;
class LightGroupBase;
class PropertySet;
class RenderInstanceLists;
class Scene;
class ShadowLightMap;
template <class T>
class Handle;

class RenderSceneServices : public ServiceGroup<RenderSceneServices> {
public:
    static constexpr const char* kGroupName = "RenderSceneServices";
    static constexpr const char* kProvider = "render";

    // The module set-ups: each makes its module only when the agent's set derives from the template.
    virtual void CreateViewportForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    virtual void CreateLightForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    virtual void CreateMeshForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    virtual void CreateTextForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    // A scene's render-instance lists, owned by the caller.
    virtual RenderInstanceLists* CreateRenderInstanceLists();
    // A scene's shadow state, owned by the scene.
    virtual ShadowLightMap* CreateShadowLightMap(Scene* scene);
    // A new, unnamed light group for a scene, owned by the caller; null when the renderer's group
    // pool is exhausted (the scene then makes a plain one).
    virtual LightGroupBase* CreateLightGroup();
};
