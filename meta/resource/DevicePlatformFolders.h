#pragma once
#include "core/String.h"
#include "meta/resource/PlatformFolders.h"

// The platform folders as device folders below three given paths: the documents folder (user), the
// data folder (home) and the application folder (its "Pack/" is the project folder).
class DevicePlatformFolders : public PlatformFolders {
public:
    DevicePlatformFolders(const String& documentsPath, const String& dataPath, const String& applicationPath);

    // Makes the documents folder (mode 0700) when missing. Null when it cannot be listed.
    FileSys_Directory* GetUserDirectory() override;
    FileSys_Directory* GetPackDirectory() override;
    FileSys_Directory* GetPackDirectoryRelative() override;
    // The home folder's global archives are left unmounted.
    bool IsRunningFromPack() override { return false; }

private:
    String mDocumentsPath;
    String mDataPath;
    String mApplicationPath;
};
