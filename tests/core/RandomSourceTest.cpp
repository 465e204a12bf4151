/*
 * Checks that a draw is the supplied integer scaled into the range 0 to 1, both ends included, and
 * that the C library's rand() supplies the integers when no test source is set. The source is
 * shared by the whole process, so a scoped object sets it and clears it again.
 */
#include "core/RandomSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

struct ScopedIntSource {
    explicit ScopedIntSource(RandomSource::IntSource source) { RandomSource::SetIntSourceForTests(std::move(source)); }
    // Passing null goes back to the C library generator, which the second test relies on.
    ~ScopedIntSource() { RandomSource::SetIntSourceForTests(nullptr); }
};

// A draw is the integer rounded to float, times 2^-31.
TEST(RandomSourceTest, DrawsScaleTheIntegerBy2ToTheMinus31) {
    struct Case {
        int32_t mInt;
        float mDraw;
    };
    const Case cases[] = {
        {0, 0.0f},
        {1, 4.656612873077393e-10f},
        {1073741824, 0.5f},
        {2147483647, 1.0f}, // rounds up to 2^31 as a float
        {2147483520, 0.99999994f},
    };
    for (const Case& each : cases) {
        ScopedIntSource source([&each] { return each.mInt; });
        EXPECT_EQ(RandomSource::Draw(), each.mDraw) << each.mInt;
    }
}

TEST(RandomSourceTest, WithoutATestSourceTheCLibraryGeneratorIsDrawn) {
    RandomSource::Seed(1234u);
    const int32_t first = RandomSource::NextInt();
    // Seeding again restarts the sequence, so rand() must repeat the number NextInt() gave.
    srand(1234u);
    EXPECT_EQ(first, int32_t(rand()));
    RandomSource::Seed(1234u);
    EXPECT_EQ(RandomSource::Draw(), float(first) * (1.0f / 2147483648.0f));
}

} // namespace
