/*
 * Mirrors one device folder in memory: opening it builds a tree of child directories and an index
 * of its files, and name lookups then go to the index instead of the disk. Pattern listings do
 * read the disk, through a single open stream that file and folder searches share, so starting one
 * search ends the other. A First call opens the stream and hands over to its Next call, which
 * closes it when the entries run out.
 */
#include "meta/resource/DirectoryiPhone.h"

#include "core/ConsoleGuards.h"
#include "core/StringUtils.h"
#include "meta/resource/AtomicFileWriter.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/RelativeName.h"
#include "meta/resource/detail/DirectoryIndex.h"
#include "meta/resource/detail/FolderEntry.h"

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

} // namespace

DirectoryiPhone::DirectoryiPhone() = default;

DirectoryiPhone::~DirectoryiPhone() {
    CloseListing();
    delete mpIndex;
}

bool DirectoryiPhone::Open(const String& path, bool scanSubDirectories, int32_t flags) {
    CloseListing();
    String folder(path);
    // An empty path stays empty, since a lone '/' would name the root of the disk. BuildIndex
    // joins bare names straight onto mPath, so the separator has to be there before the base class
    // gets the path.
    if (!folder.empty() && !IsSeparator(folder.back()))
        folder += '/';
    FileSys_Directory::Open(folder, scanSubDirectories, flags);
    return BuildIndex();
}

// Lists the folder directly rather than through FindFirstFile, so a disabled folder still knows
// its files when it is enabled again.
bool DirectoryiPhone::BuildIndex() {
    // Opening again starts from an empty index, so files gone from the disk are forgotten. If the
    // folder then cannot be listed, the index stays empty.
    if (mpIndex)
        mpIndex->Clear();
    DIR* listing = opendir(ToPosixPath(mPath).c_str());
    if (!listing) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "folder \"%s\": cannot be listed", mPath.c_str());
        return false;
    }
    while (const dirent* entry = readdir(listing)) {
        if (!AtomicFileWriter::IsTempName(entry->d_name) && GetFolderEntryKind(mPath, entry) == eFolderEntryFile)
            IndexName(entry->d_name, mPath + entry->d_name);
    }
    closedir(listing);
    return true;
}

void DirectoryiPhone::IndexName(const String& bareName, const String& realPath) {
    if (!mpIndex)
        mpIndex = new DirectoryIndex();
    mpIndex->Insert(Symbol::FromString(bareName), realPath);
}

const String* DirectoryiPhone::FindIndexed(Symbol key) const { return mpIndex ? mpIndex->Find(key) : nullptr; }

void DirectoryiPhone::EraseIndexed(const String& bareName) {
    if (mpIndex && !bareName.empty())
        mpIndex->Erase(Symbol::FromString(bareName));
}

int32_t DirectoryiPhone::GetIndexedCount() const { return mpIndex ? mpIndex->GetCount() : 0; }

bool DirectoryiPhone::MakeCurrent() {
    // The file system is told of the new current directory only after chdir succeeds, so a failure
    // leaves its record as it was.
    if (mPath.empty() || chdir(ToPosixPath(mPath).c_str()) != 0)
        return false;
    if (FileSysBase* fileSys = FileSysBase::Get())
        fileSys->SetCurrentDirectoryObject(this);
    return true;
}

void DirectoryiPhone::ScanSubDirectories() {
    // A folder at depth 32 is itself opened and indexed, but its sub-folders are not looked at.
    QV_GUARD_VOID_CAT(mDepth < kMaxScanDepth, kConsoleLevelWarning, kConsoleCategoryFileSystem,
                      "folder \"%s\": sub-folders deeper than %d not scanned", mPath.c_str(), kMaxScanDepth);
    MakeCurrent();
    DIR* listing = opendir(ToPosixPath(mPath).c_str());
    if (!listing)
        return;
    // The names are gathered and the stream closed before any child is opened, so the recursion
    // does not hold one open stream per level. The map also makes the order of children
    // independent of readdir, and of two paths that differ only in case it keeps the first one
    // listed.
    std::map<String, String> folders; // lower-cased path -> listed path
    while (const dirent* entry = readdir(listing)) {
        // The test on '.' also drops "." and "..", which would lead the scan back into this folder
        // or up to its parent.
        if (entry->d_name[0] == '.' || GetFolderEntryKind(mPath, entry) != eFolderEntryFolder)
            continue;
        String listed = GetOwnPath() + entry->d_name + "/";
        String key(listed);
        folders.emplace(std::move(key.ToLower()), std::move(listed));
    }
    closedir(listing);
    for (const auto& [key, listed] : folders) {
        // A folder opened again keeps the children it has.
        bool known = false;
        for (const Ptr<FileSys_Directory>& child : mChildren)
            known = known || child->GetPath().EqualsIgnoreCase(listed);
        if (known)
            continue;
        DirectoryiPhone* child = new DirectoryiPhone();
        // Set before Open, because Open scans the child's own sub-folders and that scan checks the
        // depth.
        child->mDepth = mDepth + 1;
        child->Open(listed, true, mFlags);
        AddChild(child, false);
    }
}

FileSys_Directory* DirectoryiPhone::AddSubDirectory(const String& name) {
    String relative;
    if (!NormalizeRelativeName(name, relative, "AddSubDirectory"))
        return nullptr;
    const String path = mPath + relative + "/";
    MakeCurrent();
    // The result is not checked here because a folder that already exists is fine; the stat below
    // decides. Only the last part is made, so "a/b" fails there when "a" does not exist.
    mkdir(ToPosixPath(path).c_str(), 0700);
    // Looked up after mkdir, so a known child whose folder was removed from the disk gets it back.
    if (FileSys_Directory* known = FindDirectoryForPath(path))
        return known;
    struct stat info;
    QV_GUARD_CAT(stat(ToPosixPath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode), nullptr, kConsoleLevelError,
                 kConsoleCategoryFileSystem, "folder \"%s\": cannot be made", path.c_str());
    DirectoryiPhone* child = new DirectoryiPhone();
    child->mDepth = mDepth + 1;
    child->Open(path, true, 0);
    // The new child takes over this folder's disabled state and location kind, so it behaves like
    // the rest of the tree it joins.
    child->SetDisabled(IsDisabled(), true, String());
    child->SetFlags(GetLocationKind());
    AddChild(child, false);
    return child;
}

FileSys_Directory* DirectoryiPhone::FindDirectoryForPath(const String& path) {
    if (path.empty())
        return nullptr;
    // The whole path is compared, final '/' included: a folder held as "/data/sub/" is not found
    // by "/data/sub". Children are searched depth first and the first match wins.
    if (mPath.EqualsIgnoreCase(path))
        return this;
    for (const Ptr<FileSys_Directory>& child : mChildren) {
        if (FileSys_Directory* found = child->FindDirectoryForPath(path))
            return found;
    }
    return nullptr;
}

void DirectoryiPhone::DeleteAllFiles() {
    DeleteChildren();
    // All names are collected before the first delete, because removing entries while readdir
    // walks the folder may upset the walk. A disabled folder lists nothing, so only its children
    // are handled.
    ResourceNameSet names;
    for (String name = FindFirstFile("*"); !name.empty(); name = FindNextFile("*"))
        names.insert(name);
    for (const String& name : names)
        DeleteFile(name);
    ResetIteration();
}

String DirectoryiPhone::GetResourceName(Symbol key) {
    const String* path = FindIndexed(key);
    // Gives the file name as spelled on the disk, whatever the case of the name the key was made
    // from.
    return path ? path->GetFileName() : String();
}

bool DirectoryiPhone::HasResource(const String& name) { return FindIndexed(Symbol::FromString(name)) != nullptr; }

// ---------------------------------------------------------------------------------------------------
// Listings

bool DirectoryiPhone::OpenListing(const String& pattern) {
    CloseListing();
    if (IsDisabled())
        return false;
    // A folder part lists that sub-folder of this directory. It passes the name rule (no root, no
    // "..", no empty part), so a listing never leaves the directory and never depends on the
    // process working directory.
    String folder = mPath;
    if (pattern.HasPathSeparator()) {
        String part = pattern.GetPath();
        part.pop_back(); // the separator itself
        String sub;
        if (!NormalizeRelativeName(part, sub, "list folder"))
            return false;
        if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
            folder += '/';
        folder += sub;
    }
    folder.BackslashesToSlashes();
    mpListing = opendir(folder.c_str());
    if (!mpListing)
        return false;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    // Kept for the Next calls, which need the folder of an entry to tell files from folders.
    mListingPath = folder;
    return true;
}

void DirectoryiPhone::CloseListing() {
    if (mpListing)
        closedir(mpListing);
    mpListing = nullptr;
    mListingPath.clear();
}

String DirectoryiPhone::FindFirstDirectory(const String& pattern) {
    return OpenListing(pattern) ? FindNextDirectory(pattern) : String();
}

String DirectoryiPhone::FindNextDirectory(const String& pattern) {
    if (IsDisabled() || !mpListing)
        return String();
    while (const dirent* entry = readdir(mpListing)) {
        if (entry->d_name[0] != '.' && GetFolderEntryKind(mListingPath, entry) == eFolderEntryFolder)
            return GetOwnPath() + entry->d_name + "/";
    }
    // With the stream closed, further calls return the empty String until a First call opens a new
    // one.
    CloseListing();
    return String();
}

String DirectoryiPhone::FindFirstFile(const String& pattern) {
    return OpenListing(pattern) ? FindNextFile(pattern) : String();
}

String DirectoryiPhone::FindNextFile(const String& pattern) {
    // Checked on each call, so disabling the folder in the middle of a search ends its results at
    // once.
    if (IsDisabled() || !mpListing)
        return String();
    // The stream already stands in the folder the pattern names, so only the file part is compared
    // with the bare entry names.
    const String filePattern = pattern.GetFileName();
    while (const dirent* entry = readdir(mpListing)) {
        if (!AtomicFileWriter::IsTempName(entry->d_name) &&
            GetFolderEntryKind(mListingPath, entry) == eFolderEntryFile &&
            WildcardMatch(filePattern.c_str(), entry->d_name))
            return String(entry->d_name);
    }
    CloseListing();
    return String();
}
