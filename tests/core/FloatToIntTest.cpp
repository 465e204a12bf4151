/*
 * Checks the float to int32_t conversion against a table: fractions are cut off toward zero,
 * values outside the int32_t range stop at the nearer limit, and NaN becomes 0.
 */
#include "core/FloatToInt.h"

#include <gtest/gtest.h>

#include <limits>

TEST(FloatToIntTest, TruncatesTowardZeroAndSaturates) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        float mValue;
        int32_t mExpected;
    } cases[] = {
        {0.0f, 0},
        {383.999f, 383},
        {-2.7f, -2},
        {2147483520.0f, 2147483520}, // the largest float below 2^31
        {2147483648.0f, std::numeric_limits<int32_t>::max()},
        {1e20f, std::numeric_limits<int32_t>::max()},
        {kInf, std::numeric_limits<int32_t>::max()},
        {-2147483648.0f, std::numeric_limits<int32_t>::min()},
        {-1e20f, std::numeric_limits<int32_t>::min()},
        {-kInf, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    // All rows share this one expectation, so the streamed input value tells which of them failed.
    for (const auto& c : cases)
        EXPECT_EQ(SaturatingTruncToInt32(c.mValue), c.mExpected) << c.mValue;
}
