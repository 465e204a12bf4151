// The subtitle rows' callback lists over the sweep's showing subtitle 0: a second setting replaces
// the first function, and a line's rise and fall call the create, destroy and sequence functions
// once each with the subtitle's id.
#include "script_api/ScriptApiSweep.h"

#include "animation/PlaybackController.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageRes.h"
#include "language/Subtitle.h"
#include "render/RenderObject_Text.h"

#include <memory>

#include <gtest/gtest.h>

namespace subtitle_functions_test {

class SubtitleFunctionsTest : public ScriptApiSweepTest {
protected:
    SubtitleFunctionsTest() { mbSubtitleWorld = true; }

    // The line heard at that contribution from the next frame on.
    void Hear(float contribution) {
        mpWorldLine->mEffectiveContribution = contribution;
        Frame();
    }
};

TEST_F(SubtitleFunctionsTest, CallbacksReplaceAndFireOncePerRise) {
    Run("qvCalls = '' "
        "function qvFirst(id) qvCalls = qvCalls .. 'first ' .. id .. ' ' end "
        "function qvCreate(id) qvCalls = qvCalls .. 'create ' .. id .. ' ' end "
        "function qvDestroy(id) qvCalls = qvCalls .. 'destroy ' .. id .. ' ' end "
        "function qvBegin(id) qvCalls = qvCalls .. 'begin ' .. id .. ' ' end "
        "function qvEnd(id) qvCalls = qvCalls .. 'end ' .. id .. ' ' end "
        "SubtitleSetCreateCallback('qvFirst') SubtitleSetCreateCallback('qvCreate') "
        "SubtitleSetDestroyCallback('qvDestroy') SubtitleSetBeginSequenceCallback('qvBegin') "
        "SubtitleSetEndSequenceCallback('qvEnd')");
    EXPECT_EQ(Subtitle::GetCreateCallback().Count(), 1);
    mpWorldSubtitle->mFlags = Subtitle::kFlagBeginsSequence | Subtitle::kFlagEndsSequence;
    Hear(0.0f);
    Run("qvCalls = ''");
    for (float contribution : {1.0f, 0.5f, 0.0f, 0.0f})
        Hear(contribution);
    EXPECT_EQ(RunOne("return qvCalls"), "begin 0 create 0 destroy 0 end 0 ");
}

// Which lines reach the create and destroy functions: a record that hides its subtitles never; a
// silent one only under a root controller that shows silent lines.
TEST_F(SubtitleFunctionsTest, HiddenAndSilentLinesStayQuiet) {
    struct Case {
        const char* mRecord;
        bool mShowSilent;
        const char* mCalls;
    };
    const Case cases[] = {{"40.langres", false, "create destroy "},
                          {"42.langres", false, ""},
                          {"42.langres", true, ""},
                          {"43.langres", false, ""},
                          {"43.langres", true, "create destroy "}};
    Run("function qvCreate() qvCalls = qvCalls .. 'create ' end "
        "function qvDestroy() qvCalls = qvCalls .. 'destroy ' end "
        "SubtitleSetCreateCallback('qvCreate') SubtitleSetDestroyCallback('qvDestroy')");
    for (const Case& c : cases) {
        Ptr<PlaybackController> root(new PlaybackController());
        Ptr<PlaybackController> line(new PlaybackController());
        line->SetLength(2.0f);
        line->SetParent(root.Get());
        if (c.mShowSilent)
            root->mFlags |= PlaybackController::eShowSilentSubtitles;
        line->mEffectiveContribution = 0.0f;
        auto subtitle = std::make_unique<Subtitle>();
        subtitle->Display(line.Get(), Handle<LanguageResource>(c.mRecord));
        Frame();
        Run("qvCalls = ''");
        line->mEffectiveContribution = 1.0f;
        Frame();
        line->mEffectiveContribution = 0.0f;
        Frame();
        EXPECT_EQ(RunOne("return qvCalls"), c.mCalls) << c.mRecord << (c.mShowSilent ? ", silent lines shown" : "");
        subtitle.reset();
        line->RemoveFromParent(root.Get());
    }
}

// The bound agent's text reveals with the subtitle's own controller.
TEST_F(SubtitleFunctionsTest, BoundAgentRevealsWithTheLine) {
    RenderObject_Text* text = RenderObject_Text::FindForAgent(Find("Sign"));
    ASSERT_NE(text, nullptr);
    Run("SubtitleBindDisplayAgent(0, 'Sign')");
    EXPECT_EQ(text->GetPlaybackController(), mpWorldLine.Get());
    Run("SubtitleUnbindDisplayAgent(0, 'Sign')");
    EXPECT_EQ(text->GetPlaybackController(), nullptr);
    EXPECT_EQ(mpWorldSubtitle->GetDisplayAgent(), Find("Sign")) << "the agent stays recorded";
}

} // namespace subtitle_functions_test
