#pragma once
#include "resource/RenderServices.h"

// What the renderer provides to the folders below it: so far the null render device, its frame
// capture and the viewport module. Tests derive from it to replace single entries.
class RenderFolderServices : public RenderServices {
public:
    RenderDeviceInterface* GetRenderDevice() override;
    bool CaptureFrameBuffer(void* texture) override;
    void CreateViewportForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) override;
};

// Installs the folder's services and the description of "K3Texture". Idempotent.
void InstallRenderFolder();
