// The game window: its play mode (entered at construction), the window messages it turns into input
// events, its coordinates and its agent lookups.
#include "engine/GameWindowTestFixture.h"

#include <climits>
#include <cmath>
#include <limits>

namespace {

// No row of the table expects a negative key code, so -1 is free to mean an empty queue.
constexpr int32_t kNoEvent = -1;

// The cast holds because this fixture's MakeWindow creates a ScriptedWindow. It needs a running
// engine, as the window pointer is dereferenced.
ScriptedWindow& Scripted() { return static_cast<ScriptedWindow&>(*GameEngine::GetGameWindow()); }

} // namespace

TEST_F(GameWindowTest, PlayModeIsEnteredAtConstructionAndLeavingItHoldsInputBack) {
    GameWindow& window = Window();
    // Stops the test here if there is no mode, since the lines below call through this pointer.
    ASSERT_NE(window.GetMessageTarget(), nullptr);
    EXPECT_TRUE(InputMapper::IsEventQueueEnabled());
    EXPECT_FALSE(window.IsCursorSuppressed());
    EXPECT_EQ(static_cast<GameWindow_GameMode*>(window.GetMessageTarget())->GetCurrentModeIndex(),
              GameWindow_GameMode::kModePlay);

    // Drawing runs the cursors' roll-over step while they show; after-present does nothing.
    window.DrawMode();
    window.AfterPresent();
    EXPECT_EQ(mPicking.mRolloverSteps, 1);

    // Leaving must undo both effects of entering: the event queue closes and the cursors are
    // suppressed.
    window.GetMessageTarget()->Leave(window);
    EXPECT_FALSE(InputMapper::IsEventQueueEnabled());
    EXPECT_TRUE(window.IsCursorSuppressed());
    window.DrawMode();
    EXPECT_EQ(mPicking.mRolloverSteps, 1) << "suppressed cursors take no roll-over step";
    // The message is still sent, so the empty queue below is due to the closed queue and not to a
    // missing message.
    window.SendMessage(kWindowMessagePointerDown, 0, 0, 0);
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0) << "the disabled queue drops events";

    // Entering again restores both, which shows that the mode can be left and re-entered on the
    // same window.
    window.GetMessageTarget()->Enter(window);
    EXPECT_TRUE(InputMapper::IsEventQueueEnabled());
    EXPECT_FALSE(window.IsCursorSuppressed());
}

TEST_F(GameWindowTest, MessagesBecomeInputEventsAtTheirTouch) {
    // Touch 0 at the screen's centre, touch 1 at a quarter; cursors 100 and 101.
    Scripted().mTouches = {{512, 384}, {256, 192}};
    // For pointer messages mA is the button and mB the touch: button 1 at touch 1 gives code 769
    // from controller 101. Keys, wheel and double clicks report controller -1 and take the
    // position of touch 0.
    struct Case {
        int32_t mKind;
        intptr_t mA;
        intptr_t mB;
        bool mbHandled;
        int32_t mCode; // kNoEvent: nothing queued
        int32_t mType;
        int32_t mController;
        int32_t mTouch; // the touch whose pixel is picked and whose position the event has; -1 none
    };
    // Letters give their capital's code: 'a' becomes 65 and 'q' 81. The wheel looks only at the
    // sign, so 3 gives 801, -2 gives 802 and 0 nothing. Button 0 gives 768 when pressed but 772
    // when double-clicked.
    const Case kCases[] = {
        {kWindowMessageKeyDown, 0xF700, 0, true, 38, 0, -1, 0},
        {kWindowMessageKeyDown, 'a', 0, true, 65, 0, -1, 0},
        {kWindowMessageKeyUp, 'q', 0, true, 81, 1, -1, 0},
        {kWindowMessageKeyDown, 0xF72A, 0, true, kNoEvent, 0, 0, -1}, // a key without a code
        {kWindowMessagePointerDown, 0, 0, true, 768, 0, 100, 0},
        {kWindowMessagePointerDown, 1, 1, true, 769, 0, 101, 1},
        {kWindowMessagePointerDown, 2, 0, true, 770, 0, 100, 0},
        {kWindowMessagePointerUp, 0, 1, true, 768, 1, 101, 1},
        {kWindowMessagePointerUp, 7, 0, true, 768, 1, 100, 0}, // other buttons are the left one
        {kWindowMessagePointerMove, 0, 1, true, 784, 0, 101, 1},
        {kWindowMessageWheel, 0, 0, true, kNoEvent, 0, 0, -1},
        {kWindowMessageWheel, 3, 0, true, 801, 1, -1, 0},
        {kWindowMessageWheel, -2, 0, true, 802, 1, -1, 0},
        {kWindowMessageDoubleClick, 1, 0, true, 769, 1, -1, 0},
        {kWindowMessageDoubleClick, 2, 0, true, 770, 1, -1, 0},
        {kWindowMessageDoubleClick, 0, 0, true, 772, 1, -1, 0},
        {kWindowMessageQuiet, 0, 0, true, kNoEvent, 0, 0, -1},
        {kWindowMessageTwoTouchesDown, 0, 0, true, 1304, 0, -1, -1},
        {kWindowMessageTwoTouchesUp, 0, 0, true, 1304, 1, -1, -1},
        {kWindowMessageThreeTouchesDown, 0, 0, true, 1305, 0, -1, -1},
        {kWindowMessageThreeTouchesUp, 0, 0, true, 1305, 1, -1, -1},
        {8, 0, 0, true, kNoEvent, 0, 0, -1}, // heard; without a recogniser nothing is queued
        {9, 0, 0, true, kNoEvent, 0, 0, -1},
        {11, 0, 0, false, kNoEvent, 0, 0, -1},
        {-1, 0, 0, false, kNoEvent, 0, 0, -1},
    };
    // The two touches as fractions of the 1024 by 768 screen: 512/1024 and 384/768 are 0.5,
    // 256/1024 and 192/768 are 0.25.
    const float kNormal[2][2] = {{0.5f, 0.5f}, {0.25f, 0.25f}};
    for (const Case& c : kCases) {
        SCOPED_TRACE("kind " + std::to_string(c.mKind) + " a " + std::to_string(c.mA));
        // Both records are emptied for each row, so the counts below belong to one message.
        // DropQueued keeps the queue enabled.
        DropQueued();
        mPicking.mPicks.clear();
        // Calls the mode directly, because the window's SendMessage returns nothing and the table
        // also checks the handled result.
        EXPECT_EQ(Window().GetMessageTarget()->HandleMessage(Window(), c.mKind, c.mA, c.mB), c.mbHandled);
        const std::vector<InputMapper::RawEvent> events = Queued();
        if (c.mCode == kNoEvent) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].mKey, c.mCode);
        EXPECT_EQ(events[0].mType, c.mType);
        EXPECT_EQ(events[0].mController, c.mController);
        EXPECT_TRUE(events[0].mIMAPFilter.IsEmpty());
        // Multi-touch events belong to no single touch, so they carry position 0,0 and cause no
        // pick.
        if (c.mTouch < 0) {
            EXPECT_TRUE(mPicking.mPicks.empty()) << "no agent is looked for";
            EXPECT_EQ(events[0].mX, 0.0f);
            EXPECT_EQ(events[0].mY, 0.0f);
            continue;
        }
        // Exactly one pick per event, at the touch's pixel before it is turned into a fraction.
        ASSERT_EQ(mPicking.mPicks.size(), 1u);
        EXPECT_EQ(mPicking.mPicks[0].mX, Scripted().mTouches[size_t(c.mTouch)].first);
        EXPECT_EQ(mPicking.mPicks[0].mY, Scripted().mTouches[size_t(c.mTouch)].second);
        EXPECT_TRUE(mPicking.mPicks[0].mbSelectableOnly);
        EXPECT_FLOAT_EQ(events[0].mX, kNormal[c.mTouch][0]);
        EXPECT_FLOAT_EQ(events[0].mY, kNormal[c.mTouch][1]);
    }
}

// SendMessage reaches the current mode; the engine's message path reaches the window.
TEST_F(GameWindowTest, SendWindowMessageReachesThePlayMode) {
    Scripted().mTouches = {{0, 0}};
    GameEngine::SendWindowMessage(kWindowMessagePointerDown, 0, 0, 0);
    // The scripted window notes the message before passing it on, so this shows that it came
    // through the window and the next check that it reached the mode.
    ASSERT_EQ(Scripted().mMessages.size(), 1u);
    ASSERT_EQ(InputMapper::GetQueuedEventCount(), 1);
    EXPECT_EQ(InputMapper::GetQueuedEvent(0)->mKey, 768);
}

TEST_F(GameWindowTest, PointerMoveQueuesAMouseMoveForItsController) {
    // The controller is used as given, not mapped to a cursor number such as 103. The position is
    // 256/1024 = 0.25 and 576/768 = 0.75.
    Window().OnPointerMove(3, 256, 576);
    ASSERT_EQ(InputMapper::GetQueuedEventCount(), 1);
    const InputMapper::RawEvent& event = *InputMapper::GetQueuedEvent(0);
    EXPECT_EQ(event.mKey, 784);
    EXPECT_EQ(event.mType, 0);
    EXPECT_EQ(event.mController, 3);
    EXPECT_FLOAT_EQ(event.mX, 0.25f);
    EXPECT_FLOAT_EQ(event.mY, 0.75f);
}

TEST_F(GameWindowTest, CoordinatesFollowTheScreenAndSaturate) {
    float x = -1.0f;
    float y = -1.0f;
    GameWindow::ScreenToNormalized(512.0f, 384.0f, x, y);
    EXPECT_FLOAT_EQ(x, 0.5f);
    EXPECT_FLOAT_EQ(y, 0.5f);
    int32_t ix = -1;
    int32_t iy = -1;
    // Fractions are cut off, not rounded: 0.999 x 1024 is 1022.976 and gives 1022, 0.999 x 768 is
    // 767.232 and gives 767.
    GameWindow::NormalizedToScreen(0.999f, 0.999f, ix, iy);
    EXPECT_EQ(ix, 1022);
    EXPECT_EQ(iy, 767);
    // Values beyond the integer range stop at its ends and NaN becomes 0; a bare cast from float
    // would be undefined for these.
    GameWindow::NormalizedToScreen(1e30f, std::numeric_limits<float>::quiet_NaN(), ix, iy);
    EXPECT_EQ(ix, INT32_MAX);
    EXPECT_EQ(iy, 0);
    GameWindow::NormalizedToScreen(-std::numeric_limits<float>::infinity(), -0.5f, ix, iy);
    EXPECT_EQ(ix, INT32_MIN);
    EXPECT_EQ(iy, -384);

    // The window's rectangle came from the back buffer at start; NormalizedToWindow uses it.
    Rect rect;
    Window().GetRect(rect);
    EXPECT_EQ(rect, (Rect{0, 0, 1024, 768}));
    // The rectangle is 100 wide and 200 high, so 0.5 and 0.25 both give 50. The result is relative
    // to the window: the corner at 10,20 is not added.
    Window().SetRect(Rect{10, 20, 110, 220});
    GameWindow::NormalizedToWindow(0.5f, 0.25f, ix, iy);
    EXPECT_EQ(ix, 50);
    EXPECT_EQ(iy, 50);

    // Quarter turns swap the screen's sides.
    mDevice.mWidth = 768;
    mDevice.mHeight = 1024;
    mDevice.mOrientation = 1;
    // With the sides swapped, 512/1024 and 384/768 are both 0.5. Unswapped, they would be 512/768
    // and 384/1024, about 0.667 and 0.375.
    GameWindow::ScreenToNormalized(512.0f, 384.0f, x, y);
    EXPECT_FLOAT_EQ(x, 0.5f);
    EXPECT_FLOAT_EQ(y, 0.5f);
    // The largest 64-bit value over 1024 is about 9e15. Cut to 32 bits first, it could not pass
    // about 2 million, so the bound shows that the full width is used.
    GameWindow::ScreenPointToNormalized(INT64_MAX, -768, x, y);
    EXPECT_GT(x, 1e12f);
    EXPECT_FLOAT_EQ(y, -1.0f);

    // An empty back buffer answers zeros, not infinities.
    mDevice.mWidth = mDevice.mHeight = 0;
    GameWindow::ScreenToNormalized(5.0f, 5.0f, x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
}

TEST_F(GameWindowTest, AgentLookupsAskForTheirPixelWhileTheWindowIsActive) {
    mPicking.mCursorX = 40;
    mPicking.mCursorY = 30;
    EXPECT_EQ(GameWindow::GetAgentAtCursor(0, true), nullptr);
    ASSERT_EQ(mPicking.mPicks.size(), 1u);
    EXPECT_EQ(mPicking.mPicks[0].mX, 40);
    EXPECT_EQ(mPicking.mPicks[0].mY, 30);
    EXPECT_TRUE(mPicking.mPicks[0].mbSelectableOnly);
    EXPECT_EQ(GameWindow::GetAgentAtCursor(1, false), nullptr);
    EXPECT_EQ(mPicking.mPicks.size(), 1u) << "a missing cursor picks nothing";

    GameWindow::GetAgentAtScreenPos(7, 8, false);
    ASSERT_EQ(mPicking.mPicks.size(), 2u);
    EXPECT_FALSE(mPicking.mPicks[1].mbSelectableOnly);
    // Changes only the active flag and repeats the same call, so the missing pick can be due to
    // nothing else.
    Scripted().mbActive = false;
    EXPECT_EQ(GameWindow::GetAgentAtScreenPos(7, 8, false), nullptr);
    EXPECT_EQ(mPicking.mPicks.size(), 2u) << "an inactive window picks nothing";
}

// Without a window every coordinate is zero and every lookup null.
TEST_F(GameWindowTest, WithoutAWindowCoordinatesAreZeroAndLookupsNone) {
    // TearDown checks whether an engine exists, so shutting down early here does not lead to a
    // second shutdown.
    GameEngine::Shutdown();
    ASSERT_EQ(GameEngine::GetGameWindow(), nullptr);
    // The outputs start at -1, so a zero afterwards shows that the function wrote it and did not
    // just return early.
    float x = -1.0f;
    float y = -1.0f;
    GameWindow::ScreenToNormalized(512.0f, 384.0f, x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    x = y = -1.0f;
    GameWindow::GetTouchNormalizedPos(0, x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    int32_t ix = -1;
    int32_t iy = -1;
    GameWindow::NormalizedToWindow(0.5f, 0.5f, ix, iy);
    EXPECT_EQ(ix, 0);
    EXPECT_EQ(iy, 0);
    GameWindow::NormalizedToScreen(0.5f, 0.5f, ix, iy);
    EXPECT_EQ(ix, 0);
    EXPECT_EQ(iy, 0);
    EXPECT_EQ(GameWindow::GetAgentAtScreenPos(1, 1, true), nullptr);
    EXPECT_TRUE(mPicking.mPicks.empty());
    GameEngine::SendWindowMessage(kWindowMessagePointerDown, 0, 0, 0); // dropped
}
