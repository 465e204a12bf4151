#pragma once
// The rows a benchmark program's cases give the table `make bench` ends with: bench/EngineVsAnchor.h
// pairs each case's two sides ("<Case>/engine...", "<Case>/anchor...") and hands their runs here,
// bench/InstructionCount.h hands the instructions counted under callgrind. The aims and their judge
// are BenchAim.h's.
#include "BenchAim.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// A side of a case as the reporter kept it: the fastest repetition's time and counters, or the error a
// repetition stopped with.
struct BenchRun {
    double mNs = 0.0;
    std::map<std::string, double> mCounters;
    std::string mError; // "" when every repetition measured
};

// The row of a case or a program that failed: no figure, and why in place of the aim.
inline BenchRow BenchFailedRow(const std::string& name, const std::string& why) {
    return {name, "time", 0.0, why, "failed"};
}

// The rows of a case from its sides' runs (null: the side did not run): BenchAimRows over the ratio of
// the times, or one "failed" row naming the first side that did not run or stopped with an error.
inline std::vector<BenchRow> BenchCaseRows(const std::string& name, const BenchRun* engine, const BenchRun* anchor,
                                           const std::string& aim) {
    const std::pair<const char*, const BenchRun*> sides[] = {{"engine", engine}, {"anchor", anchor}};
    for (const auto& [side, run] : sides) {
        if (!run)
            return {BenchFailedRow(name, std::string("the ") + side + " side did not run")};
        if (!run->mError.empty())
            return {BenchFailedRow(name, std::string("the ") + side + " side failed: " + run->mError)};
    }
    return BenchAimRows(name, engine->mNs / anchor->mNs, engine->mCounters, aim);
}

// The rows of a run of neither side (a budget share, a latency), judged by the counters its aim names;
// none for a run without an aim, one "failed" row for a run that stopped with an error.
inline std::vector<BenchRow> BenchLoneRunRows(const std::string& name, const BenchRun& run, const std::string& aim) {
    if (!run.mError.empty())
        return {BenchFailedRow(name, "the run failed: " + run.mError)};
    if (aim.empty())
        return {};
    return BenchAimRows(name, -1.0, run.mCounters, aim);
}

// A side's instructions per iteration, counted under callgrind, or why there is none.
struct InstructionCount {
    double mPerIteration = -1.0; // below 0: no count
    std::string mWhy;
    bool mbFailed = false; // the copy under callgrind stopped, or the case reported an error
};

// The row of a case's instructions, named after the case, with the timed ratio beside it: the ratio of
// the two counts under the aim; "failed" when a side's copy failed (why in place of the aim);
// "unmeasured" when a side counted nothing (no count, or 0).
inline BenchRow InstructionCountRow(const std::string& name, const InstructionCount& engine,
                                    const InstructionCount& anchor, const std::string& aim, double wallRatio) {
    BenchRow row{name + " instructions", "instructions", 0.0, aim, "unmeasured"};
    row.mWallRatio = wallRatio;
    const std::pair<const char*, const InstructionCount*> sides[] = {{"engine", &engine}, {"anchor", &anchor}};
    for (const auto& [side, count] : sides) {
        if (count->mbFailed) {
            row.mAim = std::string("the ") + side + " side's count failed: " + count->mWhy;
            row.mResult = "failed";
            return row;
        }
    }
    if (engine.mPerIteration <= 0.0 || anchor.mPerIteration <= 0.0)
        return row;
    row.mValue = engine.mPerIteration / anchor.mPerIteration;
    row.mResult = JudgeBenchAim(row.mValue, aim);
    return row;
}
