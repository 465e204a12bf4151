/*
 * Turns the application's life-cycle events into engine calls and drives one engine frame per
 * display tick. Launching prepares the shell and the view, then starts the engine, and only a
 * successful start sets the timer going. Each tick runs pending shell work before the frame and
 * restarts the engine afterwards if a reset is pending. mState follows the life-cycle events and
 * decides whether frames run, while mbTerminated is a one-way latch that ends ticking. An opened
 * URL is only stored; the next activation acts on it when it asks for a save export.
 */
#include "platform/ios/iPhone_GameAppDelegate.h"

#include "core/EngineHeap.h"
#include "engine/GameEngine.h"
#include "engine/Platform.h"
#include "platform/host/HostDevice.h"
#include "platform/host/HostDeviceBridge.h"
#include "platform/host/HostScreen.h"
#include "platform/ios/DeviceIdentity.h"
#include "platform/ios/EAGLView.h"
#include "platform/ios/GameControllers.h"
#include "platform/ios/PlatformPrefs.h"
#include "platform/ios/PlatformShell.h"
#include "platform/ios/Platform_Apple.h"
#include "platform/ios/SaveExport.h"
#include "platform/ios/TextEntry.h"

#include <cstdio>
#include <string>

namespace {

// The first delegate constructed while none is registered. Later ones leave it alone, and only the
// registered one clears it.
iPhone_GameAppDelegate* gpAppDelegate = nullptr;
// Shared by the whole process: a delegate created later does not warn again, and only
// ClearLowBatteryLatch rearms it.
bool sbLowBatteryWarned = false;

// Slightly above five percent, so a reported 0.05 falls under it whatever its float rounding,
// while 0.06 does not.
constexpr float kLowBatteryLevel = 0.051f;
// The value of UIDeviceBatteryStateUnplugged.
constexpr int32_t kBatteryUnplugged = 1;

// The render scale of the device's class ("qvgslr" of the resources' Info.json).
float DeviceRenderScale() { return GetRenderScale(GetDeviceClass()); }

// The low-memory line goes to standard error as it is (57 bytes), whatever the shell log does.
void OnLowMemoryWarning() {
    static constexpr char kLine[] = " *** iPhone low mem warning *** Flushing resource cache!\n";
    // The size less one leaves out the terminating zero.
    std::fwrite(kLine, 1, sizeof(kLine) - 1, stderr);
    EngineHeap::RelieveMemoryPressure();
}

} // namespace

iPhone_GameAppDelegate::iPhone_GameAppDelegate(DisplayTimer& timer, ShellView* view) : mTimer(timer), mpView(view) {
    if (!gpAppDelegate)
        gpAppDelegate = this;
}

iPhone_GameAppDelegate::~iPhone_GameAppDelegate() {
    // The global handler is a plain pointer to an object this delegate owns, so it is withdrawn
    // before that object goes. A handler someone else has set since is left in place.
    if (mpTextInputHandler && ::GetTextInputHandler() == mpTextInputHandler.get())
        SetTextInputHandler(nullptr);
    if (gpAppDelegate == this) {
        gpAppDelegate = nullptr;
        // Queued turns go with the registered delegate; destroying another one leaves the queue
        // alone.
        ClearShellTurns();
    }
}

// Answers true even when the engine did not start; mbStarted holds that result. A URL in the
// options is only logged here, and OpenURL is what stores one for use.
bool iPhone_GameAppDelegate::ApplicationDidFinishLaunching(const ShellLaunchOptions* options) {
    ShellLog("didFinishLaunchingWithOptions");
    mState = eShellAppInactive;
    if (options) {
        if (!options->mSourceApplication.empty()) {
            ShellLog("Launched from App:%s", options->mSourceApplication.c_str());
            if (!options->mURL.empty())
                ShellLog("URL Data Passed:%s", options->mURL.c_str());
        }
        // mState is already inactive here, so a notification that launched the application is
        // logged with the background wording.
        if (options->mbHasRemoteNotification)
            DidReceiveRemoteNotification(options->mRemoteAlert, options->mRemoteBadge);
        if (options->mbHasLocalNotification)
            DidReceiveLocalNotification(options->mLocalBadge);
    }
    ++mRatingLaunchNotices;
    SetupView();
    // Created once and kept by later calls. Without host screen bounds it is still registered,
    // just without a screen size.
    if (!mpTextInputHandler) {
        mpTextInputHandler = std::make_unique<TextInputHandler>();
        int32_t width = 0;
        int32_t height = 0;
        if (GetHostScreenBounds(0, width, height))
            mpTextInputHandler->SetHostScreen(width, height, GetHostDeviceOrientation());
        SetTextInputHandler(mpTextInputHandler.get());
    }
    return true;
}

// The engine starts last, once the shell is up and the view, if there is one, has its render scale
// and layout.
void iPhone_GameAppDelegate::SetupView() {
    PlatformShellStartUp();
    if (mpView) {
        mpView->SetRenderScale(DeviceRenderScale());
        mpView->SetNeedsLayout();
        mpView->LayoutIfNeeded();
    }
    StartEngine();
}

// Used for the first start and again by ResetView. A failure leaves the timer stopped, so
// DisplayTick does nothing.
bool iPhone_GameAppDelegate::StartEngine() {
    float width = 0.0f;
    float height = 0.0f;
    bool windowed = false;
    mbStarted = GameEngine::StartUp("", &width, &height, &windowed);
    SetAnimationInterval(kActiveInterval);
    if (mbStarted)
        StartAnimation();
    else
        ShellLog("The engine did not start: no frames are driven");
    return mbStarted;
}

// The flag keeps a second call from starting a running timer again. DisplayTick tests the same
// flag, so a tick that arrives after StopAnimation is ignored.
void iPhone_GameAppDelegate::StartAnimation() {
    if (mbAnimationStarted)
        return;
    mTimer.SetInterval(kDisplayRefreshInterval);
    mTimer.Start();
    mbAnimationStarted = true;
}

void iPhone_GameAppDelegate::StopAnimation() {
    if (mbAnimationStarted)
        mTimer.Stop();
    mbAnimationStarted = false;
}

void iPhone_GameAppDelegate::DisplayTick() {
    if (mbTerminated || !mbAnimationStarted)
        return;
    // The host offers no notification service, so a waiting registration request is answered at
    // once with a failure; the engine hears of it through the same path as a real refusal.
    if (TakeHostRemoteRegistrationRequest() != 0)
        DidFailToRegisterForRemoteNotifications("no remote notification service");
    RunShellTurn();
    // Tested again because the shell turn may have ended, stopped or backgrounded the application.
    // The background test stands only here, after the turn, so shell work goes on in the
    // background while frames do not.
    if (mbTerminated || !mbAnimationStarted || mState == eShellAppBackground)
        return;
    if (mpView) {
        mpView->UpdateDeviceOrientation();
        mpView->MakeContextCurrent();
    }
    GameEngine::FrameTick();
    ++mFrameCount;
    // Done after the frame has returned, so the engine is not shut down from inside its own tick.
    if (GameEngine::IsResetPending())
        ResetView();
}

// Shuts the engine down and starts it again. Stopping the animation first matters twice: no tick
// falls on a stopped engine, and StartAnimation acts again, as it returns early while the flag is
// set.
void iPhone_GameAppDelegate::ResetView() {
    const int32_t code = GameEngine::GetResetCode();
    StopAnimation();
    GameEngine::ResetShutdown();
    // Read before the shutdown and put back after it, so the new start finds the code whatever the
    // shutdown does to it.
    GameEngine::SetResetCode(code);
    // Must be cleared before ticking resumes, or the next tick could reset the engine again.
    GameEngine::SetResetPending(false);
    if (mpView)
        mpView->LayoutIfNeeded();
    ++mResetCount;
    StartEngine();
}

// Frames go on at the inactive interval: DisplayTick holds them back only in the background.
void iPhone_GameAppDelegate::ApplicationWillResignActive() {
    SetAnimationInterval(kInactiveInterval);
    mState = eShellAppInactive;
    ShellLog("applicationWillResignActive");
}

void iPhone_GameAppDelegate::ApplicationDidEnterBackground() {
    GameEngine::SetSuspended(true);
    mState = eShellAppBackground;
    ShellLog("applicationDidEnterBackground");
}

// Ends in the inactive state, not the active one; ApplicationDidBecomeActive makes that second
// step.
void iPhone_GameAppDelegate::ApplicationWillEnterForeground() {
    ++mRatingForegroundNotices;
    GameEngine::SetSuspended(false);
    mState = eShellAppInactive;
    ShellLog("applicationWillEnterForeground");
}

void iPhone_GameAppDelegate::ApplicationDidBecomeActive() {
    mState = eShellAppActive;
    ShellLog("applicationDidBecomeActive");
    // Runs on each activation, since it also sets the active interval again when no export is
    // waiting.
    ExportStep();
}

void iPhone_GameAppDelegate::ApplicationDidReceiveMemoryWarning() {
    ShellLog("Received mem warning");
    OnLowMemoryWarning();
}

void iPhone_GameAppDelegate::ApplicationWillTerminate() {
    if (mbTerminated)
        return;
    // Set before anything else, so a repeated call, or a tick or state change during the shutdown,
    // returns at once.
    mbTerminated = true;
    ShellLog("App will terminate");
    StopAnimation();
    ClearShellTurns();
    mState = eShellAppNotRunning;
    // The shell stops before the engine; the platform then ends the engine (the least one too, when
    // the engine runs without a platform object).
    PlatformShellShutDown();
    GetPlatform().OnTerminate();
}

// Passes through the steps in between, so the handlers run in their normal order. Active to
// background resigns first, then enters the background; background to active enters the foreground
// as inactive, then becomes active. A request for the not-running state is ignored, as only
// ApplicationWillTerminate leads there.
void iPhone_GameAppDelegate::MoveToState(ShellAppState state) {
    if (mbTerminated || state == mState || state == eShellAppNotRunning)
        return;
    if (mState == eShellAppActive)
        ApplicationWillResignActive();
    if (state == eShellAppBackground) {
        if (mState != eShellAppBackground)
            ApplicationDidEnterBackground();
        return;
    }
    if (mState == eShellAppBackground)
        ApplicationWillEnterForeground();
    if (state == eShellAppActive)
        ApplicationDidBecomeActive();
}

// Keeps the newest URL, replacing one not yet handled. A refused URL leaves the stored one as it
// was. Nothing is exported here: ExportStep does that on the next activation.
bool iPhone_GameAppDelegate::OpenURL(const String& url) {
    if (url.size() > kMaxShellURLBytes) {
        ShellLog("URL refused: %zu bytes, more than %zu", url.size(), kMaxShellURLBytes);
        return false;
    }
    mLaunchURL = url;
    mbHasLaunchURL = true;
    if (IsExportURL(std::string_view(url.data(), url.size()))) {
        mbExportMode = true;
        ShellLog("Export mode");
    }
    return true;
}

// A completed or refused export clears the launch URL and keeps export mode; the next activation
// then finds no URL and clears the mode.
void iPhone_GameAppDelegate::ExportStep() {
    // No export waiting: the mode is cleared and frames return to the active interval. While an
    // export is being handled, the interval is left as it is.
    if (!mbExportMode || !mbHasLaunchURL) {
        mbExportMode = false;
        SetAnimationInterval(kActiveInterval);
        return;
    }
    const std::string_view url(mLaunchURL.data(), mLaunchURL.size());
    if (!IsExportURL(url))
        return;
    // "Export Reply Schemes" of the game's platform preferences; none allowed without it.
    String allowed;
    ReadPlatformPrefString("Export Reply Schemes", allowed);
    std::string reply;
    std::string log;
    const SaveExportResult result = BuildSaveExportReply(url, HostGetDocumentsPath().c_str(),
                                                         std::string_view(allowed.data(), allowed.size()), reply, log);
    ShellLog("%s", log.c_str());
    // url is a view into mLaunchURL, so the reply must be built before this line. Clearing the URL
    // whatever the result keeps the next activation from exporting again.
    mLaunchURL = String();
    mbHasLaunchURL = false;
    // Only a result of eSaveExportSent opens the reply; with any other, the log line is all that
    // remains.
    if (result == eSaveExportSent)
        ShellOpenURL(String(std::string_view(reply)));
}

void iPhone_GameAppDelegate::DidReceiveLocalNotification(int32_t badge) {
    ShellLog("didReceiveLocalNotification. badge=%d", int(badge));
}

void iPhone_GameAppDelegate::DidReceiveRemoteNotification(const String& alert, int32_t badge) {
    if (mState != eShellAppActive)
        ShellLog("didReceiveRemoteNotification with application in background");
    else
        ShellLog("didReceiveRemoteNotification with application Active");
    ShellLog("Remote Message Recieved. MSG = %s, badge=%d", alert.c_str(), int(badge));
}

void iPhone_GameAppDelegate::DidRegisterForRemoteNotifications(const uint8_t* token, int32_t length) {
    GameEngine::OnNotificationRegistration(token, length);
}

// A null error is logged as empty text. The engine learns of the failure through the same call as
// a success, with a null token of length 0.
void iPhone_GameAppDelegate::DidFailToRegisterForRemoteNotifications(const char* error) {
    ShellLog("Register Remote Error: %s", error ? error : "");
    GameEngine::OnNotificationRegistration(nullptr, 0);
}

void iPhone_GameAppDelegate::BatteryLevelDidChange(int32_t state, float level) {
    // The negated comparison also turns away a NaN level. Unplugged at 0.05 warns once; later
    // changes stay quiet, even if the level rises and falls again.
    if (state != kBatteryUnplugged || !(level <= kLowBatteryLevel) || sbLowBatteryWarned)
        return;
    ReportPlatformMessage("Battery level is low");
    ShellLog("Battery level is low");
    sbLowBatteryWarned = true;
}

// Connecting and disconnecting run the same check, which looks at the screens present now instead
// of relying on which event came.
void iPhone_GameAppDelegate::ScreenDidConnect() {
    if (mpView)
        mpView->CheckForExistingScreenAndInitializeIfPresent();
}

void iPhone_GameAppDelegate::ScreenDidDisconnect() {
    if (mpView)
        mpView->CheckForExistingScreenAndInitializeIfPresent();
}

void EAGLShellView::SetRenderScale(float scale) { mView.SetRenderScale(scale); }

void EAGLShellView::LayoutIfNeeded() {
    if (!mbNeedsLayout)
        return;
    // Cleared before the layout runs, so a request made during LayoutSubviews is kept for the next
    // call.
    mbNeedsLayout = false;
    mView.LayoutSubviews();
}

void EAGLShellView::MakeContextCurrent() { mView.BeginDisplayLinkFrame(); }

void EAGLShellView::CheckForExistingScreenAndInitializeIfPresent() {
    mView.CheckForExistingScreenAndInitializeIfPresent();
}

iPhone_GameAppDelegate* GetAppDelegate() { return gpAppDelegate; }

bool IsLowBatteryWarned() { return sbLowBatteryWarned; }
void ClearLowBatteryLatch() { sbLowBatteryWarned = false; }

// A mask with bit n set for orientation n: 8 is 1 << 3, and 24 is (1 << 3) + (1 << 4). It must
// agree with the method below, which accepts orientation 3 alone with an integrated gamepad and 3
// or 4 without one.
int32_t K3ViewController::SupportedInterfaceOrientations(bool integratedGamepad) { return integratedGamepad ? 8 : 24; }

bool K3ViewController::ShouldAutorotateToInterfaceOrientation(int32_t orientation, bool integratedGamepad) {
    if (integratedGamepad)
        return orientation == 3;
    return orientation == 3 || orientation == 4;
}

int32_t K3ViewController::SupportedInterfaceOrientations() {
    return SupportedInterfaceOrientations(IsIntegratedGamepad());
}

bool K3ViewController::ShouldAutorotateToInterfaceOrientation(int32_t orientation) {
    return ShouldAutorotateToInterfaceOrientation(orientation, IsIntegratedGamepad());
}
