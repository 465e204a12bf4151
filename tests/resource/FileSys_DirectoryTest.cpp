/*
 * Checks a tree of directories in memory: lookup, listing, disabling, flags, sorted insertion,
 * mounting archives and deletion. FakeDirectory stands in for real folders, so the file names are
 * given by hand. Lookups start at home, try its own files and then its children in order, and
 * report a child hit to the shared FileSysBase as the new current directory. Mountable kinds are
 * also shared by all directories, so tests that register them clear them first.
 */
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "FakeDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> ChildPaths(const FileSys_Directory& directory) {
    std::vector<std::string> paths;
    for (const Ptr<FileSys_Directory>& child : directory.GetChildren())
        paths.push_back(child->GetPath().c_str());
    return paths;
}

// home/ holds "a.prop"; its children sub/ (with grand/) and other/.
class FileSys_DirectoryTest : public ::testing::Test {
protected:
    // Overlapping names show who wins: shared.prop is in home and English, sub.prop in English and
    // french. Grand2.PROP is in mixed case to show that listings lower it. Only home is put in the
    // search list; the others are reached through it.
    FileSys_DirectoryTest() {
        mpHome = new FakeDirectory("home/", {"a.prop", "shared.prop"});
        mpSub = new FakeDirectory("home/English/", {"shared.prop", "sub.prop"});
        mpGrand = new FakeDirectory("home/English/deep/", {"grand.prop", "Grand2.PROP"});
        mpOther = new FakeDirectory("home/french/", {"sub.prop", "other.prop"});
        mpHome->AddChild(mpSub, false);
        mpHome->AddChild(mpOther, false);
        mpSub->AddChild(mpGrand, false);
        mFileSys.AddDirectory(mpHome, true);
    }
    // Deleting home deletes its children too. This runs before mFileSys is destroyed, so the dying
    // directories can still take themselves out of it. A test that deletes home itself must set
    // mpHome to null.
    ~FileSys_DirectoryTest() override { delete mpHome; }

    FileSysBase mFileSys;
    FakeDirectory* mpHome;
    FakeDirectory* mpSub;
    FakeDirectory* mpGrand;
    FakeDirectory* mpOther;
};

TEST_F(FileSys_DirectoryTest, OwnFilesWinAndOnlyAChildHitChangesTheCurrentDirectory) {
    mFileSys.SetCurrentDirectoryObject(mpOther);
    EXPECT_EQ(mpHome->FindDirectoryContaining("SHARED.prop"), mpHome);
    EXPECT_EQ(mFileSys.GetCurrentDirectory(), mpOther) << "a hit in the directory itself";
    EXPECT_EQ(mpHome->FindDirectoryContaining("grand.prop"), mpGrand);
    EXPECT_EQ(mFileSys.GetCurrentDirectory(), mpGrand);
    // English and french both hold sub.prop; English was added first and wins.
    EXPECT_EQ(mpHome->FindDirectoryContaining("sub.prop"), mpSub) << "children in list order";
    EXPECT_EQ(mpHome->FindDirectoryContaining("none"), nullptr);
}

TEST_F(FileSys_DirectoryTest, DisabledTreesAreSkipped) {
    // The second argument carries the change down to the children. Disabling with it and then
    // enabling without it leaves home alone enabled.
    mpHome->SetDisabled(true, true, String());
    mpHome->SetDisabled(false, false, String());
    EXPECT_FALSE(mpHome->IsDisabled());
    EXPECT_TRUE(mpSub->IsDisabled() && mpGrand->IsDisabled() && mpOther->IsDisabled());
    EXPECT_EQ(mpHome->FindDirectoryContaining("a.prop"), mpHome);
    // Its parent is disabled, so the search does not go down to the holder.
    EXPECT_EQ(mpHome->FindDirectoryContaining("grand.prop"), nullptr);
    ResourceNameSet names;
    mpHome->GetResourceNames(names, "*.prop");
    EXPECT_EQ(names, (ResourceNameSet{"a.prop", "shared.prop"}));

    // FindDirectoriesContaining does not consult the disabled bit.
    ResourcePathArray paths;
    EXPECT_EQ(mpHome->FindDirectoriesContaining("sub.prop", paths), 2);
    EXPECT_EQ(paths, (ResourcePathArray{"home/English/", "home/french/"}));

    // A filter enables exactly the directories whose path contains it, in any case.
    mpHome->SetDisabled(false, true, "ENGLISH");
    EXPECT_FALSE(mpSub->IsDisabled());
    EXPECT_FALSE(mpGrand->IsDisabled());
    EXPECT_TRUE(mpOther->IsDisabled());
    EXPECT_EQ(mpHome->FindDirectoryContaining("grand.prop"), mpGrand);
}

TEST_F(FileSys_DirectoryTest, ListingsCollectLowerCasedNamesFirstHolderWins) {
    ResourceNameSet names;
    mpHome->GetResourceNames(names, "*.*");
    EXPECT_EQ(names, (ResourceNameSet{"a.prop", "grand.prop", "grand2.prop", "other.prop", "shared.prop", "sub.prop"}));

    ResourceLocationMap first;
    // Maps each lower-cased name to the full path of its first holder. shared.prop resolves to
    // home, before English. The directory part keeps its case, only the file name is lowered:
    // "home/English/deep/" plus "grand2.prop".
    mpHome->CollectResourceLocations(first, "*.prop");
    EXPECT_EQ(first["shared.prop"], "home/shared.prop");
    EXPECT_EQ(first["sub.prop"], "home/English/sub.prop");
    EXPECT_EQ(first["grand2.prop"], "home/English/deep/grand2.prop");

    ResourceLocationSetMap all;
    mpHome->CollectAllResourceLocations(all, "*.prop");
    // Here every holder is kept, and the values are directory paths without the file name.
    EXPECT_EQ(all["sub.prop"], (std::set<String>{"home/English/", "home/french/"}));
}

TEST_F(FileSys_DirectoryTest, CompleteNamePrefixesTheHoldersPath) {
    String name("grand.prop");
    EXPECT_TRUE(mpHome->CompleteName(name));
    EXPECT_EQ(name, "home/English/deep/grand.prop");
    // On a miss the name must stay untouched, so the caller can still use or report it.
    String missing("nowhere.prop");
    EXPECT_FALSE(mpHome->CompleteName(missing));
    EXPECT_EQ(missing, "nowhere.prop");
}

TEST_F(FileSys_DirectoryTest, SortedChildrenFollowLowerCasedPaths) {
    FakeDirectory folder("f/");
    // Inserted in turn: B; a before B; sub at the end; A.QVARCH equals a.qvarch when lowered and
    // goes before it; Zeta last. A byte comparison would put the capitals B and Zeta ahead of a
    // and sub.
    const char* paths[] = {"f/B.qvarch\\", "f/a.qvarch\\", "f/sub/", "f/A.QVARCH\\", "f/Zeta/"};
    std::vector<FakeDirectory*> made;
    for (const char* path : paths) {
        made.push_back(new FakeDirectory(path));
        folder.AddChildSorted(made.back());
    }
    EXPECT_EQ(ChildPaths(folder),
              (std::vector<std::string>{"f/A.QVARCH\\", "f/a.qvarch\\", "f/B.qvarch\\", "f/sub/", "f/Zeta/"}));
    // An equal path goes before the one there.
    EXPECT_EQ(folder.GetChildren().front().Get(), made[3]);
}

TEST_F(FileSys_DirectoryTest, FlagsReachChildrenAndKeepTheDisabledBit) {
    mpSub->SetDisabled(true, false, String());
    // The new flags pass through English to deep, and replace the old ones except for the disabled
    // bit, which each directory keeps for itself.
    mpHome->SetFlags(FileSys_Directory::kFlagLocationHome);
    EXPECT_EQ(mpGrand->GetLocationKind(), 2);
    EXPECT_TRUE(mpSub->IsDisabled());
    EXPECT_EQ(mpSub->GetFlags(), FileSys_Directory::kFlagLocationHome | FileSys_Directory::kFlagDisabled);
    // With both bits set, user is answered before unassigned. With no location bit at all the kind
    // is 1, not 0.
    mpHome->SetFlags(FileSys_Directory::kFlagLocationUser | FileSys_Directory::kFlagLocationUnassigned);
    EXPECT_EQ(mpHome->GetLocationKind(), 4);
    mpHome->SetFlags(FileSys_Directory::kFlagLocationUnassigned);
    EXPECT_EQ(mpHome->GetLocationKind(), 64);
    mpHome->SetFlags(0);
    EXPECT_EQ(mpHome->GetLocationKind(), 1);
    EXPECT_FALSE(mpHome->ShouldRetryOpen());
}

// Mountable kinds that make fake archives; counts what they made.
int sArchivesMade = 0;
// Builds the child's path from the archive's file path plus a backslash and gives it one file.
// Setting the flags to the kind lets the test see which location was passed down.
FileSys_Directory* MakeFakeArchive(const String& path, const String&, int32_t kind) {
    ++sArchivesMade;
    FakeDirectory* archive = new FakeDirectory((path + "\\").c_str(), {"packed.prop"});
    archive->SetFlags(kind);
    return archive;
}
// Uses the bare name as its path, with no folder, and does not count itself. Mounting a zip twice
// therefore shows only in the number of children.
FileSys_Directory* MakeFakeZip(const String&, const String& name, int32_t kind) {
    FakeDirectory* zip = new FakeDirectory(name.c_str());
    zip->SetFlags(kind);
    return zip;
}

TEST_F(FileSys_DirectoryTest, MountArchivesMountsEachArchiveOnceAndRecurses) {
    mpHome->mFiles.insert("B.qvarch");
    mpHome->mFiles.insert("a.qvarch");
    mpHome->mFiles.insert("pack.zip");
    mpGrand->mFiles.insert("deep.qvarch");
    mpHome->SetFlags(FileSys_Directory::kFlagLocationHome);

    // Without mountable kinds nothing is mounted, but every folder is still visited.
    FileSys_Directory::ClearMountableKinds();
    mpHome->MountArchives();
    EXPECT_EQ(mpHome->GetChildCount(), 2);

    FileSys_Directory::RegisterMountableKind("*.qvarch", &MakeFakeArchive);
    FileSys_Directory::RegisterMountableKind("*.zip", &MakeFakeZip);
    sArchivesMade = 0;
    mpHome->MountArchives();
    // Two folders, two archives and one zip make five children. They are sorted by lower-cased
    // path, so "home/a" and "home/b" precede "home/english/", and "pack.zip" comes last as its
    // path has no "home/".
    EXPECT_EQ(ChildPaths(*mpHome), (std::vector<std::string>{"home/a.qvarch\\", "home/B.qvarch\\", "home/English/",
                                                             "home/french/", "pack.zip"}));
    EXPECT_EQ(ChildPaths(*mpGrand), (std::vector<std::string>{"home/English/deep/deep.qvarch\\"}));
    // a and B in home plus deep.qvarch two levels down make three. The zip is not counted.
    EXPECT_EQ(sArchivesMade, 3);
    // The archive takes over home's location kind, 2.
    EXPECT_EQ(mpHome->GetChildren().front()->GetLocationKind(), 2);
    EXPECT_GT(mpGrand->mMakeCurrentCalls, 0);

    mpHome->MountArchives();
    EXPECT_EQ(sArchivesMade, 3) << "archives mounted again";
    EXPECT_EQ(mpHome->GetChildCount(), 5) << "zip mounted again";
    FileSys_Directory::ClearMountableKinds();
}

TEST_F(FileSys_DirectoryTest, MountableKindsAreReplacedAndRemovedByPattern) {
    mpHome->mFiles.insert("a.qvarch");
    FileSys_Directory::ClearMountableKinds();
    // If this maker were still used, the count below would stay 0, since MakeFakeZip does not
    // count.
    FileSys_Directory::RegisterMountableKind("*.qvarch", &MakeFakeZip);
    FileSys_Directory::RegisterMountableKind("*.qvarch", &MakeFakeArchive); // replaces the first
    sArchivesMade = 0;
    mpHome->MountArchives();
    EXPECT_EQ(sArchivesMade, 1);
    // A null maker removes the pattern. The new file b.qvarch would raise the count if the kind
    // were still registered.
    FileSys_Directory::RegisterMountableKind("*.qvarch", nullptr);
    mpHome->mFiles.insert("b.qvarch");
    mpHome->MountArchives();
    EXPECT_EQ(sArchivesMade, 1) << "a removed kind mounts nothing";
}

TEST_F(FileSys_DirectoryTest, UnmountChildrenDeletesThem) {
    // Without an object cache there is nothing to unload; the children still go.
    const int deletedBefore = FakeDirectory::sDeleted;
    mpHome->UnmountChildren();
    EXPECT_EQ(mpHome->GetChildCount(), 0);
    // English, deep and french: a child takes its own children with it. sDeleted is a running
    // total over all tests, so only the difference counts.
    EXPECT_EQ(FakeDirectory::sDeleted - deletedBefore, 3);
}

TEST_F(FileSys_DirectoryTest, DyingCurrentDirectoryHandsOverToHome) {
    mFileSys.SetLocationDirectory(FileSysBase::kLocationHome, mpHome);
    FakeDirectory* loose = new FakeDirectory("loose/");
    mFileSys.AddDirectory(loose, false);
    mFileSys.SetCurrentDirectory(loose);
    // The dying directory leaves the search list and, being current, passes that role to the
    // directory in the home slot. Home is then the only one listed.
    delete loose;
    EXPECT_EQ(mFileSys.GetCurrentDirectory(), mpHome);
    EXPECT_EQ(mFileSys.GetDirectoryCount(), 1);

    // A child current when its home dies leaves nothing current, and home leaves its slot.
    mFileSys.SetCurrentDirectory(mpGrand);
    delete mpHome;
    // Keeps the fixture's destructor from deleting home again.
    mpHome = nullptr;
    EXPECT_EQ(mFileSys.GetCurrentDirectory(), nullptr);
    EXPECT_EQ(mFileSys.GetLocationDirectory(FileSysBase::kLocationHome), nullptr);
    EXPECT_EQ(mFileSys.GetDirectoryCount(), 0);
}

TEST_F(FileSys_DirectoryTest, CloseFileClosesAndDeletes) {
    FileInterface* file = mpHome->OpenFile("a.prop", FileInterface::kModeRead);
    ASSERT_NE(file, nullptr);
    // The file is deleted by this call, so the pointer must not be used afterwards. Null is
    // accepted and answers false.
    EXPECT_TRUE(mpHome->CloseFile(file));
    EXPECT_FALSE(mpHome->CloseFile(nullptr));
}

} // namespace
