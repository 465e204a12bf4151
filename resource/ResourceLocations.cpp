/*
 * Asks the platform for each folder, records it in the owned list and registers it with the file
 * system. Each front insertion goes ahead of the earlier ones, so folders set up later are
 * searched sooner, except the project folder, which goes to the back. Every directory the platform
 * answers enters the owned list before it is registered, so DeleteOwnedDirectories can free it
 * later.
 */
#include "resource/ResourceLocations.h"

#include "core/ConsoleGuards.h"
#include "resource/FileSysBase.h"
#include "resource/FileSysHooks.h"
#include "resource/FileSys_Directory.h"
#include "resource/PlatformFolders.h"

namespace {

constexpr int32_t kFatalNoHomeFolder = 3;

// Language sub-folders stay out of every lookup until a language is chosen.
void IsolateLocalizedFolder(FileSysBase& fileSys, FileSys_Directory& home) {
    // The lookup key is lower case with forward slashes: "C:\Game\Localized/" becomes
    // "c:/game/localized/".
    String path = home.GetPath() + "Localized/";
    path.ToLower();
    path.BackslashesToSlashes();
    FileSys_Directory* localized = fileSys.FindDirectoryForPath(path);
    if (!localized)
        return;
    // The first call disables the folder and its whole subtree, the second enables the folder
    // alone. In the reverse order the folder itself would end up disabled.
    localized->SetDisabled(true, true, String());
    localized->SetDisabled(false, false, String());
    fileSys.AddDirectory(localized, true);
}

bool SetUpHome(FileSysBase& fileSys, PlatformFolders& platform, std::vector<FileSys_Directory*>& owned) {
    FileSys_Directory* home = platform.GetPackDirectory();
    if (!home) {
        platform.ShowFatalError(kFatalNoHomeFolder);
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "no home folder");
        return false;
    }
    owned.push_back(home);
    fileSys.SetLocationDirectory(FileSysBase::kLocationHome, home);
    fileSys.AddDirectory(home, true);
    fileSys.SetCurrentDirectory(home);
    const FileSysHooks& hooks = GetFileSysHooks();
    if (platform.IsRunningFromPack() && hooks.mpMountGlobalArchives)
        hooks.mpMountGlobalArchives(home->GetPath(), owned);
    // Runs before the archives are mounted, so the disabling walk reaches only the children
    // present by then.
    IsolateLocalizedFolder(fileSys, *home);
    home->MountArchives();
    return true;
}

} // namespace

bool SetUpResourceLocations(PlatformFolders& platform, std::vector<FileSys_Directory*>& ownedDirectories) {
    FileSysBase* fileSys = FileSysBase::Get();
    QV_GUARD_CAT(fileSys, false, kConsoleLevelError, kConsoleCategoryFileSystem, "no file system");
    if (FileSys_Directory* extra = platform.GetPlatformDirectory()) {
        ownedDirectories.push_back(extra);
        fileSys->AddDirectory(extra, true);
        fileSys->SetLocationDirectory(FileSysBase::kLocationPlatform, extra);
        fileSys->SetCurrentDirectoryObject(extra);
    }
    if (FileSys_Directory* user = platform.GetUserDirectory()) {
        ownedDirectories.push_back(user);
        fileSys->AddDirectory(user, true);
        fileSys->SetLocationDirectory(FileSysBase::kLocationUser, user);
        user->MountArchives();
    }
    const bool hasHome = SetUpHome(*fileSys, platform, ownedDirectories);
    if (FileSys_Directory* project = platform.GetPackDirectoryRelative()) {
        ownedDirectories.push_back(project);
        fileSys->SetLocationDirectory(FileSysBase::kLocationProject, project);
        fileSys->AddDirectory(project, false);
    }
    return hasHome;
}

// Each destructor also unregisters its directory from the file system. The project folder goes
// before home, so home can still take over as current; once home is deleted, nothing does.
void DeleteOwnedDirectories(std::vector<FileSys_Directory*>& ownedDirectories) {
    while (!ownedDirectories.empty()) {
        FileSys_Directory* directory = ownedDirectories.back();
        ownedDirectories.pop_back();
        delete directory;
    }
}
