// The touch bridge's single-touch rules (mouse emulation): which window messages and pointer moves a
// sequence of touch events gives, and how view points become screen points.
#include "engine/GameWindowTestFixture.h"
#include "platform/host/HostTouchBridge.h"
#include "platform/ios/GameWindow_iPhone.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

// The engine's window with the bridge's touches, as the platform's window has them. It logs what
// reaches it in order: "move" for each pointer move queued since the last message, "m<kind>" for
// each message.
class BridgeWindow final : public ScriptedWindow {
public:
    void SendMessage(int32_t kind, int32_t a, int32_t b, int32_t c) override {
        NoteMoves();
        mLog += "m" + std::to_string(kind) + " ";
        ScriptedWindow::SendMessage(kind, a, b, c);
        mSeen = InputMapper::GetQueuedEventCount();
    }
    int32_t GetTouchCount() override { return GetTouchListCount(); }
    void GetTouchPosition(int32_t index, int32_t& x, int32_t& y) override {
        float fx = 0.0f;
        float fy = 0.0f;
        GetTouchListPosition(index, &fx, &fy);
        x = int32_t(fx);
        y = int32_t(fy);
    }
    int32_t GetTouchCursorIndex(int32_t index) override { return GetTouchListCursorIndex(index); }

    void NoteMoves() {
        for (int32_t i = mSeen; i < InputMapper::GetQueuedEventCount(); ++i) {
            if (InputMapper::GetQueuedEvent(i)->mKey == 784)
                mLog += "move ";
        }
        mSeen = InputMapper::GetQueuedEventCount();
    }

    std::string mLog;
    int32_t mSeen = 0;
};

class HostTouchBridgeTest : public GameWindowTest {
protected:
    void SetUp() override {
        ResetTouchBridgeForTests();
        GameWindowTest::SetUp();
    }
    void TearDown() override {
        GameWindowTest::TearDown();
        ResetTouchBridgeForTests();
    }
    GameWindow* MakeWindow() override { return new BridgeWindow(); }

    static BridgeWindow& Bridge() { return static_cast<BridgeWindow&>(Window()); }

    // What reached the window since the last call (BridgeWindow's log), then a clean slate.
    std::string Take() {
        Bridge().NoteMoves();
        std::string out = Bridge().mLog;
        Bridge().mLog.clear();
        Bridge().mMessages.clear();
        DropQueued();
        Bridge().mSeen = 0;
        if (!out.empty())
            out.pop_back();
        return out;
    }

    static void Began(int32_t inView, float x = 100.0f, float y = 100.0f) {
        const HostTouch touch{inView, x, y};
        HandleTouchesBegan(&touch, 1, inView, 1.0f);
    }
    static void Ended(int32_t count, int32_t inView) {
        const HostTouch touches[3] = {};
        HandleTouchesEnded(touches, count, inView, 1.0f);
    }
};

} // namespace

TEST_F(HostTouchBridgeTest, OneFingerIsTheMouseButton) {
    const HostTouch touch{1, 256.0f, 96.0f};
    HandleTouchesBegan(&touch, 1, 1, 2.0f); // two pixels a point
    EXPECT_TRUE(IsMouseButtonDown());
    const std::vector<InputMapper::RawEvent> events = Queued();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].mKey, 784);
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
    HandleTouchesCancelled(&moved, 1, 1);
    EXPECT_EQ(Take(), "m4");
    EXPECT_FALSE(IsMouseButtonDown());
    HandleTouchesMoved(&moved, 1, 1, 1.0f);
    EXPECT_EQ(Take(), "") << "a move without the button moves nothing";
}

TEST_F(HostTouchBridgeTest, MoreFingersReportThemselvesOnce) {
    struct Step {
        char mWhat; // 'b' began, 'e' ended
        int32_t mCount;
        int32_t mInView;
        const char* mExpected;
    };
    const Step kTwoLiftedTogether[] = {{'b', 1, 1, "move m3"}, {'b', 1, 2, "m15"}, {'e', 2, 2, "m4 m16"}};
    const Step kThreeLiftedOneByOne[] = {{'b', 1, 1, "move m3"}, {'b', 1, 2, "m15"}, {'b', 1, 3, "m17"},
                                         {'e', 1, 3, "m18"},     {'e', 1, 2, "m16"}, {'e', 1, 1, "m4"}};
    // Two fingers landing together press no button; lifting them reports the pair's end only.
    const Step kTwoLandingTogether[] = {{'b', 2, 2, "m15"}, {'e', 2, 2, "m16"}};
    for (const auto& steps : {std::vector<Step>(std::begin(kTwoLiftedTogether), std::end(kTwoLiftedTogether)),
                              std::vector<Step>(std::begin(kThreeLiftedOneByOne), std::end(kThreeLiftedOneByOne)),
                              std::vector<Step>(std::begin(kTwoLandingTogether), std::end(kTwoLandingTogether))}) {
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
        float x = -1.0f;
        float y = -1.0f;
        ViewPointToScreen(c.mX, c.mY, x, y);
        EXPECT_EQ(x, c.mScreenX) << c.mOrientation << " " << c.mX << "," << c.mY;
        EXPECT_EQ(y, c.mScreenY) << c.mOrientation << " " << c.mX << "," << c.mY;
    }
}

TEST_F(HostTouchBridgeTest, TouchQueriesAreTheEmulatedMouse) {
    MoveMousePointer(300.5f, 200.25f);
    float x = 0.0f;
    float y = 0.0f;
    EXPECT_FALSE(GetTouchListPosition(5, &x, &y)) << "not in multi-touch mode";
    EXPECT_EQ(x, 300.5f);
    EXPECT_EQ(y, 200.25f);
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
    ViewPointToScreen(-5.0f, 5000.0f, x, y);
    EXPECT_EQ(x, -5.0f);
    EXPECT_EQ(y, 5000.0f);
    Began(1);
    Ended(1, 1);
    EXPECT_FALSE(IsMouseButtonDown());
}
