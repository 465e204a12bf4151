/*
 * Serves a directory from a set of names in memory, so that path search, lookup and listing can be
 * tested without files on disk. Lookups by name go through GetResourceName, while a listing walks
 * a copy of the set. File contents are not kept: an opened file starts out new and its data is not
 * stored here.
 */
#pragma once
// An in-memory directory for tests of the base directory and the search list: a fixed set of file
// names, children like any directory, and a record of MakeCurrent calls.
#include "core/FileMemory.h"
#include "core/StringUtils.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"

#include <set>
#include <string>
#include <vector>

class FakeDirectory : public FileSys_Directory {
public:
    explicit FakeDirectory(const char* path, std::initializer_list<const char*> files = {}) {
        Open(path, false, 0);
        for (const char* file : files)
            mFiles.insert(file);
    }
    // The counter is shared by all instances and is not reset here, so a test should zero it or
    // compare with an earlier value.
    ~FakeDirectory() override { ++sDeleted; }

    bool MakeCurrent() override {
        ++mMakeCurrentCalls;
        if (FileSysBase* fileSys = FileSysBase::Get())
            fileSys->SetCurrentDirectoryObject(this);
        return true;
    }
    // The name is joined directly, so "a/" and "b" give "a/b/". Each call makes a new child, even
    // for a repeated name.
    FileSys_Directory* AddSubDirectory(const String& name) override {
        FakeDirectory* child = new FakeDirectory((GetPath() + name + "/").c_str());
        AddChild(child, false);
        return child;
    }
    // Compares whole paths, this directory first and then each child's subtree in depth.
    FileSys_Directory* FindDirectoryForPath(const String& path) override {
        if (path.empty())
            return nullptr;
        if (GetPath().EqualsIgnoreCase(path))
            return this;
        for (const Ptr<FileSys_Directory>& child : mChildren) {
            if (FileSys_Directory* found = child->FindDirectoryForPath(path))
                return found;
        }
        return nullptr;
    }
    String GetResourceName(Symbol key) override {
        for (const std::string& file : mFiles) {
            if (Symbol(file.c_str()) == key)
                return String(file.c_str());
        }
        return String();
    }
    bool HasResource(const String& name) override { return !GetResourceName(Symbol::FromString(name)).empty(); }
    // Only read mode needs a known name. Other modes succeed for any name and do not add it to
    // mFiles.
    FileInterface* OpenFile(const String& name, int32_t mode) override {
        if (IsDisabled() || (mode == FileInterface::kModeRead && !HasResource(name)))
            return nullptr;
        FileMemory* file = new FileMemory();
        file->SetName(GetPath() + name);
        return file;
    }
    bool CopyFile(const String&, const String&, FileSys_Directory*) override { return false; }
    bool RenameFile(const String&, const String&, FileSys_Directory*) override { return false; }
    // Erases by exact spelling, whereas lookups compare Symbols.
    bool DeleteFile(const String& name) override { return mFiles.erase(name.c_str()) > 0; }
    String FindFirstDirectory(const String&) override { return String(); }
    String FindNextDirectory(const String&) override { return String(); }
    String FindFirstFile(const String& pattern) override {
        if (IsDisabled())
            return String();
        // Listing from a copy lets a caller delete files between calls without disturbing the
        // position.
        mListing.assign(mFiles.begin(), mFiles.end());
        mListingAt = 0;
        return FindNextFile(pattern);
    }
    String FindNextFile(const String& pattern) override {
        while (!IsDisabled() && mListingAt < mListing.size()) {
            // The position moves on before the match is tested, so the next call resumes after the
            // name just returned.
            const std::string& name = mListing[mListingAt++];
            if (WildcardMatch(pattern.GetFileName().c_str(), name.c_str()))
                return String(name.c_str());
        }
        return String();
    }
    int32_t GetAccess(const String& name) override { return HasResource(name) ? 3 : 0; }
    bool SetAccess(const String&, int32_t) override { return true; }

    std::set<std::string> mFiles;
    int mMakeCurrentCalls = 0;
    static inline int sDeleted = 0;

private:
    std::vector<std::string> mListing;
    size_t mListingAt = 0;
};
