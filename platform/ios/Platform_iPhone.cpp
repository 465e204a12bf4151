#include "platform/ios/Platform_iPhone.h"

#include "core/JobManager_Async.h"
#include "platform/host/HostDevice.h"
#include "platform/ios/PlatformPrefs.h"
#include "platform/ios/PlatformShell.h"
#include "render/ExternalScreenCutoff.h"
#include "resource/DirectoryiPhone.h"

namespace {

FileSys_Directory* OpenUserFolder(const String& path) {
    if (path.empty())
        return nullptr;
    DirectoryiPhone* folder = new DirectoryiPhone();
    if (!folder->Open(path, false, FileSys_Directory::kFlagLocationUser)) {
        delete folder;
        return nullptr;
    }
    return folder;
}

} // namespace

namespace {

Platform_iPhone* gCutoffPlatform = nullptr;

ExternalScreenCutoff ReadExternalScreenCutoff() {
    ExternalScreenCutoff cutoff;
    if (gCutoffPlatform) {
        cutoff.mbEnabled = gCutoffPlatform->mbExternalScreenCutoff;
        cutoff.mScene = gCutoffPlatform->mExternalScreenCutoffScene;
        cutoff.mValue = gCutoffPlatform->mExternalScreenCutoffValue;
    }
    return cutoff;
}

} // namespace

Platform_iPhone::Platform_iPhone() {
    mbRunningFromPack = false;
    gCutoffPlatform = this;
    SetExternalScreenCutoffReader(&ReadExternalScreenCutoff);
}

Platform_iPhone::~Platform_iPhone() {
    if (gCutoffPlatform == this) {
        gCutoffPlatform = nullptr;
        SetExternalScreenCutoffReader(nullptr);
    }
}

void Platform_iPhone::GetHardwareInfo(PlatformHardwareInfo& out) {
    static PlatformHardwareInfo sCache;
    static bool sbFilled = false;
    if (!sbFilled) {
        sCache.mProcessorCount = HostGetProcessorCount();
        sCache.mModel = "Linux";
        sCache.mMachine = "x86_64";
        sbFilled = true;
    }
    out = sCache;
}

void Platform_iPhone::Update() { GamepadPoll(); }

void Platform_iPhone::ShowFatalError(int32_t code) { HostShowFatalError(code); }

String Platform_iPhone::GetOsString() { return HostGetOsVersionString(); }

FileSys_Directory* Platform_iPhone::GetUserDirectory() { return OpenUserFolder(HostGetDocumentsPath()); }

FileSys_Directory* Platform_iPhone::GetCacheDirectory() { return OpenUserFolder(HostGetCachesPath()); }

Platform* CreatePlatform() {
    Platform_iPhone* platform = new Platform_iPhone();
    platform->SetJobManager(new JobManager_Async());
    return platform;
}

void DestroyPlatform(Platform* platform) {
    delete platform;
    ReleasePlatformPrefs();
}

int32_t GetPlatformCode() { return 7; }
