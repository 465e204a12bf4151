#pragma once
#include "meta/resource/FileSys_Directory.h"

#include <cstdint>
#include <dirent.h>

class DirectoryIndex;

// A folder of the device under FileSys_Directory. Its file index (Symbol of the name, letters folded
// -> real path) is built when the folder is opened and kept in step only with changes made through
// this class: a file added behind its back is not found until the folder is opened again. Lookups
// ignore case; on a case-sensitive disk an indexed name is read, written, copied, renamed, deleted
// and chmod-ed through its indexed real path. Names joined to the folder path must be relative
// (NormalizeRelativeName). Mode-1 opens and copy targets replace the file atomically at close.
//
// The folder path ends with '/'. Sub-folders whose names begin with '.' are never listed or scanned.
class DirectoryiPhone : public FileSys_Directory {
public:
    // Sub-folder scans stop this deep (folders reached through links could otherwise loop).
    static constexpr int32_t kMaxScanDepth = 32;

    DirectoryiPhone();
    ~DirectoryiPhone() override;
    DirectoryiPhone(const DirectoryiPhone&) = delete;
    DirectoryiPhone& operator=(const DirectoryiPhone&) = delete;

    // Scans sub-folders first when asked, then indexes every regular file. A path without a trailing
    // separator gets '/'. False when the folder cannot be listed.
    bool Open(const String& path, bool scanSubDirectories, int32_t flags) override;
    bool MakeCurrent() override;
    void ScanSubDirectories() override;
    FileSys_Directory* AddSubDirectory(const String& name) override;
    FileSys_Directory* FindDirectoryForPath(const String& path) override;
    void DeleteAllFiles() override;
    String GetResourceName(Symbol key) override;
    // Whether the Symbol of the whole name is indexed: a name with a folder part is never held.
    bool HasResource(const String& name) override;
    FileInterface* OpenFile(const String& name, int32_t mode) override;
    bool CopyFile(const String& name, const String& newName, FileSys_Directory* destination) override;
    bool RenameFile(const String& name, const String& newName, FileSys_Directory* destination) override;
    bool DeleteFile(const String& name) override;
    // Sub-folder paths (own path + name + '/'); the pattern does not filter them.
    String FindFirstDirectory(const String& pattern) override;
    String FindNextDirectory(const String& pattern) override;
    // Bare names of regular files matching the pattern's file-name part (WildcardMatch), listed
    // from the sub-folder the pattern's folder part names (none: this folder). A folder part that
    // breaks the relative-name rule lists nothing.
    String FindFirstFile(const String& pattern) override;
    String FindNextFile(const String& pattern) override;
    int32_t GetAccess(const String& name) override;
    // Owner read (bit 2) and owner write (bit 1); every other permission bit cleared.
    bool SetAccess(const String& name, int32_t bits) override;

    // The path a name stands for: the indexed real path of an indexed bare name, else the folder path
    // followed by the name. False, with a level-0 "FileSystem" line naming `operation`, when the name
    // breaks the relative-name rule.
    bool ResolvePath(const String& name, String& realPath, const char* operation) const;
    int32_t GetIndexedCount() const;

private:
    bool BuildIndex();
    void IndexName(const String& bareName, const String& realPath);
    const String* FindIndexed(Symbol key) const;
    void EraseIndexed(const String& bareName);
    bool OpenListing(const String& pattern);
    void CloseListing();
    bool CopyBytes(const String& sourcePath, const String& targetPath);

    // Owned; made with the first name indexed, as many folders (the cloud's, the pack's parents)
    // never hold a file.
    DirectoryIndex* mpIndex = nullptr;
    DIR* mpListing = nullptr;
    String mListingPath;
    int32_t mDepth = 0;
};
