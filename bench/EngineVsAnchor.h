#pragma once
// Shared main of the benchmark programs: every case is registered twice, as "<Case>/engine..." and
// "<Case>/anchor..." (same arguments after the part), and the program prints both times and the
// ratio engine / anchor after the usual table. On a busy machine pass --benchmark_repetitions=N:
// the fastest repetition of each side is compared. Each case's aim (Targets(), in the form of
// tests/common/BenchAim.h) gives the summary a line a bound: on the ratio, on a counter of the
// engine's run, or on instructions, counted after the table (InstructionCount.h). A run of neither
// side with an aim of its own (a budget share) is judged by its counters.
#include "BenchSummary.h"
#include "InstructionCount.h"
#include "tests/common/BenchCaseRows.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

class EngineVsAnchorReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            std::string name = r.benchmark_name();
            double ns = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                        benchmark::GetTimeUnitMultiplier(r.time_unit);
            auto [it, fresh] = mRuns.try_emplace(name);
            if (fresh)
                mOrder.push_back(name);
            // With --benchmark_repetitions, the fastest run stands for the case, with its counters.
            if (fresh || ns < it->second.mNs) {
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
            size_t at = name.find("/engine");
            if (at == std::string::npos) {
                // A run of neither side (a budget share, a latency) is judged by the counters its aim names.
                if (name.find("/anchor") == std::string::npos)
                    WriteRows(
                        BenchLoneRunRows(name, mRuns[name], AimForCase(name, Target(name.substr(0, name.find('/'))))),
                        name, "", "", counted);
                continue;
            }
            const std::string anchorName = name.substr(0, at) + "/anchor" + name.substr(at + 7);
            auto it = mRuns.find(anchorName);
            const BenchRun* anchor = it == mRuns.end() ? nullptr : &it->second;
            const std::string label = name.substr(0, at) + name.substr(at + 7);
            const std::string target = AimForCase(label, Target(name.substr(0, at)));
            const std::vector<BenchRow> rows = BenchCaseRows(label, &mRuns[name], anchor, target);
            if (!rows.empty())
                std::printf("%-48s %14.1f %14.1f %8.3f  %s\n", label.c_str(), mRuns[name].mNs, anchor->mNs,
                            mRuns[name].mNs / anchor->mNs, target.c_str());
            WriteRows(rows, label, name, anchorName, counted);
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

    // Writes a case's rows and keeps those on instructions for counting; a run of neither side
    // (no `engine`) prints its rows.
    static void WriteRows(const std::vector<BenchRow>& rows, const std::string& label, const std::string& engine,
                          const std::string& anchor, std::vector<InstructionRow>& counted) {
        for (const BenchRow& row : rows) {
            if (row.mResult.empty())
                counted.push_back({label, engine, anchor, row.mAim});
            else
                AppendBenchSummaryLine(row.mName, row.mValue, row.mAim, row.mResult);
            if (engine.empty())
                std::printf("%-48s %14s %14s %8.4g  %s\n", row.mName.c_str(), "", "", row.mValue, row.mAim.c_str());
        }
    }

    std::map<std::string, BenchRun> mRuns;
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
