#include "core/Assert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

#ifdef QV_ASSERTS_ACTIVE

// A broken invariant stops the process with one line naming the condition, file and line.
TEST(AssertDeathTest, FailureNamesConditionFileAndLineThenStops) {
    const std::string line = std::to_string(__LINE__ + 1);
    EXPECT_DEATH(QV_ASSERT(1 + 1 == 3), "assertion failed: 1 \\+ 1 == 3 \\(.*AssertTest\\.cpp:" + line + "\\)");
}

#else

// Release builds neither evaluate nor check the condition.
TEST(AssertTest, ReleaseEvaluatesNothing) {
    int calls = 0;
    QV_ASSERT(++calls == 5);
    EXPECT_EQ(calls, 0);
}

#endif

} // namespace
