// The engine's folders. Its own insertions give the search order "Localized/" (with only opened
// localisations enabled), the global-archive folder, home (archives as children), user, the extra
// platform folder, and the project folder at the back. Every directory made here goes into the
// engine's directory list, which owns it.
#include "core/ConsoleGuards.h"
#include "engine/EngineSeams.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/Platform.h"
#include "engine/RenderDeviceInterface.h"
#include "resource/FileSysBase.h"
#include "resource/FileSys_Directory.h"
#include "resource/QVArchive.h"

namespace {

constexpr int32_t kFatalRenderDevice = 1;
constexpr int32_t kFatalNoHomeFolder = 3;

// Language and localisation folders stay out of every lookup until the preferences open them.
void IsolateLocalizedFolder(FileSysBase& fileSys, const String& homePath) {
    String path = homePath + "Localized/";
    path.ToLower();
    path.BackslashesToSlashes();
    FileSys_Directory* localized = fileSys.FindDirectoryForPath(path);
    if (!localized)
        return;
    localized->SetDisabled(true, true, String());
    localized->SetDisabled(false, false, String());
    fileSys.AddDirectory(localized, true);
}

} // namespace

void GameEngine::MountPlatformFolder() {
    Platform* platform = GetPlatform();
    FileSysBase* fileSys = GetFileSystem();
    FileSys_Directory* extra = platform && fileSys ? platform->GetPlatformDirectory() : nullptr;
    if (!extra)
        return;
    AddToDirectoryList(extra);
    fileSys->AddDirectory(extra, true);
    fileSys->SetLocationDirectory(FileSysBase::kLocationPlatform, extra);
    fileSys->SetCurrentDirectoryObject(extra);
}

void GameEngine::MountUserFolder() {
    Platform* platform = GetPlatform();
    FileSysBase* fileSys = GetFileSystem();
    FileSys_Directory* user = platform && fileSys ? platform->GetUserDirectory() : nullptr;
    if (!user)
        return;
    AddToDirectoryList(user);
    fileSys->AddDirectory(user, true);
    fileSys->SetLocationDirectory(FileSysBase::kLocationUser, user);
    user->MountArchives();
}

bool GameEngine::MountResourceFolders() {
    Platform* platform = GetPlatform();
    FileSysBase* fileSys = GetFileSystem();
    FileSys_Directory* home = platform && fileSys ? platform->GetPackDirectory() : nullptr;
    if (!home) {
        if (platform)
            platform->ShowFatalError(kFatalNoHomeFolder);
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "engine start: no home folder");
        return false;
    }
    AddToDirectoryList(home);
    fileSys->SetLocationDirectory(FileSysBase::kLocationHome, home);
    fileSys->AddDirectory(home, true);
    fileSys->SetCurrentLocation(FileSysBase::kLocationHome);
    const String homePath = home->GetPath();
    if (platform->IsRunningFromPack())
        AddToDirectoryList(QVArchive::MountGlobalArchives(homePath));
    IsolateLocalizedFolder(*fileSys, homePath);
    home->MountArchives();
    CallEngineSeam(GetEngineSeams().mpLoadPlatformPrefs, platform);
    return true;
}

bool GameEngine::MountProjectFolder() {
    Platform* platform = GetPlatform();
    FileSysBase* fileSys = GetFileSystem();
    FileSys_Directory* project = platform && fileSys ? platform->GetPackDirectoryRelative() : nullptr;
    if (!project)
        return false;
    AddToDirectoryList(project);
    fileSys->SetLocationDirectory(FileSysBase::kLocationProject, project);
    fileSys->AddDirectory(project, false);
    return true;
}

// Once per process: a reset finds the window and keeps it (with its render device).
void GameEngine::CreateGameWindow() {
    if (spGameWindow)
        return;
    EngineSeams& seams = GetEngineSeams();
    spGameWindow = seams.mpCreateGameWindow ? seams.mpCreateGameWindow() : new GameWindow();
    RenderDeviceInterface* device = seams.mpRenderDevice;
    if (!device || device->Initialize(spGameWindow ? spGameWindow->GetNativeWindowHandle() : nullptr))
        return;
    if (Platform* platform = GetPlatform())
        platform->ShowFatalError(kFatalRenderDevice);
    ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "engine start: the render device did not start");
}
