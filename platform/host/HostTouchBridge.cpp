#include "platform/host/HostTouchBridge.h"

#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/InputCodes.h"
#include "engine/InputMapper.h"

namespace {

struct MouseEmulation {
    bool mbButtonDown = false;
    bool mbTwoDown = false;
    bool mbThreeDown = false;
    float mX = 0.0f;
    float mY = 0.0f;
};

MouseEmulation gMouse;

void Send(int32_t kind, int32_t a = 0, int32_t b = 0) { GameEngine::SendWindowMessage(kind, a, b, 0); }

// Below 0 (and NaN) gives 0, at or above the bound gives the bound.
float Clamp(float value, float bound) {
    if (!(value > 0.0f))
        return 0.0f;
    return value >= bound ? bound : value;
}

} // namespace

void ViewPointToScreen(float x, float y, float& outX, float& outY) {
    float width = 0.0f;
    float height = 0.0f;
    if (GameWindow* window = GameEngine::GetGameWindow()) {
        Rect rect;
        window->GetRect(rect);
        width = float(int64_t(rect.right) - rect.left);
        height = float(int64_t(rect.bottom) - rect.top);
        x = Clamp(x, width);
        y = Clamp(y, height);
    }
    switch (GameWindow::GetRenderOrientation()) {
    case 1:
        outX = y;
        outY = width - x;
        break;
    case 2:
        outX = width - x;
        outY = height - y;
        break;
    case 3:
        outX = height - y;
        outY = x;
        break;
    default:
        outX = x;
        outY = y;
        break;
    }
}

void MoveMousePointer(float x, float y) {
    ViewPointToScreen(x, y, x, y);
    float nx = 0.0f;
    float ny = 0.0f;
    GameWindow::ScreenToNormalized(x, y, nx, ny);
    InputMapper::QueueEvent(kInputCodeMouseMove, kInputEventDown, nullptr, -1, nullptr, nx, ny);
    gMouse.mX = x;
    gMouse.mY = y;
}

// The first finger alone presses the button; more fingers report two and three touches once each.
void HandleTouchesBegan(const HostTouch* touches, int32_t count, int32_t touchesInView, float scale) {
    if (!gMouse.mbButtonDown && touchesInView == 1 && touches && count >= 1) {
        gMouse.mbButtonDown = true;
        MoveMousePointer(touches[0].mX * scale, touches[0].mY * scale);
        Send(kWindowMessagePointerDown, 0, 0);
        return;
    }
    if (!gMouse.mbTwoDown && touchesInView >= 2) {
        Send(kWindowMessageTwoTouchesDown);
        gMouse.mbTwoDown = true;
    }
    if (!gMouse.mbThreeDown && touchesInView >= 3) {
        Send(kWindowMessageThreeTouchesDown);
        gMouse.mbThreeDown = true;
    }
}

void HandleTouchesMoved(const HostTouch* touches, int32_t count, int32_t touchesInView, float scale) {
    if (gMouse.mbButtonDown && touchesInView == 1 && touches && count >= 1)
        MoveMousePointer(touches[0].mX * scale, touches[0].mY * scale);
}

// The button goes up when every finger left at once; the finger reports end as the count drops.
void HandleTouchesEnded(const HostTouch* touches, int32_t count, int32_t touchesInView, float scale) {
    if (gMouse.mbButtonDown && touchesInView == count) {
        Send(kWindowMessagePointerUp, 0, 0);
        gMouse.mbButtonDown = false;
    }
    const int32_t remaining = touchesInView - count;
    if (gMouse.mbThreeDown && remaining <= 2) {
        gMouse.mbThreeDown = false;
        Send(kWindowMessageThreeTouchesUp);
    }
    if (gMouse.mbTwoDown && remaining <= 1) {
        gMouse.mbTwoDown = false;
        Send(kWindowMessageTwoTouchesUp);
    }
}

void HandleTouchesCancelled(const HostTouch* touches, int32_t count, int32_t touchesInView) {
    HandleTouchesEnded(touches, count, touchesInView, 1.0f);
}

int32_t GetTouchListCount() { return 1; }
int32_t GetTouchListSize() { return 0; }
int32_t GetTouchListCursorIndex(int32_t) { return 0; }

bool GetTouchListPosition(int32_t, float* x, float* y) {
    if (!x || !y)
        return false;
    *x = gMouse.mX;
    *y = gMouse.mY;
    return false;
}

bool IsMouseButtonDown() { return gMouse.mbButtonDown; }
bool IsMultiTouchMode() { return false; }

void ResetTouchBridgeForTests() { gMouse = MouseEmulation(); }
