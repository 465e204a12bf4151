#pragma once
#include "core/String.h"
#include "platform/host/HostLocale.h"

#include <cstddef>
#include <cstdint>

// The Linux stand-ins for the device facts and folders the platform object asks the system for.
// The folders come from the shell's options (HostFolders), with XDG defaults. Main thread only.
struct HostFolders {
    String mPackPath;    // the game data ("Pack") folder; the home folder is its "default/" when present
    String mProjectPath; // the project folder
    String mUserPath;    // the player's documents folder
    String mCachePath;   // the caches folder
};

void SetHostFolders(const HostFolders& folders);
const HostFolders& GetHostFolders();

// $XDG_DATA_HOME/qvgame/ (else ~/.local/share/qvgame/) and $XDG_CACHE_HOME/qvgame/ (else
// ~/.cache/qvgame/); each ends with '/'. Empty when neither the variable nor HOME is set.
String HostDefaultUserPath();
String HostDefaultCachePath();

// Each path ends with '/'; the folder is made (mode 0700, failure ignored) before it is answered.
String HostGetDocumentsPath();
String HostGetCachesPath();
String HostGetPackPath();
String HostGetProjectPath();
// The folder holding the pack folder (the stand-in for the application bundle's resources, where
// Info.json lives), ending with '/'; empty without a pack path.
String HostGetBundleResourcePath();
// The system's online processors (at least 1).
int32_t HostGetProcessorCount();
// "Linux " followed by the kernel release.
String HostGetOsVersionString();
// "qvgame: fatal error N: <meaning>" on standard error.
void HostShowFatalError(int32_t code);
// Whether the path names a folder (stat; the working directory is never changed).
bool HostIsFolder(const String& path);
// Makes the folder and its missing parents with mode 0700; true when it exists afterwards.
bool HostMakeFolders(const String& path);

// What the device says about itself. Defaults: model "Linux", the host name, the kernel's machine,
// "Linux" and the kernel release, the phone idiom, scale 1, orientation 3 (landscape left). Tests and
// options replace them; the answers below read them.
struct HostDeviceFacts {
    String mModel;
    String mDeviceName;
    String mMachine;
    String mSystemName;
    String mSystemVersion;
    int32_t mIdiom = 0;       // 0 phone, 1 pad
    bool mbIdiomKnown = true; // the device answers the idiom query
    float mScale = 1.0f;
    bool mbScaleKnown = true; // the screen answers the scale query
    int32_t mOrientation = 3; // the device orientation at launch
};
// The facts in force (the defaults, made on first use, until replaced).
const HostDeviceFacts& GetHostDeviceFacts();
HostDeviceFacts MakeDefaultHostDeviceFacts();
void SetHostDeviceFacts(const HostDeviceFacts& facts);
// Back to the defaults.
void ResetHostDeviceFacts();

// Marks a path as excluded from backups (extended attribute "user.com.apple.MobileBackup", one byte
// of value 1); true when the file system took it.
bool HostMarkExcludedFromBackup(const char* path);

// One line "qvgame: TEXT" on standard error: the shell's log (never the engine console).
void HostLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
