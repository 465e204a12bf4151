#pragma once
// What the engine's start, frame and shutdown, and the screen mappings above it, ask of the
// renderer. Least behaviour: the least render device (GetLeastRenderDevice: nothing is drawn, the
// window size is 0 by 0), no splash screens, no cursors drawn, nothing captured or written. Main thread only.
#include "core/ServiceGroup.h"

#include <cstdint>
#include <vector>

class RenderDeviceInterface;
RenderDeviceInterface& GetLeastRenderDevice();

class RenderServices : public ServiceGroup<RenderServices> {
public:
    static constexpr const char* kGroupName = "RenderServices";
    static constexpr const char* kProvider = "render";

    virtual RenderDeviceInterface& GetRenderDevice() { return GetLeastRenderDevice(); }
    virtual void ShowSplashScreens() {}
    virtual void EffectsBeginFrame() {}
    // Draws the visible cursors with their roll-over step (inside the frame's 2D scene); false
    // when no renderer draws them.
    virtual bool DrawCursors() { return false; }
    // Replaces the image of the texture (a K3Texture) by the back buffer's pixels; false, the
    // texture untouched, when nothing can be captured.
    virtual bool CaptureFrameBuffer(void* texture) { return false; }
    // The captured image of the texture (a K3Texture) as a whole texture stream, as saves carry it;
    // false, the bytes untouched, when it holds no capture.
    virtual bool WriteTextureFile(void* texture, std::vector<uint8_t>& bytes) { return false; }
};
