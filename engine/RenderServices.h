#pragma once
// What the engine's start, frame and shutdown, and the screen mappings above it, ask of the
// renderer. Least behaviour: the least render device (GetLeastRenderDevice: nothing is drawn, the
// window size is 0 by 0), no splash screens, no cursors drawn, nothing captured. Main thread only.
#include "core/ServiceGroup.h"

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
};
