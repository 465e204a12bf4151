/*
 * Tests script threads that sleep until a job on the default thread pool is done. WaitSum creates
 * a SumHandler, starts it and puts the calling thread to sleep on it; later updates resume the
 * thread with what PushResults leaves on its stack. Clearing a thread's sleep abandons its
 * handler, which must stay alive until its work can no longer touch it. The live-handler count
 * proves that each path deletes what it created.
 */
#include "ScriptTestFixture.h"

#include "core/Event.h"
#include "core/Thread.h"
#include "core/ThreadPool_Default.h"
#include "script/ScriptSleepHandler.h"

#include <atomic>

namespace {

// Counts handlers constructed and not yet destroyed. All tests share it, so one leaked handler
// would also upset the tests that follow.
std::atomic<int> gLiveHandlers{0};

// Sums 1..n on the pool's worker; the sleeping thread resumes with the sum. An optional gate holds
// the work back until the test opens it.
class SumHandler : public ScriptSleepHandlerThreaded {
public:
    SumHandler(int64_t n, Event* gate) : mN(n), mpGate(gate) { ++gLiveHandlers; }
    ~SumHandler() override { --gLiveHandlers; }

    // Touches only the handler's own members and no Lua state, which scripts may be using
    // meanwhile. The sum is handed over later by PushResults.
    void Run() override {
        if (mpGate)
            mpGate->Wait();
        int64_t sum = 0;
        for (int64_t i = 1; i <= mN; ++i)
            sum += i;
        mSum = sum;
    }
    int32_t PushResults(lua_State* L) override {
        lua_pushnumber(L, double(mSum));
        return 1;
    }

private:
    int64_t mN;
    Event* mpGate;
    int64_t mSum = 0;
};

// Read once per WaitSum call and stored in the handler, so changing it affects only handlers
// created afterwards.
Event* gpGate = nullptr;

// WaitSum(n) -> the sum of 1..n, computed on a worker while the calling script thread sleeps.
int WaitSum(lua_State* L) {
    // The argument must be read before lua_settop clears the stack. The yield comes last, once the
    // thread is tied to its handler.
    ScriptObject* thread = GetCurrentScriptThread();
    auto* handler = new SumHandler(int64_t(lua_tonumber(L, 1)), gpGate);
    lua_settop(L, 0);
    handler->Start();
    thread->SleepOnHandler(handler);
    return ScriptYield(L);
}

class ScriptSleepHandlerTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Has to be noted before Create, after which a pool exists either way. Only a pool made
        // here is destroyed in TearDown.
        mbOwnPool = ThreadPool_Default::Get() == nullptr;
        ThreadPool_Default::Create();
        ASSERT_NE(ThreadPool_Default::Get(), nullptr);
        lua_register(L, "WaitSum", &WaitSum);
        // A test may have left this pointing at an Event local to it.
        gpGate = nullptr;
    }
    void TearDown() override {
        ScriptTest::TearDown();
        if (mbOwnPool)
            ThreadPool_Default::Destroy();
        EXPECT_EQ(gLiveHandlers.load(), 0);
    }

    // Frames until the condition holds; bounded by a frame count, not by time.
    template <class Condition>
    bool UpdateUntil(Condition condition) {
        // Each round advances script time by 0.1 and then sleeps, giving the workers real time to
        // finish. The check after the loop covers the last frame's update.
        for (int frame = 0; frame < 20000; ++frame) {
            if (condition())
                return true;
            ScriptUpdate(0.1f);
            Thread::Sleep(1);
        }
        return condition();
    }

    bool mbOwnPool = false;
};

TEST_F(ScriptSleepHandlerTest, ThreadsResumeWithTheirWorkersResults) {
    Run("results = {} for i = 1, 8 do ThreadStart(function() results[i] = WaitSum(i * 1000) end) end");
    ASSERT_TRUE(UpdateUntil([&] { return Execute("return #results") == std::vector<std::string>{"8"}; }));
    for (int i = 1; i <= 8; ++i) {
        // The first thread, for example, sums 1 to 1000 and must store 1000 * 1001 / 2 = 500500
        // under its own index.
        const int64_t n = i * 1000;
        const std::string code = "return results[" + std::to_string(i) + "]";
        EXPECT_EQ(Execute(code.c_str()), std::vector<std::string>{std::to_string(n * (n + 1) / 2)}) << i;
    }
    EXPECT_TRUE(UpdateUntil([] { return gLiveHandlers.load() == 0; })) << "done handlers are deleted";
}

// At shutdown: a handler abandoned while its job still waited in the queue is freed once the pool
// has stopped, run or not.
TEST_F(ScriptSleepHandlerTest, AbandonedHandlersAreFreedOnceThePoolHasStopped) {
    // The test destroys the pool halfway, which it may do only to a pool of its own.
    if (!mbOwnPool)
        GTEST_SKIP() << "the pool belongs to the rest of the process";
    Event gate;
    gpGate = &gate;
    Run("a = ThreadStart(function() WaitSum(3) end)");
    // The handler of a already holds the gate; b gets none and could run at once if a worker were
    // free.
    gpGate = nullptr;
    Run("b = ThreadStart(function() WaitSum(4) end)");
    for (const char* name : {"a", "b"}) {
        ASSERT_NE(RecordOf(name), nullptr);
        RecordOf(name)->ClearSleep();
    }
    EXPECT_EQ(ScriptSleepHandler::GetAbandonedCount(), 2);
    // The order matters: the gate lets a blocked worker finish, stopping the pool ends the use of
    // the handlers, and only then may they be freed.
    gate.Set();
    ThreadPool_Default::Destroy();
    ScriptSleepHandler::FreeAbandonedHandlers();
    EXPECT_EQ(ScriptSleepHandler::GetAbandonedCount(), 0);
    EXPECT_EQ(gLiveHandlers.load(), 0);
}

TEST_F(ScriptSleepHandlerTest, AbandonedHandlerIsDeletedOnceItsWorkEnds) {
    Event gate;
    gpGate = &gate;
    Run("waiter = ThreadStart(function() got = WaitSum(10) end)");
    ScriptObject* thread = RecordOf("waiter");
    ASSERT_NE(thread, nullptr);
    thread->ClearSleep();
    EXPECT_EQ(ScriptSleepHandler::GetAbandonedCount(), 1);
    // With the gate shut the job cannot have ended, so this update must leave the abandoned
    // handler alone.
    ScriptUpdate(0.1f);
    EXPECT_EQ(gLiveHandlers.load(), 1) << "the worker still runs it";
    gate.Set();
    EXPECT_TRUE(UpdateUntil([] { return ScriptSleepHandler::GetAbandonedCount() == 0; }));
    EXPECT_EQ(gLiveHandlers.load(), 0);
    EXPECT_EQ(Global("got"), "nil") << "an abandoned handler's results go nowhere";
}

} // namespace
