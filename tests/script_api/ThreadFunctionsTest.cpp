#include "script/ScriptTestFixture.h"

namespace {

TEST_F(ScriptTest, ThreadStartRunsUntilTheFirstYield) {
    Execute("t = ThreadStart(function(a, b) sum = a + b; Yield(); after = true end, 2, 3)");
    EXPECT_EQ(Global("sum"), "5");
    ASSERT_NE(RecordOf("t"), nullptr);
    EXPECT_EQ(RecordOf("t")->GetTypeName(), "Executing Thread");
    EXPECT_EQ(Global("after"), "nil");
    ScriptUpdate(1.0f / 60.0f);
    EXPECT_EQ(Global("after"), "true");
    EXPECT_EQ(RecordOf("t")->GetTypeName(), "Dead Thread");
}

TEST_F(ScriptTest, ThreadStartOfAFunctionThatReturnsGivesADeadThread) {
    Run("t = ThreadStart(function() end)");
    EXPECT_EQ(RecordOf("t")->GetTypeName(), "Dead Thread");
}

TEST_F(ScriptTest, ThreadStartWithoutAFunctionReportsAndReturnsNothing) {
    for (const char* argument : {"5", "'text'", ""}) {
        mConsole.Clear();
        const std::string code = std::string("n = select('#', ThreadStart(") + argument + "))";
        Run(code.c_str());
        EXPECT_EQ(Global("n"), "0") << argument;
        ASSERT_EQ(mConsole.Count(), 1u);
        EXPECT_EQ(mConsole.Last().Category(), "ScriptError");
    }
}

TEST_F(ScriptTest, SleepResumesAfterItsGameTime) {
    Execute("Sleep(0.5); woke = GetFrameNumber()");
    int updates = 0;
    while (Global("woke") == "nil" && updates < 100) {
        ScriptUpdate(1.0f / 30.0f);
        ++updates;
    }
    EXPECT_TRUE(updates == 15 || updates == 16) << updates;
}

TEST_F(ScriptTest, YieldAndSleepOutsideAThreadReturnAtOnce) {
    Run("n = select('#', Yield(1, 2)); Sleep(3); reached = true");
    EXPECT_EQ(Global("n"), "2");
    EXPECT_EQ(Global("reached"), "true");
    EXPECT_EQ(ScriptObject::GetThreadList().GetCount(), 0);
}

TEST_F(ScriptTest, ThreadThatForbidsSleepingReportsAndSleepsAnyway) {
    Execute("t = ThreadStart(function() Yield(); Sleep(1); done = true end)");
    RecordOf("t")->SetFlag(ScriptObject::eNoSleep, true);
    mConsole.Clear();
    ScriptUpdate(0.1f);
    EXPECT_EQ(mConsole.Last().Category(), "ScriptError");
    EXPECT_EQ(RecordOf("t")->GetTypeName(), "Sleeping Thread");
}

} // namespace
