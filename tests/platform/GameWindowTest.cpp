// The platform's game window over the touch bridge: the window messages its play mode turns into
// input events, with touches, cursors and gestures as the bridge and the platform wiring answer them,
// and its coordinates, including an empty screen.
#include "engine/GameWindowTestFixture.h"
#include "engine/PlatformInputMapper.h"
#include "platform/host/HostTouchBridge.h"
#include "platform/ios/GameWindow_iPhone.h"
#include "platform/ios/PlatformWiring.h"
#include "scene/Cursor.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr int32_t kWindowNoEvent = -1;

class PlatformGameWindowTest : public GameWindowTest {
protected:
    void SetUp() override {
        ResetTouchBridgeForTests();
        Cursor::DestroyAll();
        GameWindowTest::SetUp();
        Cursor::CreateDefault();
    }
    void TearDown() override {
        PlatformServices::Install(&mWindowPlatform);
        GameWindowTest::TearDown();
        ResetTouchBridgeForTests();
        Cursor::SetMultipleEnabled(false);
        Cursor::DestroyAll();
    }
    GameWindow* MakeWindow() override { return new GameWindow_iPhone(); }
};

// The word a gesture message carries for a host record.
template <class T>
intptr_t WindowWord(const T* record) {
    return reinterpret_cast<intptr_t>(record);
}

} // namespace

TEST_F(PlatformGameWindowTest, MessageKindsBecomeInputEvents) {
    // Two fingers in multi-touch mode: touch 0 at the centre with cursor 0, touch 1 at a quarter with
    // cursor 1. Gestures come with their view and recogniser through the platform's wiring.
    Cursor::SetMultipleEnabled(true);
    AddTouch(1, 512.0f, 384.0f);
    AddTouch(2, 256.0f, 192.0f);
    ASSERT_EQ(GetTouchListCursorIndex(1), 1);
    InstallPlatformFolder();
    const HostViewFrame view{1024.0f, 768.0f};
    const HostGestureRecognizer twoTouchesTwoTaps{HostGestureRecognizer::eTap, 0, 2, 2, 768.0f, 192.0f};
    const HostGestureRecognizer twoTouchesOneTap{HostGestureRecognizer::eTap, 0, 1, 2, 768.0f, 192.0f};
    const HostGestureRecognizer oneTouchTwoTaps{HostGestureRecognizer::eTap, 0, 2, 1, 768.0f, 192.0f};
    const HostGestureRecognizer threeTouchesOneTap{HostGestureRecognizer::eTap, 0, 1, 3, 768.0f, 192.0f};
    const HostGestureRecognizer swipeCombined{HostGestureRecognizer::eSwipe, 6, 0, 1};
    const HostGestureRecognizer swipeLeftTwo{HostGestureRecognizer::eSwipe, 2, 0, 2};
    const HostGestureRecognizer swipeDownOne{HostGestureRecognizer::eSwipe, 8, 0, 1};
    const HostGestureRecognizer swipeUpTwo{HostGestureRecognizer::eSwipe, 4, 0, 2};
    const HostGestureRecognizer swipeThree{HostGestureRecognizer::eSwipe, 1, 0, 3};

    struct Case {
        int32_t mKind;
        intptr_t mA;
        intptr_t mB;
        bool mbHandled;
        int32_t mCode; // kWindowNoEvent: nothing queued
        int32_t mType;
        int32_t mController;
        float mX, mY;
    };
    const intptr_t v = WindowWord(&view);
    const Case kCases[] = {
        {1, 'a', 0, true, 65, 0, -1, 0.5f, 0.5f},
        {1, 0xF700, 0, true, 38, 0, -1, 0.5f, 0.5f},
        {2, 0xF730, 0, true, 19, 1, -1, 0.5f, 0.5f},
        {3, 1, 1, true, 769, 0, 1, 0.25f, 0.25f}, // touch 1's cursor and position
        {3, 0, 0, true, 768, 0, 0, 0.5f, 0.5f},
        {4, 2, 1, true, 770, 1, 1, 0.25f, 0.25f},
        {5, 0, 1, true, 784, 0, 1, 0.25f, 0.25f},
        {6, 0, 0, true, kWindowNoEvent, 0, 0, 0.0f, 0.0f},
        {6, 1, 0, true, 801, 1, -1, 0.5f, 0.5f},
        {7, 0, 0, true, 772, 1, -1, 0.5f, 0.5f},
        // Taps are at the gesture's own normalised position, not touch 0's.
        {8, v, WindowWord(&twoTouchesTwoTaps), true, 1281, 1, -1, 0.75f, 0.25f},
        {8, v, WindowWord(&twoTouchesOneTap), true, 1280, 1, -1, 0.75f, 0.25f},
        {8, v, WindowWord(&oneTouchTwoTaps), true, 772, 1, -1, 0.75f, 0.25f}, // through the platform map
        {8, v, WindowWord(&threeTouchesOneTap), true, kWindowNoEvent, 0, 0, 0.0f, 0.0f},
        {8, v, 0, true, kWindowNoEvent, 0, 0, 0.0f, 0.0f},
        {9, v, WindowWord(&swipeCombined), true, 1298, 1, -1, 0.0f, 0.0f}, // combined counts as right
        {9, v, WindowWord(&swipeLeftTwo), true, 1300, 1, -1, 0.0f, 0.0f},
        {9, v, WindowWord(&swipeDownOne), true, 1299, 1, -1, 0.0f, 0.0f},
        {9, v, WindowWord(&swipeUpTwo), true, 1301, 1, -1, 0.0f, 0.0f},
        {9, v, WindowWord(&swipeThree), true, kWindowNoEvent, 0, 0, 0.0f, 0.0f},
        {10, 0, 0, true, kWindowNoEvent, 0, 0, 0.0f, 0.0f},
        {11, 0, 0, false, kWindowNoEvent, 0, 0, 0.0f, 0.0f},
        {14, 0, 0, false, kWindowNoEvent, 0, 0, 0.0f, 0.0f},
        {15, 0, 0, true, 1304, 0, -1, 0.0f, 0.0f},
        {16, 0, 0, true, 1304, 1, -1, 0.0f, 0.0f},
        {17, 0, 0, true, 1305, 0, -1, 0.0f, 0.0f},
        {18, 0, 0, true, 1305, 1, -1, 0.0f, 0.0f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("kind " + std::to_string(c.mKind) + " a " + std::to_string(c.mA));
        DropQueued();
        EXPECT_EQ(Window().GetMessageTarget()->HandleMessage(Window(), c.mKind, c.mA, c.mB), c.mbHandled);
        const std::vector<InputMapper::RawEvent> events = Queued();
        if (c.mCode == kWindowNoEvent) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].mKey, c.mCode);
        EXPECT_EQ(events[0].mType, c.mType);
        EXPECT_EQ(events[0].mController, c.mController);
        EXPECT_FLOAT_EQ(events[0].mX, c.mX);
        EXPECT_FLOAT_EQ(events[0].mY, c.mY);
    }
    PlatformInputMapper::Shutdown();
}

// Hardware keys reach the play mode as key messages while the on-screen keyboard is hidden.
TEST_F(PlatformGameWindowTest, HardwareKeysQueueKeyEventsAtTouchZero) {
    MoveMousePointer(256.0f, 576.0f);
    DropQueued();
    HandleHardwareKey(true, 'q');
    HandleHardwareKey(false, kHostKeyPageDown);
    const std::vector<InputMapper::RawEvent> events = Queued();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].mKey, 81);
    EXPECT_EQ(events[0].mType, 0);
    EXPECT_FLOAT_EQ(events[0].mX, 0.25f);
    EXPECT_FLOAT_EQ(events[0].mY, 0.75f);
    EXPECT_EQ(events[1].mKey, 34);
    EXPECT_EQ(events[1].mType, 1);
}

// Every conversion answers zeros on an empty (or nonsensical) screen, never infinities or NaN.
TEST_F(PlatformGameWindowTest, ScreenSizesConvertOrGiveZeros) {
    struct Case {
        int32_t mWidth, mHeight, mOrientation;
        float mX, mY;               // a screen point
        float mNormX, mNormY;       // ScreenToNormalized of it
        int32_t mScreenX, mScreenY; // NormalizedToScreen(0.5, 0.25)
    };
    const Case kCases[] = {
        {1024, 768, 0, 512.0f, 384.0f, 0.5f, 0.5f, 512, 192},
        {768, 1024, 1, 512.0f, 384.0f, 0.5f, 0.5f, 512, 192}, // quarter turns swap the sides
        {1024, 768, 2, 256.0f, 192.0f, 0.25f, 0.25f, 512, 192},
        {0, 0, 0, 5.0f, 5.0f, 0.0f, 0.0f, 0, 0},
        {0, 768, 0, 5.0f, 384.0f, 0.0f, 0.5f, 0, 192},
        {768, 0, 1, 5.0f, 384.0f, 0.0f, 0.5f, 0, 192},
        {-4, -4, 0, 5.0f, 5.0f, 0.0f, 0.0f, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight) + " o" +
                     std::to_string(c.mOrientation));
        mDevice.mWidth = c.mWidth;
        mDevice.mHeight = c.mHeight;
        mDevice.mOrientation = c.mOrientation;
        float x = -1.0f;
        float y = -1.0f;
        GameWindow::ScreenToNormalized(c.mX, c.mY, x, y);
        EXPECT_EQ(x, c.mNormX);
        EXPECT_EQ(y, c.mNormY);
        int32_t ix = -1;
        int32_t iy = -1;
        GameWindow::NormalizedToScreen(0.5f, 0.25f, ix, iy);
        EXPECT_EQ(ix, c.mScreenX);
        EXPECT_EQ(iy, c.mScreenY);
        // The emulated mouse's event is finite too.
        DropQueued();
        MoveMousePointer(c.mX, c.mY);
        ASSERT_EQ(InputMapper::GetQueuedEventCount(), 1);
        EXPECT_TRUE(std::isfinite(InputMapper::GetQueuedEvent(0)->mX));
        EXPECT_TRUE(std::isfinite(InputMapper::GetQueuedEvent(0)->mY));
    }

    // An empty window rectangle clamps every view point to its corner.
    Window().SetRect(Rect{0, 0, 0, 0});
    mDevice.mOrientation = 0;
    float x = -1.0f;
    float y = -1.0f;
    ViewPointToScreen(300.0f, 200.0f, x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
}

TEST_F(PlatformGameWindowTest, TouchQueriesForwardToTheBridge) {
    GameWindow_iPhone& window = static_cast<GameWindow_iPhone&>(Window());
    Cursor::SetMultipleEnabled(true);
    EXPECT_EQ(window.GetTouchCount(), 0);
    AddTouch(1, 100.7f, 50.2f);
    AddTouch(2, 10.0f, 20.0f);
    EXPECT_EQ(window.GetTouchCount(), 2);
    EXPECT_EQ(window.GetTouchCursorIndex(1), 1);
    int32_t x = 0;
    int32_t y = 0;
    window.GetTouchPosition(0, x, y);
    EXPECT_EQ(x, 100) << "truncated toward zero";
    EXPECT_EQ(y, 50);
    float nx = 0.0f;
    float ny = 0.0f;
    GameWindow::GetTouchNormalizedPos(1, nx, ny);
    EXPECT_FLOAT_EQ(nx, 10.0f / 1024.0f);
    EXPECT_FLOAT_EQ(ny, 20.0f / 768.0f);
    // Each finger's cursor follows it.
    Cursor::UpdateFromTouches();
    int64_t cx = 0;
    int64_t cy = 0;
    Cursor::GetCursor(1)->GetDevicePos(cx, cy);
    EXPECT_EQ(cx, 10);
    EXPECT_EQ(cy, 20);
}

// Each event that enters the queue is reported to the platform (the input trace); dropped ones are
// not.
TEST_F(PlatformGameWindowTest, QueuedEventsReachTheInputTrace) {
    struct TracingPlatform final : PlatformServices {
        void OnInputEventQueued(int32_t code, int32_t type, int32_t controller, float x, float y, Agent*) override {
            mLines.push_back(std::to_string(code) + " " + std::to_string(type) + " " + std::to_string(controller) +
                             " " + std::to_string(x) + " " + std::to_string(y));
        }
        std::vector<std::string> mLines;
    } trace;
    PlatformServices::Install(&trace);
    HostTouch touch{1, 512.0f, 192.0f};
    HandleTouchesBegan(&touch, 1, 1, 1.0f);
    InputMapper::SetEventQueueEnabled(false);
    HandleTouchesEnded(&touch, 1, 1, 1.0f);
    InputMapper::SetEventQueueEnabled(true);
    const std::vector<std::string> expected = {"784 0 -1 0.500000 0.250000", "768 0 0 0.500000 0.250000"};
    EXPECT_EQ(trace.mLines, expected);
}
