#pragma once
#include "core/Map.h"
#include "core/Set.h"
#include "core/String.h"
#include "meta/resource/FileSys_Directory.h"

#include <cstdint>

class ZipHandlePool;

// A zip file mounted as a read-only directory. Entries are listed by their bare file names,
// lower-cased (entries of one name in different folders share a key; the last one listed wins) and
// open as FileZip files that inflate as they are read. The zip file itself is read through the
// engine's file system (DirectoryZip_local.h).
//
// Files opened from the directory read through a pool of handles on the zip file, made with the
// first open and freed when the directory and every file it opened are gone.
class DirectoryZip : public FileSys_Directory {
public:
    static constexpr int32_t kMaxEntryNameBytes = 1024; // longer names are cut

    // Where an entry sits in the zip, and its uncompressed size (always fits an int).
    struct zipFileInfo {
        unsigned long long mPosInZipDirectory = 0;
        unsigned long long mNumOfFile = 0;
        int32_t mUncompressedSize = 0;
    };
    using EntryMap = Map<String, zipFileInfo>;

    DirectoryZip();
    // Drops the entries; the handle pool lives on while files opened from here are open.
    ~DirectoryZip() override;

    // Folders mount their "*.zip" files as zip directories from now on.
    static void RegisterMountableKind();

    // Lists the zip at `zipPath` (as MountArchives passes it: the bare file name, its folder being
    // current). The path becomes the zip path and a '\'. False, with no entries and a level-0
    // "FileSystem" line, when the zip cannot be opened or its directory is damaged.
    bool OpenArchive(const String& zipPath);

    const EntryMap& GetEntries() const { return mEntries; }
    const Set<String>& GetFolders() const { return mFolders; }
    // The zip's own path: the directory path without its final '\'.
    String GetZipPath() const;

    // --- Directory operations ---
    bool MakeCurrent() override { return true; }
    FileSys_Directory* AddSubDirectory(const String& name) override { return nullptr; }
    // This directory for its own path or a folder of its entries (ignoring case); else none.
    FileSys_Directory* FindDirectoryForPath(const String& path) override;
    ResourceNameSet GetChildPaths() const override { return ResourceNameSet(); }
    String GetResourceName(Symbol key) override { return String(); }
    bool HasResource(const String& name) override { return false; }
    // Mode 2 only, by key (a name with a folder part matches none). None, with a level-0
    // "FileSystem" line, when every handle of the pool is busy or the entry cannot be opened.
    FileInterface* OpenFile(const String& name, int32_t mode) override;
    bool CopyFile(const String& name, const String& newName, FileSys_Directory* destination) override { return false; }
    bool RenameFile(const String& name, const String& newName, FileSys_Directory* destination) override {
        return false;
    }
    bool DeleteFile(const String& name) override { return false; }
    String FindFirstDirectory(const String& pattern) override { return String(); }
    String FindNextDirectory(const String& pattern) override { return String(); }
    // The keys in order that the lower-cased pattern matches; the empty String at the end.
    String FindFirstFile(const String& pattern) override;
    String FindNextFile(const String& pattern) override;
    int32_t GetAccess(const String& name) override { return 2; }
    bool SetAccess(const String& name, int32_t bits) override { return false; }
    void GetResourceNames(ResourceNameSet& names, const String& pattern) override;
    void CollectResourceLocations(ResourceLocationMap& locations, const String& pattern) override {}
    FileSys_Directory* FindDirectoryContaining(const String& name) override;
    bool CompleteName(String& name) override { return false; }
    void ResetIteration() override { mSearchCursor = mEntries.end(); }

private:
    void ClearEntries();
    // False when the zip's directory is damaged at this entry.
    bool ListCurrentEntry(void* zip, const String& zipFolder);

    EntryMap mEntries;
    EntryMap::iterator mSearchCursor;
    Set<String> mFolders;
    ZipHandlePool* mpPool = nullptr; // one reference held; made by the first open
};
