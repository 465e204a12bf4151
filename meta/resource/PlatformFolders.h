#pragma once

class FileSys_Directory;

// The folders the platform gives the file system. The engine's Platform derives from this; tests
// give their own folders over temporary trees. The bodies are the base behaviour: no folders, and
// the home folder's global archives mounted.
//
// Each folder answered is a new directory whose ownership passes to the caller, or null. The slots
// named are FileSysBase's location slots; the location-kind flag the folder is opened with follows.
class PlatformFolders {
public:
    virtual ~PlatformFolders() = default;

    // Slot 0, the player's own (documents) folder, made when missing; kind kFlagLocationUser.
    virtual FileSys_Directory* GetUserDirectory() { return nullptr; }
    // Slot 2, the game's data (home) folder with its sub-folders scanned; kind kFlagLocationHome.
    virtual FileSys_Directory* GetPackDirectory() { return nullptr; }
    // Slot 1, the project folder; no kind flag.
    virtual FileSys_Directory* GetPackDirectoryRelative() { return nullptr; }
    // Slot 4, an extra folder searched after the user folder.
    virtual FileSys_Directory* GetPlatformDirectory() { return nullptr; }
    // Whether the home folder's global archives are mounted at start.
    virtual bool IsRunningFromPack() { return true; }
};
