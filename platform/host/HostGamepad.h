#pragma once
// The game controllers of the host. A button change is queued as the platform code's input events
// at cursor 0: the agent under it, its normalised position, controller 0.
#include <cstdint>

// `platformCode` is a controller family's code (the extended gamepad's 0x1580 to 0x158B and 0x15FF
// among them); pressed gives a down event (kind 0), released an up event (kind 1).
void GamepadButtonChanged(int32_t platformCode, bool pressed);
