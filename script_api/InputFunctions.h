#pragma once
// The routines of the game-controller poll (the platform shell reaches them through
// ScriptApiServices). Each queues input events for the next dispatch with controller index 0 and
// no mapper filter; buttons and axes go through the platform input map at cursor 0 (the selectable
// agent under it and its normalised position), sticks straight to the engine code.
#include <cstdint>

// Nothing when the states are equal; else a press (kind 0) or release (kind 1) of the code.
void GamepadButtonChanged(bool pressed, bool wasPressed, int32_t platformCode);
// The axis as two buttons around +-threshold: at most one release, the positive side first, then
// at most one press, the positive side first.
void GamepadAxisAsButtons(int32_t negativeCode, int32_t positiveCode, float value, float previous, float threshold);
// Each value past the dead zone d is rescaled to (v - d) / (1 - d) (mirrored below -d), inside it
// reads 0; one event of kind 0 with the new pair when it differs from the previous pair.
void GamepadStickMoved(int32_t inputCode, float x, float y, float previousX, float previousY, float deadZone);
