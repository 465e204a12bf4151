#include "platform/ios/PlatformShell.h"

namespace {
bool sbShellStarted = false;
bool sbGamepadsStarted = false;
} // namespace

void PlatformShellStartUp() {
    sbShellStarted = true;
    GamepadStart();
}

void PlatformShellShutDown() {
    GamepadStop();
    sbShellStarted = false;
}

bool IsPlatformShellStarted() { return sbShellStarted; }

void GamepadStart() { sbGamepadsStarted = true; }
void GamepadStop() { sbGamepadsStarted = false; }
void GamepadPoll() {}
