// The script machine (tools/vmrun, which allocates through the game's own
// script allocator, script/ScriptMemory.h) against stock lua5.1 on the
// scripts in bench/scripts/, both run as child processes and timed the same
// way: user plus system CPU time from wait4, the fastest of 7 runs taken in
// turns with the other interpreter, minus that interpreter's time on an empty
// script. Outputs (a checksum) must match. Also times vmrun built without the
// instruction guard (best of 5), and compile speed on a generated ~5 MB
// source (vmrun -p against luac5.1 -p). With --callgrind, also counts the
// instructions each interpreter executes on each script under valgrind's
// callgrind (minus its count on the empty script) and prints their ratio: a
// figure that other load on the machine does not move.

#include "BenchSummary.h"
#include "ChildProcessTiming.h"
#include "tests/common/BenchCaseRows.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// An absolute path from the build: __FILE__ is relative to the build folder under ccache's base
// folder, which would tie the program to one working folder.
const std::string kScriptDir = QV_BENCH_SCRIPT_DIR;

struct Interpreter {
    std::string mName;
    std::vector<std::string> mCommand; // script path appended
    double mEmpty = -1;
};

std::map<std::string, Interpreter>& Interpreters() {
    static std::map<std::string, Interpreter> all = {
        {"ours", {"ours", {SelfDir() + "/../tools/vmrun"}}},
        {"noguard", {"noguard", {SelfDir() + "/../tools/vmrun_noguard"}}},
        {"stock", {"stock", {"lua5.1"}}},
    };
    return all;
}

std::map<std::string, std::map<std::string, double>> gTimes; // script -> interpreter -> seconds
std::map<std::string, std::string> gOutputs;
std::map<std::string, std::string> gFailures; // script (or "compile-5MB") -> why a side failed

// Stops the benchmark with the failure, kept for the summary's failed row.
void Fail(benchmark::State& state, const std::string& script, const std::string& why) {
    gFailures.try_emplace(script, why);
    state.SkipWithError(why.c_str());
}

double EmptyTime(Interpreter& in) {
    if (in.mEmpty < 0) {
        std::vector<std::string> argv = in.mCommand;
        argv.push_back(kScriptDir + "/empty.lua");
        in.mEmpty = BestChildRun(argv, 5, true).mCpuSeconds;
    }
    return in.mEmpty;
}

// Stock and ours run in turns on a script, each keeping its fastest run: a burst of other load on
// the machine then falls on both sides alike instead of on one interpreter's runs.
constexpr int kPairedRounds = 7;
std::map<std::string, std::map<std::string, ChildRun>> gPairedRuns; // script -> interpreter -> fastest

ChildRun PairedRun(const std::string& script, const std::string& interp) {
    auto& runs = gPairedRuns[script];
    if (runs.empty()) {
        const char* order[2] = {"stock", "ours"};
        for (int round = 0; round < kPairedRounds; round++) {
            for (int side = 0; side < 2; side++) {
                const char* name = order[(round + side) % 2];
                std::vector<std::string> argv = Interpreters()[name].mCommand;
                argv.push_back(kScriptDir + "/" + script + ".lua");
                ChildRun r = RunChild(argv, true);
                ChildRun& best = runs[name];
                if (!best.mOk && best.mCpuSeconds >= 0)
                    continue; // failed before: keep the failure
                if (!r.mOk || best.mCpuSeconds < 0 || r.mCpuSeconds < best.mCpuSeconds)
                    best = r;
            }
        }
    }
    return runs[interp];
}

void BM_Script(benchmark::State& state, std::string script, std::string interp) {
    Interpreter& in = Interpreters()[interp];
    std::vector<std::string> argv = in.mCommand;
    argv.push_back(kScriptDir + "/" + script + ".lua");
    for (auto _ : state) {
        ChildRun r = interp == "noguard" ? BestChildRun(argv, 5, true) : PairedRun(script, interp);
        if (!r.mOk) {
            Fail(state, script, interp + " failed on " + script);
            return;
        }
        auto it = gOutputs.find(script);
        if (it == gOutputs.end()) {
            gOutputs[script] = r.mOutput;
        } else if (it->second != r.mOutput) {
            Fail(state, script, "checksum differs: " + interp + " printed " + r.mOutput);
            return;
        }
        double t = r.mCpuSeconds - EmptyTime(in);
        if (t < 1e-6)
            t = 1e-6;
        gTimes[script][interp] = t;
        state.SetIterationTime(t);
    }
}

std::string GenerateSource() {
    std::string path = "/tmp/vm_vs_stock_compile.lua";
    std::ofstream out(path);
    int i = 0;
    size_t bytes = 0;
    while (bytes < 5u * 1024 * 1024) {
        std::string f = "function f" + std::to_string(i) + "(a, b, c)\n  local t = {a, b, c, x = " + std::to_string(i) +
                        ", name = \"n" + std::to_string(i) +
                        "\"}\n  if a < b then return t.x + a * 2 elseif b then return c .. \"s\" end\n"
                        "  for k = 1, 10 do t[k] = k + a end\n  return t\nend\n";
        out << f;
        bytes += f.size();
        if (++i % 150 == 0)
            out << "do end\n";
    }
    return path;
}

void BM_Compile(benchmark::State& state, std::string interp) {
    static std::string source = GenerateSource();
    std::vector<std::string> argv;
    if (interp == "ours")
        argv = {SelfDir() + "/../tools/vmrun", "-p", source};
    else
        argv = {"luac5.1", "-p", source};
    for (auto _ : state) {
        ChildRun r = BestChildRun(argv, 5, true);
        if (!r.mOk) {
            Fail(state, "compile-5MB", interp + " failed to compile the generated source");
            return;
        }
        gTimes["compile-5MB"][interp] = r.mCpuSeconds;
        state.SetIterationTime(r.mCpuSeconds);
    }
}

const char* const kScripts[] = {
    "fib",     "loops",     "table_int",       "table_str",    "strings",        "closures",
    "methods", "oop_sim",   "backtrack",       "scheduler",    "graph",          "trees",
    "json",    "frame_mix", "objects",         "string_build", "deep_recursion", "closure_loop",
    "rehash",  "loop_nest", "loop_nest_large", "relax_large"};

// Every script at least 1.2 times as fast as stock, and 1.8 on the geometric mean. Measured on one
// pinned core of a machine whose other cores were busy, 7 paired runs each: this code gave a timed
// mean of 1.99 (an earlier state of it, with the same instruction ratio but for json, 1.92), the
// lowest scripts being table_int (1.56 both times), graph (1.58, 1.57), json (1.56; 1.22 in the
// earlier run, its side swinging most under load), loop_nest (1.63, 1.72) and closures (1.72,
// 1.77); closure_loop gave 1.08 in the earlier run, under a burst that fell on our side only (0.18 s
// there against 0.12 s here, at the same instruction count). The instruction ratio, which that load
// does not move, is 1.86 (json lowest at 1.57, closures 1.71, backtrack 1.71, loops 1.72,
// closure_loop 1.72). Their profiles: closures and loops are the interpreter alone, waiting on `%`
// (a single-precision divide, then the floor and the product in double, so results match the other
// paths exactly) and on call set-up and return; backtrack and json spend 5 to 8 per cent in the `#`
// border (its probes, as many as the array's size has bits, each an independent load), json a
// further 5 per cent interning new strings (the bucket and chain loads miss the cache) and a tenth
// in the pattern matcher; closure_loop a fifth in the collector's sweep and marking and a tenth in
// the allocator's class lists. In the loop-nesting analysis the interpreter is half the
// instructions; the most of the rest go on new keys and rehashes of the node sets (a sixth), the
// allocator's class lists (one in 27) and the collector's marking.
//
// loop_nest_large is that analysis written as objects (class metatables, method calls) and scaled
// until over 90 MB stay live (66,710 blocks: 41 MB of graph, 52 MB of a pass's tables); the heap
// grows to some 230 MB as the collector walks it, 70,000 pages for either interpreter. Before the
// changes below it ran at 1.18 to 1.40 (1.19 and 1.40 in whole runs, 1.31, 1.32 and 1.18 alone; the
// run that also counted gave 4.24 G instructions against stock's 7.40 G, a ratio of 1.74): half the
// instructions, yet barely faster. The loss was not in the caches: simulated (48 KB first level,
// 32 MB last level), ours missed less than stock (28.3 M first-level and 18.3 M last-level data
// misses against 33.9 M and 19.4 M), and a simulated TLB said the same (at three times the size).
// It was in pages first written: 69,600 faults against stock's 70,100, and on this machine (a
// virtual one) a page's first write costs 15 to 25 microseconds (a probe that only writes fresh
// pages), about half of it charged as user time to the store that takes the fault. So some 1.2 s of
// ours' 2.7 s (user plus system) went on faults, as much as stock's. A fault profile put a third in
// new tables' records (fresh class slabs), a third in the C heap's top as it carved the blocks past
// the 3 MB region (mostly 320-byte node vectors of 5- to 8-field objects, 73 MB of them at the
// peak), a quarter in node vectors in slabs, and the rest in array parts and copies. Three changes:
// a table record is 64 bytes (its small fields moved into the object header's spare bytes), no
// longer 72 in an 80-byte class, and 1.24 million records are live at the peak (20 MB); fresh
// script memory has its pages mapped in one request (class slabs when taken, heap blocks where
// the C heap grows for them), which brings a page to 8 or 9 microseconds; and with the region full, blocks of up to
// 1280 bytes come from classes instead of the C heap (no mutex, and mapped slabs). Faults taken one
// at a time went from 69,600 to 7,000 (the rest mapped in bulk), instructions to 4.02 G (ratio
// 1.84: the engine heap's lock and usable-size calls are gone), data misses to 26.5 M and 16.6 M.
// Timed: 1.61, 1.65 and 1.41 in whole runs (the last with a build on the other cores), 1.66, 1.64
// and 1.62 alone, taken in turns with the runs before. The other scripts' instruction counts moved
// by 0.3 per cent at most, but for strings (5.8 per cent fewer).
//
// relax_large stands for a large-heap graph analysis whose cost is the collector: 50,000 nodes and
// 250,000 weighted edges (small tables with class metatables, 55 MB) stay live while 24 rounds of
// shortest-path relaxation make a four-field offer object per edge and drop it, but for the last
// offer that improved each node, which stays (so the survivors lie scattered among freed blocks).
// Either interpreter runs 20 full cycles over the live graph (counted with a finalizer that re-arms
// itself; the script fails below 12), stock in 30.8 G instructions, ours in 16.8 G (1.84). It does
// not reproduce the workload it stands for in time, which ran at 0.96 to 1.15: on this machine (a
// virtual AMD EPYC) it ran at 1.79 to 2.07 before the change below. It does in the profile: a time
// profile of ours (perf record -e cpu-clock, Release build, pinned; four runs) gave the sweep 20 to
// 24 per cent (SingleStep, where it is inlined, 18 to 22; SweepList 1.5 to 2), PropagateMark 21 to
// 22, VmExecute 28 to 30, SetNodeVector 6.5, ScriptAllocator 5 to 6.5, VmTableNew 3. The sweep
// waited on each object's header in turn (nine tenths of its samples on that load): the next object
// of the root list is known only once the last one is read, and the objects lie all over the heap.
// New objects now go on eight root lists in turn, and the sweep takes one object of each list a
// round, asking for the next object's line as it leaves a list, so the lists' misses wait together.
// After: SingleStep 5 to 7 (the sweep), PropagateMark 27 to 29, VmExecute 37 to 38, ScriptAllocator
// 6, SetNodeVector 4.5 to 5. Taken in turns, best of three, pinned: 3.67 s before and 2.99 s after
// (a first form of the change, which timed the same as this one), and in a slower hour of the
// machine 4.93 s and 4.33 s against stock's 9.90 s. Whole runs, every script: before 1.79 and 2.07
// for this row (means 1.78 and 2.02, the first beside another run), after 2.21 and 2.39 (means 1.74
// and 1.99, the same way); the swings in the other rows are the machine's (closures, the lowest,
// 1.08 to 1.33 either side). Instructions: this row 0.9 per cent more (16.9 G); closure_loop 3.7
// per cent more (a small heap swept 720 times: the rounds' bookkeeping is not hidden behind misses
// there); strings and string_build 2.8 and 3.2 per cent more, from the collector's pacing (growing
// the state record by 128 bytes, with one list, moves strings by 6 per cent); trees 1.5; the rest
// 0.9 at most. Tried and left: asking for the headers that a table's values refer to ahead of
// marking them, and for a table's parts as it turns gray (no change in time; marking waits on the
// record, its node vector and each referent in turn); and the C heap's huge pages for script memory
// (its own setting: this row 3.09 s to 2.69 s), which wants the class slabs carved from 2
// MB-aligned chunks, an allocator change.
constexpr const char* kEachAim = ">= 1.2";
constexpr const char* kMeanAim = ">= 1.8";

std::map<std::string, std::map<std::string, double>> gInstructions; // script -> interpreter -> count

// The instructions one run executes under callgrind; a negative count when the run fails.
double CallgrindCount(const std::vector<std::string>& command, const std::string& script, int job) {
    std::string out = "/tmp/vm_vs_stock_callgrind_" + std::to_string(getpid()) + "_" + std::to_string(job);
    std::vector<std::string> argv = {"valgrind", "-q", "--tool=callgrind", "--callgrind-out-file=" + out};
    argv.insert(argv.end(), command.begin(), command.end());
    argv.push_back(kScriptDir + "/" + script + ".lua");
    ChildRun r = RunChild(argv, false);
    double count = -1;
    std::ifstream in(out);
    std::string line;
    while (r.mOk && std::getline(in, line))
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
            count = std::atof(line.c_str() + line.find(':') + 1);
    unlink(out.c_str());
    return count;
}

// Runs every script and the empty one under callgrind for ours and stock, four at a time.
void CountInstructions() {
    struct Job {
        std::string mScript, mInterp;
    };
    std::vector<Job> jobs;
    std::vector<std::string> scripts(std::begin(kScripts), std::end(kScripts));
    scripts.push_back("empty");
    for (const std::string& s : scripts)
        for (const char* in : {"stock", "ours"})
            jobs.push_back({s, in});
    std::mutex lock;
    size_t nextJob = 0;
    auto worker = [&] {
        for (;;) {
            size_t j;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (nextJob == jobs.size())
                    return;
                j = nextJob++;
            }
            double n =
                CallgrindCount(Interpreters().at(jobs[j].mInterp).mCommand, jobs[j].mScript, static_cast<int>(j));
            std::lock_guard<std::mutex> hold(lock);
            if (n >= 0)
                gInstructions[jobs[j].mScript][jobs[j].mInterp] = n;
            else
                fprintf(stderr, "callgrind failed: %s on %s\n", jobs[j].mInterp.c_str(), jobs[j].mScript.c_str());
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; w++)
        workers.emplace_back(worker);
    for (std::thread& t : workers)
        t.join();
}

// Instructions of `interp` on `script` beyond its start-up; NAN when not counted.
double NetInstructions(const std::string& script, const std::string& interp) {
    auto& s = gInstructions[script];
    auto& e = gInstructions["empty"];
    if (!s.count(interp) || !e.count(interp))
        return NAN;
    return s[interp] - e[interp];
}

void PrintSummary() {
    printf("\n%-12s %10s %10s %10s %10s %10s %12s %12s %10s\n", "script", "stock s", "ours s", "noguard s",
           "stock/ours", "guard cost", "stock Ir", "ours Ir", "Ir ratio");
    double logSum = 0, logSumIr = 0;
    int count = 0, countIr = 0;
    for (const char* s : kScripts) {
        auto& t = gTimes[s];
        if (gFailures.count(s) || !t.count("ours") || !t.count("stock"))
            continue;
        double ratio = t["stock"] / t["ours"];
        double guard = t.count("noguard") ? (t["ours"] / t["noguard"] - 1) * 100 : NAN;
        double stockIr = NetInstructions(s, "stock"), oursIr = NetInstructions(s, "ours");
        printf("%-12s %10.4f %10.4f %10.4f %10.3f %9.1f%% %12.0f %12.0f %10.3f\n", s, t["stock"], t["ours"],
               t.count("noguard") ? t["noguard"] : NAN, ratio, guard, stockIr, oursIr, stockIr / oursIr);
        AppendBenchSummary(std::string(s) + " stock/ours", ratio, kEachAim);
        logSum += std::log(ratio);
        count++;
        if (stockIr > 0 && oursIr > 0) {
            logSumIr += std::log(stockIr / oursIr);
            countIr++;
        }
    }
    // A script a side failed on is a failed row, and leaves the mean unjudged.
    for (const auto& [script, why] : gFailures) {
        printf("%-12s failed: %s\n", script.c_str(), why.c_str());
        AppendBenchSummaryRow(
            BenchFailedRow(script == "compile-5MB" ? "compile 5 MB stock/ours" : script + " stock/ours", why));
    }
    if (count > 0 && gFailures.empty()) {
        printf("geometric mean stock/ours: %.3f (target: %s each, %s mean)\n", std::exp(logSum / count), kEachAim,
               kMeanAim);
        AppendBenchSummary("geometric mean stock/ours", std::exp(logSum / count), kMeanAim);
    }
    if (countIr > 0)
        printf("geometric mean of instruction ratios: %.3f over %d scripts\n", std::exp(logSumIr / countIr), countIr);
    auto& c = gTimes["compile-5MB"];
    if (!gFailures.count("compile-5MB") && c.count("ours") && c.count("stock")) {
        printf("compile 5 MB: luac5.1 -p %.4f s, vmrun -p %.4f s, ratio %.3f (target >= 1.0)\n", c["stock"], c["ours"],
               c["stock"] / c["ours"]);
        AppendBenchSummary("compile 5 MB stock/ours", c["stock"] / c["ours"], ">= 1.0");
    }
}

} // namespace

int main(int argc, char** argv) {
    bool callgrind = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--callgrind") == 0) {
            callgrind = true;
            for (int j = i; j + 1 < argc; j++)
                argv[j] = argv[j + 1];
            argc--;
            break;
        }
    }
    for (const char* s : kScripts) {
        for (const char* in : {"stock", "ours", "noguard"}) {
            benchmark::RegisterBenchmark((std::string("vm_vs_stock/") + s + "/" + in).c_str(), BM_Script,
                                         std::string(s), std::string(in))
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const char* in : {"stock", "ours"}) {
        benchmark::RegisterBenchmark((std::string("vm_vs_stock/compile/") + in).c_str(), BM_Compile, std::string(in))
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (callgrind)
        CountInstructions();
    PrintSummary();
    return 0;
}
