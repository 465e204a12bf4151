// The script rows over lines and the older databases: subtitle callbacks, a subtitle's speaker and
// stripped text, binding a display agent, choosing the current database and naming it.
#include "LinePlaybackFixture.h"

#include "script/ScriptRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace language_script_test {

namespace {

// Runs the text as a script and copies out each returned value as a string, so a count comes back
// as "1" and several results compare as one vector. Script globals outlive the call: one call
// fills created, a later one reads it.
std::vector<std::string> Lua(const char* text) {
    std::vector<std::string> values;
    const DCArray<String> results = ExecuteScriptString(String(text));
    for (const String& value : results)
        values.emplace_back(value.c_str());
    return values;
}

} // namespace

class LanguageScriptTest : public LinePlaybackTest {
protected:
    void BeforeStart() override {
        LinePlaybackTest::BeforeStart();
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/english.langdb"),
                                   MakeLangdbBytes({{1, "Hero", "[aside] Hello {smile}"}})));
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/german.langdb"), MakeLangdbBytes({{1, "Held", "Hallo"}})));
    }
    void SetUp() override {
        LinePlaybackTest::SetUp();
        // OnCreate reads the prefix and text as the subtitle is created and stores the result, so
        // an entry keeps the wording of that moment whatever preference or database is set later.
        Lua("created = {} destroyed = {}\n"
            "function OnCreate(id)\n"
            "  created[#created + 1] = SubtitleGetPrefix(id) .. ': ' .. SubtitleGetText(id)\n"
            "  SubtitleBindDisplayAgent(id, 'Hero')\n"
            "end\n"
            "function OnDestroy(id) destroyed[#destroyed + 1] = id end\n"
            "function Ignored(id) created[#created + 1] = 'ignored' end\n"
            "SubtitleSetCreateCallback('Ignored')\n"
            "SubtitleSetCreateCallback('OnCreate')\n"
            "SubtitleSetDestroyCallback('OnDestroy')\n");
    }
    void TearDown() override {
        // The current database is state outside the fixture; the first expectation of the test
        // below needs none current at its start.
        LanguageDatabase::ClearCurrent();
        LinePlaybackTest::TearDown();
    }

    void SpeakAndWait(const char* chore) {
        Play(MakeLineChore(chore, {{"1.langres", 0.0f, 0.5f}}));
        for (int i = 0; i < 60; ++i)
            Frame();
    }
};

TEST_F(LanguageScriptTest, CallbacksSeeTheLineStripped) {
    EXPECT_EQ(Lua("return LanguageGetCurLanguage()"), (std::vector<std::string>{""})) << "none current";
    Lua("LanguageSetDatabase('english')");
    EXPECT_EQ(Lua("return LanguageGetCurLanguage()"), (std::vector<std::string>{"english"}));
    String stored;
    ASSERT_TRUE(Prefs().GetKeyValue(Symbol("Game Language Database"), stored, true));
    EXPECT_STREQ(stored.c_str(), "english.langdb");

    SpeakAndWait("first.chore");
    EXPECT_EQ(Lua("return #created, created[1], #destroyed"), (std::vector<std::string>{"1", "Hero: Hello", "1"}))
        << "the second callback replaced the first";

    // With "Strip director's comments" off the text comes whole.
    Prefs().SetKeyValue(Symbol("Strip director's comments"), false);
    SpeakAndWait("second.chore");
    EXPECT_EQ(Lua("return created[2]"), (std::vector<std::string>{"Hero: [aside] Hello {smile}"}));

    // A database that does not load changes nothing.
    Lua("LanguageSetDatabase('klingon.langdb')");
    EXPECT_EQ(Lua("return LanguageGetCurLanguage()"), (std::vector<std::string>{"english"}));
    // The extension is optional: 'english' above was stored as "english.langdb", and both forms
    // read back as the bare name.
    Lua("LanguageSetDatabase('german.langdb')");
    EXPECT_EQ(Lua("return LanguageGetCurLanguage()"), (std::vector<std::string>{"german"}));
    SpeakAndWait("third.chore");
    EXPECT_EQ(Lua("return created[3]"), (std::vector<std::string>{"Held: Hallo"}));
    // An id that belongs to no subtitle, and a call without an id, both give an empty string
    // instead of failing the script.
    EXPECT_EQ(Lua("return SubtitleGetText(123456), SubtitleGetPrefix()"), (std::vector<std::string>{"", ""}));
}

} // namespace language_script_test
