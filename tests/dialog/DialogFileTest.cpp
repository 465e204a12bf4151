// The older dialog file: its stored layout pinned by hand-made bytes, write -> read -> write with
// every kind, strict loading (damage, repeated ids, counts beyond the bytes, the script-file
// locations), the orphan pass, line rules, lookups, moves and the legacy enter and exit ids.
#include "language/LanguageFixture.h"

#include "common/FileBytes.h"
#include "core/FileMemory.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogWiring.h"
#include "meta/ContainerReflection.h"
#include "meta/MetaStream.h"
#include "meta/ObjectStreamBytes.h"
#include "meta/Rule.h"
#include "tools/dialog_tools/DialogSourceText.h"
#include "tools/dialog_tools/DialogWriters.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dialog_file_test {

namespace {

// Hand assembly of stream bodies: plain words, strings, and size blocks (a u32 byte count that
// counts itself, then the bytes).
struct Bytes {
    std::vector<uint8_t> mData;
    Bytes& U32(uint32_t value) {
        // Low byte first: 0x01020304 is appended as 04 03 02 01, whatever the byte order of the
        // machine running the test.
        for (int32_t i = 0; i < 4; ++i)
            mData.push_back(uint8_t(value >> (8 * i)));
        return *this;
    }
    // The cast keeps the bit pattern, so -1 is stored as FF FF FF FF. Tests use this for the
    // project id of a new resource.
    Bytes& I32(int32_t value) { return U32(uint32_t(value)); }
    // A bool takes one byte, the character '1' or '0', not a binary 1 or 0. A reader can therefore
    // tell a damaged bool from a valid one, which the damaged-header case relies on.
    Bytes& Bool(bool value) {
        mData.push_back(value ? 0x31 : 0x30);
        return *this;
    }
    // The length counts characters with no terminator, so "p" becomes 01 00 00 00 70 and an empty
    // string is just four zero bytes.
    Bytes& Str(const std::string& text) {
        U32(uint32_t(text.size()));
        mData.insert(mData.end(), text.begin(), text.end());
        return *this;
    }
    Bytes& Raw(const Bytes& other) {
        mData.insert(mData.end(), other.mData.begin(), other.mData.end());
        return *this;
    }
    // The 4 added is the size word itself, so an empty block would store 4, not 0. BlockStr("")
    // comes to 8 bytes: the size 8, then the length 0.
    Bytes& Block(const Bytes& inner) { return U32(uint32_t(inner.mData.size() + 4)).Raw(inner); }
    Bytes& BlockStr(const std::string& text) { return Block(Bytes().Str(text)); }
    // The id count sits inside the block, after its size. BlockIDs({7}) is the three words 12, 1,
    // 7, and an empty list is 8, 0.
    Bytes& BlockIDs(const std::vector<int32_t>& ids) {
        Bytes list;
        list.U32(uint32_t(ids.size()));
        for (int32_t id : ids)
            list.I32(id);
        return Block(list);
    }
};

// The element header of a plain element: no chore, no style guides, no rule.
Bytes Header(int32_t kind, uint32_t uid, int32_t flags = 0) {
    // The field order is the layout under test, so it must not be rearranged. With these values a
    // header is 4 + 4 + 8 + 1 + 8 + 8 + 4 + 4 = 41 bytes, and 45 once wrapped in its block. The
    // style-guide bool is fixed to false here, so a test that needs guides has to spell the header
    // out by hand.
    return Bytes().I32(kind).U32(uid).BlockStr("").Bool(false).BlockStr("").BlockStr("").I32(flags).U32(0);
}

// The body wrapped as a plain stream (no version entries, no transform).
std::vector<uint8_t> AsStream(const Bytes& body) {
    // The file is declared outside the inner scope so that it outlives the stream writing into it.
    // The bytes are taken after the stream has been closed and destroyed.
    FileMemory file;
    {
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeWrite);
        stream.SetWriteMagic(kMetaMagicSymbolPlain);
        stream.WriteBytes(body.mData.data(), uint32_t(body.mData.size()));
        stream.Close();
    }
    return file.GetBytes();
}

// The resource's own plain stream, for comparing its body with hand-made bytes.
std::vector<uint8_t> WritePlain(DialogResource& resource) {
    FileMemory file;
    {
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeWrite);
        stream.SetWriteMagic(kMetaMagicSymbolPlain);
        // Calls the serialiser directly instead of WriteFileBytes, so the resource is streamed as
        // it stands, without the clean-up that WriteFileBytes does first. The orphan test depends
        // on this. A failed write is reported as a test failure, but the bytes are still returned.
        EXPECT_EQ(DialogResource::Serialize(&resource, GetDialogResourceDescription(), nullptr, &stream), eOpDone);
        stream.Close();
    }
    return file.GetBytes();
}

// A stream puts its own header before the body, so hand-made bodies are compared with the end of
// the file. The size test comes first because stepping back further than the vector is long would
// be undefined.
bool EndsWith(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& tail) {
    return bytes.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bytes.end() - tail.size());
}

// Copies into a standard vector, keeping the list order, so that a whole list can be compared with
// a literal in one expectation.
std::vector<int32_t> IDs(const DArray<int32_t>& list) { return std::vector<int32_t>(list.begin(), list.end()); }

// Returns the ids in the registry's own order, which is ascending because the registries are maps
// ordered by less<int>. The order of ids in a file does not show here.
template <class T>
std::vector<int32_t> Keys(const DialogResource::Registry<T>& registry) {
    std::vector<int32_t> keys;
    for (const auto& entry : registry)
        keys.push_back(entry.first);
    return keys;
}

// Matches on the console category and ignores the wording, so messages can be reworded without
// breaking the tests that only ask whether something was reported.
bool HasDialogLine(const ConsoleCapture& capture) {
    for (const CapturedLine& line : capture.Lines()) {
        if (line.Category() == kConsoleCategoryDialogSystem)
            return true;
    }
    return false;
}

// The described members and the six counts of SmallBody.
Bytes SmallHead(uint32_t textCount) {
    // Comes to 101 bytes: 28 for the counters, 12 + 8 + 12 for the three id lists, 4 for the
    // project, 9 for the path "p", 4 for the task and 24 for the six counts. The damaged-bool case
    // measures this size to find its target byte, so it follows changes made here.
    Bytes head;
    // Seven different values, so a reader that swapped or skipped a counter would put a wrong
    // number in a checked member.
    for (int32_t counter = 2; counter <= 8; ++counter)
        head.I32(counter);
    head.BlockIDs({7}).BlockIDs({}).BlockIDs({4}).I32(9).BlockStr("p").U32(6);
    // The counts run in the order dialogs, branches, items, exchanges, lines, texts. They stand
    // together before the first registry's ids, so one dialog and textCount texts are announced
    // here and the caller must append exactly that many.
    head.U32(1).U32(0).U32(0).U32(0).U32(0).U32(textCount);
    return head;
}

// Counters 2-8, dialog 7 ("Talk", uid 70, no branches) and display text 4 ("Sign", uid 40, id 12).
Bytes SmallBody(const std::vector<int32_t>& textIDs = {4}) {
    // For each registry its ids come first as bare words, then the bodies in the same order. A
    // registry with count zero adds nothing, so the text ids directly follow the dialog's body.
    // The list of display texts in the head stays {4} whatever ids are passed.
    Bytes body = SmallHead(uint32_t(textIDs.size()));
    body.I32(7).Block(Header(0, 70)).BlockStr("Talk").BlockIDs({});
    for (int32_t id : textIDs)
        body.I32(id);
    // A second text gets its own UID, 41, and the name "Sign again". When both ids are 4, the name
    // tells which body was kept.
    for (size_t i = 0; i < textIDs.size(); ++i)
        body.Block(Header(5, 40 + uint32_t(i))).BlockStr(i == 0 ? "Sign" : "Sign again").Block(Bytes().I32(12));
    return body;
}

} // namespace

class DialogFileTest : public LanguageTest {
protected:
    // The base class prepares its part first and the dialog folder is installed on top of it. A
    // class deriving from this one has to call this override before adding its own files.
    void BeforeStart() override {
        LanguageTest::BeforeStart();
        InstallDialogFolder();
    }
};

// The resource's described members in their stored order; the six registries follow, described as
// maps over ids whose element pointers are not streamed, and flagged so the default operation skips
// them (the bytes pinned above carry no trace of them).
TEST_F(DialogFileTest, ResourceDescribesItsMembersAndRegistriesInOrder) {
    std::vector<std::string> members;
    std::vector<bool> streamed;
    for (MemberDescription* m = GetDialogResourceDescription()->mpFirstMember; m; m = m->mpNext) {
        members.emplace_back(m->mpName);
        streamed.push_back((m->mFlags & kMemberNotSerialized) == 0);
    }
    const std::vector<std::string> expected = {"miNextDialogID", "miNextBranchID", "miNextItemID",  "miNextExchangeID",
                                               "miNextLineID",   "miNextTextID",   "miNextChoreID", "mDialogs",
                                               "mSoloItems",     "mTexts",         "mProjectID",    "mResourcePath",
                                               "mTaskID",        "mResDialogs",    "mResBranches",  "mResItems",
                                               "mResExchanges",  "mResLines",      "mResTexts"};
    // Asserted, not merely expected: the loop below indexes members by the position in streamed
    // and reads each entry as if the order were the expected one.
    ASSERT_EQ(members, expected);
    // The boundary is 13: positions 0 to 12, miNextDialogID to mTaskID, are streamed by the
    // default operation, and positions 13 to 18, the six registries, are not. Adding a streamed
    // member means moving this number as well as the list above.
    for (size_t i = 0; i < streamed.size(); ++i)
        EXPECT_EQ(streamed[i], i < 13) << members[i];

    struct Case {
        const char* member;
        const char* typeName;
    };
    const Case registries[] = {
        {"mResDialogs", "Map<int,Ptr<DialogDialog>,less<int>>"},
        {"mResBranches", "Map<int,Ptr<DialogBranch>,less<int>>"},
        {"mResItems", "Map<int,Ptr<DialogItem>,less<int>>"},
        {"mResExchanges", "Map<int,Ptr<DialogExchange>,less<int>>"},
        {"mResLines", "Map<int,Ptr<DialogLine>,less<int>>"},
        {"mResTexts", "Map<int,Ptr<DialogText>,less<int>>"},
    };
    for (const Case& c : registries) {
        MemberDescription* member = GetDialogResourceDescription()->mpFirstMember;
        // Members form a linked list, so the search walks it by name and ends on null if the name
        // is absent. The assertion after it stops the test before that null is used.
        while (member && std::string(member->mpName) != c.member)
            member = member->mpNext;
        ASSERT_NE(member, nullptr) << c.member;
        TypeDescription* type = member->GetMemberTypeDescription();
        ASSERT_NE(type, nullptr) << c.member;
        EXPECT_EQ(type->GetTypeName(), c.typeName);
        EXPECT_TRUE(type->mFlags & kTypeContainer) << c.member;
        ASSERT_NE(type->mpFirstMember, nullptr) << c.member;
        EXPECT_STREQ(type->mpFirstMember->mpName, "Baseclass_ContainerInterface");
        // The maps carry their own serialise, checksum and equivalence operations even though the
        // resource flags them as not streamed, so the operations have to be looked up on the map
        // type and not on the member.
        for (int32_t operation : {eMetaOpSerialize, eMetaOpStateChecksum, eMetaOpEquivalence})
            EXPECT_NE(FindMetaOperation(type, operation), nullptr) << c.member << " operation " << operation;
    }
    // The element pointers themselves are never streamed.
    DialogResource resource;
    FillSampleDialogResource(resource);
    // The accessor gives a const registry while the container interface is wanted as a non-const
    // reference. The cast is used only to ask for the size and the element description; nothing is
    // changed through it.
    ContainerInterface& items = const_cast<DialogResource::Registry<DialogItem>&>(resource.GetItems());
    ASSERT_GT(items.GetSize(), 0);
    TypeDescription* element = items.GetContainerDataClassDescription();
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->mFlags & kTypeNotSerialized);
}

TEST_F(DialogFileTest, HandMadeBytesPinTheLayout) {
    const Bytes body = SmallBody();
    DialogResource resource;
    // The two AsStream calls build two temporaries with the same contents. Both live until the end
    // of the whole expression, so the pointer from one and the size from the other stay valid
    // during the read.
    ASSERT_TRUE(resource.ReadFileBytes(AsStream(body).data(), AsStream(body).size(), "talk.dlg"));
    // The first and last counters are checked, 2 and 8. If the run of seven were read one word
    // short or long, the members that follow would also come out wrong.
    EXPECT_EQ(resource.miNextDialogID, 2);
    EXPECT_EQ(resource.miNextChoreID, 8);
    EXPECT_EQ(resource.mProjectID, 9);
    EXPECT_STREQ(resource.mResourcePath.c_str(), "p");
    EXPECT_EQ(resource.mTaskID, 6u);
    EXPECT_EQ(IDs(resource.mDialogs), std::vector<int32_t>{7});
    ASSERT_NE(resource.GetDialog(7), nullptr);
    EXPECT_STREQ(resource.GetDialog(7)->mName.c_str(), "Talk");
    EXPECT_EQ(resource.GetDialog(7)->mUID, 70u);
    ASSERT_NE(resource.GetText(4), nullptr);
    EXPECT_EQ(resource.GetText(4)->mDialogElemType, 5);
    EXPECT_EQ(resource.GetText(4)->mLangResProxy.mLangID, 12);
    EXPECT_STREQ(resource.GetName().c_str(), "talk.dlg") << "named from the stream";
    // Together with the checks above this pins both directions: the reader understands the
    // hand-made bytes, and the writer produces them again. Two matching mistakes in reader and
    // writer would pass a plain round trip but not this comparison.
    EXPECT_TRUE(EndsWith(WritePlain(resource), body.mData)) << "the writer lays the same bytes";

    // A new resource: counters 1, project -1, six zero counts and nothing after them.
    DialogResource fresh;
    // This body is 28 + 24 + 4 + 8 + 4 + 24 = 92 bytes. Empty lists and the empty path still take
    // 8 bytes each, because their blocks are written even when there is nothing in them.
    Bytes empty;
    for (int32_t i = 0; i < 7; ++i)
        empty.I32(1);
    empty.BlockIDs({}).BlockIDs({}).BlockIDs({}).I32(-1).BlockStr("").U32(0);
    for (int32_t i = 0; i < 6; ++i)
        empty.U32(0);
    EXPECT_TRUE(EndsWith(WritePlain(fresh), empty.mData));
}

TEST_F(DialogFileTest, BodiesTakeTheirBlocksIdsWhateverTheirValues) {
    // Ids out of order in the file still pair with the bodies in file order.
    Bytes body;
    for (int32_t i = 0; i < 7; ++i)
        body.I32(1);
    body.BlockIDs({9, 2}).BlockIDs({}).BlockIDs({}).I32(-1).BlockStr("").U32(0);
    body.U32(2).U32(0).U32(0).U32(0).U32(0).U32(0);
    // The ids are in falling order on purpose. A reader that put them into the sorted registry
    // first and then filled the entries in map order would give "nine" to dialog 2.
    body.I32(9).I32(2);
    body.Block(Header(0, 1)).BlockStr("nine").BlockIDs({});
    body.Block(Header(0, 2)).BlockStr("two").BlockIDs({});
    DialogResource resource;
    const std::vector<uint8_t> bytes = AsStream(body);
    ASSERT_TRUE(resource.ReadFileBytes(bytes.data(), bytes.size(), "x.dlg"));
    EXPECT_STREQ(resource.GetDialog(9)->mName.c_str(), "nine");
    EXPECT_STREQ(resource.GetDialog(2)->mName.c_str(), "two");
    // GetDialogAt follows mDialogs, stored as {9, 2}, and not the registry, whose first key is 2.
    EXPECT_STREQ(resource.GetDialogAt(0)->mName.c_str(), "nine") << "the list keeps the file's order";
}

TEST_F(DialogFileTest, EveryKindWritesReadsAndWritesTheSameBytes) {
    DialogResource sample;
    FillSampleDialogResource(sample);
    const std::vector<uint8_t> first = MakeDlgBytes(sample);
    ASSERT_FALSE(first.empty());
    DialogResource read;
    ASSERT_TRUE(read.ReadFileBytes(first.data(), first.size(), "sample.dlg"));
    // Compares the complete files, stream header included, so anything the reader lost or
    // reordered would show up as a difference in the second write.
    EXPECT_EQ(read.WriteFileBytes(), first);

    EXPECT_EQ(Keys(read.GetDialogs()), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Keys(read.GetLines()).size(), 7u);
    DialogDialog* intro = read.FindDialogByName(String("intro"));
    ASSERT_NE(intro, nullptr);
    EXPECT_STREQ(intro->mhBackgroundChore.GetObjectName().c_str(), "room_tone.chore");
    EXPECT_STREQ(intro->mDescriptiveName.c_str(), "the opening");
    DialogBranch* start = intro->GetStartBranch();
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->mPersistBGChore);
    ASSERT_NE(start->FindRule(), nullptr);
    // The name is made of the file name handed to ReadFileBytes and the name of the element. The
    // same resource read under another file name therefore carries other rule names, which matters
    // when files are compared byte for byte.
    EXPECT_STREQ(start->FindRule()->mName.c_str(), "sample.dlg:start") << "rules are named after reading";
    DialogItem* ask = start->GetItemAt(0);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->mPlaybackMode.mVal, 2);
    EXPECT_FALSE(ask->mbSpoken);
    EXPECT_TRUE(ask->mbCutscene);
    EXPECT_EQ(ask->mUserData, Symbol("ask"));
    EXPECT_STREQ(ask->mhTexture.GetObjectName().c_str(), "crate_icon.d3dtx");
    ASSERT_NE(ask->GetStyleGuides(), nullptr);
    EXPECT_EQ(ask->GetStyleGuides()->at(0).mPaletteClassUID, 3);
    DialogItem* leave = start->GetExitItemAt(0);
    ASSERT_NE(leave, nullptr);
    // A null pointer means the element has no style guides, while an empty list is a stored state
    // of its own. Treating the two alike when writing would change the header's bool and break the
    // byte comparison above.
    ASSERT_NE(leave->GetStyleGuides(), nullptr) << "an empty list is stored and read as a list";
    EXPECT_TRUE(leave->GetStyleGuides()->empty());
    DialogExchange* wave = ask->GetExchangeAt(0);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->mExitTrigger, 2);
    EXPECT_STREQ(wave->mhChore.GetObjectName().c_str(), "wave.chore");
    EXPECT_TRUE(wave->mFlags.Test(DialogBase::kFlagHasRule));
    DialogExchange* hello = start->GetEnterItemAt(0)->GetExchangeAt(0);
    // The element list mixes kinds: three elements, of which two are lines. Code that walks mElems
    // must look at the type of each entry before taking its id for a line id.
    EXPECT_EQ(hello->mElems.GetSize(), 3);
    EXPECT_EQ(hello->GetNumLines(), 2);
    EXPECT_EQ(hello->mNotes.GetNoteCount(), 1);
    // Parents by UID after linking; top-level elements have none.
    EXPECT_EQ(wave->GetParentUID(), ask->mUID);
    EXPECT_EQ(ask->GetParentUID(), start->mUID);
    EXPECT_EQ(start->GetParentUID(), intro->mUID);
    // A parent UID of 0 means no parent, so a caller climbing from a line through exchange, item
    // and branch stops at the dialog.
    EXPECT_EQ(intro->GetParentUID(), 0u);
    // The UID lookup covers the whole tree and not just the top level: here it finds a line four
    // levels below its dialog.
    EXPECT_EQ(read.GetElementByUID(hello->GetLineAt(1)->mUID), hello->GetLineAt(1));
}

TEST_F(DialogFileTest, DamagedFilesFailWholeAndReport) {
    DialogResource sample;
    FillSampleDialogResource(sample);
    const std::vector<uint8_t> bytes = MakeDlgBytes(sample);
    ASSERT_FALSE(bytes.empty());
    // Every cut of the file: never a partial resource, always a line.
    for (size_t cut = 0; cut + 1 < bytes.size(); cut += 7) {
        ConsoleCapture capture;
        DialogResource read;
        EXPECT_FALSE(read.ReadFileBytes(bytes.data(), cut, "cut.dlg")) << "cut at " << cut;
        // A failed read has to leave the registries and the dialog list empty, even when the cut
        // comes after elements that were already read in full.
        EXPECT_TRUE(read.GetDialogs().empty() && read.GetItems().empty() && read.GetTexts().empty() &&
                    read.mDialogs.GetSize() == 0)
            << "cut at " << cut;
    }
    struct Case {
        const char* mpName;
        Bytes mBody;
    };
    Bytes hugeCount;
    for (int32_t i = 0; i < 7; ++i)
        hugeCount.I32(1);
    hugeCount.BlockIDs({}).BlockIDs({}).BlockIDs({}).I32(-1).BlockStr("").U32(0);
    // Announces 1,073,741,824 dialogs while a single id follows the counts. At four bytes an id
    // that needs 2 to the power of 32 bytes, a product that wraps to 0 in 32 bits, so a size check
    // has to divide or work in a wider type.
    hugeCount.U32(0x40000000u).U32(0).U32(0).U32(0).U32(0).U32(0).I32(1);
    Bytes hugeList;
    for (int32_t i = 0; i < 7; ++i)
        hugeList.I32(1);
    // The block holds 12 bytes: its size, the count and one id. The count is the largest positive
    // signed word, so it does not fall under the rule that zero or less reads as empty and must be
    // rejected against the block's size.
    hugeList.Block(Bytes().U32(0x7FFFFFFFu).I32(1));
    Bytes badBool = SmallBody();
    // The dialog header's bool: neither '0' nor '1'.
    // After the head: the dialog's id, its header block's size, kind, UID and the empty chore name.
    const size_t boolAt = SmallHead(1).mData.size() + 4 + 4 + 4 + 4 + 8;
    // Overwrites one byte with the character '7' and leaves the sizes and counts as they were, so
    // the bool is the sole reason for the read to fail.
    badBool.mData[boolAt] = 0x37;
    const Case cases[] = {
        {"a count beyond the bytes left", hugeCount},
        {"a list count beyond its block", hugeList},
        {"a damaged bool in a header", badBool},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        DialogResource read;
        const std::vector<uint8_t> file = AsStream(c.mBody);
        EXPECT_FALSE(read.ReadFileBytes(file.data(), file.size(), "bad.dlg")) << c.mpName;
        EXPECT_TRUE(read.GetDialogs().empty() && read.GetTexts().empty()) << c.mpName;
        EXPECT_TRUE(HasDialogLine(capture)) << c.mpName;
    }
}

// A stored count of 0 or less (as a signed word) is an empty container and the read goes on: a
// registry count, and an element's style-guide count.
TEST_F(DialogFileTest, CountsOfZeroOrLessReadAsEmpty) {
    // No dialogs (their count -1, no ids or bodies follow), display text 4.
    Bytes noDialogs;
    for (int32_t counter = 2; counter <= 8; ++counter)
        noDialogs.I32(counter);
    noDialogs.BlockIDs({}).BlockIDs({}).BlockIDs({4}).I32(9).BlockStr("p").U32(6);
    // 0xFFFFFFFF is -1 as a signed word. Read as unsigned it would be a count far beyond the file
    // and would fail the load, as the huge count does in the damage test.
    noDialogs.U32(0xFFFFFFFFu).U32(0).U32(0).U32(0).U32(0).U32(1);
    noDialogs.I32(4).Block(Header(5, 40)).BlockStr("Sign").Block(Bytes().I32(12));
    // Dialog 7's header says it has style guides, counted -1 (nothing follows in its block).
    Bytes noGuides = SmallHead(1);
    Bytes header = Bytes().I32(0).U32(70).BlockStr("").Bool(true).BlockStr("").BlockStr("").I32(0).U32(0);
    // The guide count comes at the end of the header, after the flags and the last word, and is
    // present because the bool was true. 0x80000000 is the lowest signed value, -2147483648, so
    // negating it or subtracting from it would overflow.
    header.U32(0x80000000u);
    noGuides.I32(7).Block(header).BlockStr("Talk").BlockIDs({});
    noGuides.I32(4).Block(Header(5, 40)).BlockStr("Sign").Block(Bytes().I32(12));
    struct Case {
        const char* mpName;
        Bytes mBody;
        size_t mDialogs;
    };
    const Case cases[] = {
        {"a registry count of -1", noDialogs, 0},
        {"a style-guide count below 0", noGuides, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        DialogResource read;
        const std::vector<uint8_t> file = AsStream(c.mBody);
        ASSERT_TRUE(read.ReadFileBytes(file.data(), file.size(), "counts.dlg"));
        EXPECT_EQ(read.GetDialogs().size(), c.mDialogs);
        // The text is stored after the odd count, so finding it under the right id and name shows
        // that the reader consumed the correct number of bytes before it.
        ASSERT_NE(read.GetText(4), nullptr) << "the read went on";
        EXPECT_STREQ(read.GetText(4)->mName.c_str(), "Sign");
        // The first case holds no dialog 7 and skips this block. The size check above makes sure
        // that the second case does not skip it unnoticed.
        if (DialogDialog* dialog = read.GetDialog(7)) {
            ASSERT_NE(dialog->GetStyleGuides(), nullptr);
            EXPECT_TRUE(dialog->GetStyleGuides()->empty());
            EXPECT_STREQ(dialog->mName.c_str(), "Talk");
        }
    }
}

TEST_F(DialogFileTest, ARepeatedIdKeepsTheLastAndReports) {
    ConsoleCapture capture;
    const std::vector<uint8_t> file = AsStream(SmallBody({4, 4}));
    DialogResource read;
    // A repeated id is reported but does not fail the load. The first body still has to be read in
    // full, or the second would start at the wrong place.
    ASSERT_TRUE(read.ReadFileBytes(file.data(), file.size(), "twice.dlg"));
    ASSERT_EQ(read.GetTexts().size(), 1u);
    EXPECT_STREQ(read.GetText(4)->mName.c_str(), "Sign again");
    EXPECT_TRUE(HasDialogLine(capture));
}

TEST_F(DialogFileTest, OrphansGoWithEverythingBelowThem) {
    struct Case {
        const char* mpName;
        std::function<void(DialogResource&)> mpShape;
        std::vector<size_t> mCounts; // dialogs, branches, items, exchanges, lines, texts after loading
    };
    auto base = [](DialogResource& resource) {
        DialogBuilder build(resource);
        DialogDialog& talk = build.AddDialog("Talk");
        DialogBranch& start = build.AddBranch(talk, "start");
        build.AddLine(build.AddExchange(build.AddItem(start, DialogBranch::eChoices, "Ask")), 1);
        build.AddLine(build.AddExchange(build.AddSoloItem("Bark")), 2);
        build.AddText("Sign", 3);
    };
    const Case cases[] = {
        {"everything reached", base, {1, 1, 2, 2, 2, 1}},
        {"an unlisted dialog takes its branch, item, exchange and line",
         [&](DialogResource& r) {
             base(r);
             r.mDialogs.Clear();
         },
         {0, 0, 1, 1, 1, 1}},
        {"an unlisted solo item goes; a listed one stays",
         [&](DialogResource& r) {
             base(r);
             r.mSoloItems.Clear();
         },
         {1, 1, 1, 1, 1, 1}},
        {"an unlisted display text goes",
         [&](DialogResource& r) {
             base(r);
             r.mTexts.Clear();
         },
         {1, 1, 2, 2, 2, 0}},
        {"an exchange no item lists takes its line",
         [&](DialogResource& r) {
             base(r);
             r.GetItem(2)->mExchanges.Clear();
         },
         {1, 1, 2, 1, 1, 1}},
        {"a line named by a kind-2 element only is not reached",
         [&](DialogResource& r) {
             base(r);
             r.GetExchange(1)->mElems[0].mType = 2;
         },
         {1, 1, 2, 2, 1, 1}},
        {"ids far apart: a listed negative id stays, an unlisted large one goes",
         [&](DialogResource& r) {
             base(r);
             r.Register(-7, new DialogLine());
             r.Register(100000, new DialogLine());
             r.GetExchange(1)->mElems.Add(DialogExchange::ExchangeElem{-7, DialogExchange::kElemLine});
         },
         {1, 1, 2, 2, 3, 1}},
        {"ids close together: the unlisted ones among them go",
         [&](DialogResource& r) {
             base(r);
             for (int32_t id = 3; id <= 6; ++id)
                 r.Register(id, new DialogLine());
             r.GetExchange(2)->mElems.Add(DialogExchange::ExchangeElem{5, DialogExchange::kElemLine});
         },
         {1, 1, 2, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        DialogResource shaped;
        c.mpShape(shaped);
        // Written without the writer's own orphan pass: the bytes carry the orphans.
        const std::vector<uint8_t> bytes = WritePlain(shaped);
        DialogResource read;
        ConsoleCapture capture;
        // Orphans are dropped without making the load fail: a file that carries them is still a
        // readable file.
        ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "o.dlg")) << c.mpName;
        const std::vector<size_t> counts = {read.GetDialogs().size(), read.GetBranches().size(),
                                            read.GetItems().size(),   read.GetExchanges().size(),
                                            read.GetLines().size(),   read.GetTexts().size()};
        EXPECT_EQ(counts, c.mCounts) << c.mpName;
    }
}

TEST_F(DialogFileTest, LinesAreWrittenWithoutRulesOthersKeepTheirs) {
    DialogResource resource;
    DialogBuilder build(resource);
    DialogItem& bark = build.AddSoloItem("Bark");
    AddSampleRule(bark, "kept");
    DialogLine& line = build.AddLine(build.AddExchange(bark), 1);
    AddSampleRule(line, "dropped");
    DialogItem& emptied = build.AddSoloItem("Emptied");
    // Called for its effect: it leaves the item with a rule that has no content. FindRule, used in
    // the checks below, merely looks and gives null when there is none.
    emptied.GetRule(); // a rule without conditions or actions is dropped on writing
    // Writing changes the resource it writes. The checks on line and emptied below look at the
    // same objects in memory, so they hold only after this call.
    const std::vector<uint8_t> bytes = resource.WriteFileBytes();
    ASSERT_FALSE(bytes.empty());
    EXPECT_FALSE(line.mFlags.Test(DialogBase::kFlagHasRule)) << "stripped in memory too";
    EXPECT_EQ(line.FindRule(), nullptr);
    EXPECT_EQ(emptied.FindRule(), nullptr);
    DialogResource read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "r.dlg"));
    EXPECT_NE(read.FindItemByName(String("bark"), false)->FindRule(), nullptr);
    EXPECT_FALSE(read.GetLine(1)->mFlags.Test(DialogBase::kFlagHasRule));
    EXPECT_FALSE(read.FindItemByName(String("emptied"), false)->mFlags.Test(DialogBase::kFlagHasRule));
}

TEST_F(DialogFileTest, LegacyEnterAndExitIdsJoinTheirLists) {
    struct Case {
        int32_t mEnterID;
        std::vector<int32_t> mEnter;
        int32_t mExitID;
        std::vector<int32_t> mExit;
        std::vector<int32_t> mWantEnter;
        std::vector<int32_t> mWantExit;
    };
    // An id of 0 means none and adds nothing. Any other id goes to the end of its list unless
    // already there: 7 with {3} gives {3, 7}, 7 with {7} stays {7}, and 5 with {1, 2} gives {1, 2,
    // 5}.
    const Case cases[] = {
        {7, {3}, 0, {}, {3, 7}, {}},
        {7, {7}, 0, {}, {7}, {}},
        {0, {}, 5, {1, 2}, {}, {1, 2, 5}},
        {0, {4}, 0, {}, {4}, {}},
    };
    for (const Case& c : cases) {
        DialogBranch branch;
        branch.mEnterItemID = c.mEnterID;
        branch.mExitItemID = c.mExitID;
        for (int32_t id : c.mEnter)
            branch.mEnterItems.Add(id);
        for (int32_t id : c.mExit)
            branch.mExitItems.Add(id);
        FileMemory file;
        {
            MetaStream stream;
            stream.OpenFile(&file, MetaStream::eModeWrite);
            PerformMetaOperation(&branch, GetTypeDescription<DialogBranch>(), nullptr, eMetaOpSerialize, &stream);
            stream.Close();
        }
        const std::vector<uint8_t> bytes = file.GetBytes();
        DialogBranch read;
        // The branch is read back on its own, without a resource around it, so the joining must
        // not depend on looking up the items that the ids name.
        EXPECT_TRUE(ReadObjectStreamBytes(&read, GetTypeDescription<DialogBranch>(),
                                          FindMetaOperation(GetTypeDescription<DialogBranch>(), eMetaOpSerialize),
                                          bytes.data(), bytes.size(), "b"));
        EXPECT_EQ(IDs(read.mEnterItems), c.mWantEnter);
        EXPECT_EQ(IDs(read.mExitItems), c.mWantExit);
        // The single ids must be 0 after the round trip, so that the list is the one place holding
        // the item. A later removal from the list would otherwise be undone by the next join.
        EXPECT_EQ(read.mEnterItemID, 0);
        EXPECT_EQ(read.mExitItemID, 0);
    }
}

TEST_F(DialogFileTest, LookupsAndMoves) {
    DialogResource resource;
    DialogBuilder build(resource);
    DialogDialog& first = build.AddDialog("First");
    build.AddDialog("Second");
    DialogBranch& start = build.AddBranch(first, "START");
    // This branch item shares its name with the solo items and is created before them. A search
    // through the whole item registry would meet it first, which is what the name lookups below
    // rule out.
    DialogItem& inner = build.AddItem(start, DialogBranch::eChoices, "Bark");
    DialogItem& a = build.AddItem(start, DialogBranch::eChoices, "A");
    DialogItem& solo1 = build.AddSoloItem("Bark");
    // Gives the first Bark a rule that does not hold, so asking for a playable item passes over it
    // and takes solo2. With the flag false the rule is ignored and solo1 is found.
    AddSampleRule(solo1, "never set");
    DialogItem& solo2 = build.AddSoloItem("BARK");
    build.AddText("Sign", 1);
    // Linking comes after the whole tree has been built, because parent UIDs are set by it and
    // elements added later would not have been seen.
    resource.LinkAll();

    EXPECT_EQ(first.GetStartBranch(), &start) << "names ignore case";
    EXPECT_EQ(resource.FindDialogByName(String("SECOND")), resource.GetDialogAt(1));
    EXPECT_EQ(resource.FindItemByName(String("bark"), false), &solo1) << "branch items are never found";
    EXPECT_EQ(resource.FindItemByName(String("bark"), true), &solo2) << "the first playable one";
    EXPECT_NE(resource.FindItemByName(String("bark"), false), &inner);
    EXPECT_EQ(resource.FindTextByName(String("sign")), resource.GetTextAt(0));
    // Two dialogs exist, so 2 is one past the end. An index out of range on either side gives null
    // and not an assertion, which lets callers probe with unchecked positions.
    EXPECT_EQ(resource.GetDialogAt(2), nullptr);
    EXPECT_EQ(resource.GetDialogAt(-1), nullptr);
    EXPECT_EQ(resource.GetElementByUID(12345), nullptr);

    struct MoveCase {
        const char* mpName;
        DialogBase* mpElement;
        bool mbUp;
        bool mbResult;
    };
    // The rows run in order on the same resource and build on each other: after the second row the
    // dialogs stand as Second, First, which is why the third is refused. The result means
    // different things by level: a top-level element returns whether it changed places, while a
    // child returns whether its parent holds it, so inner at the front returns true without
    // moving.
    const MoveCase moves[] = {
        {"first dialog up", &first, true, false},       {"first dialog down", &first, false, true},
        {"it is last now: down", &first, false, false}, {"first child up: the parent holds it", &inner, true, true},
        {"last solo item down", &solo2, false, false},  {"first solo item down", &solo1, false, true},
    };
    for (const MoveCase& m : moves)
        EXPECT_EQ(m.mpElement->Move(m.mbUp), m.mbResult) << m.mpName;
    EXPECT_EQ(resource.GetDialogAt(1), &first);
    EXPECT_EQ(start.GetItemAt(0), &inner) << "the child at the front stayed";
    EXPECT_EQ(resource.GetSoloItemAt(0), &solo2);
    // The choices were inner, a. Moving a up swaps the two, and the position is checked because
    // the return value alone does not prove a child moved.
    EXPECT_TRUE(a.Move(true));
    EXPECT_EQ(start.GetItemAt(0), &a);
    // It knows the resource but was never registered with it. The id is found through the
    // registry, so 0 stands for not held.
    DialogItem stray;
    stray.SetResource(&resource);
    EXPECT_EQ(stray.GetID(), 0) << "an element the resource does not hold";
    // A child the branch does not hold gives false, in contrast to the held child at the front,
    // which gave true without moving.
    EXPECT_FALSE(start.MoveChild(99, true));
}

// The text source the demo's older dialog file is written from: every keyword lands on the element
// named above it, and the file reads back as written.
TEST_F(DialogFileTest, SourceTextBuildsTheTreeItNames) {
    const std::string text = "# a comment\n"
                             "dialog Intro\n"
                             "  branch start\n"
                             "    enter_item Greeting\n"
                             "      exchange\n"
                             "        line 5001\n"
                             "        line 5002\n"
                             "    choice Ask\n"
                             "      display 5005\n"
                             "      mode sequential_die_off\n"
                             "      link crate\n"
                             "      exchange\n"
                             "        chore wave.chore\n"
                             "    exit_item Leave\n"
                             "      exit_trigger 2\n"
                             "  branch crate\n"
                             "solo Bark\n"
                             "  mode shuffle_repeat_all\n"
                             "  exchange\n"
                             "    line 5007\n"
                             "text Sign 5004\n";
    DialogResource resource;
    std::string error;
    ASSERT_TRUE(ParseDialogSourceText(text, "talk.dlg", resource, error)) << error;
    EXPECT_STREQ(resource.GetName().c_str(), "talk.dlg");
    DialogDialog* intro = resource.FindDialogByName(String("Intro"));
    ASSERT_NE(intro, nullptr);
    DialogBranch* start = intro->GetStartBranch();
    ASSERT_NE(start, nullptr);
    ASSERT_NE(intro->FindBranchByName(String("crate")), nullptr);
    // The keywords enter_item, choice and exit_item each fill their own list of the branch. One
    // entry in each shows that none ended up in a neighbouring list.
    ASSERT_EQ(start->GetList(DialogBranch::eEnterItems).GetSize(), 1);
    ASSERT_EQ(start->GetList(DialogBranch::eChoices).GetSize(), 1);
    ASSERT_EQ(start->GetList(DialogBranch::eExitItems).GetSize(), 1);
    DialogItem* greeting = resource.GetItems().at(start->GetList(DialogBranch::eEnterItems)[0]);
    ASSERT_EQ(greeting->mExchanges.GetSize(), 1);
    EXPECT_EQ(resource.GetExchanges().at(greeting->mExchanges[0])->mElems.GetSize(), 2);
    DialogItem* ask = resource.GetItems().at(start->GetList(DialogBranch::eChoices)[0]);
    EXPECT_EQ(ask->mDispTextProxy.mLangID, 5005);
    EXPECT_EQ(ask->mPlaybackMode.mVal, DialogItem::EnumPlaybackMode::eSequentialDieOff);
    EXPECT_STREQ(ask->mBranchLink.c_str(), "crate");
    EXPECT_STREQ(resource.GetExchanges().at(ask->mExchanges[0])->mhChore.GetObjectName().c_str(), "wave.chore");
    // The trigger belongs to Leave, the item named just above it. The keyword is valid on an item
    // without an exchange being open.
    EXPECT_EQ(resource.GetItems().at(start->GetList(DialogBranch::eExitItems)[0])->mExitTrigger, 2);
    ASSERT_EQ(resource.mSoloItems.GetSize(), 1);
    DialogItem* bark = resource.GetItems().at(resource.mSoloItems[0]);
    EXPECT_EQ(bark->mPlaybackMode.mVal, DialogItem::EnumPlaybackMode::eShuffleRepeatAll);
    // Counters hold the next free id. Greeting, Ask, Leave and Bark took 1 to 4, so 5 is next; the
    // three lines took 1 to 3, so 4 is next. Solo and branch items draw on the same counter.
    EXPECT_EQ(resource.miNextItemID, 5);
    EXPECT_EQ(resource.miNextLineID, 4);
    DialogText* sign = resource.FindTextByName(String("Sign"));
    ASSERT_NE(sign, nullptr);
    EXPECT_EQ(sign->mLangResProxy.mLangID, 5004);
    EXPECT_EQ(resource.miNextTextID, 2);

    const std::vector<uint8_t> bytes = MakeDlgBytes(resource);
    DialogResource read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "talk.dlg"));
    EXPECT_EQ(read.WriteFileBytes(), bytes);
    // The one-step helper must give the same bytes as parsing and writing separately, so the
    // output does not depend on which path a tool takes.
    EXPECT_EQ(MakeDlgBytesFromSourceText(text, "talk.dlg", error), bytes);
}

TEST_F(DialogFileTest, SourceTextRefusesWhatIsOutOfPlaceOrUnknown) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"branch start\n", "line 1: a branch outside a dialog"},
        {"dialog Intro\n\n  enter_item Hi\n", "line 3: an item outside a branch"},
        {"dialog Intro\n  exchange\n", "line 2: an exchange outside an item"},
        {"solo Bark\n  line 5001\n", "line 2: line outside an exchange"},
        {"solo Bark\n  mode sideways\n", "line 2: no playback mode \"sideways\""},
        {"solo Bark\n  exchange\n    line 50x\n", "line 3: a line takes a language id"},
        {"solo Bark\n  exit_trigger\n", "line 2: exit_trigger takes a number"},
        {"dialog\n", "line 1: a name is missing"},
        {"speak Intro\n", "line 1: unknown keyword \"speak\""},
        {"text Sign\n", "line 1: a text takes a name and a language id"},
        {"text Sign five\n", "line 1: a text takes a name and a language id"},
        {"solo Bark\ntext Sign 5004\n  exchange\n", "line 3: an exchange outside an item"},
    };
    for (const auto& entry : cases) {
        DialogResource resource;
        std::string error;
        EXPECT_FALSE(ParseDialogSourceText(entry.text, "bad.dlg", resource, error)) << entry.text;
        EXPECT_EQ(error, entry.error) << entry.text;
        // In several cases a solo item or a dialog was parsed correctly before the bad line, so
        // the parser has to discard what it had built and not just stop.
        EXPECT_TRUE(resource.GetItems().empty() && resource.GetDialogs().empty()) << "a refused text leaves nothing";
    }
}

class DialogLoadTest : public DialogFileTest {
protected:
    // The folders list their files at the engine's start.
    void BeforeStart() override {
        DialogFileTest::BeforeStart();
        DialogResource sample;
        FillSampleDialogResource(sample);
        const std::vector<uint8_t> bytes = MakeDlgBytes(sample);
        ASSERT_FALSE(bytes.empty());
        // The same bytes go to the pack folder and the user folder, so when one loads and the
        // other does not, the place is the only difference.
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/home_talk.dlg"), bytes));
        ASSERT_TRUE(WriteFileBytes(mTree.Path("user/user_talk.dlg"), bytes));
        const std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + bytes.size() / 2);
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/half.dlg"), damaged));
        // Named as the file it becomes, so its rules carry that name as a load gives them.
        DialogResource named;
        // The name passed here must match the file name written below. The rules would otherwise
        // carry another name, and the bytes of the loaded resource would differ from the plain
        // ones kept for comparison.
        FillSampleDialogResource(named, "deflated_talk.dlg");
        mDeflatedPlainBytes = MakeDlgBytes(named);
        const std::vector<uint8_t> deflated = Deflated(named);
        ASSERT_FALSE(deflated.empty());
        // Makes sure the deflated stream really differs from the plain one; if they were equal,
        // the deflated tests would repeat the plain case without anyone noticing.
        ASSERT_NE(deflated, mDeflatedPlainBytes);
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/deflated_talk.dlg"), deflated));
        ASSERT_TRUE(WriteFileBytes(mTree.Path("user/deflated_user_talk.dlg"), deflated));
        // Only the last 8 bytes are missing, so the start of the stream is intact and the damage
        // shows at the end of the deflated body.
        const std::vector<uint8_t> deflatedHalf(deflated.begin(), deflated.end() - 8);
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/deflated_half.dlg"), deflatedHalf));
    }
    // The resource written by its own serialiser as a deflated stream.
    static std::vector<uint8_t> Deflated(DialogResource& resource) {
        // Failures are returned as an empty vector because the fatal test macros cannot be used in
        // a function that returns a value; the caller asserts that the result is not empty.
        FileMemory file;
        MetaStream stream;
        if (!stream.OpenFile(&file, MetaStream::eModeWrite) || !stream.SetWriteMagic(kMetaMagicSymbolBDeflated))
            return {};
        const bool failed =
            DialogResource::Serialize(&resource, GetDialogResourceDescription(), nullptr, &stream) == eOpFailed;
        // Close is called first in the condition, so the stream is finished even when serialising
        // failed. The bytes are read only after a successful close, as buffered output may not
        // reach the file before it.
        if (stream.Close() != 1 || failed)
            return {};
        return file.GetBytes();
    }

    // Filled in BeforeStart and compared in the deflated test with what the loaded resource writes
    // back.
    std::vector<uint8_t> mDeflatedPlainBytes;
};

TEST_F(DialogLoadTest, LoadsOnlyWhereScriptFilesLoad) {
    Handle<DialogResource> home(String("home_talk.dlg"));
    ASSERT_NE(home.Get(), nullptr);
    EXPECT_NE(home->FindDialogByName(String("Intro")), nullptr);
    EXPECT_STREQ(home->GetName().c_str(), "home_talk.dlg");
    // The capture starts after the good load, so a line found below cannot come from it.
    ConsoleCapture capture;
    Handle<DialogResource> user(String("user_talk.dlg"));
    EXPECT_EQ(user.Get(), nullptr) << "the user folder never serves dialog files";
    EXPECT_TRUE(HasDialogLine(capture));
    // Drops the line of the refused user file; without this the next check would pass even if the
    // damaged file were rejected silently.
    capture.Clear();
    Handle<DialogResource> half(String("half.dlg"));
    EXPECT_EQ(half.Get(), nullptr) << "a damaged file loads nothing";
    EXPECT_TRUE(HasDialogLine(capture));
}

// A deflated file loads as the plain one does, under the same rule of places; a cut deflated body
// loads nothing.
TEST_F(DialogLoadTest, DeflatedFilesLoadAsPlainOnes) {
    Handle<DialogResource> deflated(String("deflated_talk.dlg"));
    ASSERT_NE(deflated.Get(), nullptr);
    EXPECT_STREQ(deflated->GetName().c_str(), "deflated_talk.dlg");
    EXPECT_NE(deflated->FindDialogByName(String("Intro")), nullptr);
    // Compares the resource written again, not the file on disk: loading must give the same
    // contents whichever way the body was packed.
    EXPECT_EQ(deflated->WriteFileBytes(), mDeflatedPlainBytes) << "the same resource as the plain writer's";
    ConsoleCapture capture;
    Handle<DialogResource> user(String("deflated_user_talk.dlg"));
    EXPECT_EQ(user.Get(), nullptr) << "the user folder never serves dialog files";
    EXPECT_TRUE(HasDialogLine(capture));
    capture.Clear();
    Handle<DialogResource> cut(String("deflated_half.dlg"));
    EXPECT_EQ(cut.Get(), nullptr);
    EXPECT_TRUE(HasDialogLine(capture));
}

} // namespace dialog_file_test
