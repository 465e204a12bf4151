// The subtitle rows' callback lists over the sweep's showing subtitle 0: a second setting replaces
// the first function, and a line's rise and fall call the create, destroy and sequence functions
// once each with the subtitle's id.
#include "script_api/ScriptApiSweep.h"

#include "language/Subtitle.h"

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

} // namespace subtitle_functions_test
