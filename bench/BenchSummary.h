#pragma once
// The line each benchmark case adds to the table `make bench` ends with: when QV_BENCH_SUMMARY names
// a file (the Makefile sets it), the program appends "program<TAB>case<TAB>ratio<TAB>aim<TAB>result"
// to it, and scripts/bench_table.sh prints the file as one table. The result is judged from the aim
// when it starts with one bound on the ratio ("<= 1.5x ...", ">= 1.0", "time <= 1.25 ..."): "met" or
// "missed" (what else the aim asks, such as allocation counts, is in the program's own output); any
// other aim (a budget, bounds per case) is "see note", and a case without an aim "no aim".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// "met", "missed", "see note" or "no aim" for the ratio under the aim (see above).
inline std::string JudgeBenchAim(double ratio, const std::string& aim) {
    if (aim.empty())
        return "no aim";
    std::string bound = aim;
    if (bound.rfind("time ", 0) == 0)
        bound = bound.substr(5);
    const bool atMost = bound.rfind("<=", 0) == 0;
    const bool atLeast = bound.rfind(">=", 0) == 0;
    if (!atMost && !atLeast)
        return "see note";
    char* end = nullptr;
    const double limit = std::strtod(bound.c_str() + 2, &end);
    if (end == bound.c_str() + 2)
        return "see note";
    // A list of bounds for different cases ("<= 1.2 (1 thread), <= 4 (4 threads)") is not judged.
    const size_t comma = bound.find(',');
    if (comma != std::string::npos &&
        (bound.find("<=", comma) != std::string::npos || bound.find(">=", comma) != std::string::npos))
        return "see note";
    const bool met = atMost ? ratio <= limit : ratio >= limit;
    return met ? "met" : "missed";
}

inline void AppendBenchSummary(const std::string& caseName, double ratio, const std::string& aim) {
    const char* path = std::getenv("QV_BENCH_SUMMARY");
    if (!path || !*path)
        return;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string program = n > 0 ? std::string(self, size_t(n)) : "?";
    program = program.substr(program.find_last_of('/') + 1);
    if (program.rfind("bench_", 0) == 0)
        program = program.substr(6);
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\t%s\t%.3f\t%s\t%s\n", program.c_str(), caseName.c_str(), ratio, aim.c_str(),
                     JudgeBenchAim(ratio, aim).c_str());
        std::fclose(file);
    }
}
