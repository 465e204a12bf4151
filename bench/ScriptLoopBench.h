#pragma once
// The timed part of the script-row benchmarks: a script global function of no arguments (the loop the
// benchmark wrote) called `runs` times per iteration; a raise skips the benchmark with its message.
#include "script/vm/VmApi.h"

#include <benchmark/benchmark.h>

inline void RunScriptLoopBench(benchmark::State& state, lua_State* L, const char* function, int runs) {
    bool failed = false;
    for (auto _ : state) {
        for (int run = 0; run < runs && !failed; ++run) {
            lua_getglobal(L, function);
            if (lua_pcall(L, 0, 0, 0) != 0) {
                state.SkipWithError(lua_tostring(L, -1));
                lua_pop(L, 1);
                failed = true;
            }
        }
        if (failed)
            break;
    }
}
