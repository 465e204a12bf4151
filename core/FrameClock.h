#pragma once
#include <cstdint>

// The per-frame time step. The frame loop calls Advance first in every frame; the step is 0 after a
// pause of more than 5 s, at most 0.2 s otherwise, then scaled by the time scale. The clock keeps the
// average of recent positive frame times and the total game time. Main thread only, no locks.
// Time comes from AbsoluteClock, whose tick source tests replace to drive frames by hand.
class FrameClock {
public:
    static constexpr int32_t kRingSize = 64;
    static constexpr float kMaxStep = 0.2f;
    static constexpr float kPauseStep = 5.0f;
    static constexpr float kMaxTimeScale = 10.0f;

    // Base = now; the engine start calls it once, right after the main thread's identity.
    static void Initialize();
    static void Advance();

    // Frames advanced since start; compared to tell whether something was done this frame.
    static int32_t GetFrameNumber();
    // The scaled step of the current frame: the engine's per-frame time.
    static float GetFrameTime();
    // The measured time since the last frame, unclamped and unscaled.
    static float GetRawStep();
    static float GetTimeScale();
    // Clamped to 0..10; the next positive frame clears the averages instead of entering them.
    static void SetTimeScale(float scale);
    static void ResetAverages();
    // Mean of the positive entries of the frame-time ring (0 when there are none).
    static float GetAverageFrameTime();
    // Sum of all positive frame times.
    static float GetTotalTime();
    static float GetRingEntry(int32_t index);
    static uint64_t GetLastTicks();
    static uint32_t GetBaseMilliseconds();

    // A per-frame figure other parts add to during a frame (the renderer's statistic); cleared by
    // each advance.
    static void AddToFrameAccumulator(float amount);
    static float GetFrameAccumulator();

    // Back to the state of static initialisation (frame 0, scale 1, averages to reset), base = now.
    // Tests only.
    static void ResetForTests();
};
