#pragma once
#include "core/String.h"

#include <cstdint>

class FileSys_Directory;

// Services of later layers that the directories call; each stays null (nothing happens) until its
// owner fills it at start-up.
struct FileSysHooks {
    // Makes a QVArchive for the archive file at `archivePath`, flagged with `locationKind`, and mounts
    // it. An archive that fails to mount is still answered (a child without files); null only when
    // nothing could be made.
    FileSys_Directory* (*mpMakeArchive)(const String& archivePath, int32_t locationKind) = nullptr;
    // Makes a zip directory for `bareName` in the process working directory (the folder mounting it
    // is current), flagged with `locationKind`.
    FileSys_Directory* (*mpMakeZip)(const String& bareName, int32_t locationKind) = nullptr;
    // Unloads the cached object of a resource name when nothing protects it (UnmountChildren).
    void (*mpUnloadResource)(const String& resourceName) = nullptr;
};

FileSysHooks& GetFileSysHooks();
