// The language and localisation rows over older databases ("english.langdb", "german.langdb") and
// a newer database with english, german and "director" variants, all made by the language tools'
// writers, with "Localized/" folders for english, german and "director" under home.
#include "script_api/SceneScriptFixture.h"

#include "common/ConsoleCapture.h"
#include "common/ScriptObjectRecord.h"
#include "core/ConsoleCategory.h"
#include "core/Set.h"
#include "animation/PlaybackController.h"
#include "language/DialogLinks.h"
#include "language/LanguageDB.h"
#include "language/LanguageRes.h"
#include "language/Subtitle.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageWiring.h"
#include "meta/ContainerReflection.h"
#include "meta/resource/ObjectCache.h"
#include "script/ScriptObject.h"
#include "tools/language_tools/LanguageWriters.h"

#include <memory>
#include <string>
#include <vector>

namespace language_functions_test {

constexpr uint32_t kEnglish = 1;
constexpr uint32_t kGerman = 2;
constexpr uint32_t kDirector = 1u << 8; // the database's first registered localisation

class LanguageFunctionsTest : public SceneScriptTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Game languages are taken as given, not checked against newer database files.
        FakePlatform::Setup().mbRunningFromPack = false;
        // A device language without an older database: none is current after the start.
        FakePlatform::Setup().mLanguage = "italian";
        const uint32_t ignoreText = LanguageResource::kFlagLipsyncIgnoreText;
        WriteBytes("pack/default/english.langdb",
                   MakeLangdbBytes({{1, "Hero", "[smiles] Hello {loud}", "hello.anm", "hello.vox", ignoreText},
                                    {2, "Guard", "Halt.", "shared.anm"},
                                    {3, "Guard", "Again.", "shared.anm"},
                                    {4, "Crow", "Caw.", "", "caw.vox", LanguageResource::kFlagIsSilent}}));
        WriteBytes("pack/default/german.langdb", MakeLangdbBytes({{1, "Held", "Hallo"}}));
        WriteScenePack();
        for (const char* folder : {"english", "german", "director"})
            mTree.MakeFolder(std::string("pack/default/Localized/") + folder);
        InstallSceneFolder();
        InstallLanguageFolder(); // the language folder's services, not the fixture's recorder
        ASSERT_TRUE(Start());
        Frame();
        ASSERT_NE(GetScriptState(), nullptr);
        mpNewer = std::make_unique<LanguageDB>();
        FillLanguageDB(*mpNewer, 0, 0,
                       {LineRecordSpec(12, 0,
                                       {{"Hero", "[aside] Plain line", kEnglish},
                                        {"Director", "Director's line", kEnglish | kDirector},
                                        {"Held", "Deutsche Zeile", kGerman}})},
                       {"director"});
    }
    void TearDown() override {
        mpNewer.reset();
        SceneScriptTest::TearDown();
    }

    void WriteBytes(const std::string& relative, const std::vector<uint8_t>& bytes) {
        ASSERT_FALSE(bytes.empty()) << relative;
        mTree.WriteFile(relative, std::string(bytes.begin(), bytes.end()));
    }

    std::unique_ptr<LanguageDB> mpNewer;
};

// Script-error lines captured.
int32_t ScriptErrors(const ConsoleCapture& capture) {
    int32_t count = 0;
    for (const CapturedLine& line : capture.Lines())
        count += line.Category() == kConsoleCategoryScriptError;
    return count;
}

struct Row {
    const char* mpCall;
    const char* mpExpected;
};

void ExpectRows(const Row* rows, size_t count) {
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(RunScriptChunkOne(std::string("return ") + rows[i].mpCall), rows[i].mpExpected) << rows[i].mpCall;
}

TEST_F(LanguageFunctionsTest, OlderRecordsByIdAndByFile) {
    const Row rows[] = {
        // Comments stripped unless asked not to; nil and false both keep them.
        {"LanguageGetTextFromID('english', 1)", "Hello"},
        {"LanguageGetTextFromID('english.langdb', 1, true)", "Hello"},
        {"LanguageGetTextFromID('english', 1, false)", "[smiles] Hello {loud}"},
        {"LanguageGetTextFromID('english', 1, nil)", "[smiles] Hello {loud}"},
        {"LanguageGetTextFromID('english', 1.9)", "Hello"},
        {"LanguageGetTextFromID('english', 99)", ""},
        {"LanguageGetTextFromID('nothing', 1)", ""},
        {"LanguageGetTextFromID('german', 1)", "Hallo"},
        {"LanguageGetRecordLipSyncIgnoreText('english', 1)", "true"},
        {"LanguageGetRecordLipSyncIgnoreText('english', 4)", "false"},
        {"LanguageGetRecordLipSyncIgnoreText('english', 99)", "false"},
        // By file: the exact name only, the smaller id of two, the voice when no animation.
        {"LanguageGetTextFromFile('english', 'hello.anm')", "[smiles] Hello {loud}"},
        {"LanguageGetTextFromFile('english', 'Hello.anm')", ""},
        {"LanguageGetPrefixFromFile('english', 'hello.anm')", "Hero"},
        {"LanguageGetIDFromFile('english', 'shared.anm')", "2"},
        {"LanguageGetIDFromFile('english', 'caw.vox')", "4"},
        {"LanguageGetIDFromFile('english', 'nothing.anm')", "0"},
        {"LanguageGetIDFromFile('nothing', 'shared.anm')", "0"},
        {"LanguageGetPrefixFromFile('english', 'nothing.anm')", ""},
    };
    ExpectRows(rows, sizeof(rows) / sizeof(rows[0]));
}

// The preference decides when no strip argument is given.
TEST_F(LanguageFunctionsTest, StripPreference) {
    Prefs().SetKeyValue(Symbol("Strip director's comments"), false);
    const Row rows[] = {
        {"LanguageGetTextFromID('english', 1)", "[smiles] Hello {loud}"},
        {"LanguageGetTextFromID('english', 1, true)", "Hello"},
        {"LangGetTextFromID('12')", "[aside] Plain line"},
        {"LangGetTextFromID('12', true)", "Plain line"},
    };
    ExpectRows(rows, sizeof(rows) / sizeof(rows[0]));
}

TEST_F(LanguageFunctionsTest, CurrentDatabase) {
    EXPECT_EQ(RunOne("return LanguageGetDatabase()"), "nil");
    EXPECT_EQ(RunOne("return LanguageGetCurLanguage()"), "");
    Run("LanguageSetDatabase('german')");
    EXPECT_EQ(RunOne("return LanguageGetCurLanguage()"), "german");
    EXPECT_EQ(RunOne("return TypeName(LanguageGetDatabase())"), "Handle<LanguageDatabase>");
    // A database that does not load changes nothing.
    Run("LanguageSetDatabase('nothing')");
    EXPECT_EQ(RunOne("return LanguageGetCurLanguage()"), "german");
    Run("LanguageSetDatabase(LanguageGetDatabase())");
    EXPECT_EQ(RunOne("return LanguageGetCurLanguage()"), "german");
}

// Records cannot be added at run time; the animation of a record changes in memory, by name.
TEST_F(LanguageFunctionsTest, RecordEdits) {
    Run("LanguageDatabaseAdd('english', 'New line', 'new.anm', 'new.vox')");
    LanguageDatabase* english = Handle<LanguageDatabase>(String("english.langdb")).Get();
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->mLanguageResources.size(), 4u);
    Run("LanguageSetAnimationFile('english', 2, 'other')");
    EXPECT_STREQ(english->GetResource(2)->mhAnimation.GetObjectName().c_str(), "other");
    EXPECT_EQ(RunOne("return LanguageGetIDFromFile('english', 'other')"), "2");
    Run("LanguageSetAnimationFile('english', 99, 'other') LanguageSetAnimationFile('nothing', 2, 'x')");
    EXPECT_STREQ(english->GetResource(2)->mhAnimation.GetObjectName().c_str(), "other");
}

// One script object per record; once the database goes, the object holds nothing.
TEST_F(LanguageFunctionsTest, RecordObjectsDetachWhenTheDatabaseGoes) {
    Run("r = LanguageGetResource('english', 1)");
    EXPECT_EQ(RunOne("return rawequal(r, LanguageGetResource('english', 1))"), "true");
    EXPECT_EQ(RunOne("return rawequal(r, LanguageGetResource('english', 2))"), "false");
    EXPECT_EQ(RunOne("return LanguageGetResource('english', 99)"), "nil");
    EXPECT_EQ(RunOne("return LanguageGetResource('nothing', 1)"), "nil");
    Ptr<ScriptObject> record(ScriptObjectRecordOf("r"));
    ASSERT_TRUE(record);
    EXPECT_NE(record->GetObject(), nullptr);

    HandleObjectInfo* info = ObjectCache::Get()->FindObjectInfo(String("english.langdb"));
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(ObjectCache::Get()->UnloadObject(info));
    EXPECT_EQ(record->GetObject(), nullptr);
    // Reading it again is harmless; a new load gives a new object.
    EXPECT_EQ(RunOne("return TypeName(r) ~= nil"), "true");
    EXPECT_EQ(RunOne("return rawequal(r, LanguageGetResource('english', 1))"), "false");
}

// A bare name goes to <home>/Language/; once that file loads, a second call refuses.
TEST_F(LanguageFunctionsTest, CreateDatabase) {
    ConsoleCapture capture;
    EXPECT_EQ(RunOne("return LanguageCreateDatabase('test')"), "true");
    // Written beside and renamed over: nothing else is left in the folder.
    EXPECT_EQ(mTree.List("pack/default/Language"), std::vector<std::string>{"test.langdb"});
    LanguageDatabase read;
    const std::string bytes = mTree.ReadFile("pack/default/Language/test.langdb");
    ASSERT_TRUE(read.ReadFileBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "test.langdb"));
    EXPECT_TRUE(read.mLanguageResources.empty());
    EXPECT_EQ(ScriptErrors(capture), 0);

    ASSERT_NE(Handle<LanguageDatabase>(String("test.langdb")).Get(), nullptr) << "the new file loads";
    EXPECT_EQ(RunOne("return LanguageCreateDatabase('test.txt')"), "false");
    EXPECT_EQ(ScriptErrors(capture), 1);
    EXPECT_EQ(RunOne("return LanguageCreateDatabase('english')"), "false");
    EXPECT_EQ(ScriptErrors(capture), 2);
}

// Names that leave their folder are refused with a line; nothing is written outside the folders.
// The extension replaces the text after the last point, wherever it is: "../escape" becomes the
// plain name "..langdb".
TEST_F(LanguageFunctionsTest, CreateDatabaseRefusesNamesOutsideItsFolders) {
    const Row rows[] = {
        {"LanguageCreateDatabase('/tmp/escape')", "false"},
        {"LanguageCreateDatabase('a/../../escape')", "false"},
        {"LanguageCreateDatabase('a//b')", "false"},
        {"LanguageCreateDatabase('nowhere/x')", "false"},
        {"LanguageCreateDatabase('a\\\\..\\\\..\\\\x')", "false"},
        {"LanguageCreateDatabase('../escape')", "true"},
    };
    ExpectRows(rows, sizeof(rows) / sizeof(rows[0]));
    EXPECT_TRUE(mTree.Exists("pack/default/Language/..langdb"));
    for (const char* outside : {"escape.langdb", "pack/escape.langdb", "pack/default/escape.langdb", "x.langdb"})
        EXPECT_FALSE(mTree.Exists(outside)) << outside;
}

// The newer records by id text: the digits before the first non-digit.
TEST_F(LanguageFunctionsTest, NewerRecordsByIdText) {
    const Row rows[] = {
        {"LangGetTextFromID('12')", "Plain line"},
        {"LangGetTextFromID('12abc')", "Plain line"},
        {"LangGetTextFromID(12)", "Plain line"},
        {"LangGetTextFromID('12', false)", "[aside] Plain line"},
        {"LangGetPrefixFromID('12')", "Hero"},
        {"LangGetTextFromID('abc')", ""},
        {"LangGetTextFromID('13')", ""},
        {"LangGetPrefixFromID('4294967308')", ""}, // past 32 bits: no record (not 12)
        {"LangGetPrefixFromID(nil)", ""},
        {"LangGetCurLanguage()", "english"},
    };
    ExpectRows(rows, sizeof(rows) / sizeof(rows[0]));
    Run("LangSetCurLanguage('german')");
    EXPECT_EQ(RunOne("return LangGetCurLanguage()"), "german");
    EXPECT_EQ(RunOne("return LangGetTextFromID('12')"), "Deutsche Zeile");
    Run("LangSetCurLanguage('english')");
    EXPECT_EQ(RunOne("return LangGetCurLanguage()"), "english");
}

// The line that ends early: the soonest-ending heard one, or the first heard one of an owner.
TEST_F(LanguageFunctionsTest, AdvanceCurrentLinePicksTheLine) {
    enum Which { kNone, kShort, kLong, kOwned };
    struct Case {
        const char* mpCall;
        Which mAdvanced;
    };
    const Case cases[] = {
        {"LangAdvanceCurrentLine()", kShort},   {"LangAdvanceCurrentLine(-1)", kShort},
        {"LangAdvanceCurrentLine(12)", kOwned}, {"LangAdvanceCurrentLine(12.7)", kOwned},
        {"LangAdvanceCurrentLine(13)", kNone},  {"LangAdvanceCurrentLine('x')", kNone},
    };
    for (const Case& c : cases) {
        // Short (0.5 s) and long (2 s) lines and one of owner 12 (3 s), all heard.
        std::vector<Ptr<PlaybackController>> controllers;
        std::vector<std::unique_ptr<Subtitle>> subtitles;
        for (float length : {0.5f, 2.0f, 3.0f}) {
            controllers.emplace_back(new PlaybackController());
            controllers.back()->SetLength(length);
            controllers.back()->mEffectiveContribution = 1.0f;
            if (length == 3.0f)
                DialogInstanceID::Set(controllers.back().Get(), 12);
            subtitles.push_back(std::make_unique<Subtitle>());
            subtitles.back()->Display(controllers.back().Get(), Handle<LanguageRes>(LanguageRes::MakeResourceName(12)));
        }
        Run(c.mpCall);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(subtitles[size_t(i)]->IsAdvanceRequested(), c.mAdvanced == Which(i + 1))
                << c.mpCall << " line " << i;
        subtitles.clear();
    }
}

// Enabling "Director" opens its folder and its variants; clearing undoes both.
TEST_F(LanguageFunctionsTest, LocalisationsSwitchFoldersAndVariants) {
    Run("LocalizationClearAll()");
    EXPECT_EQ(RunOne("return #LocalizationGetAll()"), "0");
    Run("LocalizationSetEnabled('Director', true) LocalizationSetEnabled('director', true)");
    const Row rows[] = {
        {"LocalizationGetEnabled('director')", "true"},
        {"LocalizationGetEnabled('DIRECTOR')", "true"},
        {"LocalizationGetEnabled('commentary')", "false"},
        {"LocalizationGetEnabled(nil)", "false"},
        {"#LocalizationGetAll()", "1"},
        {"LocalizationGetAll()[1]", "director"},
        {"LangGetTextFromID('12')", "Director's line"},
        {"LangGetPrefixFromID('12')", "Director"},
    };
    ExpectRows(rows, sizeof(rows) / sizeof(rows[0]));
    EXPECT_TRUE(GameEngine::IsLocalizationOpen(String("director")));

    Run("LocalizationSetEnabled('commentary', false)");
    EXPECT_EQ(RunOne("return #LocalizationGetAll()"), "1");
    Run("LocalizationClearAll()");
    EXPECT_EQ(RunOne("return #LocalizationGetAll()"), "0");
    EXPECT_EQ(RunOne("return LangGetTextFromID('12')"), "Plain line");
    EXPECT_FALSE(GameEngine::IsLocalizationOpen(String("director")));
}

// Names with separators (or "..") name no folder: refused, nothing stored.
TEST_F(LanguageFunctionsTest, LocalisationNamesAreFolderNames) {
    Run("LocalizationClearAll()");
    for (const char* name : {"a/b", "../director", "a\\\\b", ".."}) {
        ConsoleCapture capture;
        Run(std::string("LocalizationSetEnabled('") + name + "', true)");
        EXPECT_EQ(RunOne("return #LocalizationGetAll()"), "0") << name;
        EXPECT_EQ(ScriptErrors(capture), 1) << name;
    }
}

} // namespace language_functions_test
