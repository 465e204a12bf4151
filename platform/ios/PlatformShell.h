#pragma once
#include "core/StdFunction.h"
#include "core/String.h"
#include "platform/ios/GameControllers.h" // GamepadStart, GamepadStop, GamepadPoll

#include <cstdint>

// The shell's own set-up and shut-down around the engine (the alert delegate and the game
// controllers), made once by the application shell and kept across engine resets.
void PlatformShellStartUp();
void PlatformShellShutDown();
bool IsPlatformShellStarted();
// Start-ups since the process began.
int32_t GetPlatformShellStartCount();

// The shell's log (the device's system log): one line on standard error, or to the sink a test
// installs (null puts standard error back). Nothing goes to the engine console.
void ShellLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
using ShellLogSink = void (*)(const char* line);
void SetShellLogSinkForTests(ShellLogSink sink);

// The application opens a URL in another application: the host prints "open-url: TEXT" on standard
// output and starts no program. Every call is recorded.
void ShellOpenURL(const String& url);
int32_t GetShellOpenURLCount();
const String& GetShellLastOpenedURL();
void ClearShellOpenURLRecord();

// Work for the next turn of the main run loop: the shell runs it at the start of the next display
// tick, in posting order; work posted meanwhile waits for the turn after.
void PostToNextShellTurn(std::function<void()> work);
void RunShellTurn();
// Drops what is waiting (the application ends).
void ClearShellTurns();
