// Designer notes: the category table, notes and collections through MetaStream (stored ids, the
// file-name rule, replaced notes, hostile counts), copies, descriptions, and the time stamp.
#include "MetaStreamTestUtil.h"
#include "common/ConsoleCapture.h"
#include "core/DateStamp.h"
#include "core/Note.h"
#include "core/NoteCategory.h"
#include "core/NoteCollection.h"
#include "meta/MemberDescription.h"
#include "meta/NoteReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Gives the caller a raw heap entry, which AddEntry then takes over. The stamp is 1000000000
// seconds plus the id, so entry 7 is stamped 1000000007 and entries with different ids differ in
// time as well as text; a reader that mixed up stamps would be noticed.
Note::Entry* MakeEntry(int32_t id, const char* author, const char* category, const char* text) {
    Note::Entry* entry = new Note::Entry();
    entry->miUniqueID = id;
    entry->mAuthor = author;
    entry->mCategory = category;
    entry->mText = text;
    entry->mStamp.SetFromTime(1000000000LL + id);
    return entry;
}

// The caller owns the result and must put it in a unique_ptr or hand it to AddNote. Entry ids are
// stored as given, gaps included, and each text follows its id: entry 7 reads "text 7".
Note* MakeNote(int32_t id, const char* name, std::vector<int32_t> entryIds, int32_t nextId) {
    Note* note = new Note();
    note->miUniqueID = id;
    note->mName = name;
    for (int32_t entryId : entryIds)
        note->AddEntry(MakeEntry(entryId, "ann", "Lines", ("text " + std::to_string(entryId)).c_str()));
    // Set after the entries are added, so the counter ends at nextId whatever AddEntry does to it.
    note->miNextUniqueID = nextId;
    return note;
}

// Ids come back in storage order, so a comparison with a literal list checks order and count as
// well as values.
std::vector<int32_t> EntryIds(const Note& note) {
    std::vector<int32_t> ids;
    for (const Ptr<Note::Entry>& entry : note.mEntries)
        ids.push_back(entry->miUniqueID);
    return ids;
}

// Compares field by field, including the derived week day, day of year and daylight flag, so a
// stamp that lost just one of them in the stream counts as different.
bool SameStamp(const DateStamp& a, const DateStamp& b) {
    return a.mSec == b.mSec && a.mMin == b.mMin && a.mHour == b.mHour && a.mMday == b.mMday && a.mMon == b.mMon &&
           a.mYear == b.mYear && a.mWday == b.mWday && a.mYday == b.mYday && a.mIsdst == b.mIsdst;
}

// --- The category table ---

TEST(NoteCategoryTest, NamesAreUniqueIgnoringCase) {
    ConsoleCapture console;
    // The table is static and outlives a test. Categories left in it would shift the ids and the
    // size checked below.
    NoteCategory::ClearCategories();
    const Color red{1, 0, 0, 1};
    EXPECT_TRUE(NoteCategory::AddCategory("Lines", red));
    // Lowers the level first, so that the Warning found after the refused add must come from that
    // add.
    console.Console().SetLevel(kConsoleLevelInfo);
    EXPECT_FALSE(NoteCategory::AddCategory("lines", Color{}));
    EXPECT_EQ(console.Console().GetLevel(), kConsoleLevelWarning);
    EXPECT_FALSE(NoteCategory::AddCategory("Lines", Color{}));
    EXPECT_TRUE(NoteCategory::AddCategory("Camera", Color{}));
    ASSERT_EQ(NoteCategory::sCategoryMap.size(), 2u);
    const NoteCategory& lines = NoteCategory::sCategoryMap.at("Lines");
    EXPECT_EQ(lines.mName, String("Lines"));
    // Ids start at 1 and a refused name uses none up: "Camera" gets 2 although two adds were
    // refused in between.
    EXPECT_EQ(lines.miUniqueID, 1);
    EXPECT_EQ(lines.mColor, red);
    EXPECT_EQ(NoteCategory::sCategoryMap.at("Camera").miUniqueID, 2);
    EXPECT_TRUE(console.Empty()) << "a refused name prints nothing";

    // Clearing also restarts the id counter, which is why "lines" can get id 1 again below. The
    // same spelling was refused earlier because "Lines" was present.
    NoteCategory::ClearCategories();
    EXPECT_TRUE(NoteCategory::sCategoryMap.empty());
    EXPECT_TRUE(NoteCategory::AddCategory("lines", Color{}));
    EXPECT_EQ(NoteCategory::sCategoryMap.at("lines").miUniqueID, 1);
    NoteCategory::ClearCategories();
}

// --- Notes through the stream ---

class NoteStreamTest : public MetaStreamFixture {};

// The ids have gaps and the next id is 20 rather than 13, one past the highest entry. A reader
// that renumbered the entries or worked out the counter from them would fail here.
TEST_F(NoteStreamTest, ReadingKeepsTheStoredIdsAndNextId) {
    std::unique_ptr<Note> written(MakeNote(4, "Intro", {7, 9, 12}, 20));
    const std::vector<uint8_t> bytes = WriteObject(kMetaMagicSymbolB, *written);
    MetaStream stream;
    ASSERT_TRUE(OpenNamed(stream, "notes.bin", bytes));
    Note read;
    EXPECT_EQ(PerformMetaOperation(&read, GetTypeDescription<Note>(), nullptr, eMetaOpSerialize, &stream), eOpDone);
    EXPECT_FALSE(stream.HasError());
    EXPECT_EQ(EntryIds(read), (std::vector<int32_t>{7, 9, 12}));
    EXPECT_EQ(read.miNextUniqueID, 20);
    EXPECT_EQ(read.miUniqueID, 4);
    EXPECT_EQ(read.mName, String("Intro"));
    for (int32_t i = 0; i < 3; ++i) {
        const Note::Entry& a = *written->GetEntry(i);
        const Note::Entry& b = *read.GetEntry(i);
        EXPECT_EQ(b.mAuthor, a.mAuthor);
        EXPECT_EQ(b.mCategory, a.mCategory);
        EXPECT_EQ(b.mText, a.mText);
        EXPECT_TRUE(SameStamp(a.mStamp, b.mStamp)) << i;
    }
    EXPECT_EQ(written->miNextUniqueID, 20) << "writing leaves the note as it was";
}

// A stream name ending in .note, in either case, replaces the stored name with the file name minus
// its last extension, so "a.b.note" gives "a.b". When the two differ in case alone, the stored
// spelling stays: "INTRO.note" keeps "Intro". Other extensions, or none, leave the stored name as
// it is.
TEST_F(NoteStreamTest, ANoteFileNamesItsNote) {
    std::unique_ptr<Note> written(MakeNote(1, "Intro", {1}, 2));
    const std::vector<uint8_t> bytes = WriteObject(kMetaMagicSymbolB, *written);
    const struct {
        const char* mpFile;
        const char* mpName;
    } kCases[] = {
        {"intro_scene.note", "intro_scene"},
        {"intro_scene.NOTE", "intro_scene"},
        {"INTRO.note", "Intro"},
        {"intro_scene.prop", "Intro"},
        {"intro_scene", "Intro"},
        {"a.b.note", "a.b"},
    };
    for (const auto& c : kCases) {
        MetaStream stream;
        ASSERT_TRUE(OpenNamed(stream, c.mpFile, bytes)) << c.mpFile;
        Note read;
        EXPECT_EQ(Note::Serialize(&read, GetTypeDescription<Note>(), nullptr, &stream), eOpDone) << c.mpFile;
        EXPECT_EQ(read.mName, String(c.mpName)) << c.mpFile;
    }
}

// Covers a round trip of a collection, then a hand-made stream in which two notes share an id. The
// notes are added as 5 then 2, so the sorted ids checked later do not depend on the order of
// adding.
TEST_F(NoteStreamTest, CollectionsKeepNotesByIdAndTheLastOfAnId) {
    NoteCollection written;
    written.AddNote(MakeNote(5, "five", {1}, 2));
    written.AddNote(MakeNote(2, "two", {1, 2}, 3));
    written.miNextUniqueID = 6;
    MetaStream stream;
    ASSERT_TRUE(OpenNamed(stream, "c.bin", WriteObject(kMetaMagicSymbolB, written)));
    NoteCollection read;
    EXPECT_EQ(PerformMetaOperation(&read, GetTypeDescription<NoteCollection>(), nullptr, eMetaOpSerialize, &stream),
              eOpDone);
    EXPECT_EQ(read.miNextUniqueID, 6);
    // The 99 stands for ids the caller already has. With false the notes' ids join it, giving 2,
    // 5, 99; with true the set is emptied first and 99 goes.
    Set<int> ids;
    ids.insert(99);
    read.CollectNoteIds(ids, false);
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{2, 5, 99}));
    read.CollectNoteIds(ids, true);
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{2, 5}));
    for (int32_t id : {-1, 0, 3, 4, 6})
        EXPECT_EQ(read.GetNote(id), nullptr) << id;
    ASSERT_NE(read.GetNote(2), nullptr);
    EXPECT_EQ(read.GetNote(2)->GetEntryCount(), 2);

    // Two stored notes of one id: the second stays; the first is deleted (the leak check sees it).
    std::unique_ptr<Note> first(MakeNote(3, "first", {1}, 2));
    std::unique_ptr<Note> second(MakeNote(3, "second", {1, 2}, 3));
    // Builds the layout that NoteCollection::Serialize reads: the described members, a u32 count,
    // then the notes one after another. DefaultSerialize writes the members without the notes, so
    // the two notes held by `written` do not get into this stream. Its next id of 6 does.
    const std::vector<uint8_t> twice = WriteStream(kMetaMagicSymbolB, [&](MetaStream& out) {
        TypeRegistry::DefaultSerialize(&written, GetTypeDescription<NoteCollection>(), nullptr, &out);
        uint32_t count = 2;
        out.SerializeUInt32(count);
        Note::Serialize(first.get(), GetTypeDescription<Note>(), nullptr, &out);
        Note::Serialize(second.get(), GetTypeDescription<Note>(), nullptr, &out);
    });
    MetaStream again;
    ASSERT_TRUE(OpenNamed(again, "twice.bin", twice));
    NoteCollection replaced;
    EXPECT_EQ(NoteCollection::Serialize(&replaced, GetTypeDescription<NoteCollection>(), nullptr, &again), eOpDone);
    ASSERT_EQ(replaced.GetNoteCount(), 1);
    EXPECT_EQ(replaced.GetNote(3)->mName, String("second"));

    // The counter goes back to 1 along with the notes; it was loaded as 6 from the members of
    // `written`.
    replaced.Clear();
    EXPECT_EQ(replaced.GetNoteCount(), 0);
    EXPECT_EQ(replaced.miNextUniqueID, 1);
}

// Counts beyond what the stream holds fail the load through the error flag; nothing is grown for them.
TEST_F(NoteStreamTest, HostileCountsFailTheLoad) {
    // Each stream carries one whole note or entry behind a count that promises more, from 30 up to
    // 0xFFFFFFFF. The small counts matter too: they look plausible, and the shortage shows when
    // the bytes are compared with the count or run out.
    std::unique_ptr<Note> one(MakeNote(1, "n", {1}, 2));
    const struct {
        const char* mpName;
        bool mbCollection;
        uint32_t mCount;
    } kCases[] = {{"entries", false, 0xFFFFFFFFu},
                  {"entries short", false, 40},
                  {"notes", true, 0x7FFFFFFFu},
                  {"notes short", true, 30}};
    for (const auto& c : kCases) {
        const std::vector<uint8_t> bytes = WriteStream(kMetaMagicSymbolB, [&](MetaStream& out) {
            // SerializeUInt32 takes its value by reference for both reading and writing, so the
            // const case table needs a local copy.
            uint32_t count = c.mCount;
            if (c.mbCollection) {
                NoteCollection empty;
                TypeRegistry::DefaultSerialize(&empty, GetTypeDescription<NoteCollection>(), nullptr, &out);
                out.SerializeUInt32(count);
                Note::Serialize(one.get(), GetTypeDescription<Note>(), nullptr, &out);
            } else {
                // Writes the note's described members without its entries, which leaves the count
                // and the single entry to be written by hand below.
                TypeRegistry::DefaultSerialize(one.get(), GetTypeDescription<Note>(), nullptr, &out);
                out.SerializeUInt32(count);
                PerformMetaOperation(one->GetEntry(0), GetTypeDescription<Note::Entry>(), nullptr, eMetaOpSerialize,
                                     &out);
            }
        });
        ConsoleCapture console;
        MetaStream stream;
        ASSERT_TRUE(OpenNamed(stream, "hostile.bin", bytes)) << c.mpName;
        if (c.mbCollection) {
            NoteCollection read;
            EXPECT_EQ(NoteCollection::Serialize(&read, GetTypeDescription<NoteCollection>(), nullptr, &stream),
                      eOpFailed)
                << c.mpName;
            // The limit of 2 leaves room for the one complete note and one more begun before the
            // load failed.
            EXPECT_LE(read.GetNoteCount(), 2) << c.mpName;
        } else {
            Note read;
            EXPECT_EQ(Note::Serialize(&read, GetTypeDescription<Note>(), nullptr, &stream), eOpFailed) << c.mpName;
            EXPECT_LE(read.GetEntryCount(), 2) << c.mpName;
            // Capacity is checked apart from the count, because a reader could reserve space for
            // the stored number and then fail. Reserving for the "entries short" count of 40 would
            // already exceed 8.
            EXPECT_LE(read.mEntries.GetCapacity(), 8) << c.mpName;
        }
        EXPECT_TRUE(stream.HasError()) << c.mpName;
    }
}

// --- Copies and descriptions ---

TEST(NoteTest, CopiesOwnFreshEntriesWithTheSameIds) {
    std::unique_ptr<Note> original(MakeNote(8, "orig", {3, 4}, 5));
    TypeDescription* type = GetTypeDescription<Note>();
    // mpCopyConstruct builds the note in memory supplied by the caller, so the buffer needs the
    // size and alignment of a Note. No destructor runs for it by itself; mpDestroy at the end
    // releases the copy and its entries.
    alignas(Note) unsigned char storage[sizeof(Note)];
    type->mpFunctions->mpCopyConstruct(storage, original.get());
    Note& copy = *reinterpret_cast<Note*>(storage);
    EXPECT_EQ(EntryIds(copy), (std::vector<int32_t>{3, 4}));
    EXPECT_NE(copy.GetEntry(0), original->GetEntry(0));
    EXPECT_EQ(copy.GetEntry(1)->mText, String("text 4"));
    EXPECT_EQ(copy.mName, String("orig"));
    EXPECT_EQ(copy.miUniqueID, 8);
    EXPECT_EQ(copy.miNextUniqueID, 5);
    // Assigning through the alias is a self-assignment. An operator that dropped its own entries
    // before copying would leave 0 here instead of 2.
    const Note& alias = copy;
    copy = alias;
    EXPECT_EQ(copy.GetEntryCount(), 2);
    type->mpFunctions->mpDestroy(storage);

    NoteCollection collection;
    // release() passes ownership to the collection, so `original` is null from here on and must
    // not be used again.
    collection.AddNote(original.release());
    NoteCollection collectionCopy(collection);
    ASSERT_NE(collectionCopy.GetNote(8), nullptr);
    // Different pointers show that copying a collection copies its notes too, so the two
    // collections do not share one note.
    EXPECT_NE(collectionCopy.GetNote(8), collection.GetNote(8));
}

// Follows the linked member list from mpFirstMember, so the names come out in description order
// and the comparisons below fix that order as well as the names.
std::vector<std::string> MemberNames(TypeDescription* type) {
    std::vector<std::string> names;
    for (MemberDescription* member = type->mpFirstMember; member; member = member->mpNext)
        names.push_back(member->mpName);
    return names;
}

TEST(NoteTest, DescriptionsNameTheStoredMembers) {
    TypeDescription* note = GetTypeDescription<Note>();
    EXPECT_STREQ(note->mpExtension, "note");
    EXPECT_EQ(MemberNames(note),
              (std::vector<std::string>{"Baseclass_UID::Generator", "Baseclass_UID::Owner", "mEntries", "mName"}));
    EXPECT_EQ(MemberNames(GetTypeDescription<Note::Entry>()),
              (std::vector<std::string>{"Baseclass_UID::Owner", "mAuthor", "mStamp", "mCategory", "mText"}));
    EXPECT_EQ(MemberNames(GetTypeDescription<NoteCategory>()),
              (std::vector<std::string>{"Baseclass_UID::Owner", "mName", "mColor"}));
    EXPECT_EQ(MemberNames(GetTypeDescription<NoteCollection>()),
              (std::vector<std::string>{"Baseclass_UID::Generator", "mNotes"}));
    EXPECT_EQ(
        MemberNames(GetTypeDescription<DateStamp>()),
        (std::vector<std::string>{"mSec", "mMin", "mHour", "mMday", "mMon", "mYear", "mWday", "mYday", "mIsdst"}));
    Note object;
    // Both operations must report eOpDone even with null user data.
    for (int32_t id : {eMetaOpReserved4, eMetaOpReserved32})
        EXPECT_EQ(PerformMetaOperation(&object, note, nullptr, id, nullptr), eOpDone) << id;
    EXPECT_EQ(object.GetTypeDescription(), note);
    // Asking through the UID::Owner base must still give the description of the whole Note, not
    // that of the base.
    EXPECT_EQ(static_cast<UID::Owner&>(object).GetTypeDescription(), note);
}

// --- Time stamps ---

class FixedClockTest : public ::testing::Test {
protected:
    // Fixes both things a stamp depends on, the zone and the clock. The zone is copied into a
    // string because setenv may invalidate the pointer from getenv, and tzset makes the C library
    // take up the change.
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        mbHadZone = zone != nullptr;
        if (zone)
            mSavedZone = zone;
        setenv("TZ", "UTC", 1);
        tzset();
        std::tm when{};
        // tm_year counts from 1900 and tm_mon from 0, so this is 5 March 2026, 14:07:09. timegm
        // reads the fields as UTC, matching the zone set above.
        when.tm_year = 126;
        when.tm_mon = 2;
        when.tm_mday = 5;
        when.tm_hour = 14;
        when.tm_min = 7;
        when.tm_sec = 9;
        sNow = static_cast<long long>(timegm(&when));
        DateStamp::SetClockSourceForTests([] { return sNow; });
    }
    // Puts back the clock source and the zone, which are process-wide and would otherwise affect
    // later tests. A TZ that was not set is removed rather than set to empty, as the two can mean
    // different zones.
    void TearDown() override {
        DateStamp::SetClockSourceForTests(nullptr);
        if (mbHadZone)
            setenv("TZ", mSavedZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Static so that the clock lambda can read it without a capture, and so that a test can move
    // the time by changing it.
    static inline long long sNow = 0;
    bool mbHadZone = false;
    std::string mSavedZone;
};

TEST_F(FixedClockTest, NewStampsHoldTheLocalTimeOfTheClock) {
    const DateStamp stamp;
    EXPECT_EQ(stamp.mSec, 9);
    EXPECT_EQ(stamp.mMin, 7);
    EXPECT_EQ(stamp.mHour, 14);
    EXPECT_EQ(stamp.mMday, 5);
    EXPECT_EQ(stamp.mMon, 2);
    EXPECT_EQ(stamp.mYear, 126);
    // Week days count from Sunday as 0, so 4 is Thursday. The day of the year counts from 0: 31 +
    // 28 + 4 = 63.
    EXPECT_EQ(stamp.mWday, 4);
    EXPECT_EQ(stamp.mYday, 63);
    EXPECT_EQ(stamp.mIsdst, 0);

    const Note::Entry entry;
    EXPECT_TRUE(SameStamp(entry.mStamp, stamp));
    // A fresh entry has id -1, meaning that none has been given yet.
    EXPECT_EQ(entry.miUniqueID, -1);
    // mpNew must fill in the current time just as the constructor does. The object is untyped heap
    // memory to the caller and goes back through mpDelete of the same description.
    void* made = GetTypeDescription<DateStamp>()->mpFunctions->mpNew();
    EXPECT_TRUE(SameStamp(*static_cast<DateStamp*>(made), stamp));
    GetTypeDescription<DateStamp>()->mpFunctions->mpDelete(made);

    // Years past 2155 wrap in their byte.
    sNow += 200LL * 365 * 86400;
    // The 73000 added days leave out 48 leap days, so the clock lands in January 2226, still the
    // intended year. The year field is then 326, which a byte holds as 326 - 256 = 70.
    EXPECT_EQ(DateStamp().mYear, uint8_t((126 + 200) % 256));
}

} // namespace
