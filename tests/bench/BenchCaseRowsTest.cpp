// The rows a benchmark program's cases give the table (tests/common/BenchCaseRows.h): a case from its
// two sides' runs, a run of neither side, and a case's instruction counts. A side that failed or did
// not run gives a "failed" row, never no row.
#include "common/BenchCaseRows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the table rows made from benchmark results without timing anything. Measured and Stopped
// build made-up runs, the tests hand these or instruction counts to BenchCaseRows,
// BenchLoneRunRows or InstructionCountRow, and ExpectRows compares what comes back, field by field
// and in order, with Row literals. A Row holds the expected name, value, aim text, result and
// timed ratio, where -1 stands for a row that has no timed ratio to show.
struct Row {
    std::string mName;
    double mValue;
    std::string mAim;
    std::string mResult;
    double mWallRatio;
};

// The size check must come first, since the loop indexes both lists by the same i. A fatal failure
// here leaves just this helper, so a caller's loop still goes on to its next case; that is why
// each message carries what, the case's label.
void ExpectRows(const std::vector<BenchRow>& rows, const std::vector<Row>& expected, const std::string& what) {
    ASSERT_EQ(rows.size(), expected.size()) << what;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].mName, expected[i].mName) << what;
        EXPECT_DOUBLE_EQ(rows[i].mValue, expected[i].mValue) << what;
        EXPECT_EQ(rows[i].mAim, expected[i].mAim) << what;
        EXPECT_EQ(rows[i].mResult, expected[i].mResult) << what;
        EXPECT_DOUBLE_EQ(rows[i].mWallRatio, expected[i].mWallRatio) << what;
    }
}

// The empty last member is the error text, which is what tells a measured run from one made by
// Stopped.
BenchRun Measured(double ns, std::map<std::string, double> counters = {}) { return {ns, std::move(counters), ""}; }

// Time and counters stay empty, so the expected rows can draw on nothing but the error text.
BenchRun Stopped(const char* error) { return {0.0, {}, error}; }

// The sides are pointers because null has its own meaning: a side that did not run, reported in
// other words than a side that ran and stopped with an error.
TEST(BenchCaseRows, RowsOfACaseFromItsSides) {
    struct Case {
        const char* mWhat;
        const BenchRun* mEngine;
        const BenchRun* mAnchor;
        const char* mAim;
        std::vector<Row> mRows;
    };
    // Against slow this gives 150 / 100 = 1.5, over the aim of 1.3, so the timed row is "missed"
    // while the allocations row of the same case is "met".
    const BenchRun fast = Measured(150.0, {{"allocations", 0.0}});
    const BenchRun slow = Measured(100.0);
    const BenchRun noStart = Stopped("the engine did not start");
    const BenchRun differs = Stopped("the anchor's choices differ from the engine's");
    // A failure replaces the whole case with one row, even where the aim has two parts, and the
    // reason takes the place of the aim text. When both sides stopped, the engine's error is the
    // one shown. An empty aim does not suppress a failed row.
    const Case cases[] = {
        {"both measured",
         &fast,
         &slow,
         "<= 1.3x; allocations == 0",
         {{"C", 1.5, "<= 1.3x", "missed", -1.0}, {"C allocations", 0.0, "allocations == 0", "met", -1.0}}},
        // A row on instructions waits for the count, with the timed ratio to show beside it.
        {"on instructions",
         &fast,
         &slow,
         "instructions <= 1.3x (callgrind; wall time not judged)",
         {{"C instructions", 0.0, "instructions <= 1.3x (callgrind; wall time not judged)", "", 1.5}}},
        {"engine stopped",
         &noStart,
         &slow,
         "<= 1.3x; allocations == 0",
         {{"C", 0.0, "the engine side failed: the engine did not start", "failed", -1.0}}},
        {"anchor stopped",
         &fast,
         &differs,
         "<= 1.3x",
         {{"C", 0.0, "the anchor side failed: the anchor's choices differ from the engine's", "failed", -1.0}}},
        {"both stopped",
         &noStart,
         &differs,
         "",
         {{"C", 0.0, "the engine side failed: the engine did not start", "failed", -1.0}}},
        {"no anchor", &fast, nullptr, "<= 1.3x", {{"C", 0.0, "the anchor side did not run", "failed", -1.0}}},
        {"no engine", nullptr, &slow, "", {{"C", 0.0, "the engine side did not run", "failed", -1.0}}},
    };
    for (const Case& c : cases)
        ExpectRows(BenchCaseRows("C", c.mEngine, c.mAnchor, c.mAim), c.mRows, c.mWhat);
}

TEST(BenchCaseRows, RowsOfARunOfNeitherSide) {
    // The value is the counter the aim names, 0.04 against a limit of 0.1; the run's own time of
    // 5.0 appears nowhere in the row.
    ExpectRows(BenchLoneRunRows("Share", Measured(5.0, {{"budget_percent", 0.04}}), "budget_percent <= 0.1"),
               {{"Share budget_percent", 0.04, "budget_percent <= 0.1", "met", -1.0}}, "measured");
    ExpectRows(BenchLoneRunRows("Share", Measured(5.0), ""), {}, "no aim: not a row of the table");
    ExpectRows(BenchLoneRunRows("Share", Stopped("the frame did not come up"), "budget_percent <= 0.1"),
               {{"Share", 0.0, "the run failed: the frame did not come up", "failed", -1.0}}, "stopped");
    // Unlike a measured run, a stopped one gives its row even with no aim, so the failure stays
    // visible.
    ExpectRows(BenchLoneRunRows("Share", Stopped("the frame did not come up"), ""),
               {{"Share", 0.0, "the run failed: the frame did not come up", "failed", -1.0}}, "stopped, no aim");
}

TEST(BenchCaseRows, RowOfACaseInstructions) {
    struct Side {
        double mCount;
        const char* mWhy;
        // Separates two kinds of missing count: with -1 and false the row is "unmeasured" and
        // keeps the aim, with -1 and true it is "failed" and shows mWhy instead.
        bool mbFailed;
    };
    struct Case {
        const char* mWhat;
        Side mEngine;
        Side mAnchor;
        Row mRow;
    };
    const char* aim = "instructions <= 1.3x (callgrind)";
    // The base of the ratios: 1200 / 1000 = 1.2 is within 1.3, 1400 / 1000 = 1.4 is not.
    const Side counted{1000.0, "", false};
    const Case cases[] = {
        {"met", {1200.0, "", false}, counted, {"C instructions", 1.2, aim, "met", 1.7}},
        {"missed", {1400.0, "", false}, counted, {"C instructions", 1.4, aim, "missed", 1.7}},
        // A side that counted nothing is not a ratio of 0 (or of infinity) under the aim.
        {"engine counted 0", {0.0, "", false}, counted, {"C instructions", 0.0, aim, "unmeasured", 1.7}},
        {"anchor counted 0", counted, {0.0, "", false}, {"C instructions", 0.0, aim, "unmeasured", 1.7}},
        {"no timed loop",
         {-1.0, "no timed loop in the profile", false},
         counted,
         {"C instructions", 0.0, aim, "unmeasured", 1.7}},
        // A copy that stopped under callgrind, or whose case reported an error, is a failed case.
        {"engine copy stopped",
         {-1.0, "the run under callgrind failed: Aborted", true},
         counted,
         {"C instructions", 0.0, "the engine side's count failed: the run under callgrind failed: Aborted", "failed",
          1.7}},
        {"anchor case errored",
         counted,
         {-1.0, "the case reported an error", true},
         {"C instructions", 0.0, "the anchor side's count failed: the case reported an error", "failed", 1.7}},
    };
    for (const Case& c : cases) {
        const InstructionCount engine{c.mEngine.mCount, c.mEngine.mWhy, c.mEngine.mbFailed};
        const InstructionCount anchor{c.mAnchor.mCount, c.mAnchor.mWhy, c.mAnchor.mbFailed};
        // The timed ratio 1.7 must come back unchanged in each row, failed ones included, and must
        // not affect the result: the "met" case passes although 1.7 is above 1.3.
        ExpectRows({InstructionCountRow("C", engine, anchor, aim, 1.7)}, {c.mRow}, c.mWhat);
    }
}

} // namespace
