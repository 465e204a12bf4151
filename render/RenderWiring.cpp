#include "render/RenderWiring.h"

#include "meta/RegisteredTypes.h"
#include "render/K3Texture.h"
#include "render/NullRenderDevice.h"
#include "resource/RenderServices.h"

#include <utility>
#include <vector>

namespace {

class RenderFolderServices final : public RenderServices {
public:
    RenderDeviceInterface* GetRenderDevice() override { return &GetNullRenderDevice(); }
    // The null device draws nothing: its back buffer reads as one black pixel.
    bool CaptureFrameBuffer(void* texture) override {
        if (!texture)
            return false;
        return static_cast<K3Texture*>(texture)->SetImage(1, 1, std::vector<uint8_t>(K3Texture::kBytesPerPixel, 0));
    }
};

RenderFolderServices gRenderServices;

} // namespace

void InstallRenderFolder() {
    RenderServices::Install(&gRenderServices);
    SetExternalTypeGetter("K3Texture", &GetK3TextureDescription);
}
