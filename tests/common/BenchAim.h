#pragma once
// The aims of the benchmark programs and their judge: bench/EngineVsAnchor.h splits each case's aim
// into rows of one bound, bench/BenchSummary.h writes the rows of the table `make bench` ends with.
//
// An aim is a list of clauses split by "; " (not inside parentheses). A clause is a bound,
//     [FIGURE] OP NUMBER [words, a parenthesis]          OP: <=, >=, <, >, ==
// or, without a bound, a note. FIGURE says what the bound is on: nothing or "time" for the ratio of the
// timed runs (engine / anchor), "instructions" for the ratio of instructions per iteration counted
// under callgrind, any other name for a counter of the engine's run ("allocations == 0"). A clause
// may hold bounds for different cases, each naming its cases in its parenthesis: "<= 1.2 (1 thread),
// <= 4 (4 threads)", "<= 1.15 (workers:1), <= 0.33 (workers:4)" (AimForCase picks the case's bound).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct BenchBound {
    std::string mFigure = "time"; // "time", "instructions" or a counter's name
    std::string mOp;              // "<=", ">=", "<", ">" or "=="
    double mLimit = 0.0;
};

// The clauses of an aim, split at "; " outside parentheses, each trimmed; empty clauses dropped.
inline std::vector<std::string> SplitAimClauses(const std::string& aim) {
    std::vector<std::string> clauses;
    std::string current;
    int depth = 0;
    auto flush = [&] {
        const size_t first = current.find_first_not_of(' ');
        const size_t last = current.find_last_not_of(' ');
        if (first != std::string::npos)
            clauses.push_back(current.substr(first, last - first + 1));
        current.clear();
    };
    for (char c : aim) {
        depth += c == '(' ? 1 : c == ')' && depth > 0 ? -1 : 0;
        if (c == ';' && depth == 0)
            flush();
        else
            current += c;
    }
    flush();
    return clauses;
}

// The comparison at `at` ("<=", ">=", "==", "<" or ">"), or "" when there is none.
inline std::string BenchOpAt(const std::string& text, size_t at) {
    if (at >= text.size())
        return "";
    const char c = text[at];
    const bool twoChars = at + 1 < text.size() && text[at + 1] == '=';
    if (c == '=' && twoChars)
        return "==";
    if (c == '<' || c == '>')
        return twoChars ? std::string(1, c) + "=" : std::string(1, c);
    return "";
}

// Reads the bound a clause starts with: an optional figure name (letters, digits, '_', '.', '%'),
// the comparison and the number. False for a note.
inline bool ParseBenchBound(const std::string& clause, BenchBound& bound) {
    size_t at = 0;
    std::string figure;
    while (at < clause.size() && (std::isalnum(static_cast<unsigned char>(clause[at])) || clause[at] == '_' ||
                                  clause[at] == '.' || clause[at] == '%'))
        figure += clause[at++];
    if (!figure.empty()) {
        if (at >= clause.size() || clause[at] != ' ')
            return false;
        ++at;
    }
    const std::string op = BenchOpAt(clause, at);
    if (op.empty())
        return false;
    at += op.size();
    const char* start = clause.c_str() + at;
    char* end = nullptr;
    const double limit = std::strtod(start, &end);
    if (end == start)
        return false;
    bound.mFigure = figure.empty() ? "time" : figure;
    bound.mOp = op;
    bound.mLimit = limit;
    return true;
}

inline bool BenchBoundHolds(const BenchBound& bound, double figure) {
    if (bound.mOp == "<=")
        return figure <= bound.mLimit;
    if (bound.mOp == ">=")
        return figure >= bound.mLimit;
    if (bound.mOp == "<")
        return figure < bound.mLimit;
    if (bound.mOp == ">")
        return figure > bound.mLimit;
    return figure == bound.mLimit;
}

// Where a clause holds a list of bounds: its parts, split before each comparison that follows ", "
// outside parentheses ("<= 1.2 (1 thread), <= 4 (4 threads)"); one part otherwise.
inline std::vector<std::string> SplitBoundList(const std::string& clause) {
    std::vector<std::string> parts;
    size_t start = 0;
    int depth = 0;
    for (size_t i = 0; i < clause.size(); ++i) {
        depth += clause[i] == '(' ? 1 : clause[i] == ')' && depth > 0 ? -1 : 0;
        if (depth == 0 && clause[i] == ',' && i + 2 < clause.size() && clause[i + 1] == ' ' &&
            !BenchOpAt(clause, i + 2).empty()) {
            parts.push_back(clause.substr(start, i - start));
            start = i + 2;
        }
    }
    parts.push_back(clause.substr(start));
    return parts;
}

// "met", "missed", "see note" or "no aim" for the row's figure under its aim, an aim of one bound: a
// case's aim split by EngineVsAnchorReporter, or the aim a program gives a figure of its own. An aim
// without a bound is "no aim" (a note only); one whose bound cannot be read, or that holds more than
// one bound, is "see note", so that a misspelt aim shows in the table instead of passing.
inline std::string JudgeBenchAim(double figure, const std::string& aim) {
    std::vector<BenchBound> bounds;
    bool unread = false;
    for (const std::string& clause : SplitAimClauses(aim)) {
        const std::vector<std::string> parts = SplitBoundList(clause);
        BenchBound bound;
        if (parts.size() == 1 && ParseBenchBound(clause, bound))
            bounds.push_back(bound);
        else if (clause.find_first_of("<>=") != std::string::npos)
            unread = true;
    }
    if (unread || bounds.size() > 1)
        return "see note";
    if (bounds.empty())
        return "no aim";
    return BenchBoundHolds(bounds[0], figure) ? "met" : "missed";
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

// The value of argument `key` in a case's name ("Chunked1MB/workers:4/enciphered:0", "Tlsf/2/threads:4"),
// or "" when the name has no such argument.
inline std::string CaseArgument(const std::string& caseName, const std::string& key) {
    for (size_t at = caseName.find(key + ":"); at != std::string::npos; at = caseName.find(key + ":", at + 1)) {
        if (at != 0 && caseName[at - 1] != '/')
            continue;
        const size_t value = at + key.size() + 1;
        return caseName.substr(value, caseName.find('/', value) - value);
    }
    return "";
}

// The cases a bound names in its parentheses, as argument and values: thread counts ("threads") or
// "key:value" words ("(workers:4)"). An empty key when it names none.
inline std::pair<std::string, std::vector<std::string>> AimCaseSelector(const std::string& bound) {
    std::pair<std::string, std::vector<std::string>> selector;
    for (int count : AimThreadCounts(bound))
        selector.second.push_back(std::to_string(count));
    if (!selector.second.empty()) {
        selector.first = "threads";
        return selector;
    }
    const size_t open = bound.find('(');
    for (size_t i = open == std::string::npos ? bound.size() : open + 1; i < bound.size(); ++i) {
        if (!std::isalpha(static_cast<unsigned char>(bound[i])) ||
            std::isalnum(static_cast<unsigned char>(bound[i - 1])))
            continue;
        size_t colon = i;
        while (colon < bound.size() && (std::isalnum(static_cast<unsigned char>(bound[colon])) || bound[colon] == '_'))
            ++colon;
        size_t end = colon + 1;
        while (end < bound.size() && std::isalnum(static_cast<unsigned char>(bound[end])))
            ++end;
        if (colon >= bound.size() || bound[colon] != ':' || end == colon + 1)
            continue;
        const std::string key = bound.substr(i, colon - i);
        if (!selector.first.empty() && selector.first != key)
            continue;
        selector.first = key;
        selector.second.push_back(bound.substr(colon + 1, end - colon - 1));
        i = end;
    }
    return selector;
}

// The part of the aim that holds for the case. In each clause, a bound that names cases (threads,
// "key:value") holds only for the cases it names; a case the clause's bounds do not name, though its
// name carries the argument they select by, is not judged by that clause. A clause naming no cases,
// or whose argument the case's name lacks, holds whole.
inline std::string AimForCase(const std::string& caseName, const std::string& aim) {
    std::string result;
    for (const std::string& clause : SplitAimClauses(aim)) {
        std::string kept = clause;
        bool selected = false;
        bool named = false;
        for (const std::string& part : SplitBoundList(clause)) {
            const auto selector = AimCaseSelector(part);
            if (selector.first.empty())
                continue;
            const std::string value = CaseArgument(caseName, selector.first);
            if (value.empty())
                continue;
            named = true;
            for (const std::string& wanted : selector.second) {
                if (!selected && wanted == value) {
                    kept = part;
                    selected = true;
                }
            }
        }
        if (named && !selected)
            continue;
        result += (result.empty() ? "" : "; ") + kept;
    }
    return result;
}

// A line of the table: one bound of a case's aim with the figure it judges.
struct BenchRow {
    std::string mName;   // the case's, with the figure's name after it unless the figure is the ratio
    std::string mFigure; // "time", "instructions" or a counter's name
    double mValue = 0.0;
    std::string mAim;         // the clause judged (the whole aim for a row of no bound)
    std::string mResult;      // JudgeBenchAim's, "unmeasured", "failed", or "" for instructions still to count
    double mWallRatio = -1.0; // beside a row on instructions, the timed ratio (reported, not judged); -1: none
};

// The rows of a case: one a bound of its aim (the case's part, AimForCase), the timed ratio's under
// the case's name (when the case has one: `ratio` >= 0), a counter's of the engine's run under the
// case's name and the counter's, and the instructions' for counting, with the timed ratio beside it. An
// aim of no bound gives one row, "no aim"; a clause that compares but cannot be read gives a row "see
// note".
inline std::vector<BenchRow> BenchAimRows(const std::string& name, double ratio,
                                          const std::map<std::string, double>& counters, const std::string& aim) {
    std::vector<BenchRow> rows;
    for (const std::string& clause : SplitAimClauses(aim)) {
        BenchBound bound;
        if (!ParseBenchBound(clause, bound)) {
            if (clause.find_first_of("<>=") != std::string::npos)
                rows.push_back({name, "time", std::max(ratio, 0.0), clause, "see note"});
            continue;
        }
        BenchRow row{name, bound.mFigure, 0.0, clause, ""};
        if (bound.mFigure == "time") {
            row.mValue = std::max(ratio, 0.0);
            row.mResult = ratio >= 0.0 ? JudgeBenchAim(ratio, clause) : "unmeasured";
        } else {
            row.mName += " " + bound.mFigure;
            if (bound.mFigure == "instructions" && ratio >= 0.0)
                row.mWallRatio = ratio;
            auto it = counters.find(bound.mFigure);
            if (bound.mFigure == "instructions" && ratio < 0.0) {
                row.mResult = "unmeasured"; // a run of neither side has nothing to count against
            } else if (bound.mFigure != "instructions" && it == counters.end()) {
                row.mResult = "unmeasured";
            } else if (bound.mFigure != "instructions") {
                row.mValue = it->second;
                row.mResult = JudgeBenchAim(it->second, clause);
            }
        }
        rows.push_back(row);
    }
    if (rows.empty())
        rows.push_back({name, "time", std::max(ratio, 0.0), aim, "no aim"});
    return rows;
}

// One dump of a callgrind profile ("callgrind.out.N"): its part number, whether a dump before
// FinishKeepRunning ended it (the instructions of one timed loop, counted from the dump after
// StartKeepRunning), and its instruction total. mPart is -1 when the text holds no total.
struct CallgrindPart {
    int mPart = -1;
    bool mTimedLoop = false;
    double mInstructions = 0.0;
};

inline CallgrindPart ReadCallgrindPart(const std::string& text) {
    CallgrindPart part;
    int number = 0;
    bool haveTotal = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("part: ", 0) == 0)
            number = std::atoi(line.c_str() + 6);
        else if (line.rfind("desc: Trigger: ", 0) == 0)
            part.mTimedLoop =
                line.find("--dump-before=") != std::string::npos && line.find("FinishKeepRunning") != std::string::npos;
        else if (line.rfind("totals: ", 0) == 0 || (!haveTotal && line.rfind("summary: ", 0) == 0)) {
            char* stop = nullptr;
            const char* first = line.c_str() + line.find(' ') + 1;
            const double value = std::strtod(first, &stop);
            if (stop != first) {
                part.mInstructions = value;
                haveTotal = true;
            }
        }
    }
    part.mPart = haveTotal ? number : -1;
    return part;
}

// The iterations of the last run in Google Benchmark's JSON output (--benchmark_out_format=json): the
// run whose timed loop callgrind dumped last, even where a case sets its own repetitions; 0 when
// there is none.
inline double IterationsOfLastRun(const std::string& json) {
    const size_t run = json.rfind("\"run_type\": \"iteration\"");
    const size_t at = run == std::string::npos ? run : json.find("\"iterations\":", run);
    return at == std::string::npos ? 0.0 : std::atof(json.c_str() + at + 13);
}
