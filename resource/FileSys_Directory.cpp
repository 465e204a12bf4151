/*
 * Implements a tree of directories in which most operations act on one directory and then recurse
 * into its children in list order. That order decides which file wins a lookup, and a disabled
 * directory hides its whole subtree from the collecting calls and from FindDirectoryContaining. A
 * directory owns its children and deletes them; on destruction it first takes itself out of the
 * shared file system.
 */
#include "resource/FileSys_Directory.h"

#include "core/FileInterface.h"
#include "resource/FileSysBase.h"
#include "resource/FileSysHooks.h"

namespace {

String LowerCopy(const String& text) {
    String lower(text);
    lower.ToLower();
    return lower;
}

} // namespace

// Leaving the file system comes before deleting the children, so it no longer lists a parent whose
// subtree is half gone.
FileSys_Directory::~FileSys_Directory() {
    mbDying = true;
    ReleaseFromFileSystem();
    DeleteChildren();
}

// The current directory must never point at a dead directory. Home takes over when it is alive and
// not this one; otherwise nothing is current.
void FileSys_Directory::ReleaseFromFileSystem() {
    FileSysBase* fileSys = FileSysBase::Get();
    if (!fileSys)
        return;
    // Held to the end, so another thread that takes this mutex cannot see the directory half
    // removed.
    MutexLock lock(fileSys->GetMutex());
    if (fileSys->GetCurrentDirectory() == this) {
        FileSys_Directory* home = fileSys->GetLocationDirectory(FileSysBase::kLocationHome);
        if (!home || home == this || home->mbDying || !fileSys->SetCurrentDirectory(home))
            fileSys->SetCurrentDirectoryObject(nullptr);
    }
    // One directory may fill several slots, so the loop does not stop at the first match.
    for (int32_t slot = 0; slot < FileSysBase::kLocationCount; ++slot) {
        if (fileSys->GetLocationDirectory(slot) == this)
            fileSys->SetLocationDirectory(slot, nullptr);
    }
    fileSys->RemoveDirectory(this);
}

void FileSys_Directory::DeleteChildren() {
    // The child leaves the list before it is deleted, so the list never holds a dead pointer while
    // the child's destructor runs and deletes its own children.
    while (!mChildren.empty()) {
        FileSys_Directory* child = mChildren.front().Get();
        mChildren.pop_front();
        delete child;
    }
}

bool FileSys_Directory::Open(const String& path, bool scanSubDirectories, int32_t flags) {
    SetPath(path);
    // The disabled bit in the argument is ignored and the directory's own is kept, so reopening
    // does not enable a disabled directory.
    mFlags = (flags & ~kFlagDisabled) | (mFlags & kFlagDisabled);
    if (scanSubDirectories)
        ScanSubDirectories();
    // Repeated after the scan so that the children it added receive the flags too.
    SetFlags(flags);
    return true;
}

// The filter decides only whether this directory changes. A recursive call still visits the
// children of a directory that does not match, each tested against its own path.
void FileSys_Directory::SetDisabled(bool disabled, bool recursive, const String& pathFilter) {
    if (pathFilter.empty() || GetPath().ContainsIgnoreCase(pathFilter)) {
        if (disabled)
            mFlags |= kFlagDisabled;
        else
            mFlags &= ~kFlagDisabled;
    }
    if (!recursive)
        return;
    for (const Ptr<FileSys_Directory>& child : mChildren)
        child->SetDisabled(disabled, true, pathFilter);
}

void FileSys_Directory::AddChild(FileSys_Directory* child, bool atFront) {
    if (!child)
        return;
    if (atFront)
        mChildren.push_front(child);
    else
        mChildren.push_back(child);
}

// Compares lower-cased paths and inserts before the first child that is not smaller: with "a/" and
// "c/" present, "B/" lands between them, and an equal path goes ahead of the existing one. This
// gives a sorted list only if the list was sorted before. Null is accepted, as a hook may fail to
// make a directory.
void FileSys_Directory::AddChildSorted(FileSys_Directory* child) {
    if (!child)
        return;
    const String key = LowerCopy(child->GetPath());
    for (auto it = mChildren.begin(); it != mChildren.end(); ++it) {
        if (!(LowerCopy((*it)->GetPath()) < key)) {
            mChildren.insert(it, child);
            return;
        }
    }
    mChildren.push_back(child);
}

ResourceNameSet FileSys_Directory::GetChildPaths() const {
    ResourceNameSet paths;
    for (const Ptr<FileSys_Directory>& child : mChildren)
        paths.insert(child->GetPath());
    return paths;
}

void FileSys_Directory::MountArchives() {
    const FileSysHooks& hooks = GetFileSysHooks();
    if (hooks.mpMakeArchive || hooks.mpMakeZip) {
        // The zip hook receives only a bare name and resolves it against the working directory, so
        // this folder has to be current.
        MakeCurrent();
        // Names are gathered first and mounted afterwards, so the child list does not change while
        // the file search is running. Those already mounted are skipped, which lets this be called
        // again.
        ResourceNameSet archives;
        if (hooks.mpMakeArchive) {
            for (String name = FindFirstFile("*.qvarch"); !name.empty(); name = FindNextFile("*.qvarch")) {
                if (!IsMounted(name))
                    archives.insert(name);
            }
        }
        ResourceNameSet zips;
        if (hooks.mpMakeZip) {
            for (String name = FindFirstFile("*.zip"); !name.empty(); name = FindNextFile("*.zip")) {
                if (!IsMounted(name))
                    zips.insert(name);
            }
        }
        for (const String& name : archives)
            AddChildSorted(hooks.mpMakeArchive(GetPath() + name, GetLocationKind()));
        for (const String& name : zips)
            AddChildSorted(hooks.mpMakeZip(name, GetLocationKind()));
    }
    // Sub-folders as well as the new archives.
    for (const Ptr<FileSys_Directory>& child : mChildren)
        child->MountArchives();
}

// Archives answer their file path and '\' as their path; a zip opened by bare name may keep that.
bool FileSys_Directory::IsMounted(const String& fileName) {
    const String path = GetPath() + fileName;
    // For "a.zip" in "Pack/" this tries "Pack/a.zip\", "Pack/a.zip", "a.zip" and "a.zip\" in turn.
    return FindDirectoryForPath(path + "\\") || FindDirectoryForPath(path) || FindDirectoryForPath(fileName) ||
           FindDirectoryForPath(fileName + "\\");
}

void FileSys_Directory::UnmountChildren() {
    const FileSysHooks& hooks = GetFileSysHooks();
    while (!mChildren.empty()) {
        FileSys_Directory* child = mChildren.front().Get();
        if (hooks.mpUnloadResource) {
            // The names can only come from the living child, so its cached objects are unloaded
            // before it is deleted.
            ResourceNameSet names;
            child->GetResourceNames(names, "*.*");
            for (const String& name : names)
                hooks.mpUnloadResource(name);
        }
        mChildren.pop_front();
        delete child;
    }
}

void FileSys_Directory::ReopenFiles() {
    for (const Ptr<FileSys_Directory>& child : mChildren)
        child->ReopenFiles();
}

// The file is deleted even when closing it fails, so the caller must drop the pointer whatever the
// answer; false also stands for a null file.
bool FileSys_Directory::CloseFile(FileInterface* file) {
    if (!file)
        return false;
    const bool closed = file->Close();
    delete file;
    return closed;
}

void FileSys_Directory::GetResourceNames(ResourceNameSet& names, const String& pattern) {
    if (IsDisabled())
        return;
    for (String name = FindFirstFile(pattern); !name.empty(); name = FindNextFile(pattern))
        names.insert(LowerCopy(name).GetFileName());
    for (const Ptr<FileSys_Directory>& child : mChildren)
        child->GetResourceNames(names, pattern);
}

void FileSys_Directory::CollectResourceLocations(ResourceLocationMap& locations, const String& pattern) {
    if (IsDisabled())
        return;
    for (String name = FindFirstFile(pattern); !name.empty(); name = FindNextFile(pattern)) {
        const String lower = LowerCopy(name);
        // An entry already present is kept, so this directory wins over its children and an
        // earlier child over a later one.
        locations.emplace(lower.GetFileName(), GetPath() + lower);
    }
    for (const Ptr<FileSys_Directory>& child : mChildren)
        child->CollectResourceLocations(locations, pattern);
}

// Depth first, and the first holder wins. A hit below this directory also makes the holder current
// in the file system, while a hit in this directory itself leaves the current one alone.
FileSys_Directory* FileSys_Directory::FindDirectoryContaining(const String& name) {
    if (IsDisabled())
        return nullptr;
    if (HasResource(name))
        return this;
    for (const Ptr<FileSys_Directory>& child : mChildren) {
        FileSys_Directory* found = child->FindDirectoryContaining(name);
        if (!found)
            continue;
        if (FileSysBase* fileSys = FileSysBase::Get())
            fileSys->SetCurrentDirectory(found);
        return found;
    }
    return nullptr;
}

// Unlike CollectResourceLocations, this keeps every directory that has the name, and the key keeps
// whatever folder part the name carries.
void FileSys_Directory::CollectAllResourceLocations(ResourceLocationSetMap& locations, const String& pattern) {
    if (IsDisabled())
        return;
    for (String name = FindFirstFile(pattern); !name.empty(); name = FindNextFile(pattern))
        locations[LowerCopy(name)].insert(GetOwnPath());
    for (const Ptr<FileSys_Directory>& child : mChildren)
        child->CollectAllResourceLocations(locations, pattern);
}

// A directory that has the resource ends the search of its branch: it adds one path and its
// children are not asked. Otherwise the children's counts are summed, so two children with the
// file give 2. The disabled flag is not tested here.
int32_t FileSys_Directory::FindDirectoriesContaining(const String& name, ResourcePathArray& paths) {
    if (HasResource(name)) {
        paths.push_back(GetOwnPath());
        return 1;
    }
    int32_t count = 0;
    for (const Ptr<FileSys_Directory>& child : mChildren)
        count += child->FindDirectoriesContaining(name, paths);
    return count;
}

// On failure the name is untouched. The lookup can change the current directory, as described at
// FindDirectoryContaining.
bool FileSys_Directory::CompleteName(String& name) {
    FileSys_Directory* holder = FindDirectoryContaining(name);
    if (!holder)
        return false;
    name = holder->GetPath() + name;
    return true;
}

// Each directory in the subtree keeps its own disabled bit; the other bits are replaced.
void FileSys_Directory::SetFlags(int32_t flags) {
    mFlags = (flags & ~kFlagDisabled) | (mFlags & kFlagDisabled);
    for (const Ptr<FileSys_Directory>& child : mChildren)
        child->SetFlags(flags);
}

// The order of the tests matters when several bits are set: kinds 2 and 4 together answer 2. No
// bit at all means 1.
int32_t FileSys_Directory::GetLocationKind() const {
    if (mFlags & kFlagLocationKind2)
        return 2;
    if (mFlags & kFlagLocationKind4)
        return 4;
    if (mFlags & kFlagLocationKind64)
        return 64;
    return 1;
}

bool FileSys_Directory::ShouldRetryOpen() const {
    FileSysBase* fileSys = FileSysBase::Get();
    if (!fileSys)
        return false;
    if (mFlags & kFlagLocationKind2)
        return fileSys->ShouldRetryOpenKind2();
    if (mFlags & kFlagLocationKind4)
        return fileSys->ShouldRetryOpenKind4();
    // Kinds 64 and 1 are never retried.
    return false;
}
