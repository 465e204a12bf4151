#pragma once
#include "platform/ios/Platform_Apple.h"

// The platform object of the game. Folders, language, device facts and fatal errors come from the
// host layer's stand-ins for the device's frameworks; the settings store keeps nothing.
class Platform_iPhone final : public Platform_Apple {
public:
    Platform_iPhone();
    // The renderer reads the external-screen cut-off below while this object lives.
    ~Platform_iPhone() override;

    // Cached on the first call.
    void GetHardwareInfo(PlatformHardwareInfo& out) override;
    // Controller polling.
    void Update() override;
    String GetMachineID() override { return String(); }
    String GetBuildVersion() override { return String("1.8.0"); }
    void ShowFatalError(int32_t code) override;
    String GetOsString() override;
    bool IsKeyDown(int32_t code) override { return false; }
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
void DestroyPlatform(Platform* platform);
// The platform code of this build (the reader of compiled effects keeps this code's records).
int32_t GetPlatformCode();
