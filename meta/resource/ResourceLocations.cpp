/*
 * Places the start-up folders in the file system's search list and location slots. Each folder
 * added with true goes to the front, ahead of those mounted earlier, so the call order decides
 * which one is searched first. Mounting home also isolates the localized folder, and
 * DeleteOwnedDirectories takes the directories down at the end.
 */
#include "meta/resource/ResourceLocations.h"

#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "meta/resource/QVArchive.h"

void MountPlatformLocation(FileSysBase& fileSys, FileSys_Directory& platform) {
    fileSys.AddDirectory(&platform, true);
    fileSys.SetLocationDirectory(FileSysBase::kLocationPlatform, &platform);
    fileSys.SetCurrentDirectoryObject(&platform);
}

void MountUserLocation(FileSysBase& fileSys, FileSys_Directory& user) {
    fileSys.AddDirectory(&user, true);
    fileSys.SetLocationDirectory(FileSysBase::kLocationUser, &user);
    user.MountArchives();
}

FileSys_Directory* MountHomeLocation(FileSysBase& fileSys, FileSys_Directory& home, bool bGlobalArchives) {
    fileSys.SetLocationDirectory(FileSysBase::kLocationHome, &home);
    fileSys.AddDirectory(&home, true);
    fileSys.SetCurrentLocation(FileSysBase::kLocationHome);
    const String homePath = home.GetPath();
    FileSys_Directory* global = bGlobalArchives ? QVArchive::MountGlobalArchives(homePath) : nullptr;
    // Runs after home was added, so the localized folder's own front insertion lands ahead of
    // home.
    IsolateLocalizedFolder(fileSys, homePath);
    home.MountArchives();
    return global;
}

void MountProjectLocation(FileSysBase& fileSys, FileSys_Directory& project) {
    fileSys.SetLocationDirectory(FileSysBase::kLocationProject, &project);
    fileSys.AddDirectory(&project, false);
}

void IsolateLocalizedFolder(FileSysBase& fileSys, const String& homePath) {
    // The name is appended directly, so the home path must end in a separator: "C:\Game\" becomes
    // "c:/game/localized/".
    String path = homePath + "Localized/";
    path.ToLower();
    path.BackslashesToSlashes();
    FileSys_Directory* localized = fileSys.FindDirectoryForPath(path);
    if (!localized)
        return;
    // The order matters: the first call disables the folder and its children, the second enables
    // the folder alone. Swapped, the folder would end up disabled too.
    localized->SetDisabled(true, true, String());
    localized->SetDisabled(false, false, String());
    fileSys.AddDirectory(localized, true);
}

void DeleteOwnedDirectories(std::vector<FileSys_Directory*>& ownedDirectories) {
    while (!ownedDirectories.empty()) {
        FileSys_Directory* directory = ownedDirectories.back();
        // The pointer leaves the list before its delete, so the list holds no dangling entry while
        // a destructor runs.
        ownedDirectories.pop_back();
        delete directory;
    }
}
