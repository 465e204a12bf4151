// The animation rows, AgentGetProperty and AgentSetProperty over an open scene of the fixture pack. The box carries a
// float key "Glow" (1) and the pack an animation "glow.anm" written by the engine's writer: one
// keyed float "Glow", 1 at 0 s and 2 at 1 s, one second long.
#include "script_api/AnimationScriptFixture.h"

#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "animation/TextValues.h"
#include "common/ConsoleCapture.h"
#include "common/FileBytes.h"
#include "common/ScriptObjectRecord.h"
#include "core/ConsoleCategory.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "script/ScriptCalls.h"
#include "script/ScriptEnum.h"

#include <string>

namespace animation_functions_test {

class AnimationFunctionsTest : public AnimationScriptTest {
protected:
    void SetUp() override {
        SceneScriptTest::SetUp();
        WriteGlowAnimation("pack/default/glow.anm");
        // The home folder lists its files again, the new one among them.
        FileSysBase::Get()
            ->GetLocationDirectory(FileSysBase::kLocationHome)
            ->Open(String(mTree.Path("pack/default/").c_str()), true, 2);
        OpenScene("SceneOpen('room')");
        Agent* box = Find("Box");
        ASSERT_NE(box, nullptr);
        ASSERT_NE(box->GetProps(), nullptr);
        box->GetProps()->SetKeyValue(Symbol("Glow"), 1.0f);
        box->GetProps()->SetKeyValue(Symbol("Label"), String("crate"));
    }

    static std::string Glow() { return RunOne("return string.format('%.2f', AgentGetProperty('Box', 'Glow'))"); }
};

// The agent's own keys and every parent's; a missing agent is silent, a missing key reports under
// "ScriptOutput" unless warn is false (0 counts as true).
TEST_F(AnimationFunctionsTest, GetPropertyReadsTheAgentsSetAndItsParents) {
    struct Case {
        const char* mpCode;
        const char* mpResult;
        int32_t mOutputLines;
        int32_t mErrorLines;
    };
    const Case cases[] = {
        {"return AgentGetProperty('Box', 'Glow')", "1", 0, 0},
        {"return AgentGetProperty('BOX', 'glow')", "1", 0, 0},
        {"return AgentGetProperty(AgentFind('Box'), 'Label')", "crate", 0, 0},
        {"local p = AgentGetProperty('Box', 'Scene: Start Position') return p.x .. ' ' .. p.y", "1 0", 0, 0},
        {"return AgentGetProperty('Box', 'Missing')", "nil", 1, 0},
        {"return AgentGetProperty('Box', 'Missing', false)", "nil", 0, 0},
        {"return AgentGetProperty('Box', 'Missing', nil)", "nil", 0, 0},
        {"return AgentGetProperty('Box', 'Missing', 0)", "nil", 1, 0},
        {"return AgentGetProperty('Box')", "nil", 1, 0},
        {"return AgentGetProperty('Box', {})", "nil", 1, 0},
        {"return AgentGetProperty('Nobody', 'Glow')", "nil", 0, 0},
        {"return AgentGetProperty(nil, 'Glow')", "nil", 0, 0},
        {"return AgentGetProperty({}, 'Glow')", "nil", 0, 1},
        {"return AgentGetProperty()", "nil", 0, 1},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        EXPECT_EQ(RunOne(c.mpCode), c.mpResult) << c.mpCode;
        EXPECT_EQ(ErrorLines(capture, kConsoleCategoryScriptOutput), c.mOutputLines) << c.mpCode;
        EXPECT_EQ(ErrorLines(capture, kConsoleCategoryScriptError), c.mErrorLines) << c.mpCode;
    }
}

// A write converts to the key's type and reads back through AgentGetProperty; a key the agent's sets
// lack is not made (one line), and a missing agent or value changes nothing.
TEST_F(AnimationFunctionsTest, SetPropertyWritesExistingKeysByTheirType) {
    struct Case {
        const char* mpCall;
        const char* mpGlow;
        const char* mpLabel;
        int32_t mLines;
    };
    const Case cases[] = {
        {"AgentSetProperty('Box', 'Glow', 3)", "3", "crate", 0},
        {"AgentSetProperty('BOX', 'Glow', '2.5')", "2.5", "crate", 0},
        {"AgentSetProperty(AgentFind('Box'), 'Label', 'barrel')", "1", "barrel", 0},
        {"AgentSetProperty('Box', 'Label', 7)", "1", "7", 0},
        {"AgentSetProperty('Box', 'Glow')", "1", "crate", 0},
        {"AgentSetProperty('Box', 'Glow', nil)", "1", "crate", 0},
        {"AgentSetProperty('Nobody', 'Glow', 5)", "1", "crate", 0},
        {"AgentSetProperty('Box', 'Missing', 5)", "1", "crate", 1},
    };
    for (const Case& c : cases) {
        Find("Box")->GetProps()->SetKeyValue(Symbol("Glow"), 1.0f);
        Find("Box")->GetProps()->SetKeyValue(Symbol("Label"), String("crate"));
        ConsoleCapture capture;
        Run(c.mpCall);
        EXPECT_EQ(ErrorLines(capture, ""), c.mLines) << c.mpCall;
        EXPECT_EQ(RunOne("return AgentGetProperty('Box', 'Glow')"), c.mpGlow) << c.mpCall;
        EXPECT_EQ(RunOne("return AgentGetProperty('Box', 'Label')"), c.mpLabel) << c.mpCall;
        EXPECT_EQ(RunOne("return AgentGetProperty('Box', 'Missing', false)"), "nil") << c.mpCall;
    }
}

// The priority is truncated and read from three arguments, loop from four (0 is true); the name's
// extension becomes "anm"; the controller is named after the animation and playing.
TEST_F(AnimationFunctionsTest, PlayAnimationReadsItsOptionsByCount) {
    struct Case {
        const char* mpCall;
        int32_t mPriority;
        bool mbLooping;
    };
    const Case cases[] = {
        {"PlayAnimation('Box', 'glow')", 0, false},
        {"PlayAnimation('Box', 'glow.anm', 5)", 5, false},
        {"PlayAnimation('Box', 'glow.old', 5.9)", 5, false},
        {"PlayAnimation('box', 'GLOW', -2.5)", -2, false},
        {"PlayAnimation(AgentFind('Box'), 'glow', 3, false)", 3, false},
        {"PlayAnimation('Box', 'glow', 3, nil)", 3, false},
        {"PlayAnimation('Box', 'glow', 3, 0)", 3, true},
        {"PlayAnimation('Box', 'glow', 3, true, 'extra')", 3, true},
    };
    for (const Case& c : cases) {
        Run(std::string("c = ") + c.mpCall);
        PlaybackController* controller = ControllerOf("c");
        ASSERT_NE(controller, nullptr) << c.mpCall;
        EXPECT_EQ(controller->GetPriority(), c.mPriority) << c.mpCall;
        EXPECT_EQ((controller->mFlags & PlaybackController::eLooping) != 0, c.mbLooping) << c.mpCall;
        EXPECT_TRUE(controller->IsPlaying()) << c.mpCall;
        EXPECT_FLOAT_EQ(controller->GetLength(), 1.0f) << c.mpCall;
        EXPECT_EQ(controller->GetName(), Symbol("glow.anm")) << c.mpCall;
        EXPECT_GE(controller->mRefCount, 1) << "held by the agent's manager: " << c.mpCall;
        EXPECT_EQ(controller->GetLockedResourceCount(), 1) << "the animation stays loaded: " << c.mpCall;
        controller->Kill();
        Run("c = nil");
        Frame();
    }
}

// Without an agent or an animation object nothing plays and both rows answer nil at once; a missing
// argument or one of the wrong kind reports. The animation name reaches only the object cache, so a
// path finds nothing.
TEST_F(AnimationFunctionsTest, BadArgumentsPlayNothing) {
    struct Case {
        const char* mpArguments;
        int32_t mErrorLines;
    };
    const Case cases[] = {
        {"'Nobody', 'glow'", 0},
        {"nil, 'glow'", 0},
        {"{}, 'glow'", 1},
        {"'Box', 'missing'", 0},
        {"'Box', nil", 0},
        {"'Box'", 1},
        {"'Box', {}", 1},
        {"'Box', AgentFind('Box')", 1},
        {"'Box', '../pack/default/glow'", 0},
        {"'Box', 'default/glow'", 0},
        {"'Box', '/etc/passwd'", 0},
        {"'Box', ''", 0},
        {"", 2},
    };
    const int32_t before = PlaybackController::GetCount();
    for (const Case& c : cases) {
        for (const char* row : {"PlayAnimation", "PlayAnimationAndWait"}) {
            const std::string code = std::string("return ") + row + "(" + c.mpArguments + ")";
            ConsoleCapture capture;
            EXPECT_EQ(Run("return select('#', " + code.substr(7) + ")"), std::vector<std::string>{"1"}) << code;
            EXPECT_EQ(RunOne(code), "nil") << code;
            EXPECT_EQ(ErrorLines(capture, kConsoleCategoryScriptError), 2 * c.mErrorLines) << code;
            Frame();
            EXPECT_EQ(PlaybackController::GetCount(), before) << code;
        }
    }
    EXPECT_EQ(Glow(), "1.00");
}

// The manager writes the keyed value into the box's key as the controller advances; at its end the
// key keeps the last value and the controller goes.
TEST_F(AnimationFunctionsTest, PlayedAnimationDrivesTheAgentsKey) {
    const int32_t before = PlaybackController::GetCount();
    Run("c = PlayAnimation('Box', 'glow')");
    ASSERT_NE(ControllerOf("c"), nullptr);
    for (int i = 0; i < 30; ++i)
        Frame();
    const float half = std::stof(Glow());
    EXPECT_GT(half, 1.3f);
    EXPECT_LT(half, 1.7f);
    for (int i = 0; i < 60; ++i)
        Frame();
    EXPECT_EQ(Glow(), "2.00");
    Run("c = nil");
    Frame();
    EXPECT_EQ(PlaybackController::GetCount(), before);
}

// A key of an enumeration scripts declared reads as its value's text, and a keyed enum track (written
// to the pack and played on the agent) switches it: "calm" holds over its stepped gap, "angry" from
// its key on, under the key's own declared type.
TEST_F(AnimationFunctionsTest, KeyedEnumTrackSwitchesADeclaredEnumerationKey) {
    Run("ScriptEnumSetValues('Mood', 'calm', 'angry')");
    TypeDescription* mood = FindTypeDescription(Symbol("ScriptEnum:Mood"));
    ASSERT_NE(mood, nullptr);
    Run("PropertyCreate(AgentGetProperties('Box'), 'Mood', 'ScriptEnum:Mood', 'calm')");
    const auto moodText = [] { return RunOne("local v = AgentGetProperty('Box', 'Mood') return type(v) .. ' ' .. v"); };
    EXPECT_EQ(moodText(), "string calm");
    Animation animation;
    animation.mName = Symbol("mood.anm");
    animation.mLength = 1.0f;
    auto* track = new KeyframedValue<ScriptEnum>(Symbol("Mood"));
    track->SetValueKind(eValueKindProperty);
    track->AddKey(0.0f, ScriptEnum{String("calm")}, eTangentStepped);
    track->AddKey(0.5f, ScriptEnum{String("angry")}, eTangentStepped);
    animation.AddValue(track);
    const std::vector<uint8_t> bytes = animation.WriteFileBytes();
    ASSERT_FALSE(bytes.empty());
    mTree.WriteFile("pack/default/mood.anm", std::string(bytes.begin(), bytes.end()));
    FileSysBase::Get()
        ->GetLocationDirectory(FileSysBase::kLocationHome)
        ->Open(String(mTree.Path("pack/default/").c_str()), true, 2);
    Run("c = PlayAnimation('Box', 'mood')");
    ASSERT_NE(ControllerOf("c"), nullptr);
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(moodText(), "string calm");
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(moodText(), "string angry");
    Agent* box = Find("Box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetProps()->GetKeyType(Symbol("Mood")), mood) << "the key keeps its declared type";
    Run("c = nil");
}

// The thread sleeps until the controller is done and then returns nothing; a second thread reads the
// key half way. Outside a thread the animation plays and the call returns at once.
TEST_F(AnimationFunctionsTest, PlayAnimationAndWaitSleepsTheThreadUntilTheEnd) {
    Run("ThreadStart(function() "
        "  first = AgentGetProperty('Box', 'Glow') "
        "  count = select('#', PlayAnimationAndWait('Box', 'glow', 2)) "
        "  last = AgentGetProperty('Box', 'Glow') "
        "end) "
        "ThreadStart(function() Sleep(0.5) middle = AgentGetProperty('Box', 'Glow') end)");
    EXPECT_EQ(RunOne("return first"), "1");
    EXPECT_EQ(RunOne("return count"), "nil") << "still asleep";
    int frames = 0;
    while (RunOne("return count") == "nil" && frames < 200) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(RunOne("return count"), "0");
    EXPECT_GE(frames, 59) << "woke before the second was over";
    EXPECT_LE(frames, 64);
    EXPECT_EQ(RunOne("return last"), "2");
    const float middle = std::stof(RunOne("return middle"));
    EXPECT_GT(middle, 1.3f);
    EXPECT_LT(middle, 1.7f);

    // An engine call that is no thread (the per-frame post-update hook's kind).
    const int32_t before = PlaybackController::GetCount();
    Run("function PlayOutside() outside = select('#', PlayAnimationAndWait('Box', 'glow')) end");
    EXPECT_TRUE(CallScriptFunctionDirect(String("PlayOutside")));
    EXPECT_EQ(RunOne("return outside"), "0");
    EXPECT_EQ(PlaybackController::GetCount(), before + 1) << "plays on without a thread to wait";
}

// A thread made not to sleep is told so, and waits all the same.
TEST_F(AnimationFunctionsTest, ThreadThatForbidsSleepingReportsAndWaitsAnyway) {
    Run("t = ThreadStart(function() Yield() PlayAnimationAndWait('Box', 'glow') done = true end)");
    ScriptObject* thread = ScriptObjectRecordOf("t");
    ASSERT_NE(thread, nullptr);
    thread->SetFlag(ScriptObject::eNoSleep, true);
    ConsoleCapture capture;
    Frame();
    EXPECT_EQ(ErrorLines(capture, kConsoleCategoryScriptError), 1);
    EXPECT_EQ(thread->GetTypeName(), "Sleeping Thread");
    EXPECT_EQ(RunOne("return done"), "nil");
}

// With exactly three arguments the wait reads a priority; with four it plays at priority 0.
TEST_F(AnimationFunctionsTest, PlayAnimationAndWaitReadsThePriorityOnlyFromThreeArguments) {
    struct Case {
        const char* mpCall;
        int32_t mPriority;
    };
    const Case cases[] = {
        {"PlayAnimationAndWait('Box', 'glow', 7)", 7},
        {"PlayAnimationAndWait('Box', 'glow', 7, true)", 0},
        {"PlayAnimationAndWait('Box', 'glow')", 0},
    };
    for (const Case& c : cases) {
        Run(std::string("ThreadStart(function() ") + c.mpCall + " end)");
        AnimationManager* manager = AnimationManager::GetForAgent(Find("Box"), false);
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->GetControllerCount(), 1) << c.mpCall;
        PlaybackController* controller = manager->mpControllers.begin()->Get();
        EXPECT_EQ(controller->GetPriority(), c.mPriority) << c.mpCall;
        EXPECT_FALSE(controller->mFlags & PlaybackController::eLooping) << c.mpCall;
        controller->Kill();
        Frame();
    }
}

// AnimationCreate writes an empty animation once: a bare name under home's "Animations", a name
// in a search-list folder there; a folder outside the search list is neither made nor written.
TEST_F(AnimationFunctionsTest, AnimationCreateWritesOnceAndOnlyInSearchListFolders) {
    const std::string home = mTree.Path("pack/default");
    const struct {
        std::string mName;
        std::string mWritten; // relative to the tree; empty: nothing may appear
        const char* mFirst;
        const char* mSecond;
    } kCases[] = {
        {"made", "pack/default/Animations/made.anm", "true", "false"},
        {home + "/placed.old", "pack/default/placed.anm", "true", "false"},
        {mTree.Path("outside") + "/stray", "", "true", "true"},
        {home + "/../outside/up.anm", "", "true", "true"},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.mName);
        const std::string call = "return tostring(AnimationCreate('" + row.mName + "'))";
        EXPECT_EQ(RunOne(call), row.mFirst);
        EXPECT_EQ(RunOne(call), row.mSecond);
        if (row.mWritten.empty())
            continue;
        const std::vector<uint8_t> bytes = ReadFileBytes(mTree.Path(row.mWritten));
        ASSERT_FALSE(bytes.empty());
        Animation read;
        const std::string file = row.mWritten.substr(row.mWritten.rfind('/') + 1);
        EXPECT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), file.c_str()));
        EXPECT_EQ(read.mName, Symbol(file.c_str()));
    }
    EXPECT_TRUE(ReadFileBytes(mTree.Path("outside/stray.anm")).empty());
    EXPECT_TRUE(ReadFileBytes(mTree.Path("outside/up.anm")).empty());
}

} // namespace animation_functions_test
