/*
 * Keeps the host's connected pads in one fixed table and turns raw SDL input into their value
 * ranges. Connect and Disconnect fill and empty a slot and tell the observers; SetValue and Pause
 * look the pad up through Find and do nothing when the slot is empty. The table and the observers
 * are plain globals without a lock, so calls must stay on one thread. QueueHostPadButton bypasses
 * the table and passes a button change straight to the script services.
 */
#include "platform/host/HostGamepad.h"

#include "platform/ios/ScriptApiServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Indexed by HostPadControl, so the names must keep that enum's order.
constexpr const char* kControlNames[eHostPadControlCount] = {"a",  "b",  "x",  "y",  "ls", "rs", "lt",
                                                             "rt", "dx", "dy", "lx", "ly", "rx", "ry"};

// Pad number n lives at index n - 1; a null slot means not connected.
std::unique_ptr<HostGameController> sPads[HostGameControllers::kLastPad];
HostGameControllers::Observer spConnected = nullptr;
HostGameControllers::Observer spDisconnected = nullptr;
void* spObserverData = nullptr;

bool IsPadNumber(int32_t number) {
    return number >= HostGameControllers::kFirstPad && number <= HostGameControllers::kLastPad;
}

// Relies on the enum listing the two-sided axes last, from the direction pad on.
bool IsSignedControl(HostPadControl control) { return control >= eHostPadDpadX; }

} // namespace

bool HostGameControllers::Connect(int32_t number, uint32_t profiles) {
    // Drops unknown bits first, so a mask holding nothing else counts as no profile and is
    // refused.
    profiles &= kHostPadSimpleProfile | kHostPadExtendedProfile;
    if (!IsPadNumber(number) || profiles == 0)
        return false;
    Disconnect(number);
    std::unique_ptr<HostGameController>& slot = sPads[number - kFirstPad];
    slot = std::make_unique<HostGameController>();
    slot->mNumber = number;
    slot->mProfiles = profiles;
    // The observer sees a new pad with all values at 0 and no paused handler, even when it
    // replaces one of the same number.
    if (spConnected)
        spConnected(slot.get(), spObserverData);
    return true;
}

bool HostGameControllers::Disconnect(int32_t number) {
    if (!IsPadNumber(number) || !sPads[number - kFirstPad])
        return false;
    // Gone from the list before the observer hears of it; deleted after.
    std::unique_ptr<HostGameController> pad = std::move(sPads[number - kFirstPad]);
    if (spDisconnected)
        spDisconnected(pad.get(), spObserverData);
    return true;
}

void HostGameControllers::DisconnectAll() {
    for (int32_t number = kFirstPad; number <= kLastPad; ++number)
        Disconnect(number);
}

bool HostGameControllers::SetValue(int32_t number, HostPadControl control, float value) {
    HostGameController* pad = Find(number);
    if (!pad || control < 0 || control >= eHostPadControlCount)
        return false;
    // std::clamp would let a NaN through, since comparisons with it are false.
    if (std::isnan(value))
        value = 0.0f;
    // A trigger set to -0.4 is stored as 0, a stick axis as -0.4.
    pad->mValues.mValues[control] = std::clamp(value, IsSignedControl(control) ? -1.0f : 0.0f, 1.0f);
    return true;
}

bool HostGameControllers::Pause(int32_t number) {
    HostGameController* pad = Find(number);
    if (!pad)
        return false;
    // A pad without a handler still counts as paused and returns true.
    if (pad->mpPausedHandler)
        pad->mpPausedHandler(pad, pad->mpPausedUserData);
    return true;
}

HostGameController* HostGameControllers::Find(int32_t number) {
    return IsPadNumber(number) ? sPads[number - kFirstPad].get() : nullptr;
}

void HostGameControllers::SetObservers(Observer connected, Observer disconnected, void* userData) {
    // Pads already connected are not announced to the new observer.
    spConnected = connected;
    spDisconnected = disconnected;
    spObserverData = userData;
}

HostPadControl FindHostPadControl(const char* name) {
    for (int32_t i = 0; name && i < eHostPadControlCount; ++i) {
        if (std::strcmp(name, kControlNames[i]) == 0)
            return HostPadControl(i);
    }
    return eHostPadControlCount;
}

const char* HostPadControlName(HostPadControl control) {
    return control >= 0 && control < eHostPadControlCount ? kControlNames[control] : nullptr;
}

float HostPadStickFromRaw(int32_t raw, bool invert) {
    // The raw range is lopsided: -32768 / 32767 is just below -1, and the clamp brings it back.
    const float value = std::clamp(float(raw) / 32767.0f, -1.0f, 1.0f);
    return invert ? -value : value;
}

float HostPadTriggerFromRaw(int32_t raw) { return std::clamp(float(raw) / 32767.0f, 0.0f, 1.0f); }

float HostPadDpadFromButtons(bool negative, bool positive) { return float(int32_t(positive) - int32_t(negative)); }

void QueueHostPadButton(int32_t platformCode, bool pressed) {
    ScriptApiServices::Get().GamepadButtonChanged(pressed, !pressed, platformCode);
}
