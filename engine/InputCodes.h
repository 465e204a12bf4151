#pragma once
// Input codes: the engine's names for every input (keys, controller buttons, mouse actions, sticks,
// gestures), the platform codes that controller families report, and the conversions the keyboard
// producers use. Ranges: 0-256 keys, 512-527 controller buttons, 768-802 mouse, 1024-1026 analogue
// controls, 1280-1305 gestures. Platform codes are a family base plus the button's index.
#include "core/String.h"

#include <cstdint>

enum InputCode : int32_t {
    kInputCodeNone = 0,
    kInputCodeButton0 = 512,
    kInputCodeMouseLeftButton = 768,
    kInputCodeMouseRightButton = 769,
    kInputCodeMouseMiddleButton = 770,
    kInputCodeMouseDoubleLeftButton = 772,
    kInputCodeMouseMove = 784,
    kInputCodeMouseRollover = 800,
    kInputCodeLeftStickMove = 1024,
    kInputCodeRightStickMove = 1025,
    kInputCodeTriggerMove = 1026,
};

// Event kinds as the producers use them; the dispatcher only compares them.
enum InputEventKind : int32_t {
    kInputEventDown = 0, // press, touch or pointer down, move, roll-over begin
    kInputEventUp = 1,   // release, completed gesture, wheel step, roll-over end
};

enum PlatformInputCode : int32_t {
    kPlatformXboxBase = 0x1100,
    kPlatformWiiBase = 0x1200,
    kPlatformPS3Base = 0x1300,
    kPlatformIPhoneDoubleTap = 0x1400,
    kPlatformGamepadBase = 0x1500,
    kPlatformExtendedGamepadBase = 0x1580,
    kPlatformExtendedGamepadPause = 0x15FF,
};

// The display name of the code itself; " - UNKNOWN - " for a code without one.
const char* InputCodeName(int32_t code);
// The code's name followed, when the platform input mapper maps platform codes to it, by " (", their
// names in table order joined by ", ", and ")".
String InputCodeDisplayName(int32_t code);
// The platform code's name; " - UNKNOWN - " for a code without one (the extended gamepad's among them).
const char* PlatformInputCodeName(int32_t platformCode);

// A virtual-key number (1..223) as an input code; 0 outside that range and for keys without a code.
int32_t VirtualKeyToInputCode(int32_t virtualKey);
// A keyboard character as an input code: the private-use function-key characters from 0xF700 on
// map to their keys, lower-case letters to upper case, other characters below 256 stay; 0 otherwise.
int32_t PlatformKeyToInputCode(int32_t character);
