#pragma once
// The lines of the table `make bench` ends with: when QV_BENCH_SUMMARY names a file (the Makefile sets
// it), the program appends "program<TAB>case<TAB>figure<TAB>aim<TAB>result" to it, one line a bound,
// and scripts/bench_table.sh prints the file as one table. The figure is what the bound is on (a
// ratio, a counter, a share); the result is JudgeBenchAim's (tests/common/BenchAim.h: the form of an
// aim), or "unmeasured" when the run could not measure the figure. A program counting instructions
// for another (QV_BENCH_COUNTING) writes no line.
#include "tests/common/BenchAim.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

inline void AppendBenchSummaryLine(const std::string& caseName, double figure, const std::string& aim,
                                   const std::string& result) {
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
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\t%s\t%.4g\t%s\t%s\n", program.c_str(), caseName.c_str(), figure, aim.c_str(),
                     result.c_str());
        std::fclose(file);
    }
}

// A row judged by its aim, an aim of one bound on `figure` (or none).
inline void AppendBenchSummary(const std::string& caseName, double figure, const std::string& aim) {
    AppendBenchSummaryLine(caseName, figure, aim, JudgeBenchAim(figure, aim));
}
