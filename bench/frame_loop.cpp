// One engine frame (GameEngine::FrameTick) on the demo pack, on a virtual clock 1/60 s per frame.
// (a) Idle: the demo's frames from its boot script's wake (frame 40) on; nearly all of a run's
//     frames come after the show (~2,000 frames), when its one thread only yields. Anchor: a frame
//     of empty calls, as many as the loop makes (through pointers the compiler cannot see
//     through). Also printed: the share of the 16.7 ms frame budget the idle frame takes. Target:
//     at most 0.1 % of the budget.
// (b) 100 script threads that each yield every frame. Anchor: a bare state resuming the same
//     coroutines from a Lua loop. Target: at most 2x.
//     The threads start once the demo's show is over: for its first ~2,000 frames the show plays
//     music (a Vorbis window of ~0.6-0.8 M instructions about every eleventh frame, decoded in the
//     frame), a voice, a walk and dialogs beside the threads, work the anchor does not do, and its
//     last step asks for a restart, which, left pending, started the next repetition's engine in
//     another sub-project. So the row measures the resumes on the scene's steady frame, every
//     repetition from the same start.
//     Profile (callgrind instructions per frame): the resumes ~830 each: the coroutine's run ~290
//     on both sides; the engine's guard, current-thread scope, stack checks and the check that the
//     resume route still reaches the library's resume (so qvResumeCoroutine need not run) ~540,
//     against ~444 for the anchor's loop and coroutine.resume; the scene's steady frame besides
//     (the sound mix, the world's update). Timed (fastest of five), 1.65x, 1.66x and 1.72x in three
//     runs: the engine does fewer instructions a nanosecond than the anchor, as each resume reads
//     the globals table by reference (the coroutine, the resume route) and misses the cache
//     (VmTableGetInt ~10 % of the engine's samples for ~4 % of its instructions), and its time
//     swings between starts (16-28 us a frame under load) more than the anchor's, so the row is
//     judged by its instructions, counted under callgrind after the table (InstructionCount.h).
#include "DemoPackEngine.h"
#include "EngineVsAnchor.h"

#include "core/AbsoluteClock.h"
#include "engine/GameEngine.h"
#include "platform/host/HostDevice.h"
#include "script/ScriptRun.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmCappedAllocator.h"
#include "script_api/EngineFolders.h"

#include <chrono>
#include <cstdlib>
#include <string>

#ifndef QV_DEMO_PACK_DIR
#define QV_DEMO_PACK_DIR ""
#endif

namespace {

constexpr double kFrameBudgetNs = 1e9 / 60.0;
constexpr int kIdleFrameCalls = 50;
constexpr int kYieldingThreads = 100;

void IdleFrameEngine(benchmark::State& state) {
    if (!StartDemoBenchEngine()) {
        state.SkipWithError("the engine did not start (is the demo packed?)");
        return;
    }
    for (auto _ : state)
        DemoBenchTick();
    GameEngine::Shutdown();
}

void EmptyCall() {}
void (*volatile sEmptyCall)() = &EmptyCall;

void IdleFrameAnchor(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kIdleFrameCalls; ++i)
            sEmptyCall();
    }
}

void YieldingThreadsEngine(benchmark::State& state) {
    if (!StartDemoBenchEngine()) {
        state.SkipWithError("the engine did not start (is the demo packed?)");
        return;
    }
    if (!PlayDemoShow()) {
        GameEngine::Shutdown();
        state.SkipWithError("the demo's show did not reach its last step");
        return;
    }
    ExecuteScriptString(String(("for i = 1, " + std::to_string(kYieldingThreads) +
                                " do ThreadStart(function() while true do Yield() end end) end")
                                   .c_str()));
    for (auto _ : state)
        DemoBenchTick();
    GameEngine::Shutdown();
}

void YieldingThreadsAnchor(benchmark::State& state) {
    VmCappedAllocator allocator;
    lua_State* L = lua_newstate(VmCappedAlloc, &allocator);
    luaL_openlibs(L);
    const std::string setup = "local threads = {}\n"
                              "for i = 1, " +
                              std::to_string(kYieldingThreads) +
                              " do\n"
                              "  threads[i] = coroutine.create(function() while true do coroutine.yield() end end)\n"
                              "end\n"
                              "function step()\n"
                              "  for i = 1, #threads do coroutine.resume(threads[i]) end\n"
                              "end\n";
    luaL_dostring(L, setup.c_str());
    for (auto _ : state) {
        lua_getfield(L, LUA_GLOBALSINDEX, "step");
        lua_call(L, 0, 0);
    }
    lua_close(L);
}

// The idle frame's share of the 1/60 s budget, reported beside its time.
void IdleFrameBudget(benchmark::State& state) {
    if (!StartDemoBenchEngine()) {
        state.SkipWithError("the engine did not start (is the demo packed?)");
        return;
    }
    double totalNs = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        DemoBenchTick();
        totalNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    GameEngine::Shutdown();
    state.counters["budget_percent"] = frames ? 100.0 * totalNs / double(frames) / kFrameBudgetNs : 0.0;
}

} // namespace

BENCHMARK(IdleFrameEngine)->Name("IdleFrame/engine");
BENCHMARK(IdleFrameAnchor)->Name("IdleFrame/anchor");
BENCHMARK(IdleFrameBudget)->Name("IdleFrameBudget");
BENCHMARK(YieldingThreadsEngine)->Name("YieldingThreads100/engine");
BENCHMARK(YieldingThreadsAnchor)->Name("YieldingThreads100/anchor");

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["IdleFrame"] = "(the frame's share of the budget is IdleFrameBudget's aim)";
    EngineVsAnchorReporter::Targets()["IdleFrameBudget"] = "budget_percent <= 0.1 (% of the 16.7 ms frame)";
    EngineVsAnchorReporter::Targets()["YieldingThreads100"] = "instructions <= 2x (callgrind; wall time not judged)";
    return RunEngineVsAnchor(argc, argv);
}
