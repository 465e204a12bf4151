#pragma once

#include <cstdint>

// Start-up routine that grabs and touches free system memory until the system
// has released enough for the game (the target), then gives it all back. Runs
// on the main thread, once after start and once after each resume. Blocks come
// from malloc directly, not from the engine heap, so they do not count as the
// engine's bytes in use.
//
// Off by default on Linux: the host does not evict other programs for us and
// touching free memory there only costs time.
class MemoryReserve {
public:
    static constexpr bool kEnabledByDefault = false;

    static void SetEnabled(bool bEnabled);
    static bool IsEnabled();

    // Seam filled by the platform shell: true while the application was opened
    // to export save data, when the reserve must not run. Default answers false.
    using ExportModeQuery = bool (*)();
    static void SetExportModeQuery(ExportModeQuery query);

    // Frame loop entry: timing lines around Touch.
    static void ReclaimAndTouch();
    // Begin, then Step every 5 ms while active. Does nothing when disabled.
    static void Touch();
    static void Begin();
    static void Step();
    // Bytes the next step grabs; 0 once free + in use (+ grabbed) passes the target.
    static uint32_t NextGrabSize();
    // full: free everything and go inactive. Otherwise, with 3 or more blocks,
    // free the newest third.
    static void Release(bool bFull);
    static uint32_t GetSystemFreeBytes();

    // min(user memory - 48 MB, 256 MB), in single precision; the subtraction
    // wraps below 48 MB, so the cap applies.
    static uint32_t ComputeTarget(uint32_t userMemory);

    static bool IsActive();
    static uint32_t GetTarget();
    static uint32_t GetGrabbed();
    static int GetBlockCount();
};
