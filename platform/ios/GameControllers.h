#pragma once
// The game controllers. The handler holds one controller at a time (the one connected last), tells
// the scripts of connections and disconnections through the callbacks they name, and once per frame
// compares the controller's state with the last frame's, queueing an input event for each button
// that went down or up, each direction-pad axis that crossed 0.3, each stick that moved and the
// pause button. Profiles stay off until a script enables them; while off, controllers are still
// held and released but nothing is reported or queued. Main thread only.
#include "core/String.h"
#include "platform/host/HostGamepad.h"

class GamepadHandler {
public:
    GamepadHandler();
    ~GamepadHandler();
    GamepadHandler(const GamepadHandler&) = delete;
    GamepadHandler& operator=(const GamepadHandler&) = delete;

    // Connection notifications: a controller with a profile replaces the held one; the held one
    // going away is released.
    void gamepadConnect(HostGameController* controller);
    void gamepadDisconnect(HostGameController* controller);
    void gamepadAquire(HostGameController* controller);
    // Drops the held controller and its snapshots; the disconnection report when one was reported
    // connected.
    void gamepadRelease();
    // The held controller is part of the device (false without one).
    bool integrated() const;

    void EnableGamepad();
    void EnableExtendedGamepad();
    void SetConnectedCallback(const char* name) { mConnectedCallback = String::FromCString(name); }
    void SetDisconnectedCallback(const char* name) { mDisconnectedCallback = String::FromCString(name); }
    // The per-frame comparison; the first poll after an acquisition only records the state.
    void Poll();

    HostGameController* GetController() const { return mpController; }
    bool IsConnected() const { return mbConnected; }
    bool HasSimpleProfile() const { return mbHasGamepad; }
    bool HasExtendedProfile() const { return mbHasExtendedGamepad; }

private:
    static void OnPaused(HostGameController* controller, void* userData);
    // Marks the controller connected and calls the connected callback, when the profile is enabled
    // and present and nothing is marked yet.
    void ReportConnection(bool enabled, bool present);
    void PollExtended(const HostPadSnapshot& now, const HostPadSnapshot& before);
    void PollSimple(const HostPadSnapshot& now, const HostPadSnapshot& before);

    HostGameController* mpController = nullptr; // not owned: the host's pad list owns it
    bool mbGamepadIsEnabled = false;
    bool mbExtendedGamepadIsEnabled = false;
    bool mbPauseSignal = false;
    bool mbPreviousPauseSignal = false;
    bool mbConnected = false;
    bool mbHasGamepad = false;
    bool mbHasExtendedGamepad = false;
    bool mbHasPreviousGamepad = false;
    bool mbHasPreviousExtendedGamepad = false;
    HostPadSnapshot mPreviousGamepad;
    HostPadSnapshot mPreviousExtendedGamepad;
    String mConnectedCallback;
    String mDisconnectedCallback;
};

// The process's handler: made by GamepadStart (the shell at launch), kept across engine resets,
// released by GamepadStop (the platform's termination). Every function does nothing, and every
// query answers false, while it is not started.
void GamepadStart();
void GamepadStop();
void GamepadPoll();
bool IsGamepadStarted();
bool IsGamepadConnected();
bool IsIntegratedGamepad();
void EnableGamepad();
void EnableExtendedGamepad();
void SetGamepadConnectedCallback(const char* name);
void SetGamepadDisconnectedCallback(const char* name);
// The handler while started, else null (tests and diagnostics).
GamepadHandler* GetGamepadHandler();

// Where connection reports go: the deferred script calls; tests may watch them instead (null puts
// the deferred calls back).
void SetGamepadCallbackPosterForTests(void (*poster)(const char* name));
