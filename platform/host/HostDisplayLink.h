#pragma once
#include "platform/ios/iPhone_GameAppDelegate.h"

#include <cstdint>

class HostInputScript;
class HostWindow;

// The display link of the host: ticks at the delegate's interval, either on a virtual clock (each
// tick moves the engine's absolute clock on by one interval, without waiting) or in real time
// (absolute monotonic deadlines; a late tick moves the next deadline to now plus one interval, so
// missed ticks are never caught up). The virtual clock is installed when the link is made, before
// the engine starts, and removed when it dies.
class HostDisplayLink final : public DisplayTimer {
public:
    explicit HostDisplayLink(bool virtualTime);
    ~HostDisplayLink() override;
    HostDisplayLink(const HostDisplayLink&) = delete;
    HostDisplayLink& operator=(const HostDisplayLink&) = delete;

    void Start() override { mbRunning = true; }
    void Stop() override { mbRunning = false; }
    void SetInterval(double seconds) override;
    double GetInterval() const override { return mInterval; }

    // Ticks the delegate until the game asks to quit, a stop signal arrives, the timer is stopped
    // or `frameLimit` ticks ran (-1: no limit). Answers the ticks run.
    int32_t Run(iPhone_GameAppDelegate& delegate, int32_t frameLimit);

    // Scripted input, applied after each wait for what the tick's frame reaches (not owned); it
    // hears the console's lines while the link lives.
    void SetInput(HostInputScript* input);
    // The window whose events are read before each tick (not owned; null: none).
    void SetWindow(HostWindow* window) { mpWindow = window; }

    bool IsVirtual() const { return mbVirtual; }
    // The virtual clock's reading in nanoseconds.
    static uint64_t GetVirtualTicks();

private:
    void WaitForNextTick();
    // The splash screens' frame pacer: one tick of the live link.
    static void PaceSplashFrame();

    bool mbVirtual;
    bool mbRunning = false;
    double mInterval = 1.0 / 60.0;
    int64_t mDeadline = 0; // real time: the next tick's monotonic deadline in nanoseconds
    HostInputScript* mpInput = nullptr;
    HostWindow* mpWindow = nullptr;
};

// SIGINT and SIGTERM end the run after the current frame (they set a flag the link reads).
void InstallHostStopSignals();
bool IsHostStopRequested();
void ClearHostStopRequest();
