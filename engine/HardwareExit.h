#pragma once
#include "engine/GameEngine.h"

#include <cstdint>

// The ways the game can be left or restarted from outside its own flow. One object of each kind
// exists for the whole process (made before the engine starts, never destroyed), so a request, an
// enable count or a confirmation survives engine resets. Switch-offs nest: the enable count starts
// at 1 and a watcher may run its exit while it is above 0. Only the Reset watcher's exit does
// anything here: it requests an engine reset. Main thread only.
class GameEngine::HardwareExit {
public:
    HardwareExit() = default;
    virtual ~HardwareExit() = default;
    HardwareExit(const HardwareExit&) = delete;
    HardwareExit& operator=(const HardwareExit&) = delete;

    virtual void Trigger() { mbRequested = true; }
    virtual bool IsTriggered() { return mbRequested; }
    virtual void Execute() {}
    virtual bool IsConfirmed() { return mbConfirmed; }
    virtual bool Confirm() {
        mbConfirmed = true;
        return true;
    }
    virtual bool CanExecute() { return IsEnabled(); }
    virtual void SetEnabled(bool on) { mEnableCount += on ? 1 : -1; }
    virtual bool IsEnabled() { return mEnableCount > 0; }
    // Runs the exit when requested and allowed (or forced); a request that is not allowed stays.
    virtual bool Update(bool force);
    virtual bool IsReady() { return IsTriggered() && CanExecute(); }

    int32_t GetEnableCount() const { return mEnableCount; }
    bool IsBusy() const { return mbBusy; }
    // Back to the state of program start (tests).
    void ResetForTests();

protected:
    int32_t mEnableCount = 1;
    bool mbConfirmed = false;
    bool mbRequested = false;
    bool mbBusy = false;
};

class GameEngine::HardwareExitReset final : public GameEngine::HardwareExit {
public:
    // Consumes the request and asks the platform for a reset.
    void Execute() override;
};

class GameEngine::HardwareExitPower final : public GameEngine::HardwareExit {};
class GameEngine::HardwareExitChannel final : public GameEngine::HardwareExit {};
class GameEngine::HardwareExitDataScreen final : public GameEngine::HardwareExit {};
class GameEngine::HardwareExitManual final : public GameEngine::HardwareExit {};

GameEngine::HardwareExitReset& GetHardwareExitReset();
GameEngine::HardwareExitPower& GetHardwareExitPower();
GameEngine::HardwareExitChannel& GetHardwareExitChannel();
GameEngine::HardwareExitDataScreen& GetHardwareExitDataScreen();
GameEngine::HardwareExitManual& GetHardwareExitManual();

// "SuspendSystemExits": every watcher switched off (suspend) or on, Reset first, Manual last.
void SuspendSystemExits(bool suspend);
// "ResetSystemHardware": reset reason 2, then the Reset watcher requested.
void ResetSystemHardware();
