// The sample record written by tools/ in each of the nine variants reads back equivalent, by name
// through the search list; the engine's own variant goes to the user folder on disk.
#include "MetaStreamTestUtil.h"

#include "meta/resource/DirectoryiPhone.h"
#include "resource/TempTree.h"

namespace {

class MetaStreamSamplesTest : public MetaStreamFixture {};

// The two flags say what an opened stream must report for that magic. They are independent:
// kMetaMagicSymbolBDeflated sets both, kMetaMagicSymbolDeflated only the second.
TEST_F(MetaStreamSamplesTest, AllNineVariantsReadBackEquivalent) {
    struct Variant {
        uint32_t mMagic;
        bool mTransformed;
        bool mDeflated;
    } variants[] = {
        {kMetaMagicTextPlain, false, false},   {kMetaMagicTextA, true, false},
        {kMetaMagicSymbolPlain, false, false}, {kMetaMagicSymbolDeflated, false, true},
        {kMetaMagicSymbolB, true, false},      {kMetaMagicSymbolBDeflated, true, true},
        {kMetaMagicTextC, true, false},        {kMetaMagicTextC2, true, false},
        {kMetaMagicTextC3, true, false},
    };
    SampleRecord expected = MakeSampleRecord();
    for (const Variant& v : variants) {
        std::vector<uint8_t> bytes = MakeSampleStream(v.mMagic);
        // Several transform blocks of body (before deflating, for the deflated ones).
        ASSERT_GT(v.mDeflated ? ReadU32At(bytes, 4) : uint32_t(bytes.size()), 3u * 512u) << std::hex << v.mMagic;
        EXPECT_EQ(ReadU32At(bytes, 0), v.mMagic);
        MetaStream stream;
        ASSERT_TRUE(OpenNamed(stream, "sample.obj", bytes)) << std::hex << v.mMagic;
        EXPECT_EQ(stream.IsTransformed(), v.mTransformed);
        EXPECT_EQ(stream.IsCompressed(), v.mDeflated);
        EXPECT_TRUE(stream.VersionsMatch());
        SampleRecord read;
        ReadObject(stream, read);
        EXPECT_FALSE(stream.HasError()) << std::hex << v.mMagic;
        // Equal values would not reveal bytes left over behind the last member; a count of zero
        // does.
        EXPECT_EQ(stream.GetBytesLeft(), 0u);
        EXPECT_TRUE(ObjectsEquivalent(&read, &expected, GetTypeDescription<SampleRecord>())) << std::hex << v.mMagic;
        // These two members are compared directly, without the type description, so a fault in the
        // walk that ObjectsEquivalent makes cannot hide a loss here.
        EXPECT_EQ(read.mNames.GetSize(), 4);
        EXPECT_EQ(read.mWords, expected.mWords);
    }
}

// The counterpart to the round trips: a comparison that answered true for everything would pass
// those, so here one changed element of mCounts has to turn the answer to false.
TEST_F(MetaStreamSamplesTest, EquivalenceNoticesAChangedLeaf) {
    SampleRecord a = MakeSampleRecord();
    SampleRecord b = MakeSampleRecord();
    EXPECT_TRUE(ObjectsEquivalent(&a, &b, GetTypeDescription<SampleRecord>()));
    b.mCounts.SetElement(String("pears"), 8);
    EXPECT_FALSE(ObjectsEquivalent(&a, &b, GetTypeDescription<SampleRecord>()));
}

TEST_F(MetaStreamSamplesTest, EngineVariantWrittenToTheUserFolderOnDisk) {
    TempTree tree;
    tree.MakeFolder("user");
    DirectoryiPhone user;
    ASSERT_TRUE(user.Open(String(tree.Path("user/").c_str()), false, FileSys_Directory::kFlagLocationUser));
    // The file system is handed the address of a local object, which is why both registrations are
    // undone at the end, before `user` goes out of scope.
    mpFileSystem->SetLocationDirectory(FileSysBase::kLocationUser, &user);
    mpFileSystem->AddDirectory(&user, true);

    SampleRecord written = MakeSampleRecord();
    String path = user.GetPath();
    path += "sample.obj";
    MetaStream writer;
    ASSERT_TRUE(writer.Open(path, MetaStream::eModeWrite));
    EXPECT_EQ(writer.GetFullPath(), path);
    ReadObject(writer, written);
    ASSERT_EQ(writer.Close(), 1);

    std::string onDisk = tree.ReadFile("user/sample.obj");
    ASSERT_GT(onDisk.size(), 4u);
    // The length 4 is given explicitly so that exactly the four magic bytes are compared, whatever
    // their values.
    EXPECT_EQ(onDisk.substr(0, 4), std::string("\xAA\xDE\xAF\x64", 4));
    EXPECT_EQ(tree.List("user"), std::vector<std::string>{"sample.obj"}); // no temporary left behind

    MetaStream reader;
    // Upper case on purpose: the file was written as sample.obj, and the lookup by bare name has
    // to find it regardless of case.
    ASSERT_TRUE(reader.Open("SAMPLE.OBJ", MetaStream::eModeRead));
    SampleRecord read;
    ReadObject(reader, read);
    EXPECT_FALSE(reader.HasError());
    EXPECT_TRUE(ObjectsEquivalent(&read, &written, GetTypeDescription<SampleRecord>()));
    // The reader lets go of its file while the folder that served it is still registered.
    reader.Close();
    mpFileSystem->SetLocationDirectory(FileSysBase::kLocationUser, nullptr);
    mpFileSystem->RemoveDirectory(&user);
}

} // namespace
