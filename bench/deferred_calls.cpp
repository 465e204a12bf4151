// Deferred script calls under load: 4 producer threads push 100,000 calls each (a function name and
// one String argument) while the main thread keeps running the queue (RunAll calling an empty script
// function, calls as threads off). The anchor pushes the same records into a std::deque under a
// std::mutex while the main thread keeps swapping the deque out and calling an empty function.
// Timed: the producers' push phase. Also reported: the longest single push.
// Target: at least 0.8x the anchor's push throughput; no push waits through a pass.
#include "EngineVsAnchor.h"

#include "core/Thread.h"
#include "meta/IntrinsicTypes.h"
#include "script/DeferredLuaCall.h"
#include "script/DeferredLuaCallQueue.h"
#include "script/ScriptCalls.h"
#include "script/ScriptManager.h"
#include "script/vm/VmAux.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kProducers = 4;
constexpr int kPushesEach = 100000;

using Clock = std::chrono::steady_clock;

struct RoundResult {
    double mSeconds = 0.0;     // first push to last push
    double mLongestWait = 0.0; // longest single push, seconds
};

// Runs the producers while `drain` keeps consuming on this thread, then drains the rest.
template <class Push, class Drain>
RoundResult RunRound(Push push, Drain drain) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> finished{0};
    std::vector<double> longest(kProducers, 0.0);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            ++ready;
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            for (int i = 0; i < kPushesEach; ++i) {
                const Clock::time_point before = Clock::now();
                push(p, i);
                longest[size_t(p)] =
                    std::max(longest[size_t(p)], std::chrono::duration<double>(Clock::now() - before).count());
            }
            ++finished;
        });
    }
    while (ready.load() < kProducers)
        std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    go.store(true, std::memory_order_release);
    while (finished.load(std::memory_order_acquire) < kProducers)
        drain();
    RoundResult result;
    result.mSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (std::thread& t : producers)
        t.join();
    drain();
    result.mLongestWait = *std::max_element(longest.begin(), longest.end());
    return result;
}

void Report(benchmark::State& state, const RoundResult& worst, double totalSeconds) {
    state.counters["pushes_per_s"] = double(kProducers) * kPushesEach * double(state.iterations()) / totalSeconds;
    state.counters["longest_push_us"] = worst.mLongestWait * 1e6;
}

int EmptyFunction(lua_State*) { return 0; }

void BM_DeferredCalls_engine(benchmark::State& state) {
    InitializeMainThread();
    ScriptManagerInitialize();
    lua_State* L = GetScriptState();
    lua_register(L, "empty", &EmptyFunction);
    SetScriptCallsAsThreads(false);
    const String argument("a result string of some length");
    RoundResult worst;
    double total = 0.0;
    for (auto _ : state) {
        const RoundResult round = RunRound(
            [&](int, int) {
                auto* call = new DeferredLuaCall("empty");
                call->AddArgument(argument);
                DeferredLuaCallQueue::Push(call);
            },
            [&] { DeferredLuaCallQueue::RunAll(L); });
        state.SetIterationTime(round.mSeconds);
        total += round.mSeconds;
        worst.mLongestWait = std::max(worst.mLongestWait, round.mLongestWait);
    }
    Report(state, worst, total);
    SetScriptCallsAsThreads(true);
    ScriptManagerShutdown();
}

struct AnchorCall {
    std::string mName;
    std::string mArgument;
};

void EmptyCall(const AnchorCall& call) { benchmark::DoNotOptimize(call.mName.size() + call.mArgument.size()); }

void BM_DeferredCalls_anchor(benchmark::State& state) {
    std::mutex mutex;
    std::deque<AnchorCall> queue;
    const std::string argument("a result string of some length");
    // Reused, so an idle drain allocates nothing (a fresh deque allocates its map and first chunk).
    std::deque<AnchorCall> taken;
    RoundResult worst;
    double total = 0.0;
    for (auto _ : state) {
        const RoundResult round = RunRound(
            [&](int, int) {
                AnchorCall call{"empty", argument};
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(std::move(call));
            },
            [&] {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (queue.empty())
                        return;
                    taken.swap(queue);
                }
                for (const AnchorCall& call : taken)
                    EmptyCall(call);
                taken.clear();
            });
        state.SetIterationTime(round.mSeconds);
        total += round.mSeconds;
        worst.mLongestWait = std::max(worst.mLongestWait, round.mLongestWait);
    }
    Report(state, worst, total);
}

BENCHMARK(BM_DeferredCalls_engine)
    ->Name("DeferredCalls/engine")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeferredCalls_anchor)
    ->Name("DeferredCalls/anchor")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["DeferredCalls"] = "time <= 1.25 (throughput >= 0.8x)";
    return RunEngineVsAnchor(argc, argv);
}
