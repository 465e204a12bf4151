// The judge of the benchmark table's aims (tests/common/BenchAim.h): which bound a case gets, the
// rows an aim gives, the result each row's figure earns, and the timed loop read from callgrind's dumps.
#include "common/BenchAim.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A figure is judged only when its aim reads as exactly one bound. An aim that is empty or only a
// remark gives "no aim", and one that holds a comparison but is not a single readable bound gives
// "see note".
TEST(BenchAimJudge, ResultOfAFigureUnderAnAim) {
    struct Case {
        double mFigure;
        const char* mAim;
        const char* mResult;
    };
    // Equality decides the edge rows: 1.5 meets "<= 1.5", while 1.0 misses "< 1.0" and 1.2 misses
    // "> 1.2". An x after the limit and a remark in parentheses do not change the verdict.
    const Case cases[] = {
        {1.2, "", "no aim"},
        {1.0, "(report)", "no aim"},
        {1.0, "none (the trace above is the record)", "no aim"},
        {1.2, "<= 1.5x", "met"},
        {1.5, "<= 1.5", "met"},
        {1.6, "<= 1.5x", "missed"},
        {0.99, "< 1.0 (1 thread)", "met"},
        {1.0, "< 1.0", "missed"},
        {1.3, ">= 1.2", "met"},
        {1.1, ">= 1.2", "missed"},
        {1.2, "> 1.2", "missed"},
        {1.4, "time <= 1.25 (fastest of five)", "missed"},
        {1.21, "instructions <= 1.3x (callgrind; wall time not judged)", "met"},
        {1.31, "instructions <= 1.3x (callgrind; wall time not judged)", "missed"},
        {0.0, "allocations == 0", "met"},
        {0.25, "allocations == 0 (per frame)", "missed"},
        {312.0, "overhead_ns <= 500", "met"},
        {0.15, "budget_percent <= 0.1 (% of the 16.7 ms frame)", "missed"},
        {1.0, "<= 1.5x (args 0, 1, 2: 0, 4, 24 localisations)", "met"},
        // Aims the reporter splits before judging, or that no figure can meet: never a silent "met".
        {1.0, "<= 1.2 (1 thread), <= 4 (4 threads)", "see note"},
        {1.0, "<= 1.3x; allocations == 0", "see note"},
        {1.0, "workers:1 <= 1.15; workers:4 <= 0.33", "see note"},
        {1.0, "budget share <= 0.1 %", "see note"},
        {1.0, "at most <= 2", "see note"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeBenchAim(c.mFigure, c.mAim), c.mResult) << c.mFigure << " under \"" << c.mAim << "\"";
}

// A clause is an optional figure name, an operator and a limit. The name must be a single plain
// word: "budget share" and "workers:1" in front of the operator make the clause no bound at all.
TEST(BenchAimJudge, BoundsReadFromClauses) {
    struct Case {
        const char* mClause;
        bool mBound;
        const char* mFigure;
        const char* mOp;
        double mLimit;
    };
    // A clause without a name bounds "time". The first operator counts, so the ">= 1.4x" inside
    // the remark of the instructions clause does not replace its "<= 0.7". A missing operator or a
    // limit that is not a number gives no bound.
    const Case cases[] = {
        {"<= 1.3x", true, "time", "<=", 1.3},
        {"time < 2 (fastest)", true, "time", "<", 2.0},
        {"instructions <= 0.7 (>= 1.4x faster; callgrind)", true, "instructions", "<=", 0.7},
        {"pct_of_16.7ms <= 2", true, "pct_of_16.7ms", "<=", 2.0},
        {"gl_calls_per_apply == 0", true, "gl_calls_per_apply", "==", 0.0},
        {">= 1.0", true, "time", ">=", 1.0},
        {"> 3", true, "time", ">", 3.0},
        {"(the graph's own share; no aim)", false, "", "", 0.0},
        {"budget share <= 0.1 %", false, "", "", 0.0},
        {"<= x", false, "", "", 0.0},
        {"workers:1 <= 1.15", false, "", "", 0.0},
        {"allocations 0", false, "", "", 0.0},
    };
    for (const Case& c : cases) {
        BenchBound bound;
        // Stops the test on a mismatch, since the fields compared below mean something only when
        // both sides agree that there is a bound.
        ASSERT_EQ(ParseBenchBound(c.mClause, bound), c.mBound) << c.mClause;
        if (!c.mBound)
            continue;
        EXPECT_EQ(bound.mFigure, c.mFigure) << c.mClause;
        EXPECT_EQ(bound.mOp, c.mOp) << c.mClause;
        EXPECT_DOUBLE_EQ(bound.mLimit, c.mLimit) << c.mClause;
    }
    // Only a semicolon outside parentheses separates clauses; the one within "(1 and 4 threads;
    // both sides locked)" stays in its clause, so two strings come out and not three.
    EXPECT_EQ(SplitAimClauses("<= 1.15 (1 and 4 threads; both sides locked); allocations == 0"),
              (std::vector<std::string>{"<= 1.15 (1 and 4 threads; both sides locked)", "allocations == 0"}));
}

// Picks the part of an aim that holds for one case by matching the threads:N or workers:N in the
// case's name against the remarks in parentheses. An empty result means the aim sets no bound for
// that case.
TEST(BenchAimJudge, TheBoundACaseGets) {
    struct Case {
        const char* mCase;
        const char* mAim;
        const char* mForCase;
    };
    const char* threads = "<= 1.2 (1 thread), <= 4 (4 threads)";
    const char* workers = "<= 1.15 (workers:1), <= 0.33 (workers:4)";
    // Numbers match whole, so workers:12 does not take the bound of workers:1. Clauses are
    // filtered one by one: workers:8 loses "<= 1.15 (workers:1)" but keeps "allocations == 0",
    // which names no worker count. A remark such as "(mean time)" or "(args 0, 1, 2: ...)"
    // restricts nothing.
    const Case cases[] = {
        {"HeapMix/threads:1", threads, "<= 1.2 (1 thread)"},
        {"HeapMix/threads:4", threads, "<= 4 (4 threads)"},
        {"HeapMix/threads:2", threads, ""},
        {"HeapMix", threads, threads}, // not run on threads: the list holds whole (and reads "see note")
        {"PoolChurn/threads:4", "<= 1.15 (1 and 4 threads; both sides locked)",
         "<= 1.15 (1 and 4 threads; both sides locked)"},
        {"PoolChurn/threads:2", "<= 1.15 (1 and 4 threads; both sides locked)", ""},
        {"Short_0_15/threads:8", "<= 1.0 (1 thread)", ""},
        {"Chunked1MB/workers:1/enciphered:0", workers, "<= 1.15 (workers:1)"},
        {"Chunked1MB/workers:4/enciphered:1", workers, "<= 0.33 (workers:4)"},
        {"Chunked1MB/workers:2/enciphered:0", workers, ""},
        {"Chunked1MB/workers:12/enciphered:0", "<= 1.15 (workers:1)", ""},
        {"Chunked1MB/workers:4/enciphered:0", "<= 1.15 (workers:1), <= 0.33 (workers:4); allocations == 0",
         "<= 0.33 (workers:4); allocations == 0"},
        {"Chunked1MB/workers:8/enciphered:0", "<= 1.15 (workers:1); allocations == 0", "allocations == 0"},
        {"Float/1000", "<= 1.3x; allocations == 0", "<= 1.3x; allocations == 0"},
        {"ProxyText/2", "<= 1.5x (args 0, 1, 2: 0, 4, 24 localisations)",
         "<= 1.5x (args 0, 1, 2: 0, 4, 24 localisations)"},
        {"Tlsf/2/real_time/threads:4", "<= 1.2 (mean time)", "<= 1.2 (mean time)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AimForCase(c.mCase, c.mAim), c.mForCase) << c.mCase << " under \"" << c.mAim << "\"";
}

// Each bound in an aim gives a row of its own: a time bound keeps the case's name and takes the
// ratio, while another figure is appended to the name and takes the counter of that name.
TEST(BenchAimJudge, RowsOfACase) {
    struct Row {
        std::string mName;
        // Stays 0.0 when there is no measurement, so the result, not the value, tells a real zero
        // from a missing one.
        double mValue;
        std::string mAim;
        std::string mResult;
    };
    struct Case {
        const char* mAim;
        double mRatio; // below 0: a run of neither side
        std::map<std::string, double> mCounters;
        std::vector<Row> mRows;
    };
    // A clause that is no bound gives no row when another clause is one, as with "pct_of_16.7ms is
    // the frame share"; if none is a bound, the whole aim stays on a single row. An instructions
    // row is left blank after a normal run, but reads "unmeasured" when the ratio is below 0, as
    // no run is there to count.
    const Case cases[] = {
        {"", 1.2, {}, {{"C", 1.2, "", "no aim"}}},
        {"(geometry and rejection only)", 0.9, {}, {{"C", 0.9, "(geometry and rejection only)", "no aim"}}},
        {"<= 1.3x; allocations == 0",
         1.2,
         {{"allocations", 0.0}},
         {{"C", 1.2, "<= 1.3x", "met"}, {"C allocations", 0.0, "allocations == 0", "met"}}},
        {"<= 1.3x; allocations == 0",
         1.4,
         {{"allocations", 2.0}},
         {{"C", 1.4, "<= 1.3x", "missed"}, {"C allocations", 2.0, "allocations == 0", "missed"}}},
        // A counter the engine's run does not report is not a met bound.
        {"<= 2x; rest_invalidations == 0",
         1.0,
         {},
         {{"C", 1.0, "<= 2x", "met"}, {"C rest_invalidations", 0.0, "rest_invalidations == 0", "unmeasured"}}},
        // Instructions are counted after the table: their row waits with no result.
        {"instructions <= 1.3x (callgrind); allocations == 0",
         2.0,
         {{"allocations", 0.0}},
         {{"C instructions", 0.0, "instructions <= 1.3x (callgrind)", ""},
          {"C allocations", 0.0, "allocations == 0", "met"}}},
        {"budget_percent <= 0.1",
         -1.0,
         {{"budget_percent", 0.04}},
         {{"C budget_percent", 0.04, "budget_percent <= 0.1", "met"}}},
        {"<= 2; instructions <= 1",
         -1.0,
         {},
         {{"C", 0.0, "<= 2", "unmeasured"}, {"C instructions", 0.0, "instructions <= 1", "unmeasured"}}},
        {"<= 1.5x; pct_of_16.7ms is the frame share", 1.1, {}, {{"C", 1.1, "<= 1.5x", "met"}}},
        {"workers:1 <= 1.15", 1.0, {}, {{"C", 1.0, "workers:1 <= 1.15", "see note"}}},
    };
    for (const Case& c : cases) {
        const std::vector<BenchRow> rows = BenchAimRows("C", c.mRatio, c.mCounters, c.mAim);
        // The loop below indexes both lists by the same i, so their sizes must agree before it
        // starts.
        ASSERT_EQ(rows.size(), c.mRows.size()) << c.mAim;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].mName, c.mRows[i].mName) << c.mAim;
            EXPECT_DOUBLE_EQ(rows[i].mValue, c.mRows[i].mValue) << c.mAim;
            EXPECT_EQ(rows[i].mAim, c.mRows[i].mAim) << c.mAim;
            EXPECT_EQ(rows[i].mResult, c.mRows[i].mResult) << c.mAim;
        }
    }
}

// Callgrind zeroes its counts at each dump, so the dump taken on entry to FinishKeepRunning holds
// what ran since the dump before it, which is the timed loop. The trigger in the desc line is what
// tells that dump from the others.
TEST(BenchAimJudge, TimedLoopOfACallgrindDump) {
    struct Case {
        const char* mText;
        int mPart;
        bool mTimed;
        double mInstructions;
    };
    // The count comes from the summary line or, as in part 11, from totals alone. Without either
    // it is 0, and without a part line the number is -1, so an empty text gives -1, false and 0.
    const Case cases[] = {
        {"version: 1\npart: 10\ndesc: Trigger: --dump-before=benchmark::State::FinishKeepRunning()\n"
         "events: Ir\nsummary: 86868529\n\nfn=(1) main\n0 3\ntotals: 86868529\n",
         10, true, 86868529.0},
        {"part: 9\ndesc: Trigger: --dump-after=benchmark::State::StartKeepRunning()\nsummary: 602178\n", 9, false,
         602178.0},
        {"part: 11\ndesc: Trigger: Program termination\ntotals: 98456\n", 11, false, 98456.0},
        {"part: 3\ndesc: Trigger: --dump-before=benchmark::State::FinishKeepRunning()\n", -1, true, 0.0},
        {"", -1, false, 0.0},
    };
    for (const Case& c : cases) {
        const CallgrindPart part = ReadCallgrindPart(c.mText);
        EXPECT_EQ(part.mPart, c.mPart) << c.mText;
        EXPECT_EQ(part.mTimedLoop, c.mTimed) << c.mText;
        EXPECT_DOUBLE_EQ(part.mInstructions, c.mInstructions) << c.mText;
    }
}

// The count wanted is that of the last entry whose run_type is "iteration"; text with no such
// entry gives 0.
TEST(BenchAimJudge, IterationsOfTheLastRun) {
    // Five repetitions of a case and their aggregates: the last repetition's loop is the one counted.
    std::string json = "{\n  \"benchmarks\": [\n";
    // The counts run from 1000 to 1004, each different, so taking the first repetition or an
    // average would not give the expected 1004.
    for (int repetition = 0; repetition < 5; ++repetition)
        json += "    {\"name\": \"C/engine\", \"run_type\": \"iteration\", \"repetitions\": 5, \"iterations\": " +
                std::to_string(1000 + repetition) + ", \"real_time\": 1.0},\n";
    // The aggregate comes last in the list and has an iterations field too; reading it by mistake
    // would give 5.
    json += "    {\"name\": \"C/engine_mean\", \"run_type\": \"aggregate\", \"iterations\": 5}\n  ]\n}\n";
    EXPECT_DOUBLE_EQ(IterationsOfLastRun(json), 1004.0);
    EXPECT_DOUBLE_EQ(IterationsOfLastRun("{\"benchmarks\": [{\"name\": \"C/engine\", \"run_type\": \"iteration\", "
                                         "\"iterations\": 13966}]}"),
                     13966.0);
    EXPECT_DOUBLE_EQ(IterationsOfLastRun(""), 0.0);
    EXPECT_DOUBLE_EQ(IterationsOfLastRun("{\"benchmarks\": []}"), 0.0);
}

} // namespace
