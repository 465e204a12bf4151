/*
 * Turns the state of one held game controller into input events and script callbacks. GamepadStart
 * creates the single handler and registers it with the host, whose connect and disconnect notices
 * lead to gamepadAquire and gamepadRelease. Poll takes a snapshot, hands it to ScriptApiServices
 * together with the one kept from the poll before, then keeps the new one. Whether a profile is
 * enabled and whether a controller has it are tracked apart; ReportConnection joins the two,
 * whichever comes first.
 */
#include "platform/ios/GameControllers.h"

#include "engine/InputCodes.h"
#include "platform/ios/ScriptApiServices.h"
#include "script/DeferredLuaCall.h"

#include <iterator>

namespace {

// The extended profile's platform codes; the direction pad's right and up keep the simple profile's.
constexpr int32_t kExtendedButtonCodes[] = {5504, 5505, 5506, 5507, 5508, 5510, 5509, 5511};
// Paired by index with kExtendedButtonCodes, whose order is not ascending: the right shoulder
// sends 5510 and the left trigger 5509. PollSimple reads the first six entries as well, so a
// reorder here changes both profiles.
constexpr HostPadControl kExtendedButtons[] = {
    eHostPadA,           eHostPadB,           eHostPadX, eHostPadY, eHostPadLeftShoulder, eHostPadRightShoulder,
    eHostPadLeftTrigger, eHostPadRightTrigger};
// Six codes for the first six entries of kExtendedButtons: A sends 5376, the right shoulder 5381.
constexpr int32_t kSimpleButtonCodes[] = {5376, 5377, 5378, 5379, 5380, 5381};
constexpr int32_t kSimpleLeft = 5382;
constexpr int32_t kSimpleRight = 5383;
constexpr int32_t kSimpleUp = 5384;
constexpr int32_t kSimpleDown = 5385;
constexpr int32_t kExtendedLeft = 5512;
constexpr int32_t kExtendedDown = 5515;
constexpr int32_t kPauseCode = 5631;
constexpr float kDpadThreshold = 0.3f;
constexpr float kStickDeadZone = 0.275f;

GamepadHandler* spHandler = nullptr;
void (*spPoster)(const char* name) = nullptr;

// A callback the scripts have not named is an empty string and posts nothing.
void PostCallback(const String& name) {
    if (name.empty())
        return;
    if (spPoster)
        spPoster(name.c_str());
    else
        PostDeferredLuaCall(name.c_str());
}

// The user data of both observers is the handler GamepadStart registered.
void OnHostPadConnected(HostGameController* controller, void* userData) {
    static_cast<GamepadHandler*>(userData)->gamepadConnect(controller);
}

void OnHostPadDisconnected(HostGameController* controller, void* userData) {
    static_cast<GamepadHandler*>(userData)->gamepadDisconnect(controller);
}

} // namespace

GamepadHandler::GamepadHandler() = default;

// The controller is not owned and can outlive the handler, so its pause hook, which carries this
// handler's address, has to be taken off. No disconnection is posted from here; gamepadRelease
// does that.
GamepadHandler::~GamepadHandler() {
    if (mpController)
        mpController->SetPausedHandler(nullptr, nullptr);
}

// A controller with neither profile is ignored, and the one already held stays.
void GamepadHandler::gamepadConnect(HostGameController* controller) {
    if (controller && (controller->HasSimpleProfile() || controller->HasExtendedProfile()))
        gamepadAquire(controller);
}

// Only the held controller counts: once pad B has replaced pad A, A going away leaves B in place.
void GamepadHandler::gamepadDisconnect(HostGameController* controller) {
    if (controller && controller == mpController)
        gamepadRelease();
}

// Releasing first posts the old controller's disconnection and clears mbConnected, without which
// the new one could not be reported. Replacing a reported pad therefore posts disconnected, then
// connected.
void GamepadHandler::gamepadAquire(HostGameController* controller) {
    gamepadRelease();
    mpController = controller;
    controller->SetPausedHandler(&GamepadHandler::OnPaused, this);
    if (controller->HasExtendedProfile()) {
        mbHasExtendedGamepad = true;
        ReportConnection(mbExtendedGamepadIsEnabled, true);
    }
    // A controller can have both profiles. If both are enabled, the extended branch has already
    // set mbConnected and this report does nothing.
    if (controller->HasSimpleProfile()) {
        mbHasGamepad = true;
        ReportConnection(mbGamepadIsEnabled, true);
    }
}

// The two enabled flags survive, so the next controller is reported without the scripts enabling
// its profile again. The snapshots are marked absent because the next controller's values must not
// be compared with this one's.
void GamepadHandler::gamepadRelease() {
    if (mpController)
        mpController->SetPausedHandler(nullptr, nullptr);
    mpController = nullptr;
    mbHasGamepad = mbHasExtendedGamepad = false;
    mbHasPreviousGamepad = mbHasPreviousExtendedGamepad = false;
    // A disconnection is posted only to match an earlier connection report; a controller held
    // while its profiles were off goes silently.
    if (mbConnected) {
        mbConnected = false;
        PostCallback(mDisconnectedCallback);
    }
}

bool GamepadHandler::integrated() const { return mpController && mpController->IsAttachedToDevice(); }

// At most one report per acquisition. The callback name is read at this moment, so a name set
// after the controller was marked connected is not posted for it.
void GamepadHandler::ReportConnection(bool enabled, bool present) {
    if (!enabled || mbConnected || !present)
        return;
    mbConnected = true;
    PostCallback(mConnectedCallback);
}

// A controller held before the scripts enabled the profile is reported now instead of at its
// connection.
void GamepadHandler::EnableGamepad() {
    mbGamepadIsEnabled = true;
    ReportConnection(true, mbHasGamepad);
}

void GamepadHandler::EnableExtendedGamepad() {
    mbExtendedGamepadIsEnabled = true;
    ReportConnection(true, mbHasExtendedGamepad);
}

// The pause button arrives as an event and not through the snapshots, so it is latched here until
// Poll consumes it.
void GamepadHandler::OnPaused(HostGameController* controller, void* userData) {
    GamepadHandler* handler = static_cast<GamepadHandler*>(userData);
    if (controller == handler->mpController)
        handler->mbPauseSignal = true;
}

void GamepadHandler::PollExtended(const HostPadSnapshot& now, const HostPadSnapshot& before) {
    ScriptApiServices& routines = ScriptApiServices::Get();
    for (size_t i = 0; i < std::size(kExtendedButtons); ++i) {
        routines.GamepadButtonChanged(now.IsPressed(kExtendedButtons[i]), before.IsPressed(kExtendedButtons[i]),
                                      kExtendedButtonCodes[i]);
    }
    routines.GamepadAxisAsButtons(kExtendedLeft, kSimpleRight, now.mValues[eHostPadDpadX],
                                  before.mValues[eHostPadDpadX], kDpadThreshold);
    routines.GamepadAxisAsButtons(kExtendedDown, kSimpleUp, now.mValues[eHostPadDpadY], before.mValues[eHostPadDpadY],
                                  kDpadThreshold);
    routines.GamepadStickMoved(kInputCodeLeftStickMove, now.mValues[eHostPadLeftStickX],
                               now.mValues[eHostPadLeftStickY], before.mValues[eHostPadLeftStickX],
                               before.mValues[eHostPadLeftStickY], kStickDeadZone);
    // The right stick's code is the one directly after the left stick's.
    routines.GamepadStickMoved(kInputCodeLeftStickMove + 1, now.mValues[eHostPadRightStickX],
                               now.mValues[eHostPadRightStickY], before.mValues[eHostPadRightStickX],
                               before.mValues[eHostPadRightStickY], kStickDeadZone);
}

void GamepadHandler::PollSimple(const HostPadSnapshot& now, const HostPadSnapshot& before) {
    ScriptApiServices& routines = ScriptApiServices::Get();
    // The bound is the six simple codes, so the trigger entries of kExtendedButtons are not
    // reached.
    for (size_t i = 0; i < std::size(kSimpleButtonCodes); ++i) {
        routines.GamepadButtonChanged(now.IsPressed(kExtendedButtons[i]), before.IsPressed(kExtendedButtons[i]),
                                      kSimpleButtonCodes[i]);
    }
    routines.GamepadAxisAsButtons(kSimpleLeft, kSimpleRight, now.mValues[eHostPadDpadX], before.mValues[eHostPadDpadX],
                                  kDpadThreshold);
    routines.GamepadAxisAsButtons(kSimpleDown, kSimpleUp, now.mValues[eHostPadDpadY], before.mValues[eHostPadDpadY],
                                  kDpadThreshold);
}

void GamepadHandler::Poll() {
    // The extended profile wins when both are usable. The presence flags are set only while a
    // controller is held and cleared with it, so mpController is not null in either branch.
    if (mbExtendedGamepadIsEnabled && mbHasExtendedGamepad) {
        const HostPadSnapshot now = mpController->GetValues();
        if (mbHasPreviousExtendedGamepad)
            PollExtended(now, mPreviousExtendedGamepad);
        mPreviousExtendedGamepad = now;
        mbHasPreviousExtendedGamepad = true;
    } else if (mbGamepadIsEnabled && mbHasGamepad) {
        const HostPadSnapshot now = mpController->GetValues();
        if (mbHasPreviousGamepad)
            PollSimple(now, mPreviousGamepad);
        mPreviousGamepad = now;
        mbHasPreviousGamepad = true;
    } else {
        return;
    }
    // A press reads as down in one poll and up in the next.
    if (mbPauseSignal != mbPreviousPauseSignal)
        ScriptApiServices::Get().GamepadButtonChanged(mbPauseSignal, mbPreviousPauseSignal, kPauseCode);
    // Worked through for one press: signal true against previous false queues the down; the next
    // poll sees false against true and queues the up; the third sees two equal values and queues
    // nothing.
    mbPreviousPauseSignal = mbPauseSignal;
    mbPauseSignal = false;
}

void GamepadStart() {
    if (spHandler)
        return;
    spHandler = new GamepadHandler();
    HostGameControllers::SetObservers(&OnHostPadConnected, &OnHostPadDisconnected, spHandler);
    // Pads already there count as connected now, in number order (the last one is held).
    for (int32_t number = HostGameControllers::kFirstPad; number <= HostGameControllers::kLastPad; ++number) {
        if (HostGameController* pad = HostGameControllers::Find(number))
            spHandler->gamepadConnect(pad);
    }
}

// The observers go first so the host keeps no pointer to the handler about to be deleted. The
// release comes before the delete because it posts the disconnection, which the destructor does
// not.
void GamepadStop() {
    if (!spHandler)
        return;
    HostGameControllers::SetObservers(nullptr, nullptr, nullptr);
    spHandler->gamepadRelease();
    delete spHandler;
    spHandler = nullptr;
}

void GamepadPoll() {
    if (spHandler)
        spHandler->Poll();
}

bool IsGamepadStarted() { return spHandler != nullptr; }
bool IsGamepadConnected() { return spHandler && spHandler->HasSimpleProfile(); }
bool IsIntegratedGamepad() { return spHandler && spHandler->integrated(); }

// The flag lives in the handler, so enabling before GamepadStart has no effect and is not
// remembered. The same holds for the extended profile and the callback names below.
void EnableGamepad() {
    if (spHandler)
        spHandler->EnableGamepad();
}

void EnableExtendedGamepad() {
    if (spHandler)
        spHandler->EnableExtendedGamepad();
}

void SetGamepadConnectedCallback(const char* name) {
    if (spHandler)
        spHandler->SetConnectedCallback(name);
}

void SetGamepadDisconnectedCallback(const char* name) {
    if (spHandler)
        spHandler->SetDisconnectedCallback(name);
}

GamepadHandler* GetGamepadHandler() { return spHandler; }

void SetGamepadCallbackPosterForTests(void (*poster)(const char* name)) { spPoster = poster; }
