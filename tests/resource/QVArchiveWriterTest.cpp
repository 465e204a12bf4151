// Changing archives in place: removing, adding and replacing entries, padding the user archive,
// "temp.data", refusals, and a failure injected at every create, write, fsync and rename.
#include "common/ConsoleCapture.h"
#include "core/FileMemory.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/PlatformSettings.h"
#include "meta/resource/QVArchive_OutputFile.h"
#include "QVArchiveTestUtil.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

String S(const std::string& text) { return String(text.data(), text.size()); }

// A table record as a plain value. The name is copied, so a list taken before a change can still
// be compared after it.
struct Entry {
    std::string mName;
    int32_t mOffset;
    int32_t mSize;
    bool operator==(const Entry& other) const {
        return mName == other.mName && mOffset == other.mOffset && mSize == other.mSize;
    }
};

// Lets a failed comparison print entries in readable form, such as b.prop@100/50.
std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << entry.mName << "@" << entry.mOffset << "/" << entry.mSize;
}

std::vector<Entry> Entries(const QVArchive& archive) {
    std::vector<Entry> entries;
    for (const QVArchive::FileInfo& info : archive.GetFileTable())
        entries.push_back({info.mpName, info.mOffset, info.mSize});
    return entries;
}

// Failure injection: counts the steps and fails the one numbered mFailAt.
struct IoFaults {
    // Static, because the hook is a plain function pointer and carries no object with it.
    static inline int sStep = 0;
    static inline int sFailAt = -1;
    // Compares the step's number before counting it, and false makes the step fail. With sFailAt
    // at 2 the third step fails while those before and after it pass. At -1 no step matches, which
    // turns the hook into a mere counter.
    static bool Hook(QVArchiveIoStep) { return sStep++ != sFailAt; }
    IoFaults() {
        sStep = 0;
        sFailAt = -1;
        SetQVArchiveIoFaultHookForTests(&Hook);
    }
    // Runs when an ASSERT leaves the test early too, so the hook does not reach the next test.
    ~IoFaults() { SetQVArchiveIoFaultHookForTests(nullptr); }
};

class QVArchiveWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        mTree.MakeFolder("scratch");
        mTree.MakeFolder("home");
    }
    // The archive goes first, then the file system gives up its directories, and then they are
    // deleted. Both pointers may still be null if nothing was mounted, which delete accepts.
    void TearDown() override {
        mpArchive.reset();
        mFileSys.Shutdown();
        delete mpHome;
        delete mpScratch;
    }

    // Writes the archive into home, opens the folders, mounts it.
    void MountBuilt(const ArchiveBuilder& builder, const char* name = "user_data.qvarch") {
        mName = name;
        // The file has to be on disk before the mount below, which opens it by path.
        WriteFileBytes(mTree.Path("home/") + name, builder.Build());
        mpHome = new DirectoryiPhone();
        ASSERT_TRUE(mpHome->Open(S(mTree.Path("home/")), false, FileSys_Directory::kFlagLocationUser));
        mFileSys.AddDirectory(mpHome, false);
        mpScratch = new DirectoryiPhone();
        ASSERT_TRUE(mpScratch->Open(S(mTree.Path("scratch/")), false, 0));
        // Changes to an archive put their "temp.data" in this folder, so without it RemoveFile and
        // AddFiles would have no place for it.
        mFileSys.SetLocationDirectory(FileSysBase::kLocationPlatform, mpScratch);
        mpArchive = std::make_unique<QVArchive>();
        ASSERT_TRUE(mpArchive->Mount(S(ArchivePath())));
    }

    std::string ArchivePath() const { return mTree.Path("home/") + mName; }
    std::vector<uint8_t> FileBytes() const { return ReadFileBytes(ArchivePath()); }

    // A fresh mount of the file as it is on disk now.
    std::unique_ptr<MemoryArchive> Remount() { return std::make_unique<MemoryArchive>(FileBytes(), mName.c_str()); }

    // Returns the full path, which is the form the tests use as a key in SourceMap.
    std::string Source(const std::string& name, const std::string& bytes) {
        mTree.WriteFile("sources/" + name, bytes);
        return mTree.Path("sources/" + name);
    }

    // Temporary files beside the archive carry ".qvtmp" in their names; none may be left after a
    // change, whether it succeeded or failed.
    bool NoTemporaryFilesInHome() const {
        for (const std::string& name : mTree.List("home"))
            if (name.find(".qvtmp") != std::string::npos)
                return false;
        return true;
    }

    TempTree mTree;
    ConsoleCapture mConsole;
    FileSysBase mFileSys;
    DirectoryiPhone* mpHome = nullptr;
    DirectoryiPhone* mpScratch = nullptr;
    std::string mName;
    std::unique_ptr<QVArchive> mpArchive;
};

// The entries lie at 0, 100 and 150 and make 180 bytes of data. Each is filled with its own
// letter, so a byte taken from a neighbour is visible.
ArchiveBuilder ThreeEntries(int32_t version = 9) {
    ArchiveBuildOptions options;
    options.mVersion = version;
    ArchiveBuilder builder(options);
    builder.AddFile("a.prop", std::string(100, 'a'));
    builder.AddFile("b.prop", std::string(50, 'b'));
    builder.AddFile("c.prop", std::string(30, 'c'));
    return builder;
}

TEST_F(QVArchiveWriterTest, RemovingTheMiddleEntryMovesTheLaterOneDown) {
    MountBuilt(ThreeEntries());
    ASSERT_TRUE(mpArchive->RemoveFile("b.prop"));
    // The 50 bytes of b.prop are closed up: c.prop moves from 150 to 100, and the data shrinks
    // from 180 to 130.
    EXPECT_EQ(Entries(*mpArchive), (std::vector<Entry>{{"a.prop", 0, 100}, {"c.prop", 100, 30}}));
    EXPECT_EQ(mpArchive->GetDataSize(), 130);
    EXPECT_FALSE(mpArchive->IsDisabled());
    EXPECT_EQ(ToText(ReadEntry(*mpArchive, "c.prop")), std::string(30, 'c'));
    // Mounts the file again from disk, so the new table in memory and the one written out are
    // checked against each other.
    auto disk = Remount();
    ASSERT_TRUE(disk->mbMounted);
    EXPECT_EQ(Entries(**disk), Entries(*mpArchive));
    EXPECT_EQ(ToText(ReadEntry(**disk, "a.prop")), std::string(100, 'a'));
    // The file ends right after the data, with no old tail and no padding; that is for the user
    // archive.
    EXPECT_EQ(int32_t(disk->mBytes.size()), (*disk)->GetDataStart() + 130);
    EXPECT_TRUE(mTree.Exists("scratch/temp.data"));
    EXPECT_TRUE(NoTemporaryFilesInHome());
}

TEST_F(QVArchiveWriterTest, RemovingAMissingNameChangesNothing) {
    MountBuilt(ThreeEntries());
    const std::vector<uint8_t> before = FileBytes();
    EXPECT_FALSE(mpArchive->RemoveFile("missing.prop"));
    EXPECT_FALSE(mpArchive->RemoveFile("B.PROP")); // names are matched exactly as given
    EXPECT_EQ(FileBytes(), before);
    // The missing "temp.data" shows that the name is looked up before anything is written.
    EXPECT_FALSE(mTree.Exists("scratch/temp.data"));
}

TEST_F(QVArchiveWriterTest, AddingAnExistingNameReplacesItsBytesAndANewNameAppends) {
    MountBuilt(ThreeEntries());
    QVArchive::SourceMap sources;
    // The key is the source path and the value the entry name. "B.prop" matches the stored b.prop,
    // and "folder\\New.Prop" becomes new.prop: the folder part is dropped and the name put in
    // lower case.
    sources[S(Source("b2.bin", std::string(70, 'B')))] = "B.prop";
    sources[S(Source("new.bin", "fresh bytes"))] = "folder\\New.Prop";
    ASSERT_TRUE(mpArchive->AddFiles(sources));
    // b.prop keeps its place and grows from 50 to 70, which pushes c.prop from 150 to 170. The new
    // entry of 11 bytes follows at 200.
    const std::vector<Entry> expected = {
        {"a.prop", 0, 100}, {"b.prop", 100, 70}, {"c.prop", 170, 30}, {"new.prop", 200, 11}};
    EXPECT_EQ(Entries(*mpArchive), expected);
    auto disk = Remount();
    ASSERT_TRUE(disk->mbMounted);
    EXPECT_EQ(Entries(**disk), expected);
    EXPECT_EQ(ToText(ReadEntry(**disk, "b.prop")), std::string(70, 'B'));
    EXPECT_EQ(ToText(ReadEntry(**disk, "c.prop")), std::string(30, 'c'));
    EXPECT_EQ(ToText(ReadEntry(**disk, "new.prop")), "fresh bytes");
    EXPECT_EQ(ToText(ReadEntry(*mpArchive, "new.prop")), "fresh bytes");
}

// Several replacements at once, shrinking and growing, each paired with its own source.
TEST_F(QVArchiveWriterTest, SeveralReplacementsEachTakeTheirOwnSource) {
    MountBuilt(ThreeEntries());
    QVArchive::SourceMap sources;
    sources[S(Source("z_first.bin", "A"))] = "a.prop"; // sorts last by path, replaces the first
    // The map is ordered by source path, so this source comes first although it replaces the last
    // entry. Pairing sources with entries by position would swap the two.
    sources[S(Source("a_last.bin", std::string(90, 'C')))] = "c.prop";
    ASSERT_TRUE(mpArchive->AddFiles(sources));
    // a.prop shrinks from 100 bytes to 1, so b.prop moves to 1 and c.prop, grown from 30 to 90,
    // starts at 51.
    EXPECT_EQ(Entries(*mpArchive), (std::vector<Entry>{{"a.prop", 0, 1}, {"b.prop", 1, 50}, {"c.prop", 51, 90}}));
    auto disk = Remount();
    EXPECT_EQ(ToText(ReadEntry(**disk, "a.prop")), "A");
    EXPECT_EQ(ToText(ReadEntry(**disk, "b.prop")), std::string(50, 'b'));
    EXPECT_EQ(ToText(ReadEntry(**disk, "c.prop")), std::string(90, 'C'));
}

TEST_F(QVArchiveWriterTest, Version4RewriteWritesZeroForTheIgnoredWord) {
    ArchiveBuildOptions options;
    options.mVersion = 4;
    options.mIgnoredWord = 99;
    ArchiveBuilder builder(options);
    builder.AddFile("a.prop", std::string("aaa"));
    builder.AddFile("b.prop", std::string("bbb"));
    ArchiveLayout layout;
    // Built here just for the field positions. They still hold after the rewrite, because removing
    // an entry shortens the table and not the header before it.
    builder.Build(&layout);
    MountBuilt(builder);
    ASSERT_TRUE(mpArchive->RemoveFile("a.prop"));
    const std::vector<uint8_t> bytes = FileBytes();
    int32_t ignored = -1;
    std::memcpy(&ignored, &bytes[layout.mFieldAt["ignored word"]], 4);
    EXPECT_EQ(ignored, 0);
}

TEST_F(QVArchiveWriterTest, RewrittenUserArchiveIsPaddedToTheSaveSize) {
    ArchiveBuilder builder;
    const std::vector<uint8_t> big = PatternBytes(1000000, 3);
    builder.AddFile("save.bin", big.data(), big.size());
    builder.AddFile("small.prop", std::string("s"));
    // The name matters: the padding checked here goes with "user.qvarch", while the default name
    // of MountBuilt gives a file without padding.
    MountBuilt(builder, "user.qvarch");
    ASSERT_TRUE(mpArchive->RemoveFile("small.prop"));
    const std::vector<uint8_t> bytes = FileBytes();
    EXPECT_EQ(bytes.size(), size_t(kDefaultSaveGameSize));
    EXPECT_EQ(ReadEntry(*mpArchive, "save.bin"), big);

    // The data alone is now twice the save size. The change must still succeed, write the file in
    // full without padding, and report the excess.
    SetPlatformSaveGameSize(500000);
    mConsole.Clear();
    QVArchive::SourceMap sources;
    sources[S(Source("x.bin", "x"))] = "x.prop";
    EXPECT_TRUE(mpArchive->AddFiles(sources));
    // Put back before the checks, since the setting is global and would otherwise reach later
    // tests if one of them left early.
    SetPlatformSaveGameSize(kDefaultSaveGameSize);
    EXPECT_LT(FileBytes().size(), bytes.size());
    EXPECT_GT(FileBytes().size(), 1000000u);
    ASSERT_NE(mConsole.Find("more than the save size"), nullptr);
    EXPECT_EQ(mConsole.Find("more than the save size")->mLevel, 0);
}

TEST_F(QVArchiveWriterTest, ProgressRunsToOneAndAShortSourceChangesNothing) {
    MountBuilt(ThreeEntries());
    // The callback captures nothing, so it can reach the list only if it is static. It is cleared
    // because it outlives a single run of the test.
    static std::vector<float> sProgress;
    sProgress.clear();
    // The same 180 bytes that the three entries hold already, so a correct rewrite leaves the file
    // byte for byte as it was.
    std::vector<uint8_t> data(180);
    std::memset(data.data(), 'a', 100);
    std::memset(data.data() + 100, 'b', 50);
    std::memset(data.data() + 150, 'c', 30);
    FileInterface_MemBuffer source;
    source.Init(data.data(), int32_t(data.size()), 0, false);
    const std::vector<uint8_t> before = FileBytes();
    ASSERT_TRUE(mpArchive->Rewrite(&source, [](float progress) { sProgress.push_back(progress); }));
    ASSERT_FALSE(sProgress.empty());
    EXPECT_FLOAT_EQ(sProgress.back(), 1.0f);
    EXPECT_EQ(FileBytes(), before);

    FileInterface_MemBuffer shortSource;
    // Offers 100 of the 180 bytes that the table calls for; the rewrite must fail without touching
    // the archive.
    shortSource.Init(data.data(), 100, 0, false);
    EXPECT_FALSE(mpArchive->Rewrite(&shortSource, nullptr));
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(QVArchiveWriterTest, ChunkedArchivesAreRefused) {
    ArchiveBuildOptions options;
    options.mbChunked = true;
    ArchiveBuilder builder(options);
    builder.AddFile("a.prop", std::string("a"));
    MountBuilt(builder);
    const std::vector<uint8_t> before = FileBytes();
    EXPECT_FALSE(mpArchive->RemoveFile("a.prop"));
    EXPECT_TRUE(mConsole.Contains("chunked archives are read-only"));
    QVArchive::SourceMap sources;
    sources[S(Source("b.bin", "b"))] = "b.prop";
    // Checked for adding as well as removing, as each is an entry point of its own and needs the
    // refusal.
    EXPECT_FALSE(mpArchive->AddFiles(sources));
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(QVArchiveWriterTest, TempDataIsMadeAfreshAndASymbolicLinkIsRefused) {
    MountBuilt(ThreeEntries());
    // A left-over file that is longer than the new content and readable by others. Afterwards the
    // mode must be 0600 and the content just the 150 bytes of a.prop and b.prop, so neither the
    // old bytes nor the old mode survive.
    mTree.WriteFile("scratch/temp.data", std::string(5000, 'z'));
    chmod(mTree.Path("scratch/temp.data").c_str(), 0644);
    ASSERT_TRUE(mpArchive->RemoveFile("c.prop"));
    EXPECT_EQ(mTree.Mode("scratch/temp.data") & 0777, 0600u);
    EXPECT_EQ(mTree.ReadFile("scratch/temp.data"), std::string(100, 'a') + std::string(50, 'b'));

    mTree.WriteFile("victim.txt", "precious");
    // symlink() fails if the name exists, so the file from the first half has to go first.
    unlink(mTree.Path("scratch/temp.data").c_str());
    ASSERT_EQ(symlink(mTree.Path("victim.txt").c_str(), mTree.Path("scratch/temp.data").c_str()), 0);
    const std::vector<uint8_t> before = FileBytes();
    mConsole.Clear();
    EXPECT_FALSE(mpArchive->RemoveFile("b.prop"));
    // Writing through the link would have replaced this text, so the link must be refused and not
    // followed.
    EXPECT_EQ(mTree.ReadFile("victim.txt"), "precious");
    EXPECT_EQ(FileBytes(), before);
    EXPECT_TRUE(mConsole.Contains("temp.data"));
    // The failed change must leave the archive enabled, so it can still be read.
    EXPECT_FALSE(mpArchive->IsDisabled());
}

TEST_F(QVArchiveWriterTest, OverlappingEntriesAreNotRewrittenIntoADamagedArchive) {
    ArchiveBuilder builder;
    builder.AppendData(std::string(100, 'x').data(), 100);
    builder.AddEntry("whole.prop", 0, 100);
    // part.prop covers bytes 40 to 59, which also belong to whole.prop. Closing the gap after a
    // removal would take 20 bytes out of the middle of whole.prop.
    builder.AddEntry("part.prop", 40, 20);
    MountBuilt(builder);
    const std::vector<uint8_t> before = FileBytes();
    EXPECT_FALSE(mpArchive->RemoveFile("part.prop"));
    QVArchive::SourceMap sources;
    sources[S(Source("p.bin", "p"))] = "part.prop";
    EXPECT_FALSE(mpArchive->AddFiles(sources));
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(Entries(*mpArchive).size(), 2u);
}

// Every create, write, fsync and rename of a change fails in turn: each time the archive file,
// its table and its stream stay as they were, and the archive is enabled again.
TEST_F(QVArchiveWriterTest, AFailureAtAnyStepKeepsTheOldArchive) {
    MountBuilt(ThreeEntries());
    const std::vector<uint8_t> before = FileBytes();
    const std::vector<Entry> table = Entries(*mpArchive);
    const std::string source = Source("n.bin", "new entry");
    IoFaults faults;
    using Change = bool (*)(QVArchive&, const std::string&);
    // One change of each kind: a removal, a replacement and an addition. They capture nothing, so
    // they convert to the plain function pointer type.
    const Change kChanges[] = {
        [](QVArchive& a, const std::string&) { return a.RemoveFile("b.prop"); },
        [](QVArchive& a, const std::string& s) {
            QVArchive::SourceMap sources;
            sources[S(s)] = "a.prop";
            return a.AddFiles(sources);
        },
        [](QVArchive& a, const std::string& s) {
            QVArchive::SourceMap sources;
            sources[S(s)] = "n.prop";
            return a.AddFiles(sources);
        },
    };
    for (Change change : kChanges) {
        // A dry run counts the steps of this change; the change is then undone from the copy.
        IoFaults::sStep = 0;
        IoFaults::sFailAt = -1;
        ASSERT_TRUE(change(*mpArchive, source));
        const int steps = IoFaults::sStep;
        // Without this, a hook that was not called would give zero steps, and the loop below would
        // pass without testing anything.
        ASSERT_GT(steps, 4);
        // The archive is closed before its file is overwritten, then mounted anew, so its table
        // and stream match the restored bytes.
        mpArchive.reset();
        WriteFileBytes(ArchivePath(), before);
        mpArchive = std::make_unique<QVArchive>();
        ASSERT_TRUE(mpArchive->Mount(S(ArchivePath())));
        // Each round runs the same change again and fails one step later, from the first step to
        // the last one counted.
        for (int failAt = 0; failAt < steps; ++failAt) {
            SCOPED_TRACE(failAt);
            IoFaults::sStep = 0;
            IoFaults::sFailAt = failAt;
            mConsole.Clear();
            // The same mounted archive serves all rounds, so a failure that left it in a bad state
            // would also disturb the rounds after it.
            EXPECT_FALSE(change(*mpArchive, source));
            EXPECT_EQ(FileBytes(), before);
            EXPECT_EQ(Entries(*mpArchive), table);
            EXPECT_FALSE(mpArchive->IsDisabled());
            // Reads through the archive itself, which shows that its stream still works and not
            // just that the file is unchanged.
            EXPECT_EQ(ToText(ReadEntry(*mpArchive, "b.prop")), std::string(50, 'b'));
            EXPECT_TRUE(NoTemporaryFilesInHome());
            ASSERT_FALSE(mConsole.Empty());
            EXPECT_EQ(mConsole.Last().mLevel, 0);
            EXPECT_EQ(mConsole.Last().Category(), "FileSystem");
        }
    }
}

// No operation opens an archive file for writing; the close path is reached directly: a file
// written in the location-4 folder becomes the entry mapped to its name, and is deleted there.
TEST_F(QVArchiveWriterTest, ClosingAPendingWriteAddsItsBytesUnderTheMappedName) {
    MountBuilt(ThreeEntries());
    FileInterface* file = mpScratch->OpenFile("written.tmp", FileInterface::kModeWrite);
    ASSERT_NE(file, nullptr);
    const std::string bytes = "written through the archive";
    ASSERT_EQ(file->Write(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    // The pending write is registered under the file's name, so the name is set to the full path
    // first; that is also the path from which the bytes are picked up and deleted.
    file->SetName(S(mTree.Path("scratch/written.tmp")));
    mpArchive->SetPendingWrite(file->GetName(), "Notes.prop");
    EXPECT_TRUE(mpArchive->CloseFile(file));
    // The mapped name "Notes.prop" is stored in lower case, as with AddFiles.
    EXPECT_EQ(ToText(ReadEntry(*mpArchive, "notes.prop")), bytes);
    EXPECT_FALSE(mTree.Exists("scratch/written.tmp"));
}

} // namespace
