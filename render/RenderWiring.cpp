#include "render/RenderWiring.h"

#include "render/NullRenderDevice.h"
#include "resource/RenderServices.h"

namespace {

class RenderFolderServices final : public RenderServices {
public:
    RenderDeviceInterface* GetRenderDevice() override { return &GetNullRenderDevice(); }
};

RenderFolderServices gRenderServices;

} // namespace

void InstallRenderFolder() { RenderServices::Install(&gRenderServices); }
