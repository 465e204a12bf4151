#pragma once
// The lines of the table `make bench` ends with: when QV_BENCH_SUMMARY names a file (the Makefile sets
// it), the program appends "program<TAB>case<TAB>figure<TAB>aim<TAB>result<TAB>wall" to it, one line a
// bound, and scripts/bench_table.sh prints the file as one table. The figure is what the bound is on (a
// ratio, a counter, a share; "-" for a failed row); the result is JudgeBenchAim's
// (tests/common/BenchAim.h: the form of an aim), "unmeasured" when the run could not measure the
// figure, or "failed" when the case failed (why it failed stands in the aim's place). The wall field
// holds the timed ratio beside a row judged on instructions, and is empty elsewhere. A program
// counting instructions for another (QV_BENCH_COUNTING) writes no line.
#include "tests/common/BenchAim.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// A field of a summary line: tabs and line breaks (an error's text may hold them) become spaces.
inline std::string BenchSummaryField(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

inline void AppendBenchSummaryLine(const std::string& caseName, double figure, const std::string& aim,
                                   const std::string& result, double wallRatio = -1.0) {
    const char* path = std::getenv("QV_BENCH_SUMMARY");
    const char* counting = std::getenv("QV_BENCH_COUNTING");
    if (!path || !*path || (counting && *counting))
        return;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string program = n > 0 ? std::string(self, size_t(n)) : "?";
    program = program.substr(program.find_last_of('/') + 1);
    if (program.rfind("bench_", 0) == 0)
        program = program.substr(6);
    char figureText[32] = "-", wallText[32] = "";
    if (result != "failed")
        std::snprintf(figureText, sizeof(figureText), "%.4g", figure);
    if (wallRatio >= 0.0)
        std::snprintf(wallText, sizeof(wallText), "%.4g", wallRatio);
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\t%s\t%s\t%s\t%s\t%s\n", program.c_str(), BenchSummaryField(caseName).c_str(), figureText,
                     BenchSummaryField(aim).c_str(), result.c_str(), wallText);
        std::fclose(file);
    }
}

// A row of a case (tests/common/BenchCaseRows.h), judged or failed.
inline void AppendBenchSummaryRow(const BenchRow& row) {
    AppendBenchSummaryLine(row.mName, row.mValue, row.mAim, row.mResult, row.mWallRatio);
}

// A row judged by its aim, an aim of one bound on `figure` (or none).
inline void AppendBenchSummary(const std::string& caseName, double figure, const std::string& aim) {
    AppendBenchSummaryLine(caseName, figure, aim, JudgeBenchAim(figure, aim));
}
