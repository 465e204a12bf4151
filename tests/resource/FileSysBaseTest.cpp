/*
 * Mounts a small folder tree on disk as at start-up, then checks how files are found, opened,
 * written, copied and listed by name. The fixture writes the tree first, each of its tests then
 * calls StartUp, and TearDown shuts the file system down before the owned directories are deleted.
 * Lookups walk one search list from front to back and share one current directory, which some of
 * them move. The two asynchronous tests need no tree: they post finished requests and let
 * callbacks record the deliveries in a static vector, one of them on a clock that moves only when
 * a callback moves it.
 */
#include "common/ConsoleCapture.h"
#include "core/AbsoluteClock.h"
#include "core/Callbacks/FunctionImpl.h"
#include "core/EngineHeap.h"
#include "core/FileInterface.h"
#include "meta/resource/AsyncFileRequest.h"
#include "meta/resource/AsyncFileResult.h"
#include "meta/resource/DevicePlatformFolders.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "FakeDirectory.h"
#include "StartLocations.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

String S(const std::string& text) { return String(text.data(), text.size()); }

std::string ReadWhole(FileSysBase& fileSys, const String& name) {
    FileInterface* file = fileSys.OpenFile(name, FileInterface::kModeRead);
    if (!file)
        return "<none>";
    std::string contents(size_t(file->GetSize()), '\0');
    file->Read(contents.data(), int32_t(contents.size()));
    fileSys.CloseFile(file);
    return contents;
}

// The result is that of CloseFile, so a write counts as done only when the close succeeds too. A
// refused open answers false before anything is written.
bool WriteWhole(FileSysBase& fileSys, const String& name, const std::string& contents) {
    FileInterface* file = fileSys.OpenFile(name, FileInterface::kModeWrite);
    if (!file)
        return false;
    file->Write(contents.data(), int32_t(contents.size()));
    return fileSys.CloseFile(file);
}

class FileSysBaseTest : public ::testing::Test {
protected:
    // The same names appear in several places on purpose: both.prop in home and docs, dup.prop in
    // home and alpha, lang.prop in two language folders. The differing contents tell a test which
    // copy was served. Folder names mix upper and lower case so that sorting and matching without
    // regard to case can be seen.
    void SetUp() override {
        mTree.WriteFile("app/data/both.prop", "home");
        mTree.WriteFile("app/data/dup.prop", "home dup");
        mTree.WriteFile("app/data/a;b\\c", "odd name");
        mTree.WriteFile("app/data/alpha/dup.prop", "alpha dup");
        mTree.WriteFile("app/data/alpha/inner/deep.prop", "deep");
        mTree.WriteFile("app/data/Zeta/z.prop", "z");
        mTree.WriteFile("app/data/Localized/english/lang.prop", "english");
        mTree.WriteFile("app/data/Localized/french/lang.prop", "french");
        mTree.WriteFile("app/data/Localized/loc.prop", "localized");
        mTree.WriteFile("docs/both.prop", "user");
        mTree.WriteFile("docs/user.prop", "user only");
        mTree.WriteFile("app/Pack/project.prop", "project");
    }
    // Shutdown comes first, while the directories it may still refer to are alive. A test may
    // already have done both steps itself, so they must also work on an empty file system and an
    // empty list.
    void TearDown() override {
        mFileSys.Shutdown();
        DeleteOwnedDirectories(mOwned);
    }

    // Kept out of SetUp so that each test starts the mount itself. The file system is not passed
    // in: mFileSys is the instance that FileSysBase::Get() answers, and the directories turn up
    // there.
    void StartUp() { ASSERT_TRUE(MountStartLocations(mPlatform, mOwned)); }

    // Walks the search list from its first directory and cuts the temporary root off each path, so
    // that expectations can be written as "app/data/" wherever the tree was created.
    std::vector<std::string> SearchOrder() {
        std::vector<std::string> order;
        for (FileSys_Directory* d = mFileSys.GetFirstDirectory(); d; d = FileSysBase::GetNextDirectory(d))
            order.push_back(std::string(d->GetPath().c_str()).substr(mTree.Root().size()));
        return order;
    }

    TempTree mTree;
    ConsoleCapture mConsole;
    FileSysBase mFileSys;
    DevicePlatformFolders mPlatform{S(mTree.Path("docs")), S(mTree.Path("app/data")), S(mTree.Path("app"))};
    std::vector<FileSys_Directory*> mOwned;
};

TEST_F(FileSysBaseTest, StartUpBuildsTheSearchOrder) {
    StartUp();
    // Localized stands in the list on its own, ahead of home, although it is also a child of home.
    // Its files therefore win over files of the same name in home.
    EXPECT_EQ(SearchOrder(), (std::vector<std::string>{"app/data/Localized/", "app/data/", "docs/", "app/Pack/"}));
    FileSys_Directory* home = mFileSys.GetLocationDirectory(FileSysBase::kLocationHome);
    ASSERT_NE(home, nullptr);
    std::vector<std::string> children;
    for (const Ptr<FileSys_Directory>& child : home->GetChildren())
        children.push_back(std::string(child->GetPath().c_str()).substr(mTree.Root().size()));
    // Children are sorted by lower-cased path: alpha, Localized, Zeta. A plain byte comparison
    // would put the capitals first and give Localized, Zeta, alpha.
    EXPECT_EQ(children, (std::vector<std::string>{"app/data/alpha/", "app/data/Localized/", "app/data/Zeta/"}));
    EXPECT_EQ(mFileSys.GetLocationPath(FileSysBase::kLocationUser), S(mTree.Path("docs/")));
    EXPECT_EQ(mFileSys.GetLocationPath(FileSysBase::kLocationProject), S(mTree.Path("app/Pack/")));
    // No directory was assigned to this location, and its path is then empty.
    EXPECT_EQ(mFileSys.GetLocationPath(FileSysBase::kLocationPlatform), "");
    EXPECT_TRUE(home->IsLocationHome());
    EXPECT_TRUE(mFileSys.GetLocationDirectory(FileSysBase::kLocationUser)->IsLocationUser());
    EXPECT_EQ(mFileSys.GetLocationDirectory(FileSysBase::kLocationProject)->GetLocationKind(), 1);
    // Three directories are owned against four in the search list, since Localized belongs to home
    // as its child and must not be deleted a second time.
    EXPECT_EQ(mOwned.size(), 3u);
}

TEST_F(FileSysBaseTest, ReAddingAListedDirectoryChangesNothing) {
    StartUp();
    const std::vector<std::string> before = SearchOrder();
    // Both values of the flag are tried on directories that are already listed. Neither may move
    // the entry or add a second one, so the count stays at four.
    mFileSys.AddDirectory(mFileSys.GetLocationDirectory(FileSysBase::kLocationProject), true);
    mFileSys.AddDirectory(mFileSys.GetLocationDirectory(FileSysBase::kLocationHome), false);
    EXPECT_EQ(SearchOrder(), before);
    EXPECT_EQ(mFileSys.GetDirectoryCount(), 4);
}

TEST_F(FileSysBaseTest, FirstDirectoryInSearchOrderServes) {
    StartUp();
    struct Case {
        const char* mName;
        const char* mContents;
    };
    // both.prop is in home and docs, and home is listed earlier, so "home" is served; BOTH.PROP
    // finds the same file. z.prop and deep.prop are found one and two folders below home.
    // lang.prop exists on disk but only in language folders, which are disabled after start-up, so
    // it reads as missing.
    const Case cases[] = {
        {"both.prop", "home"}, {"BOTH.PROP", "home"},       {"user.prop", "user only"},
        {"z.prop", "z"},       {"project.prop", "project"}, {"loc.prop", "localized"},
        {"deep.prop", "deep"}, {"lang.prop", "<none>"},     {"missing.prop", "<none>"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(ReadWhole(mFileSys, test.mName), test.mContents) << test.mName;
    // Cleared so that the checks below see only what this one failed open reports: a message of
    // level 0 that names the file.
    mConsole.Clear();
    ReadWhole(mFileSys, "missing.prop");
    ASSERT_FALSE(mConsole.Empty());
    EXPECT_EQ(mConsole.Last().mLevel, 0);
    EXPECT_TRUE(mConsole.Contains("missing.prop"));
}

TEST_F(FileSysBaseTest, LanguageFolderStaysHiddenUntilEnabled) {
    StartUp();
    EXPECT_FALSE(mFileSys.Exists("lang.prop"));
    // The folder was created as "Localized"; the lower-case path still finds it.
    FileSys_Directory* localized = mFileSys.FindDirectoryForPath(S(mTree.Path("app/data/localized/")));
    ASSERT_NE(localized, nullptr);
    // Enables the tree below Localized only where the path contains "English", in any case. The
    // french folder stays disabled, so lang.prop has just one visible holder and reads "english".
    localized->SetDisabled(false, true, "English");
    EXPECT_EQ(ReadWhole(mFileSys, "lang.prop"), "english");
    ResourceNameSet names;
    mFileSys.GetResourceNames(names, "*.prop");
    EXPECT_EQ(names.count("lang.prop"), 1u);
}

TEST_F(FileSysBaseTest, ChildHitBecomesCurrentOwnHitDoesNot) {
    StartUp();
    FileSys_Directory* home = mFileSys.GetLocationDirectory(FileSysBase::kLocationHome);
    FileSys_Directory* user = mFileSys.GetLocationDirectory(FileSysBase::kLocationUser);
    ASSERT_TRUE(mFileSys.SetCurrentDirectory(user));
    // dup.prop lies in home itself and in its child alpha. Home's own files are looked at first,
    // and such a hit leaves the current directory at user.
    EXPECT_EQ(mFileSys.FindDirectoryContaining("dup.prop"), home);
    EXPECT_EQ(mFileSys.GetCurrentDirectory(), user);
    // deep.prop is only in app/data/alpha/inner/, so the hit comes from a child, and that child
    // becomes current as a side effect of the lookup.
    FileSys_Directory* inner = mFileSys.FindDirectoryContaining("deep.prop");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetPath(), S(mTree.Path("app/data/alpha/inner/")));
    EXPECT_EQ(mFileSys.GetCurrentDirectory(), inner);
    EXPECT_EQ(mFileSys.GetCurrentDirectoryPath(), inner->GetPath());
    // The current directory gets no preference in a lookup: inside alpha/inner the name still
    // resolves to home's copy.
    EXPECT_EQ(ReadWhole(mFileSys, "dup.prop"), "home dup");
    EXPECT_EQ(mFileSys.GetCurrentDirectory(), home) << "an open makes its directory current";
}

TEST_F(FileSysBaseTest, CompleteName) {
    StartUp();
    struct Case {
        const char* mName;
        bool mFound;
        std::string mResult;
    };
    // Some names count as complete by their form alone: "x\y;z" and "C:x" answer true unchanged
    // although no such file exists. "C:" has nothing after the colon, so it is looked up like a
    // plain name and fails. When the answer is false the name stays as it was given.
    const Case cases[] = {
        {"a;b\\c", true, mTree.Path("app/data/a;b\\c")}, // the backslash after ';' does not count
        {"x\\y;z", true, "x\\y;z"},                      // a backslash before ';': complete
        {"C:x", true, "C:x"},
        {"C:", false, "C:"},
        {"user.prop", true, mTree.Path("docs/user.prop")},
        {"z.prop", true, mTree.Path("app/data/Zeta/z.prop")},
        {"unknown.prop", false, "unknown.prop"},
        {"", false, ""},
    };
    for (const Case& test : cases) {
        // CompleteName rewrites its argument, so each case gets a fresh String.
        String name(test.mName);
        EXPECT_EQ(mFileSys.CompleteName(name), test.mFound) << test.mName;
        EXPECT_EQ(name, S(test.mResult)) << test.mName;
    }
}

TEST_F(FileSysBaseTest, WritesGoToTheNamedFolderOrHome) {
    StartUp();
    const String user = mFileSys.GetLocationPath(FileSysBase::kLocationUser);
    // The folder part matches the listed docs/ directory, so the file goes there and not to home.
    // The next reads also show that a new file is found by its bare name at once, without mounting
    // again.
    EXPECT_TRUE(WriteWhole(mFileSys, user + "sample.obj", "saved"));
    EXPECT_EQ(mTree.ReadFile("docs/sample.obj"), "saved");
    EXPECT_EQ(ReadWhole(mFileSys, "sample.obj"), "saved");
    EXPECT_EQ(ReadWhole(mFileSys, user + "sample.obj"), "saved") << "by full path";

    // A name without a folder is written to home, even though Localized stands before home in the
    // search order.
    EXPECT_TRUE(WriteWhole(mFileSys, "bare.prop", "bare"));
    EXPECT_EQ(mTree.ReadFile("app/data/bare.prop"), "bare");

    // A folder the search list does not know falls back to home, where the absolute name is refused.
    mConsole.Clear();
    EXPECT_FALSE(WriteWhole(mFileSys, "/etc/qv-should-not-exist", "x"));
    EXPECT_TRUE(mConsole.Contains("refused"));
    // Home is app/data/, so this name would land in app/ if it were followed. The open is refused
    // and nothing may appear there.
    EXPECT_FALSE(WriteWhole(mFileSys, "../escape.prop", "x"));
    EXPECT_FALSE(mTree.Exists("app/escape.prop"));
}

TEST_F(FileSysBaseTest, FileOperationsByName) {
    StartUp();
    EXPECT_FALSE(mFileSys.Exists(""));
    // The copy is placed beside its source in docs/, not in home where a bare name would otherwise
    // be written.
    EXPECT_TRUE(mFileSys.CopyFile("user.prop", "user2.prop"));
    EXPECT_EQ(mTree.ReadFile("docs/user2.prop"), "user only");
    EXPECT_EQ(mFileSys.GetAccess("user2.prop"), 3);
    // Access 2 leaves the file at mode 0400, readable by its owner and not writable. Deleting it
    // still works, under a name in different case.
    EXPECT_TRUE(mFileSys.SetAccess("user2.prop", 2));
    EXPECT_EQ(mTree.Mode("docs/user2.prop"), 0400u);
    EXPECT_TRUE(mFileSys.DeleteFile("USER2.PROP"));
    EXPECT_FALSE(mTree.Exists("docs/user2.prop"));
    EXPECT_FALSE(mFileSys.DeleteFile("user2.prop"));
    // For a name that no directory holds, the access is 0 and the operations answer false.
    EXPECT_EQ(mFileSys.GetAccess("nothing"), 0);
    EXPECT_FALSE(mFileSys.SetAccess("nothing", 3));
    EXPECT_FALSE(mFileSys.CopyFile("nothing", "x"));

    ASSERT_TRUE(mFileSys.SetCurrentLocation(FileSysBase::kLocationUser));
    std::vector<std::string> listed;
    // An empty name ends the listing. Only the current location is listed, here docs/, and
    // user2.prop is gone by now. The names are sorted afterwards because a folder's own order is
    // not fixed.
    for (String name = mFileSys.FindFirstFile("*.prop"); !name.empty(); name = mFileSys.FindNextFile("*.prop"))
        listed.push_back(name.c_str());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"both.prop", "user.prop"}));
}

TEST_F(FileSysBaseTest, ArchiveFilterRefusesDeviceFolders) {
    StartUp();
    // both.prop exists, but a device folder holds it, so the filter turns the open down.
    EXPECT_EQ(mFileSys.OpenFile("both.prop", FileInterface::kModeRead, FileSysBase::kFilterArchiveOnly), nullptr);
    FakeDirectory* archive = new FakeDirectory("/packs/game.qvarch\\", {"packed.prop"});
    mFileSys.AddDirectory(archive, true);
    FileInterface* file = mFileSys.OpenFile("packed.prop", FileInterface::kModeRead, FileSysBase::kFilterArchiveOnly);
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(file->GetDirectory(), archive);
    mFileSys.CloseFile(file);
    // The file is closed before its directory goes. The archive is not in mOwned, so it is deleted
    // here, while mFileSys is still alive to drop it from the search list.
    delete archive;
}

TEST_F(FileSysBaseTest, GetOrCreateDirectoryMakesMissingFolders) {
    StartUp();
    const String user = mFileSys.GetLocationPath(FileSysBase::kLocationUser);
    // Neither saves nor slot1 exists yet, so two levels are created in one call.
    FileSys_Directory* made = mFileSys.GetOrCreateDirectory(user + "saves/slot1/");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetPath(), user + "saves/slot1/");
    EXPECT_TRUE(mTree.Exists("docs/saves/slot1"));
    // The same path in another case answers the existing object; a second object for one folder
    // would split its state. A path outside the known directories gives null.
    EXPECT_EQ(mFileSys.GetOrCreateDirectory(user + "SAVES/slot1/"), made);
    EXPECT_EQ(mFileSys.GetOrCreateDirectory("/nowhere/at/all/"), nullptr);
}

TEST_F(FileSysBaseTest, ShutdownAndDeletionEmptyEverything) {
    StartUp();
    mFileSys.Shutdown();
    // Shutdown clears the location slots and the current directory but does not delete the
    // directories. Those go with DeleteOwnedDirectories, which also empties the list, so TearDown
    // can run the same calls again.
    for (int32_t slot = 0; slot < FileSysBase::kLocationCount; ++slot)
        EXPECT_EQ(mFileSys.GetLocationDirectory(slot), nullptr);
    EXPECT_EQ(mFileSys.GetCurrentDirectory(), nullptr);
    DeleteOwnedDirectories(mOwned);
    EXPECT_EQ(mFileSys.GetDirectoryCount(), 0);
    EXPECT_TRUE(mOwned.empty());
}

// --- Asynchronous result delivery, on an injected clock ---

uint64_t sTicks = 0;
uint64_t FakeTicks() { return sTicks; }
std::vector<int32_t> sDelivered;

// Records the request's index, carried in mpValue, then moves the fake clock on by 0.02 seconds.
// Without the guard against nested delivery, the call at the end would drain the queue from inside
// the first callback and the budget would mean nothing.
void SlowCallback(AsyncFileResult& result) {
    sDelivered.push_back(int32_t(reinterpret_cast<intptr_t>(result.mpValue)));
    sTicks += uint64_t(0.02 / GetSecondsPerTick());
    // A delivery started from inside a callback returns at once.
    FileSysBase::Get()->UpdateAsyncResults();
}

TEST(FileSysBaseAsyncTest, DeliveryStopsAfterItsBudget) {
    FileSysBase fileSys;
    // The clock is shared by the whole process, so the earlier source is kept and put back at the
    // end. Otherwise later code would run on a clock that stands still.
    const AbsoluteClock::TickSource previous = AbsoluteClock::SetTickSource(&FakeTicks);
    sDelivered.clear();
    for (intptr_t i = 0; i < 10; ++i) {
        AsyncFileRequest* request = fileSys.NewRequest();
        ASSERT_NE(request, nullptr);
        request->mpValue = reinterpret_cast<void*>(i);
        request->mName = "file.bin";
        // Ownership of the function object passes to the callback list; the test never deletes it.
        // The request likewise belongs to the file system once posted.
        request->mCallbacks.Add(new FunctionImpl(&SlowCallback));
        if (i == 0)
            request->SetBuffer(EngineHeap::Alloc(64), true); // freed with the record
        fileSys.PostResult(request);
    }
    fileSys.UpdateAsyncResults();
    // Time is checked between deliveries: after two callbacks 0.04 seconds have passed and
    // delivery goes on, after three 0.06 have passed and it stops. Ten requests thus shrink to 7,
    // 4 and 1 over three calls, oldest first.
    EXPECT_EQ(sDelivered, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(fileSys.GetPendingResultCount(), 7);
    fileSys.UpdateAsyncResults();
    fileSys.UpdateAsyncResults();
    EXPECT_EQ(sDelivered, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    fileSys.Shutdown(); // frees the rest undelivered
    EXPECT_EQ(fileSys.GetPendingResultCount(), 0);
    AbsoluteClock::SetTickSource(previous);
}

void RecordResult(AsyncFileResult& result) {
    sDelivered.push_back(result.mbResult ? 1 : 0);
    EXPECT_EQ(result.mName, "data.bin");
    EXPECT_EQ(result.mData64[63], 0x7F);
    // The test never sets a time on the request, so 1.0 is the value a new record starts with.
    EXPECT_FLOAT_EQ(result.mTime, 1.0f);
}

TEST(FileSysBaseAsyncTest, ResultCarriesTheRecordsFields) {
    FileSysBase fileSys;
    sDelivered.clear();
    AsyncFileRequest* request = fileSys.NewRequest();
    request->mName = "data.bin";
    request->mbResult = true;
    request->mData64[63] = 0x7F;
    request->mCallbacks.Add(new FunctionImpl(&RecordResult));
    // Two callbacks on one request each get the same result, which is why a single post leaves two
    // entries.
    request->mCallbacks.Add(new FunctionImpl(&RecordResult));
    fileSys.PostResult(request);
    fileSys.UpdateAsyncResults();
    EXPECT_EQ(sDelivered, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(FileSysBase::Get(), &fileSys);
}

} // namespace
