#pragma once

// The shell's own set-up and shut-down around the engine (the alert delegate and the game
// controllers), made once by the application shell and kept across engine resets.
void PlatformShellStartUp();
void PlatformShellShutDown();
bool IsPlatformShellStarted();

// Game controllers: none are connected on the host.
void GamepadStart();
void GamepadStop();
void GamepadPoll();
