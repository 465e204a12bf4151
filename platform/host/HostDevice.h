#pragma once
#include "core/String.h"

#include <cstddef>
#include <cstdint>

// The Linux stand-ins for the device facts and folders the platform object asks the system for.
// The folders come from the shell's options (HostFolders), with XDG defaults. Main thread only.
struct HostFolders {
    String mPackPath;     // the game data ("Pack") folder; the home folder is its "default/" when present
    String mProjectPath;  // the project folder
    String mUserPath;     // the player's documents folder
    String mCachePath;    // the caches folder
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
// The first two letters of LC_ALL, else LC_MESSAGES, else LANG (the first one set and not empty);
// "en" when none is set.
void HostGetPreferredLanguage(char* buffer, size_t size);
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
