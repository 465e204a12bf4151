// The language files through their writers and readers: every member comes back, and a write of
// what was read is byte-identical to the first write.
#include "common/ConsoleCapture.h"
#include "common/FileBytes.h"
#include "resource/TempTree.h"
#include "tools/qvtool/QvToolCommands.h"
#include "language/LanguageDB.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageLookupMap.h"
#include "meta/resource/ObjectCache.h"
#include "tools/language_tools/LanguageWriters.h"

#include <gtest/gtest.h>

namespace language_files_test {

TEST(LanguageFilesTest, OlderDatabaseRoundTrip) {
    RegisterLanguageToolTypes();
    ConsoleCapture capture;
    const std::vector<uint8_t> bytes = MakeLangdbSeeds()[1];
    ASSERT_GT(bytes.size(), 20u);
    ObjectCache cache;
    LanguageDatabase database;
    ASSERT_TRUE(database.ReadFileBytes(bytes.data(), bytes.size(), "x.langdb"));
    for (const CapturedLine& line : capture.Lines())
        EXPECT_GT(line.mLevel, 0) << line.mText;
    EXPECT_EQ(database.WriteFileBytes(), bytes);
}

} // namespace language_files_test

namespace language_files_test {

// langdb-dump on files the writers made: ids split, aliases, flags and selectors by name for a
// newer database; sets for a lookup map; a damaged file exits 1.
TEST(LanguageFilesTest, LangdbDumpShowsWhatTheFilesStore) {
    TempTree tree;
    struct Case {
        const char* mName;
        std::vector<uint8_t> mBytes;
        int mExit;
        std::vector<const char*> mLines;
    };
    const std::vector<uint8_t> landb = MakeLandbSeeds()[1];
    const Case cases[] = {
        {"intro_english.landb",
         landb,
         0,
         {"language database 3, next line 1, project 5, flags 0x0, 4 records", "range project 5 database 4",
          "localisation 1 \"commentary\"", "(project 5, database 3, line 2) alias 10498049",
          "flags Is Silent | No Anim", "variant [german] prefix \"Held\" text \"Hallo.\"",
          "variant [english + director] prefix \"Hero\"", "resolved [english] prefix \"Resolved\"",
          "flags Hide Subtitles | resolved variant", "length 1.250"}},
        {"LanguageLookup.llm", MakeLlmSeeds()[1], 0, {"3 sets", "range 10..5 dialog \"other.dlog\" +10498050"}},
        {"older.langdb",
         MakeLangdbSeeds()[1],
         0,
         {"-5 prefix \"\" text \"\"", "flags Hide Subtitles | Is Silent, no anim"}},
        {"cut.landb", std::vector<uint8_t>(landb.begin(), landb.begin() + 40), 1, {}},
    };
    for (const Case& c : cases) {
        const std::string path = tree.Path(c.mName);
        ASSERT_TRUE(WriteFileBytes(path, c.mBytes));
        std::vector<char*> argv = {const_cast<char*>("langdb-dump"), const_cast<char*>(path.c_str())};
        testing::internal::CaptureStdout();
        const int exit = QvToolLangdbDump(int(argv.size()), argv.data());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(exit, c.mExit) << c.mName << "\n" << out;
        for (const char* line : c.mLines)
            EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
}

} // namespace language_files_test
