#pragma once
#include "core/ServiceGroup.h"

#include <cstdint>

// What the platform shell asks of the script functions: the routines of the game-controller poll
// that turn a control's change between two frames into input events. Least behaviour: nothing is
// queued. Main thread only.
class ScriptApiServices : public ServiceGroup<ScriptApiServices> {
public:
    static constexpr const char* kGroupName = "ScriptApiServices";
    static constexpr const char* kProvider = "script_api";

    // A button: the platform code's mapped events when the state changed.
    virtual void GamepadButtonChanged(bool pressed, bool wasPressed, int32_t platformCode) {}
    // An axis read as two buttons around +-threshold.
    virtual void GamepadAxisAsButtons(int32_t negativeCode, int32_t positiveCode, float value, float previous,
                                      float threshold) {}
    // A stick: one engine event with the values past the dead zone, when they changed.
    virtual void GamepadStickMoved(int32_t inputCode, float x, float y, float previousX, float previousY,
                                   float deadZone) {}
};
