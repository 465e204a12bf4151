/*
 * Checks a process-wide message queue in which an id can be queued separately from the callback
 * stored under it. A pass runs the queued ids in order and then empties both the queue and the
 * callback map. The two callbacks append a letter each to one shared string, so its content shows
 * which ran, how often and in what order.
 */
#include "engine/PendingSystemMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string sRuns;
void RunA() { sRuns += "a"; }
void RunB() { sRuns += "b"; }

} // namespace

class PendingSystemMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The singleton outlives a test, so leftovers are run off first and the string is cleared
        // second, because those leftovers may append to it.
        PendingSystemMessages::Get().Process();
        sRuns.clear();
    }
    PendingSystemMessages& Messages() { return PendingSystemMessages::Get(); }
};

TEST_F(PendingSystemMessagesTest, DrainedQueueRunsNothingAgain) {
    Messages().Post(&RunA);
    Messages().Post(&RunB);
    Messages().Process();
    ASSERT_EQ(sRuns, "ab");
    Messages().Process();
    EXPECT_EQ(sRuns, "ab") << "each message runs in one pass only";
    // A callback stored but never queued does not run, and the pass drops it.
    const int32_t kStoredOnly = 12345;
    Messages().GetMessage(kStoredOnly) = &RunB;
    Messages().Process();
    EXPECT_EQ(sRuns, "ab");
    EXPECT_EQ(Messages().GetCallbackCount(), 0);
    Messages().Queue(kStoredOnly);
    Messages().Process();
    EXPECT_EQ(sRuns, "ab") << "a later pass needs the callback stored again";
}

TEST_F(PendingSystemMessagesTest, QueuedIdsRunInOrderAndTwiceWhenQueuedTwice) {
    const int32_t a = Messages().Post(&RunA);
    Messages().Post(&RunB);
    // The first id is queued again behind the second message, which gives the order a, b, a.
    Messages().Queue(a);
    Messages().Process();
    EXPECT_EQ(sRuns, "aba");
    EXPECT_EQ(Messages().GetQueuedCount(), 0);
    EXPECT_EQ(Messages().GetCallbackCount(), 0) << "the map is emptied";
    Messages().Queue(a);
    Messages().Process();
    EXPECT_EQ(sRuns, "aba") << "a later frame needs the callback stored again";
}

TEST_F(PendingSystemMessagesTest, IdWithoutCallbackIsSkipped) {
    Messages().Queue(12345);
    const int32_t b = Messages().Post(&RunB);
    EXPECT_GT(b, 0);
    Messages().Process();
    EXPECT_EQ(sRuns, "b");
}
