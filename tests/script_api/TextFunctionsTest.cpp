// The text rows' reveal paths over the sweep's text agent "Sign": advancing a page moves the root
// of the reveal controller's hierarchy, and the controller a script makes lives as long as its
// text holds it, reading as none afterwards.
#include "script_api/ScriptApiSweep.h"

#include "animation/PlaybackController.h"
#include "render/RenderObject_Text.h"
#include "script/ScriptObject.h"

#include <gtest/gtest.h>

namespace text_functions_test {

class TextFunctionsTest : public ScriptApiSweepTest {
protected:
    TextFunctionsTest() { mbTextWorld = true; }
    RenderObject_Text* SignText() { return RenderObject_Text::FindForAgent(Find("Sign")); }

    // The controllers of that name alive now.
    static int32_t CountNamed(const char* name) {
        int32_t count = 0;
        for (PlaybackController* each = PlaybackController::GetList().GetFirst(); each;
             each = LinkedList<PlaybackController, 0>::GetNext(each))
            count += each->GetName() == Symbol(name) ? 1 : 0;
        return count;
    }
};

// "a\nb" at one line a page, 0.25 s into a 2.75 s reveal: the reveal is on page 0, whose end is 2
// of 3 characters, so the root jumps to two thirds of the length.
TEST_F(TextFunctionsTest, AdvancePageMovesTheRootToThePageEnd) {
    Run("TextSet('Sign', 'a\\nb') AgentSetProperty('Sign', 'Text Max Lines To Display', 1) "
        "qvPbc = TextCreatePlaybackController('Sign')");
    Frame(); // the text hears of its keys
    RenderObject_Text* text = SignText();
    ASSERT_NE(text, nullptr);
    PlaybackController* line = text->GetPlaybackController();
    ASSERT_NE(line, nullptr);
    Ptr<PlaybackController> root(new PlaybackController());
    root->SetLength(10.0f);
    line->SetParent(root.Get());
    line->SetLength(2.75f);
    line->SetDrivingTime(0.25f);
    root->SetDrivingTime(0.25f);
    EXPECT_EQ(RunOne("return tostring(TextAdvancePage('Sign'))"), "true");
    EXPECT_EQ(RunOne("return TextGetCurPage('Sign')"), "0");
    EXPECT_FLOAT_EQ(root->GetTime(), 2.0f / 3.0f * 2.75f);
    EXPECT_NE(root->mFlags & 0x100000u, 0u);
    EXPECT_NE(line->mFlags & 0x2000000u, 0u);
    line->RemoveFromParent(root.Get());
    Run("qvPbc = nil");
}

// Script objects of controllers hold no count: the text's keeps the controller, and once the text
// goes with its agent the script's object reads as no controller, never a freed one.
TEST_F(TextFunctionsTest, CreatedControllerLivesWithItsText) {
    Run("qvPbc = TextCreatePlaybackController('Sign')");
    Frame();
    Frame();
    EXPECT_EQ(CountNamed("ScriptTextPBC_Sign"), 1) << "held by the text";
    EXPECT_EQ(RunOne("return ControllerGetLength(qvPbc)"), "0");
    Run("AgentDestroy('Sign')");
    Frame();
    Frame();
    ASSERT_EQ(Find("Sign"), nullptr);
    EXPECT_EQ(CountNamed("ScriptTextPBC_Sign"), 0);
    EXPECT_EQ(RunOne("return tostring(ControllerGetLength(qvPbc))"), "nil");
    Run("qvPbc = nil collectgarbage('collect')");
    Frame();
}

} // namespace text_functions_test
