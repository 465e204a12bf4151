#pragma once
// The bridge from the main view's touches to the game window's messages, in one of two modes:
//
// - multi-touch (while Cursor::IsMultipleEnabled): one record per finger in arrival order, each
//   owning an engine cursor; a record's index in the list is the touch index the messages carry and
//   shifts down when an earlier finger lifts;
// - single touch: the first finger is an emulated mouse; a second and third finger only report
//   themselves (messages 15 to 18).
//
// Cursor numbers come from a free list (smallest first) before new numbers; a record gives its
// number back only when it acquired one. The records, the free list and the emulation flags live for
// the process and survive engine resets. Without a game window no message is sent. Main thread only.
#include <cstdint>

class Cursor;

// One touch of a touch event: the finger's identity and its location in the view, in points.
struct HostTouch {
    int64_t mId = 0;
    float mX = 0.0f;
    float mY = 0.0f;
};

// The view's touch events. `touches` are the touches that began, moved or ended (count of them);
// `touchesInView` is the number of touches the event holds in the view, stationary ones included
// (single-touch mode reads it). Locations are multiplied by `scale` to give view pixels.
void HandleTouchesBegan(const HostTouch* touches, int32_t count, int32_t touchesInView, float scale);
void HandleTouchesMoved(const HostTouch* touches, int32_t count, int32_t touchesInView, float scale);
void HandleTouchesEnded(const HostTouch* touches, int32_t count, int32_t touchesInView, float scale);
// Ended touches at scale 1.
void HandleTouchesCancelled(const HostTouch* touches, int32_t count, int32_t touchesInView);

// ---- Multi-touch steps; x, y in view pixels ----
// A new record (first placed, then given a cursor and announced with message 3, and 15 or 17 when it
// makes two or three). Without a game window the record stays without a cursor.
void AddTouch(int64_t touch, float x, float y);
// Nothing without a game window or for a touch not in the list.
void MoveTouch(int64_t touch, float x, float y);
// Message 4 (then 16 or 18 when the list held two or three), the cursor back to the free list when
// the record acquired one, the record gone. Nothing for a touch not in the list.
void RemoveTouch(int64_t touch, float x, float y);
// The next cursor for a touch: the smallest free number, else a new one; cursors are created up to
// the number taken, so the answer is never null.
Cursor* AcquireTouchCursor();
// Clears the cursor's touch-held flag and frees its number; nothing when no such cursor exists.
void ReleaseTouchCursor(int32_t number);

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
// 0 outside multi-touch mode and for an index outside the list.
int32_t GetTouchListCursorIndex(int32_t index);
// Outside multi-touch mode the emulated mouse position; in it touch `index`'s (nothing written for
// an index outside the list). Missing out pointers: nothing is written. The answer is the
// multi-touch flag.
bool GetTouchListPosition(int32_t index, float* x, float* y);
bool IsMouseButtonDown();
bool IsMultiTouchMode();

// ---- Keys ----
// The characters of the special keys (the window's key messages carry them like typed characters).
enum HostKeyCharacter : int32_t {
    kHostKeyUp = 0xF700,
    kHostKeyDown = 0xF701,
    kHostKeyLeft = 0xF702,
    kHostKeyRight = 0xF703,
    kHostKeyF1 = 0xF704, // to F12 = 0xF70F
    kHostKeyInsert = 0xF727,
    kHostKeyDelete = 0xF728,
    kHostKeyHome = 0xF729,
    kHostKeyEnd = 0xF72B,
    kHostKeyPageUp = 0xF72C,
    kHostKeyPageDown = 0xF72D,
    kHostKeyPrintScreen = 0xF72E,
    kHostKeyScrollLock = 0xF72F,
    kHostKeyPause = 0xF730,
};
// A hardware key while the on-screen keyboard is hidden: window message 1 (down) or 2 (up) with the
// character, through the engine. While the keyboard shows, the text entry has the keys: nothing.
void HandleHardwareKey(bool down, int32_t character);
// Whether the text entry's keyboard is up (false without a text input handler).
bool IsOnScreenKeyboardShown();

// ---- Gestures ----
// A recogniser of the main view: swipes (direction 1 right, 2 left, 4 up, 8 down) and taps, each with
// the touches it needs; the location is where it last recognised, in view points.
struct HostGestureRecognizer {
    enum Kind : int32_t { eSwipe, eTap };
    Kind mKind = eTap;
    int32_t mDirection = 0;
    int32_t mTaps = 0;
    int32_t mTouches = 0;
    float mX = 0.0f;
    float mY = 0.0f;
};
// The view's frame, in points.
struct HostViewFrame {
    float mWidth = 0.0f;
    float mHeight = 0.0f;
};
// The view's eleven recognisers, in the order they are installed: swipes left, up, right and down
// for one touch, the same for two, then taps 1 touch 2 taps, 2 touches 1 tap, 2 touches 2 taps.
constexpr int32_t kViewGestureRecognizerCount = 11;
void MakeViewGestureRecognizers(HostGestureRecognizer (&out)[kViewGestureRecognizerCount]);
// Recognisers send nothing to the engine: swipes and taps reach it as the touches they are made of.
void HandleTapGesture(const HostViewFrame* view, const HostGestureRecognizer* recognizer);
void HandleSwipeGesture(const HostViewFrame* view, const HostGestureRecognizer* recognizer);
void HandleRotationGesture(const HostViewFrame* view);
// The location divided by the frame's width and height; nothing without a view or recogniser, and
// zero for an empty side.
void GetGestureLocation(const HostViewFrame* view, const HostGestureRecognizer* recognizer, float* x, float* y);
// 0 without a recogniser.
int32_t GetGestureTapCount(const HostViewFrame* view, const HostGestureRecognizer* recognizer);
int32_t GetGestureTouchCount(const HostViewFrame* view, const HostGestureRecognizer* recognizer);
// 1, 2, 4 and 8 as they are; combined directions, anything else and no recogniser give 1.
int32_t GetSwipeDirection(const HostViewFrame* view, const HostGestureRecognizer* recognizer);

// Back to the process start: no finger down, no record, no free number, mouse at (0, 0). Tests only.
void ResetTouchBridgeForTests();
