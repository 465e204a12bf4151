#pragma once
#include "animation/RenderMeshServices.h"
#include "engine/RenderServices.h"
#include "meta/resource/RenderMemoryServices.h"
#include "scene/RenderSceneServices.h"

// What the renderer provides to the engine: the render device (GL on a view, else the null one),
// the splash screens, the effects' frame start, the cursors, the frame capture and its file. Tests derive
// from it to replace single entries.
class RenderFolderServices : public RenderServices {
public:
    RenderDeviceInterface& GetRenderDevice() override;
    void ShowSplashScreens() override;
    void EffectsBeginFrame() override;
    bool DrawCursors() override;
    bool CaptureFrameBuffer(void* texture) override;
    // The texture's pixel copy as an RGB565 texture file.
    bool WriteTextureFile(void* texture, std::vector<uint8_t>& bytes) override;
};

// The device's texture budget (0 until it is initialised) and the render resources' total.
class RenderMemoryProvider : public RenderMemoryServices {
public:
    int32_t GetVideoBudget() override;
    int32_t GetVideoBytesInUse() override;
};

// The render modules of agents (viewports, lights, meshes, texts) and a scene's render parts.
class RenderSceneProvider : public RenderSceneServices {
public:
    void CreateViewportForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) override;
    void CreateLightForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) override;
    void CreateMeshForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) override;
    void CreateTextForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) override;
    RenderInstanceLists* CreateRenderInstanceLists() override;
    ShadowLightMap* CreateShadowLightMap(Scene* scene) override;
    LightGroupBase* CreateLightGroup() override;
    bool SetAgentTextPlaybackController(Agent* agent, PlaybackController* controller) override;
};

// The agent's mesh render object as a target of the animation manager, and its vertex animations
// for the chore's resource-group filter.
class RenderMeshProvider : public RenderMeshServices {
public:
    RenderObject_Mesh* FindMesh(Agent* agent) override;
    void BuildMeshInstances(RenderObject_Mesh* mesh) override;
    bool AddTextureValue(RenderObject_Mesh* mesh, PlaybackController* controller,
                         AnimationValueInterfaceBase* value) override;
    bool AddVertexValue(RenderObject_Mesh* mesh, PlaybackController* controller,
                        AnimationValueInterfaceBase* value) override;
    void RemoveController(RenderObject_Mesh* mesh, PlaybackController* controller) override;
    void UpdateAnimation(RenderObject_Mesh* mesh) override;
    bool SumVertexAnimationGroupWeights(Agent* agent, const Symbol& name, const Map<String, float>& groups,
                                        float& sum) override;
};

// Installs the folder's services and types. Idempotent.
void InstallRenderFolder();
// The type half of InstallRenderFolder: the descriptions of the types the folder owns
// (SetExternalTypeGetter) and its animatable handle targets, nothing else. Idempotent.
void InstallRenderFolderTypes();
