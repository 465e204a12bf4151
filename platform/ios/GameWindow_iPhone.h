#pragma once
#include "engine/GameWindow.h"

// The game window of this platform: the shell owns the view, so the native handle is null. Its
// rectangle follows the render device's size; its touch queries are the touch bridge's, and its
// pointer moves are the emulated mouse's (controller -1 whatever the caller names).
class GameWindow_iPhone final : public GameWindow {
public:
    void OnPointerMove(int32_t controller, int32_t x, int32_t y) override;
    int32_t GetTouchCount() override;
    // The bridge's position truncated toward zero (saturating; NaN gives 0).
    void GetTouchPosition(int32_t index, int32_t& x, int32_t& y) override;
    int32_t GetTouchCursorIndex(int32_t index) override;
};
