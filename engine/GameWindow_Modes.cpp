// The game window's message modes: the mode holder, play (window messages become input events) and
// the system message (input held back).
#include "engine/GameWinMessageMap.h"

#include "engine/GameWindow.h"
#include "engine/InputCodes.h"
#include "engine/InputMapper.h"
#include "engine/PlatformInputMapper.h"
#include "engine/PlatformServices.h"
#include "meta/SceneServices.h"
#include "engine/RenderServices.h"

#include <cstdint>

namespace {

// Used for both the press and the release of two touches; the event kind tells them apart.
constexpr int32_t kTwoTouchesDownCode = 1304;
constexpr int32_t kThreeTouchesDownCode = 1305;
constexpr int32_t kMouseWheelUpCode = 801;
constexpr int32_t kMouseWheelDownCode = 802;
constexpr int32_t kTwoTouchSingleTapCode = 1280;
constexpr int32_t kTwoTouchDoubleTapCode = 1281;
// With the offsets in SwipeGesture, one-touch swipes cover 1296 to 1299 and two-touch swipes 1300
// to 1303. The ranges adjoin, so changing a base or an offset can make them overlap.
constexpr int32_t kOneTouchSwipeRightCode = 1298;
constexpr int32_t kTwoTouchSwipeRightCode = 1302;
// Unlike the codes above, this one is handed to PlatformInputMapper::QueueMappedEvent and not
// directly to InputMapper.
constexpr int32_t kPlatformDoubleTapCode = 5120;

// Where an event of touch `index` happens: its normalised position and the game-selectable agent
// under its pixel.
struct TouchPlace {
    Agent* mpAgent = nullptr;
    float mX = 0.0f;
    float mY = 0.0f;
};

TouchPlace PlaceOfTouch(GameWindow& window, int32_t index) {
    int32_t x = 0;
    int32_t y = 0;
    window.GetTouchPosition(index, x, y);
    TouchPlace place;
    // The agent is picked by pixel, before the position is turned into fractions. It is null while
    // the process-wide window is inactive, yet callers still queue their event with the position.
    place.mpAgent = GameWindow::GetAgentAtScreenPos(x, y, true);
    GameWindow::ScreenToNormalized(float(x), float(y), place.mX, place.mY);
    return place;
}

// A touch index from a message word; one that does not fit names no touch.
int32_t TouchIndex(intptr_t word) { return word >= 0 && word <= INT32_MAX ? int32_t(word) : -1; }

int32_t ButtonCode(intptr_t button) {
    if (button == 1)
        return kInputCodeMouseRightButton;
    if (button == 2)
        return kInputCodeMouseMiddleButton;
    // Every value other than 1 and 2 counts as the left button, not just 0.
    return kInputCodeMouseLeftButton;
}

void KeyEvent(GameWindow& window, intptr_t character, int32_t kind) {
    const int32_t code =
        character >= INT32_MIN && character <= INT32_MAX ? PlatformKeyToInputCode(int32_t(character)) : 0;
    // A key without an input code queues nothing, though HandleMessage still reports the message
    // as handled.
    if (code == kInputCodeNone)
        return;
    const TouchPlace place = PlaceOfTouch(window, 0);
    InputMapper::QueueEvent(code, kind, place.mpAgent, -1, nullptr, place.mX, place.mY);
}

void PointerEvent(GameWindow& window, int32_t code, int32_t kind, intptr_t touch) {
    const int32_t index = TouchIndex(touch);
    const TouchPlace place = PlaceOfTouch(window, index);
    // The touch's cursor index goes with the event here, whereas events tied to touch 0 by
    // KeyEvent and PointerZeroEvent pass -1.
    InputMapper::QueueEvent(code, kind, place.mpAgent, window.GetTouchCursorIndex(index), nullptr, place.mX, place.mY);
}

void PointerZeroEvent(GameWindow& window, int32_t code, int32_t kind) {
    const TouchPlace place = PlaceOfTouch(window, 0);
    InputMapper::QueueEvent(code, kind, place.mpAgent, -1, nullptr, place.mX, place.mY);
}

// Two-touch taps are engine codes; a one-touch double tap goes through the platform map. The agent is
// touch 0's, the position the gesture's own.
void TapGesture(GameWindow& window, intptr_t view, intptr_t recognizer) {
    PlatformServices& platform = PlatformServices::Get();
    float x = 0.0f;
    float y = 0.0f;
    platform.GetGestureLocation(view, recognizer, x, y);
    const int32_t taps = platform.GetGestureTapCount(view, recognizer);
    const int32_t touches = platform.GetGestureTouchCount(view, recognizer);
    Agent* agent = PlaceOfTouch(window, 0).mpAgent;
    // Combinations outside these two branches, such as a single tap with one touch or any tap with
    // three, queue nothing.
    if (touches == 2 && (taps == 1 || taps == 2))
        InputMapper::QueueEvent(taps == 2 ? kTwoTouchDoubleTapCode : kTwoTouchSingleTapCode, kInputEventUp, agent, -1,
                                nullptr, x, y);
    else if (touches == 1 && taps == 2)
        PlatformInputMapper::QueueMappedEvent(kPlatformDoubleTapCode, kInputEventUp, agent, -1, nullptr, x, y);
}

// Right is the base code; left, up and down sit at -2, -1 and +1 from it.
void SwipeGesture(intptr_t view, intptr_t recognizer) {
    PlatformServices& platform = PlatformServices::Get();
    const int32_t touches = platform.GetGestureTouchCount(view, recognizer);
    // Only one-touch and two-touch swipes have a base code, so other counts are dropped before a
    // code is computed.
    if (touches != 1 && touches != 2)
        return;
    const int32_t base = touches == 1 ? kOneTouchSwipeRightCode : kTwoTouchSwipeRightCode;
    int32_t code = base;
    // Direction 2 is left, 4 is up and 8 is down; anything else keeps the base code for right. A
    // two-touch swipe with direction 4 gives 1302 - 1 = 1301.
    switch (platform.GetSwipeDirection(view, recognizer)) {
    case 2:
        code = base - 2;
        break;
    case 4:
        code = base - 1;
        break;
    case 8:
        code = base + 1;
        break;
    default:
        break;
    }
    // A swipe belongs to no place: it carries no agent, and its position is always (0, 0).
    InputMapper::QueueEvent(code, kInputEventUp, nullptr, -1, nullptr, 0.0f, 0.0f);
}

} // namespace

// ---- Play ----

void GameWindow_PlayMode::Enter(GameWindow& window) {
    InputMapper::SetEventQueueEnabled(true);
    window.SetCursorSuppressed(false);
}

void GameWindow_PlayMode::Leave(GameWindow& window) {
    InputMapper::SetEventQueueEnabled(false);
    window.SetCursorSuppressed(true);
}

void GameWindow_PlayMode::Draw(GameWindow& window) {
    // While the cursors are suppressed the roll-over step is skipped as well, not just the
    // drawing.
    if (window.IsCursorSuppressed())
        return;
    if (!RenderServices::Get().DrawCursors())
        SceneServices::Get().UpdateCursorRollovers();
}

// Keys and pointer events take their agent and position from touch 0, pointer buttons and moves
// from the touch the message names; a tap gesture its agent from touch 0 and its position from the
// gesture.
bool GameWindow_PlayMode::HandleMessage(GameWindow& window, int32_t kind, intptr_t a, intptr_t b) {
    // The result tells whether the kind is known, not whether an event was queued: a wheel message
    // of 0 steps or an unsupported gesture still returns true.
    switch (kind) {
    case kWindowMessageKeyDown:
        KeyEvent(window, a, kInputEventDown);
        return true;
    case kWindowMessageKeyUp:
        KeyEvent(window, a, kInputEventUp);
        return true;
    case kWindowMessagePointerDown:
        PointerEvent(window, ButtonCode(a), kInputEventDown, b);
        return true;
    case kWindowMessagePointerUp:
        PointerEvent(window, ButtonCode(a), kInputEventUp, b);
        return true;
    case kWindowMessagePointerMove:
        // A move has no release, so it is queued with the down kind alone.
        PointerEvent(window, kInputCodeMouseMove, kInputEventDown, b);
        return true;
    case kWindowMessageWheel:
        // Only the sign of the step count matters: 3 steps up queue one wheel-up event, just as 1
        // step does. Zero has no direction and queues nothing.
        if (a != 0)
            PointerZeroEvent(window, a > 0 ? kMouseWheelUpCode : kMouseWheelDownCode, kInputEventUp);
        return true;
    case kWindowMessageDoubleClick:
        // ButtonCode would turn the left button into its ordinary click code, so only 1 and 2 go
        // through it; 0 and other values get the double-left code. A right or middle double click
        // therefore arrives as a plain release of that button.
        PointerZeroEvent(window, a == 1 || a == 2 ? ButtonCode(a) : kInputCodeMouseDoubleLeftButton, kInputEventUp);
        return true;
    case kWindowMessageTapGesture:
        TapGesture(window, a, b);
        return true;
    case kWindowMessageSwipeGesture:
        SwipeGesture(a, b);
        return true;
    case kWindowMessageQuiet:
        return true;
    case kWindowMessageTwoTouchesDown:
    case kWindowMessageTwoTouchesUp:
        InputMapper::QueueEvent(kTwoTouchesDownCode,
                                kind == kWindowMessageTwoTouchesDown ? kInputEventDown : kInputEventUp, nullptr, -1,
                                nullptr, 0.0f, 0.0f);
        return true;
    case kWindowMessageThreeTouchesDown:
    case kWindowMessageThreeTouchesUp:
        InputMapper::QueueEvent(kThreeTouchesDownCode,
                                kind == kWindowMessageThreeTouchesDown ? kInputEventDown : kInputEventUp, nullptr, -1,
                                nullptr, 0.0f, 0.0f);
        return true;
    default:
        return false;
    }
}

// ---- System message ----

void GameWindow_SystemMessageMode::Enter(GameWindow&) { InputMapper::SetEventQueueEnabled(false); }
// Switches the queue on unconditionally; the state it had before Enter is not remembered.
void GameWindow_SystemMessageMode::Leave(GameWindow&) { InputMapper::SetEventQueueEnabled(true); }

// ---- The holder ----

GameWindow_GameMode::GameWindow_GameMode() {
    // The kModeNone slot stays null, which is why the forwarding methods below test what Current()
    // returns.
    mpModes[kModePlay] = new GameWindow_PlayMode();
    mpModes[kModeSystemMessage] = new GameWindow_SystemMessageMode();
}

GameWindow_GameMode::~GameWindow_GameMode() {
    // The loop takes each slot by reference so that the null is written back to the array.
    // Deleting the empty kModeNone slot does nothing.
    for (CGameWinMessageMap*& mode : mpModes) {
        delete mode;
        mode = nullptr;
    }
}

// Entering the holder enters the current mode, so constructing a GameWindow is what turns the
// input queue on and lets the cursors show.
void GameWindow_GameMode::Enter(GameWindow& window) {
    if (CGameWinMessageMap* mode = Current())
        mode->Enter(window);
}

void GameWindow_GameMode::Leave(GameWindow& window) {
    if (CGameWinMessageMap* mode = Current())
        mode->Leave(window);
}

void GameWindow_GameMode::Draw(GameWindow& window) {
    if (CGameWinMessageMap* mode = Current())
        mode->Draw(window);
}

void GameWindow_GameMode::PostRender(GameWindow& window) {
    if (CGameWinMessageMap* mode = Current())
        mode->PostRender(window);
}

bool GameWindow_GameMode::HandleMessage(GameWindow& window, int32_t kind, intptr_t a, intptr_t b) {
    CGameWinMessageMap* mode = Current();
    // The null test comes first, so an empty slot answers false, the same as a kind the mode does
    // not know.
    return mode && mode->HandleMessage(window, kind, a, b);
}
