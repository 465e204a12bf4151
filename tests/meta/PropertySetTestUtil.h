#pragma once
// A home folder under mkdtemp in the search list, an object cache, and writers and readers of
// ".prop" files through the engine's own stream code.
#include "common/ConsoleCapture.h"
#include "core/String.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "resource/TempTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

namespace prop_test {

inline uint32_t HugeBudget() { return 1u << 30; }
inline uint32_t NothingInUse() { return 0; }

// Writes a set as a stream file (the engine's variant) under the home folder; the close's result.
inline bool WriteSetFile(const std::string& path, PropertySet& set, uint32_t magic = kMetaMagicSymbolB) {
    MetaStream stream;
    if (!stream.Open(String(path.c_str()), MetaStream::eModeWrite))
        return false;
    stream.SetWriteMagic(magic);
    PerformMetaOperation(&set, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    return stream.Close() == 1;
}

// Reads a set from a stream file into the given set; the serialise answer (-1 when it cannot open).
inline int32_t ReadSetFile(const std::string& name, PropertySet& set, bool* error = nullptr) {
    MetaStream stream;
    if (!stream.Open(String(name.c_str()), MetaStream::eModeRead)) {
        if (error)
            *error = stream.HasError();
        return -1;
    }
    int32_t answer = PerformMetaOperation(&set, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    if (error)
        *error = stream.HasError();
    stream.Close();
    return answer;
}

class PropertySetFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ObjectCache::SetHeapFiguresForTests(&HugeBudget, &NothingInUse);
        GetTypeDescription<PropertySet>();
        mpFileSystem = std::make_unique<FileSysBase>();
        mTree.MakeFolder("home");
        ASSERT_TRUE(mHome.Open(String(mTree.Path("home/").c_str()), false, FileSys_Directory::kFlagLocationUser));
        mpFileSystem->SetLocationDirectory(FileSysBase::kLocationHome, &mHome);
        mpFileSystem->AddDirectory(&mHome, true);
        mpCache = std::make_unique<ObjectCache>();
    }
    void TearDown() override {
        if (HasFailure()) {
            for (const CapturedLine& line : mConsole.Lines())
                std::printf("console [%d %s] %s\n", line.mLevel, line.Category().c_str(), line.mText.c_str());
        }
        PropertySet::ProcessPendingCallbacks();
        mpCache.reset();
        HandleObjectInfo::DeleteUnreferenced();
        mpFileSystem->SetLocationDirectory(FileSysBase::kLocationHome, nullptr);
        mpFileSystem->RemoveDirectory(&mHome);
        mpFileSystem.reset();
        ObjectCache::SetHeapFiguresForTests(nullptr, nullptr);
    }

    std::string HomePath(const std::string& name) const { return mTree.Path("home/" + name); }
    bool Write(const std::string& name, PropertySet& set, uint32_t magic = kMetaMagicSymbolB) {
        return WriteSetFile(HomePath(name), set, magic);
    }
    std::string Bytes(const std::string& name) const { return mTree.ReadFile("home/" + name); }

    // A new cache: every set loaded so far goes (no handle may be held across the call).
    void ResetCache() {
        PropertySet::ProcessPendingCallbacks();
        mpCache.reset();
        HandleObjectInfo::DeleteUnreferenced();
        mpCache = std::make_unique<ObjectCache>();
    }

    // Writes a file for the set made by `fill`, with parents named by the cache; a parent that has
    // no file yet gets an empty one first. The cache is reset afterwards.
    template <class Fill>
    void MakeFile(const std::string& name, std::initializer_list<const char*> parents, Fill fill,
                  uint32_t magic = kMetaMagicSymbolB) {
        {
            PropertySet set;
            for (const char* parent : parents) {
                if (mTree.ReadFile(std::string("home/") + parent) == "<missing>") {
                    PropertySet empty;
                    ASSERT_TRUE(Write(parent, empty));
                }
                ASSERT_TRUE(set.AddParent(Handle<PropertySet>(parent), false)) << parent;
            }
            fill(set);
            ASSERT_TRUE(Write(name, set, magic)) << name;
        }
        ResetCache();
    }

    ConsoleCapture mConsole;
    TempTree mTree;
    std::unique_ptr<FileSysBase> mpFileSystem;
    DirectoryiPhone mHome;
    std::unique_ptr<ObjectCache> mpCache;
};

} // namespace prop_test
