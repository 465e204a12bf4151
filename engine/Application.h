#pragma once
#include <cstdint>

// One frame of the game. Loop is the body: the clock, the controllers, and, only when time passed
// (the scaled step is above 0), every engine system in a fixed order ending with the frame's
// drawing; then always the system messages and the memory housekeeping. The display tick
// (GameEngine::FrameTick) and the blocking driver Run call it. The loop state is process-wide: a
// reset keeps the render settings and the quit request. Main thread only.
class Application {
public:
    static constexpr int32_t kPreferencesFrame = 3;

    // One frame; answers whether a game window exists.
    static bool Loop();
    // Loop unless suspended, the platform's update, the exit watchers (whose answer it passes on).
    static bool Step();
    // Steps until the quit request is set; the request is cleared on entry.
    static void Run();

    // "EngineQuit": ends Run, and the host shell's frame loop.
    static void RequestQuit() { sbQuitRequested = true; }
    static bool IsQuitRequested() { return sbQuitRequested; }
    static void ClearQuitRequest() { sbQuitRequested = false; }

    // "EnginePostUpdate" is called each frame only while this is on (off at start).
    static void SetDoPostUpdateScriptCall(bool on) { sbPostUpdateEnabled = on; }
    static bool GetDoPostUpdateScriptCall() { return sbPostUpdateEnabled; }
    static void CallPostUpdate();

    // Prepares every visible scene, then draws the frame; whether a frame was presented.
    static bool Render();
    static bool RenderFrame();
    static void SetRenderEnabled(bool on) { sbRenderEnabled = on; }
    static bool IsRenderEnabled() { return sbRenderEnabled; }
    // "RenderDelay": the next frames that would draw skip drawing.
    static void SetRenderDelay(int32_t frames) { sRenderDelay = frames; }
    static int32_t GetRenderDelay() { return sRenderDelay; }
    static void RaiseRenderDelay(int32_t frames) {
        if (sRenderDelay < frames)
            sRenderDelay = frames;
    }
    static bool GetRenderedLastFrame() { return sbRenderedLastFrame; }

    // The object cache's frame stamp, raised at the start of every loop body.
    static int32_t GetCacheFrameCounter() { return sCacheFrameCounter; }
    // A scene opened by name counts as a frame of its own for the cache's stamps.
    static void AdvanceCacheFrameCounter() { ++sCacheFrameCounter; }
    // The first frame with a positive step runs the memory reserve's start work (again after a
    // resume that reboots).
    static void SetFirstFrameWorkPending() { sbFirstFrameWorkPending = true; }
    static bool IsFirstFrameWorkPending() { return sbFirstFrameWorkPending; }

    // Back to the state of program start (tests).
    static void ResetForTests();

private:
    static void UpdateSystems(float frameStep);
    static void UpdateWorld(float frameStep);
    static void EndFrame();

    static bool sbQuitRequested;
    static bool sbPostUpdateEnabled;
    static bool sbRenderEnabled;
    static bool sbRenderedLastFrame;
    static bool sbFirstFrameWorkPending;
    static int32_t sRenderDelay;
    static int32_t sRenderNesting;
    static int32_t sCacheFrameCounter;
};
