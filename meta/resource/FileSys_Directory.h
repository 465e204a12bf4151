#pragma once
#include "core/ListNode.h"
#include "core/Ptr.h"
#include "core/StdAllocator.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/resource/ResourceNameSets.h"

#include <cstdint>
#include <list>

class FileInterface;

// The abstract directory: a named place holding files and child directories (sub-folders, archives,
// zip files it mounted). The search list of FileSysBase links top-level directories through the list
// node. A directory owns its children and deletes them when it dies; the top-level directories
// belong to the engine's directory list.
//
// Lookups answer for the directory itself first, then for its children in list order. A disabled
// directory (and everything below it) is skipped by every lookup and listing unless stated.
class FileSys_Directory : public ListNode<FileSys_Directory, 0> {
public:
    // Location-kind flags: which kind of folder a directory (and what it opens) belongs to. They are
    // not the location slots of FileSysBase (kLocationUser is slot 0, kFlagLocationUser is bit 0x4).
    static constexpr int32_t kFlagLocationOther = 0x1; // no kind flag set: the project, any other
    static constexpr int32_t kFlagLocationHome = 0x2;  // the game's data folder and below
    static constexpr int32_t kFlagLocationUser = 0x4;  // the player's documents folder and below
    static constexpr int32_t kFlagDisabled = 0x8;
    static constexpr int32_t kFlagLocationUnassigned = 0x40; // a kind no folder here is opened with

    using ChildList = std::list<Ptr<FileSys_Directory>, StdAllocator<Ptr<FileSys_Directory>>>;

    FileSys_Directory() = default;
    FileSys_Directory(const FileSys_Directory&) = delete;
    FileSys_Directory& operator=(const FileSys_Directory&) = delete;
    // Leaves the search list, hands "current" back to home (or clears it), deletes every child.
    virtual ~FileSys_Directory();

    // Stores the path, takes the flags (keeping the disabled bit), scans sub-folders when asked and
    // hands the flags to the children. False when the directory cannot be read.
    virtual bool Open(const String& path, bool scanSubDirectories, int32_t flags);
    virtual String GetPath() const { return mPath; }
    virtual void SetPath(const String& path) { mPath = path; }
    // Makes this the process working directory and the file system's current directory.
    virtual bool MakeCurrent() = 0;
    // Sets or clears the disabled bit when the filter is empty or the path contains it (ignoring
    // case); with `recursive`, every child gets the same call whatever happened here.
    virtual void SetDisabled(bool disabled, bool recursive, const String& pathFilter);
    virtual bool IsDisabled() const { return (mFlags & kFlagDisabled) != 0; }
    virtual void ScanSubDirectories() {}
    // Makes (on disk and as a child) the folder `name` below this one. `name` must be relative.
    virtual FileSys_Directory* AddSubDirectory(const String& name) = 0;
    virtual void AddChild(FileSys_Directory* child, bool atFront);
    // Before the first child whose lower-cased path is not smaller than the new child's.
    virtual void AddChildSorted(FileSys_Directory* child);
    // This directory or a descendant whose path equals `path` ignoring case; null for "".
    virtual FileSys_Directory* FindDirectoryForPath(const String& path) = 0;
    virtual ResourceNameSet GetChildPaths() const;
    virtual void DeleteAllFiles() {}
    // Mounts the files of this folder that a registered mountable kind names (archives, zips) and
    // that are not mounted yet as children, then recurses into every child.
    virtual void MountArchives();
    // Unloads the cached resources of each child (those the object cache does not protect), then
    // deletes the child.
    virtual void UnmountChildren();
    virtual void ReopenFiles();
    // The held file name whose Symbol is `key`; the empty String when none.
    virtual String GetResourceName(Symbol key) = 0;
    // Whether this directory itself (not a child) holds the name.
    virtual bool HasResource(const String& name) = 0;
    // Mode 1 write, 2 read, 4 append; null when the file cannot be opened. The name is relative.
    virtual FileInterface* OpenFile(const String& name, int32_t mode) = 0;
    // Closes and deletes the file; the close's result. False for null.
    virtual bool CloseFile(FileInterface* file);
    virtual bool GetFileTimes(const String& name, uint32_t& creation, uint32_t& modification) { return false; }
    virtual int32_t PrefetchFile(const String& name, int32_t offset, int32_t size) { return 0; }
    // Into `destination`, or this directory when null.
    virtual bool CopyFile(const String& name, const String& newName, FileSys_Directory* destination) = 0;
    virtual bool RenameFile(const String& name, const String& newName, FileSys_Directory* destination) = 0;
    virtual bool DeleteFile(const String& name) = 0;
    // Listings: one open listing per directory; the empty String ends one.
    virtual String FindFirstDirectory(const String& pattern) = 0;
    virtual String FindNextDirectory(const String& pattern) = 0;
    virtual String FindFirstFile(const String& pattern) = 0;
    virtual String FindNextFile(const String& pattern) = 0;
    // Bits: 1 writable, 2 readable.
    virtual int32_t GetAccess(const String& name) = 0;
    virtual bool SetAccess(const String& name, int32_t bits) = 0;
    // Adds the lower-cased file-name part of every matching file, then the children's.
    virtual void GetResourceNames(ResourceNameSet& names, const String& pattern);
    // name -> this path + lower-cased name, for names not in the map yet (depth-first, first wins).
    virtual void CollectResourceLocations(ResourceLocationMap& locations, const String& pattern);
    // This directory when it holds the name, else the first child that answers (made current).
    virtual FileSys_Directory* FindDirectoryContaining(const String& name);
    // name -> every directory path holding it.
    virtual void CollectAllResourceLocations(ResourceLocationSetMap& locations, const String& pattern);
    // 1 (and this path appended) when this directory holds the name, else the children's sum. The
    // disabled bit is not consulted.
    virtual int32_t FindDirectoriesContaining(const String& name, ResourcePathArray& paths);
    // The name becomes the holding directory's path followed by the name.
    virtual bool CompleteName(String& name);
    // The flags with the disabled bit kept, here and in every child.
    virtual void SetFlags(int32_t flags);
    virtual bool IsLocationHome() const { return (mFlags & kFlagLocationHome) != 0; }
    virtual bool IsLocationUser() const { return (mFlags & kFlagLocationUser) != 0; }
    virtual bool IsLocationUnassigned() const { return (mFlags & kFlagLocationUnassigned) != 0; }
    // The kind's flag bit, in this precedence: kFlagLocationHome, kFlagLocationUser,
    // kFlagLocationUnassigned, else kFlagLocationOther. Files and mounted archives get it as flags.
    virtual int32_t GetLocationKind() const;
    virtual bool ShouldRetryOpen() const;
    virtual String GetOwnPath() const { return mPath; }
    virtual void ResetIteration() {}

    // A kind of directory made from a file found in a folder (archives, zips): the file's path in
    // the folder, its bare name and the folder's location kind; null when nothing could be made.
    using MountableKindFactory = FileSys_Directory* (*)(const String& filePath, const String& fileName,
                                                        int32_t locationKind);
    // Files matching the pattern ("*.qvarch") become children made by the factory; a pattern
    // registered again takes the new factory, a null factory removes it. Kinds mount in the order of
    // their registration. Main thread, at start-up (the resource folder's install) and in tests.
    static void RegisterMountableKind(const char* pattern, MountableKindFactory factory);
    static void ClearMountableKinds();

    int32_t GetFlags() const { return mFlags; }
    const ChildList& GetChildren() const { return mChildren; }
    int32_t GetChildCount() const { return int32_t(mChildren.size()); }

protected:
    // Deletes every child (and empties the list).
    void DeleteChildren();

    ChildList mChildren;
    int32_t mFlags = 0;
    String mPath;

private:
    void ReleaseFromFileSystem();
    // Whether a child for the archive or zip file of that name exists already.
    bool IsMounted(const String& fileName);

    bool mbDying = false; // set while the base destructor runs
};
