// Small device services: buffer uploads with a retry on exhausted video memory, display
// resolutions, gamma.
#include "core/ConsoleGuards.h"
#include "core/DCArray.h"
#include "core/Vector2.h"
#include "render/GlApi.h"
#include "render/RenderDevice.h"
#include "render/RenderDevice_local.h"
#include "meta/resource/ObjectCache.h"

#include <algorithm>

namespace {

// Uploads buffer data with retries when video memory runs out, and reads or stores a few display
// values in the shared device state. BufferData calls Upload, frees cached video memory if GL
// reports exhaustion, and uploads again. The target stays bound to the buffer afterwards.
GLenum Upload(uint32_t buffer, uint32_t target, int32_t size, const void* data, uint32_t usage) {
    GL::BindBuffer(target, buffer);
    GL::BufferData(target, size, data, usage);
    return GL::GetError();
}

} // namespace

bool RenderDevice::BufferData(uint32_t buffer, uint32_t target, int32_t size, const void* data, uint32_t usage) {
    // Reads away an earlier error, which Upload would otherwise return as its own.
    GL::GetError();
    GLenum error = Upload(buffer, target, size, data, usage);
    if (error != GL_OUT_OF_MEMORY)
        return error == GL_NO_ERROR;
    ConsoleReport(kConsoleLevelError, nullptr, "RenderDevice: no video memory for a buffer of %d bytes; releasing",
                  size);
    // Asks for twice the size, computed in 64 bits because doubling can overflow: 1,500,000,000
    // bytes would give 3,000,000,000, which is cut to INT32_MAX. Small buffers ask for
    // kBufferDataMinRelease.
    const int32_t release = int32_t(std::clamp<int64_t>(2 * int64_t(size), kBufferDataMinRelease, INT32_MAX));
    // Success or a different error ends the loop early; data must stay valid throughout, as each
    // attempt reads it again.
    for (int32_t attempt = 0; attempt < kBufferDataRetries && error == GL_OUT_OF_MEMORY; ++attempt) {
        if (ObjectCache* cache = ObjectCache::Get())
            cache->FreeVideoMemory(release, false);
        error = Upload(buffer, target, size, data, usage);
    }
    if (error == GL_OUT_OF_MEMORY) {
        ConsoleReport(kConsoleLevelError, nullptr, "RenderDevice: still no video memory for a buffer of %d bytes",
                      size);
    }
    return error == GL_NO_ERROR;
}

void RenderDevice::GetDisplayResolutions(DCArray<Vector2>& resolutions) {
    const RenderDeviceState& state = GetRenderDeviceState();
    // Appends the back buffer size as the one resolution and keeps entries already in the list.
    Vector2* entry = resolutions.AddDefault();
    if (entry)
        *entry = Vector2{float(state.mBackBufferWidth), float(state.mBackBufferHeight)};
}

void RenderDevice::SetGamma(float gamma) { GetRenderDeviceState().mGamma = gamma; }
float RenderDevice::GetGamma() { return GetRenderDeviceState().mGamma; }
int32_t RenderDevice::GetQualityLevel() { return GetRenderDeviceState().mQualityLevel; }
