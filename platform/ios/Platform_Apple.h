#pragma once
#include "engine/Platform.h"

// The part of the platform object shared by the device builds: the resource path, the game-data
// (home) folder chosen by the reset code's sub-project bits, the system language, the reset
// request and the termination. Abstract: the machine id and the key query belong to the device.
class Platform_Apple : public Platform {
public:
    Platform_Apple();
    ~Platform_Apple() override = default;

    // The system opens the URL (the host prints it and starts no program).
    void OpenURL(const String& url) override;
    // Sets the engine's reset-pending flag; the shell resets the engine after the frame.
    void RequestReset() override;
    String GetMachineID() override = 0;
    // "Mac: NAME, VERSION" of the system.
    String GetOsString() override;
    // The index of the first preferred language's two letters: en 0, fr 1, it 2, de 3, es 4,
    // nl 6, ja 5, ko 8, zh 7 (compared without case); anything else 0.
    int32_t GetSystemLanguageIndex() override;
    bool IsRunningFromPack() override { return mbRunningFromPack; }
    bool IsKeyDown(int32_t code) override = 0;
    // The desktop user folder: $HOME/Library/Application Support/Quorvane Games/NAME/ (mode 0700),
    // NAME being the first line of "mac_save_folder.txt" in the resource folder when that line is one
    // path component (no '/', no backslash, no "..", not empty); else the application's name taken from the
    // resource path. Only a desktop build (and tests) use it: the device class replaces it.
    FileSys_Directory* GetUserDirectory() override;
    // The game data folder (found with stat, the working directory untouched). Bits 0-3 of the
    // reset code pick a sub-project: 0 the "default" sub-folder when there is one (else the data
    // folder itself); k the k-th sub-folder over the cloud-save folder's, then the data folder's,
    // each in name order. Null, with a platform message, without game data.
    FileSys_Directory* GetPackDirectory() override;
    FileSys_Directory* GetPackDirectoryRelative() override;
    // The platform's shell shut-down, then the engine's (which destroys this object).
    void OnTerminate() override;

    // The bundle's resource folder (the folder holding the pack), ending with '/'.
    const String& GetResourcePath() const { return mResourcePath; }

protected:
    String mResourcePath;
    bool mbRunningFromPack = false;
};

// Whether a "mac_save_folder.txt" line may name the save folder: not empty, no '/', no backslash, no "..".
bool IsSaveFolderComponent(const String& line);
// The application's name in a resource path: the file name, without extension, of the path cut after
// the first ".app" and its next character, then before its last '/'.
String GetApplicationNameOfResourcePath(const String& resourcePath);
// Language index of a two-letter code (case ignored); 0 for anything else.
int32_t GetLanguageIndexOfCode(const char* code);
// The platform's message hook: nothing is shown.
void ReportPlatformMessage(const char* text);
