/*
 * Checks the global registry of performance counters and the stack of running ones. A counter
 * links itself into the list when constructed and leaves it when destroyed, and lookups by name
 * and profiling marks search that list. List and stack are shared by the whole process, so the
 * tests compare against counts taken at their start.
 */
#include "core/PerfCounter.h"
#include "core/StringUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(PerfCounterTest, EngineCountersExistAndTopIsTheStackRoot) {
    for (const char* name : {"top", "Loop", "Rendering", "clearZBufferStat", "presentStat"})
        EXPECT_NE(PerfCounter::FindCounter(name), nullptr) << name;
    ASSERT_GE(PerfCounter::GetStackCount(), 1);
    EXPECT_EQ(PerfCounter::GetStackEntry(0), PerfCounter::FindCounter("top"));
    EXPECT_EQ(PerfCounter::GetStackEntry(-1), nullptr);
}

TEST(PerfCounterTest, CountersLinkAtTheHeadAndUnlinkWhenDestroyed) {
    const int32_t before = PerfCounter::GetCounterList().GetCount();
    {
        PerfCounter counter("scratch");
        EXPECT_EQ(PerfCounter::GetCounterList().GetFirst(), &counter);
        EXPECT_EQ(PerfCounter::GetCounterList().GetCount(), before + 1);
        EXPECT_EQ(counter.mTotal, 0u);
        EXPECT_TRUE(counter.mChildCalls.empty());
        // A child-call record made without a value starts at the current ticks.
        const unsigned long long ticks = AbsoluteClock::GetTicks();
        // The map's operator[] makes the missing record with its default constructor. The ticks
        // were read just before, so the record's start can't be earlier than them.
        PerfCounter::ChildCallInfo& info = counter.mChildCalls[&counter];
        EXPECT_GE(info.mStartTicks, ticks);
        EXPECT_EQ(info.mValue, 0u);
    }
    EXPECT_EQ(PerfCounter::GetCounterList().GetCount(), before);
    EXPECT_EQ(PerfCounter::FindCounter("scratch"), nullptr);
}

TEST(PerfCounterTest, StackGrowsAndKeepsItsEntries) {
    const int32_t before = PerfCounter::GetStackCount();
    // Held by pointer so that the counters keep their addresses while the vector grows. All 20
    // share one name, so only the address tells them apart.
    std::vector<std::unique_ptr<PerfCounter>> counters;
    for (int i = 0; i < 20; ++i) {
        counters.push_back(std::make_unique<PerfCounter>("pushed"));
        PerfCounter::PushCounter(counters.back().get());
    }
    ASSERT_EQ(PerfCounter::GetStackCount(), before + 20);
    // Checked after the last push, so entries lost or moved while the stack grew would show.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(PerfCounter::GetStackEntry(before + i), counters[size_t(i)].get());
    EXPECT_NE(PerfCounter::GetStackEntry(0), nullptr);
}

} // namespace

namespace {

// A profiling mark counts its passes in one counter per label, found in the counter list.
TEST(PerfCounterTest, MarksCountTheirPassesPerLabel) {
    EXPECT_EQ(PerfCounter::Mark(nullptr), nullptr);
    PerfCounter* first = PerfCounter::Mark("test mark A");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PerfCounter::FindCounter("test mark A"), first);
    // Read after the first pass, so the test also holds when the counter already existed. The next
    // Mark and ProfileMarker add one pass each, hence before + 2.
    const unsigned long long before = first->mTotal;
    EXPECT_EQ(PerfCounter::Mark("test mark A"), first);
    EXPECT_STREQ(ProfileMarker("test mark A"), "test mark A");
    EXPECT_EQ(first->mTotal, before + 2);
    PerfCounter* other = PerfCounter::Mark("test mark B");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(first->mTotal, before + 2) << "another label counts apart";
}

} // namespace
