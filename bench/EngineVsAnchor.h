#pragma once
// Shared main of the benchmark programs: every case is registered twice, as "<Case>/engine..." and
// "<Case>/anchor..." (same arguments after the part), and the program prints both times and the
// ratio engine / anchor after the usual table. On a busy machine pass --benchmark_repetitions=N:
// the fastest repetition of each side is compared.
#include "BenchSummary.h"

#include <benchmark/benchmark.h>

#include <cstdio>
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
            auto it = mTimes.find(name);
            if (it == mTimes.end()) {
                mOrder.push_back(name);
                mTimes[name] = ns;
            } else if (ns < it->second) {
                it->second = ns; // with --benchmark_repetitions, the fastest run stands for the case
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-48s %14s %14s %8s  %s\n", "case", "engine ns", "anchor ns", "ratio", "target");
        for (const std::string& name : mOrder) {
            size_t at = name.find("/engine");
            if (at == std::string::npos)
                continue;
            std::string anchor = name.substr(0, at) + "/anchor" + name.substr(at + 7);
            auto it = mTimes.find(anchor);
            if (it == mTimes.end())
                continue;
            std::string label = name.substr(0, at) + name.substr(at + 7);
            const std::string target = AimForCase(label, Target(name.substr(0, at)));
            std::printf("%-48s %14.1f %14.1f %8.3f  %s\n", label.c_str(), mTimes[name], it->second,
                        mTimes[name] / it->second, target.c_str());
            AppendBenchSummary(label, mTimes[name] / it->second, target);
        }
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

    std::map<std::string, double> mTimes;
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
