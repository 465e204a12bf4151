/*
 * Turns the view's touches into window messages and, for the emulated mouse, into a queued input
 * event. The Handle functions scale points to pixels and branch on the cursor mode, which is read
 * afresh at each event: either each finger goes through AddTouch, MoveTouch and RemoveTouch, which
 * work on gTouches, or the event drives the flags and position in gMouse. Both paths rotate a
 * position with ViewPointToScreen before storing it, so the position query answers in screen
 * pixels, not view pixels.
 */
#include "platform/host/HostTouchBridge.h"

#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/InputCodes.h"
#include "engine/InputMapper.h"
#include "platform/ios/TextEntry.h"
#include "scene/Cursor.h"

#include <algorithm>
#include <vector>

namespace {

// One tracked finger. A record made without a game window has no cursor (mbHasCursor false, number
// 0) and gives nothing back when it ends: cursor 0 is not its to free.
struct TouchRecord {
    // Has to stay the first field: AddTouch initialises a record with TouchRecord{touch}, which
    // fills the fields in order.
    int64_t mTouch = 0;
    int32_t mCursor = 0;
    bool mbHasCursor = false;
    // The last position in screen pixels, after rotation; SetTouchPosition measures the next move
    // against it.
    float mX = 0.0f;
    float mY = 0.0f;
};

// The three flags are latches: each is set when its report goes out and cleared with the matching
// up report, so a repeated event does not send the same report twice.
struct MouseEmulation {
    bool mbButtonDown = false;
    bool mbTwoDown = false;
    bool mbThreeDown = false;
    float mX = 0.0f;
    float mY = 0.0f;
};

// Process-wide: they outlive engine resets.
std::vector<TouchRecord> gTouches;
// In no particular order; AcquireTouchCursor searches it for the smallest number.
std::vector<int32_t> gFreeCursors;
// The lowest number never handed out; it grows only when the free list is empty.
int32_t gNextCursor = 0;
MouseEmulation gMouse;

void Send(int32_t kind, int32_t a = 0, int32_t b = 0) { GameEngine::SendWindowMessage(kind, a, b, 0); }

// Below 0 (and NaN) gives 0, at or above the bound gives the bound.
float Clamp(float value, float bound) {
    // The negated test is what catches NaN: a comparison with NaN is false, so "value <= 0" would
    // let it through.
    if (!(value > 0.0f))
        return 0.0f;
    return value >= bound ? bound : value;
}

int32_t FindTouch(int64_t touch) {
    for (size_t i = 0; i < gTouches.size(); ++i) {
        if (gTouches[i].mTouch == touch)
            return int32_t(i);
    }
    return -1;
}

// Stores a screen position; a move of at least a millionth of a squared pixel is reported.
void SetTouchPosition(int32_t index, float x, float y) {
    TouchRecord& record = gTouches[size_t(index)];
    // The difference has to be taken before the record is overwritten. The new position is stored
    // even when the move is too small to report or there is no window.
    const float dx = x - record.mX;
    const float dy = y - record.mY;
    record.mX = x;
    record.mY = y;
    if (dx * dx + dy * dy >= 0.000001f && GameEngine::GetGameWindow())
        Send(kWindowMessagePointerMove, 0, index);
}

void PlaceTouch(int32_t index, float x, float y) {
    float sx = 0.0f;
    float sy = 0.0f;
    ViewPointToScreen(x, y, sx, sy);
    SetTouchPosition(index, sx, sy);
}

} // namespace

void ViewPointToScreen(float x, float y, float& outX, float& outY) {
    float width = 0.0f;
    float height = 0.0f;
    if (GameWindow* window = GameEngine::GetGameWindow()) {
        Rect rect;
        window->GetRect(rect);
        // Widened to 64 bits before subtracting, so edges far apart cannot overflow a 32-bit
        // difference.
        width = float(int64_t(rect.right) - rect.left);
        height = float(int64_t(rect.bottom) - rect.top);
        x = Clamp(x, width);
        y = Clamp(y, height);
    }
    // With a window of 1024 by 768 the view pixel (100, 50) becomes (50, 924) in orientation 1,
    // (924, 718) in 2, (718, 100) in 3 and stays as it is otherwise. Without a window both sides
    // are 0, so a mirrored axis comes out negative.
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
    // The same variables serve as input and output. This works because the inputs are passed by
    // value: writing outX cannot disturb a coordinate that is still to be read.
    ViewPointToScreen(x, y, x, y);
    float nx = 0.0f;
    float ny = 0.0f;
    GameWindow::ScreenToNormalized(x, y, nx, ny);
    InputMapper::QueueEvent(kInputCodeMouseMove, kInputEventDown, nullptr, -1, nullptr, nx, ny);
    // The stored position is in screen pixels, while the queued event carries the normalised one.
    gMouse.mX = x;
    gMouse.mY = y;
}

// ---- Multi-touch ----

Cursor* AcquireTouchCursor() {
    int32_t number = 0;
    if (gFreeCursors.empty()) {
        number = gNextCursor++;
    } else {
        // The order of the list does not matter, so the taken entry is overwritten by the last one
        // instead of shifting the rest: {3, 1, 2} hands out 1 and becomes {3, 2}.
        auto smallest = std::min_element(gFreeCursors.begin(), gFreeCursors.end());
        number = *smallest;
        *smallest = gFreeCursors.back();
        gFreeCursors.pop_back();
    }
    // An engine reset may have emptied the cursor array under a remembered number.
    while (number >= Cursor::GetCursorCount())
        Cursor::CreateCursor();
    return Cursor::GetCursor(number);
}

void ReleaseTouchCursor(int32_t number) {
    Cursor* cursor = Cursor::GetCursor(number);
    if (!cursor)
        return;
    cursor->SetTouchActive(false);
    gFreeCursors.push_back(number);
}

void AddTouch(int64_t touch, float x, float y) {
    // The position starts at (0, 0), so placing the finger normally sends a pointer move ahead of
    // the pointer down.
    gTouches.push_back(TouchRecord{touch});
    const int32_t index = int32_t(gTouches.size()) - 1;
    PlaceTouch(index, x, y);
    // Checked only after the record is stored: a finger that lands before there is a window can
    // still be moved and lifted once there is one.
    if (!GameEngine::GetGameWindow())
        return;
    Cursor* cursor = AcquireTouchCursor();
    cursor->SetTouchActive(true);
    gTouches[size_t(index)].mCursor = cursor->GetIndex();
    gTouches[size_t(index)].mbHasCursor = true;
    Send(kWindowMessagePointerDown, 0, index);
    // The size already counts this finger. The tests are for equality, so a fourth finger sends
    // only its pointer down.
    if (gTouches.size() == 2)
        Send(kWindowMessageTwoTouchesDown);
    else if (gTouches.size() == 3)
        Send(kWindowMessageThreeTouchesDown);
}

void MoveTouch(int64_t touch, float x, float y) {
    if (!GameEngine::GetGameWindow())
        return;
    const int32_t index = FindTouch(touch);
    if (index >= 0)
        PlaceTouch(index, x, y);
}

void RemoveTouch(int64_t touch, float x, float y) {
    const int32_t index = FindTouch(touch);
    if (index < 0)
        return;
    // The final position is stored first, so a last move, if there is one, goes out before the
    // pointer up.
    PlaceTouch(index, x, y);
    if (GameEngine::GetGameWindow()) {
        Send(kWindowMessagePointerUp, 0, index);
        // The lifting finger is still counted here: going from three fingers to two sends the
        // three-touch report, going from two to one the two-touch report.
        if (gTouches.size() == 2)
            Send(kWindowMessageTwoTouchesUp);
        else if (gTouches.size() == 3)
            Send(kWindowMessageThreeTouchesUp);
    }
    // The messages only queue input events: the record is still at index.
    const TouchRecord record = gTouches[size_t(index)];
    if (record.mbHasCursor)
        ReleaseTouchCursor(record.mCursor);
    // With fingers A, B and C, lifting A turns B into touch 0 and C into touch 1. Their cursors do
    // not change, because each record carries its own number.
    gTouches.erase(gTouches.begin() + index);
}

// ---- The view's touch events ----

// Multi-touch: each began finger is a record. Single touch: the first finger alone presses the
// button; more fingers report two and three touches once each.
void HandleTouchesBegan(const HostTouch* touches, int32_t count, int32_t touchesInView, float scale) {
    if (IsMultiTouchMode()) {
        for (int32_t i = 0; touches && i < count; ++i)
            AddTouch(touches[i].mId, touches[i].mX * scale, touches[i].mY * scale);
        return;
    }
    // Two fingers that land in the same event fail this test, so they never press the button and
    // only give the two-touch report.
    if (!gMouse.mbButtonDown && touchesInView == 1 && touches && count >= 1) {
        gMouse.mbButtonDown = true;
        // The pointer is moved before the press is sent, so the button goes down at the finger and
        // not at the previous position.
        MoveMousePointer(touches[0].mX * scale, touches[0].mY * scale);
        Send(kWindowMessagePointerDown, 0, 0);
        return;
    }
    // Not exclusive with the next test: three fingers landing in one event send the two-touch
    // report and then the three-touch one.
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
    if (IsMultiTouchMode()) {
        for (int32_t i = 0; touches && i < count; ++i)
            MoveTouch(touches[i].mId, touches[i].mX * scale, touches[i].mY * scale);
        return;
    }
    // Once a second finger is in the view the emulated pointer stands still; it follows again when
    // a single finger is left.
    if (gMouse.mbButtonDown && touchesInView == 1 && touches && count >= 1)
        MoveMousePointer(touches[0].mX * scale, touches[0].mY * scale);
}

// Single touch: the button goes up when every finger left at once; the finger reports end as the
// count drops.
void HandleTouchesEnded(const HostTouch* touches, int32_t count, int32_t touchesInView, float scale) {
    if (IsMultiTouchMode()) {
        for (int32_t i = 0; touches && i < count; ++i)
            RemoveTouch(touches[i].mId, touches[i].mX * scale, touches[i].mY * scale);
        return;
    }
    // touchesInView still counts the fingers that are ending, so equality means that none stays.
    // The end location is not read: the button goes up at the last moved position.
    if (gMouse.mbButtonDown && touchesInView == count) {
        Send(kWindowMessagePointerUp, 0, 0);
        gMouse.mbButtonDown = false;
    }
    // With three fingers down and one lifting, 3 - 1 leaves 2: the three-touch report ends and the
    // two-touch one goes on. If the other two then lift together, 0 remain and the two-touch
    // report ends as well.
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

// ---- Queries ----

int32_t GetTouchListCount() { return IsMultiTouchMode() ? int32_t(gTouches.size()) : 1; }
// The raw length of the list in either mode, unlike GetTouchListCount, which answers 1 for the
// emulated mouse.
int32_t GetTouchListSize() { return int32_t(gTouches.size()); }

int32_t GetTouchListCursorIndex(int32_t index) {
    if (!IsMultiTouchMode() || index < 0 || index >= int32_t(gTouches.size()))
        return 0;
    // Also 0 for a record that never acquired a cursor, so 0 alone does not prove that the finger
    // owns cursor 0.
    return gTouches[size_t(index)].mCursor;
}

bool GetTouchListPosition(int32_t index, float* x, float* y) {
    const bool multi = IsMultiTouchMode();
    if (!x || !y)
        return multi;
    if (!multi) {
        *x = gMouse.mX;
        *y = gMouse.mY;
    } else if (index >= 0 && index < int32_t(gTouches.size())) {
        *x = gTouches[size_t(index)].mX;
        *y = gTouches[size_t(index)].mY;
    }
    return multi;
}

bool IsMouseButtonDown() { return gMouse.mbButtonDown; }
bool IsMultiTouchMode() { return Cursor::IsMultipleEnabled(); }

// ---- Keys ----

void HandleHardwareKey(bool down, int32_t character) {
    if (!IsOnScreenKeyboardShown())
        Send(down ? kWindowMessageKeyDown : kWindowMessageKeyUp, character);
}

bool IsOnScreenKeyboardShown() {
    const TextInputHandler* keyboard = GetTextInputHandler();
    return keyboard && keyboard->IsKeyboardUp();
}

// ---- Gestures ----

void MakeViewGestureRecognizers(HostGestureRecognizer (&out)[kViewGestureRecognizerCount]) {
    const int32_t kDirections[4] = {2, 4, 1, 8}; // left, up, right, down
    // One-touch swipes fill slots 0 to 3 and two-touch swipes 4 to 7; two touches upwards (d = 1)
    // land in slot 5.
    for (int32_t touches = 1; touches <= 2; ++touches) {
        for (int32_t d = 0; d < 4; ++d)
            out[(touches - 1) * 4 + d] =
                HostGestureRecognizer{HostGestureRecognizer::eSwipe, kDirections[d], 0, touches};
    }
    out[8] = HostGestureRecognizer{HostGestureRecognizer::eTap, 0, 2, 1};
    out[9] = HostGestureRecognizer{HostGestureRecognizer::eTap, 0, 1, 2};
    out[10] = HostGestureRecognizer{HostGestureRecognizer::eTap, 0, 2, 2};
}

void HandleTapGesture(const HostViewFrame*, const HostGestureRecognizer*) {}
void HandleSwipeGesture(const HostViewFrame*, const HostGestureRecognizer*) {}
void HandleRotationGesture(const HostViewFrame*) {}

void GetGestureLocation(const HostViewFrame* view, const HostGestureRecognizer* recognizer, float* x, float* y) {
    // A missing out pointer also leaves both values unwritten. The result is not clamped: a
    // location of 512 in a width of 1024 gives 0.5, and one outside the frame falls outside 0 to
    // 1.
    if (!view || !recognizer || !x || !y)
        return;
    *x = view->mWidth != 0.0f ? recognizer->mX / view->mWidth : 0.0f;
    *y = view->mHeight != 0.0f ? recognizer->mY / view->mHeight : 0.0f;
}

int32_t GetGestureTapCount(const HostViewFrame*, const HostGestureRecognizer* recognizer) {
    return recognizer ? recognizer->mTaps : 0;
}

int32_t GetGestureTouchCount(const HostViewFrame*, const HostGestureRecognizer* recognizer) {
    return recognizer ? recognizer->mTouches : 0;
}

int32_t GetSwipeDirection(const HostViewFrame*, const HostGestureRecognizer* recognizer) {
    const int32_t direction = recognizer ? recognizer->mDirection : 0;
    // A combination such as 3 (right and left) matches none of the three values and falls back to
    // 1, which is why 1 needs no test.
    return direction == 2 || direction == 4 || direction == 8 ? direction : 1;
}

// Clears only the state kept here: no up messages are sent, and the engine's cursors keep their
// touch flags.
void ResetTouchBridgeForTests() {
    gTouches.clear();
    gFreeCursors.clear();
    gNextCursor = 0;
    gMouse = MouseEmulation();
}
