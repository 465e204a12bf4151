#pragma once
#include "core/Rect.h"

#include <cstdint>

// The game window as the engine sees it: created once by the engine start (through the platform's
// factory in PlatformServices, else this plain window), kept across resets and deleted by the final
// shutdown. Its current mode draws inside the frame's 2D scene and hears window messages.
class GameWindow {
public:
    GameWindow() = default;
    virtual ~GameWindow() = default;
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // The handle the render device starts on; null where the shell owns the view.
    virtual void* GetNativeWindowHandle() { return nullptr; }
    // A message to the current mode (kind and three arguments).
    virtual void SendMessage(int32_t kind, int32_t a, int32_t b, int32_t c) {}
    // The current mode's drawing (inside the 2D scene) and its step after each present.
    virtual void DrawMode() {}
    virtual void AfterPresent() {}
    virtual bool IsActive() { return true; }

    void GetRect(Rect& out) const { out = mRect; }
    void SetRect(const Rect& rect) { mRect = rect; }

private:
    Rect mRect;
};
