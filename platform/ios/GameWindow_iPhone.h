#pragma once
#include "engine/GameWindow.h"

// The game window of this platform: the shell owns the view, so the native handle is null. Its
// rectangle follows the render device's size; its modes arrive with the window-mode code.
class GameWindow_iPhone final : public GameWindow {
public:
    void SendMessage(int32_t kind, int32_t a, int32_t b, int32_t c) override { mLastMessageKind = kind; }
    int32_t GetLastMessageKind() const { return mLastMessageKind; }

private:
    int32_t mLastMessageKind = -1;
};
