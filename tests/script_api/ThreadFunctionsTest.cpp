/*
 * Drives the thread functions of the script API with short Lua snippets and checks how far each
 * thread got. A started thread runs inside ThreadStart up to its first yield or sleep; after that
 * it moves on only in a ScriptUpdate step or inside ThreadWake. Snippets therefore leave their
 * progress in Lua globals, read back with Global, and keep threads in globals so that RecordOf can
 * find their records by name. Code given to Execute can sleep like a thread, while code given to
 * Run is outside one.
 */
#include "script/ScriptTestFixture.h"

namespace {

TEST_F(ScriptTest, ThreadStartRunsUntilTheFirstYield) {
    Execute("t = ThreadStart(function(a, b) sum = a + b; Yield(); after = true end, 2, 3)");
    EXPECT_EQ(Global("sum"), "5");
    ASSERT_NE(RecordOf("t"), nullptr);
    EXPECT_EQ(RecordOf("t")->GetTypeName(), "Executing Thread");
    EXPECT_EQ(Global("after"), "nil");
    // One step is enough: the thread is parked at its only Yield, so it resumes, sets after and
    // returns.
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
        // select('#') counts the returned values, which tells no result (0) from a returned nil
        // (1).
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
    // Half a second in steps of 1/30 s is 15 steps. Rounding in the summed time may cost one more,
    // hence 15 or 16 below; the limit of 100 ends the loop if the thread never wakes.
    while (Global("woke") == "nil" && updates < 100) {
        ScriptUpdate(1.0f / 30.0f);
        ++updates;
    }
    EXPECT_TRUE(updates == 15 || updates == 16) << updates;
}

TEST_F(ScriptTest, YieldAndSleepOutsideAThreadReturnAtOnce) {
    Run("n = select('#', Yield(1, 2)); Sleep(3); reached = true");
    // Outside a thread Yield hands its two arguments straight back.
    EXPECT_EQ(Global("n"), "2");
    EXPECT_EQ(Global("reached"), "true");
    EXPECT_EQ(ScriptObject::GetThreadList().GetCount(), 0);
}

TEST_F(ScriptTest, ThreadThatForbidsSleepingReportsAndSleepsAnyway) {
    Execute("t = ThreadStart(function() Yield(); Sleep(1); done = true end)");
    // Set while the thread is parked at Yield, so the Sleep reached in the next update already
    // meets the flag.
    RecordOf("t")->SetFlag(ScriptObject::eNoSleep, true);
    mConsole.Clear();
    ScriptUpdate(0.1f);
    EXPECT_EQ(mConsole.Last().Category(), "ScriptError");
    EXPECT_EQ(RecordOf("t")->GetTypeName(), "Sleeping Thread");
}

TEST_F(ScriptTest, ThreadSleptTwiceFromOutsideWakesOnOneWakeAtOnce) {
    Run("t = ThreadStart(function() Yield(); steps = (steps or 0) + 1; Yield(); steps = steps + 1 end)");
    // Sleeps do not add up: two calls here are undone by the single ThreadWake below.
    Run("ThreadSleep(t) ThreadSleep(t) s1 = ThreadIsSleeping(t)");
    EXPECT_EQ(Global("s1"), "true");
    ScriptUpdate(0.1f);
    ScriptUpdate(0.1f);
    EXPECT_EQ(Global("steps"), "nil") << "a sleeping thread is not resumed";
    Run("ThreadWake(t) s2 = ThreadIsSleeping(t)");
    EXPECT_EQ(Global("steps"), "1") << "woken and run inside the wake";
    EXPECT_EQ(Global("s2"), "false");
    ScriptUpdate(0.1f);
    EXPECT_EQ(Global("steps"), "2");
    EXPECT_EQ(RecordOf("t")->GetTypeName(), "Dead Thread");
}

TEST_F(ScriptTest, KilledWaiterIsNeverWoken) {
    Run("t = ThreadStart(function() Sleep(0.1); woke = true end) ThreadKill(t) "
        "sleeping = ThreadIsSleeping(t) running = ThreadIsRunning(t) ThreadWake(t)");
    EXPECT_EQ(Global("sleeping"), "false");
    EXPECT_EQ(Global("running"), "false");
    // Ten steps of 0.1 s go well past the 0.1 s sleep, so a wait that survived the kill would
    // show.
    for (int i = 0; i < 10; ++i)
        ScriptUpdate(0.1f);
    EXPECT_EQ(Global("woke"), "nil");
}

TEST_F(ScriptTest, KilledCurrentThreadRunsToItsNextYieldOnly) {
    Run("t = ThreadStart(function() ThreadKill(GetCurrentThread(), true) before = true Yield() after = true end)");
    EXPECT_EQ(Global("before"), "true");
    for (int i = 0; i < 3; ++i)
        ScriptUpdate(0.1f);
    EXPECT_EQ(Global("after"), "nil");
    // The global still refers to the killed thread; it has to be dropped and collected before the
    // thread list can become empty.
    Run("t = nil collectgarbage('collect')");
    ScriptUpdate(0.1f);
    EXPECT_EQ(ScriptObject::GetThreadList().GetCount(), 0);
}

// The sleeper runs inside its waker's ThreadWake and kills the waker (collecting at once): the
// waker is in the middle of a call, so it stays until that call is over, then never runs again.
TEST_F(ScriptTest, WakerKilledByTheThreadItWokeEndsSafely) {
    // The waker yields first so that ThreadStart returns and the global waker is set before the
    // sleeper reads it. The update then resumes the waker, whose ThreadWake runs the sleeper up to
    // the kill.
    Run("sleeper = ThreadStart(function() ThreadSleep(GetCurrentThread()) Yield() "
        "ThreadKill(waker, true) killed = true end) "
        "waker = ThreadStart(function() Yield() ThreadWake(sleeper) afterWake = true Yield() resumed = true end)");
    ScriptUpdate(0.1f);
    EXPECT_EQ(Global("killed"), "true");
    EXPECT_EQ(Global("afterWake"), "true") << "the waker runs on to its next yield";
    for (int i = 0; i < 3; ++i)
        ScriptUpdate(0.1f);
    EXPECT_EQ(Global("resumed"), "nil");
    Run("waker = nil sleeper = nil collectgarbage('collect')");
    ScriptUpdate(0.1f);
    EXPECT_EQ(ScriptObject::GetThreadList().GetCount(), 0);
}

TEST_F(ScriptTest, ThreadStateQueries) {
    // One live argument makes ThreadIsRunning true, and a sleeping thread counts as live. The
    // count is taken after three starts and gives 3, so finished threads are included. The global
    // same first receives the thread, then the comparison's result once the update resumes it.
    Run("dead = ThreadStart(function() end) sleeping = ThreadStart(function() Sleep(10) end) "
        "dead2 = ThreadStart(function() end) "
        "a = ThreadIsRunning(dead, sleeping) b = ThreadIsRunning(dead, dead2) c = ThreadIsRunning(nil) "
        "d = ThreadIsSleeping(sleeping) e = ThreadIsSleeping(dead) "
        "n = select('#', GetNumExecutingThreads('x')) count = GetNumExecutingThreads() "
        "main = GetCurrentThread() "
        "same = ThreadStart(function() local x = GetCurrentThread() Yield() same = rawequal(x, GetCurrentThread()) "
        "end)");
    EXPECT_EQ(Global("a"), "true");
    EXPECT_EQ(Global("b"), "false");
    EXPECT_EQ(Global("c"), "false");
    EXPECT_EQ(Global("d"), "true");
    EXPECT_EQ(Global("e"), "false");
    EXPECT_EQ(Global("n"), "2") << "the arguments come back in front";
    EXPECT_EQ(Global("count"), "3");
    EXPECT_EQ(Global("main"), "nil");
    ScriptUpdate(0.1f);
    EXPECT_EQ(Global("same"), "true");
}

TEST_F(ScriptTest, ThreadFunctionsGivenOtherValues) {
    // mLines is the number of console reports expected. An explicit nil is accepted silently,
    // while ThreadKill with no argument at all reports once.
    const struct {
        const char* mpCode;
        size_t mLines;
    } rows[] = {{"ThreadKill()", 1},           {"ThreadKill(nil)", 0},       {"ThreadKill({})", 1},
                {"ThreadKill(5)", 1},          {"ThreadSleep({})", 1},       {"ThreadWake('t')", 1},
                {"ThreadSleep(nil)", 0},       {"ThreadAllowSleep(nil)", 0}, {"ThreadSleepAll() ThreadWakeAll()", 0},
                {"x = ThreadIsSleeping(3)", 1}};
    for (const auto& row : rows) {
        mConsole.Clear();
        Run(row.mpCode);
        EXPECT_EQ(mConsole.Count(), row.mLines) << row.mpCode;
        if (mConsole.Count()) {
            EXPECT_EQ(mConsole.Last().Category(), "ScriptError") << row.mpCode;
        }
    }
    Run("t = ThreadStart(function() Yield() end) ThreadKill({__ScriptObject = 1})");
}

TEST_F(ScriptTest, NotANumberSleepEndsInTheNextStep) {
    // In Lua 0/0 is NaN, which compares false with every time, yet the sleep must end after one
    // step.
    Run("ThreadStart(function() Sleep(0/0) woke = true end)");
    ScriptUpdate(1.0f / 30.0f);
    EXPECT_EQ(Global("woke"), "true");
}

TEST_F(ScriptTest, ThreadNotAllowedToSleepReportsEachSleepAndSleeps) {
    Run("t = ThreadStart(function() Yield() Sleep(1) done = true end) ThreadAllowSleep(t, false)");
    mConsole.Clear();
    ScriptUpdate(0.1f);
    EXPECT_EQ(mConsole.Count(), 1u);
    EXPECT_EQ(Global("done"), "nil");
    EXPECT_EQ(RecordOf("t")->GetTypeName(), "Sleeping Thread");
    // Only 0.1 s of the 1 s sleep has passed; the wake cuts it short and runs the thread to its
    // end without another update.
    Run("ThreadAllowSleep(t, true) ThreadWake(t)");
    EXPECT_EQ(Global("done"), "true");
}

} // namespace
