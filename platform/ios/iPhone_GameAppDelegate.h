#pragma once
#include <cstdint>

// The display timer the shell drives its frames with (the host gives a virtual or a real one).
class DisplayTimer {
public:
    virtual ~DisplayTimer() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void SetInterval(double seconds) = 0;
    virtual double GetInterval() const = 0;
};

// The application shell's sequence around the engine: start on view set-up, one engine frame per
// timer tick with the reset after the frame when one is pending, the slower timer while inactive,
// suspension in the background, and the platform's termination. Main thread only.
class iPhone_GameAppDelegate {
public:
    static constexpr double kActiveInterval = 1.0 / 60.0;
    static constexpr double kInactiveInterval = 0.2;

    explicit iPhone_GameAppDelegate(DisplayTimer& timer);

    // The shell's set-up, the engine start with an empty command line, then the timer at 1/60 s
    // (started whatever the engine answered). Answers the engine start.
    bool ApplicationDidFinishLaunching();
    // One engine frame, then the reset when the engine asks for one.
    void DisplayTick();
    // The reset after a frame: keep the reset code, stop the timer, shut down in reset mode, put
    // the code back, clear the request, start the engine again, timer at 1/60 s.
    void ResetEngine();
    void ApplicationWillResignActive();
    void ApplicationDidBecomeActive();
    void ApplicationDidEnterBackground();
    void ApplicationWillEnterForeground();
    void DidRegisterForRemoteNotifications(const uint8_t* token, int32_t length);
    // The timer stops and the platform terminates (its own shut-down, then the engine's).
    void ApplicationWillTerminate();

    bool WasLastStartSuccessful() const { return mbStarted; }
    int32_t GetResetCount() const { return mResetCount; }

private:
    DisplayTimer& mTimer;
    bool mbStarted = false;
    bool mbTerminated = false;
    int32_t mResetCount = 0;
};
