/*
 * Checks the queue that carries Lua calls from any thread to the main thread, which runs them in
 * push order through RunAll or a script update. A call pushed by the running thread during a pass
 * still runs in that pass, while one pushed by another thread waits for the next. The tests also
 * cover calls queued while there is no script state, calls to missing functions, and plain C++
 * callbacks that share the queue. Some record results in Lua globals, others in C++ statics.
 */
#include "ScriptTestFixture.h"

#include "core/DeferredCalls.h"
#include "core/Thread.h"
#include "meta/IntrinsicTypes.h"
#include "script/DeferredLuaCall.h"
#include "script/DeferredLuaCallQueue.h"

#include <atomic>

#include <future>
#include <mutex>
#include <thread>

namespace {

// The call is allocated here and handed to the queue, so the caller must not touch or delete it
// after Push. It needs a global Lua function named rec by the time the queue runs.
void PushRecord(int value) {
    auto* call = new DeferredLuaCall("rec");
    call->AddArgument(value);
    DeferredLuaCallQueue::Push(call);
}

TEST_F(ScriptTest, PushesFromTwoThreadsRunInPushOrder) {
    Run("seen = {} function rec(v) seen[#seen + 1] = v end");
    SetScriptCallsAsThreads(false);
    std::mutex order;
    std::vector<int> pushed;
    auto producer = [&](int base) {
        for (int i = 0; i < 200; ++i) {
            // The lock spans both the push and its record. Without it the other thread could push
            // in between, and the recorded order would differ from that of the queue. The bases
            // keep the values apart: 1000 to 1199 and 2000 to 2199.
            std::lock_guard<std::mutex> lock(order);
            PushRecord(base + i);
            pushed.push_back(base + i);
        }
    };
    std::thread a(producer, 1000);
    std::thread b(producer, 2000);
    a.join();
    b.join();
    ScriptUpdate(0.1f);
    ASSERT_EQ(Execute("return #seen"), std::vector<std::string>{"400"});
    lua_getglobal(L, "seen");
    for (int i = 0; i < 400; ++i) {
        // Lua arrays start at 1, so pushed[0] is compared with seen[1]. Popping each value keeps
        // the table at index -1 for the next read.
        lua_rawgeti(L, -1, i + 1);
        ASSERT_EQ(lua_tointeger(L, -1), pushed[size_t(i)]) << "position " << i;
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    EXPECT_EQ(DeferredLuaCallQueue::GetCount(), 0);
}

TEST_F(ScriptTest, PushDuringRunAllRunsInThatPass) {
    lua_register(L, "PushLater", [](lua_State*) -> int {
        PostDeferredLuaCall("later");
        return 0;
    });
    Run("function first() PushLater() end function later() ranLater = true end");
    PostDeferredLuaCall("first");
    // The call pushed by first joins the queue while it is being run, and the pass goes on until
    // that one is done too.
    DeferredLuaCallQueue::RunAll(L);
    EXPECT_EQ(Global("ranLater"), "true");
    EXPECT_EQ(DeferredLuaCallQueue::GetCount(), 0);
}

TEST_F(ScriptTest, CallPushedBeforeAnyStateIsDropped) {
    ScriptManagerShutdown();
    PostDeferredLuaCall("early");
    EXPECT_EQ(DeferredLuaCallQueue::GetCount(), 1);
    mConsole.Clear();
    ScriptUpdate(0.1f); // no state: the queue is not run; the new state starts without it
    EXPECT_NE(GetScriptState(), nullptr);
    EXPECT_EQ(DeferredLuaCallQueue::GetCount(), 0);
    EXPECT_FALSE(mConsole.Contains("early"));
    // The fixture's pointer still refers to the state that was shut down, so it must be set to the
    // new one before anything else uses it.
    L = GetScriptState();
}

TEST_F(ScriptTest, MissingFunctionIsReportedAndLaterCallsStillRun) {
    Run("function ok(s, b) got = s .. tostring(b) end");
    // The failing call goes in first, so the result of the second proves that an error doesn't end
    // the pass.
    PostDeferredLuaCall("missing");
    auto* call = new DeferredLuaCall("ok");
    call->AddArgument(String("text"));
    call->AddArgument(true);
    DeferredLuaCallQueue::Push(call);
    mConsole.Clear();
    ScriptUpdate(0.1f);
    EXPECT_TRUE(mConsole.Contains("missing"));
    EXPECT_EQ(Global("got"), "texttrue");
}

TEST_F(ScriptTest, WorkerResultsQueuedThroughTheCoreHookRunOnTheMainThread) {
    // Static, because a lambda passed as a plain function pointer can't capture a local.
    static bool sbRanOnMain = false;
    ASSERT_TRUE(PushDeferredCall([](void*) { sbRanOnMain = IsMainThread(); }, nullptr));
    DeferredLuaCallQueue::Clear();
    EXPECT_EQ(DeferredLuaCallQueue::GetCount(), 1) << "plain calls are not script calls: kept";
    ScriptUpdate(0.1f);
    EXPECT_TRUE(sbRanOnMain);
}

TEST_F(ScriptTest, ProducersNeverWaitForAPass) {
    // The C function and the producer inside it capture nothing, so they reach the promise of this
    // run through a static pointer.
    static std::promise<void>* spPushed = nullptr;
    std::promise<void> pushed;
    spPushed = &pushed;
    lua_register(L, "WaitForProducer", [](lua_State*) -> int {
        std::thread producer([] {
            PostDeferredLuaCall("fromProducer");
            spPushed->set_value();
        });
        // Bounded: a producer that waited for the pass would never get here in time.
        const bool arrived = spPushed->get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        producer.join();
        lua_pushboolean(GetScriptState(), arrived);
        lua_setglobal(GetScriptState(), "arrived");
        return 0;
    });
    Run("function slow() WaitForProducer() end function fromProducer() end");
    SetScriptCallsAsThreads(false);
    // The main thread is inside the pass when slow starts the producer and waits for it. If a pass
    // held a lock that Push needs, the wait would run out and arrived would be false.
    PostDeferredLuaCall("slow");
    ScriptUpdate(0.1f);
    EXPECT_EQ(Global("arrived"), "true");
    EXPECT_EQ(DeferredLuaCallQueue::GetCount(), 1) << "a push from another thread waits for the next pass";
    ScriptUpdate(0.1f);
    EXPECT_EQ(DeferredLuaCallQueue::GetCount(), 0);
}

// Producers push while the main thread keeps running the queue: every call arrives once, each
// producer's in its order.
TEST_F(ScriptTest, ConcurrentPushesWhileRunningArriveOnceInOrder) {
    constexpr int kProducers = 4;
    constexpr int kPushes = 3000;
    // Each producer's first index must be 0, which is what (last[p] or -1) + 1 gives; a lost,
    // repeated or swapped call raises bad. The text comparison catches arguments damaged on their
    // way between threads.
    Run("last = {} count = 0 bad = 0 "
        "function rec(p, i, text) "
        "  if i ~= (last[p] or -1) + 1 or text ~= 'argument text longer than a short string' then bad = bad + 1 end "
        "  last[p] = i count = count + 1 end");
    SetScriptCallsAsThreads(false);
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([p, &finished] {
            const String text("argument text longer than a short string");
            for (int i = 0; i < kPushes; ++i) {
                auto* call = new DeferredLuaCall("rec");
                EXPECT_TRUE(call->AddArgument(p));
                EXPECT_TRUE(call->AddArgument(i));
                EXPECT_TRUE(call->AddArgument(text));
                DeferredLuaCallQueue::Push(call);
            }
            // Counted after the producer's last push, so once the loop below sees all four, no
            // more pushes can come.
            ++finished;
        });
    }
    while (finished.load() < kProducers)
        DeferredLuaCallQueue::RunAll(L);
    for (std::thread& producer : producers)
        producer.join();
    // The last pass of the loop may have ended before the final pushes, so one more pass picks
    // those up. The total is then 4 × 3000 = 12000.
    DeferredLuaCallQueue::RunAll(L);
    EXPECT_EQ(Global("count"), std::to_string(kProducers * kPushes));
    EXPECT_EQ(Global("bad"), "0");
    EXPECT_EQ(DeferredLuaCallQueue::GetCount(), 0);
}

} // namespace
