/*
 * Runs small Lua scripts against the script manager and checks when a suspended thread resumes:
 * after enough summed time, on an explicit wake, at a controller's end, or when a sleep handler
 * reports that it is done. A test starts a thread with Execute, moves time on with ScriptUpdate,
 * and reads the outcome from script globals as text, so an unset global reads "nil". The
 * controller tests swap a fake into AnimationServices for their duration. The closing tests
 * replace or hook coroutine.resume to pin down the route a wake takes.
 */
#include "ScriptTestFixture.h"

#include "core/Callbacks/CallbackList.h"
#include "meta/AnimationServices.h"
#include "script/ScriptSleepHandler.h"

namespace {

// A controller as the script manager sees it through AnimationServices: a count and an end list.
struct FakeController {
    // Starts at 0, so a test can see that a sleep gives back the reference it took.
    int32_t mRefCount = 0;
    CallbackList mEndCallbacks;

    // The result is only a token. It is not a real PlaybackController and may be used only after
    // Fake has cast it back.
    PlaybackController* AsController() { return reinterpret_cast<PlaybackController*>(this); }
    void End() { mEndCallbacks.Call(this, nullptr); }
};

FakeController* Fake(PlaybackController* controller) { return reinterpret_cast<FakeController*>(controller); }

class ControllerSleepTest : public ScriptTest {
protected:
    // Install hands back the services that were active, which TearDown needs in order to restore
    // them.
    void SetUp() override {
        ScriptTest::SetUp();
        mpSaved = AnimationServices::Install(&mControllers);
    }
    // The base teardown goes first, while the fake is still installed, so whatever it releases can
    // still reach the fake controllers.
    void TearDown() override {
        ScriptTest::TearDown();
        AnimationServices::Install(mpSaved);
    }

    struct FakeControllers final : AnimationServices {
        void ModifyControllerRefCount(PlaybackController* c, int32_t delta) override { Fake(c)->mRefCount += delta; }
        CallbackList* GetControllerEndCallbacks(PlaybackController* c) override { return &Fake(c)->mEndCallbacks; }
    };
    FakeControllers mControllers;
    AnimationServices* mpSaved = nullptr;
    FakeController mController;
};

// Steps summed until the sleep of 0.5 s wakes: (steps, index of the update that wakes it).
TEST_F(ScriptTest, SleepWakesWhenTheSummedStepsReachItsTime) {
    // The steps are binary fractions, so their sums are exact and reaching the time counts as
    // waking: 0.375 + 0.0625 + 0.0625 is exactly 0.5 at the third update. The last case only gets
    // to 0.25.
    const struct {
        std::vector<float> mSteps;
        int mWakesAt; // 1-based update index; 0: never
    } cases[] = {
        {{0.125f, 0.125f, 0.125f, 0.125f, 0.125f}, 4},
        {{0.25f, 0.25f}, 2},
        {{0.5f}, 1},
        {{0.375f, 0.0625f, 0.0625f}, 3},
        {{0.0f, 0.0f, 0.25f}, 0},
    };
    for (const auto& c : cases) {
        Run("woke = nil");
        Execute("Sleep(0.5); woke = true");
        int wokeAt = 0;
        for (size_t i = 0; i < c.mSteps.size(); ++i) {
            ScriptUpdate(c.mSteps[i]);
            // Keeps the first update at which the flag is seen; later updates leave wokeAt alone.
            if (!wokeAt && Global("woke") == "true")
                wokeAt = int(i) + 1;
        }
        EXPECT_EQ(wokeAt, c.mWakesAt);
        ScriptManagerInitialize(); // drops a thread still asleep
    }
}

TEST_F(ScriptTest, SleepOfZeroOrLessWakesAtTheNextUpdate) {
    Execute("Sleep(0); a = true");
    Execute("Sleep(-1); b = true");
    // Even a zero sleep suspends the thread, so the rest of the chunk has not run when Execute
    // returns. The update below passes no time at all and is still enough.
    EXPECT_EQ(Global("a"), "nil");
    ScriptUpdate(0.0f);
    EXPECT_EQ(Global("a"), "true");
    EXPECT_EQ(Global("b"), "true");
}

TEST_F(ScriptTest, SecondSleepOfASleepingThreadNeedsNoSecondWake) {
    // The bare Yield suspends the thread without choosing a sleep, which leaves the choice to the
    // C++ calls below.
    Execute("t = ThreadStart(function() Yield(); resumed = true end)");
    ScriptObject* thread = RecordOf("t");
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->BeginSleep());
    EXPECT_FALSE(thread->BeginSleep()) << "already asleep: nothing changes";
    thread->SleepForTime(1.0f);
    // One BeginSleep succeeded, so one wake is owed. The refused BeginSleep and the SleepForTime
    // after it added nothing, and the kind is still eUntilWoken, which is why 5 seconds of updates
    // do not end a sleep asked to last 1.
    EXPECT_EQ(thread->GetThreadData()->mPendingWakes, 1);
    EXPECT_EQ(thread->GetThreadData()->mFlags & ThreadData::kSleepKindMask, ThreadData::eUntilWoken);
    ScriptUpdate(5.0f);
    EXPECT_EQ(Global("resumed"), "nil") << "a plain sleep waits for its wake";
    // The thread resumes inside this call; no update is needed.
    WakeScriptThread(thread, 0);
    EXPECT_EQ(Global("resumed"), "true");
    EXPECT_EQ(thread->GetTypeName(), "Dead Thread");
    WakeScriptThread(thread, 0); // not sleeping: nothing
}

TEST_F(ScriptTest, ThreadStartedDuringTheWalkIsVisitedByIt) {
    // Both outer threads are waiting when the update begins. The first appends 'a' and starts a
    // third, which joins the list behind the second; the walk goes on to 'b' and then reaches the
    // newcomer for 'c'.
    Execute("ThreadStart(function() Yield(); order = (order or '') .. 'a'; "
            "ThreadStart(function() Yield(); order = order .. 'c' end) end)");
    Execute("ThreadStart(function() Yield(); order = (order or '') .. 'b' end)");
    ScriptUpdate(0.1f);
    EXPECT_EQ(Global("order"), "abc") << "oldest first; the new thread yielded and was resumed in the same walk";
}

TEST_F(ScriptTest, ErrorInAThreadEndsIt) {
    // The called global is undefined, so the error is raised only after the thread resumes in the
    // update. It must end that thread without escaping ScriptUpdate.
    Execute("t = ThreadStart(function() Yield(); error_call_of_nil() end)");
    ScriptObject* thread = RecordOf("t");
    ScriptUpdate(0.1f);
    EXPECT_EQ(thread->GetTypeName(), "Dead Thread");
}

TEST_F(ScriptTest, DeadThreadHeldByTheEngineStaysAndIsReported) {
    // The body is empty, so the thread is already dead when ThreadStart returns.
    Execute("t = ThreadStart(function() end)");
    Ptr<ScriptObject> held(RecordOf("t"));
    // The Ptr above still refers to the record, so this pass must leave it on the list and print a
    // line instead. Once the Ptr lets go, the second pass can remove it, although the script
    // global t still names the thread.
    RemoveDeadScriptThreads();
    EXPECT_TRUE(held->GetFlags() & ScriptObject::eOnThreadList);
    EXPECT_EQ(mConsole.Last().mLevel, 1);
    held.Release();
    RemoveDeadScriptThreads();
    EXPECT_EQ(ScriptObject::GetThreadList().GetCount(), 0);
}

TEST_F(ControllerSleepTest, ControllerSleepWakesAtTheControllersEnd) {
    Execute("t = ThreadStart(function() Yield(); done = true end)");
    ScriptObject* thread = RecordOf("t");
    // The sleep takes one reference and adds one end callback. Both have to be undone when the
    // sleep ends, whichever way it ends.
    thread->SleepUntilControllerDone(mController.AsController());
    EXPECT_EQ(mController.mRefCount, 1);
    EXPECT_EQ(mController.mEndCallbacks.Count(), 1);
    ScriptUpdate(0.5f);
    EXPECT_EQ(Global("done"), "nil") << "a controller sleep is not counted down";
    // The thread resumes inside the callback, before any further update, and the callback is gone
    // from the list afterwards.
    mController.End();
    EXPECT_EQ(Global("done"), "true");
    EXPECT_EQ(mController.mEndCallbacks.Count(), 0);
    EXPECT_EQ(mController.mRefCount, 0);
}

TEST_F(ControllerSleepTest, KilledThreadLeavesNoCallbackOnItsController) {
    Execute("t = ThreadStart(function() Yield(); done = true end)");
    ScriptObject* thread = RecordOf("t");
    thread->SleepUntilControllerDone(mController.AsController());
    // Killing the thread in its sleep must undo the registration at once; a callback left behind
    // would reach a dead thread at the controller's end.
    thread->SetThreadState(ThreadData::eDead);
    EXPECT_EQ(mController.mEndCallbacks.Count(), 0);
    EXPECT_EQ(mController.mRefCount, 0);
    mController.End();
    ScriptUpdate(0.1f);
    EXPECT_EQ(Global("done"), "nil");
}

TEST_F(ControllerSleepTest, NullControllerLeavesAPlainSleep) {
    Execute("t = ThreadStart(function() Yield(); done = true end)");
    ScriptObject* thread = RecordOf("t");
    // With no controller there is nothing to register, yet the thread still goes to sleep, and
    // here an explicit wake ends it.
    thread->SleepUntilControllerDone(nullptr);
    EXPECT_EQ(thread->GetThreadState(), ThreadData::eSleeping);
    ScriptUpdate(1.0f);
    EXPECT_EQ(Global("done"), "nil");
    WakeScriptThread(thread, 0);
    EXPECT_EQ(Global("done"), "true");
}

// Done after a number of polls; the thread receives its two results.
class CountingHandler : public ScriptSleepHandler {
public:
    // The flag must outlive the handler, because the destructor writes through the pointer.
    explicit CountingHandler(int polls, bool* deleted) : mPollsLeft(polls), mpDeleted(deleted) {}
    ~CountingHandler() override { *mpDeleted = true; }
    // The count stops at 0, so a finished handler stays finished if polled again. With 2 polls the
    // first leaves 1 and returns false, the second leaves 0 and returns true.
    bool Poll() override {
        if (mPollsLeft > 0)
            --mPollsLeft;
        mbDone = mPollsLeft == 0;
        return mbDone;
    }
    // The return value must equal the number of values pushed.
    int32_t PushResults(lua_State* L) override {
        lua_pushstring(L, "x");
        lua_pushstring(L, "y");
        return 2;
    }
    void Run() override {}

private:
    int mPollsLeft;
    bool* mpDeleted;
};

TEST_F(ScriptTest, HandlerResultsReachTheThreadAndLeaveTheMainStack) {
    Execute("t = ThreadStart(function() local a, b = Yield(); got = a .. b end)");
    bool deleted = false;
    // Ownership passes to the sleep here: the test never deletes the handler and only watches the
    // flag.
    RecordOf("t")->SleepOnHandler(new CountingHandler(2, &deleted));
    const int32_t height = lua_gettop(L);
    ScriptUpdate(0.1f);
    EXPECT_EQ(Global("got"), "nil");
    ScriptUpdate(0.1f);
    EXPECT_EQ(Global("got"), "xy");
    EXPECT_EQ(lua_gettop(L), height);
    EXPECT_TRUE(deleted);
}

TEST_F(ScriptTest, HandlerOfAKilledThreadIsDeletedOnceDone) {
    Execute("t = ThreadStart(function() Yield() end)");
    bool deleted = false;
    ScriptObject* thread = RecordOf("t");
    thread->SleepOnHandler(new CountingHandler(3, &deleted));
    thread->SetThreadState(ThreadData::eDead);
    // The handler outlives its thread and goes on being polled as an abandoned one. It needs three
    // polls, so it survives the first update and is gone after the third.
    EXPECT_EQ(ScriptSleepHandler::GetAbandonedCount(), 1);
    ScriptUpdate(0.1f);
    EXPECT_FALSE(deleted);
    ScriptUpdate(0.1f);
    ScriptUpdate(0.1f);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(ScriptSleepHandler::GetAbandonedCount(), 0);
}

TEST_F(ScriptTest, ThreadTypeNamesFollowTheState) {
    // One chunk leaves a thread in each state: a has yielded, b has finished and c sleeps. A
    // thread that merely yielded still counts as executing.
    Execute("a = ThreadStart(function() Yield() end) b = ThreadStart(function() end) "
            "c = ThreadStart(function() Sleep(5) end)");
    EXPECT_EQ(RecordOf("a")->GetTypeName(), "Executing Thread");
    EXPECT_EQ(RecordOf("b")->GetTypeName(), "Dead Thread");
    EXPECT_EQ(RecordOf("c")->GetTypeName(), "Sleeping Thread");
}

} // namespace

// A wake calls whatever coroutine.resume the globals hold at that moment, and a hook on the main state
// sees that call; where the lookup fails the thread is not resumed and stays alive.
TEST_F(ScriptTest, WakeGoesThroughTheCoroutineResumeTheGlobalsHold) {
    // The third case supplies resume through __index, so the lookup has to honour metatables. In
    // the last two it finds nothing to call.
    const struct {
        const char* mSetUp;
        const char* mDone;  // the global "done" after the update
        const char* mCalls; // the global "calls" after the update
    } cases[] = {
        {"", "true", "0"},
        {"local resume = coroutine.resume "
         "coroutine.resume = function(co, ...) calls = calls + 1 return resume(co, ...) end",
         "true", "1"},
        {"local resume = coroutine.resume "
         "coroutine = setmetatable({}, {__index = {resume = function(co, ...) calls = calls + 1 "
         "return resume(co, ...) end}})",
         "true", "1"},
        {"coroutine = {}", "nil", "0"},
        {"coroutine.resume = nil", "nil", "0"},
    };
    for (const auto& c : cases) {
        // Cases replace either the coroutine table or its resume field, so both are saved and both
        // are put back after the update.
        Run("calls = 0 done = nil saved = coroutine saved_resume = coroutine.resume");
        Execute("t = ThreadStart(function() Sleep(0); done = true end)");
        // Runs after the thread has gone to sleep, so the changed globals affect the wake and not
        // the start.
        Run(c.mSetUp);
        ScriptUpdate(0.1f);
        Run("coroutine = saved coroutine.resume = saved_resume");
        EXPECT_EQ(Global("done"), c.mDone) << c.mSetUp;
        EXPECT_EQ(Global("calls"), c.mCalls) << c.mSetUp;
        if (std::string(c.mDone) == "nil") {
            // The failed wake has already ended the sleep, so the thread counts as executing
            // although its body did not go on.
            EXPECT_EQ(RecordOf("t")->GetThreadState(), ThreadData::eExecuting) << c.mSetUp;
        }
        ScriptManagerInitialize();
    }
}

TEST_F(ScriptTest, CallHookOnTheMainStateSeesAWake) {
    Execute("t = ThreadStart(function() Sleep(0); done = true end)");
    // Inside the hook, level 0 is getinfo, level 1 the hook itself and level 2 the function being
    // called.
    Run("seen = false "
        "debug.sethook(function() if debug.getinfo(2, 'f').func == coroutine.resume then seen = true end end, 'c')");
    ScriptUpdate(0.1f);
    const std::string seen = Global("seen");
    Run("debug.sethook()");
    EXPECT_EQ(Global("done"), "true");
    EXPECT_EQ(seen, "true");
}
