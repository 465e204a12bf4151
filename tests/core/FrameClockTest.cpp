/*
 * Steps the static frame clock by hand and checks what it derives from each step: frame time,
 * ring, average, total and accumulator. The fixture installs a tick source that returns a shared
 * counter; Step moves that counter and then calls Advance, after which the tests read the getters.
 * The clock's state outlives a test, so SetUp resets it together with the time scale, and TearDown
 * puts the former tick source back.
 */
#include "core/AbsoluteClock.h"
#include "core/FrameClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint64_t gNow = 0;
uint64_t FakeTicks() { return gNow; }

// Drives the frame clock from a hand-set absolute clock (ticks are nanoseconds).
class FrameClockTest : public testing::Test {
protected:
    void SetUp() override {
        mPrevious = AbsoluteClock::SetTickSource(&FakeTicks);
        // Starting at 1000 ms and not at 0 leaves room to move time back by 100 ms without
        // wrapping the unsigned counter.
        gNow = 1000ull * 1000000ull;
        FrameClock::ResetForTests();
        FrameClock::SetTimeScale(1.0f);
    }
    void TearDown() override { AbsoluteClock::SetTickSource(mPrevious); }

    static void Step(uint64_t milliseconds) {
        gNow += milliseconds * 1000000ull;
        FrameClock::Advance();
    }
    static std::vector<float> Ring() {
        std::vector<float> ring;
        for (int32_t i = 0; i < FrameClock::kRingSize; ++i)
            ring.push_back(FrameClock::GetRingEntry(i));
        return ring;
    }

    AbsoluteClock::TickSource mPrevious = nullptr;
};

TEST_F(FrameClockTest, StepsAreClampedAndLongPausesCountAsZero) {
    struct Case {
        uint64_t milliseconds;
        float raw;
        float frameTime;
    };
    // The rows run in sequence on one clock, which is why the frame number ends at 6. A 5 s step
    // is still cut to 0.2 s, while 6 s counts as a pause and gives 0.
    const Case cases[] = {
        {16, 0.016f, 0.016f}, {200, 0.2f, 0.2f},  {500, 0.5f, 0.2f},
        {5000, 5.0f, 0.2f},   {6000, 6.0f, 0.0f}, {0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Step(c.milliseconds);
        EXPECT_FLOAT_EQ(FrameClock::GetRawStep(), c.raw) << c.milliseconds;
        EXPECT_FLOAT_EQ(FrameClock::GetFrameTime(), c.frameTime) << c.milliseconds;
    }
    EXPECT_EQ(FrameClock::GetFrameNumber(), 6);
}

TEST_F(FrameClockTest, FirstPositiveFrameClearsTheRingButCountsInTheTotal) {
    Step(16);
    EXPECT_FLOAT_EQ(FrameClock::GetTotalTime(), 0.016f);
    EXPECT_EQ(FrameClock::GetAverageFrameTime(), 0.0f);
    EXPECT_EQ(Ring(), std::vector<float>(FrameClock::kRingSize, 0.0f));

    Step(20); // frame 2 enters the ring at 2
    Step(40);
    EXPECT_FLOAT_EQ(FrameClock::GetRingEntry(2), 0.02f);
    EXPECT_FLOAT_EQ(FrameClock::GetRingEntry(3), 0.04f);
    // The average ignores the entries not yet recorded.
    EXPECT_FLOAT_EQ(FrameClock::GetAverageFrameTime(), 0.03f);
    // 16 + 20 + 40 ms: the first frame counts here although the ring never held it.
    EXPECT_FLOAT_EQ(FrameClock::GetTotalTime(), 0.076f);

    // The first frame at the new scale empties the ring again: 10 ms doubled is 0.02 s, which
    // reaches the total (0.076 + 0.02) but not the ring.
    FrameClock::SetTimeScale(2.0f);
    Step(10);
    EXPECT_FLOAT_EQ(FrameClock::GetFrameTime(), 0.02f);
    EXPECT_EQ(Ring(), std::vector<float>(FrameClock::kRingSize, 0.0f));
    EXPECT_FLOAT_EQ(FrameClock::GetTotalTime(), 0.096f);
}

TEST_F(FrameClockTest, PauseLeavesRingAverageAndTotalUnchanged) {
    Step(16);
    Step(20);
    Step(30);
    const std::vector<float> ring = Ring();
    const float average = FrameClock::GetAverageFrameTime();
    const float total = FrameClock::GetTotalTime();
    Step(6000);
    EXPECT_EQ(FrameClock::GetFrameTime(), 0.0f);
    EXPECT_EQ(Ring(), ring);
    EXPECT_EQ(FrameClock::GetAverageFrameTime(), average);
    EXPECT_EQ(FrameClock::GetTotalTime(), total);
}

TEST_F(FrameClockTest, TimeScaleZeroFreezesAndScaleIsClamped) {
    FrameClock::SetTimeScale(0.0f);
    for (int i = 0; i < 3; ++i) {
        Step(16);
        EXPECT_EQ(FrameClock::GetFrameTime(), 0.0f);
    }
    EXPECT_EQ(FrameClock::GetTotalTime(), 0.0f);
    FrameClock::SetTimeScale(50.0f);
    EXPECT_EQ(FrameClock::GetTimeScale(), 10.0f);
    FrameClock::SetTimeScale(-1.0f);
    EXPECT_EQ(FrameClock::GetTimeScale(), 0.0f);
}

TEST_F(FrameClockTest, ClockGoingBackwardsGivesZeroAndAccumulatorClears) {
    Step(16);
    FrameClock::AddToFrameAccumulator(3.0f);
    EXPECT_EQ(FrameClock::GetFrameAccumulator(), 3.0f);
    // Time falls from 1016 ms to 916 ms, and 916 ms becomes the base for the next step.
    gNow -= 100 * 1000000ull;
    FrameClock::Advance();
    EXPECT_EQ(FrameClock::GetFrameTime(), 0.0f);
    EXPECT_EQ(FrameClock::GetFrameAccumulator(), 0.0f);
    EXPECT_EQ(FrameClock::GetLastTicks(), gNow);
    Step(16); // measured from the new base
    EXPECT_FLOAT_EQ(FrameClock::GetFrameTime(), 0.016f);
}

} // namespace
