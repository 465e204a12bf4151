#include "render/NullRenderDevice.h"


bool NullRenderDevice::Initialize(void*) {
    if (mbFailNextStart) {
        mbFailNextStart = false;
        return false;
    }
    mbInitialized = true;
    return true;
}

void NullRenderDevice::GetWindowSize(int32_t& width, int32_t& height) {
    width = kWidth;
    height = kHeight;
}

NullRenderDevice& GetNullRenderDevice() {
    static NullRenderDevice sDevice;
    return sDevice;
}
