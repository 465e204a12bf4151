#pragma once
#include "animation/AnimationTargetServices.h"
#include "chore/ChoreSeams.h"
#include "resource/RenderServices.h"

// What the renderer provides to the folders below it: the render device (GL on a view, else the null
// one), video memory, the frame capture and the viewport module. Tests derive from it to replace
// single entries.
class RenderFolderServices : public RenderServices {
public:
    // The device's texture budget (0 until it is initialised) and the render resources' total.
    int32_t GetVideoBudget() override;
    int32_t GetVideoBytesInUse() override;
    RenderDeviceInterface* GetRenderDevice() override;
    void ShowSplashScreens() override;
    void EffectsBeginFrame() override;
    bool DrawCursors() override;
    bool CaptureFrameBuffer(void* texture) override;
    void CreateViewportForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) override;
    void CreateLightForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) override;
    RenderInstanceLists* CreateRenderInstanceLists() override;
    ShadowLightMap* CreateShadowLightMap(Scene* scene) override;
    LightGroupBase* CreateLightGroup() override;
    void CreateMeshForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) override;
    void CreateTextForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) override;
    bool SetAgentTextPlaybackController(Agent* agent, PlaybackController* controller) override;
};

// The agent's mesh render object as a target of the animation manager.
class RenderMeshAnimationServices : public AnimationMeshServices {
public:
    RenderObject_Mesh* FindMesh(Agent* agent) override;
    void BuildMeshInstances(RenderObject_Mesh* mesh) override;
    bool AddTextureValue(RenderObject_Mesh* mesh, PlaybackController* controller,
                         AnimationValueInterfaceBase* value) override;
    bool AddVertexValue(RenderObject_Mesh* mesh, PlaybackController* controller,
                        AnimationValueInterfaceBase* value) override;
    void RemoveController(RenderObject_Mesh* mesh, PlaybackController* controller) override;
    void UpdateAnimation(RenderObject_Mesh* mesh) override;
};

// The vertex animations of the agent's main mesh for the chore's resource-group filter.
class RenderChoreMeshServices : public ChoreMeshServices {
public:
    bool SumVertexAnimationGroupWeights(Agent* agent, const Symbol& name, const Map<String, float>& groups,
                                        float& sum) override;
};

// Installs the folder's services and the description of "K3Texture". Idempotent.
void InstallRenderFolder();
