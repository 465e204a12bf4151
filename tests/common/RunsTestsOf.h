#pragma once
// The test files of a folder share one program, and CTest runs it once per suite. Set-up a file does
// for the whole run (a global environment) first asks whether any of its own tests are to run, so
// the other files' suites start from the state they would have alone.
#include <gtest/gtest.h>

#include <cstring>

// True when a test defined in `file` (pass __FILE__) is selected to run.
inline bool RunsTestsOf(const char* file) {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo& info = *suite.GetTestInfo(j);
            if (info.should_run() && std::strcmp(info.file(), file) == 0)
                return true;
        }
    }
    return false;
}
