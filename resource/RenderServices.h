#pragma once
#include "core/ServiceGroup.h"

#include <cstdint>

class Agent;
class LightGroupBase;
class PlaybackController;
class PropertySet;
class RenderDeviceInterface;
class RenderInstanceLists;
class Scene;
class ShadowLightMap;
template <class T>
class Handle;

// What the object cache and the engine ask of the renderer. Least behaviour: no render device
// (nothing is drawn), video memory shared with the heap (budget and use 0), a skip-frames counter
// that nothing reads. Main thread only.
class RenderServices : public ServiceGroup<RenderServices> {
public:
    static constexpr const char* kGroupName = "RenderServices";
    static constexpr const char* kProvider = "render";

    // --- Memory (the object cache's reclaim) ---
    virtual int32_t GetVideoBudget() { return 0; }
    virtual int32_t GetVideoBytesInUse() { return 0; }
    // Frames whose drawing is skipped.
    virtual int32_t GetSkipFrames() { return mSkipFrames; }
    virtual void SetSkipFrames(int32_t frames) { mSkipFrames = frames; }
    // Asks the render-target pools to give back that many bytes.
    virtual void ReleaseRenderTargets(int32_t bytes) {}

    // --- The engine's start, frame and shutdown ---
    // The render device; null when the engine runs without one (the window size is then 0 by 0).
    virtual RenderDeviceInterface* GetRenderDevice() { return nullptr; }
    virtual void ShowSplashScreens() {}
    virtual void EffectsBeginFrame() {}
    // Draws the visible cursors with their roll-over step (inside the frame's 2D scene); false
    // when no renderer draws them.
    virtual bool DrawCursors() { return false; }
    // Replaces the image of the texture (a K3Texture) by the back buffer's pixels; false, the
    // texture untouched, when nothing can be captured.
    virtual bool CaptureFrameBuffer(void* texture) { return false; }

    // --- Agent modules the renderer owns ---
    // The viewport module set-up: nothing when the agent's set does not derive from the template.
    virtual void CreateViewportForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    // The light module set-up: nothing when the agent's set does not derive from the template.
    virtual void CreateLightForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    // A scene's render-instance lists, owned by the caller; null (the scene keeps its own least
    // lists) without a renderer.
    virtual RenderInstanceLists* CreateRenderInstanceLists() { return nullptr; }
    // A scene's shadow state, owned by the scene; null (the scene keeps the least one) without a
    // renderer.
    virtual ShadowLightMap* CreateShadowLightMap(Scene* scene) { return nullptr; }
    // A new, unnamed light group for a scene, owned by the caller; null (the scene makes a plain
    // one) without a renderer.
    virtual LightGroupBase* CreateLightGroup() { return nullptr; }
    // The mesh module set-up: nothing when the agent's set does not derive from the template.
    virtual void CreateMeshForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    // The text module set-up: nothing when the agent's set does not derive from the template.
    virtual void CreateTextForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    // The controller (null: none) drives the reveal of the agent's text render object; false when
    // the agent has none.
    virtual bool SetAgentTextPlaybackController(Agent* agent, PlaybackController* controller) { return false; }

private:
    int32_t mSkipFrames = 0;
};
