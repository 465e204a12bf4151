/*
 * Joins the game's platform interface to the host layer for device facts, input, folders and
 * errors. While a platform object lives it is also the source of the renderer's external-screen
 * cut-off, reached through a file-level pointer because the reader is a plain function.
 * CreatePlatform and DestroyPlatform bracket its life together with the job manager and the shared
 * preferences.
 */
#include "platform/ios/Platform_iPhone.h"

#include "core/HardwareInfo.h"
#include "core/JobManager_Async.h"
#include "platform/host/HostDevice.h"
#include "platform/host/HostReachability.h"
#include "platform/host/HostTouchBridge.h"
#include "platform/ios/DeviceIdentity.h"
#include "platform/ios/PlatformPrefs.h"
#include "platform/ios/PlatformShell.h"
#include "render/ExternalScreenCutoff.h"
#include "meta/resource/DirectoryiPhone.h"
#include "scene/Cursor.h"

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
    // With no platform object the default-built cut-off is returned.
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
    // A newer platform object may already have taken over the reader, so only the current one
    // removes it.
    if (gCutoffPlatform == this) {
        gCutoffPlatform = nullptr;
        SetExternalScreenCutoffReader(nullptr);
    }
}

void Platform_iPhone::GetHardwareInfo(PlatformHardwareInfo& out) { GetCachedHardwareInfo(out); }

String Platform_iPhone::GetMachineID() {
    char identifier[1024];
    GetMachineIdentifier(identifier, sizeof(identifier));
    return String(identifier);
}

bool Platform_iPhone::IsKeyDown(int32_t code) {
    if (code != 768)
        return false;
    return Cursor::IsMultipleEnabled() ? GetTouchListSize() > 0 : IsMouseButtonDown();
}

bool Platform_iPhone::IsConnectedToInternet() { return ::IsConnectedToInternet(); }

void Platform_iPhone::Update() { GamepadPoll(); }

void Platform_iPhone::ShowFatalError(int32_t code) { HostShowFatalError(code); }

String Platform_iPhone::GetOsString() {
    char text[1024];
    GetIosVersionString(text, sizeof(text));
    return String(text);
}

FileSys_Directory* Platform_iPhone::GetUserDirectory() { return OpenUserFolder(HostGetDocumentsPath()); }

FileSys_Directory* Platform_iPhone::GetCacheDirectory() { return OpenUserFolder(HostGetCachesPath()); }

namespace {

// The job manager's worker count comes from the platform's hardware record.
void PlatformHardwareInfoSource(HardwareInfo& info) {
    // Only the processor count is carried over; the other fields of info keep what the caller put
    // there.
    PlatformHardwareInfo record;
    GetCachedHardwareInfo(record);
    info.mProcessorCount = record.mProcessorCount;
}

} // namespace

Platform* CreatePlatform() {
    Platform_iPhone* platform = new Platform_iPhone();
    // A source installed by someone else (a test's) stays.
    const HardwareInfoSource previous = SetHardwareInfoSource(&PlatformHardwareInfoSource);
    // Installing ours first is how the previous source is learned. If that was null or already
    // ours, ours stays; a different one is put back.
    if (previous && previous != &PlatformHardwareInfoSource)
        SetHardwareInfoSource(previous);
    platform->SetJobManager(new JobManager_Async());
    return platform;
}

void DestroyPlatform(Platform* platform) {
    // The object is deleted while the preference values are still in place, and they are emptied
    // afterwards. A null platform is accepted by delete, and the preferences are cleared all the
    // same.
    delete platform;
    ClearPlatformPrefs();
    ReleasePlatformPrefs();
}

int32_t GetPlatformCode() { return 7; }
