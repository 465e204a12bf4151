#pragma once
// Shared main of the benchmark programs: every case is registered twice, as "<Case>/engine..." and
// "<Case>/anchor..." (same arguments after the part), and the program prints both times and the
// ratio engine / anchor after the usual table. On a busy machine pass --benchmark_repetitions=N:
// the fastest repetition of each side is compared. Each case's aim (Targets(), in the form of
// tests/common/BenchAim.h) gives the summary a line a bound: on the ratio, on a counter of the
// engine's run, or on instructions, counted after the table (InstructionCount.h). A run of neither
// side with an aim of its own (a budget share) is judged by its counters. A case a side of which
// stopped with an error (SkipWithError) or did not run gives one row, "failed", naming the side.
#include "BenchSummary.h"
#include "InstructionCount.h"
#include "tests/common/BenchCaseRows.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

class EngineVsAnchorReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            std::string name = r.benchmark_name();
            auto [it, fresh] = mRuns.try_emplace(name);
            if (fresh)
                mOrder.push_back(name);
            // A repetition that stopped with an error fails the case, whatever the others measured.
            if (r.error_occurred) {
                if (it->second.mError.empty())
                    it->second.mError = r.error_message.empty() ? "an error" : r.error_message;
                continue;
            }
            double ns = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                        benchmark::GetTimeUnitMultiplier(r.time_unit);
            // With --benchmark_repetitions, the fastest run stands for the case, with its counters.
            if (mMeasured.insert(name).second || ns < it->second.mNs) {
                it->second.mNs = ns;
                it->second.mCounters.clear();
                for (const auto& [counter, value] : r.counters)
                    it->second.mCounters[counter] = value.value;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-48s %14s %14s %8s  %s\n", "case", "engine ns", "anchor ns", "ratio", "target");
        std::vector<InstructionRow> counted;
        for (const std::string& name : mOrder) {
            const size_t engineAt = name.find("/engine");
            const size_t at = engineAt != std::string::npos ? engineAt : name.find("/anchor");
            if (at == std::string::npos) {
                // A run of neither side (a budget share, a latency) is judged by the counters its aim names.
                const std::string aim = AimForCase(name, Target(name.substr(0, name.find('/'))));
                for (const BenchRow& row : BenchLoneRunRows(name, mRuns[name], aim)) {
                    PrintRow(row.mName, row.mResult == "failed" ? "-" : "", row);
                    AppendBenchSummaryRow(row);
                }
                continue;
            }
            const std::string label = name.substr(0, at) + name.substr(at + 7);
            const std::string engineName = name.substr(0, at) + "/engine" + name.substr(at + 7);
            const std::string anchorName = name.substr(0, at) + "/anchor" + name.substr(at + 7);
            // A case is written at its engine's run, or at its anchor's when the engine did not run.
            if (engineAt == std::string::npos && mRuns.count(engineName))
                continue;
            const BenchRun* engine = FindRun(engineName);
            const BenchRun* anchor = FindRun(anchorName);
            const std::string target = AimForCase(label, Target(name.substr(0, at)));
            const std::vector<BenchRow> rows = BenchCaseRows(label, engine, anchor, target);
            if (rows.size() == 1 && rows[0].mResult == "failed")
                PrintRow(label, "-", rows[0]);
            else
                std::printf("%-48s %14.1f %14.1f %8.3f  %s\n", label.c_str(), engine->mNs, anchor->mNs,
                            engine->mNs / anchor->mNs, target.c_str());
            for (const BenchRow& row : rows) {
                if (row.mResult.empty())
                    counted.push_back({label, engineName, anchorName, row.mAim, row.mWallRatio});
                else
                    AppendBenchSummaryRow(row);
            }
        }
        const char* counting = std::getenv("QV_BENCH_COUNTING");
        if (!counted.empty() && !(counting && *counting))
            CountInstructions(counted);
    }

    static std::map<std::string, std::string>& Targets() {
        static std::map<std::string, std::string> targets;
        return targets;
    }

private:
    static std::string Target(const std::string& caseName) {
        auto it = Targets().find(caseName);
        return it == Targets().end() ? "" : it->second;
    }

    const BenchRun* FindRun(const std::string& name) const {
        auto it = mRuns.find(name);
        return it == mRuns.end() ? nullptr : &it->second;
    }

    // A line of the printed table that has no times: a failed case's, or a row of a run of neither side.
    static void PrintRow(const std::string& name, const char* times, const BenchRow& row) {
        if (row.mResult == "failed")
            std::printf("%-48s %14s %14s %8s  failed: %s\n", name.c_str(), times, times, "-", row.mAim.c_str());
        else
            std::printf("%-48s %14s %14s %8.4g  %s\n", name.c_str(), times, times, row.mValue, row.mAim.c_str());
    }

    std::map<std::string, BenchRun> mRuns;
    std::set<std::string> mMeasured; // the runs with a repetition that measured
    std::vector<std::string> mOrder;
};

// The program's arguments with five repetitions of each case, taken in turn with the other cases' (the
// fastest stands, so a busy spell of the machine falls on both sides of a ratio), and, when given, a
// least time in seconds per repetition (a flag rather than a per-case setting keeps the case names).
// Flags given on the command line come after these, so they still win.
inline std::vector<char*> WithInterleavedRepetitions(int argc, char** argv, const char* minSeconds = nullptr) {
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static std::string minTime;
    std::vector<char*> added{repetitions, interleave};
    if (minSeconds) {
        minTime = std::string("--benchmark_min_time=") + minSeconds;
        added.push_back(minTime.data());
    }
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), added.begin(), added.end());
    return args;
}

inline int RunEngineVsAnchor(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    EngineVsAnchorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
