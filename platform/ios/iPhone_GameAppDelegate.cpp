#include "platform/ios/iPhone_GameAppDelegate.h"

#include "engine/GameEngine.h"
#include "engine/Platform.h"
#include "platform/ios/PlatformShell.h"

iPhone_GameAppDelegate::iPhone_GameAppDelegate(DisplayTimer& timer) : mTimer(timer) {}

bool iPhone_GameAppDelegate::ApplicationDidFinishLaunching() {
    PlatformShellStartUp();
    float width = 0.0f;
    float height = 0.0f;
    bool windowed = false;
    mbStarted = GameEngine::StartUp("", &width, &height, &windowed);
    mTimer.SetInterval(kActiveInterval);
    mTimer.Start();
    return mbStarted;
}

void iPhone_GameAppDelegate::DisplayTick() {
    GameEngine::FrameTick();
    if (GameEngine::IsResetPending())
        ResetEngine();
}

void iPhone_GameAppDelegate::ResetEngine() {
    const int32_t code = GameEngine::GetResetCode();
    mTimer.Stop();
    GameEngine::ResetShutdown();
    GameEngine::SetResetCode(code);
    GameEngine::SetResetPending(false);
    mbStarted = GameEngine::StartUp("", nullptr, nullptr, nullptr);
    ++mResetCount;
    mTimer.SetInterval(kActiveInterval);
    mTimer.Start();
}

void iPhone_GameAppDelegate::ApplicationWillResignActive() { mTimer.SetInterval(kInactiveInterval); }
void iPhone_GameAppDelegate::ApplicationDidBecomeActive() { mTimer.SetInterval(kActiveInterval); }
void iPhone_GameAppDelegate::ApplicationDidEnterBackground() { GameEngine::SetSuspended(true); }
void iPhone_GameAppDelegate::ApplicationWillEnterForeground() { GameEngine::SetSuspended(false); }

void iPhone_GameAppDelegate::DidRegisterForRemoteNotifications(const uint8_t* token, int32_t length) {
    GameEngine::OnNotificationRegistration(token, length);
}

void iPhone_GameAppDelegate::ApplicationWillTerminate() {
    if (mbTerminated)
        return;
    mbTerminated = true;
    mTimer.Stop();
    if (Platform* platform = GetPlatform()) {
        platform->OnTerminate();
        return;
    }
    PlatformShellShutDown();
    if (GameEngine::Exists())
        GameEngine::ResetShutdown();
}
