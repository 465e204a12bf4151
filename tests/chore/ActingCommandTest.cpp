// Acting commands on the engine fixture: agents "Bob" and "Old Man" in an open scene, and the
// acting-command world of ActingCommandFixtures.h (actor "Bob"; guides "Bob.style", "BOB-happy.style",
// "Carl.style"; "Ghost.style" and "Carl.style" overridden by "Bob.style").
#include "scene/SceneTestFixture.h"
#include "tests/chore/ActingCommandFixtures.h"

#include "chore/ActingCommand.h"
#include "chore/ActingPaletteClass.h"
#include "chore/ActorAgentMapper.h"
#include "chore/StyleGuide.h"
#include "chore/StyleGuideMapper.h"
#include "core/DCArray.h"
#include "core/Set.h"
#include "engine/GameEngine.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <cmath>
#include <map>
#include <string>

namespace {

using Parameters = std::map<std::string, std::string>;

Parameters ParametersOf(const ActingCommand& command) {
    Parameters parameters;
    for (const auto& [name, value] : command.mParameters)
        parameters[name.c_str()] = value.c_str();
    return parameters;
}

struct CommandCase {
    const char* mDefaultActor;
    const char* mText;
    bool mbValid;
    int32_t mKind;
    int32_t mChannel;
    const char* mActor;
    Parameters mParameters;
};

constexpr int32_t kAct = ActingCommand::eChannelAct;
constexpr int32_t kLook = ActingCommand::eChannelLook;
constexpr int32_t kNone = ActingCommand::eChannelNone;

std::string Describe(const ActingCommand& command) {
    std::string text = "valid " + std::to_string(command.mbValid) + " kind " + std::to_string(command.mKind) +
                       " channel " + std::to_string(command.mChannel) + " actor \"" + command.mActor.c_str() + "\"";
    for (const auto& [name, value] : ParametersOf(command))
        text += " " + name + "=\"" + value + "\"";
    return text;
}

void ExpectCommand(const CommandCase& row) {
    const ActingCommand command(String(row.mText), String(row.mDefaultActor));
    SCOPED_TRACE(std::string("text \"") + row.mText + "\": " + Describe(command));
    EXPECT_EQ(command.mbValid, row.mbValid);
    EXPECT_EQ(command.mKind, row.mKind);
    EXPECT_EQ(command.mChannel, row.mChannel);
    EXPECT_STREQ(command.mActor.c_str(), row.mActor);
    EXPECT_EQ(ParametersOf(command), row.mParameters);
}

} // namespace

class ActingCommandTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        Scene* scene = MakeOpenScene("acting.scene");
        const Handle<PropertySet> people = MakeClassSet("acting_people.prop", {}, "");
        ASSERT_NE(AddAgent(scene, "Bob", people), nullptr);
        ASSERT_NE(AddAgent(scene, "Old Man", people), nullptr);

        ASSERT_TRUE(AddActingCommandResources());
    }
};

// The language's edge list, default actor "Bob" unless the row says otherwise.
TEST_F(ActingCommandTest, ParsesTheCommandForms) {
    const CommandCase cases[] = {
        // Silent lines and pauses.
        {"Bob", "s 2.5", true, 3, kNone, "Bob", {{"linelength", "2.5"}}},
        {"Bob", "s", true, 3, kNone, "Bob", {}},
        {"Bob", "S 3", true, 3, kNone, "Bob", {{"linelength", "3"}}},
        {"Bob", "pause 1.5", true, 2, kNone, "Bob", {{"pausetime", "1.5"}}},
        {"Bob", "immediately", true, 2, kNone, "Bob", {{"pausetime", "0"}}},
        {"Bob", "Pause 2", false, 0, kNone, "Bob", {}},
        {"Bob", "s 0", true, 3, kNone, "Bob", {{"linelength", "0"}}},
        {"Bob", "s .0", true, 3, kNone, "Bob", {{"linelength", ".0"}}},
        {"Bob", "s 0.0", true, 3, kNone, "Bob", {{"linelength", "0.0"}}},
        {"Bob", "s 0.00", true, 3, kNone, "Bob", {}}, // not a number word: skipped
        {"Bob", "0.00", false, 0, kNone, "Bob", {}},
        {"Bob", "s -2e1", true, 3, kNone, "Bob", {{"linelength", "-2e1"}}},
        // Looks: an actor target is upper-cased, an agent that is no actor stays as written.
        {"Bob", "look at Bob", true, 0, kLook, "Bob", {{"looktarget", "BOB"}}},
        {"Bob", "look at Old Man", true, 0, kLook, "Bob", {{"looktarget", "Old Man"}}},
        {"Bob", "looking towards old man", true, 0, kLook, "Bob", {{"looktarget", "old man"}}},
        {"Bob", "look cam", true, 0, kLook, "Bob", {{"looktarget", "cam"}}},
        {"Bob", "look Cam", false, 0, kLook, "Bob", {}},
        {"Bob", "look", false, 0, kLook, "Bob", {}},
        {"Bob", "hello, look, at, Bob", true, 0, kLook, "Bob", {{"looktarget", "BOB"}}},
        {"", "bob look at old man", true, 0, kLook, "BOB", {{"looktarget", "old man"}}},
        // Stops.
        {"Bob", "stop look", true, 1, kLook, "Bob", {}},
        {"Bob", "stop act", true, 1, kAct, "Bob", {}},
        {"Bob", "stop", true, 1, kNone, "Bob", {}},
        {"Bob", "STOP look at cam", true, 1, kLook, "Bob", {{"looktarget", "cam"}}},
        // Palette classes: the class's own name, modifiers lower-cased.
        {"Bob",
         "slightly wave",
         true,
         0,
         kAct,
         "Bob",
         {{"natlangmod", "slightly"}, {"palclass", "wave"}, {"stylename", ""}}},
        {"Bob", "Very wave", true, 0, kAct, "Bob", {{"natlangmod", "very"}, {"palclass", "wave"}, {"stylename", ""}}},
        {"Bob", "WAVING", true, 0, kAct, "Bob", {{"palclass", "wave"}, {"stylename", ""}}},
        {"Bob", "act wave", true, 0, kAct, "Bob", {{"palclass", "wave"}, {"stylename", ""}}},
        {"Bob", "dance", false, 0, kNone, "Bob", {}},
        {"", "wave", false, 0, kNone, "", {}},
        // The dash form names the guide "<actor>-<prefix>.style"; "palclass" keeps the whole word
        // unless the actor's own guide has a class of that name.
        {"", "Bob happy-wave", true, 0, kAct, "BOB", {{"palclass", "happy-wave"}, {"stylename", ""}}},
        {"Bob", "happy-wave", true, 0, kAct, "Bob", {{"palclass", "happy-wave"}, {"stylename", ""}}},
        {"Bob", "happy-jump", true, 0, kAct, "Bob", {{"palclass", "Happy-Jump"}, {"stylename", ""}}},
        {"Bob", "sad-wave", false, 0, kNone, "Bob", {}},
        {"Bob",
         "bob slightly happy-wave",
         true,
         0,
         kAct,
         "BOB",
         {{"natlangmod", "slightly"}, {"palclass", "happy-wave"}, {"stylename", ""}}},
        // Aliases.
        {"Bob", "alias 3", true, 4, kNone, "Bob", {{"aliasid", "3"}}},
        {"Bob", "alias", false, 4, kNone, "Bob", {}},
        // Nothing to parse.
        {"Bob", "", false, 0, kNone, "Bob", {}},
        {"Bob", " , ,, ", false, 0, kNone, "Bob", {}},
        {"Bob", "look\tat Bob", false, 0, kNone, "BOB", {}}, // a tab stays inside its word
    };
    for (const CommandCase& row : cases)
        ExpectCommand(row);
}

TEST_F(ActingCommandTest, GetFloatReadsTheLeadingNumber) {
    const ActingCommand silent(String("s 2.5"), String("Bob"));
    float value = -1.0f;
    EXPECT_TRUE(silent.GetFloat(String("linelength"), value));
    EXPECT_FLOAT_EQ(value, 2.5f);
    value = -1.0f;
    EXPECT_FALSE(silent.GetFloat(String("pausetime"), value));
    EXPECT_FLOAT_EQ(value, -1.0f);

    const struct {
        const char* mText;
        float mValue;
    } numbers[] = {{"2.5", 2.5f}, {" 3x", 3.0f}, {"-1e2", -100.0f}, {"abc", 0.0f}, {"", 0.0f}, {"2,5", 2.0f}};
    for (const auto& number : numbers)
        EXPECT_FLOAT_EQ(ReadActingFloat(String(number.mText)), number.mValue) << number.mText;
    EXPECT_EQ(ReadActingFloat(String("1e300")), HUGE_VALF);
    EXPECT_EQ(ReadActingFloat(String("-1e300")), -HUGE_VALF);
}

// The classifier maps the guide it builds even when that guide does not load; the palette-class
// step maps the actor's guide only when it loads, and otherwise keeps the word as written.
TEST_F(ActingCommandTest, OverrideMapAsymmetry) {
    const CommandCase cases[] = {
        {"Ghost", "WAVE", true, 0, kAct, "Ghost", {{"palclass", "WAVE"}, {"stylename", ""}}},
        {"Carl", "WAVE", true, 0, kAct, "Carl", {{"palclass", "wave"}, {"stylename", ""}}},
        {"Carl", "shrug", false, 0, kNone, "Carl", {}}, // Carl's own guide is replaced
    };
    for (const CommandCase& row : cases)
        ExpectCommand(row);
}

TEST_F(ActingCommandTest, TextLengthLimitAndFirstNul) {
    // "s", spaces, "2.5": the longest text that parses, and one byte more.
    const auto silentOfLength = [](size_t length) { return "s" + std::string(length - 4, ' ') + "2.5"; };
    ExpectCommand({"Bob", silentOfLength(511).c_str(), true, 3, kNone, "Bob", {{"linelength", "2.5"}}});

    EngineLog::Lines().clear();
    ExpectCommand({"Bob", silentOfLength(512).c_str(), false, 0, kNone, "Bob", {}});
    EXPECT_TRUE(EngineLog::HasLine("acting command: 512 bytes is longer than 511, not parsed"));

    // The text ends at its first NUL, so what follows neither parses nor counts toward the limit.
    std::string withNul = "s 2.5";
    withNul += '\0';
    withNul += "pause 3" + std::string(600, ' ');
    const ActingCommand command(String(withNul.data(), withNul.size()), String("Bob"));
    EXPECT_TRUE(command.mbValid);
    EXPECT_EQ(command.mKind, ActingCommand::eKindSilent);
    EXPECT_EQ(ParametersOf(command), (Parameters{{"linelength", "2.5"}}));
}

// Guide names built from the text never leave the object cache's plain names.
TEST_F(ActingCommandTest, PathLikeWordsNameNoGuide) {
    const size_t before = size_t(ObjectCache::Get()->GetCount());
    for (const char* text : {"../etc-wave", "x/..-wave", "a\\b-wave", "..-wave"})
        ExpectCommand({"Bob", text, false, 0, kNone, "Bob", {}});
    Set<String> names;
    ObjectCache::Get()->GetObjectNames(names, nullptr);
    for (const String& name : names)
        EXPECT_EQ(std::string_view(name).find('/'), std::string_view::npos) << name.c_str();
    EXPECT_EQ(size_t(ObjectCache::Get()->GetCount()), before);
}

// Without an actor map no word is an actor: the map's absence is reported, and agents still match.
TEST_F(ActingCommandTest, MissingActorMap) {
    GameEngine::GetPreferencesSet()->RemoveKey(Symbol("Actor to Agent Map"), true);
    ExpectCommand({"Bob", "look at Bob", true, 0, kLook, "Bob", {{"looktarget", "Bob"}}});
    ExpectCommand({"", "Bob wave", false, 0, kNone, "", {}});
}
