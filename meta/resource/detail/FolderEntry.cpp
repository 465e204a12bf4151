/*
 * Sorts directory entries into files, folders and others, calling stat only when the listing gives
 * no type, and converts paths for POSIX calls.
 */
#include "meta/resource/detail/FolderEntry.h"

#include <sys/stat.h>

FolderEntryKind GetFolderEntryKind(const String& folder, const dirent* entry) {
    switch (entry->d_type) {
    case DT_REG:
        return eFolderEntryFile;
    case DT_DIR:
        return eFolderEntryFolder;
    case DT_UNKNOWN:
        break;
    default:
        return eFolderEntryOther;
    }
    struct stat info;
    // An entry that stat can't reach, such as one deleted since the listing, counts as other.
    if (stat(ToPosixPath(folder + entry->d_name).c_str(), &info) != 0)
        return eFolderEntryOther;
    if (S_ISREG(info.st_mode))
        return eFolderEntryFile;
    return S_ISDIR(info.st_mode) ? eFolderEntryFolder : eFolderEntryOther;
}

String ToPosixPath(const String& path) {
    String posix(path);
    posix.BackslashesToSlashes();
    return posix;
}
