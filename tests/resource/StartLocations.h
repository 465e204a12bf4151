#pragma once
// The engine start's folder steps over a test platform, in the engine's order: platform, user, home,
// project. The directories made go to `owned`; like the engine start, nothing after home is mounted
// when there is no home folder (false).
#include "meta/resource/FileSysBase.h"
#include "meta/resource/PlatformFolders.h"
#include "meta/resource/ResourceLocations.h"

#include <vector>

inline bool MountStartLocations(PlatformFolders& platform, std::vector<FileSys_Directory*>& owned) {
    FileSysBase* fileSys = FileSysBase::Get();
    if (!fileSys)
        return false;
    auto own = [&owned](FileSys_Directory* directory) {
        if (directory)
            owned.push_back(directory);
        return directory;
    };
    if (FileSys_Directory* extra = own(platform.GetPlatformDirectory()))
        MountPlatformLocation(*fileSys, *extra);
    if (FileSys_Directory* user = own(platform.GetUserDirectory()))
        MountUserLocation(*fileSys, *user);
    FileSys_Directory* home = own(platform.GetPackDirectory());
    if (!home)
        return false;
    own(MountHomeLocation(*fileSys, *home, platform.IsRunningFromPack()));
    if (FileSys_Directory* project = own(platform.GetPackDirectoryRelative()))
        MountProjectLocation(*fileSys, *project);
    return true;
}
