/*
 * Forms a tree of directories in which a name is looked for in a node itself before its children,
 * while listings and flags pass down recursively. A disabled node hides its whole subtree from
 * FindDirectoryContaining and from the name listings. MountArchives turns files that match
 * registered patterns into child directories, and UnmountChildren deletes the children after
 * asking the object cache to unload their resources. Each node owns its children: a dying one
 * first detaches itself from FileSysBase, then deletes them.
 */
#include "meta/resource/FileSys_Directory.h"

#include "core/FileInterface.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/ObjectCache.h"

#include <cstring>

namespace {

// Keeps the pattern pointer without copying the text, so the string must live as long as its
// registration.
struct MountableKind {
    const char* mpPattern = nullptr;
    FileSys_Directory::MountableKindFactory mpFactory = nullptr;
};

constexpr int32_t kMaxMountableKinds = 4;
MountableKind gMountableKinds[kMaxMountableKinds];
// Entries from 0 up to this count are valid and have no gaps between them.
int32_t gMountableKindCount = 0;

String LowerCopy(const String& text) {
    String lower(text);
    lower.ToLower();
    return lower;
}

} // namespace

FileSys_Directory::~FileSys_Directory() {
    // Set before anything else, so the fallback to home in ReleaseFromFileSystem cannot choose a
    // directory that is already being destroyed.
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
    MutexLock lock(fileSys->GetMutex());
    if (fileSys->GetCurrentDirectory() == this) {
        FileSys_Directory* home = fileSys->GetLocationDirectory(FileSysBase::kLocationHome);
        if (!home || home == this || home->mbDying || !fileSys->SetCurrentDirectory(home))
            fileSys->SetCurrentDirectoryObject(nullptr);
    }
    // One directory may fill several slots, so the loop goes on after a match.
    for (int32_t slot = 0; slot < FileSysBase::kLocationCount; ++slot) {
        if (fileSys->GetLocationDirectory(slot) == this)
            fileSys->SetLocationDirectory(slot, nullptr);
    }
    fileSys->RemoveDirectory(this);
}

void FileSys_Directory::DeleteChildren() {
    while (!mChildren.empty()) {
        FileSys_Directory* child = mChildren.front().Get();
        // The child leaves the list before it is deleted, so the list holds no dead directory
        // while the child's destructor runs.
        mChildren.pop_front();
        delete child;
    }
}

bool FileSys_Directory::Open(const String& path, bool scanSubDirectories, int32_t flags) {
    SetPath(path);
    // Stored before the scan so that ScanSubDirectories already sees the new flags. The disabled
    // bit comes from the directory's present state and not from the argument.
    mFlags = (flags & ~kFlagDisabled) | (mFlags & kFlagDisabled);
    if (scanSubDirectories)
        ScanSubDirectories();
    // Passes the flags down to the children, including any that the scan added.
    SetFlags(flags);
    return true;
}

void FileSys_Directory::SetDisabled(bool disabled, bool recursive, const String& pathFilter) {
    // The filter decides only whether this directory changes. With recursive set, the children are
    // visited even when this path does not match.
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

void FileSys_Directory::AddChildSorted(FileSys_Directory* child) {
    if (!child)
        return;
    const String key = LowerCopy(child->GetPath());
    for (auto it = mChildren.begin(); it != mChildren.end(); ++it) {
        // Inserts before the first child whose lower-cased path is not smaller: "B" goes between
        // "a" and "c", and an equal path goes ahead of the one already there. This relies on the
        // list being sorted already, which AddChild does not ensure.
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

// The pattern text is the key. A known pattern gets the new factory, or is removed when the
// factory is null. An unknown one is appended, but ignored when the factory is null or all four
// entries are taken.
void FileSys_Directory::RegisterMountableKind(const char* pattern, MountableKindFactory factory) {
    for (int32_t i = 0; i < gMountableKindCount; ++i) {
        if (std::strcmp(gMountableKinds[i].mpPattern, pattern) != 0)
            continue;
        if (factory) {
            gMountableKinds[i].mpFactory = factory;
        } else {
            // Closes the gap and keeps the order: removing entry 1 of 3 moves entry 2 to 1 and
            // leaves a count of 2.
            for (int32_t j = i + 1; j < gMountableKindCount; ++j)
                gMountableKinds[j - 1] = gMountableKinds[j];
            --gMountableKindCount;
        }
        return;
    }
    if (factory && gMountableKindCount < kMaxMountableKinds)
        gMountableKinds[gMountableKindCount++] = {pattern, factory};
}

void FileSys_Directory::ClearMountableKinds() { gMountableKindCount = 0; }

// Every kind's names are listed before any child is made: a new child must not join the listing.
void FileSys_Directory::MountArchives() {
    const int32_t kindCount = gMountableKindCount;
    if (kindCount > 0) {
        const MountableKind* kinds = gMountableKinds;
        MakeCurrent();
        ResourceNameSet found[kMaxMountableKinds];
        for (int32_t k = 0; k < kindCount; ++k) {
            const char* pattern = kinds[k].mpPattern;
            for (String name = FindFirstFile(pattern); !name.empty(); name = FindNextFile(pattern)) {
                // Leaving out archives that are already mounted lets MountArchives run again
                // without adding them twice.
                if (!IsMounted(name))
                    found[k].insert(name);
            }
        }
        for (int32_t k = 0; k < kindCount; ++k) {
            for (const String& name : found[k]) {
                // The new directory takes over this one's location kind. A null from the factory
                // skips that file, and the others are still mounted.
                if (FileSys_Directory* child = kinds[k].mpFactory(GetPath() + name, name, GetLocationKind()))
                    AddChildSorted(child);
            }
        }
    }
    // Sub-folders as well as the new archives.
    for (const Ptr<FileSys_Directory>& child : mChildren)
        child->MountArchives();
}

// Archives answer their file path and '\' as their path; a zip opened by bare name may keep that.
bool FileSys_Directory::IsMounted(const String& fileName) {
    const String path = GetPath() + fileName;
    // For path "Data\" and file "a.qvarch" this tries "Data\a.qvarch\", "Data\a.qvarch",
    // "a.qvarch" and "a.qvarch\", each in this directory and its descendants.
    return FindDirectoryForPath(path + "\\") || FindDirectoryForPath(path) || FindDirectoryForPath(fileName) ||
           FindDirectoryForPath(fileName + "\\");
}

// Removes every child, plain sub-folders as well as archives.
void FileSys_Directory::UnmountChildren() {
    while (!mChildren.empty()) {
        FileSys_Directory* child = mChildren.front().Get();
        if (ObjectCache* cache = ObjectCache::Get()) {
            ResourceNameSet names;
            // The names come from the child's own listing, so they must be gathered before it is
            // deleted. A disabled child lists nothing, so nothing is unloaded for it.
            child->GetResourceNames(names, "*.*");
            for (const String& name : names)
                cache->UnloadUnprotected(name);
        }
        mChildren.pop_front();
        delete child;
    }
}

void FileSys_Directory::ReopenFiles() {
    for (const Ptr<FileSys_Directory>& child : mChildren)
        child->ReopenFiles();
}

bool FileSys_Directory::CloseFile(FileInterface* file) {
    if (!file)
        return false;
    const bool closed = file->Close();
    // Deletes the file even when Close fails; the result reports only the close.
    delete file;
    return closed;
}

void FileSys_Directory::GetResourceNames(ResourceNameSet& names, const String& pattern) {
    if (IsDisabled())
        return;
    // This directory's listing runs to its end before any child starts its own.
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
        // Only the file name is lower-cased, not the directory path: "A.prop" in "Data/" gives the
        // key "a.prop" and the location "Data/a.prop".
        locations.emplace(lower.GetFileName(), GetPath() + lower);
    }
    for (const Ptr<FileSys_Directory>& child : mChildren)
        child->CollectResourceLocations(locations, pattern);
}

FileSys_Directory* FileSys_Directory::FindDirectoryContaining(const String& name) {
    if (IsDisabled())
        return nullptr;
    if (HasResource(name))
        return this;
    for (const Ptr<FileSys_Directory>& child : mChildren) {
        FileSys_Directory* found = child->FindDirectoryContaining(name);
        if (!found)
            continue;
        // Only a hit in a child moves the current directory; a directory that holds the name
        // itself is returned without this call. In a deep tree, each level on the way back up
        // repeats it for the same directory.
        if (FileSysBase* fileSys = FileSysBase::Get())
            fileSys->SetCurrentDirectory(found);
        return found;
    }
    return nullptr;
}

void FileSys_Directory::CollectAllResourceLocations(ResourceLocationSetMap& locations, const String& pattern) {
    if (IsDisabled())
        return;
    for (String name = FindFirstFile(pattern); !name.empty(); name = FindNextFile(pattern))
        locations[LowerCopy(name)].insert(GetOwnPath());
    for (const Ptr<FileSys_Directory>& child : mChildren)
        child->CollectAllResourceLocations(locations, pattern);
}

int32_t FileSys_Directory::FindDirectoriesContaining(const String& name, ResourcePathArray& paths) {
    // A hit ends the search of this branch, so holders further down are not added. If only two
    // children hold the name the result is 2; if this directory holds it too, the result is 1.
    if (HasResource(name)) {
        paths.push_back(GetOwnPath());
        return 1;
    }
    int32_t count = 0;
    for (const Ptr<FileSys_Directory>& child : mChildren)
        count += child->FindDirectoriesContaining(name, paths);
    return count;
}

bool FileSys_Directory::CompleteName(String& name) {
    FileSys_Directory* holder = FindDirectoryContaining(name);
    if (!holder)
        return false;
    // A holder with path "Data/" turns "a.prop" into "Data/a.prop". Without a holder the name
    // stays unchanged.
    name = holder->GetPath() + name;
    return true;
}

void FileSys_Directory::SetFlags(int32_t flags) {
    // Each directory keeps its own disabled bit, so this call can neither enable nor disable one;
    // only SetDisabled does that here.
    mFlags = (flags & ~kFlagDisabled) | (mFlags & kFlagDisabled);
    for (const Ptr<FileSys_Directory>& child : mChildren)
        child->SetFlags(flags);
}

// The order of the tests settles mixed flags: home wins over user, and user over unassigned. With
// none of the three set, the answer is kFlagLocationOther.
int32_t FileSys_Directory::GetLocationKind() const {
    if (mFlags & kFlagLocationHome)
        return kFlagLocationHome;
    if (mFlags & kFlagLocationUser)
        return kFlagLocationUser;
    if (mFlags & kFlagLocationUnassigned)
        return kFlagLocationUnassigned;
    return kFlagLocationOther;
}

bool FileSys_Directory::ShouldRetryOpen() const {
    FileSysBase* fileSys = FileSysBase::Get();
    if (!fileSys)
        return false;
    // Home is tested before user, as in GetLocationKind, so a directory with both flags follows
    // the home rule.
    if (mFlags & kFlagLocationHome)
        return fileSys->ShouldRetryOpenInHome();
    if (mFlags & kFlagLocationUser)
        return fileSys->ShouldRetryOpenInUser();
    return false;
}
