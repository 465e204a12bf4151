#pragma once
#include "core/StdUniquePtr.h"
#include "core/String.h"

#include <cstdint>

class TextInputHandler;

// The display link the shell drives its frames with (the host gives a virtual or a real one). It
// ticks once per screen refresh while started.
class DisplayTimer {
public:
    virtual ~DisplayTimer() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void SetInterval(double seconds) = 0;
    virtual double GetInterval() const = 0;
};

// The GL view as the shell drives it: the engine's frame buffers, the context and the external
// screens. The bodies do nothing (a view without GL, as in tests).
class ShellView {
public:
    virtual ~ShellView() = default;
    virtual void SetRenderScale(float scale) {}
    // Marks the layout stale; the next LayoutIfNeeded builds the frame buffers again.
    virtual void SetNeedsLayout() {}
    virtual void LayoutIfNeeded() {}
    virtual void UpdateDeviceOrientation() {}
    // The view's context becomes current (nothing when it already is).
    virtual void MakeContextCurrent() {}
    // A second screen was connected or disconnected.
    virtual void CheckForExistingScreenAndInitializeIfPresent() {}
};

class EAGLView;

// The main EAGLView as the shell's view: the display-link frame's orientation and context come from
// the view's BeginDisplayLinkFrame; a stale layout lays the view out again.
class EAGLShellView final : public ShellView {
public:
    explicit EAGLShellView(EAGLView& view) : mView(view) {}
    void SetRenderScale(float scale) override;
    void SetNeedsLayout() override { mbNeedsLayout = true; }
    void LayoutIfNeeded() override;
    // Both in BeginDisplayLinkFrame: the orientation first, then the context.
    void UpdateDeviceOrientation() override {}
    void MakeContextCurrent() override;
    void CheckForExistingScreenAndInitializeIfPresent() override;

private:
    EAGLView& mView;
    bool mbNeedsLayout = false;
};

// The application's state as the system reports it.
enum ShellAppState : int32_t {
    eShellAppNotRunning,
    eShellAppInactive, // launched, or resigned active: frames keep coming
    eShellAppActive,
    eShellAppBackground, // engine suspended, no frames
};

// What the system passes at launch (nothing on the host unless a test says so).
struct ShellLaunchOptions {
    String mSourceApplication; // empty: none
    String mURL;               // logged only, never recorded
    bool mbHasRemoteNotification = false;
    String mRemoteAlert;
    int32_t mRemoteBadge = 0;
    bool mbHasLocalNotification = false;
    int32_t mLocalBadge = 0;
};

// The application shell: starts the engine on the view, runs one engine frame per display tick,
// turns the system's life-cycle, URL, notification and device events into engine calls, and answers
// save-export requests (platform/ios/SaveExport.h). The shell keeps no engine state beyond its
// flags. Main thread only; one per process (GetAppDelegate).
//
// Life cycle: launched (inactive) → active ⇄ inactive ⇄ background. Frames run while inactive and
// active, never in the background. The engine's start result decides whether the display link runs:
// a failed start (also after a reset) leaves it stopped. Termination runs once.
class iPhone_GameAppDelegate {
public:
    static constexpr double kActiveInterval = 1.0 / 60.0;
    static constexpr double kInactiveInterval = 0.2;
    // The display link's tick: once per screen refresh, whatever interval the shell requests.
    static constexpr double kDisplayRefreshInterval = 1.0 / 60.0;

    explicit iPhone_GameAppDelegate(DisplayTimer& timer, ShellView* view = nullptr);
    ~iPhone_GameAppDelegate();
    iPhone_GameAppDelegate(const iPhone_GameAppDelegate&) = delete;
    iPhone_GameAppDelegate& operator=(const iPhone_GameAppDelegate&) = delete;

    // The launch: options logged, the rating package told, SetupView, then the keyboard handler made
    // and installed (kept for the delegate's life). Answers true (the system's YES);
    // WasLastStartSuccessful says whether the engine started.
    bool ApplicationDidFinishLaunching(const ShellLaunchOptions* options = nullptr);
    // The engine start: the shell's set-up, the render scale and layout, the engine start with an
    // empty command line, then the display link at 1/60 s, only when the engine started.
    void SetupView();
    // The display link's target. First the run loop's turn: a remote-notification registration asked
    // for since the last tick fails (the host has no service; the script callback gets ""), then the
    // posted work. Then, except in the background, the device orientation, the context made current,
    // one engine frame, and the reset when the engine asks for one. Nothing once terminated or while
    // the link is stopped.
    void DisplayTick();
    // The reset after a frame: keep the reset code, stop the link, shut down in reset mode, put the
    // code back, clear the request, lay out, start again; the link restarts only when the engine
    // started. The shell's set-up and the render scale are not repeated.
    void ResetView();

    void StartAnimation();
    void StopAnimation();
    // Stored only: the display link keeps ticking once per refresh.
    void SetAnimationInterval(double seconds) { mAnimationInterval = seconds; }

    // System messages, each doing what the system's message says (no order check).
    void ApplicationWillResignActive();
    void ApplicationDidEnterBackground();
    void ApplicationWillEnterForeground();
    // Then the export step.
    void ApplicationDidBecomeActive();
    void ApplicationDidReceiveMemoryWarning();
    // Once: the link stops, waiting work is dropped and the platform terminates (its own shut-down,
    // then the engine's).
    void ApplicationWillTerminate();
    // Moves to `state` through the system's messages in the system's order (resign before
    // background, foreground before active). Nothing once terminated.
    void MoveToState(ShellAppState state);

    // The system asks the application to open `url`: recorded as the launch URL whatever its scheme;
    // the export scheme (exactly) sets export mode. A URL longer than kMaxShellURLBytes is refused
    // (logged, nothing recorded, false).
    bool OpenURL(const String& url);
    void DidReceiveLocalNotification(int32_t badge);
    void DidReceiveRemoteNotification(const String& alert, int32_t badge);
    void DidRegisterForRemoteNotifications(const uint8_t* token, int32_t length);
    void DidFailToRegisterForRemoteNotifications(const char* error);
    // `state`: 0 unknown, 1 unplugged, 2 charging, 3 full. Unplugged at a level of 0.051 or less
    // warns once per process.
    void BatteryLevelDidChange(int32_t state, float level);
    void ScreenDidConnect();
    void ScreenDidDisconnect();
    void DeviceDidRotate() {}

    bool IsExportMode() const { return mbExportMode; }
    bool HasLaunchURL() const { return mbHasLaunchURL; }
    // The launch URL's text ("" when there is none).
    const String& GetLaunchURL() const { return mLaunchURL; }
    double GetAnimationInterval() const { return mAnimationInterval; }
    bool IsAnimating() const { return mbAnimationStarted; }
    ShellAppState GetState() const { return mState; }
    bool IsTerminated() const { return mbTerminated; }
    bool WasLastStartSuccessful() const { return mbStarted; }
    int32_t GetResetCount() const { return mResetCount; }
    // Engine frames run by the display ticks.
    int32_t GetFrameCount() const { return mFrameCount; }
    TextInputHandler* GetTextInputHandler() const { return mpTextInputHandler.get(); }
    // The rating-prompt package's notices (none is installed; the calls are only counted).
    int32_t GetRatingLaunchNotices() const { return mRatingLaunchNotices; }
    int32_t GetRatingForegroundNotices() const { return mRatingForegroundNotices; }

private:
    bool StartEngine();
    void ExportStep();

    DisplayTimer& mTimer;
    ShellView* mpView;
    std::unique_ptr<TextInputHandler> mpTextInputHandler;
    String mLaunchURL;
    bool mbHasLaunchURL = false;
    bool mbExportMode = false;
    bool mbAnimationStarted = false;
    double mAnimationInterval = kActiveInterval;
    ShellAppState mState = eShellAppNotRunning;
    bool mbStarted = false;
    bool mbTerminated = false;
    int32_t mResetCount = 0;
    int32_t mFrameCount = 0;
    int32_t mRatingLaunchNotices = 0;
    int32_t mRatingForegroundNotices = 0;
};

// The process's delegate, null when there is none.
iPhone_GameAppDelegate* GetAppDelegate();

// The low-battery latch: set by the first warning, kept for the process.
bool IsLowBatteryWarned();
// Back to the process start's state (tests).
void ClearLowBatteryLatch();

// The root view controller's orientation answers. Orientations: 3 landscape right, 4 landscape
// left; masks: 8 landscape right, 24 both landscapes.
struct K3ViewController {
    // 8 with a controller attached to the device, else 24.
    static int32_t SupportedInterfaceOrientations(bool integratedGamepad);
    // With such a controller only 3; otherwise 3 or 4.
    static bool ShouldAutorotateToInterfaceOrientation(int32_t orientation, bool integratedGamepad);
    // The same for the game controller held now.
    static int32_t SupportedInterfaceOrientations();
    static bool ShouldAutorotateToInterfaceOrientation(int32_t orientation);
};
