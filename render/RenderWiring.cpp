#include "render/RenderWiring.h"

#include "meta/RegisteredTypes.h"
#include "render/K3Texture.h"
#include "render/NullRenderDevice.h"
#include "render/RenderObject_Viewport.h"

#include <utility>
#include <vector>

RenderDeviceInterface* RenderFolderServices::GetRenderDevice() { return &GetNullRenderDevice(); }

// The null device draws nothing: its back buffer reads as one black pixel.
bool RenderFolderServices::CaptureFrameBuffer(void* texture) {
    if (!texture)
        return false;
    return static_cast<K3Texture*>(texture)->SetImage(1, 1, std::vector<uint8_t>(K3Texture::kBytesPerPixel, 0));
}

void RenderFolderServices::CreateViewportForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    RenderObject_Viewport::CreateForAgent(agent, moduleTemplate);
}

namespace {

RenderFolderServices gRenderServices;

} // namespace

void InstallRenderFolder() {
    RenderServices::Install(&gRenderServices);
    SetExternalTypeGetter("K3Texture", &GetK3TextureDescription);
}
