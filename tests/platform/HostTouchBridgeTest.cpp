// The touch bridge: which window messages and pointer moves a sequence of touch events gives in
// single-touch (mouse emulation) and multi-touch mode, the cursors fingers take, how view points
// become screen points, hardware keys and the gesture facts.
#include "engine/GameWindowTestFixture.h"
#include "platform/host/HostTouchBridge.h"
#include "platform/ios/GameWindow_iPhone.h"
#include "platform/ios/TextEntry.h"
#include "scene/Cursor.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

// The engine's window with the bridge's touches, as the platform's window has them. It logs what
// reaches it in order: "move" for each pointer move queued since the last message, "m<kind>" for
// each message.
class BridgeWindow final : public ScriptedWindow {
public:
    // Moves queued before the message are logged first, which keeps the log in true order. The
    // mark is set again after the base class has handled the message, so events queued by that
    // handling do not show up as moves.
    void SendMessage(int32_t kind, intptr_t a, intptr_t b, intptr_t c) override {
        NoteMoves();
        mLog += "m" + std::to_string(kind) + " ";
        ScriptedWindow::SendMessage(kind, a, b, c);
        mSeen = InputMapper::GetQueuedEventCount();
    }
    int32_t GetTouchCount() override { return GetTouchListCount(); }
    // The locals start at zero, so an index for which the bridge writes nothing gives (0, 0). The
    // conversion drops the fraction.
    void GetTouchPosition(int32_t index, int32_t& x, int32_t& y) override {
        float fx = 0.0f;
        float fy = 0.0f;
        GetTouchListPosition(index, &fx, &fy);
        x = int32_t(fx);
        y = int32_t(fy);
    }
    int32_t GetTouchCursorIndex(int32_t index) override { return GetTouchListCursorIndex(index); }

    // Looks just at events added since the last mark. If a frame has emptied the queue meanwhile,
    // the loop does nothing and the mark drops back to the new count.
    void NoteMoves() {
        for (int32_t i = mSeen; i < InputMapper::GetQueuedEventCount(); ++i) {
            // 784 is the key that pointer moves carry in the queue. Other events, such as the
            // button's 768, are passed over because their message is logged instead.
            if (InputMapper::GetQueuedEvent(i)->mKey == 784)
                mLog += "move ";
        }
        mSeen = InputMapper::GetQueuedEventCount();
    }

    std::string mLog;
    // Queue index of the first event not yet looked at. It must go back to 0 whenever the queue is
    // emptied, or later moves would be missed.
    int32_t mSeen = 0;
};

// Runs the bridge against a logging window in single-touch mode. The bridge's state and the
// cursors outlive a test, so they are cleared on both sides of it.
class HostTouchBridgeTest : public GameWindowTest {
protected:
    void SetUp() override {
        // The clearing comes before the base class sets up the engine and its window, so these
        // start with no touch, no cursor and multiple cursors off.
        ResetTouchBridgeForTests();
        Cursor::SetMultipleEnabled(false);
        Cursor::DestroyAll();
        GameWindowTest::SetUp();
    }
    void TearDown() override {
        GameWindowTest::TearDown();
        ResetTouchBridgeForTests();
        Cursor::SetMultipleEnabled(false);
        Cursor::DestroyAll();
    }
    GameWindow* MakeWindow() override { return new BridgeWindow(); }

    // The cast is valid because MakeWindow above creates this type. There has to be a window, so
    // this must not be called after the engine is shut down.
    static BridgeWindow& Bridge() { return static_cast<BridgeWindow&>(Window()); }

    // What reached the window since the last call (BridgeWindow's log), then a clean slate.
    std::string Take() {
        // Picks up moves that no message followed; without this a lone move would be lost from the
        // result.
        Bridge().NoteMoves();
        std::string out = Bridge().mLog;
        Bridge().mLog.clear();
        Bridge().mMessages.clear();
        // The queue and the mark are reset together. With an old mark of 2 and an empty queue, the
        // next two events would be skipped.
        DropQueued();
        Bridge().mSeen = 0;
        // Entries end in a space, so the last one is dropped to let tests compare without it.
        if (!out.empty())
            out.pop_back();
        return out;
    }

    // The count in view doubles as the touch's id here, which is enough for single-touch mode.
    static void Began(int32_t inView, float x = 100.0f, float y = 100.0f) {
        const HostTouch touch{inView, x, y};
        HandleTouchesBegan(&touch, 1, inView, 1.0f);
    }
    static void Ended(int32_t count, int32_t inView) {
        // Holds three zeroed touches, so count must not exceed 3. Their ids match no real finger,
        // which is fine in single-touch mode where the counts decide the result.
        const HostTouch touches[3] = {};
        HandleTouchesEnded(touches, count, inView, 1.0f);
    }
};

} // namespace

TEST_F(HostTouchBridgeTest, OneFingerIsTheMouseButton) {
    const HostTouch touch{1, 256.0f, 96.0f};
    // At two pixels a point, (256, 96) becomes (512, 192), which is (0.5, 0.25) of a 1024 by 768
    // window.
    HandleTouchesBegan(&touch, 1, 1, 2.0f); // two pixels a point
    EXPECT_TRUE(IsMouseButtonDown());
    const std::vector<InputMapper::RawEvent> events = Queued();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].mKey, 784);
    // The move carries controller -1, while the button event after it carries the touch's 0.
    EXPECT_EQ(events[0].mController, -1);
    EXPECT_FLOAT_EQ(events[0].mX, 0.5f);
    EXPECT_FLOAT_EQ(events[0].mY, 0.25f);
    // The button goes down where the pointer went, on touch 0 with cursor 0.
    EXPECT_EQ(events[1].mKey, 768);
    EXPECT_EQ(events[1].mType, 0);
    EXPECT_EQ(events[1].mController, 0);
    EXPECT_FLOAT_EQ(events[1].mX, 0.5f);
    EXPECT_FLOAT_EQ(events[1].mY, 0.25f);
    ASSERT_EQ(Bridge().mMessages.size(), 1u);
    EXPECT_EQ(Bridge().mMessages[0].mA, 0);
    EXPECT_EQ(Bridge().mMessages[0].mB, 0);
    Take();

    const HostTouch moved{1, 0.0f, 0.0f};
    HandleTouchesMoved(&moved, 1, 1, 2.0f);
    EXPECT_EQ(Take(), "move");
    // A cancelled touch releases the button just as a lifted one does, otherwise the emulated
    // mouse would stay pressed.
    HandleTouchesCancelled(&moved, 1, 1);
    EXPECT_EQ(Take(), "m4");
    EXPECT_FALSE(IsMouseButtonDown());
    HandleTouchesMoved(&moved, 1, 1, 1.0f);
    EXPECT_EQ(Take(), "") << "a move without the button moves nothing";
}

// Walks through whole sequences and checks the log after each step. The first finger gives
// messages 3 and 4, the second 15 and 16, the third 17 and 18.
TEST_F(HostTouchBridgeTest, MoreFingersReportThemselvesOnce) {
    struct Step {
        char mWhat; // 'b' began, 'e' ended
        int32_t mCount;
        // Touches in the view at the time of the event. For an end it still includes the fingers
        // being lifted, so lifting one of three is written as 1 and 3.
        int32_t mInView;
        const char* mExpected;
    };
    // Lifting both at once releases the button first and then ends the pair.
    const Step kTwoLiftedTogether[] = {{'b', 1, 1, "move m3"}, {'b', 1, 2, "m15"}, {'e', 2, 2, "m4 m16"}};
    const Step kThreeLiftedOneByOne[] = {{'b', 1, 1, "move m3"}, {'b', 1, 2, "m15"}, {'b', 1, 3, "m17"},
                                         {'e', 1, 3, "m18"},     {'e', 1, 2, "m16"}, {'e', 1, 1, "m4"}};
    // Two fingers landing together press no button; lifting them reports the pair's end only.
    const Step kTwoLandingTogether[] = {{'b', 2, 2, "m15"}, {'e', 2, 2, "m16"}};
    // The sequences differ in length, so they are copied into vectors to share one loop.
    for (const auto& steps : {std::vector<Step>(std::begin(kTwoLiftedTogether), std::end(kTwoLiftedTogether)),
                              std::vector<Step>(std::begin(kThreeLiftedOneByOne), std::end(kThreeLiftedOneByOne)),
                              std::vector<Step>(std::begin(kTwoLandingTogether), std::end(kTwoLandingTogether))}) {
        // Button and finger state from the previous sequence would otherwise change the first step
        // of the next.
        ResetTouchBridgeForTests();
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            if (step.mWhat == 'b') {
                const HostTouch touches[2] = {{1, 10.0f, 10.0f}, {2, 20.0f, 20.0f}};
                HandleTouchesBegan(touches, step.mCount, step.mInView, 1.0f);
            } else {
                Ended(step.mCount, step.mInView);
            }
            EXPECT_EQ(Take(), step.mExpected) << "step " << i;
        }
        EXPECT_FALSE(IsMouseButtonDown());
    }
}

// With a 1024 by 768 window, (100, 50) gives (50, 1024 - 100) = (50, 924) in orientation 1, (1024
// - 100, 768 - 50) = (924, 718) in orientation 2, and (768 - 50, 100) = (718, 100) in orientation
// 3. The huge point is clamped to (1024, 0) and then turned to (0, 0). NaN becomes 0, so it cannot
// spread into later arithmetic.
TEST_F(HostTouchBridgeTest, ViewPointsAreClampedToTheWindowThenTurned) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t mOrientation;
        float mX, mY;
        float mScreenX, mScreenY;
    };
    const Case kCases[] = {
        {0, 100.0f, 50.0f, 100.0f, 50.0f},  {0, -5.0f, 900.0f, 0.0f, 768.0f},  {0, 2000.0f, -1.0f, 1024.0f, 0.0f},
        {0, kNaN, kNaN, 0.0f, 0.0f},        {1, 100.0f, 50.0f, 50.0f, 924.0f}, {2, 100.0f, 50.0f, 924.0f, 718.0f},
        {3, 100.0f, 50.0f, 718.0f, 100.0f}, {1, 1e30f, -1e30f, 0.0f, 0.0f},
    };
    Window().SetRect(Rect{0, 0, 1024, 768});
    for (const Case& c : kCases) {
        mDevice.mOrientation = c.mOrientation;
        // -1 is not an expected result, so an output left unwritten fails the check.
        float x = -1.0f;
        float y = -1.0f;
        ViewPointToScreen(c.mX, c.mY, x, y);
        EXPECT_EQ(x, c.mScreenX) << c.mOrientation << " " << c.mX << "," << c.mY;
        EXPECT_EQ(y, c.mScreenY) << c.mOrientation << " " << c.mX << "," << c.mY;
    }
}

// In single-touch mode the index plays no part: the queries describe the one emulated pointer even
// with no finger down, so the count is 1 and the cursor 0.
TEST_F(HostTouchBridgeTest, TouchQueriesAreTheEmulatedMouse) {
    MoveMousePointer(300.5f, 200.25f);
    float x = 0.0f;
    float y = 0.0f;
    // False does not mean that nothing was written here; the pointer's position is still stored.
    EXPECT_FALSE(GetTouchListPosition(5, &x, &y)) << "not in multi-touch mode";
    EXPECT_EQ(x, 300.5f);
    EXPECT_EQ(y, 200.25f);
    // A missing output pointer is tolerated.
    EXPECT_FALSE(GetTouchListPosition(0, nullptr, &y));
    EXPECT_EQ(GetTouchListCount(), 1);
    EXPECT_EQ(GetTouchListCursorIndex(3), 0);
    EXPECT_FALSE(IsMultiTouchMode());

    // The platform's window reads them, truncated toward zero; its pointer moves are controller -1.
    GameWindow_iPhone window;
    int32_t ix = 0;
    int32_t iy = 0;
    window.GetTouchPosition(0, ix, iy);
    EXPECT_EQ(ix, 300);
    EXPECT_EQ(iy, 200);
    EXPECT_EQ(window.GetTouchCount(), 1);
    EXPECT_EQ(window.GetTouchCursorIndex(0), 0);
    // Clears the move queued by MoveMousePointer, so that the next check sees a single event.
    DropQueued();
    window.OnPointerMove(4, 512, 384);
    ASSERT_EQ(InputMapper::GetQueuedEventCount(), 1);
    EXPECT_EQ(InputMapper::GetQueuedEvent(0)->mController, -1);
    EXPECT_FLOAT_EQ(InputMapper::GetQueuedEvent(0)->mX, 0.5f);
}

// Without a window nothing is clamped and no message is sent.
TEST_F(HostTouchBridgeTest, WithoutAWindowNoMessageIsSent) {
    GameEngine::Shutdown();
    ASSERT_EQ(GameEngine::GetGameWindow(), nullptr);
    float x = 0.0f;
    float y = 0.0f;
    // With no window there is no rectangle to clamp to, so the point comes back as it went in.
    ViewPointToScreen(-5.0f, 5000.0f, x, y);
    EXPECT_EQ(x, -5.0f);
    EXPECT_EQ(y, 5000.0f);
    // The touch pair must still leave the button state released, although nobody receives a
    // message.
    Began(1);
    Ended(1, 1);
    EXPECT_FALSE(IsMouseButtonDown());
}

namespace {

// Multi-touch mode over the same window; messages are logged as "kind" or, for the pointer kinds,
// "kind/touch index".
class MultiTouchTest : public HostTouchBridgeTest {
protected:
    void SetUp() override {
        HostTouchBridgeTest::SetUp();
        // Has to follow the base set-up, which turns multiple cursors off and destroys the
        // existing ones.
        Cursor::SetMultipleEnabled(true);
        Cursor::CreateDefault(); // as the engine start makes it
    }

    // Builds the text before calling Take, which empties the message list it reads from. Moves
    // appear here as messages of kind 5, unlike in single-touch mode, where they are only queued
    // events.
    std::string Sent() {
        std::string out;
        for (const ScriptedWindow::Message& message : Bridge().mMessages) {
            out += std::to_string(message.mKind);
            // The pointer kinds are consecutive, from down to move, and carry the touch index in
            // their second value. The finger-count messages have none to show.
            if (message.mKind >= kWindowMessagePointerDown && message.mKind <= kWindowMessagePointerMove)
                out += "/" + std::to_string(message.mB);
            out += " ";
        }
        Take();
        if (!out.empty())
            out.pop_back();
        return out;
    }

    static void Down(int64_t id, float x, float y) {
        const HostTouch touch{id, x, y};
        // The list does not hold the new finger yet, so one is added for the count in view.
        HandleTouchesBegan(&touch, 1, GetTouchListSize() + 1, 1.0f);
    }
    static void Move(int64_t id, float x, float y) {
        const HostTouch touch{id, x, y};
        HandleTouchesMoved(&touch, 1, GetTouchListSize(), 1.0f);
    }
    static void Up(int64_t id, float x, float y) {
        const HostTouch touch{id, x, y};
        // The finger being lifted is still in the list, so the count includes it, as the bridge
        // expects for an end.
        HandleTouchesEnded(&touch, 1, GetTouchListSize(), 1.0f);
    }
    static int32_t CursorOf(int32_t index) { return GetTouchListCursorIndex(index); }
};

} // namespace

// Follows records through arrival, movement and removal. An index is a place in the list and
// shifts when an earlier finger lifts; the cursor stays with its finger.
TEST_F(MultiTouchTest, FingersAreRecordsInArrivalOrder) {
    // Each new record starts at (0, 0), so its first placement is a move.
    Down(1, 100.0f, 100.0f);
    Down(2, 200.0f, 150.0f);
    // For each finger the placing move comes before its down message, and 15 follows once the
    // second is down.
    EXPECT_EQ(Sent(), "5/0 3/0 5/1 3/1 15");
    EXPECT_EQ(GetTouchListCount(), 2);
    EXPECT_FALSE(IsMouseButtonDown()) << "the emulated mouse is left alone";

    // The pointer events carry each finger's cursor and position.
    Move(2, 256.0f, 192.0f);
    std::vector<InputMapper::RawEvent> events = Queued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].mKey, 784);
    // The controller is the finger's cursor, 1 here. The position is 256 / 1024 and 192 / 768,
    // both 0.25.
    EXPECT_EQ(events[0].mController, 1);
    EXPECT_FLOAT_EQ(events[0].mX, 0.25f);
    EXPECT_FLOAT_EQ(events[0].mY, 0.25f);
    EXPECT_EQ(Sent(), "5/1");
    Move(2, 256.0f, 192.0f);
    EXPECT_EQ(Sent(), "") << "no move without movement";

    // Lifting the first without moving it: no move, and the second becomes touch 0.
    Up(1, 100.0f, 100.0f);
    // Finger 1 lifts as touch 0 while two are still counted, so the pair's end, 16, follows.
    EXPECT_EQ(Sent(), "4/0 16");
    ASSERT_EQ(GetTouchListSize(), 1);
    float x = -1.0f;
    float y = -1.0f;
    EXPECT_TRUE(GetTouchListPosition(0, &x, &y));
    EXPECT_EQ(x, 256.0f);
    EXPECT_EQ(y, 192.0f);
    // Finger 2 is now touch 0 but keeps cursor 1, so index and cursor must not be mixed up.
    EXPECT_EQ(CursorOf(0), 1);
    x = y = -1.0f;
    // The result is true even for an index outside the list, so a caller cannot use it to tell
    // whether the touch exists.
    EXPECT_TRUE(GetTouchListPosition(1, &x, &y));
    EXPECT_EQ(x, -1.0f) << "an index outside the list writes nothing";
    EXPECT_EQ(CursorOf(1), 0);
    EXPECT_EQ(CursorOf(-1), 0);

    // Three fingers announce themselves once; lifting with three still counted says so.
    Down(3, 10.0f, 10.0f);
    Down(4, 20.0f, 20.0f);
    EXPECT_EQ(Sent(), "5/1 3/1 15 5/2 3/2 17");
    Up(3, 10.0f, 10.0f);
    // Finger 3 was touch 1, between fingers 2 and 4. Three were in view as it lifted, hence 18.
    EXPECT_EQ(Sent(), "4/1 18");
    // Moves and ends of fingers not in the list are ignored.
    Move(99, 1.0f, 1.0f);
    Up(99, 1.0f, 1.0f);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(GetTouchListSize(), 2);
}

// Cursor numbers are reused from the lowest free one, while list places depend on arrival.
TEST_F(MultiTouchTest, FingersTakeTheSmallestFreeCursor) {
    Down(1, 10.0f, 10.0f);
    Down(2, 20.0f, 20.0f);
    Down(3, 30.0f, 30.0f);
    EXPECT_EQ(CursorOf(0), 0);
    EXPECT_EQ(CursorOf(1), 1);
    EXPECT_EQ(CursorOf(2), 2);
    ASSERT_EQ(Cursor::GetCursorCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(Cursor::GetCursor(i)->IsTouchActive()) << i;

    Up(2, 20.0f, 20.0f);
    EXPECT_FALSE(Cursor::GetCursor(1)->IsTouchActive());
    // Finger 4 joins at the end, after 1 and 3, so it is touch 2 even though it receives cursor 1.
    Down(4, 40.0f, 40.0f);
    EXPECT_EQ(CursorOf(2), 1) << "the new finger takes the freed 1";
    EXPECT_TRUE(Cursor::GetCursor(1)->IsTouchActive());
    Down(5, 50.0f, 50.0f);
    EXPECT_EQ(CursorOf(3), 3);
    EXPECT_EQ(Cursor::GetCursorCount(), 4);

    // Cursors the engine dropped meanwhile are made again when a finger needs one.
    Up(1, 10.0f, 10.0f);
    Cursor::DestroyAll();
    Up(4, 40.0f, 40.0f); // its cursor is gone: its number is not freed
    Down(6, 60.0f, 60.0f);
    // Number 0 was freed before the cursors were destroyed, so finger 6 gets it and one cursor is
    // made.
    EXPECT_EQ(CursorOf(2), 0);
    EXPECT_EQ(Cursor::GetCursorCount(), 1);
    Down(7, 70.0f, 70.0f);
    // Numbers 1, 2 and 3 still count as taken, so finger 7 gets 4. Cursors are addressed by index,
    // so those below it are made as well, which brings the count to 5.
    EXPECT_EQ(CursorOf(3), 4);
    EXPECT_EQ(Cursor::GetCursorCount(), 5);
}

// Fingers that landed while there was no window own no cursor; ending them must not free cursor 0,
// or the next two fingers would share it.
TEST_F(MultiTouchTest, ATouchFreesACursorOnlyIfItAcquiredOne) {
    GameEngine::Shutdown();
    Down(1, 10.0f, 10.0f);
    Down(2, 20.0f, 20.0f);
    EXPECT_EQ(GetTouchListSize(), 2);
    // 0 is also the answer for a finger without a cursor, so this value alone does not prove
    // ownership.
    EXPECT_EQ(CursorOf(0), 0);
    // The touch list survives the restart, so both fingers are still there to be lifted in the new
    // window.
    ASSERT_TRUE(Start());
    Take();
    Up(1, 10.0f, 10.0f);
    Up(2, 20.0f, 20.0f);
    // Finger 2 has moved up to touch 0 by the time it lifts. With one finger left in view, no pair
    // message follows.
    EXPECT_EQ(Sent(), "4/0 16 4/0");
    Down(3, 30.0f, 30.0f);
    Down(4, 40.0f, 40.0f);
    EXPECT_EQ(CursorOf(0), 0);
    ASSERT_EQ(CursorOf(1), 1) << "two fingers never share a cursor";
    Up(3, 30.0f, 30.0f);
    // Lifting finger 3 releases its own cursor and leaves finger 4's in use.
    EXPECT_FALSE(Cursor::GetCursor(0)->IsTouchActive());
    EXPECT_TRUE(Cursor::GetCursor(1)->IsTouchActive());
}

// The record holds the turned position, (50, 1024 - 100), not the view point, so readers of the
// list need not turn it again.
TEST_F(MultiTouchTest, PositionsFollowTheRenderOrientation) {
    mDevice.mOrientation = 1;
    Down(1, 100.0f, 50.0f);
    float x = 0.0f;
    float y = 0.0f;
    ASSERT_TRUE(GetTouchListPosition(0, &x, &y));
    EXPECT_EQ(x, 50.0f);
    EXPECT_EQ(y, 924.0f);
    // The platform window reads the same record.
    GameWindow_iPhone window;
    int32_t ix = 0;
    int32_t iy = 0;
    window.GetTouchPosition(0, ix, iy);
    EXPECT_EQ(ix, 50);
    EXPECT_EQ(iy, 924);
    EXPECT_EQ(window.GetTouchCount(), 1);
}

// A touch queued before a frame is delivered by that frame's dispatch, not a later one.
TEST_F(MultiTouchTest, ATouchDispatchesInItsOwnFrame) {
    // The first frame has no step.
    Frame();
    const HostTouch touch{1, 100.0f, 50.0f};
    // Both modes go through the same began and ended pair, and the next frame must drain the queue
    // after each half.
    for (bool multi : {true, false}) {
        Cursor::SetMultipleEnabled(multi);
        // Drops what the earlier round or the mode change left, so the count below comes from this
        // touch.
        Take();
        HandleTouchesBegan(&touch, 1, 1, 1.0f);
        EXPECT_GT(InputMapper::GetQueuedEventCount(), 0) << multi;
        Frame();
        EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0) << multi;
        HandleTouchesEnded(&touch, 1, 1, 1.0f);
        EXPECT_GT(InputMapper::GetQueuedEventCount(), 0) << multi;
        Frame();
        EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0) << multi;
    }
}

// The keys' route depends on whether the keyboard is shown, not on whether a handler is set.
// Messages 1 and 2 are a key's down and up.
TEST_F(HostTouchBridgeTest, HardwareKeysAreWindowMessagesWhileTheKeyboardIsHidden) {
    HandleHardwareKey(true, 'a');
    HandleHardwareKey(false, kHostKeyUp);
    EXPECT_EQ(Take(), "m1 m2");
    TextInputHandler keyboard;
    SetTextInputHandler(&keyboard);
    HandleHardwareKey(true, 'b');
    EXPECT_EQ(Take(), "m1") << "a keyboard that is not up leaves the keys";
    keyboard.showKeyboardWithText("", TextInputHandler::kContentKeys, nullptr, nullptr);
    ASSERT_TRUE(IsOnScreenKeyboardShown());
    HandleHardwareKey(true, 'a');
    EXPECT_EQ(Take(), "") << "the shown keyboard has the keys";
    keyboard.hideKeyboard();
    // The handler is a local object, so it is unregistered before it goes out of scope; the bridge
    // would otherwise be left with a dangling pointer.
    SetTextInputHandler(nullptr);
    HandleHardwareKey(true, kHostKeyF1);
    const std::vector<InputMapper::RawEvent> events = Queued();
    ASSERT_EQ(events.size(), 1u);
    // The function key arrives in the input queue as key 112, with type 0 like the button press in
    // the first test.
    EXPECT_EQ(events[0].mKey, 112);
    EXPECT_EQ(events[0].mType, 0);
}

// Reads the facts back from the recognisers the view installs, then tries odd directions, null
// arguments and an empty frame.
TEST(HostGestureTest, RecognisersAndTheirFacts) {
    HostGestureRecognizer recognizers[kViewGestureRecognizerCount];
    MakeViewGestureRecognizers(recognizers);
    const HostViewFrame view{320.0f, 480.0f};
    std::string swipes;
    std::string taps;
    for (const HostGestureRecognizer& r : recognizers) {
        const std::string fact = std::to_string(GetGestureTouchCount(&view, &r)) + ":";
        if (r.mKind == HostGestureRecognizer::eSwipe)
            swipes += fact + std::to_string(GetSwipeDirection(&view, &r)) + " ";
        else
            taps += fact + std::to_string(GetGestureTapCount(&view, &r)) + " ";
    }
    // Each entry is fingers, then direction. The order follows the array, so rearranging the
    // recognisers changes this text.
    EXPECT_EQ(swipes, "1:2 1:4 1:1 1:8 2:2 2:4 2:1 2:8 ");
    // Fingers, then taps: one finger twice, two fingers once, two fingers twice.
    EXPECT_EQ(taps, "1:2 2:1 2:2 ");

    HostGestureRecognizer swipe{HostGestureRecognizer::eSwipe, 6, 0, 1};
    EXPECT_EQ(GetSwipeDirection(&view, &swipe), 1) << "left and up together count as right";
    swipe.mDirection = 3;
    // 3 combines directions 1 and 2. Like 6, it is no single direction and falls back to 1, as a
    // missing recogniser does below.
    EXPECT_EQ(GetSwipeDirection(&view, &swipe), 1);
    EXPECT_EQ(GetSwipeDirection(&view, nullptr), 1);
    EXPECT_EQ(GetGestureTapCount(&view, nullptr), 0);
    EXPECT_EQ(GetGestureTouchCount(nullptr, nullptr), 0);

    HostGestureRecognizer tap{HostGestureRecognizer::eTap, 0, 2, 2, 80.0f, 360.0f};
    float x = -1.0f;
    float y = -1.0f;
    GetGestureLocation(&view, &tap, &x, &y);
    // The location is a fraction of the frame: 80 / 320 and 360 / 480.
    EXPECT_FLOAT_EQ(x, 0.25f);
    EXPECT_FLOAT_EQ(y, 0.75f);
    x = y = -1.0f;
    // With either the view or the recogniser missing, the outputs keep their old values, so
    // callers should set them first.
    GetGestureLocation(nullptr, &tap, &x, &y);
    GetGestureLocation(&view, nullptr, &x, &y);
    EXPECT_EQ(x, -1.0f);
    const HostViewFrame empty{};
    // Unlike a missing view, a frame of zero size does write the outputs.
    GetGestureLocation(&empty, &tap, &x, &y);
    EXPECT_EQ(x, 0.0f) << "an empty frame gives zeros, not infinities";
    EXPECT_EQ(y, 0.0f);
    // Recognisers send nothing.
    HandleTapGesture(&view, &tap);
    HandleSwipeGesture(&view, &swipe);
    HandleRotationGesture(&view);
}
