#pragma once
// Scripted input for qvgame (--input FILE): touches, keys and gamepad buttons at set times of the
// frame clock. One event a line, fields separated by blanks, '#' starts a comment:
//
//   <s> down X Y        the finger touches the view at view pixel (X, Y)
//   <s> move X Y        the finger moves there
//   <s> up              the finger leaves (where it last was)
//   <s> key C down|up   a key: one printable character, its code in hex ("0x23" for '#', "0x20"
//                       for the blank), or 0xF700 to 0xF7FF for the special keys
//   <s> pad NAME down|up   a gamepad button: A B X Y LS LT RS RT LEFT RIGHT UP DOWN PAUSE
//
// s is the frame clock's total time in seconds, never less than the line before's; an event is
// applied before the first frame whose total time reaches it. There is one finger: it must be up
// before "down" and down before "move" and "up". Positions are not checked against the window: the
// touch bridge clamps them to it.
#include "core/String.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HostInputEvent {
    enum Kind : int32_t { eTouchDown, eTouchMove, eTouchUp, eKey, ePad };

    float mTime = 0.0f;
    Kind mKind = eTouchDown;
    float mX = 0.0f; // touches: view pixels
    float mY = 0.0f;
    int32_t mCode = 0;      // keys: the character; pads: the extended gamepad's platform code
    bool mbPressed = false; // keys and pads
};

class HostInputScript {
public:
    // Parses the whole text. False at the first bad line, with "<name>:<line>: <reason>" in error
    // and no events kept.
    bool Parse(const char* text, size_t size, const char* name, String& error);
    // Reads and parses the file; an unreadable file gives "<path>: cannot be read".
    bool Load(const char* path, String& error);

    // Applies, in order, every event not yet applied whose time is at most `time`: touches through
    // the touch bridge, keys as window messages 1 and 2, pad buttons as gamepad button changes.
    void ApplyUntil(float time);
    void ApplyAll();
    // The frame clock's total time once the next frame has advanced it (read between frames).
    static float NextFrameTotalTime();
    // Applies what the next frame reaches; the display link calls it before each tick.
    void ApplyBeforeFrame() { ApplyUntil(NextFrameTotalTime()); }

    bool IsEmpty() const { return mEvents.empty(); }
    bool IsDone() const { return mNext >= mEvents.size(); }
    const std::vector<HostInputEvent>& GetEvents() const { return mEvents; }

private:
    void Apply(const HostInputEvent& event);

    std::vector<HostInputEvent> mEvents;
    size_t mNext = 0;
    float mTouchX = 0.0f; // where the finger last was
    float mTouchY = 0.0f;
};

// The events as script text, one line each, read back by Parse as the same events (times and
// positions written with enough digits to round-trip).
std::string WriteHostInputScript(const std::vector<HostInputEvent>& events);

// The pad button names in code order, for the writer and the parser.
const char* HostPadButtonName(int32_t platformCode);
