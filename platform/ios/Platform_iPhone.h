#pragma once
#include "platform/ios/Platform_Apple.h"

// The platform object of the game. Folders, language, device facts and fatal errors come from the
// host layer's stand-ins for the device's frameworks; the settings store keeps nothing.
class Platform_iPhone final : public Platform_Apple {
public:
    Platform_iPhone();
    // The renderer reads the external-screen cut-off below while this object lives.
    ~Platform_iPhone() override;

    // Cached on the first call: processor count, model, machine and device name.
    void GetHardwareInfo(PlatformHardwareInfo& out) override;
    // The reachability probe.
    bool IsConnectedToInternet() override;
    // Controller polling.
    void Update() override;
    // The machine identifier (32 lower-case hex digits).
    String GetMachineID() override;
    String GetBuildVersion() override { return String("1.8.0"); }
    void ShowFatalError(int32_t code) override;
    // The system name, a space and its version.
    String GetOsString() override;
    // Code 768 only: with one cursor per touch, whether a touch is down; else the emulated mouse
    // button. Any other code is false.
    bool IsKeyDown(int32_t code) override;
    // The documents folder (made with mode 0700), not scanned, of the user location kind.
    FileSys_Directory* GetUserDirectory() override;
    void OnTerminate() override { Platform_Apple::OnTerminate(); }
    // The caches folder, like the user folder.
    FileSys_Directory* GetCacheDirectory();

    String mExternalScreenCutoffScene;
    int32_t mExternalScreenCutoffValue = 10;
    bool mbExternalScreenCutoff = false;
};

// Makes the platform object with its asynchronous job manager installed.
Platform* CreatePlatform();
// Deletes it (and its job manager), then empties the platform preferences' texts, prefix and reset
// texture and lets their settings go.
void DestroyPlatform(Platform* platform);
// The platform code of this build (the reader of compiled effects keeps this code's records).
int32_t GetPlatformCode();
