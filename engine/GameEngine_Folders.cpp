// The engine's folders. Its own insertions give the search order "Localized/" (with only opened
// localisations enabled), the global-archive folder, home (archives as children), user, the extra
// platform folder, and the project folder at the back. Every directory made here goes into the
// engine's directory list, which owns it.
#include "core/ConsoleGuards.h"
#include "engine/PlatformServices.h"
#include "engine/RenderServices.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/Platform.h"
#include "engine/RenderDeviceInterface.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/ResourceLocations.h"

namespace {

constexpr int32_t kFatalRenderDevice = 1;
constexpr int32_t kFatalNoHomeFolder = 3;

// The folder that `get` asks the platform for, added to the engine's directory list; null without a
// platform, a file system or a folder.
FileSys_Directory* TakePlatformFolder(FileSys_Directory* (Platform::*get)()) {
    FileSys_Directory* folder = GameEngine::GetFileSystem() ? (GetPlatform().*get)() : nullptr;
    GameEngine::AddToDirectoryList(folder);
    return folder;
}

} // namespace

void GameEngine::MountPlatformFolder() {
    if (FileSys_Directory* extra = TakePlatformFolder(&Platform::GetPlatformDirectory))
        MountPlatformLocation(*GetFileSystem(), *extra);
}

void GameEngine::MountUserFolder() {
    if (FileSys_Directory* user = TakePlatformFolder(&Platform::GetUserDirectory))
        MountUserLocation(*GetFileSystem(), *user);
}

bool GameEngine::MountResourceFolders() {
    Platform& platform = GetPlatform();
    FileSys_Directory* home = TakePlatformFolder(&Platform::GetPackDirectory);
    if (!home) {
        platform.ShowFatalError(kFatalNoHomeFolder);
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "engine start: no home folder");
        return false;
    }
    AddToDirectoryList(MountHomeLocation(*GetFileSystem(), *home, platform.IsRunningFromPack()));
    PlatformServices::Get().LoadPlatformPrefs(&platform);
    return true;
}

bool GameEngine::MountProjectFolder() {
    FileSys_Directory* project = TakePlatformFolder(&Platform::GetPackDirectoryRelative);
    if (!project)
        return false;
    MountProjectLocation(*GetFileSystem(), *project);
    return true;
}

// Once per process: a reset finds the window and keeps it (with its render device).
void GameEngine::CreateGameWindow() {
    if (spGameWindow)
        return;
    spGameWindow = PlatformServices::Get().CreateGameWindow();
    RenderDeviceInterface& device = RenderServices::Get().GetRenderDevice();
    if (device.Initialize(spGameWindow ? spGameWindow->GetNativeWindowHandle() : nullptr))
        return;
    GetPlatform().ShowFatalError(kFatalRenderDevice);
    ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "engine start: the render device did not start");
}
