#pragma once
#include "core/Rect.h"

#include <cstdint>

class Agent;
class CGameWinMessageMap;
class GameWindow_GameMode;

// Window message kinds (GameWindow::SendMessage). Touch messages name a touch by its index in the
// platform's touch list; touch 0 is the emulated mouse outside multi-touch mode.
enum GameWindowMessage : int32_t {
    kWindowMessageKeyDown = 1,      // a: character
    kWindowMessageKeyUp = 2,        // a: character
    kWindowMessagePointerDown = 3,  // a: button (0 left, 1 right, 2 middle), b: touch index
    kWindowMessagePointerUp = 4,    // a: button, b: touch index
    kWindowMessagePointerMove = 5,  // b: touch index
    kWindowMessageWheel = 6,        // a: wheel steps (> 0 up, < 0 down)
    kWindowMessageDoubleClick = 7,  // a: button
    kWindowMessageTapGesture = 8,   // a: the view, b: its tap recogniser (the platform's records)
    kWindowMessageSwipeGesture = 9, // a: the view, b: its swipe recogniser
    kWindowMessageQuiet = 10,       // heard, and nothing done
    kWindowMessageTwoTouchesDown = 15,
    kWindowMessageTwoTouchesUp = 16,
    kWindowMessageThreeTouchesDown = 17,
    kWindowMessageThreeTouchesUp = 18,
};

// The game window as the engine sees it: created once by the engine start (through the platform's
// factory in PlatformServices, else this plain window), kept across resets and deleted by the final
// shutdown; GameEngine::GetGameWindow is the one process-wide pointer every static query below
// reads. Its mode holder is entered at construction (play mode: the input queue is enabled and the
// cursors are drawn) and receives the window messages and the render hooks.
//
// Coordinates: screen pixels are the back buffer's in the render orientation; normalised positions
// are fractions of the screen. Every float-to-integer conversion saturates (NaN gives 0).
class GameWindow {
public:
    GameWindow();
    virtual ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // The handle the render device starts on; null where the shell owns the view.
    virtual void* GetNativeWindowHandle() { return nullptr; }
    virtual bool IsActive() { return true; }

    // A message to the current mode (kind and three arguments, each wide enough for an object
    // reference); unhandled kinds are ignored.
    virtual void SendMessage(int32_t kind, intptr_t a, intptr_t b, intptr_t c);
    // The current mode's drawing (inside the 2D scene) and its step after each present.
    virtual void DrawMode();
    virtual void AfterPresent();
    // The current mode's step before the frame's scenes are collected.
    void PreRender();

    // A pointer of controller `controller` moved to screen pixel (x, y): queues "Mouse Move" there.
    virtual void OnPointerMove(int32_t controller, int32_t x, int32_t y);

    // Touch queries; the plain window has no touches.
    virtual int32_t GetTouchCount() { return 0; }
    virtual void GetTouchPosition(int32_t index, int32_t& x, int32_t& y) { x = y = 0; }
    virtual int32_t GetTouchCursorIndex(int32_t index) { return 0; }

    void GetRect(Rect& out) const { out = mRect; }
    // The engine start sets right and bottom from the back buffer once the render device exists.
    void SetRect(const Rect& rect) { mRect = rect; }

    // True from construction until play mode is entered, and again once it is left: the cursor
    // drawing draws nothing meanwhile.
    bool IsCursorSuppressed() const { return mbCursorSuppressed; }
    void SetCursorSuppressed(bool suppressed) { mbCursorSuppressed = suppressed; }
    CGameWinMessageMap* GetMessageTarget() const { return mpMessageTarget; }

    // ---- The process-wide window's coordinates; zeros without a window ----
    // (x / W, y / H) with W by H the screen (the back buffer, swapped in orientations 1 and 3).
    static void ScreenToNormalized(float x, float y, float& outX, float& outY);
    static void ScreenPointToNormalized(int64_t x, int64_t y, float& outX, float& outY);
    // Normalised to window pixels (the rectangle's size) and to screen pixels.
    static void NormalizedToWindow(float x, float y, int32_t& outX, int32_t& outY);
    static void NormalizedToScreen(float x, float y, int32_t& outX, int32_t& outY);
    static void GetTouchNormalizedPos(int32_t index, float& outX, float& outY);
    // The screen's width and height (0 by 0 without a window or device; a negative side is 0).
    static void GetScreenSize(int32_t& width, int32_t& height);
    // The render device's orientation (0 to 3; 0 without a device).
    static int32_t GetRenderOrientation();

    // ---- Agents under a position; null without a window ----
    // The picked agent under a screen pixel; also null while the window is not active.
    static Agent* GetAgentAtScreenPos(int32_t x, int32_t y, bool selectableOnly);
    // The agent under cursor `index`'s device position; null for a missing cursor.
    static Agent* GetAgentAtCursor(int32_t index, bool selectableOnly);

private:
    CGameWinMessageMap* mpMessageTarget = nullptr; // not owned: the mode holder
    GameWindow_GameMode* mpModeHolder = nullptr;   // owned
    Rect mRect;
    bool mbCursorSuppressed = true;
};
