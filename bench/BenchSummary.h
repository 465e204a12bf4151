#pragma once
// The line each benchmark case adds to the table `make bench` ends with: when QV_BENCH_SUMMARY names
// a file (the Makefile sets it), the program appends "program<TAB>case<TAB>ratio<TAB>aim<TAB>result"
// to it, and scripts/bench_table.sh prints the file as one table. The result is judged from the aim
// when it starts with one bound on the ratio ("<= 1.5x ...", ">= 1.0", "< 1.0", "time <= 1.25 ..."),
// or, for a case run on N threads, from the bound naming N threads (AimForCase): "met" or
// "missed" (what else the aim asks, such as allocation counts, is in the program's own output); any
// other aim (a budget, bounds per case) is "see note", and a case without an aim "no aim".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

// "met", "missed", "see note" or "no aim" for the ratio under the aim (see above). A bound may be strict
// ("< 1.0").
inline std::string JudgeBenchAim(double ratio, const std::string& aim) {
    if (aim.empty())
        return "no aim";
    std::string bound = aim;
    if (bound.rfind("time ", 0) == 0)
        bound = bound.substr(5);
    const size_t opLength = bound.rfind("<=", 0) == 0 || bound.rfind(">=", 0) == 0 ? 2 : 1;
    const char op = bound.empty() ? ' ' : bound[0];
    if (op != '<' && op != '>')
        return "see note";
    char* end = nullptr;
    const double limit = std::strtod(bound.c_str() + opLength, &end);
    if (end == bound.c_str() + opLength)
        return "see note";
    // A list of bounds for different cases ("<= 1.2 (1 thread), <= 4 (4 threads)") is not judged.
    const size_t comma = bound.find(',');
    if (comma != std::string::npos &&
        (bound.find("<=", comma) != std::string::npos || bound.find(">=", comma) != std::string::npos))
        return "see note";
    bool met = false;
    if (op == '<')
        met = opLength == 2 ? ratio <= limit : ratio < limit;
    else
        met = opLength == 2 ? ratio >= limit : ratio > limit;
    return met ? "met" : "missed";
}

// The thread counts a bound names in its parentheses ("(1 thread)", "(1 and 4 threads; ...)"); none
// when it names no threads.
inline std::vector<int> AimThreadCounts(const std::string& bound) {
    std::vector<int> counts;
    const size_t open = bound.find('(');
    const size_t word = bound.find("thread", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || word == std::string::npos)
        return counts;
    for (size_t i = open + 1; i < word; ++i) {
        if (bound[i] < '0' || bound[i] > '9')
            continue;
        int count = 0;
        for (; i < word && bound[i] >= '0' && bound[i] <= '9'; ++i)
            count = count * 10 + (bound[i] - '0');
        counts.push_back(count);
    }
    return counts;
}

// The part of the aim that holds for the case. An aim whose bounds name thread counts holds for a
// case run on threads ("/threads:N" in its name) only through the bound naming its count: the
// others' rows are not judged by it (""). Any other aim holds whole for every case.
inline std::string AimForCase(const std::string& caseName, const std::string& aim) {
    const size_t at = caseName.find("threads:");
    if (at == std::string::npos || aim.find("thread") == std::string::npos)
        return aim;
    const int threads = std::atoi(caseName.c_str() + at + 8);
    // The bounds of the list, split before each "<" or ">" that follows a comma.
    std::vector<std::string> bounds;
    size_t start = 0;
    for (size_t comma = aim.find(", "); comma != std::string::npos; comma = aim.find(", ", comma + 2)) {
        if (comma + 2 < aim.size() && (aim[comma + 2] == '<' || aim[comma + 2] == '>')) {
            bounds.push_back(aim.substr(start, comma - start));
            start = comma + 2;
        }
    }
    bounds.push_back(aim.substr(start));
    bool named = false;
    for (const std::string& bound : bounds) {
        const std::vector<int> counts = AimThreadCounts(bound);
        named = named || !counts.empty();
        for (int count : counts)
            if (count == threads)
                return bound;
    }
    return named ? std::string() : aim;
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
