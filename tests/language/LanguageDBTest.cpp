// The newer language database: the search across databases (lookup map, id parts, declared ranges,
// any; move to front), aliases (one step, to the end, cycles, long chains), the game-language switch,
// the global list through copies and destruction, and the stored form.
#include "LanguageFixture.h"

#include "common/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace language_db_test {

namespace {

const uint32_t kProject = 5;

uint32_t Id(int32_t database, int32_t line) { return MakeLanguageResID(kProject, database, line); }

} // namespace

// Two databases with the same id parts where only the second holds the id: the id-parts step and the
// ranges step fail, the last step finds the second and moves it to the head.
TEST_F(LanguageTest, SameIdPartsFallThroughToTheDatabaseHoldingTheID) {
    AddDatabase(3, kProject, {EnglishLine(Id(3, 9), "A", "first")});
    LanguageDB* second = AddDatabase(3, kProject, {EnglishLine(Id(3, 1), "B", "wanted")});
    AddDatabase(4, kProject, {});
    EXPECT_EQ(ListOrder(), (std::vector<int>{0, 1, 2}));
    LanguageDB* found = nullptr;
    LanguageRes* record = LanguageDB::FindLanguageRes(Id(3, 1), &found, true);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(found, second);
    EXPECT_STREQ(record->GetText(found->GetCurrentLocalizeInfo(), false).c_str(), "wanted");
    EXPECT_EQ(ListOrder(), (std::vector<int>{1, 0, 2}));

    // Declared ranges: the first database whose blocks hold the id is the one tried.
    LanguageDB* ranged =
        AddDatabase(9, 7, {EnglishLine(MakeLanguageResID(6, 2, 40), "C", "ranged")}, {}, {ProjectDatabaseIDPair{6, 2}});
    EXPECT_TRUE(ranged->ContainsID(MakeLanguageResID(6, 2, 1)));
    EXPECT_TRUE(ranged->ContainsID(MakeLanguageResID(6, 2, 4095)));
    EXPECT_FALSE(ranged->ContainsID(MakeLanguageResID(6, 2, 0)));
    EXPECT_FALSE(ranged->ContainsID(MakeLanguageResID(6, 3, 1)));
    found = nullptr;
    ASSERT_NE(LanguageDB::FindLanguageRes(MakeLanguageResID(6, 2, 40), &found, true), nullptr);
    EXPECT_EQ(found, ranged);
    EXPECT_EQ(ListOrder().front(), 3);

    // An id no database holds: null, the database pointer untouched.
    LanguageDB* untouched = second;
    EXPECT_EQ(LanguageDB::FindLanguageRes(Id(8, 8), &untouched, true), nullptr);
    EXPECT_EQ(untouched, second);
}

TEST_F(LanguageTest, IdZeroIsInEveryRangeButFoundOnlyWhenHeld) {
    LanguageDB* plain = AddDatabase(1, 0, {EnglishLine(1, "A", "one")});
    EXPECT_TRUE(plain->ContainsID(0));
    EXPECT_EQ(LanguageDB::FindLanguageRes(0, nullptr, true), nullptr);
    LanguageDB* holding = AddDatabase(2, 0, {EnglishLine(0, "Z", "zero")});
    LanguageDB* found = nullptr;
    ASSERT_NE(LanguageDB::FindLanguageRes(0, &found, true), nullptr);
    EXPECT_EQ(found, holding);
}

// Through the lookup map's dialog: its own database answers at once, alias unfollowed, nothing moves;
// a database excluded from the global search is reached only this way.
TEST_F(LanguageTest, TheLookupMapsDialogAnswersFirst) {
    AddDatabase(3, kProject, {EnglishLine(Id(3, 1), "Global", "global copy"), EnglishLine(Id(3, 2), "G", "target")});
    Dlg* dlg = AddDlg("intro.dlog");
    FillLanguageDB(dlg->mLangDB, 3, kProject,
                   {EnglishLine(Id(3, 1), "Own", "own copy", Id(3, 2)), EnglishLine(Id(3, 7), "Own", "only here")});
    dlg->mLangDB.mFlags.Set(LanguageDB::kFlagExcluded);
    AddLookupMap({{Id(3, 1), Id(3, 4095), {}, "intro.dlog"}});
    const std::vector<int> before = ListOrder();

    LanguageDB* found = nullptr;
    LanguageRes* record = LanguageDB::FindLanguageRes(Id(3, 1), &found, true);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(found, &dlg->mLangDB);
    EXPECT_EQ(record->mIDAlias, Id(3, 2)) << "the alias is not followed on this path";
    EXPECT_EQ(ListOrder(), before);
    ASSERT_NE(LanguageDB::FindLanguageRes(Id(3, 7), &found, false), nullptr);

    // Excluded from the global steps: without the map's dialog the line is not found.
    LanguageLookupMap::GetLookupMap().Get()->mIDSets.ClearElements();
    EXPECT_EQ(LanguageDB::FindLanguageRes(Id(3, 7), nullptr, true), nullptr);
    ASSERT_NE(LanguageDB::FindLanguageRes(Id(3, 1), &found, true), nullptr);
    EXPECT_NE(found, &dlg->mLangDB);
}

// Without "LanguageLookup.llm" the first step is skipped without a level-0 line.
TEST_F(LanguageTest, NoLookupMapSkipsTheFirstStep) {
    AddDatabase(1, 0, {EnglishLine(7, "A", "seven")});
    ConsoleCapture capture;
    EXPECT_NE(LanguageDB::FindLanguageRes(7, nullptr, true), nullptr);
    EXPECT_NE(LanguageDB::FindLanguageRes(7, nullptr, true), nullptr);
    for (const CapturedLine& line : capture.Lines())
        EXPECT_GT(line.mLevel, 0) << line.mText;
    EXPECT_TRUE(LanguageLookupMap::GetLookupMap().GetHandleObjectInfo()->HasFlag(HandleObjectInfo::eLoadFailed));
}

TEST_F(LanguageTest, AliasesOneStepOrToTheEnd) {
    AddDatabase(1, 0,
                {EnglishLine(1, "A", "a", 2), EnglishLine(2, "B", "b", 3), EnglishLine(3, "C", "c"),
                 EnglishLine(10, "X", "x", 11), EnglishLine(11, "Y", "y", 10), EnglishLine(20, "S", "self", 20),
                 EnglishLine(30, "N", "nowhere", 99)});
    auto text = [](uint32_t id, bool follow) {
        LanguageDB* found = nullptr;
        LanguageRes* record = LanguageDB::FindLanguageRes(id, &found, follow);
        return record ? std::string(record->GetText(found->GetCurrentLocalizeInfo(), false).c_str()) : "null";
    };
    EXPECT_EQ(text(1, false), "a");
    EXPECT_EQ(text(1, true), "b") << "no manager: one step";
    EXPECT_EQ(text(10, true), "y");
    LanguageDB* found = nullptr;
    EXPECT_EQ(LanguageDB::FindLanguageRes(30, &found, true), nullptr);
    EXPECT_EQ(found, nullptr) << "an alias leading nowhere clears the database";

    DlgManager* manager = StartDlgManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(text(1, true), "b") << "the manager's setting is off at first";
    manager->SetAllowEndlessLangAliasChain(true);
    EXPECT_EQ(text(1, true), "c");
    ConsoleCapture capture;
    EXPECT_EQ(text(10, true), "null") << "a cycle";
    EXPECT_EQ(text(20, true), "null") << "an alias to itself";
    const CapturedLine* line = capture.Find("leads back");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mLevel, 0);
}

// A chain of 10,000 aliases is walked without recursion (a deep stack would overflow under the
// sanitizers).
TEST_F(LanguageTest, LongAliasChainsWalkWithoutRecursion) {
    constexpr uint32_t kLength = 10000;
    std::vector<LineRecordSpec> records;
    for (uint32_t id = 1; id < kLength; ++id)
        records.push_back(EnglishLine(id, "P", "step", id + 1));
    records.push_back(EnglishLine(kLength, "P", "end"));
    AddDatabase(1, 0, records);
    StartDlgManager()->SetAllowEndlessLangAliasChain(true);
    LanguageDB* found = nullptr;
    LanguageRes* record = LanguageDB::FindLanguageRes(1, &found, true);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mID, kLength);
}

TEST_F(LanguageTest, BuildLanguageDBFileNames) {
    EXPECT_STREQ(BuildLanguageDBFileName(String("Intro.dlog"), String("german")).c_str(), "intro_german.landb");
    EXPECT_STREQ(BuildLanguageDBFileName(String(), String("english")).c_str(), "_english.landb");
    EXPECT_STREQ(BuildLanguageDBFileName(String("a.b.Dlog"), String("French")).c_str(), "a.b_french.landb");
}

// The language stored for a request, by whether the game runs from its pack and which "landb"
// files the search list holds; names with path parts or control bytes count as empty.
TEST_F(LanguageTest, SetGameLanguageTable) {
    struct Case {
        bool mFromPack;
        std::vector<const char*> mFiles;
        std::string mRequest;
        const char* mStored;
        bool mReported;
    };
    const Case cases[] = {
        {false, {}, "", "english", false},
        {false, {}, "French", "french", false},
        {false, {}, "klingon", "klingon", false},
        {true, {"intro_english.landb", "intro_german.landb"}, "french", "english", false},
        {true, {"intro_german.landb"}, "french", "german", false},
        {true, {"intro_german.landb"}, "German", "german", false},
        {true, {"intro_klingon.landb"}, "french", "english", false},
        {true, {"intro_english.landb", "intro_german.landb"}, "german", "german", false},
        {true, {}, "german", "english", false},
        {false, {}, "../german", "english", true},
        {false, {}, "a/b", "english", true},
        {false, {}, "a\\b", "english", true},
        {false, {}, "bell\a", "english", true},
        {false, {}, std::string("nul\0x", 5), "english", true},
    };
    for (const Case& c : cases) {
        for (const char* file : c.mFiles)
            ASSERT_TRUE(WriteFileBytes(mTree.Path(std::string("pack/default/") + file), {1, 2, 3}));
        FakePlatform::Setup().mbRunningFromPack = c.mFromPack;
        ConsoleCapture capture;
        SetGameLanguage(String(c.mRequest.data(), c.mRequest.size()));
        PropertySet::ProcessPendingCallbacks();
        EXPECT_STREQ(GetGameLanguage().c_str(), c.mStored) << "\"" << c.mRequest << "\"";
        const CapturedLine* line = capture.Find("path or control character");
        EXPECT_EQ(line != nullptr, c.mReported) << "\"" << c.mRequest << "\"";
        if (line) {
            EXPECT_EQ(line->mLevel, 0);
        }
        for (const char* file : c.mFiles)
            std::remove(mTree.Path(std::string("pack/default/") + file).c_str());
    }
}

class LocalizedLanguageTest : public LanguageTest {
protected:
    std::vector<std::string> LocalizedFolders() const override { return {"german", "english", "director"}; }
};

// A language with a "Localized/" folder opens it; with the dialog system 2.0 on, the languages that
// are not the game language leave "Open Localizations"; the current language is the first open
// language folder.
TEST_F(LocalizedLanguageTest, TheLanguagesFolderOpensAndOthersClose) {
    StartDlgManager();
    OpenLocalizations({"director", "english"});
    SetGameLanguage(String("German"));
    PropertySet::ProcessPendingCallbacks();
    Set<String> open;
    ASSERT_TRUE(Prefs().GetKeyValue(Symbol("Open Localizations"), open, true));
    EXPECT_EQ(open, (Set<String>{String("director"), String("german")}));
    EXPECT_STREQ(GetCurLanguage().c_str(), "german");
}

TEST_F(LanguageTest, CurrentLanguageIsEnglishWithoutLanguageFolders) {
    SetGameLanguage(String("german"));
    EXPECT_STREQ(GetCurLanguage().c_str(), "english");
}

// Every database is listed once while it lives: made ones and copies join at the tail, destroyed
// ones leave; a copy is a database of its own; removal is reported once.
TEST_F(LanguageTest, TheGlobalListThroughCopiesAndDestruction) {
    const int32_t before = LanguageDB::GetList().GetCount();
    LanguageDB* first = AddDatabase(1, 0, {EnglishLine(1, "A", "one")});
    {
        LanguageDB copy(*first);
        EXPECT_EQ(LanguageDB::GetList().GetCount(), before + 2);
        EXPECT_EQ(LanguageDB::GetList().GetLast(), &copy);
        copy.mLanguageResources.clear();
        EXPECT_EQ(first->mLanguageResources.size(), 1u);
        LanguageDB assigned;
        assigned = *first;
        EXPECT_EQ(assigned.mLanguageResources.size(), 1u);
        EXPECT_EQ(LanguageDB::GetList().GetCount(), before + 3);
        EXPECT_TRUE(assigned.RemoveFromList());
        EXPECT_FALSE(assigned.RemoveFromList());
        EXPECT_EQ(LanguageDB::GetList().GetCount(), before + 2);
    }
    EXPECT_EQ(LanguageDB::GetList().GetCount(), before + 1);
    EXPECT_EQ(LanguageDB::GetList().GetLast(), first);
    mDatabases.clear();
    EXPECT_EQ(LanguageDB::GetList().GetCount(), before);
}

// Write, read, write: byte-identical, every member back; a cut file fails with the database empty.
TEST_F(LanguageTest, StoredFormRoundTrip) {
    const std::vector<uint8_t> bytes = MakeLandbSeeds()[1];
    LanguageDB read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "x.landb"));
    EXPECT_EQ(read.GetUniqueID(), 3);
    EXPECT_EQ(read.mProjectID, 5u);
    EXPECT_EQ(read.mLanguageResources.size(), 4u);
    EXPECT_EQ(read.mRegistry.FindIndex(String("commentary")), 1);
    EXPECT_EQ(read.mExpandedIDRanges.GetSize(), 2);
    const LanguageRes* alias = read.FindRecord(MakeLanguageResID(5, 3, 2));
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->mIDAlias, MakeLanguageResID(5, 3, 1));
    const LanguageRes* first = read.FindRecord(MakeLanguageResID(5, 3, 1));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->mLocalData.GetSize(), 3);
    EXPECT_EQ(first->mLocalData[2].mLocalInfo.Bits(), 0x101u);
    EXPECT_STREQ(first->mhVoiceData.GetObjectName().c_str(), "hello.wav");
    EXPECT_EQ(read.WriteFileBytes(), bytes);

    ConsoleCapture capture;
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2));
    EXPECT_FALSE(read.ReadFileBytes(cut.data(), cut.size(), "cut.landb"));
    EXPECT_TRUE(read.mLanguageResources.empty());
}

// A "landb" file in the search list loads as a cache resource and joins the list.
class LandbFileTest : public LanguageTest {
protected:
    void BeforeStart() override {
        LanguageTest::BeforeStart();
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/intro_english.landb"), MakeLandbSeeds()[1]));
    }
};

TEST_F(LandbFileTest, LandbFilesLoadThroughTheCache) {
    const int32_t before = LanguageDB::GetList().GetCount();
    Handle<LanguageDB> handle("intro_english.landb");
    LanguageDB* database = handle.Get();
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(LanguageDB::GetList().GetCount(), before + 1);
    EXPECT_NE(LanguageDB::FindLanguageRes(MakeLanguageResID(5, 3, 4), nullptr, true), nullptr);
}

} // namespace language_db_test
