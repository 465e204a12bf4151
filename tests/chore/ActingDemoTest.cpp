// Acting commands on the demo ("demo.aam" and "demo.sgm" are the project's maps). The table: default
// actor, text -> valid, kind, channel, actor, parameters.
#include "DemoSceneFixture.h"

#include "chore/ActingCommand.h"

#include <map>
#include <string>

namespace {

using Parameters = std::map<std::string, std::string>;

// Checks how command texts parse when actors, agents and palette classes come from the demo
// project's data. Each table row becomes an ActingCommand built from its text and default actor,
// and the command's public members are compared with the row. Parameters are first copied into a
// standard map, so one comparison covers the whole set.
struct DemoCommandCase {
    const char* mDefaultActor;
    const char* mText;
    bool mbValid;
    int32_t mKind;
    int32_t mChannel;
    const char* mActor;
    Parameters mParameters;
};

// Comparing whole maps also catches a parameter that should not be there, which looking up single
// names would miss.
Parameters DemoParametersOf(const ActingCommand& command) {
    Parameters parameters;
    for (const auto& [name, value] : command.mParameters)
        parameters[name.c_str()] = value.c_str();
    return parameters;
}

} // namespace

class ActingDemoTest : public DemoSceneTest {};

TEST_F(ActingDemoTest, CommandsResolveThroughTheDemoMaps) {
    const int32_t kAct = ActingCommand::eChannelAct;
    const int32_t kLook = ActingCommand::eChannelLook;
    const int32_t kNone = ActingCommand::eChannelNone;
    // "relaxed" is expected back as the class "calm", with the modifier kept apart. A look target
    // that is an actor is upper-cased ("bob" to "BOB"), while "Crate" stays as written.
    const DemoCommandCase cases[] = {
        {"Hero",
         "slightly relaxed",
         true,
         0,
         kAct,
         "Hero",
         {{"natlangmod", "slightly"}, {"palclass", "calm"}, {"stylename", ""}}},
        {"Hero", "happy-wave", true, 0, kAct, "Hero", {{"palclass", "happy-wave"}, {"stylename", ""}}},
        // "Bob.style" does not exist: the classifier finds "wave" through "demo.sgm", the class step
        // keeps the word.
        {"Bob", "wave", true, 0, kAct, "Bob", {{"palclass", "wave"}, {"stylename", ""}}},
        {"Bob", "WAVE", true, 0, kAct, "Bob", {{"palclass", "WAVE"}, {"stylename", ""}}},
        {"Bob", "look at Crate", true, 0, kLook, "Bob", {{"looktarget", "Crate"}}},
        {"Hero", "look at bob", true, 0, kLook, "Hero", {{"looktarget", "BOB"}}},
        {"Hero", "s 2.5", true, 3, kNone, "Hero", {{"linelength", "2.5"}}},
        {"Hero", "Pause 2", false, 0, kNone, "Hero", {}},
    };
    for (const DemoCommandCase& row : cases) {
        const ActingCommand command(String(row.mText), String(row.mDefaultActor));
        // The checks below do not stop the loop, so the trace tells which row a failure belongs
        // to.
        SCOPED_TRACE(std::string(row.mDefaultActor) + " \"" + row.mText + "\"");
        EXPECT_EQ(command.mbValid, row.mbValid);
        EXPECT_EQ(command.mKind, row.mKind);
        EXPECT_EQ(command.mChannel, row.mChannel);
        EXPECT_STREQ(command.mActor.c_str(), row.mActor);
        EXPECT_EQ(DemoParametersOf(command), row.mParameters);
    }
    // Starts at 0 so that a GetFloat which wrote nothing would fail the comparison with 2.5.
    float length = 0.0f;
    EXPECT_TRUE(ActingCommand(String("s 2.5"), String("Hero")).GetFloat(String("linelength"), length));
    EXPECT_FLOAT_EQ(length, 2.5f);
}
