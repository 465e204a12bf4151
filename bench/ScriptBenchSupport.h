#pragma once
// The runner of the script library benchmarks: workload files in a temporary folder, each defining
// run(). The engine side times run() in a bare state of this process; the anchor runs lua5.1 on a
// driver that loads the same file and prints the os.clock() seconds of each run(). Both sides count
// CPU time and run the same number of times, so both run warm after the first.
#include "EngineVsAnchor.h"

#include "script/vm/VmApi.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmCappedAllocator.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

struct ScriptWorkload {
    const char* mName;
    const char* mBody; // defines run()
};

// The temporary folder of one benchmark program, made by MakeScriptBenchFolder.
inline std::string& ScriptBenchFolder() {
    static std::string folder;
    return folder;
}

inline std::string ScriptWorkloadPath(const ScriptWorkload& w) { return ScriptBenchFolder() + "/" + w.mName + ".lua"; }

// Makes "/tmp/<tag>_XXXXXX"; aborts when it cannot.
inline void MakeScriptBenchFolder(const char* tag) {
    std::string pattern = std::string("/tmp/") + tag + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        abort();
    ScriptBenchFolder() = pattern;
}

// Each workload file is `header`, the prelude and the workload's body, one per line.
inline void WriteScriptWorkloads(std::span<const ScriptWorkload> workloads, const std::string& header,
                                 const char* prelude) {
    for (const ScriptWorkload& w : workloads) {
        FILE* f = fopen(ScriptWorkloadPath(w).c_str(), "wb");
        if (f == nullptr)
            abort();
        fprintf(f, "%s%s\n%s\n", header.c_str(), prelude, w.mBody);
        fclose(f);
    }
}

// Removes the workload files, the driver, the `extraFiles` (names in the folder) and the folder.
inline void RemoveScriptBenchFolder(std::span<const ScriptWorkload> workloads,
                                    std::initializer_list<const char*> extraFiles = {}) {
    for (const ScriptWorkload& w : workloads)
        unlink(ScriptWorkloadPath(w).c_str());
    for (const char* name : extraFiles)
        unlink((ScriptBenchFolder() + "/" + name).c_str());
    unlink((ScriptBenchFolder() + "/driver.lua").c_str());
    rmdir(ScriptBenchFolder().c_str());
}

inline double ScriptBenchCpuSeconds() { return double(clock()) / CLOCKS_PER_SEC; }

// Loads and runs a workload file through the machine's file loader; false with the message on top on
// failure.
inline bool LoadScriptWorkload(lua_State* L, const std::string& path) {
    return luaL_loadfile(L, path.c_str()) == 0 && lua_pcall(L, 0, 0, 0) == 0;
}

inline void BM_ScriptEngine(benchmark::State& state, const ScriptWorkload* w) {
    VmCappedAllocator allocator;
    lua_State* L = lua_newstate(VmCappedAlloc, &allocator);
    lua_pushcfunction(L, [](lua_State* S) {
        luaL_openlibs(S);
        return 0;
    });
    std::string path = ScriptWorkloadPath(*w);
    if (lua_pcall(L, 0, 0, 0) != 0 || !LoadScriptWorkload(L, path)) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    for (auto _ : state) {
        lua_getglobal(L, "run");
        double start = ScriptBenchCpuSeconds();
        if (lua_pcall(L, 0, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        state.SetIterationTime(ScriptBenchCpuSeconds() - start);
        lua_pop(L, 1);
    }
    lua_close(L);
}

// Runs run() `runs` times in one lua5.1 process and returns the os.clock() seconds of each run
// (empty on failure).
inline std::vector<double> RunStockWorkload(const ScriptWorkload& w, int runs) {
    std::vector<double> times;
    std::string driver = ScriptBenchFolder() + "/driver.lua";
    FILE* f = fopen(driver.c_str(), "wb");
    if (f == nullptr)
        return times;
    fprintf(f,
            "dofile(\"%s\")\nlocal times = {}\nfor i = 1, %d do\n  local t0 = os.clock()\n  run()\n"
            "  times[i] = os.clock() - t0\nend\nfor i = 1, %d do io.write(string.format(\"%%.6f\\n\", times[i])) end\n",
            ScriptWorkloadPath(w).c_str(), runs, runs);
    fclose(f);
    std::string command = "lua5.1 " + driver;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return times;
    double seconds;
    while (fscanf(p, "%lf", &seconds) == 1)
        times.push_back(seconds);
    if (pclose(p) != 0 || times.size() != static_cast<size_t>(runs))
        times.clear();
    return times;
}

inline void BM_ScriptAnchor(benchmark::State& state, const ScriptWorkload* w) {
    std::vector<double> times = RunStockWorkload(*w, static_cast<int>(state.max_iterations));
    if (times.empty()) {
        state.SkipWithError("lua5.1 failed (is the Debian package lua5.1 installed?)");
        return;
    }
    size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(times[i++]);
}

// Registers "<group>/<workload>/engine" and ".../anchor" for each workload, `runs` runs each, with
// the target engine/anchor <= 1.0.
inline void RegisterScriptWorkloads(const char* group, std::span<const ScriptWorkload> workloads, int runs) {
    for (const ScriptWorkload& w : workloads) {
        const std::string name = std::string(group) + "/" + w.mName;
        EngineVsAnchorReporter::Targets()[name] = "<= 1.0";
        benchmark::RegisterBenchmark((name + "/engine").c_str(), BM_ScriptEngine, &w)
            ->UseManualTime()
            ->Iterations(runs)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/anchor").c_str(), BM_ScriptAnchor, &w)
            ->UseManualTime()
            ->Iterations(runs)
            ->Unit(benchmark::kMillisecond);
    }
}
