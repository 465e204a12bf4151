#pragma once
// The bridge from the main view's touches to the game window's messages. This build emulates a
// single mouse: the first finger on the view is the mouse button and moves the pointer; a second
// and third finger only report themselves (messages 15 to 18). The state (button and finger flags,
// the emulated mouse position) lives for the process and survives engine resets. Without a game
// window no message is sent. Main thread only.
#include <cstdint>

// One touch of a touch event: the finger's identity and its location in the view, in points.
struct HostTouch {
    int64_t mId = 0;
    float mX = 0.0f;
    float mY = 0.0f;
};

// The view's touch events. `touches` are the touches that began, moved or ended (count of them);
// `touchesInView` is the number of touches the event holds in the view, stationary ones included.
// Locations are multiplied by `scale` to give view pixels.
void HandleTouchesBegan(const HostTouch* touches, int32_t count, int32_t touchesInView, float scale);
void HandleTouchesMoved(const HostTouch* touches, int32_t count, int32_t touchesInView, float scale);
void HandleTouchesEnded(const HostTouch* touches, int32_t count, int32_t touchesInView, float scale);
// Ended touches at scale 1.
void HandleTouchesCancelled(const HostTouch* touches, int32_t count, int32_t touchesInView);

// The emulated mouse moves to view pixel (x, y): one "Mouse Move" input event (controller -1) at
// the normalised screen position.
void MoveMousePointer(float x, float y);
// View pixels to screen pixels of the render orientation. With a game window of W by H, x is first
// clamped to 0..W and y to 0..H (NaN becomes 0); without one nothing is clamped.
void ViewPointToScreen(float x, float y, float& outX, float& outY);

// The touch queries the game window forwards. Outside multi-touch mode there is one touch, the
// emulated mouse, with cursor 0.
int32_t GetTouchListCount();
int32_t GetTouchListSize();
int32_t GetTouchListCursorIndex(int32_t index);
// The emulated mouse position outside multi-touch mode; the answer is the multi-touch flag. Missing
// out pointers: nothing is written.
bool GetTouchListPosition(int32_t index, float* x, float* y);
bool IsMouseButtonDown();
// Several touches each with a cursor of its own: not in this build (always false).
bool IsMultiTouchMode();

// Back to the process start: no finger down, mouse at (0, 0). Tests only.
void ResetTouchBridgeForTests();
