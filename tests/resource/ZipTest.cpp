// Zip files mounted as directories of a device folder: listing by bare lower-cased names, entries
// read through FileZip, the per-zip handle pool, and damaged zips.
#include "common/ConsoleCapture.h"
#include "core/FileMemory.h"
#include "core/Note.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/NoteReflection.h"
#include "meta/resource/DirectoryZip.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileZip.h"
#include "TempTree.h"
#include "ZipTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

String S(const std::string& text) { return String(text.data(), text.size()); }

// The letter at i is 'a' plus (i * 7 + seed + i / 13) % 26, so with seed 3 the text starts 'd',
// 'k' and holds 'r' at i = 13. The i / 13 term stretches the repeat from 26 bytes to 338, so a
// read that resumes a little off its place gives different text. The same size and seed give the
// same bytes, which lets tests compare slices.
std::string Pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + seed + i / 13) % 26);
    return bytes;
}

// Reads until the file answers 0.
std::string ReadAll(FileInterface* file, int32_t piece = 4096) {
    std::string bytes;
    std::vector<char> buffer(static_cast<size_t>(piece));
    // Any answer of 0 or less ends the loop, so a failed read looks like the end of the file and
    // the bytes gathered so far are returned. Reading starts at the file's current position, which
    // is how tests collect the rest after a partial read.
    for (int32_t got; (got = file->Read(buffer.data(), piece)) > 0;)
        bytes.append(buffer.data(), size_t(got));
    return bytes;
}

// Names come out in the order in which GetEntries iterates, and the callers compare whole lists,
// so an expected list has to be written in that order too.
std::vector<std::string> Keys(const DirectoryZip& zip) {
    std::vector<std::string> keys;
    for (const auto& entry : zip.GetEntries())
        keys.push_back(entry.first.c_str());
    return keys;
}

// A home folder in the search list whose zips are mounted by MountArchives.
class ZipFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The zip kind must be registered before MountHome calls MountArchives. The registry is
        // static, so TearDown clears it again and the next test starts with none.
        DirectoryZip::RegisterMountableKind();
        mTree.MakeFolder("home");
    }
    void TearDown() override {
        // The file system was handed mpHome twice, as the home location and as a search directory,
        // so it is shut down before the folder is deleted. When MountHome was not reached, mpHome
        // is still null and the delete does nothing.
        mFileSys.Shutdown();
        delete mpHome;
        FileSys_Directory::ClearMountableKinds();
    }

    // A fatal assertion inside a helper returns from the helper only. The test body carries on,
    // and its own check on Zip() then stops it.
    void WriteHomeZip(const std::string& name, const std::vector<ZipEntrySpec>& entries) {
        ASSERT_TRUE(WriteZip(mTree.Path("home/" + name), entries));
    }
    void WriteHomeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(WriteFileBytes(mTree.Path("home/" + name), bytes));
    }

    // Zips have to be written into the home folder before this call, because MountArchives at its
    // end is what turns them into child directories. The folder is opened and put in the search
    // list first, so that names looked up through mFileSys can reach it.
    void MountHome() {
        mpHome = new DirectoryiPhone();
        ASSERT_TRUE(mpHome->Open(S(mTree.Path("home/")), false, FileSys_Directory::kFlagLocationHome));
        mFileSys.SetLocationDirectory(FileSysBase::kLocationHome, mpHome);
        mFileSys.AddDirectory(mpHome, false);
        mpHome->MountArchives();
    }

    // A mounted zip is a child whose path is its file name plus a backslash, so "pack.zip" is
    // looked up as "pack.zip\". The answer is null when no child has that path and also when the
    // child is some other kind of directory.
    DirectoryZip* Zip(const char* name) {
        for (const Ptr<FileSys_Directory>& child : mpHome->GetChildren()) {
            if (child->GetPath() == String(name) + "\\")
                return dynamic_cast<DirectoryZip*>(child.Get());
        }
        return nullptr;
    }

    std::string ReadEntry(FileSys_Directory* directory, const char* name) {
        FileInterface* file = directory->OpenFile(name, FileInterface::kModeRead);
        if (!file)
            return "<none>";
        std::string bytes = ReadAll(file);
        directory->CloseFile(file);
        return bytes;
    }

    TempTree mTree;
    ConsoleCapture mConsole;
    FileSysBase mFileSys;
    DirectoryiPhone* mpHome = nullptr;
};

TEST_F(ZipFolderTest, ListsBareLowerCasedNamesAndOpensByKeyOnly) {
    // Three records give two keys: the folders are cut from the names, and the folder record
    // "Data/Sub/" lists nothing. It still counts as a folder of the zip, which is why "data/sub/"
    // is answered further down.
    WriteHomeZip("pack.zip", {{"data/a.txt", "first entry"}, {"b.txt", "stored entry", 0}, {"Data/Sub/", ""}});
    MountHome();
    DirectoryZip* zip = Zip("pack.zip");
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(Keys(*zip), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(ReadEntry(zip, "A.TXT"), "first entry");
    EXPECT_EQ(ReadEntry(zip, "b.txt"), "stored entry");
    EXPECT_EQ(ReadEntry(zip, "data/a.txt"), "<none>");
    EXPECT_EQ(ReadEntry(zip, "c.txt"), "<none>");
    // The entry exists and opens for reading, so a null here can only come from the mode. Write,
    // append and the bare value 3 are each refused.
    for (int32_t mode : {FileInterface::kModeWrite, FileInterface::kModeAppend, 3})
        EXPECT_EQ(zip->OpenFile("a.txt", mode), nullptr) << mode;

    // Folders of the entries and the zip's own path answer with the zip.
    for (const char* path : {"data/", "DATA/", "data/sub/", "PACK.ZIP\\"})
        EXPECT_EQ(zip->FindDirectoryForPath(path), zip) << path;
    // A folder is recognised only with its trailing separator, so "data" fails where "data/"
    // succeeds. An entry name is not a folder either, and the empty path does not stand for the
    // zip.
    for (const char* path : {"", "data", "b.txt", "other/"})
        EXPECT_EQ(zip->FindDirectoryForPath(path), nullptr) << path;
    EXPECT_EQ(zip->FindDirectoryContaining("B.TXT"), zip);
    EXPECT_EQ(zip->FindDirectoryContaining("data/a.txt"), nullptr);

    // Through the search list: by bare name, and by the folder of an entry.
    FileInterface* file = mFileSys.OpenFile("data/a.txt", FileInterface::kModeRead);
    // The zip itself refused this same path above, since its keys are bare names. Through the
    // search list it opens, and the file reports the zip as its directory.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetDirectory(), zip);
    EXPECT_EQ(ReadAll(file), "first entry");
    EXPECT_TRUE(mFileSys.CloseFile(file));
    EXPECT_TRUE(mFileSys.Exists("b.txt"));
}

TEST_F(ZipFolderTest, FixedAnswersOfAZipDirectory) {
    WriteHomeZip("pack.zip", {{"a.txt", "a"}});
    MountHome();
    DirectoryZip* zip = Zip("pack.zip");
    ASSERT_NE(zip, nullptr);
    EXPECT_TRUE(zip->MakeCurrent());
    EXPECT_EQ(zip->AddSubDirectory("x"), nullptr);
    EXPECT_TRUE(zip->GetChildPaths().empty());
    EXPECT_EQ(zip->GetResourceName(Symbol::FromString("a.txt")), String());
    // HasResource answers false although "a.txt" is in the zip and opens, so it can't be used to
    // test for an entry. GetResourceName and CollectResourceLocations likewise give nothing for
    // it.
    EXPECT_FALSE(zip->HasResource("a.txt"));
    EXPECT_FALSE(zip->CopyFile("a.txt", "b.txt", nullptr));
    EXPECT_FALSE(zip->RenameFile("a.txt", "b.txt", nullptr));
    EXPECT_FALSE(zip->DeleteFile("a.txt"));
    EXPECT_EQ(zip->FindFirstDirectory("*"), String());
    EXPECT_EQ(zip->FindNextDirectory("*"), String());
    EXPECT_EQ(zip->GetAccess("a.txt"), 2);
    EXPECT_FALSE(zip->SetAccess("a.txt", 3));
    String name("a.txt");
    EXPECT_FALSE(zip->CompleteName(name));
    ResourceLocationMap locations;
    zip->CollectResourceLocations(locations, "*");
    EXPECT_TRUE(locations.empty());
    // Read last on purpose: the refused copy, rename and delete calls must have left the entry as
    // it was.
    EXPECT_EQ(ReadEntry(zip, "a.txt"), "a");
}

TEST_F(ZipFolderTest, FileZipCountsWhatItReadAndNeverSeeks) {
    const std::string data = Pattern(100000, 3);
    WriteHomeZip("pack.zip", {{"big.bin", data}});
    MountHome();
    DirectoryZip* zip = Zip("pack.zip");
    ASSERT_NE(zip, nullptr);
    FileInterface* file = zip->OpenFile("big.bin", FileInterface::kModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 100000);
    // Seek answers the current position and moves nothing: 0 before the first read, then 100 after
    // 100 bytes, whatever offset and origin are asked for.
    EXPECT_EQ(file->Seek(500, FileInterface::kSeekStart), 0);
    EXPECT_EQ(file->Tell(), 0);
    std::string head(100, '\0');
    EXPECT_EQ(file->Read(head.data(), 100), 100);
    EXPECT_EQ(head, data.substr(0, 100));
    EXPECT_EQ(file->Seek(10, FileInterface::kSeekEnd), 100);
    EXPECT_EQ(file->Read(head.data(), 0), 0);
    EXPECT_EQ(file->Read(head.data(), -5), 0);
    // The first 100 bytes plus the rest must equal the whole text. This would fail if either Seek,
    // the read of 0 bytes or the read of -5 bytes had moved the position.
    EXPECT_EQ(head + ReadAll(file, 65536), data);
    EXPECT_EQ(file->Tell(), 100000);
    EXPECT_EQ(file->Write("x", 1), 0);
    EXPECT_TRUE(file->IsOpenForRead());
    EXPECT_TRUE(file->IsInZip());
    EXPECT_FALSE(file->IsNativeFile());
    EXPECT_FALSE(file->Open("big.bin", FileInterface::kModeRead, 0));
    EXPECT_TRUE(zip->CloseFile(file));
}

TEST_F(ZipFolderTest, ListingsMatchTheLowerCasedPattern) {
    WriteHomeZip("pack.zip", {{"data/a.txt", "a"}, {"b.txt", "b"}, {"c.prop", "c"}});
    MountHome();
    DirectoryZip* zip = Zip("pack.zip");
    ASSERT_NE(zip, nullptr);
    const struct {
        const char* mpPattern;
        std::vector<std::string> mNames;
    } kCases[] = {{"*.txt", {"a.txt", "b.txt"}},
                  {"*.TXT", {"a.txt", "b.txt"}},
                  {"?.prop", {"c.prop"}},
                  {"*", {"a.txt", "b.txt", "c.prop"}},
                  {"*.lua", {}}};
    for (const auto& c : kCases) {
        std::vector<std::string> listed;
        // An empty name ends the listing. FindFirstFile starts it anew for each pattern, so a case
        // does not inherit the place where the one before it stopped.
        for (String name = zip->FindFirstFile(c.mpPattern); !name.empty(); name = zip->FindNextFile(c.mpPattern))
            listed.push_back(name.c_str());
        EXPECT_EQ(listed, c.mNames) << c.mpPattern;
        // Once the listing has ended, another FindNextFile must still answer empty and not begin
        // again at the first match.
        EXPECT_EQ(zip->FindNextFile(c.mpPattern), String()) << "listing restarted";
        ResourceNameSet names;
        zip->GetResourceNames(names, c.mpPattern);
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), c.mNames) << c.mpPattern;
    }
}

TEST_F(ZipFolderTest, TwoZipsInOneFolderEachServeTheirOwnBytes) {
    WriteHomeZip("one.zip", {{"x.txt", "x of one"}, {"only1.txt", "1"}});
    WriteHomeZip("two.zip", {{"x.txt", "x of two"}, {"only2.txt", "2"}});
    MountHome();
    DirectoryZip* one = Zip("one.zip");
    DirectoryZip* two = Zip("two.zip");
    ASSERT_TRUE(one && two);
    // Interleaved, so both pools are alive at once.
    FileInterface* fromOne = one->OpenFile("x.txt", FileInterface::kModeRead);
    FileInterface* fromTwo = two->OpenFile("x.txt", FileInterface::kModeRead);
    ASSERT_TRUE(fromOne && fromTwo);
    // The zip opened second is read first, and both hold an "x.txt". A handle or position shared
    // between the zips would give the wrong text in one of the two reads.
    EXPECT_EQ(ReadAll(fromTwo), "x of two");
    EXPECT_EQ(ReadAll(fromOne), "x of one");
    one->CloseFile(fromOne);
    two->CloseFile(fromTwo);
    EXPECT_EQ(ReadEntry(two, "only2.txt"), "2");
    FileInterface* viaSearch = mFileSys.OpenFile("only2.txt", FileInterface::kModeRead);
    ASSERT_NE(viaSearch, nullptr);
    EXPECT_EQ(ReadAll(viaSearch), "2");
    mFileSys.CloseFile(viaSearch);

    // Mounting the same folder again must leave the child count alone; a second child for each zip
    // would serve the same entries twice.
    const int32_t children = mpHome->GetChildCount();
    mpHome->MountArchives();
    EXPECT_EQ(mpHome->GetChildCount(), children) << "zips mounted again";
}

TEST_F(ZipFolderTest, EightFilesAtOnceThenNoneUntilOneCloses) {
    const std::string data = Pattern(20000, 9);
    WriteHomeZip("pack.zip", {{"a.bin", data}, {"b.bin", "bee"}});
    MountHome();
    DirectoryZip* zip = Zip("pack.zip");
    ASSERT_NE(zip, nullptr);
    std::vector<FileInterface*> files;
    // Even slots hold "a.bin" and odd slots "b.bin", so files[0] and files[2] are two handles on
    // one entry, while files[3] is on the other. The checks below rely on this layout.
    for (int i = 0; i < 8; ++i) {
        files.push_back(zip->OpenFile(i % 2 ? "b.bin" : "a.bin", FileInterface::kModeRead));
        ASSERT_NE(files.back(), nullptr) << i;
    }
    // Lines from mounting may also name the zip, so the console is emptied first. What Find
    // returns then belongs to the refused ninth open.
    mConsole.Clear();
    EXPECT_EQ(zip->OpenFile("a.bin", FileInterface::kModeRead), nullptr);
    const CapturedLine* line = mConsole.Find("pack.zip");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mLevel, kConsoleLevelError);
    EXPECT_EQ(line->Category(), kConsoleCategoryFileSystem);

    // Reads of the same entry through different handles do not disturb each other.
    std::string first(5000, '\0'), second(7000, '\0');
    // The two handles stop at different places, 5000 and 7000 of 20000 bytes. Each must then go on
    // from its own place for the joined text to match.
    EXPECT_EQ(files[0]->Read(first.data(), 5000), 5000);
    EXPECT_EQ(files[2]->Read(second.data(), 7000), 7000);
    EXPECT_EQ(first + ReadAll(files[0]), data);
    EXPECT_EQ(second + ReadAll(files[2]), data);

    // This slot held "b.bin" and is opened again for "a.bin". The full text must come back from
    // byte 0, so nothing of the earlier entry or its position may stay with the freed handle.
    zip->CloseFile(files[3]);
    files[3] = zip->OpenFile("a.bin", FileInterface::kModeRead);
    ASSERT_NE(files[3], nullptr);
    EXPECT_EQ(ReadAll(files[3]), data);
    for (FileInterface* file : files)
        zip->CloseFile(file);
}

TEST_F(ZipFolderTest, OpenFileOutlivesItsZipDirectory) {
    const std::string data = Pattern(30000, 5);
    WriteHomeZip("pack.zip", {{"a.bin", data}});
    MountHome();
    DirectoryZip* loose = new DirectoryZip();
    ASSERT_TRUE(loose->OpenArchive("pack.zip"));
    FileInterface* file = loose->OpenFile("a.bin", FileInterface::kModeRead);
    ASSERT_NE(file, nullptr);
    // The directory goes away while its file is still open, and the file must keep what it needs
    // to read on. The test owns the file from here, as there is no directory left to take it
    // through CloseFile.
    delete loose;
    EXPECT_EQ(ReadAll(file), data);
    // The file still points to the deleted directory, so that pointer is cleared before Close and
    // delete can follow it.
    file->SetDirectory(nullptr);
    EXPECT_TRUE(file->Close());
    delete file;
}

// A resource read by name through the search list from a zip: a note stored in "intro_scene.note".
TEST_F(ZipFolderTest, StreamLoadsANoteByNameFromAZip) {
    Note written;
    written.mName = "Intro";
    Note::Entry* entry = new Note::Entry();
    entry->miUniqueID = 3;
    entry->mText = "look left";
    written.AddEntry(entry);
    FileMemory memory;
    {
        MetaStream out;
        ASSERT_TRUE(out.OpenFile(&memory, MetaStream::eModeWrite));
        PerformMetaOperation(&written, GetTypeDescription<Note>(), nullptr, eMetaOpSerialize, &out);
        ASSERT_EQ(out.Close(), 1);
    }
    // The stream's block has ended and Close has succeeded, so the memory file holds the complete
    // note. The seek back to the start makes the read cover all of it.
    std::string bytes(size_t(memory.GetSize()), '\0');
    memory.Seek(0, FileInterface::kSeekStart);
    memory.Read(bytes.data(), int32_t(bytes.size()));
    WriteHomeZip("notes.zip", {{"dialog/intro_scene.note", bytes}});
    MountHome();

    MetaStream in;
    // The entry lies under "dialog/" in the zip but is asked for by its bare name, the key under
    // which the zip lists it.
    ASSERT_TRUE(in.Open("intro_scene.note", MetaStream::eModeRead));
    Note read;
    EXPECT_EQ(PerformMetaOperation(&read, GetTypeDescription<Note>(), nullptr, eMetaOpSerialize, &in), eOpDone);
    EXPECT_FALSE(in.HasError());
    // The note was written with the name "Intro" but comes back as "intro_scene", so the name
    // follows the file it was loaded from and not the stored text.
    EXPECT_EQ(read.mName, String("intro_scene"));
    ASSERT_EQ(read.GetEntryCount(), 1);
    EXPECT_EQ(read.GetEntry(0)->mText, String("look left"));
    EXPECT_EQ(read.GetEntry(0)->miUniqueID, 3);
}

TEST(ZipWithoutFileSystemTest, OpensTheZipStraightFromItsPath) {
    TempTree tree;
    // This test uses no fixture, because a live file system would change how the path is looked
    // up. With none present, OpenArchive takes the full path on disk and GetZipPath returns it
    // unchanged.
    ASSERT_EQ(FileSysBase::Get(), nullptr);
    ASSERT_TRUE(WriteZip(tree.Path("pack.zip"), {{"a.txt", "straight"}}));
    DirectoryZip zip;
    ASSERT_TRUE(zip.OpenArchive(S(tree.Path("pack.zip"))));
    EXPECT_EQ(zip.GetZipPath(), S(tree.Path("pack.zip")));
    FileInterface* file = zip.OpenFile("a.txt", FileInterface::kModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), "straight");
    EXPECT_TRUE(zip.CloseFile(file));
}

// --- Damage ---

TEST_F(ZipFolderTest, DamagedDirectoryGivesNoEntries) {
    const std::vector<uint8_t> good = ZipBytes({{"a.txt", Pattern(300, 1)}, {"b.txt", Pattern(300, 2)}});
    ASSERT_FALSE(good.empty());
    std::vector<uint8_t> secondHeader = good;
    // Flipping the first signature byte turns 0x50 into 0xAF in the header of "b.txt". The header
    // of "a.txt" stays whole, yet the zip must list nothing: one broken record empties the whole
    // directory.
    secondHeader[FindZipRecord(good, kZipCentralHeader, 1)] ^= 0xFF;
    std::vector<uint8_t> nameLength = good; // the first name runs over the next header
    // The name length is two bytes, low byte first, so 0xFF and 0x7F make 0x7FFF, or 32767, far
    // more than this small zip holds.
    nameLength[FindZipRecord(good, kZipCentralHeader, 0) + 28] = 0xFF;
    nameLength[FindZipRecord(good, kZipCentralHeader, 0) + 29] = 0x7F;
    std::vector<uint8_t> entryCount = good; // the end record claims more entries than listed
    const size_t end = FindZipRecord(good, 0x06054b50, 0);
    // Both entry counts in the end record are raised from 2 to 9, so that they agree with each
    // other and only the missing headers give the damage away.
    entryCount[end + 10] = 9;
    entryCount[end + 8] = 9;
    const struct {
        const char* mpName;
        std::vector<uint8_t> mBytes;
    } kCases[] = {
        {"text.zip", {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'}},
        {"empty.zip", {}},
        {"half.zip", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
        {"name.zip", nameLength},
        {"header.zip", secondHeader},
        {"count.zip", entryCount},
    };
    for (const auto& c : kCases)
        WriteHomeBytes(c.mpName, c.mBytes);
    MountHome();
    for (const auto& c : kCases) {
        DirectoryZip* zip = Zip(c.mpName);
        // A damaged zip is still mounted as a child. It only has no entries, so listing and
        // opening answer as for an empty directory, and the console line tells why.
        ASSERT_NE(zip, nullptr) << c.mpName;
        EXPECT_TRUE(zip->GetEntries().empty()) << c.mpName;
        EXPECT_EQ(zip->FindFirstFile("*"), String()) << c.mpName;
        EXPECT_EQ(zip->OpenFile("a.txt", FileInterface::kModeRead), nullptr) << c.mpName;
        const std::string quoted = std::string("zip \"") + c.mpName + "\"";
        const CapturedLine* line = mConsole.Find(quoted.c_str());
        ASSERT_NE(line, nullptr) << c.mpName;
        EXPECT_EQ(line->mLevel, kConsoleLevelError);
        EXPECT_EQ(line->Category(), kConsoleCategoryFileSystem);
    }
}

TEST_F(ZipFolderTest, DamagedEntryReadsNothingAndSaysSo) {
    const std::string data = Pattern(50000, 4);
    std::vector<uint8_t> bytes = ZipBytes({{"good.txt", "fine"}, {"bad.bin", data}});
    // Only the packed data is overwritten. Both headers of "bad.bin" stay intact, so the zip lists
    // the entry and OpenFile succeeds; the damage shows at the first Read.
    const size_t at = ZipEntryDataOffset(bytes, 1);
    for (size_t i = 0; i < 16; ++i)
        bytes[at + i] = 0xFF; // an invalid deflate block type
    WriteHomeBytes("pack.zip", bytes);
    MountHome();
    DirectoryZip* zip = Zip("pack.zip");
    ASSERT_NE(zip, nullptr);
    FileInterface* file = zip->OpenFile("bad.bin", FileInterface::kModeRead);
    ASSERT_NE(file, nullptr);
    mConsole.Clear();
    char buffer[1000];
    EXPECT_EQ(file->Read(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(file->Tell(), 0);
    ASSERT_EQ(mConsole.Count(), 1u);
    EXPECT_NE(mConsole.Last().mText.find("bad.bin"), std::string::npos);
    EXPECT_EQ(mConsole.Last().mLevel, kConsoleLevelError);
    EXPECT_EQ(mConsole.Last().Category(), kConsoleCategoryFileSystem);
    // The second read fails as quietly as it can: it answers 0 again and adds no line to the
    // console.
    EXPECT_EQ(file->Read(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(mConsole.Count(), 1u) << "one line per damaged file";
    zip->CloseFile(file);
    EXPECT_EQ(ReadEntry(zip, "good.txt"), "fine");
}

TEST_F(ZipFolderTest, EntryTooLargeForAnIntIsSkipped) {
    std::vector<uint8_t> bytes = ZipBytes({{"huge.bin", "small really"}, {"ok.txt", "ok"}});
    // The claimed size, 2147483648, is one more than the largest int32_t, which is the type used
    // for sizes and reads. Only the central header is changed, and the other entry must still be
    // listed and read.
    PutZipU32(bytes, FindZipRecord(bytes, kZipCentralHeader, 0) + 24, 0x80000000u); // uncompressed size
    WriteHomeBytes("pack.zip", bytes);
    MountHome();
    DirectoryZip* zip = Zip("pack.zip");
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(Keys(*zip), (std::vector<std::string>{"ok.txt"}));
    EXPECT_TRUE(mConsole.Contains("huge.bin"));
    EXPECT_EQ(ReadEntry(zip, "ok.txt"), "ok");
}

TEST_F(ZipFolderTest, NamesLongerThanTheBufferAreCut) {
    const std::string longName = "dir/" + std::string(1500, 'N') + ".txt";
    WriteHomeZip("pack.zip", {{longName, "long"}, {"short.txt", "short"}});
    MountHome();
    DirectoryZip* zip = Zip("pack.zip");
    ASSERT_NE(zip, nullptr);
    // The limit applies to the stored name with its folder, and the folder is cut off afterwards.
    // The four bytes of "dir/" use up part of it, so a limit of 1000 would leave 996 letters. The
    // ".txt" lies beyond the cut, and the shortened key is the one that opens the entry.
    const std::string cut(DirectoryZip::kMaxEntryNameBytes - 4, 'n');
    EXPECT_EQ(Keys(*zip), (std::vector<std::string>{cut, "short.txt"}));
    EXPECT_EQ(ReadEntry(zip, cut.c_str()), "long");
}

} // namespace
