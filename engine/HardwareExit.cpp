/*
 * Polls requests to leave or restart the game and acts on them. Triggering a watcher only sets its
 * flag; a later CheckHardwareExits calls Update on the Reset watcher and, if that handled nothing,
 * on the Power watcher. The other three are not polled here, but SuspendSystemExits moves their
 * enable counts along with the rest.
 */
#include "engine/HardwareExit.h"

#include "engine/Platform.h"

namespace {

GameEngine::HardwareExitReset sReset;
GameEngine::HardwareExitPower sPower;
GameEngine::HardwareExitChannel sChannel;
GameEngine::HardwareExitDataScreen sDataScreen;
GameEngine::HardwareExitManual sManual;

constexpr int32_t kResetReasonHardware = 0x20;

} // namespace

bool GameEngine::HardwareExit::Update(bool force) {
    if (mbBusy || !IsTriggered())
        return false;
    // force skips the enable check alone: an untriggered or busy watcher has already been turned
    // away above.
    if (!force && !CanExecute())
        return false;
    mbBusy = true;
    if (IsConfirmed() || Confirm()) {
        mbBusy = false;
        Execute();
    }
    return true;
}

void GameEngine::HardwareExit::ResetForTests() {
    mEnableCount = 1;
    mbConfirmed = false;
    mbRequested = false;
    mbBusy = false;
}

void GameEngine::HardwareExitReset::Execute() {
    // Without this, the next Update would find the request still set and ask for another reset.
    mbRequested = false;
    GetPlatform().RequestReset();
}

GameEngine::HardwareExitReset& GetHardwareExitReset() { return sReset; }
GameEngine::HardwareExitPower& GetHardwareExitPower() { return sPower; }
GameEngine::HardwareExitChannel& GetHardwareExitChannel() { return sChannel; }
GameEngine::HardwareExitDataScreen& GetHardwareExitDataScreen() { return sDataScreen; }
GameEngine::HardwareExitManual& GetHardwareExitManual() { return sManual; }

bool GameEngine::CheckHardwareExits(bool force) {
    if (sReset.Update(force))
        return true;
    return sPower.Update(force);
}

void SuspendSystemExits(bool suspend) {
    GameEngine::HardwareExit* watchers[] = {&sReset, &sPower, &sChannel, &sDataScreen, &sManual};
    for (GameEngine::HardwareExit* watcher : watchers)
        watcher->SetEnabled(!suspend);
}

void ResetSystemHardware() {
    GameEngine::SetResetReasonBits(kResetReasonHardware, true);
    sReset.Trigger();
}
