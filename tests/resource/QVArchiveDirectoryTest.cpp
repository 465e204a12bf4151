// An archive as a directory: choosing among entries of one name, files as windows on the data,
// the fallback to global archives, memory-resident archives, lookups and listings through the
// file system, and archives mounted by the start-up's search order.
#include "common/ConsoleCapture.h"
#include "core/BitBuffer.h"
#include "core/FileMemory.h"
#include "core/HuffmanTree.h"
#include "meta/MetaStream.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/PlatformFolders.h"
#include "meta/resource/QVArchive_File.h"
#include "QVArchiveTestUtil.h"
#include "StartLocations.h"
#include "TempTree.h"

#include <gtest/gtest.h>

namespace {

String S(const std::string& text) { return String(text.data(), text.size()); }

// Builds a one-entry archive with the default options and returns its bytes, for tests that care
// about where an archive is mounted rather than how it is stored.
std::vector<uint8_t> Builder1(const char* name, const std::string& bytes) {
    ArchiveBuilder builder;
    builder.AddFile(name, bytes);
    return builder.Build();
}

// --- One archive in memory ---

class QVArchiveEntryChoiceTest : public ::testing::TestWithParam<bool> {};

// Two entries named a.prop at 0 and 5000: the one nearest the read position wins, the earlier
// one on a tie.
TEST_P(QVArchiveEntryChoiceTest, NearestEntryToTheReadPositionWins) {
    ArchiveBuildOptions options;
    options.mbChunked = GetParam();
    ArchiveBuilder builder(options);
    // These 6000 bytes belong to no entry by themselves. The two AddEntry calls then list windows
    // on them, 0 to 99 and 5000 to 5099, so both ranges must stay below 6000.
    builder.AppendData(PatternBytes(6000, 5).data(), 6000);
    builder.AddEntry("a.prop", 0, 100);
    builder.AddEntry("a.prop", 5000, 100);
    MemoryArchive archive(builder.Build());
    ASSERT_TRUE(archive.mbMounted);
    // Stream positions count from the start of the archive, header included, so the data start is
    // added to the position set and to the start expected.
    const int32_t start = archive->GetDataStart();
    // Position 2500 is 2500 bytes from both entries, so the tie goes to the one at 0. At 2501 the
    // distances are 2501 and 2499, so the later one wins. Position 9000 lies past the 6000 bytes
    // of data and still picks the nearer entry, 4000 away against 9000.
    const struct {
        int32_t mPosition;
        int32_t mChosen;
    } kCases[] = {{4000, 5000}, {0, 0}, {2500, 0}, {2501, 5000}, {9000, 5000}};
    for (const auto& c : kCases) {
        // The choice depends on the archive's shared read position, so it is set again before
        // every open; otherwise the previous case would influence this one.
        archive->SetStreamPosition(start + c.mPosition, FileInterface::kSeekStart);
        // The entry is stored in lower case and asked for in upper case, so the lookup has to
        // ignore case as well.
        FileInterface* file = archive->OpenFile("A.PROP", FileInterface::kModeRead);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(static_cast<QVArchive_File*>(file)->GetStart(), start + c.mChosen) << c.mPosition;
        archive->CloseFile(file);
    }
}

// Bool() runs the test with GetParam() false and then true, which goes straight into mbChunked, so
// plain and chunked archives must choose alike.
INSTANTIATE_TEST_SUITE_P(PlainAndChunked, QVArchiveEntryChoiceTest, ::testing::Bool());

// The entry under test lies between 17 bytes of 'p' and 30 bytes of 'q'. A window with a wrong
// start or end would therefore hand out a neighbour's bytes, which the comparison with the pattern
// catches.
TEST(QVArchiveFileTest, SeekAndReadStayInsideTheEntry) {
    const std::vector<uint8_t> data = PatternBytes(100, 6);
    ArchiveBuilder builder;
    builder.AddFile("pad.bin", std::string(17, 'p'));
    builder.AddFile("f.bin", data.data(), data.size());
    builder.AddFile("after.bin", std::string(30, 'q'));
    MemoryArchive archive(builder.Build());
    FileInterface* file = archive->OpenFile("f.bin", FileInterface::kModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 100);
    // An offset from the end counts backwards: 10 from the end of 100 bytes is position 90, not
    // 110.
    EXPECT_EQ(file->Seek(10, FileInterface::kSeekEnd), 90);
    EXPECT_EQ(file->Seek(80, FileInterface::kSeekStart), 80);
    uint8_t got[50] = {};
    // From position 80 only 20 of the 50 bytes asked for are left, so the read is cut to 20 and
    // stops at 100. The next read there returns 0 and takes nothing from after.bin.
    EXPECT_EQ(file->Read(got, 50), 20);
    EXPECT_TRUE(std::equal(got, got + 20, data.begin() + 80));
    EXPECT_EQ(file->Tell(), 100);
    EXPECT_EQ(file->Read(got, 50), 0);
    // Seeks are not clamped to the entry. With whence 2 an offset of -1 lands at 100 + 1 = 101.
    // The last row has a whence the file does not know, which leaves the position where the row
    // before put it, so the order of these rows matters.
    const struct {
        int32_t mOffset;
        int32_t mWhence;
        int32_t mPosition;
    } kOutside[] = {{150, 0, 150}, {-5, 0, -5}, {-1, 2, 101}, {7, 9, 101}};
    for (const auto& c : kOutside) {
        EXPECT_EQ(file->Seek(c.mOffset, c.mWhence), c.mPosition);
        // A read from outside the window, before or behind it, returns 0 and must not move the
        // position.
        EXPECT_EQ(file->Read(got, 10), 0) << c.mPosition;
        EXPECT_EQ(file->Tell(), c.mPosition);
    }
    EXPECT_EQ(file->Write(got, 10), 0);
    EXPECT_TRUE(file->IsInArchive());
    EXPECT_TRUE(file->IsOpenForRead());
    EXPECT_FALSE(file->IsNativeFile());

    file->Seek(3, FileInterface::kSeekStart);
    // The clone starts at the original's position, 3, and then moves by itself: reading two bytes
    // through it leaves the original at 3. Both are open files of the archive, so each is closed
    // separately.
    FileInterface* copy = file->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Tell(), 3);
    EXPECT_EQ(copy->Read(got, 2), 2);
    EXPECT_EQ(got[0], data[3]);
    EXPECT_EQ(file->Tell(), 3);
    archive->CloseFile(copy);
    archive->CloseFile(file);
}

TEST(QVArchiveFileTest, HeaderQueriesAnswerTheNegatedVersion5Words) {
    // The archive stores "no text" and "no blocks", while the file answers "has". In the version 4
    // row both flags are set and both answers are still true, since the words begin with version
    // 5. In the version 5 row mbNoText turns HasSymbolText to false and leaves the size blocks
    // alone.
    const struct {
        int32_t mVersion;
        bool mbNoText;
        bool mbNoBlocks;
        bool mbHasText;
        bool mbHasBlocks;
    } kCases[] = {{4, true, true, true, true},
                  {5, true, false, false, true},
                  {9, false, true, true, false},
                  {9, false, false, true, true}};
    for (const auto& c : kCases) {
        ArchiveBuildOptions options;
        options.mVersion = c.mVersion;
        options.mbNoSymbolText = c.mbNoText;
        options.mbNoSizeBlocks = c.mbNoBlocks;
        ArchiveBuilder builder(options);
        builder.AddFile("x", std::string("x"));
        MemoryArchive archive(builder.Build());
        FileInterface* file = archive->OpenFile("x", FileInterface::kModeRead);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->HasSymbolText(), c.mbHasText) << c.mVersion;
        EXPECT_EQ(file->HasSizeBlocks(), c.mbHasBlocks) << c.mVersion;
        archive->CloseFile(file);
    }
}

// An archive is read-only as a directory: changing access, copying, renaming, adding a
// subdirectory and opening for writing are all refused, even for an entry that exists. Its path is
// the name it was mounted under plus a backslash.
TEST(QVArchiveDirectoryOpsTest, FixedAnswersOfAnArchive) {
    MemoryArchive archive(Builder1("a.prop", "a"));
    EXPECT_EQ(archive->GetAccess("a.prop"), 2);
    EXPECT_FALSE(archive->HasResource("a.prop"));
    EXPECT_TRUE(archive->MakeCurrent());
    EXPECT_FALSE(archive->SetAccess("a.prop", 3));
    EXPECT_FALSE(archive->CopyFile("a.prop", "b.prop", nullptr));
    EXPECT_FALSE(archive->RenameFile("a.prop", "b.prop", nullptr));
    EXPECT_EQ(archive->AddSubDirectory("sub"), nullptr);
    EXPECT_TRUE(archive->GetChildPaths().empty());
    EXPECT_EQ(archive->FindFirstDirectory("*"), "");
    EXPECT_EQ(archive->GetPath(), "test.qvarch\\");
    // Both times start at 1, so a sum of 0 shows that the call wrote them instead of merely
    // returning true.
    uint32_t created = 1, modified = 1;
    EXPECT_TRUE(archive->GetFileTimes("a.prop", created, modified));
    EXPECT_EQ(created + modified, 0u);
    EXPECT_EQ(archive->OpenFile("a.prop", FileInterface::kModeWrite), nullptr);
    EXPECT_EQ(archive->OpenFile("missing.prop", FileInterface::kModeRead), nullptr);
    // Disabling comes last because it hides the entries from opens and lookups; checks placed
    // after it would fail for that reason alone.
    archive->SetDisabled(true, false, String());
    EXPECT_EQ(archive->OpenFile("a.prop", FileInterface::kModeRead), nullptr);
    EXPECT_EQ(archive->FindDirectoryContaining("a.prop"), nullptr);
}

TEST(QVArchiveDirectoryOpsTest, ListingsLookupsAndNameCompletion) {
    ArchiveBuilder builder;
    builder.AddFolder("Textures");
    builder.AddFile("b.lua", std::string("b"));
    builder.AddFile("a.prop", std::string("a"));
    builder.AddFile("c.prop", std::string("c"));
    MemoryArchive archive(builder.Build(), "pack.qvarch");
    std::vector<std::string> listed;
    // An empty name ends the listing. The upper-case pattern must match the lower-case entries and
    // skip b.lua.
    for (String name = archive->FindFirstFile("*.PROP"); !name.empty(); name = archive->FindNextFile("*.PROP"))
        listed.push_back(name.c_str());
    EXPECT_EQ(listed, (std::vector<std::string>{"a.prop", "c.prop"}));
    // After a reset there is no listing to continue, so FindNextFile gives an empty name until
    // FindFirstFile starts a new one.
    archive->ResetIteration();
    EXPECT_EQ(archive->FindNextFile("*"), "");

    ResourceNameSet names;
    archive->GetResourceNames(names, "*.prop");
    EXPECT_EQ(names, (ResourceNameSet{"a.prop", "c.prop"}));
    // c.prop already has a location before the archive is asked. Collecting must add a.prop and
    // leave that entry as it is, so the directory asked first keeps its claim on a name.
    ResourceLocationMap locations{{"c.prop", "elsewhere"}};
    archive->CollectResourceLocations(locations, "*");
    EXPECT_EQ(locations["a.prop"], "pack.qvarch\\a.prop");
    EXPECT_EQ(locations["c.prop"], "elsewhere");

    // CompleteName replaces the pattern in place with the stored spelling of a matching entry,
    // here "C.*" with "c.prop". It returns false when nothing matches.
    String name("C.*");
    EXPECT_TRUE(archive->CompleteName(name));
    EXPECT_EQ(name, "c.prop");
    String none("z.*");
    EXPECT_FALSE(archive->CompleteName(none));
    EXPECT_EQ(archive->FindDirectoryContaining("B.LUA"), &*archive);
    // Path lookups ignore case. The archive answers for its own path and for a folder it lists,
    // since it has no separate directory object for "Textures"; an unlisted folder gives null.
    EXPECT_EQ(archive->FindDirectoryForPath("PACK.QVARCH\\"), &*archive);
    EXPECT_EQ(archive->FindDirectoryForPath("textures"), &*archive);
    EXPECT_EQ(archive->FindDirectoryForPath("sounds"), nullptr);
}

// The animation reader's road: a file of a v8 archive hands out the archive's code tree, which
// decodes value names from a bit stream.
TEST(QVArchiveFileTest, CodeTreeOfAVersion8ArchiveDecodesNames) {
    const char* kNames[] = {"root", "spine", "head", "hand_l", "hand_r"};
    ArchiveBuildOptions options;
    options.mVersion = 8;
    options.mbHasCodeTree = true;
    for (int i = 0; i < 5; ++i)
        options.mCodeTree.push_back({Symbol::FromString(kNames[i]).mCrc64, uint32_t(10 * (i + 1))});

    // The encoder gets the same symbols, frequencies and order as the archive's tree. The codes
    // written here can be decoded by the archive's tree only if both trees come out the same.
    HuffmanTree encoder;
    for (const ArchiveCodeTreeSymbol& symbol : options.mCodeTree)
        encoder.AddSymbol(Symbol::FromCrc(symbol.mHash), symbol.mFrequency);
    ASSERT_TRUE(encoder.Build());
    const int order[] = {2, 0, 4, 4, 1, 3};
    // A tree of five leaves has no code longer than 4 bits, so the six names need at most 24 of
    // these 128 bits. The bytes start at zero because the loop below only sets bits.
    std::vector<uint8_t> bits(16, 0);
    uint32_t position = 0;
    for (int index : order) {
        const HuffmanTree::Node* leaf = encoder.FindLeaf(Symbol::FromString(kNames[index]));
        ASSERT_NE(leaf, nullptr);
        // Codes are packed lowest bit first: bit k of the code goes to bit position % 8 of byte
        // position / 8, so position 10 is bit 2 of byte 1. position runs on across names, leaving
        // no padding between them.
        for (int32_t k = 0; k < leaf->mCodeLength; ++k, ++position)
            bits[position / 8] |= uint8_t(((uint32_t(leaf->mCodeBits) >> k) & 1u) << (position % 8));
    }
    ArchiveBuilder builder(options);
    // The bit count is rounded up to whole bytes, so 14 bits would be stored as (14 + 7) / 8 = 2
    // bytes.
    builder.AddFile("walk.anm", bits.data(), (position + 7) / 8);
    MemoryArchive archive(builder.Build());
    ASSERT_TRUE(archive.mbMounted);

    FileInterface* file = archive->OpenFile("walk.anm", FileInterface::kModeRead);
    ASSERT_NE(file, nullptr);
    HuffmanTree* tree = file->GetHuffmanTree();
    ASSERT_NE(tree, nullptr);
    std::vector<uint8_t> stored(size_t(file->GetSize()));
    ASSERT_EQ(file->Read(stored.data(), int32_t(stored.size())), int32_t(stored.size()));
    BitBuffer buffer;
    buffer.SetBuffer(stored.data(), uint32_t(stored.size()));
    // The codes carry no separators, so one wrong length would shift every later name. The same
    // sequence must come back, repeated name included, without the buffer running past the stored
    // bytes.
    for (int index : order)
        EXPECT_EQ(tree->Decode(buffer), Symbol::FromString(kNames[index]));
    EXPECT_FALSE(buffer.HasOverrun());
    archive->CloseFile(file);
}

// A deflated stream read from an archive is read from memory once inflated; the entry's answers (no
// size blocks, symbols without text, the name tree) still hold for what the readers see.
TEST(QVArchiveFileTest, DeflatedStreamsKeepTheirEntrysAnswers) {
    FileMemory body;
    {
        MetaStream writer;
        ASSERT_TRUE(writer.OpenFile(&body, MetaStream::eModeWrite));
        // The magic is chosen before any payload is written, and the writer is closed and gone
        // before the bytes are taken below, so the stream is complete when it goes into the
        // archive.
        ASSERT_TRUE(writer.SetWriteMagic(kMetaMagicSymbolDeflated));
        const std::vector<uint8_t> payload = PatternBytes(3000, 7);
        writer.WriteBytes(payload.data(), uint32_t(payload.size()));
        ASSERT_EQ(writer.Close(), 1);
    }
    const std::vector<uint8_t> stream = body.GetBytes();
    // The same stream is stored twice, in an archive with none of the special answers and in one
    // with all three, so a reader that ignored its entry's archive would fail one of the runs.
    for (const bool flags : {false, true}) {
        ArchiveBuildOptions options;
        options.mbNoSizeBlocks = flags;
        options.mbNoSymbolText = flags;
        options.mbHasCodeTree = flags;
        if (flags)
            options.mCodeTree = {{Symbol::FromString("a").mCrc64, 1}, {Symbol::FromString("b").mCrc64, 2}};
        ArchiveBuilder builder(options);
        builder.AddFile("packed.anm", stream.data(), stream.size());
        MemoryArchive archive(builder.Build());
        ASSERT_TRUE(archive.mbMounted);
        FileSysBase fileSystem;
        // The reader opens packed.anm by name alone, so the archive has to be listed in a file
        // system first.
        fileSystem.AddDirectory(archive.mpArchive.get(), true);
        {
            // This scope ends the reader, and with it its hold on the entry, before the archive is
            // taken off the file system's list.
            MetaStream reader;
            ASSERT_TRUE(reader.Open(String("packed.anm"), MetaStream::eModeRead)) << flags;
            EXPECT_TRUE(reader.IsCompressed());
            ASSERT_NE(reader.GetFile(), nullptr);
            EXPECT_EQ(MetaStreamFileHasSizeBlocks(reader), !flags);
            EXPECT_EQ(reader.GetFile()->HasSymbolText(), !flags);
            // The tree must be the archive's own object, not a copy or an empty tree; without a
            // code tree the answer is null.
            EXPECT_EQ(reader.GetFile()->GetHuffmanTree(), flags ? archive->GetCodeTree() : nullptr);
            // 3000 is the size of the payload once inflated, not that of the stored stream.
            EXPECT_EQ(reader.GetBytesLeft(), 3000u);
        }
        fileSystem.RemoveDirectory(archive.mpArchive.get());
    }
}

// --- Archives on disk, through the file system ---

class QVArchiveOnDiskTest : public ::testing::Test {
protected:
    void SetUp() override { QVArchive::RegisterMountableKind(); }
    // Global archives are released first, then the file system shuts down, and the folders it
    // listed are deleted after that. Either folder pointer may still be null, which delete
    // accepts. No test deletes what MountInHome created, so the final count checks that those
    // archives went too.
    void TearDown() override {
        QVArchive::ReleaseGlobalArchives();
        mFileSys.Shutdown();
        delete mpGlobalFolder;
        delete mpHome;
        EXPECT_EQ(QVArchive::GetArchiveCount(), 0);
    }

    // The folder is the part up to the last slash, so "home/global/global_fr.qvarch" first makes
    // "home/global/". It has to exist before the file can be written into it.
    void WriteArchive(const std::string& relative, const std::vector<uint8_t>& bytes) {
        mTree.MakeFolder(relative.substr(0, relative.rfind('/') + 1));
        WriteFileBytes(mTree.Path(relative), bytes);
    }

    // Must run before MountInHome, which uses mpHome unchecked. A failed assertion here returns
    // from this helper only, and TearDown still deletes the folder.
    void OpenHome() {
        mpHome = new DirectoryiPhone();
        ASSERT_TRUE(mpHome->Open(S(mTree.Path("home/")), false, FileSys_Directory::kFlagLocationHome));
        mFileSys.SetLocationDirectory(FileSysBase::kLocationHome, mpHome);
        mFileSys.AddDirectory(mpHome, false);
    }

    // The result is null when the folder holds no global archive. It is kept because TearDown has
    // to delete it.
    void MountGlobals() { mpGlobalFolder = QVArchive::MountGlobalArchives(S(mTree.Path("home/"))); }

    // The result of Mount is ignored on purpose of the callers' checks: a missing or damaged
    // archive is still added to the home folder and returned, so tests can look at its empty
    // table.
    QVArchive* MountInHome(const char* name) {
        QVArchive* archive = new QVArchive();
        archive->Mount(S(mTree.Path(std::string("home/") + name)));
        mpHome->AddChild(archive, false);
        return archive;
    }

    std::string ReadThroughFileSystem(const char* name) {
        FileInterface* file = mFileSys.OpenFile(name, FileInterface::kModeRead);
        if (!file)
            return "<none>";
        std::string bytes(size_t(file->GetSize()), '\0');
        file->Read(bytes.data(), int32_t(bytes.size()));
        mFileSys.CloseFile(file);
        return bytes;
    }

    // Declared first and so destroyed last: the files stay in place until the file system and the
    // console capture are gone.
    TempTree mTree;
    ConsoleCapture mConsole;
    FileSysBase mFileSys;
    DirectoryiPhone* mpHome = nullptr;
    FileSys_Directory* mpGlobalFolder = nullptr;
};

TEST_F(QVArchiveOnDiskTest, ArchiveMountedAfterItsGlobalArchiveFallsBackToIt) {
    WriteArchive("home/global/global_fr.qvarch", Builder1("only_global.prop", "from global"));
    WriteArchive("home/ui_fr.qvarch", Builder1("ui.prop", "from ui"));
    OpenHome();
    MountGlobals();
    ASSERT_NE(mpGlobalFolder, nullptr);
    // No other archive is mounted yet, so the first one must be the global archive.
    QVArchive* global = QVArchive::GetFirstArchive();
    ASSERT_NE(global, nullptr);
    EXPECT_TRUE(global->IsGlobal());
    QVArchive* ui = MountInHome("ui_fr.qvarch");
    EXPECT_EQ(ui->GetFallback(), global);
    EXPECT_EQ(ReadEntry(*ui, "only_global.prop"),
              std::vector<uint8_t>({'f', 'r', 'o', 'm', ' ', 'g', 'l', 'o', 'b', 'a', 'l'}));
    // An entry found through the fallback is reported as the asking archive's, because opening it
    // through ui works. The path lookup further down differs: it returns the global archive
    // itself.
    EXPECT_EQ(ui->FindDirectoryContaining("ONLY_GLOBAL.PROP"), ui);
    std::vector<std::string> listed;
    for (String name = ui->FindFirstFile("*"); !name.empty(); name = ui->FindNextFile("*"))
        listed.push_back(name.c_str());
    // The archive's own entries are listed first and the fallback's after them, in one continuous
    // listing.
    EXPECT_EQ(listed, (std::vector<std::string>{"ui.prop", "only_global.prop"}));
    EXPECT_EQ(ui->FindDirectoryForPath(global->GetPath()), global);

    // Releasing the global archives must also clear the pointer ui holds, or its next lookup would
    // follow a deleted archive. The one archive left in the count is ui.
    QVArchive::ReleaseGlobalArchives();
    EXPECT_EQ(ui->GetFallback(), nullptr);
    EXPECT_EQ(ui->OpenFile("only_global.prop", FileInterface::kModeRead), nullptr);
    EXPECT_EQ(QVArchive::GetArchiveCount(), 1);
}

// The fallback is chosen while an archive is mounted. A global archive that arrives later is not
// linked back to it, even with a matching _fr ending.
TEST_F(QVArchiveOnDiskTest, ArchiveMountedBeforeTheGlobalArchiveHasNoFallback) {
    WriteArchive("home/global/global_fr.qvarch", Builder1("g.prop", "g"));
    WriteArchive("home/ui_fr.qvarch", Builder1("ui.prop", "u"));
    OpenHome();
    QVArchive* ui = MountInHome("ui_fr.qvarch");
    MountGlobals();
    EXPECT_EQ(ui->GetFallback(), nullptr);
}

// With no language ending on the global archive, the ending of the other name does not matter:
// intro has none and z_de has another one, and both get it.
TEST_F(QVArchiveOnDiskTest, GlobalArchiveWithTheBareNameIsEveryonesFallback) {
    WriteArchive("home/global/global.qvarch", Builder1("shared.prop", "shared"));
    WriteArchive("home/intro.qvarch", Builder1("i.prop", "i"));
    WriteArchive("home/z_de.qvarch", Builder1("z.prop", "z"));
    OpenHome();
    MountGlobals();
    EXPECT_EQ(MountInHome("intro.qvarch")->GetFallback(), QVArchive::GetFirstArchive());
    EXPECT_EQ(MountInHome("z_de.qvarch")->GetFallback(), QVArchive::GetFirstArchive());
}

TEST_F(QVArchiveOnDiskTest, NoGlobalArchiveLeavesNoGlobalFolder) {
    mTree.MakeFolder("home/global");
    mTree.WriteFile("home/global/other.qvarch", "x");
    OpenHome();
    // Counted after OpenHome, which adds the home folder itself, so any difference would come from
    // MountGlobals.
    const int32_t listed = mFileSys.GetDirectoryCount();
    MountGlobals();
    EXPECT_EQ(mpGlobalFolder, nullptr);
    EXPECT_EQ(mFileSys.GetDirectoryCount(), listed);
    EXPECT_EQ(QVArchive::GetArchiveCount(), 0);
}

// The two names fold to one in a device folder's index, so they live in different folders; the
// second folder is unknown to the file system, so that archive is opened from the disk directly.
TEST_F(QVArchiveOnDiskTest, OnlyNamesHoldingUpperCaseMEMAreReadIntoMemory) {
    WriteArchive("home/intro_MEM.qvarch", Builder1("m.prop", "memory"));
    WriteArchive("home/other/intro_mem.qvarch", Builder1("n.prop", "stream"));
    OpenHome();
    QVArchive* memory = MountInHome("intro_MEM.qvarch");
    QVArchive* streamed = MountInHome("other/intro_mem.qvarch");
    ASSERT_NE(memory->GetStream(), nullptr);
    ASSERT_NE(streamed->GetStream(), nullptr);
    EXPECT_TRUE(memory->GetStream()->IsMemoryResident());
    EXPECT_FALSE(streamed->GetStream()->IsMemoryResident());
    EXPECT_EQ(ToText(ReadEntry(*memory, "m.prop")), "memory");
    EXPECT_EQ(ToText(ReadEntry(*streamed, "n.prop")), "stream");
    // Reopening keeps the way an archive is read: the resident one stays in memory, and the
    // streamed one can still serve its entry afterwards.
    memory->ReopenFiles();
    EXPECT_TRUE(memory->GetStream()->IsMemoryResident());
    streamed->ReopenFiles();
    EXPECT_EQ(ToText(ReadEntry(*streamed, "n.prop")), "stream");
}

// Both archives stay in the home folder with empty tables. A search passing through them must
// simply find nothing, and the console must name the file at fault.
TEST_F(QVArchiveOnDiskTest, MissingOrDamagedArchiveFileMountsWithoutFiles) {
    mTree.WriteFile("home/broken.qvarch", "not an archive");
    OpenHome();
    QVArchive* missing = MountInHome("missing.qvarch");
    EXPECT_TRUE(missing->GetFileTable().empty());
    EXPECT_TRUE(mConsole.Contains("missing.qvarch"));
    QVArchive* broken = MountInHome("broken.qvarch");
    EXPECT_TRUE(broken->GetFileTable().empty());
    EXPECT_TRUE(mConsole.Contains("archive \"broken.qvarch\""));
    EXPECT_EQ(ReadThroughFileSystem("anything.prop"), "<none>");
}

// --- The start-up's search order mounts archives through the directories' hooks ---

class PackPlatform : public PlatformFolders {
public:
    explicit PackPlatform(TempTree& tree) : mTree(tree) {}
    FileSys_Directory* GetUserDirectory() override {
        return Folder("docs/", FileSys_Directory::kFlagLocationUser, false);
    }
    FileSys_Directory* GetPackDirectory() override {
        return Folder("data/", FileSys_Directory::kFlagLocationHome, true);
    }
    FileSys_Directory* GetPackDirectoryRelative() override { return Folder("pack/", 0, false); }
    bool IsRunningFromPack() override { return true; }

private:
    // Each call makes a new directory object and passes it to the caller, or deletes it and
    // returns null if it cannot be opened. The test gets these objects back in owned and deletes
    // them there.
    FileSys_Directory* Folder(const char* relative, int32_t flags, bool scan) {
        mTree.MakeFolder(relative);
        DirectoryiPhone* folder = new DirectoryiPhone();
        if (!folder->Open(S(mTree.Path(relative)), scan, flags)) {
            delete folder;
            return nullptr;
        }
        return folder;
    }
    // Held by reference, so the tree has to outlive the platform; the test declares it first.
    TempTree& mTree;
};

TEST(QVArchiveStartUpTest, SearchOrderServesArchiveEntriesAndTheirGlobalFallback) {
    TempTree tree;
    ConsoleCapture console;
    QVArchive::RegisterMountableKind();
    WriteFileBytes(tree.Path("data/global/global_fr.qvarch"), {});
    tree.MakeFolder("data/global");
    WriteFileBytes(tree.Path("data/global/global_fr.qvarch"), Builder1("menu.prop", "global menu"));
    // The shared _fr ending pairs this archive with global_fr.qvarch, the only one holding
    // menu.prop.
    WriteFileBytes(tree.Path("data/ui_fr.qvarch"), Builder1("ui.prop", "ui props"));
    tree.MakeFolder("docs");
    WriteFileBytes(tree.Path("docs/user.qvarch"), Builder1("save.prop", "saved"));
    {
        FileSysBase fileSys;
        PackPlatform platform(tree);
        std::vector<FileSys_Directory*> owned;
        // The file system is not passed in, so fileSys must already exist when the locations are
        // mounted.
        ASSERT_TRUE(MountStartLocations(platform, owned));
        for (const char* name : {"ui.prop", "menu.prop", "save.prop"}) {
            FileInterface* file = fileSys.OpenFile(name, FileInterface::kModeRead);
            ASSERT_NE(file, nullptr) << name;
            std::string bytes(size_t(file->GetSize()), '\0');
            EXPECT_EQ(file->Read(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
            // The first letter of the name selects the text expected: "ui.prop" gives 'u',
            // "menu.prop" gives 'm', and save.prop is what remains.
            EXPECT_NE(bytes.find(name[0] == 'u'   ? "ui props"
                                 : name[0] == 'm' ? "global menu"
                                                  : "saved"),
                      std::string::npos);
            EXPECT_TRUE(fileSys.CloseFile(file));
        }
        ResourceNameSet names;
        fileSys.GetResourceNames(names, "*.prop");
        EXPECT_TRUE(names.count("ui.prop") && names.count("save.prop") && names.count("menu.prop"));
        // The same order as in the fixture's TearDown: global archives, file system, then the
        // directories it listed. The count after the scope shows that no archive survived.
        QVArchive::ReleaseGlobalArchives();
        fileSys.Shutdown();
        DeleteOwnedDirectories(owned);
    }
    EXPECT_EQ(QVArchive::GetArchiveCount(), 0);
}

} // namespace
