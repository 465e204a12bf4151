// The game controllers: the host's pads, the handler's connection reports and its per-frame poll
// through the script functions' routines into the input queue.
#include "engine/GameWindowTestFixture.h"
#include "engine/PlatformInputMapper.h"
#include "platform/host/HostGamepad.h"
#include "platform/ios/GameControllers.h"
#include "platform/ios/Platform_iPhone.h"
#include "script_api/InputFunctions.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& PostedPadCallbacks() {
    static std::vector<std::string> sPosted;
    return sPosted;
}

void RecordPadCallback(const char* name) { PostedPadCallbacks().push_back(name); }

struct PadEvent {
    int32_t mKey;
    int32_t mType;
    float mX = 0.0f;
    float mY = 0.0f;
};

class GameControllersTest : public GameWindowTest {
protected:
    void SetUp() override {
        GameWindowTest::SetUp();
        PlatformInputMapper::Initialize();
        InputMapper::SetEventQueueEnabled(true);
        PostedPadCallbacks().clear();
        SetGamepadCallbackPosterForTests(&RecordPadCallback);
        GamepadStart();
        SetGamepadConnectedCallback("OnOn");
        SetGamepadDisconnectedCallback("OnOff");
    }
    void TearDown() override {
        GamepadStop();
        HostGameControllers::DisconnectAll();
        SetGamepadCallbackPosterForTests(nullptr);
        PlatformInputMapper::Shutdown();
        GameWindowTest::TearDown();
    }

    // The events one poll queues (the queue is emptied first).
    static std::vector<PadEvent> Poll() {
        DropQueued();
        GamepadPoll();
        std::vector<PadEvent> events;
        for (const InputMapper::RawEvent& event : Queued())
            events.push_back({event.mKey, event.mType, event.mX, event.mY});
        return events;
    }
    static std::string Shown(const std::vector<PadEvent>& events) {
        std::string text;
        for (const PadEvent& event : events)
            text += std::to_string(event.mKey) + (event.mType == 0 ? " down; " : " up; ");
        return text;
    }
    // Pad 1 with both profiles, the extended one enabled, its first state recorded.
    static void ConnectExtendedPad() {
        ASSERT_TRUE(HostGameControllers::Connect(1, kHostPadSimpleProfile | kHostPadExtendedProfile));
        EnableExtendedGamepad();
        EXPECT_TRUE(Poll().empty()) << "the first poll only records";
    }
};

} // namespace

// A button held for three frames: one down in the frame after the press, nothing while held, one
// up when released; at cursor 0, controller 0.
TEST_F(GameControllersTest, HeldButtonGivesOneDownThenOneUp) {
    ConnectExtendedPad();
    mPicking.mCursorX = 256;
    mPicking.mCursorY = 576;
    HostGameControllers::SetValue(1, eHostPadA, 1.0f);
    const std::vector<PadEvent> down = Poll();
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].mKey, 512);
    EXPECT_EQ(down[0].mType, 0);
    EXPECT_FLOAT_EQ(down[0].mX, 0.25f);
    EXPECT_FLOAT_EQ(down[0].mY, 0.75f);
    EXPECT_EQ(InputMapper::GetQueuedEvent(0)->mController, 0);
    EXPECT_TRUE(Poll().empty());
    EXPECT_TRUE(Poll().empty());
    HostGameControllers::SetValue(1, eHostPadA, 0.0f);
    EXPECT_EQ(Shown(Poll()), "512 up; ");
}

// One frame's change of each kind of control and what the poll queues for it (engine codes through
// the platform input map: the direction pad's right and up keep the simple profile's codes).
TEST_F(GameControllersTest, FramesOfControlChanges) {
    struct Case {
        HostPadControl mControl;
        float mBefore;
        float mNow;
        const char* mExpected;
    };
    const Case kCases[] = {
        {eHostPadDpadX, 0.0f, 1.0f, "526 down; "},
        {eHostPadDpadX, 1.0f, -1.0f, "526 up; 527 down; "},
        {eHostPadDpadX, -1.0f, 0.0f, "527 up; "},
        {eHostPadDpadY, 0.0f, 1.0f, "524 down; "},
        {eHostPadDpadY, 0.0f, -1.0f, "525 down; "},
        {eHostPadDpadY, 0.2f, 0.3f, ""}, // not above the threshold
        {eHostPadLeftTrigger, 0.0f, 0.4f, ""},
        {eHostPadLeftTrigger, 0.0f, 0.5f, "520 down; "}, // pressed from 0.5
        {eHostPadRightTrigger, 1.0f, 0.49f, "521 up; "},
        {eHostPadB, 0.0f, 1.0f, "513 down; "},
        {eHostPadRightShoulder, 0.0f, 1.0f, "517 down; "},
        {eHostPadLeftShoulder, 0.0f, 1.0f, "516 down; "},
    };
    ConnectExtendedPad();
    for (const Case& c : kCases) {
        HostGameControllers::SetValue(1, c.mControl, c.mBefore);
        Poll();
        HostGameControllers::SetValue(1, c.mControl, c.mNow);
        EXPECT_EQ(Shown(Poll()), c.mExpected) << HostPadControlName(c.mControl) << " " << c.mBefore << " -> " << c.mNow;
        HostGameControllers::SetValue(1, c.mControl, 0.0f);
        Poll();
    }
}

// Sticks: values inside the dead zone read 0, the rest is rescaled to reach 1; only a change of the
// rescaled pair queues (straight to the engine code, no agent).
TEST_F(GameControllersTest, SticksMoveOutsideTheDeadZone) {
    ConnectExtendedPad();
    HostGameControllers::SetValue(1, eHostPadLeftStickX, 0.2f);
    HostGameControllers::SetValue(1, eHostPadLeftStickY, 0.1f);
    EXPECT_TRUE(Poll().empty()) << "inside the dead zone";
    HostGameControllers::SetValue(1, eHostPadLeftStickX, 1.0f);
    HostGameControllers::SetValue(1, eHostPadLeftStickY, 0.0f);
    std::vector<PadEvent> moved = Poll();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].mKey, 1024);
    EXPECT_EQ(moved[0].mType, 0);
    EXPECT_FLOAT_EQ(moved[0].mX, 1.0f);
    EXPECT_FLOAT_EQ(moved[0].mY, 0.0f);
    EXPECT_EQ(InputMapper::GetQueuedEvent(0)->mpAgent.GetSlot(), nullptr);
    EXPECT_TRUE(Poll().empty()) << "unchanged";
    HostGameControllers::SetValue(1, eHostPadRightStickY, -0.6375f);
    moved = Poll();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].mKey, 1025);
    EXPECT_FLOAT_EQ(moved[0].mX, 0.0f);
    EXPECT_NEAR(moved[0].mY, -0.5f, 1e-6f);
}

// The routines on their own, for values the host's clamped pads never give.
TEST_F(GameControllersTest, RoutinesTreatAxesAndSticksByThresholds) {
    DropQueued();
    GamepadAxisAsButtons(5382, 5383, 0.25f, 0.2f, 0.3f);
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0);
    GamepadAxisAsButtons(5382, 5383, -0.5f, 0.5f, 0.3f);
    const std::vector<InputMapper::RawEvent> events = Queued();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].mKey, 526);
    EXPECT_EQ(events[0].mType, 1);
    EXPECT_EQ(events[1].mKey, 527);
    EXPECT_EQ(events[1].mType, 0);
    DropQueued();
    GamepadStickMoved(1024, 0.2f, 0.2f, 0.0f, 0.0f, 0.275f);
    GamepadButtonChanged(true, true, 5504);
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0);
    GamepadStickMoved(1024, -1.0f, 0.9f, 0.0f, 0.0f, 0.275f);
    ASSERT_EQ(InputMapper::GetQueuedEventCount(), 1);
    EXPECT_FLOAT_EQ(InputMapper::GetQueuedEvent(0)->mX, -1.0f);
    EXPECT_NEAR(InputMapper::GetQueuedEvent(0)->mY, (0.9f - 0.275f) / 0.725f, 1e-6f);
}

// Pause reads as down in the poll after the press and up in the poll after that; a pad that is not
// the held one does not pause.
TEST_F(GameControllersTest, PauseIsDownForOnePoll) {
    ConnectExtendedPad();
    ASSERT_TRUE(HostGameControllers::Pause(1));
    EXPECT_EQ(Shown(Poll()), "519 down; ");
    EXPECT_EQ(Shown(Poll()), "519 up; ");
    EXPECT_TRUE(Poll().empty());
    ASSERT_TRUE(HostGameControllers::Pause(1));
    ASSERT_TRUE(HostGameControllers::Pause(1));
    EXPECT_EQ(Shown(Poll()), "519 down; ") << "two presses before a poll are one";
    EXPECT_EQ(Shown(Poll()), "519 up; ");
    ASSERT_TRUE(HostGameControllers::Connect(2, kHostPadExtendedProfile));
    Poll();
    ASSERT_FALSE(HostGameControllers::Pause(4)) << "a pad of the number must be there";
    ASSERT_TRUE(HostGameControllers::Connect(3, kHostPadExtendedProfile));
    Poll();
    ASSERT_TRUE(HostGameControllers::Pause(2));
    EXPECT_TRUE(Poll().empty()) << "pad 2 is no longer held";
}

// The extended profile is used whenever it is enabled; the simple one (no triggers, no sticks) only
// otherwise; a disabled profile queues nothing.
TEST_F(GameControllersTest, ProfileInUseFollowsWhatIsEnabled) {
    ASSERT_TRUE(HostGameControllers::Connect(1, kHostPadSimpleProfile | kHostPadExtendedProfile));
    HostGameControllers::SetValue(1, eHostPadLeftTrigger, 1.0f);
    EXPECT_TRUE(Poll().empty());
    HostGameControllers::SetValue(1, eHostPadLeftTrigger, 0.0f);
    EXPECT_TRUE(Poll().empty()) << "no profile enabled";
    EnableGamepad();
    Poll();
    HostGameControllers::SetValue(1, eHostPadLeftTrigger, 1.0f);
    HostGameControllers::SetValue(1, eHostPadLeftStickX, 1.0f);
    HostGameControllers::SetValue(1, eHostPadX, 1.0f);
    EXPECT_EQ(Shown(Poll()), "514 down; ") << "the simple profile has no trigger or stick";
    EnableExtendedGamepad();
    EXPECT_TRUE(Poll().empty()) << "the extended profile's first poll records";
    HostGameControllers::SetValue(1, eHostPadLeftTrigger, 0.0f);
    EXPECT_EQ(Shown(Poll()), "520 up; ");
}

// Connection reports: once per connection, for an enabled profile only, to the names set; a new pad
// replaces the held one with a disconnection first.
TEST_F(GameControllersTest, ConnectionReportsAndReplacement) {
    std::vector<std::string>& posted = PostedPadCallbacks();
    ASSERT_TRUE(HostGameControllers::Connect(1, kHostPadSimpleProfile));
    EXPECT_TRUE(posted.empty()) << "no profile enabled yet";
    EXPECT_TRUE(IsGamepadConnected()) << "held all the same";
    EXPECT_FALSE(IsIntegratedGamepad());
    EnableGamepad();
    EnableExtendedGamepad();
    EXPECT_EQ(posted, (std::vector<std::string>{"OnOn"})) << "enabling reports the held pad once";
    EnableGamepad();
    EXPECT_EQ(posted.size(), 1u);

    ASSERT_TRUE(HostGameControllers::Connect(2, kHostPadExtendedProfile));
    EXPECT_EQ(posted, (std::vector<std::string>{"OnOn", "OnOff", "OnOn"}));
    EXPECT_EQ(GetGamepadHandler()->GetController(), HostGameControllers::Find(2));
    EXPECT_FALSE(IsGamepadConnected()) << "pad 2 has no simple profile";
    ASSERT_TRUE(HostGameControllers::Disconnect(1));
    EXPECT_EQ(posted.size(), 3u) << "pad 1 was not held";
    ASSERT_TRUE(HostGameControllers::Disconnect(2));
    EXPECT_EQ(posted.back(), "OnOff");
    EXPECT_EQ(GetGamepadHandler()->GetController(), nullptr);

    // A pad connected again under its number is a new one; no name posts nothing.
    SetGamepadConnectedCallback(nullptr);
    ASSERT_TRUE(HostGameControllers::Connect(2, kHostPadExtendedProfile));
    EXPECT_EQ(posted.size(), 4u);
    EXPECT_TRUE(GetGamepadHandler()->IsConnected());
    EXPECT_FALSE(HostGameControllers::Connect(5, kHostPadExtendedProfile));
    EXPECT_FALSE(HostGameControllers::Connect(3, 0)) << "a pad without a profile is of no use";
    EXPECT_EQ(HostGameControllers::Find(3), nullptr);
}

// Stopped, the functions do nothing and the queries answer false; pads are picked up at the start.
TEST_F(GameControllersTest, NothingHappensWhileStopped) {
    GamepadStop();
    ASSERT_TRUE(HostGameControllers::Connect(1, kHostPadSimpleProfile | kHostPadExtendedProfile));
    EnableExtendedGamepad();
    SetGamepadConnectedCallback("Never");
    HostGameControllers::SetValue(1, eHostPadA, 1.0f);
    GamepadPoll();
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0);
    EXPECT_FALSE(IsGamepadConnected());
    EXPECT_FALSE(IsGamepadStarted());
    EXPECT_TRUE(PostedPadCallbacks().empty());
    GamepadStart();
    EXPECT_TRUE(IsGamepadConnected());
    EXPECT_TRUE(PostedPadCallbacks().empty()) << "a new handler has no names and no profile enabled";
}

// The platform object's per-frame update polls; what it queues waits for the next frame's dispatch.
TEST_F(GameControllersTest, PlatformUpdatePollsAfterTheLoopBody) {
    ConnectExtendedPad();
    HostGameControllers::SetValue(1, eHostPadA, 1.0f);
    DropQueued();
    Platform_iPhone platform;
    platform.Update();
    ASSERT_EQ(InputMapper::GetQueuedEventCount(), 1);
    EXPECT_EQ(InputMapper::GetQueuedEvent(0)->mKey, 512);
}

// SDL's raw values in the profiles' ranges.
TEST(HostGamepadTest, RawValuesAndNames) {
    EXPECT_FLOAT_EQ(HostPadTriggerFromRaw(32767), 1.0f);
    EXPECT_FLOAT_EQ(HostPadTriggerFromRaw(16384), 16384.0f / 32767.0f);
    EXPECT_FLOAT_EQ(HostPadTriggerFromRaw(-5), 0.0f);
    EXPECT_FLOAT_EQ(HostPadStickFromRaw(-32768, false), -1.0f);
    EXPECT_FLOAT_EQ(HostPadStickFromRaw(32767, true), -1.0f) << "y down becomes y up";
    EXPECT_FLOAT_EQ(HostPadDpadFromButtons(false, true), 1.0f);
    EXPECT_FLOAT_EQ(HostPadDpadFromButtons(true, false), -1.0f);
    EXPECT_FLOAT_EQ(HostPadDpadFromButtons(true, true), 0.0f);
    for (int32_t control = 0; control < eHostPadControlCount; ++control)
        EXPECT_EQ(FindHostPadControl(HostPadControlName(HostPadControl(control))), control);
    EXPECT_EQ(FindHostPadControl("start"), eHostPadControlCount);
    EXPECT_EQ(FindHostPadControl(nullptr), eHostPadControlCount);

    ASSERT_TRUE(HostGameControllers::Connect(4, kHostPadExtendedProfile));
    EXPECT_TRUE(HostGameControllers::SetValue(4, eHostPadA, 7.0f));
    EXPECT_TRUE(HostGameControllers::SetValue(4, eHostPadLeftStickX, -7.0f));
    EXPECT_TRUE(HostGameControllers::SetValue(4, eHostPadB, std::nanf("")));
    EXPECT_FLOAT_EQ(HostGameControllers::Find(4)->GetValues().mValues[eHostPadA], 1.0f);
    EXPECT_FLOAT_EQ(HostGameControllers::Find(4)->GetValues().mValues[eHostPadLeftStickX], -1.0f);
    EXPECT_FLOAT_EQ(HostGameControllers::Find(4)->GetValues().mValues[eHostPadB], 0.0f);
    EXPECT_FALSE(HostGameControllers::SetValue(3, eHostPadA, 1.0f));
    EXPECT_FALSE(HostGameControllers::SetValue(4, eHostPadControlCount, 1.0f));
    HostGameControllers::DisconnectAll();
    EXPECT_EQ(HostGameControllers::Find(4), nullptr);
}
