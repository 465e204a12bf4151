/*
 * Checks the order in which pending hardware exits are served, and how nested switch-offs hold a
 * request back. The tests start an engine, trigger exits, then call the check directly or run a
 * frame, and read back the trigger state, enable counts and reset-pending flag.
 */
#include "EngineTestFixture.h"

class HardwareExitTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(Start());
    }
};

TEST_F(HardwareExitTest, OneCheckServesResetBeforePower) {
    GetHardwareExitPower().Trigger();
    GetHardwareExitReset().Trigger();
    EXPECT_TRUE(GameEngine::CheckHardwareExits(false));
    EXPECT_FALSE(GetHardwareExitReset().IsTriggered()) << "the Reset exit consumes its request";
    EXPECT_TRUE(GetHardwareExitPower().IsTriggered()) << "Power waits for the next check";
    EXPECT_TRUE(GameEngine::IsResetPending());
    EXPECT_EQ(EngineLog::Count("RequestReset"), 1);
    EXPECT_TRUE(GameEngine::CheckHardwareExits(false)) << "the next check serves Power";
    EXPECT_EQ(EngineLog::Count("RequestReset"), 1);
}

TEST_F(HardwareExitTest, SwitchOffsNestAndARequestWaitsForTheSwitchOn) {
    // The count starts at 1, so two switch-offs and one switch-on leave 1 - 2 + 1 = 0 and the
    // exits stay off; the switch-on further down brings it back to 1.
    SuspendSystemExits(true);
    SuspendSystemExits(true);
    SuspendSystemExits(false);
    EXPECT_EQ(GetHardwareExitReset().GetEnableCount(), 0);
    EXPECT_EQ(GetHardwareExitManual().GetEnableCount(), 0);
    ResetSystemHardware();
    EXPECT_EQ(GameEngine::GetResetCode() & 0x70, 0x20);
    Frame();
    EXPECT_FALSE(GameEngine::IsResetPending());
    EXPECT_TRUE(GetHardwareExitReset().IsTriggered());
    EXPECT_TRUE(GameEngine::CheckHardwareExits(true)) << "a forced check ignores the switch";
    EXPECT_TRUE(GameEngine::IsResetPending());
    // Cleared by hand, so the check after the last frame can't pass on the flag left by the forced
    // one.
    GameEngine::SetResetPending(false);

    ResetSystemHardware();
    SuspendSystemExits(false);
    EXPECT_EQ(GetHardwareExitReset().GetEnableCount(), 1);
    Frame();
    EXPECT_TRUE(GameEngine::IsResetPending()) << "served in the first frame after the switch-on";
}

TEST_F(HardwareExitTest, WatchersConfirmAndNothingRunsWithoutARequest) {
    EXPECT_FALSE(GameEngine::CheckHardwareExits(true));
    GameEngine::HardwareExit& power = GetHardwareExitPower();
    EXPECT_FALSE(power.IsConfirmed());
    power.Trigger();
    EXPECT_TRUE(power.IsReady());
    EXPECT_TRUE(power.Update(false));
    EXPECT_TRUE(power.IsConfirmed());
    EXPECT_FALSE(power.IsBusy());
}
