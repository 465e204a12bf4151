// The older language database: the current database and its switch, records by name and by
// ".langres" handle (in place, detached when their database stops being current or dies), record
// names, texts and lengths, proxies, the stored form, and the engine's start and shutdown.
#include "LanguageFixture.h"

#include "common/FileBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace older_language_db_test {

class OlderDBTest : public LanguageTest {
protected:
    void BeforeStart() override {
        LanguageTest::BeforeStart();
        WriteDatabase("english.langdb", {{37, "Hero", "Hello", "", "", 0}, {38, "Hero", "Bye"}});
        WriteDatabase("german.langdb", {{37, "Held", "Hallo"}});
    }
    void WriteDatabase(const char* name, const std::vector<OlderRecordSpec>& records) {
        const std::vector<uint8_t> bytes = MakeLangdbBytes(records);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(WriteFileBytes(mTree.Path(std::string("pack/default/") + name), bytes));
    }
    void TearDown() override {
        LanguageDatabase::ClearCurrent();
        LanguageTest::TearDown();
    }
    // As "LanguageSetDatabase" does: the preference names the database, its callback makes it current.
    void UseDatabase(const char* name) {
        Prefs().SetKeyValue(Symbol("Game Language Database"), String(name));
        PropertySet::ProcessPendingCallbacks();
    }
    std::string CurrentName() const { return LanguageDatabase::GetCurrent().GetObjectName().c_str(); }
    Set<String> OpenNames() {
        Set<String> open;
        Prefs().GetKeyValue(Symbol("Open Localizations"), open, true);
        return open;
    }
};

TEST_F(OlderDBTest, SwitchingOpensTheLocalisationAndTheLanguage) {
    UseDatabase("english.langdb");
    ASSERT_NE(LanguageDatabase::GetCurrentDatabase(), nullptr);
    EXPECT_STREQ(LanguageDatabase::GetCurrentDatabase()->GetName().c_str(), "english.langdb");
    EXPECT_STREQ(GetGameLanguage().c_str(), "english");
    EXPECT_EQ(OpenNames().count(String("english")), 1u);
    EXPECT_TRUE(LanguageDatabase::GetCurrent().GetHandleObjectInfo()->HasFlag(HandleObjectInfo::eNonPurgable));

    // The current one again: nothing at all, not even a language switch.
    SetGameLanguagePreference("french");
    LanguageDatabase::SetCurrent(String("english.langdb"));
    EXPECT_STREQ(GetGameLanguage().c_str(), "french");

    HandleObjectInfo* english = LanguageDatabase::GetCurrent().GetHandleObjectInfo();
    UseDatabase("german.langdb");
    EXPECT_EQ(CurrentName(), "german.langdb");
    EXPECT_STREQ(GetGameLanguage().c_str(), "german");
    EXPECT_EQ(OpenNames().count(String("english")), 0u) << "the old one's localisation closed";
    EXPECT_FALSE(english->HasFlag(HandleObjectInfo::eNonPurgable));

    // A name that does not load clears the current one and keeps the language.
    LanguageDatabase::SetCurrent(String("klingon.langdb"));
    EXPECT_EQ(LanguageDatabase::GetCurrentDatabase(), nullptr);
    EXPECT_STREQ(GetGameLanguage().c_str(), "german");
}

// ".langres" handles resolve in the current database, in place; a switch detaches them so that
// they resolve in the new one; without a current database they fail quietly.
TEST_F(OlderDBTest, RecordHandlesFollowTheCurrentDatabase) {
    {
        ConsoleCapture capture;
        EXPECT_EQ(Handle<LanguageResource>("37.langres").Get(), nullptr);
        EXPECT_EQ(capture.Find("not in the current database"), nullptr) << "no current database: no line";
    }
    Handle<LanguageResource>("37.langres").GetHandleObjectInfo()->MarkForReload();
    UseDatabase("english.langdb");
    Handle<LanguageResource> line("37.langres");
    LanguageResource* english = line.Get();
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english, LanguageDatabase::GetCurrentDatabase()->GetResource(37)) << "the record inside, no copy";
    EXPECT_STREQ(english->GetResourceName().c_str(), "37.langres");

    UseDatabase("german.langdb");
    LanguageResource* german = line.Get();
    ASSERT_NE(german, nullptr);
    EXPECT_STREQ(german->GetText().c_str(), "Hallo");
    ConsoleCapture capture;
    EXPECT_EQ(Handle<LanguageResource>("38.langres").Get(), nullptr);
    const CapturedLine* missing = capture.Find("not in the current database");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->mLevel, 0);

    // The current database dies under the handle: nothing points into it (a use would trap under
    // ASan), and the next access finds the record in the database loaded again.
    HandleObjectInfo* database = LanguageDatabase::GetCurrent().GetHandleObjectInfo();
    database->SetNonPurgable(false);
    ASSERT_TRUE(ObjectCache::Get()->UnloadObject(database));
    EXPECT_EQ(line.GetHandleObjectInfo()->GetObject(), nullptr);
    ASSERT_NE(line.Get(), nullptr);
    EXPECT_STREQ(line.Get()->GetText().c_str(), "Hallo");
    // With no current database the handle loads nothing.
    LanguageDatabase::ClearCurrent();
    EXPECT_EQ(line.GetHandleObjectInfo()->GetObject(), nullptr);
    EXPECT_EQ(line.Get(), nullptr);
}

TEST_F(OlderDBTest, FindResourceByNameTable) {
    LanguageDatabase database;
    FillLanguageDatabase(database, {{10, "", "", "", "37.wav"},
                                    {20, "", "", "anim.anm", ""},
                                    {37, "", "", "named.anm", ""},
                                    {50, "", "", "", "0abc"}});
    struct Case {
        const char* mName;
        int32_t mFound; // -1: none
    };
    const Case cases[] = {
        {"37.wav", 10}, {"37", 37}, {"anim.anm", 20}, {"0abc", 50}, {"", 10}, {"99", -1}, {"Anim.anm", -1},
    };
    for (const Case& c : cases) {
        LanguageResource* found = database.FindResourceByName(String(c.mName));
        EXPECT_EQ(found ? found->mId : -1, c.mFound) << "\"" << c.mName << "\"";
    }
    EXPECT_EQ(database.AddResource(-1), nullptr);
}

TEST_F(OlderDBTest, RecordNamesTextsAndLengths) {
    LanguageDatabase database;
    FillLanguageDatabase(database, {{-5, "", ""}, {1, "", "{s 2} ...", "", "", 0x10}});
    LanguageResource* negative = database.GetResource(-5);
    EXPECT_STREQ(negative->GetAnimation().GetObjectName().c_str(), "-5.anm");
    EXPECT_TRUE(negative->GetVoiceData().IsNull()) << "no such sound: the stored (empty) handle";
    negative->mbNoAnim = true;
    EXPECT_TRUE(negative->GetAnimation().IsNull());

    LanguageResource* silent = database.GetResource(1);
    EXPECT_FLOAT_EQ(silent->GetLength(), 2.0f);
    silent->mText = "{s 9}";
    EXPECT_FLOAT_EQ(silent->GetLength(), 2.0f) << "cached until the text is set again";
    silent->SetText(String("{s 3}"));
    EXPECT_FLOAT_EQ(silent->GetLength(), 3.0f);

    struct Case {
        size_t mLetters;
        float mLength;
    };
    for (const Case& c : {Case{10, 1.0f}, Case{40, 3.0f}, Case{13, 1.0f}}) {
        LanguageResource record;
        record.SetText(String(std::string(c.mLetters, 'x').c_str()));
        EXPECT_NEAR(record.GetLength(), c.mLength, 1e-5f) << c.mLetters;
    }

    LanguageResource text;
    text.SetText(String("  one\r\ntwo\r  "));
    EXPECT_STREQ(text.GetText().c_str(), "one\ntwo");
}

TEST_F(OlderDBTest, ProxiesCacheTheCurrentRecord) {
    LanguageResourceProxy invalid;
    EXPECT_EQ(invalid.mLangID, -1);
    EXPECT_FALSE(invalid.IsValid());
    {
        ConsoleCapture capture;
        LanguageResourceProxy proxy(37);
        EXPECT_STREQ(proxy.GetText(true).c_str(), "");
        ASSERT_FALSE(capture.Empty()) << "no current database: reported";
        EXPECT_EQ(capture.Last().mLevel, 0);
    }
    UseDatabase("english.langdb");
    LanguageResourceProxy proxy(37);
    EXPECT_TRUE(proxy.IsValid());
    EXPECT_STREQ(proxy.GetText(true).c_str(), "Hello");
    EXPECT_STREQ(proxy.GetPrefix(false).c_str(), "Hero");
    UseDatabase("german.langdb");
    EXPECT_STREQ(proxy.GetText(false).c_str(), "Hello") << "cached until refreshed";
    EXPECT_STREQ(proxy.GetText(true).c_str(), "Hallo");
    invalid.Refresh();
    EXPECT_STREQ(invalid.GetText(false).c_str(), "") << "no record -1: an empty cache";
}

TEST_F(OlderDBTest, StoredFormRoundTrip) {
    const std::vector<uint8_t> bytes = MakeLangdbSeeds()[1];
    LanguageDatabase database;
    ASSERT_TRUE(database.ReadFileBytes(bytes.data(), bytes.size(), "x.langdb"));
    ASSERT_EQ(database.mLanguageResources.size(), 3u);
    const LanguageResource* line = database.GetResource(1001);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line->mPrefix.c_str(), "Hero");
    EXPECT_STREQ(line->mhAnimation.GetObjectName().c_str(), "voice_hello.anm");
    EXPECT_STREQ(line->GetResourceName().c_str(), "1001.langres");
    EXPECT_TRUE(database.GetResource(-5)->mbNoAnim);
    EXPECT_FALSE(database.GetResource(37)->mAllowSharing);
    EXPECT_STREQ(database.GetName().c_str(), "x.langdb");
    EXPECT_EQ(database.WriteFileBytes(), bytes);
    const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
    ConsoleCapture capture;
    EXPECT_FALSE(database.ReadFileBytes(cut.data(), cut.size(), "cut.langdb"));
    EXPECT_TRUE(database.mLanguageResources.empty());
}

// A stored record count of 0 or less is an empty map and the read goes on (the records that follow
// in the member's block are passed over); a positive count beyond the bytes left is damage.
TEST_F(OlderDBTest, CountsOfZeroOrLessReadAsEmpty) {
    const std::vector<uint8_t> bytes = MakeLangdbBytes({{37, "Hero", "Hello"}});
    ASSERT_FALSE(bytes.empty());
    // The record map is the only member: its block holds the count, then the record.
    LanguageDatabase probe;
    ASSERT_TRUE(probe.ReadFileBytes(bytes.data(), bytes.size(), "probe.langdb"));
    size_t countAt = 0;
    for (size_t at = 0; at + 8 <= bytes.size(); ++at) {
        if (bytes[at] == 1 && bytes[at + 1] == 0 && bytes[at + 2] == 0 && bytes[at + 3] == 0 && bytes[at + 4] == 37 &&
            bytes[at + 5] == 0 && bytes[at + 6] == 0 && bytes[at + 7] == 0) {
            countAt = at;
            break;
        }
    }
    ASSERT_NE(countAt, 0u) << "count 1 before key 37";
    struct Case {
        uint32_t mCount;
        bool mbReads;
    };
    const Case cases[] = {{0u, true}, {0xFFFFFFFFu, true}, {0x80000000u, true}, {0x7FFFFFFFu, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> file = bytes;
        for (int32_t i = 0; i < 4; ++i)
            file[countAt + size_t(i)] = uint8_t(c.mCount >> (8 * i));
        ConsoleCapture capture;
        LanguageDatabase database;
        EXPECT_EQ(database.ReadFileBytes(file.data(), file.size(), "count.langdb"), c.mbReads) << c.mCount;
        EXPECT_TRUE(database.mLanguageResources.empty()) << c.mCount;
    }
}

// The engine start makes the stored "Game Language Database" current and loads it; the shutdown
// lets it go.
class OlderDBStartTest : public OlderDBTest {
protected:
    // A device language without a database of its own leaves the stored database current.
    void BeforeStart() override {
        OlderDBTest::BeforeStart();
        FakePlatform::Setup().mLanguage = "french";
        WriteProp("pack/default/prefs_language.prop",
                  "Game Language | String | english\nGame Language Database | String | german.langdb\n");
    }
};

TEST_F(OlderDBStartTest, TheEngineTakesAndReleasesTheCurrentDatabase) {
    ASSERT_NE(LanguageDatabase::GetCurrentDatabase(), nullptr);
    EXPECT_EQ(CurrentName(), "german.langdb");
    GameEngine::Shutdown();
    EXPECT_TRUE(LanguageDatabase::GetCurrent().IsNull());
}

} // namespace older_language_db_test
