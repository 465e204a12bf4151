#pragma once
// The host's game controllers: up to four pads, numbered 1 to 4, each offering the simple profile,
// the extended profile or both, with the values of their controls in the profiles' ranges. The
// SDL window and the scripted input connect, change, pause and disconnect them; the shell's
// gamepad handler observes the connections and reads the values once per frame. Main thread only.
#include <cstdint>

enum HostPadProfile : uint32_t {
    kHostPadSimpleProfile = 1,
    kHostPadExtendedProfile = 2,
};

// The controls, with their names in the scripted input. Buttons and triggers read 0 to 1 and count
// as pressed from 0.5; the direction pad and the sticks read -1 to 1, x to the right and y up.
enum HostPadControl : int32_t {
    eHostPadA,
    eHostPadB,
    eHostPadX,
    eHostPadY,
    eHostPadLeftShoulder,
    eHostPadRightShoulder,
    eHostPadLeftTrigger,  // extended profile only
    eHostPadRightTrigger, // extended profile only
    eHostPadDpadX,
    eHostPadDpadY,
    eHostPadLeftStickX, // extended profile only, like the other stick axes
    eHostPadLeftStickY,
    eHostPadRightStickX,
    eHostPadRightStickY,
    eHostPadControlCount
};

// A profile's state: a copy of the values (the poll keeps one per frame).
struct HostPadSnapshot {
    float mValues[eHostPadControlCount] = {};

    bool IsPressed(HostPadControl control) const { return mValues[control] >= kHostPadPressedFrom; }
    static constexpr float kHostPadPressedFrom = 0.5f;
};

class HostGameController {
public:
    using PausedHandler = void (*)(HostGameController* controller, void* userData);

    int32_t GetNumber() const { return mNumber; }
    bool HasSimpleProfile() const { return (mProfiles & kHostPadSimpleProfile) != 0; }
    bool HasExtendedProfile() const { return (mProfiles & kHostPadExtendedProfile) != 0; }
    // Host pads are never part of the device.
    bool IsAttachedToDevice() const { return false; }
    const HostPadSnapshot& GetValues() const { return mValues; }
    // Called when the pad's pause (Start) button is pressed; one handler, replaced by the next.
    void SetPausedHandler(PausedHandler handler, void* userData) {
        mpPausedHandler = handler;
        mpPausedUserData = userData;
    }

private:
    friend class HostGameControllers;
    int32_t mNumber = 0;
    uint32_t mProfiles = 0;
    HostPadSnapshot mValues;
    PausedHandler mpPausedHandler = nullptr;
    void* mpPausedUserData = nullptr;
};

// The connected pads and the observer of their connections (the gamepad handler).
class HostGameControllers {
public:
    static constexpr int32_t kFirstPad = 1;
    static constexpr int32_t kLastPad = 4;
    using Observer = void (*)(HostGameController* controller, void* userData);

    // Connects pad `number` with the profiles given; a pad already connected under that number is
    // disconnected first. False for a number outside 1..4 or no profile (nothing connects: a pad
    // without either profile is of no use to the game).
    static bool Connect(int32_t number, uint32_t profiles);
    // False when no pad of that number is connected.
    static bool Disconnect(int32_t number);
    static void DisconnectAll();
    // Sets one control, clamped to its range (NaN reads 0). False without the pad.
    static bool SetValue(int32_t number, HostPadControl control, float value);
    // Presses the pause button: the pad's paused handler runs. False without the pad.
    static bool Pause(int32_t number);
    // The connected pad of that number, or null.
    static HostGameController* Find(int32_t number);

    // Connection and disconnection notifications (the controller is valid during the call); null
    // observers stop them.
    static void SetObservers(Observer connected, Observer disconnected, void* userData);
};

// The control of a scripted name ("a", "b", "x", "y", "ls", "rs", "lt", "rt", "dx", "dy", "lx",
// "ly", "rx", "ry"), or eHostPadControlCount for none; its name back for writers.
HostPadControl FindHostPadControl(const char* name);
const char* HostPadControlName(HostPadControl control);

// SDL's raw values in the profiles' ranges: a stick axis (-32768..32767, y down) as -1..1 with y
// inverted when asked; a trigger (0..32767) as axis / 32767; a pair of direction buttons as -1, 0
// or 1 (both held read 0).
float HostPadStickFromRaw(int32_t raw, bool invert);
float HostPadTriggerFromRaw(int32_t raw);
float HostPadDpadFromButtons(bool negative, bool positive);

// Queues a button's change at once as the platform code's mapped events at cursor 0 (the scripted
// input's old "pad NAME down|up" lines; the extended gamepad's codes 0x1580 to 0x158B and 0x15FF).
void QueueHostPadButton(int32_t platformCode, bool pressed);
