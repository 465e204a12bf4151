#pragma once
#include "core/String.h"

#include <dirent.h>

enum FolderEntryKind { eFolderEntryOther, eFolderEntryFile, eFolderEntryFolder };

// The kind of a listed entry of `folder` (a path ending in '/'): from the listing's type, or from
// stat when the file system leaves it unknown. Links are neither files nor folders unless the type
// is unknown (stat follows them then).
FolderEntryKind GetFolderEntryKind(const String& folder, const dirent* entry);

// '\' becomes '/': the form every path takes at the POSIX boundary.
String ToPosixPath(const String& path);
