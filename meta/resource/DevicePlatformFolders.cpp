/*
 * Opens the user, home and project folders as device directories. Each getter prepares a path and
 * passes it to one helper, which returns a new directory object or null.
 */
#include "meta/resource/DevicePlatformFolders.h"

#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/detail/FolderEntry.h"

#include <sys/stat.h>

namespace {

String WithSeparator(const String& path) {
    String folder(path);
    // Either separator is accepted as an ending, and an empty path stays empty rather than
    // becoming the root "/".
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    return folder;
}

FileSys_Directory* OpenDeviceFolder(const String& path, bool scan, int32_t flags) {
    DirectoryiPhone* folder = new DirectoryiPhone();
    if (folder->Open(WithSeparator(path), scan, flags))
        return folder;
    // A directory that failed to open is never handed out, so callers need only test for null.
    delete folder;
    return nullptr;
}

} // namespace

DevicePlatformFolders::DevicePlatformFolders(const String& documentsPath, const String& dataPath,
                                             const String& applicationPath)
    : mDocumentsPath(documentsPath), mDataPath(dataPath), mApplicationPath(applicationPath) {}

FileSys_Directory* DevicePlatformFolders::GetUserDirectory() {
    // Creates the last folder level only, so its parents must exist. The result is ignored because
    // an existing folder also makes mkdir fail.
    mkdir(ToPosixPath(mDocumentsPath).c_str(), 0700);
    return OpenDeviceFolder(mDocumentsPath, false, FileSys_Directory::kFlagLocationUser);
}

FileSys_Directory* DevicePlatformFolders::GetPackDirectory() {
    return OpenDeviceFolder(mDataPath, true, FileSys_Directory::kFlagLocationHome);
}

FileSys_Directory* DevicePlatformFolders::GetPackDirectoryRelative() {
    // "/app" and "/app/" both lead to "/app/Pack/".
    return OpenDeviceFolder(WithSeparator(mApplicationPath) + "Pack/", false, 0);
}
