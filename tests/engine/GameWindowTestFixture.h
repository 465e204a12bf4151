#pragma once
// The engine fixture with a game window the test makes (MakeWindow), a render device whose back
// buffer and orientation the test sets, and a scene stand-in that records the picks the window asks
// for, answers cursor 0's position and counts the roll-over steps. The input queue starts empty.
#include "engine/EngineTestFixture.h"

#include "engine/GameWinMessageMap.h"
#include "engine/GameWindow.h"
#include "engine/InputMapper.h"

#include <utility>
#include <vector>

// A back buffer of the test's size, turned by the test's orientation.
class TurnedRenderDevice final : public RenderDeviceInterface {
public:
    bool Initialize(void*) override { return true; }
    void GetWindowSize(int32_t& width, int32_t& height) override {
        width = mWidth;
        height = mHeight;
    }
    int32_t GetRenderOrientation() override { return mOrientation; }

    int32_t mWidth = 1024;
    int32_t mHeight = 768;
    int32_t mOrientation = 0;
};

// Touch i at the test's positions with cursor 100 + i; records its messages before handling them.
class ScriptedWindow : public GameWindow {
public:
    void SendMessage(int32_t kind, intptr_t a, intptr_t b, intptr_t c) override {
        mMessages.push_back({kind, a, b});
        GameWindow::SendMessage(kind, a, b, c);
    }
    bool IsActive() override { return mbActive; }
    int32_t GetTouchCount() override { return int32_t(mTouches.size()); }
    void GetTouchPosition(int32_t index, int32_t& x, int32_t& y) override {
        const bool known = index >= 0 && index < int32_t(mTouches.size());
        x = known ? mTouches[size_t(index)].first : 0;
        y = known ? mTouches[size_t(index)].second : 0;
    }
    int32_t GetTouchCursorIndex(int32_t index) override { return 100 + index; }

    struct Message {
        int32_t mKind;
        intptr_t mA;
        intptr_t mB;
    };
    std::vector<Message> mMessages;
    std::vector<std::pair<int32_t, int32_t>> mTouches;
    bool mbActive = true;
};

class GameWindowTest : public EngineTest {
protected:
    // What the window's scene queries saw and answer.
    struct PickingScenes final : SceneServices {
        Agent* FindAgentAtPixel(int32_t x, int32_t y, bool selectableOnly) override {
            mPicks.push_back({x, y, selectableOnly});
            return nullptr;
        }
        bool GetCursorDevicePos(int32_t index, int32_t& x, int32_t& y) override {
            x = index == 0 ? mCursorX : 0;
            y = index == 0 ? mCursorY : 0;
            return index == 0 && mbCursor;
        }
        void UpdateCursorRollovers() override { ++mRolloverSteps; }

        struct Pick {
            int32_t mX;
            int32_t mY;
            bool mbSelectableOnly;
        };
        std::vector<Pick> mPicks;
        int32_t mCursorX = 0;
        int32_t mCursorY = 0;
        bool mbCursor = true;
        int32_t mRolloverSteps = 0;
    };

    // The fixture's platform, with the test's window.
    struct WindowPlatform final : PlatformServices {
        GameWindowTest* mpTest = nullptr;
        SoundSystem* mpSound = nullptr;
        void OnConsoleCreated(ConsoleBase& console) override { KeepConsoleLines(console); }
        Platform* CreatePlatform() override { return FakePlatform::Create(); }
        SoundSystemInterface& GetSoundSystem() override { return *mpSound; }
        GameWindow* CreateGameWindow() override { return mpTest->MakeWindow(); }
    };

    void SetUp() override {
        EngineTest::SetUp();
        InputMapper::ShutdownAll();
        InputMapper::SetEventQueueEnabled(false);
        mWindowPlatform.mpTest = this;
        mWindowPlatform.mpSound = &mSound;
        PlatformServices::Install(&mWindowPlatform);
        SceneServices::Install(&mPicking);
        mRenderServices.mpDevice = &mDevice;
        ASSERT_TRUE(Start());
    }

    void TearDown() override {
        EngineTest::TearDown();
        InputMapper::ShutdownAll();
    }

    virtual GameWindow* MakeWindow() { return new ScriptedWindow(); }

    static GameWindow& Window() { return *GameEngine::GetGameWindow(); }

    // The queued events, in order.
    static std::vector<InputMapper::RawEvent> Queued() {
        std::vector<InputMapper::RawEvent> events;
        for (int32_t i = 0; i < InputMapper::GetQueuedEventCount(); ++i)
            events.push_back(*InputMapper::GetQueuedEvent(i));
        return events;
    }
    static void DropQueued() {
        const bool enabled = InputMapper::IsEventQueueEnabled();
        InputMapper::ShutdownAll();
        InputMapper::SetEventQueueEnabled(enabled);
    }

    TurnedRenderDevice mDevice;
    PickingScenes mPicking;
    WindowPlatform mWindowPlatform;
};
