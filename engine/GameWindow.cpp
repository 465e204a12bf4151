/*
 * Connects the game window to its message mode and converts between pixels, normalised positions
 * and the agents under them. The constructor creates the mode holder and enters it; from then on
 * messages and the draw, pre-render and after-present hooks reach it through mpMessageTarget. The
 * static position queries work on the process-wide window, not on a particular instance, and take
 * the screen size from the render device by way of GetScreenSize. Without that window they answer
 * zeros or null.
 */
#include "engine/GameWindow.h"

#include "core/FloatToInt.h"
#include "engine/GameEngine.h"
#include "engine/GameWinMessageMap.h"
#include "engine/InputCodes.h"
#include "engine/InputMapper.h"
#include "engine/RenderDeviceInterface.h"
#include "meta/SceneServices.h"
#include "engine/RenderServices.h"

namespace {

RenderDeviceInterface& Device() { return RenderServices::Get().GetRenderDevice(); }

} // namespace

GameWindow::GameWindow() {
    mpModeHolder = new GameWindow_GameMode();
    mpMessageTarget = mpModeHolder;
    // Enter receives a window whose constructor is still running: the members have their initial
    // values, but a virtual call made from there reaches GameWindow's own version, not a derived
    // class's.
    mpMessageTarget->Enter(*this);
}

// The modes are deleted without being left: the input queue stays as the play mode set it.
GameWindow::~GameWindow() {
    // The forwarding methods test this pointer, so clearing it first keeps them away from the
    // holder while it is being deleted.
    mpMessageTarget = nullptr;
    delete mpModeHolder;
    mpModeHolder = nullptr;
}

// The modes take two words, so c goes no further, and the handled-or-not result is dropped.
void GameWindow::SendMessage(int32_t kind, intptr_t a, intptr_t b, intptr_t c) {
    if (mpMessageTarget)
        mpMessageTarget->HandleMessage(*this, kind, a, b);
}

void GameWindow::DrawMode() {
    if (mpMessageTarget)
        mpMessageTarget->Draw(*this);
}

void GameWindow::PreRender() {
    if (mpMessageTarget)
        mpMessageTarget->PreRender(*this);
}

void GameWindow::AfterPresent() {
    if (mpMessageTarget)
        mpMessageTarget->PostRender(*this);
}

void GameWindow::OnPointerMove(int32_t controller, int32_t x, int32_t y) {
    float nx = 0.0f;
    float ny = 0.0f;
    ScreenToNormalized(float(x), float(y), nx, ny);
    // Goes straight to the input mapper, past the message mode, and names no agent.
    InputMapper::QueueEvent(kInputCodeMouseMove, kInputEventDown, nullptr, controller, nullptr, nx, ny);
}

int32_t GameWindow::GetRenderOrientation() {
    const int32_t orientation = Device().GetRenderOrientation();
    return orientation >= 0 && orientation <= 3 ? orientation : 0;
}

void GameWindow::GetScreenSize(int32_t& width, int32_t& height) {
    width = height = 0;
    if (!GameEngine::GetGameWindow())
        return;
    RenderDeviceInterface& device = Device();
    device.GetWindowSize(width, height);
    // Negative sides become 0 before the swap, so callers need only test for zero. A 1280 by 720
    // back buffer in orientation 1 is reported as 720 by 1280.
    width = width > 0 ? width : 0;
    height = height > 0 ? height : 0;
    const int32_t orientation = device.GetRenderOrientation();
    if (orientation == 1 || orientation == 3) {
        const int32_t swap = width;
        width = height;
        height = swap;
    }
}

// An empty screen answers zeros rather than infinities.
void GameWindow::ScreenToNormalized(float x, float y, float& outX, float& outY) {
    int32_t width = 0;
    int32_t height = 0;
    GetScreenSize(width, height);
    // Each axis is guarded separately. On a 1280 by 720 screen, pixel (640, 180) gives (0.5,
    // 0.25).
    outX = width > 0 ? x / float(width) : 0.0f;
    outY = height > 0 ? y / float(height) : 0.0f;
}

void GameWindow::ScreenPointToNormalized(int64_t x, int64_t y, float& outX, float& outY) {
    ScreenToNormalized(float(x), float(y), outX, outY);
}

void GameWindow::NormalizedToWindow(float x, float y, int32_t& outX, int32_t& outY) {
    outX = outY = 0;
    GameWindow* window = GameEngine::GetGameWindow();
    if (!window)
        return;
    Rect rect;
    window->GetRect(rect);
    // The subtraction is done in 64 bits because the span of two 32-bit edges may not fit in 32.
    // The result counts from the rectangle's own corner: with left 100 and right 900, x = 0.5
    // gives 400, not 500.
    outX = SaturatingTruncToInt32(x * float(int64_t(rect.right) - rect.left));
    outY = SaturatingTruncToInt32(y * float(int64_t(rect.bottom) - rect.top));
}

void GameWindow::NormalizedToScreen(float x, float y, int32_t& outX, int32_t& outY) {
    int32_t width = 0;
    int32_t height = 0;
    GetScreenSize(width, height);
    // The product is truncated, not clamped to the screen: at width 1280, x = 1.0 gives 1280, one
    // past the last column.
    outX = SaturatingTruncToInt32(x * float(width));
    outY = SaturatingTruncToInt32(y * float(height));
}

void GameWindow::GetTouchNormalizedPos(int32_t index, float& outX, float& outY) {
    outX = outY = 0.0f;
    GameWindow* window = GameEngine::GetGameWindow();
    if (!window)
        return;
    int32_t x = 0;
    int32_t y = 0;
    window->GetTouchPosition(index, x, y);
    ScreenToNormalized(float(x), float(y), outX, outY);
}

Agent* GameWindow::GetAgentAtScreenPos(int32_t x, int32_t y, bool selectableOnly) {
    GameWindow* window = GameEngine::GetGameWindow();
    if (!window || !window->IsActive())
        return nullptr;
    return SceneServices::Get().FindAgentAtPixel(x, y, selectableOnly);
}

Agent* GameWindow::GetAgentAtCursor(int32_t index, bool selectableOnly) {
    int32_t x = 0;
    int32_t y = 0;
    // The position is looked at only when the cursor has one; the active-window test in
    // GetAgentAtScreenPos then still applies.
    if (!SceneServices::Get().GetCursorDevicePos(index, x, y))
        return nullptr;
    return GetAgentAtScreenPos(x, y, selectableOnly);
}
