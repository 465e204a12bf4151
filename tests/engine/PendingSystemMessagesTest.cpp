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
        PendingSystemMessages::Get().Process();
        sRuns.clear();
    }
    PendingSystemMessages& Messages() { return PendingSystemMessages::Get(); }
};

TEST_F(PendingSystemMessagesTest, EmptyQueueChangesNothing) {
    Messages().Process();
    EXPECT_EQ(Messages().GetQueuedCount(), 0);
    EXPECT_EQ(Messages().GetCallbackCount(), 0);
    EXPECT_TRUE(sRuns.empty());
}

TEST_F(PendingSystemMessagesTest, QueuedIdsRunInOrderAndTwiceWhenQueuedTwice) {
    const int32_t a = Messages().Post(&RunA);
    Messages().Post(&RunB);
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
