#pragma once
// One input event of a script or of the window, as the player delivers it (HostInputTarget.h).
#include <cstdint>
#include <string>
#include <vector>

// One touch of a "touch" line: the script's own identity and its place in points.
struct HostScriptTouch {
    int32_t mId = 0;
    float mX = 0.0f;
    float mY = 0.0f;
};

// The values a "pad P NAME=V" line may set, in this order (names as the script writes them).
enum HostPadValue : int32_t {
    ePadA,
    ePadB,
    ePadX,
    ePadY,
    ePadLeftShoulder,
    ePadRightShoulder,
    ePadLeftTrigger,
    ePadRightTrigger,
    ePadDpadX,
    ePadDpadY,
    ePadLeftX,
    ePadLeftY,
    ePadRightX,
    ePadRightY,
    kHostPadValueCount
};
// Profile bits of "pad connect".
constexpr uint32_t kHostPadSimple = 1;
constexpr uint32_t kHostPadExtended = 2;
constexpr int32_t kHostMaxPads = 4;

struct HostInputEvent {
    enum Kind : int32_t {
        eTouchDown, // the one finger (down, move, up lines), view pixels
        eTouchMove,
        eTouchUp,
        eKey,           // a key by character (either key form)
        ePad,           // a pad button by platform code (the named form)
        eTouches,       // a set of touches (mCode: HostTouchPhase)
        eGesture,       // mCode: HostGestureKind, mArg: swipe direction 1, 2, 4 or 8
        eKeyboard,      // mCode: HostKeyboardAction, mText for type and paste
        eAlert,         // mbPressed: accepted; mTexts: none, a value, or name and password
        ePadConnect,    // mCode: pad 1-4, mArg: profile bits
        ePadDisconnect, // mCode: pad
        ePadValues,     // mCode: pad, mArg: bits of the values set in mPadValues
        ePadPause,      // mCode: pad
        eApp,           // mCode: HostAppEvent
        eBattery,       // mX: level 0..1 or -1 unknown, mCode: HostBatteryState
        eUrl,           // mText
        eScreen,        // mbPressed: connected; mCode, mArg: its size in points (0: not given)
        eOrientation,   // mCode: device orientation 0-6
        eToken,         // mbPressed: registered; mText: the token's bytes
    };

    // What a script line's time counts from: the frame clock's start ("S" and "@N" lines), the
    // application of the event before it ("+S"), or the frame that printed the console line it waits
    // for ("on TEXT [+S]").
    enum TimeBase : int32_t { eFromStart, eFromPrevious, eFromLine };

    // Ordered to leave little padding: a script's events stay in memory all run.
    float mTime = 0.0f;  // seconds from its base
    int32_t mFrame = -1; // the display-link frame of an "@N" line; -1 for a timed one
    TimeBase mTimeBase = eFromStart;
    int32_t mLine = 0;        // 1-based, in the script
    std::string mAwaitedText; // eFromLine: a text the awaited console line contains
    Kind mKind = eTouchDown;
    float mX = 0.0f;
    float mY = 0.0f;
    int32_t mCode = 0; // keys: the character; named pad buttons: the platform code; see Kind
    int32_t mArg = 0;
    bool mbPressed = false; // keys and named pad buttons
    std::vector<HostScriptTouch> mTouches;
    std::string mText;
    std::vector<std::string> mTexts;
    float mPadValues[kHostPadValueCount] = {};
};

enum HostTouchPhase : int32_t { eHostTouchBegan, eHostTouchMoved, eHostTouchEnded, eHostTouchCancelled };
enum HostGestureKind : int32_t { eHostGestureSwipe, eHostGestureTap, eHostGestureRotate };
enum HostKeyboardAction : int32_t {
    eHostKeyboardType,
    eHostKeyboardPaste,
    eHostKeyboardBackspace,
    eHostKeyboardReturn,
    eHostKeyboardDone,
    eHostKeyboardHide,
};
enum HostAppEvent : int32_t {
    eHostAppResign,
    eHostAppBackground,
    eHostAppForeground,
    eHostAppActive,
    eHostAppMemory,
    eHostAppTerminate,
};
enum HostBatteryState : int32_t { eHostBatteryUnknown, eHostBatteryUnplugged, eHostBatteryCharging, eHostBatteryFull };
