#pragma once
#include <cstdint>

class FileSys_Directory;

// What the file system asks of the platform: its folders and a fatal-error notice. The platform
// installs its own at start-up (SetPlatformFolders); tests install one over temporary folders.
class PlatformFolders {
public:
    virtual ~PlatformFolders() = default;

    // Each answer is a new directory that the caller owns, or null.
    // The documents folder (made when missing), location kind 4.
    virtual FileSys_Directory* GetUserDirectory() = 0;
    // The data folder with its sub-folders scanned, location kind 2 (home).
    virtual FileSys_Directory* GetPackDirectory() = 0;
    // The "Pack/" folder below the application's folder, flags 0 (project).
    virtual FileSys_Directory* GetPackDirectoryRelative() = 0;
    // An extra folder searched after user; none on this device.
    virtual FileSys_Directory* GetPlatformDirectory() { return nullptr; }
    // Prints the code to standard error.
    virtual void ShowFatalError(int32_t code);
    // Whether the home folder's global archives are mounted at start.
    virtual bool IsRunningFromPack() { return false; }
};

// Null until the platform installs one; the caller keeps ownership.
PlatformFolders* GetPlatformFolders();
void SetPlatformFolders(PlatformFolders* folders);
