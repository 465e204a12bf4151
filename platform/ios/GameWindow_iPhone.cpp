/*
 * Passes touch queries on to the host's touch bridge, and pointer moves to the base window as
 * controller -1.
 */
#include "platform/ios/GameWindow_iPhone.h"

#include "core/FloatToInt.h"
#include "platform/host/HostTouchBridge.h"

void GameWindow_iPhone::OnPointerMove(int32_t, int32_t x, int32_t y) { GameWindow::OnPointerMove(-1, x, y); }

int32_t GameWindow_iPhone::GetTouchCount() { return GetTouchListCount(); }

void GameWindow_iPhone::GetTouchPosition(int32_t index, int32_t& x, int32_t& y) {
    // Starting at zero gives the caller (0, 0) should the bridge write nothing. A position of -3.7
    // becomes -3.
    float fx = 0.0f;
    float fy = 0.0f;
    GetTouchListPosition(index, &fx, &fy);
    x = SaturatingTruncToInt32(fx);
    y = SaturatingTruncToInt32(fy);
}

int32_t GameWindow_iPhone::GetTouchCursorIndex(int32_t index) { return GetTouchListCursorIndex(index); }
