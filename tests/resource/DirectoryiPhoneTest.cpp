/*
 * Runs DirectoryiPhone against real files in a temporary tree, then checks the atomic writer and
 * the folder-entry classification on their own. The fixture fills the tree before it opens the
 * folder, because names are indexed at Open and a file the tree adds later is not found until the
 * next one. Many tests check a change twice, through the folder's index and on disk through mTree,
 * so a stale index and a wrong file show up separately. Writes collect under a temporary name and
 * reach the target when CloseFile succeeds, so several tests look at the disk before the close or
 * after a failed one.
 */
#include "common/ConsoleCapture.h"
#include "core/FileInterface.h"
#include "meta/resource/AtomicFileWriter.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileiPhone.h"
#include "meta/resource/detail/FolderEntry.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace {

// Passes the length along so that an embedded NUL survives; the refused name "a\0b" has to arrive
// as three characters, not as "a".
String S(const std::string& text) { return String(text.data(), text.size()); }

// The loop ends on zero and on a negative count alike, so a read error looks like the end of the
// file and shows up as short contents.
std::string ReadAll(FileInterface* file) {
    std::string contents;
    char buffer[256];
    int32_t got;
    while ((got = file->Read(buffer, int32_t(sizeof(buffer)))) > 0)
        contents.append(buffer, size_t(got));
    return contents;
}

// A short write counts as failure, since the returned count has to equal the full length.
bool WriteAll(FileInterface* file, const std::string& contents) {
    return file->Write(contents.data(), int32_t(contents.size())) == int32_t(contents.size());
}

// rfind with position 0 can match only at the start of the name, which makes this a prefix test.
// An empty folder name means the root of the tree.
bool HasTempFiles(const TempTree& tree, const std::string& folder = "") {
    for (const std::string& name : tree.List(folder)) {
        if (name.rfind(".qvtmp", 0) == 0)
            return true;
    }
    return false;
}

class DirectoryiPhoneTest : public ::testing::Test {
protected:
    // Leaves four visible plain files at the top, which is the count of 4 that later tests expect.
    // The folder "y.prop" carries a file-like name to prove that folders stay out of file lookups,
    // and ".hidden" does the same for dot folders.
    void SetUp() override {
        mTree.WriteFile("Prefs.prop", "old prefs");
        mTree.WriteFile("x.prop", "x");
        mTree.WriteFile("X2.Prop", "x2");
        mTree.WriteFile("notes.txt", "n");
        mTree.MakeFolder("y.prop");
        mTree.MakeFolder("sub");
        mTree.MakeFolder(".hidden");
        mTree.WriteFile(".hidden/secret.prop", "s");
        // Has to come last, as the index is taken here. The false leaves sub-folders unscanned, so
        // mFolder starts without children.
        ASSERT_TRUE(mFolder.Open(S(mTree.Root()), false, FileSys_Directory::kFlagLocationUser));
    }

    // Opens, writes and closes through the folder; the close's result.
    bool WriteThrough(DirectoryiPhone& folder, const char* name, const std::string& contents) {
        FileInterface* file = folder.OpenFile(name, FileInterface::kModeWrite);
        if (!file)
            return false;
        const bool wrote = WriteAll(file, contents);
        // CloseFile stands first in the condition so that the file is closed even after a short
        // write; the other order would skip the close and leave the file open.
        return folder.CloseFile(file) && wrote;
    }

    std::string ReadThrough(DirectoryiPhone& folder, const char* name) {
        FileInterface* file = folder.OpenFile(name, FileInterface::kModeRead);
        // The marker tells a file that could not be opened from one that is empty, which would
        // give "".
        if (!file)
            return "<none>";
        std::string contents = ReadAll(file);
        folder.CloseFile(file);
        return contents;
    }

    // Declared before mFolder, so it is destroyed after it and the tree outlives the folder opened
    // on it.
    TempTree mTree;
    ConsoleCapture mConsole;
    DirectoryiPhone mFolder;
};

TEST_F(DirectoryiPhoneTest, HoldsIndexedNamesInAnyLetterCase) {
    for (const char* name : {"Prefs.prop", "prefs.prop", "PREFS.PROP", "x2.prop", "NOTES.TXT"})
        EXPECT_TRUE(mFolder.HasResource(name)) << name;
    for (const char* name : {"sub", "y.prop", "secret.prop", "sub/x.prop", "missing"})
        EXPECT_FALSE(mFolder.HasResource(name)) << name;
    EXPECT_EQ(mFolder.GetIndexedCount(), 4);
    // The lookup ignores case but answers with the spelling on disk.
    EXPECT_EQ(mFolder.GetResourceName(Symbol("PREFS.prop")), "Prefs.prop");
    EXPECT_EQ(ReadThrough(mFolder, "PREFS.PROP"), "old prefs");
}

TEST_F(DirectoryiPhoneTest, FileAddedBehindItsBackNeedsAReopen) {
    mTree.WriteFile("late.prop", "late");
    EXPECT_EQ(ReadThrough(mFolder, "late.prop"), "<none>");
    ASSERT_TRUE(mFolder.Open(S(mTree.Root()), false, FileSys_Directory::kFlagLocationUser));
    EXPECT_EQ(ReadThrough(mFolder, "late.prop"), "late");
}

TEST_F(DirectoryiPhoneTest, FileCreatedInWriteModeIsReadableOnceClosed) {
    FileInterface* file = mFolder.OpenFile("made.prop", FileInterface::kModeWrite);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsOpenForWrite());
    EXPECT_TRUE(file->IsLocationUser());
    EXPECT_TRUE(file->IsNativeFile());
    EXPECT_EQ(file->GetDirectory(), &mFolder);
    EXPECT_TRUE(WriteAll(file, "made"));
    // The size already counts the four bytes written, although nothing stands under the final name
    // yet.
    EXPECT_EQ(file->GetSize(), 4);
    EXPECT_FALSE(mTree.Exists("made.prop")) << "visible before close";
    EXPECT_TRUE(mFolder.CloseFile(file));
    EXPECT_TRUE(mFolder.HasResource("MADE.PROP"));
    EXPECT_EQ(ReadThrough(mFolder, "made.prop"), "made");
    EXPECT_FALSE(HasTempFiles(mTree));
}

TEST_F(DirectoryiPhoneTest, WriteInProgressIsNotListed) {
    FileInterface* file = mFolder.OpenFile("pending.bin", FileInterface::kModeWrite);
    ASSERT_NE(file, nullptr);
    // Proves that a temporary file really exists at this point; without it the loop below could
    // pass with nothing to hide.
    EXPECT_TRUE(HasTempFiles(mTree));
    for (String name = mFolder.FindFirstFile("*"); !name.empty(); name = mFolder.FindNextFile("*"))
        EXPECT_FALSE(AtomicFileWriter::IsTempName(name.c_str())) << name;
    // A folder opened while the write is pending must skip the temporary file too, so it still
    // indexes the four files of SetUp.
    DirectoryiPhone reopened;
    ASSERT_TRUE(reopened.Open(S(mTree.Root()), false, 0));
    EXPECT_EQ(reopened.GetIndexedCount(), 4);
    EXPECT_TRUE(mFolder.CloseFile(file));
}

// Appending adds to the existing contents, "n" plus "+more", where write mode would replace them.
TEST_F(DirectoryiPhoneTest, AppendExtendsInPlace) {
    FileInterface* file = mFolder.OpenFile("notes.txt", FileInterface::kModeAppend);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(WriteAll(file, "+more"));
    EXPECT_TRUE(mFolder.CloseFile(file));
    EXPECT_EQ(mTree.ReadFile("notes.txt"), "n+more");
}

// Tell answers where the stream stands after every kind of move, a short read at the end and a
// write to an appending file included.
TEST_F(DirectoryiPhoneTest, TellFollowsReadsSeeksAndAppends) {
    FileInterface* file = mFolder.OpenFile("prefs.prop", FileInterface::kModeRead);
    ASSERT_NE(file, nullptr);
    char buffer[16];
    EXPECT_EQ(file->Tell(), 0);
    EXPECT_EQ(file->Read(buffer, 3), 3);
    EXPECT_EQ(file->Tell(), 3);
    EXPECT_EQ(file->Read(buffer, 2), 2);
    EXPECT_EQ(file->Tell(), 5);
    // Seek answers the new position, not the distance moved: 5 - 2 = 3.
    EXPECT_EQ(file->Seek(-2, FileInterface::kSeekCurrent), 3);
    EXPECT_EQ(file->Tell(), 3);
    // Sixteen bytes are asked for from position 3, and 9 - 3 = 6 are left, so Tell must stop at 9
    // and not run on to 19.
    EXPECT_EQ(file->Read(buffer, 16), 6); // "old prefs" holds nine bytes
    EXPECT_EQ(file->Tell(), 9);
    EXPECT_EQ(file->Seek(1, FileInterface::kSeekStart), 1);
    EXPECT_EQ(file->Read(buffer, 2), 2);
    // Offsets 1 and 2 of "old prefs", which shows that the seek moved the data as well as the
    // reported position.
    EXPECT_EQ(std::string(buffer, 2), "ld");
    EXPECT_EQ(file->Tell(), 3);
    EXPECT_TRUE(mFolder.CloseFile(file));

    file = mFolder.OpenFile("notes.txt", FileInterface::kModeAppend);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(WriteAll(file, "+more"));
    // One byte was there and five were added, so the position counts from the start of the file
    // and not from where the appending began.
    EXPECT_EQ(file->Tell(), 6);
    EXPECT_TRUE(mFolder.CloseFile(file));
}

// 3, 5 and 6 are sums of valid modes, so this also shows that modes cannot be combined like flags.
TEST_F(DirectoryiPhoneTest, ModesOtherThanOneTwoFourOpenNothing) {
    for (int32_t mode : {0, 3, 5, 6, -1})
        EXPECT_EQ(mFolder.OpenFile("x.prop", mode), nullptr) << mode;
    // The same rule one level down, on the file object itself. The failed Open leaves no stream
    // behind, so Close has nothing to close and answers false.
    FileiPhone file;
    EXPECT_FALSE(file.Open(S(mTree.Path("x.prop")), 3, 0));
    EXPECT_FALSE(file.Close()) << "no stream";
}

TEST_F(DirectoryiPhoneTest, SubFolderListingSkipsDotFolders) {
    std::vector<std::string> folders;
    for (String path = mFolder.FindFirstDirectory("*.*"); !path.empty(); path = mFolder.FindNextDirectory("*.*"))
        folders.push_back(std::string(path.c_str()));
    // The order in which a file system lists its entries is not fixed, so the result is sorted
    // before it is compared. "*.*" has to match "sub" too, although that name holds no dot.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{mTree.Path("sub/"), mTree.Path("y.prop/")}));
}

TEST_F(DirectoryiPhoneTest, ScanMakesChildrenForVisibleFoldersInLowerCasedOrder) {
    mTree.MakeFolder("Beta/deep");
    mTree.MakeFolder("alpha");
    DirectoryiPhone scanned;
    ASSERT_TRUE(scanned.Open(S(mTree.Root()), true, 0));
    std::vector<std::string> children;
    for (const Ptr<FileSys_Directory>& child : scanned.GetChildren())
        children.push_back(child->GetPath().c_str());
    // Not sorted here, as the order is what is tested: plain byte order would put "Beta" before
    // "alpha". ".hidden" gets no child.
    EXPECT_EQ(children, (std::vector<std::string>{mTree.Path("alpha/"), mTree.Path("Beta/"), mTree.Path("sub/"),
                                                  mTree.Path("y.prop/")}));
    // "deep" is a grandchild, so the scan goes below the first level and the path search follows
    // it there in any letter case.
    EXPECT_NE(scanned.FindDirectoryForPath(S(mTree.Path("BETA/DEEP/"))), nullptr);
    // Opening again keeps one child per folder.
    ASSERT_TRUE(scanned.Open(S(mTree.Root()), true, 0));
    EXPECT_EQ(scanned.GetChildCount(), 4);
}

TEST_F(DirectoryiPhoneTest, FilePatternMatchesExtensionInAnyCaseAndSkipsFolders) {
    std::vector<std::string> names;
    for (String name = mFolder.FindFirstFile("*.PROP"); !name.empty(); name = mFolder.FindNextFile("*.PROP"))
        names.push_back(name.c_str());
    // Byte order puts capitals first, hence "X2.Prop" before "x.prop". The folder "y.prop" fits
    // the pattern as well and must be missing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Prefs.prop", "X2.Prop", "x.prop"}));
}

TEST_F(DirectoryiPhoneTest, DisabledFolderListsAndOpensNothing) {
    mFolder.SetDisabled(true, false, String());
    EXPECT_TRUE(mFolder.FindFirstFile("*").empty());
    EXPECT_TRUE(mFolder.FindFirstDirectory("*").empty());
    EXPECT_EQ(mFolder.OpenFile("x.prop", FileInterface::kModeRead), nullptr);
    // Enabling the folder again is enough; the index survives and no new Open is needed.
    mFolder.SetDisabled(false, false, String());
    EXPECT_EQ(ReadThrough(mFolder, "x.prop"), "x");
}

TEST_F(DirectoryiPhoneTest, SetAccessSetsOwnerBitsOnly) {
    struct Case {
        int32_t mBits;
        unsigned mMode;
    };
    // Bit 1 gives the owner write permission (0200) and bit 2 read permission (0400), so 3 gives
    // 0600. The extra bit in 7 is ignored, and group and others get nothing in any case.
    for (const Case& test : {Case{3, 0600}, Case{0, 0000}, Case{1, 0200}, Case{2, 0400}, Case{7, 0600}}) {
        EXPECT_TRUE(mFolder.SetAccess("X.PROP", test.mBits));
        EXPECT_EQ(mTree.Mode("x.prop"), test.mMode) << test.mBits;
    }
    EXPECT_FALSE(mFolder.SetAccess("absent.prop", 3));
}

TEST_F(DirectoryiPhoneTest, NamesJoinedToThePathMustBeRelative) {
    // The explicit length keeps the NUL and the "b" after it; built from the literal alone, the
    // string would end at "a".
    const std::string withNul("a\0b", 3);
    const String refused[] = {"../x", "..\\x", "/etc/x", "a//b", S(withNul), "", "sub/", "sub/../../x"};
    for (const String& name : refused) {
        // Cleared for each name, so the message checked below cannot be left over from the
        // previous one.
        mConsole.Clear();
        EXPECT_EQ(mFolder.OpenFile(name, FileInterface::kModeWrite), nullptr);
        EXPECT_EQ(mFolder.OpenFile(name, FileInterface::kModeAppend), nullptr);
        EXPECT_FALSE(mFolder.DeleteFile(name));
        // The source is a valid indexed file, so only the target name can be the reason for the
        // refusal here and in the rename.
        EXPECT_FALSE(mFolder.CopyFile("x.prop", name, nullptr));
        EXPECT_FALSE(mFolder.RenameFile("x.prop", name, nullptr));
        EXPECT_EQ(mFolder.GetAccess(name), 0);
        EXPECT_FALSE(mFolder.SetAccess(name, 3));
        EXPECT_EQ(mFolder.AddSubDirectory(name), nullptr);
        ASSERT_FALSE(mConsole.Empty());
        EXPECT_EQ(mConsole.Last().mLevel, 0);
        EXPECT_EQ(mConsole.Last().Category(), "FileSystem");
        EXPECT_TRUE(mConsole.Contains("refused"));
    }
    // After all the refusals the tree must be exactly as SetUp left it, with no file made, changed
    // or removed.
    EXPECT_EQ(mTree.ReadFile("x.prop"), "x");
    EXPECT_EQ(mTree.List(),
              (std::vector<std::string>{".hidden", "Prefs.prop", "X2.Prop", "notes.txt", "sub", "x.prop", "y.prop"}));

    // Relative names that go down into an existing sub-folder are accepted, with either kind of
    // slash.
    EXPECT_TRUE(WriteThrough(mFolder, "sub/x", "inside"));
    EXPECT_TRUE(WriteThrough(mFolder, "sub\\y", "inside too"));
    EXPECT_EQ(mTree.ReadFile("sub/x"), "inside");
    EXPECT_EQ(mTree.ReadFile("sub/y"), "inside too");
    EXPECT_FALSE(mFolder.HasResource("x")) << "a file of a sub-folder is not this folder's";
}

TEST_F(DirectoryiPhoneTest, WriteInAnotherLetterCaseReplacesTheIndexedFile) {
    EXPECT_TRUE(WriteThrough(mFolder, "prefs.prop", "new prefs"));
    // The name is resolved through the index first, so the write lands on the existing spelling
    // "Prefs.prop".
    EXPECT_EQ(mTree.ReadFile("Prefs.prop"), "new prefs");
    EXPECT_FALSE(mTree.Exists("prefs.prop")) << "a second file";
    EXPECT_EQ(ReadThrough(mFolder, "PREFS.PROP"), "new prefs");
    EXPECT_FALSE(HasTempFiles(mTree));
}

TEST_F(DirectoryiPhoneTest, ReplacementKeepsTheOldPermissions) {
    // The new contents arrive in a new file, so the mode has to be carried over. 0640 is neither
    // the 0600 of a private temporary file nor the 0644 that a common umask gives, so it cannot
    // come out right by chance.
    chmod(mTree.Path("x.prop").c_str(), 0640);
    EXPECT_TRUE(WriteThrough(mFolder, "x.prop", "rewritten"));
    EXPECT_EQ(mTree.Mode("x.prop"), 0640u);
}

TEST_F(DirectoryiPhoneTest, CopyRenameAndDeleteGoThroughIndexedPaths) {
    EXPECT_TRUE(mFolder.CopyFile("PREFS.PROP", "copy.prop", nullptr));
    EXPECT_EQ(mTree.ReadFile("copy.prop"), "old prefs");
    EXPECT_TRUE(mFolder.HasResource("copy.prop"));

    // A copy onto an indexed name in another case replaces that file.
    EXPECT_TRUE(mFolder.CopyFile("notes.txt", "X.PROP", nullptr));
    EXPECT_EQ(mTree.ReadFile("x.prop"), "n");
    EXPECT_FALSE(mTree.Exists("X.PROP"));

    EXPECT_TRUE(mFolder.RenameFile("COPY.prop", "moved.prop", nullptr));
    EXPECT_FALSE(mTree.Exists("copy.prop"));
    EXPECT_EQ(mTree.ReadFile("moved.prop"), "old prefs");
    // Index and disk have to change together: the old name leaves the index and the new one enters
    // it without another Open.
    EXPECT_FALSE(mFolder.HasResource("copy.prop"));
    EXPECT_TRUE(mFolder.HasResource("moved.prop"));

    EXPECT_TRUE(mFolder.DeleteFile("MOVED.PROP"));
    EXPECT_FALSE(mTree.Exists("moved.prop"));
    EXPECT_FALSE(mFolder.HasResource("moved.prop"));

    // Cleared so that the name found in the console can come only from the failing delete.
    mConsole.Clear();
    EXPECT_FALSE(mFolder.DeleteFile("moved.prop"));
    EXPECT_TRUE(mConsole.Contains("moved.prop"));
    // A copy without a source must fail before it creates anything under the target name.
    EXPECT_FALSE(mFolder.CopyFile("absent", "other", nullptr));
    EXPECT_FALSE(mTree.Exists("other"));
    EXPECT_FALSE(HasTempFiles(mTree));
}

TEST_F(DirectoryiPhoneTest, CopyAndRenameIntoAnotherFolder) {
    mTree.MakeFolder("other");
    DirectoryiPhone other;
    ASSERT_TRUE(other.Open(S(mTree.Path("other")), false, 0));
    // The folder was opened without a trailing slash and adds one itself; names are joined
    // straight onto this path.
    EXPECT_EQ(other.GetPath(), S(mTree.Path("other/")));
    EXPECT_TRUE(mFolder.CopyFile("x.prop", "x-copy.prop", &other));
    EXPECT_TRUE(mFolder.RenameFile("notes.txt", "notes.txt", &other));
    EXPECT_EQ(mTree.ReadFile("other/x-copy.prop"), "x");
    EXPECT_EQ(mTree.ReadFile("other/notes.txt"), "n");
    // The receiving folder's index is updated by the call on mFolder, so "other" needs no new
    // Open.
    EXPECT_TRUE(other.HasResource("X-COPY.PROP"));
    EXPECT_TRUE(other.HasResource("notes.txt"));
    EXPECT_FALSE(mFolder.HasResource("notes.txt"));
}

TEST_F(DirectoryiPhoneTest, AddSubDirectoryMakesTheFolderOnce) {
    FileSys_Directory* made = mFolder.AddSubDirectory("Saves");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetPath(), S(mTree.Path("Saves/")));
    EXPECT_EQ(mTree.Mode("Saves"), 0700u);
    EXPECT_EQ(made->GetLocationKind(), 4);
    EXPECT_EQ(mFolder.AddSubDirectory("saves"), made) << "known already";
    // "sub" and "y.prop" exist on disk but are not counted, since mFolder was opened without a
    // scan; the one child is "Saves".
    EXPECT_EQ(mFolder.GetChildCount(), 1);

    mFolder.SetDisabled(true, false, String());
    FileSys_Directory* hidden = mFolder.AddSubDirectory("Later");
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->IsDisabled()) << "takes the parent's disabled state";
}

TEST_F(DirectoryiPhoneTest, DeleteAllFilesEmptiesTheFolder) {
    mFolder.AddSubDirectory("kid");
    mFolder.DeleteAllFiles();
    EXPECT_EQ(mFolder.GetChildCount(), 0);
    // Only the files are removed from disk. "kid" is dropped as a child yet its folder stays, and
    // the dot folder is untouched.
    EXPECT_EQ(mTree.List(), (std::vector<std::string>{".hidden", "kid", "sub", "y.prop"}));
    EXPECT_FALSE(mFolder.HasResource("x.prop"));
}

// The write runs into the file-size limit: the old file stays whole and Close answers false.
TEST_F(DirectoryiPhoneTest, WriteCutShortKeepsTheOldFile) {
    const std::string big(200000, 'b');
    // The default action of SIGXFSZ ends the process; with the signal ignored, a write past the
    // limit fails with an error that the code under test can handle.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays, so the saved value can be restored
    // without special rights.
    limited.rlim_cur = 4096;

    FileInterface* file = mFolder.OpenFile("Prefs.prop", FileInterface::kModeWrite);
    ASSERT_NE(file, nullptr);
    setrlimit(RLIMIT_FSIZE, &limited);
    // The result is not checked, because buffering may delay the error until the close; the answer
    // of CloseFile is what counts.
    file->Write(big.data(), int32_t(big.size()));
    const bool closed = mFolder.CloseFile(file);
    // Restored before the expectations, so that neither their output nor later tests run under the
    // small limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(closed);
    EXPECT_EQ(mTree.ReadFile("Prefs.prop"), "old prefs");
    EXPECT_FALSE(HasTempFiles(mTree));
}

TEST_F(DirectoryiPhoneTest, CopyCutShortKeepsTheOldTarget) {
    mTree.WriteFile("big.bin", std::string(300000, 'q'));
    // Opened again so that the index knows "big.bin"; otherwise the copy would fail for lack of a
    // source and never reach the limit.
    ASSERT_TRUE(mFolder.Open(S(mTree.Root()), false, 0));
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // A third of the 300000 bytes fits, so the copy breaks off after real data has been written.
    limited.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &limited);
    const bool copied = mFolder.CopyFile("big.bin", "x.prop", nullptr);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(copied);
    EXPECT_EQ(mTree.ReadFile("x.prop"), "x");
    EXPECT_FALSE(HasTempFiles(mTree));
}

TEST_F(DirectoryiPhoneTest, UnclosedWriteIsAbandoned) {
    FileInterface* file = mFolder.OpenFile("x.prop", FileInterface::kModeWrite);
    ASSERT_NE(file, nullptr);
    WriteAll(file, "never committed");
    // Deleting the file without CloseFile is the abandon path: the target keeps its contents and
    // the temporary file is removed.
    delete file;
    EXPECT_EQ(mTree.ReadFile("x.prop"), "x");
    EXPECT_FALSE(HasTempFiles(mTree));
}

TEST(AtomicFileWriterTest, RefusesWhatFopenWouldRefuse) {
    TempTree tree;
    tree.MakeFolder("folder");
    AtomicFileWriter writer;
    // An existing folder cannot be a target, and neither can a path whose parent is missing; the
    // listing below shows that neither attempt left anything behind.
    EXPECT_FALSE(writer.Begin(S(tree.Path("folder"))));
    EXPECT_FALSE(writer.Begin(S(tree.Path("missing/x"))));
    EXPECT_FALSE(writer.Commit()) << "nothing open";
    EXPECT_EQ(tree.List(), (std::vector<std::string>{"folder"}));

    // Backslashes are separators at the POSIX boundary.
    ASSERT_TRUE(writer.Begin(S(tree.Path("folder\\new.bin"))));
    EXPECT_EQ(writer.Write("abc", 3), 3u);
    EXPECT_TRUE(writer.Commit());
    EXPECT_EQ(tree.ReadFile("folder/new.bin"), "abc");

    // The same writer is used again after a commit. All three bytes are written, yet MarkFailed
    // alone makes Commit discard them and keep "abc".
    ASSERT_TRUE(writer.Begin(S(tree.Path("folder/new.bin"))));
    writer.Write("zzz", 3);
    writer.MarkFailed();
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(tree.ReadFile("folder/new.bin"), "abc");
    EXPECT_EQ(tree.List("folder"), (std::vector<std::string>{"new.bin"}));
}

TEST(FolderEntryTest, UnknownTypeFallsBackToStat) {
    TempTree tree;
    tree.WriteFile("file", "f");
    tree.MakeFolder("dir");
    struct Case {
        const char* mName;
        unsigned char mType;
        FolderEntryKind mKind;
    };
    // Only DT_UNKNOWN leads to a look at the disk, where the absent "gone" ends up as other. A
    // stated type is believed: "file" marked DT_LNK is other although a plain file lies there.
    const Case cases[] = {
        {"file", DT_UNKNOWN, eFolderEntryFile},  {"dir", DT_UNKNOWN, eFolderEntryFolder},
        {"gone", DT_UNKNOWN, eFolderEntryOther}, {"file", DT_REG, eFolderEntryFile},
        {"dir", DT_DIR, eFolderEntryFolder},     {"file", DT_LNK, eFolderEntryOther},
    };
    for (const Case& test : cases) {
        // Zeroed first, and the copy stops one short of the array, so the name stays terminated.
        dirent entry = {};
        std::strncpy(entry.d_name, test.mName, sizeof(entry.d_name) - 1);
        entry.d_type = test.mType;
        EXPECT_EQ(GetFolderEntryKind(S(tree.Root()), &entry), test.mKind) << test.mName << int(test.mType);
    }
}

} // namespace
