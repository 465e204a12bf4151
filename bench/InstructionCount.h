#pragma once
// Instruction counts of single cases under valgrind's callgrind, for the aims on instructions
// ("instructions <= 1.3x": a figure that other load on the machine does not move). After its timed
// table, the program runs itself once a side of each such case under callgrind, with a filter for that
// one case and two repetitions (QV_BENCH_COUNTING set, so that the copy counts nothing itself), and
// reads the profile's dumps: callgrind dumps after StartKeepRunning and before FinishKeepRunning, so
// the last dump before a finish holds the timed loop of the last run, whose iteration count the copy
// writes to its JSON output. The second repetition keeps what the process does once (a first
// buffer's growth, a first shader) out of the count of a case slow enough to run one iteration.
// Work a loop does between PauseMeasuring and ResumeMeasuring is left out of the count as it is of
// the time. Valgrind runs one thread at a time; its fair scheduler hands the turn round in order, where
// the default lets a thread that spins waiting for the others (a queue's drain loop) keep it and fill
// the count with its spinning (30x the work of the pushes it waits for, and a half-hour run).
// A row shows the timed ratio beside the count (reported, not judged). A side whose copy stopped or
// whose case reported an error fails the case's row; one that counted nothing (0, or no timed loop)
// leaves it "unmeasured". QV_BENCH_JOBS sets how many copies run at once (default half the cores);
// QV_BENCH_INSTRUCTIONS=0 skips the counts (their rows say "unmeasured").
#include "BenchSummary.h"
#include "ChildProcessTiming.h"
#include "tests/common/BenchCaseRows.h"
#include "tests/common/FileBytes.h"

#include <benchmark/benchmark.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QV_TOGGLE_INSTRUCTION_COUNT() CALLGRIND_TOGGLE_COLLECT
#else
#define QV_TOGGLE_INSTRUCTION_COUNT()
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// Pauses the clock and, under callgrind, the count: for work of the loop that is not the case's.
inline void PauseMeasuring(benchmark::State& state) {
    QV_TOGGLE_INSTRUCTION_COUNT();
    state.PauseTiming();
}

inline void ResumeMeasuring(benchmark::State& state) {
    state.ResumeTiming();
    QV_TOGGLE_INSTRUCTION_COUNT();
}

// A case with an aim on instructions: its row's name, the benchmarks of its two sides, the bound, and
// the timed ratio, shown beside the count (reported, not judged).
struct InstructionRow {
    std::string mLabel;
    std::string mEngine;
    std::string mAnchor;
    std::string mAim;
    double mWallRatio = -1.0;
};

// The benchmark's name as a filter that matches it alone.
inline std::string ExactBenchmarkFilter(const std::string& name) {
    std::string filter = "^";
    for (char c : name) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            filter += '\\';
        filter += c;
    }
    return filter + "$";
}

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path.string());
    return std::string(bytes.begin(), bytes.end());
}

// Instructions per iteration of one benchmark of this program, counted in a copy run under callgrind.
inline InstructionCount InstructionsPerIteration(const std::string& benchmark) {
    InstructionCount count;
    std::string& error = count.mWhy;
    char pattern[] = "/tmp/qv_bench_callgrind_XXXXXX";
    if (!mkdtemp(pattern)) {
        error = "no temporary folder";
        return count;
    }
    const std::filesystem::path dir = pattern;
    std::error_code ignored;
    const std::vector<std::string> argv = {"env",
                                           "QV_BENCH_COUNTING=1",
                                           "valgrind",
                                           "-q",
                                           "--tool=callgrind",
                                           "--fair-sched=yes",
                                           "--callgrind-out-file=" + (dir / "callgrind.out").string(),
                                           "--dump-after=*StartKeepRunning*",
                                           "--dump-before=*FinishKeepRunning*",
                                           std::filesystem::read_symlink("/proc/self/exe", ignored).string(),
                                           "--benchmark_filter=" + ExactBenchmarkFilter(benchmark),
                                           "--benchmark_repetitions=2",
                                           "--benchmark_enable_random_interleaving=false",
                                           "--benchmark_min_time=0.2",
                                           "--benchmark_out=" + (dir / "run.json").string(),
                                           "--benchmark_out_format=json"};
    const ChildRun run = RunChild(argv, true);
    CallgrindPart last;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        if (entry.path().filename().string().rfind("callgrind.out", 0) != 0)
            continue;
        const CallgrindPart part = ReadCallgrindPart(ReadWholeFile(entry.path()));
        if (part.mTimedLoop && part.mPart > last.mPart)
            last = part;
    }
    const std::string json = ReadWholeFile(dir / "run.json");
    std::filesystem::remove_all(dir, ignored);
    const double iterations = IterationsOfLastRun(json);
    if (!run.mOk) {
        // The copy's last line of output says where it stopped.
        const size_t end = run.mOutput.find_last_not_of('\n');
        count.mbFailed = true;
        error = "the run under callgrind failed";
        if (end != std::string::npos) {
            const size_t newline = run.mOutput.rfind('\n', end);
            const size_t from = newline == std::string::npos ? 0 : newline + 1;
            error += ": " + run.mOutput.substr(from, end + 1 - from);
        }
    } else if (json.find("\"error_occurred\": true") != std::string::npos) {
        count.mbFailed = true;
        error = "the case reported an error";
    } else if (last.mPart < 0 || iterations <= 0.0) {
        error = "no timed loop in the profile";
    } else {
        count.mPerIteration = last.mInstructions / iterations;
    }
    return count;
}

// Counts both sides of each row, a few copies at once, prints them and writes the rows.
inline void CountInstructions(const std::vector<InstructionRow>& rows) {
    const char* wanted = std::getenv("QV_BENCH_INSTRUCTIONS");
    std::string skipped;
    if (wanted && std::string(wanted) == "0")
        skipped = "QV_BENCH_INSTRUCTIONS=0";
    else if (!RunChild({"valgrind", "--version"}, true).mOk)
        skipped = "valgrind is not installed";
    if (!skipped.empty()) {
        std::printf("\ninstructions not counted: %s\n", skipped.c_str());
        for (const InstructionRow& row : rows)
            AppendBenchSummaryLine(row.mLabel + " instructions", 0.0, row.mAim, "unmeasured", row.mWallRatio);
        return;
    }
    std::vector<std::string> names;
    for (const InstructionRow& row : rows)
        names.insert(names.end(), {row.mEngine, row.mAnchor});
    std::vector<InstructionCount> counts(names.size());
    const char* jobsText = std::getenv("QV_BENCH_JOBS");
    const int cores = int(std::thread::hardware_concurrency());
    const int jobs = std::max(1, jobsText && std::atoi(jobsText) > 0 ? std::atoi(jobsText) : cores / 2);
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < jobs; ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < names.size(); i = next++)
                counts[i] = InstructionsPerIteration(names[i]);
        });
    for (std::thread& worker : workers)
        worker.join();
    std::printf("\n%-48s %14s %14s %8s %8s  %s\n", "instructions per iteration (callgrind)", "engine", "anchor",
                "ratio", "wall", "target");
    for (size_t r = 0; r < rows.size(); ++r) {
        const InstructionCount &engine = counts[2 * r], &anchor = counts[2 * r + 1];
        const BenchRow row = InstructionCountRow(rows[r].mLabel, engine, anchor, rows[r].mAim, rows[r].mWallRatio);
        if (row.mResult == "failed" || row.mResult == "unmeasured") {
            const InstructionCount& lacking = engine.mbFailed || engine.mPerIteration <= 0.0 ? engine : anchor;
            std::printf("%-48s %14s %14s %8s %8.3f  %s: %s\n", rows[r].mLabel.c_str(), "-", "-", "-", row.mWallRatio,
                        row.mResult.c_str(), lacking.mWhy.empty() ? "no instructions counted" : lacking.mWhy.c_str());
        } else {
            std::printf("%-48s %14.0f %14.0f %8.3f %8.3f  %s\n", rows[r].mLabel.c_str(), engine.mPerIteration,
                        anchor.mPerIteration, row.mValue, row.mWallRatio, rows[r].mAim.c_str());
        }
        AppendBenchSummaryRow(row);
    }
}
