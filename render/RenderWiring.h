#pragma once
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
};

// Installs the folder's services and the description of "K3Texture". Idempotent.
void InstallRenderFolder();
