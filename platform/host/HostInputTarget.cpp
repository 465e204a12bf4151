/*
 * Unpacks input events into target calls and, in the default target, hands those calls to the
 * objects that act on them. A player's Deliver picks the call by the event's kind. Touches take a
 * longer path through DeliverTouches, which swaps script ids for the identities remembered in
 * mHeld, so a touch's begin, moves and end must go through the same player. The default target
 * keeps no state but the delegate pointer. Without a delegate, URLs, tokens and life cycle events
 * other than terminate are dropped, while battery and orientation still update the device state.
 */
#include "platform/host/HostInputTarget.h"

#include "engine/Application.h"
#include "platform/host/HostDeviceBridge.h"
#include "platform/host/HostGamepad.h"
#include "platform/host/HostInputScript.h"
#include "platform/host/HostScreen.h"
#include "platform/ios/AlertBoxes.h"
#include "platform/ios/TextEntry.h"
#include "platform/ios/iPhone_GameAppDelegate.h"

// ---- The default target ----

void HostDefaultInputTarget::OnTouches(HostTouchPhase phase, const HostTouch* touches, int32_t count,
                                       int32_t touchesInView) {
    switch (phase) {
    case eHostTouchBegan:
        HandleTouchesBegan(touches, count, touchesInView, 1.0f);
        break;
    case eHostTouchMoved:
        HandleTouchesMoved(touches, count, touchesInView, 1.0f);
        break;
    case eHostTouchEnded:
        HandleTouchesEnded(touches, count, touchesInView, 1.0f);
        break;
    case eHostTouchCancelled:
        HandleTouchesCancelled(touches, count, touchesInView);
        break;
    }
}

// OnPadValues casts a script value index straight to HostPadControl, so a reordered enum on either
// side would move the wrong control without any error.
static_assert(int32_t(kHostPadValueCount) == int32_t(eHostPadControlCount) &&
                  int32_t(ePadRightY) == eHostPadRightStickY,
              "the script's pad values are the host pads' controls, in the same order");
// OnPadConnect forwards the profile mask as it is, so the bits must mean the same on both sides.
static_assert(kHostPadSimple == kHostPadSimpleProfile && kHostPadExtended == kHostPadExtendedProfile,
              "the script's profile bits are the host pads'");
static_assert(int32_t(eHostBatteryFull) == kHostBatteryFull && int32_t(eHostBatteryUnplugged) == kHostBatteryUnplugged,
              "the script's battery states are the device bridge's");

// The view's recognisers (which send nothing to the engine).
void HostDefaultInputTarget::OnGesture(int32_t kind, int32_t direction, float x, float y) {
    // The recogniser lives on the stack and is passed by address, so it exists only until the
    // handler returns. Rotation gets no recogniser at all, only null.
    HostGestureRecognizer recognizer;
    recognizer.mKind = kind == eHostGestureSwipe ? HostGestureRecognizer::eSwipe : HostGestureRecognizer::eTap;
    recognizer.mDirection = direction;
    recognizer.mTaps = kind == eHostGestureTap ? 1 : 0;
    recognizer.mTouches = 1;
    recognizer.mX = x;
    recognizer.mY = y;
    if (kind == eHostGestureSwipe)
        HandleSwipeGesture(nullptr, &recognizer);
    else if (kind == eHostGestureTap)
        HandleTapGesture(nullptr, &recognizer);
    else
        HandleRotationGesture(nullptr);
}

// The two arguments change places here: the handler takes the down flag first.
void HostDefaultInputTarget::OnKey(int32_t character, bool down) { HandleHardwareKey(down, character); }

// The keyboard handler takes these only while the keyboard shows.
void HostDefaultInputTarget::OnKeyboard(HostKeyboardAction action, const std::string& text) {
    // The handler is fetched anew for each call. With none present the action is dropped, not kept
    // for later.
    TextInputHandler* keyboard = GetTextInputHandler();
    if (!keyboard)
        return;
    switch (action) {
    case eHostKeyboardType:
        keyboard->TypeText(text.c_str());
        break;
    case eHostKeyboardPaste:
        keyboard->PasteText(text.c_str());
        break;
    case eHostKeyboardBackspace:
        keyboard->Backspace();
        break;
    case eHostKeyboardReturn:
        keyboard->PressReturn();
        break;
    case eHostKeyboardDone:
        keyboard->PressDone();
        break;
    case eHostKeyboardHide:
        keyboard->DismissKeyboard();
        break;
    }
}

// The newest alert: its fields get the texts, then button 1 (accept) or 0 (cancel) is pressed.
void HostDefaultInputTarget::OnAlert(bool accepted, const std::vector<std::string>& texts) {
    // A text that was not given goes on as null, not as an empty string. Texts after the second
    // are ignored.
    AnswerHostAlert(accepted ? 1 : 0, texts.size() > 0 ? texts[0].c_str() : nullptr,
                    texts.size() > 1 ? texts[1].c_str() : nullptr);
}

void HostDefaultInputTarget::OnPadButton(int32_t platformCode, bool pressed) {
    QueueHostPadButton(platformCode, pressed);
}

void HostDefaultInputTarget::OnPadConnect(int32_t pad, uint32_t profiles) {
    HostGameControllers::Connect(pad, profiles);
}
void HostDefaultInputTarget::OnPadDisconnect(int32_t pad) { HostGameControllers::Disconnect(pad); }

void HostDefaultInputTarget::OnPadValues(int32_t pad, uint32_t which, const float* values) {
    // Controls whose bit is clear are not touched. With which = 5 (binary 101), values[0] and
    // values[2] are set and values[1] is not even read.
    for (int32_t v = 0; v < kHostPadValueCount; ++v)
        if (which & (1u << v))
            HostGameControllers::SetValue(pad, HostPadControl(v), values[v]);
}

void HostDefaultInputTarget::OnPadPause(int32_t pad) { HostGameControllers::Pause(pad); }

void HostDefaultInputTarget::OnApp(HostAppEvent event) {
    // Handled ahead of the delegate check, so a script can end the game even when no delegate is
    // set.
    if (event == eHostAppTerminate) {
        // The game loop ends; the shell then runs the delegate's termination.
        Application::RequestQuit();
        return;
    }
    if (!mpDelegate)
        return;
    // The delegate's state moves keep the system's order (resign before background, foreground
    // before active) whatever the script skips; an event that does not apply to the state is dropped.
    const ShellAppState state = mpDelegate->GetState();
    switch (event) {
    case eHostAppResign:
        // Only an active application can resign. Without this test, a resign arriving in the
        // background would move the state up to inactive.
        if (state == eShellAppActive)
            mpDelegate->MoveToState(eShellAppInactive);
        break;
    case eHostAppBackground:
        mpDelegate->MoveToState(eShellAppBackground);
        break;
    case eHostAppForeground:
        // Coming to the foreground stops at inactive; it takes a separate active event to go on
        // from there.
        if (state == eShellAppBackground)
            mpDelegate->MoveToState(eShellAppInactive);
        break;
    case eHostAppActive:
        mpDelegate->MoveToState(eShellAppActive);
        break;
    case eHostAppMemory:
        mpDelegate->ApplicationDidReceiveMemoryWarning();
        break;
    // Already dealt with above; the label only keeps the switch complete over the enum.
    case eHostAppTerminate:
        break;
    }
}

// The device's state changes first, then the delegate hears of it.
void HostDefaultInputTarget::OnBattery(float level, HostBatteryState state) {
    SetHostBattery(level, state);
    if (mpDelegate)
        mpDelegate->BatteryLevelDidChange(state, level);
}

void HostDefaultInputTarget::OnOpenUrl(const std::string& url) {
    if (mpDelegate)
        mpDelegate->OpenURL(String(url.c_str()));
}

// The host's second screen comes and goes; its change handler tells the shell. Without a size
// the screen takes the main screen's.
void HostDefaultInputTarget::OnScreen(bool connected, int32_t width, int32_t height) {
    if (!connected) {
        DisconnectHostScreen();
        return;
    }
    // One missing dimension replaces both: 1024 by 0 takes the main screen's whole size and does
    // not keep the 1024.
    if (width <= 0 || height <= 0)
        GetHostScreenBounds(0, width, height);
    ConnectHostScreen(width, height);
}

void HostDefaultInputTarget::OnOrientation(int32_t orientation) {
    // DeviceDidRotate carries no orientation, so the new one must be stored before the delegate is
    // told.
    SetHostDeviceOrientation(orientation);
    if (mpDelegate)
        mpDelegate->DeviceDidRotate();
}

void HostDefaultInputTarget::OnToken(bool registered, const std::string& bytes) {
    if (!mpDelegate)
        return;
    // The token is raw bytes and may contain zeros, so its length goes along with it.
    if (registered)
        mpDelegate->DidRegisterForRemoteNotifications(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                      int32_t(bytes.size()));
    else
        mpDelegate->DidFailToRegisterForRemoteNotifications("the scripted input refused it");
}

HostDefaultInputTarget& GetHostDefaultInputTarget() {
    // Built on the first call and shared from then on, so a delegate set through one caller's
    // reference is seen by all.
    static HostDefaultInputTarget sTarget;
    return sTarget;
}

// ---- The player ----

const HostInputPlayer::Held* HostInputPlayer::FindHeld(int32_t scriptId) const {
    // The result points into mHeld and goes stale as soon as an entry is added or erased.
    for (const Held& held : mHeld)
        if (held.mScriptId == scriptId)
            return &held;
    return nullptr;
}

void HostInputPlayer::DeliverTouches(HostTouchPhase phase, const std::vector<HostScriptTouch>& touches,
                                     HostInputTarget& target) {
    std::vector<HostTouch> set;
    // Counts the touches already down, then adds each one in the set that is not. With two held, a
    // third beginning gives 3, and moving one of the two gives 2. Entries are erased only after
    // the count, so the last finger's end still reports 1.
    int32_t inView = int32_t(mHeld.size());
    for (const HostScriptTouch& touch : touches) {
        const Held* held = FindHeld(touch.mId);
        HostTouch out;
        out.mId = held ? held->mIdentity : mNextIdentity++;
        out.mX = touch.mX;
        out.mY = touch.mY;
        set.push_back(out);
        if (!held) {
            ++inView;
            // Only a begin is remembered. A move for an id that is not down uses up a new identity
            // each time it comes.
            if (phase == eHostTouchBegan)
                mHeld.push_back({touch.mId, out.mId});
        }
    }
    // The identities are already copied into the set, so the entries can go before the target is
    // called. Each id is looked up afresh because an erase shifts the entries behind it, and the
    // pointer difference turns the result into an index.
    if (phase == eHostTouchEnded || phase == eHostTouchCancelled) {
        for (const HostScriptTouch& touch : touches)
            if (const Held* held = FindHeld(touch.mId))
                mHeld.erase(mHeld.begin() + (held - mHeld.data()));
    }
    target.OnTouches(phase, set.data(), int32_t(set.size()), inView);
}

void HostInputPlayer::Deliver(const HostInputEvent& event, HostInputTarget& target) {
    switch (event.mKind) {
    case HostInputEvent::eTouchDown:
    case HostInputEvent::eTouchMove:
    case HostInputEvent::eTouchUp: {
        // An up event's own position is not used; the finger lifts where it last was. Down at (10,
        // 20), move to (30, 40), then up ends the touch at (30, 40).
        if (event.mKind != HostInputEvent::eTouchUp) {
            mFingerX = event.mX;
            mFingerY = event.mY;
        }
        const HostTouchPhase phase = event.mKind == HostInputEvent::eTouchDown   ? eHostTouchBegan
                                     : event.mKind == HostInputEvent::eTouchMove ? eHostTouchMoved
                                                                                 : eHostTouchEnded;
        DeliverTouches(phase, {{kFingerId, mFingerX, mFingerY}}, target);
        break;
    }
    case HostInputEvent::eTouches:
        // The phase is cast without a range check, as are the other enum codes below, so whoever
        // builds the event must store a valid value.
        DeliverTouches(HostTouchPhase(event.mCode), event.mTouches, target);
        break;
    case HostInputEvent::eGesture:
        target.OnGesture(event.mCode, event.mArg, event.mX, event.mY);
        break;
    case HostInputEvent::eKey:
        target.OnKey(event.mCode, event.mbPressed);
        break;
    case HostInputEvent::eKeyboard:
        target.OnKeyboard(HostKeyboardAction(event.mCode), event.mText);
        break;
    case HostInputEvent::eAlert:
        target.OnAlert(event.mbPressed, event.mTexts);
        break;
    case HostInputEvent::ePad:
        target.OnPadButton(event.mCode, event.mbPressed);
        break;
    case HostInputEvent::ePadConnect:
        // The profile bits travel in a signed field and are turned back into an unsigned mask
        // here; pad values do the same with their selection mask.
        target.OnPadConnect(event.mCode, uint32_t(event.mArg));
        break;
    case HostInputEvent::ePadDisconnect:
        target.OnPadDisconnect(event.mCode);
        break;
    case HostInputEvent::ePadValues:
        target.OnPadValues(event.mCode, uint32_t(event.mArg), event.mPadValues);
        break;
    case HostInputEvent::ePadPause:
        target.OnPadPause(event.mCode);
        break;
    case HostInputEvent::eApp:
        target.OnApp(HostAppEvent(event.mCode));
        break;
    case HostInputEvent::eBattery:
        // The battery level travels in mX, the field that holds a coordinate for touches and
        // gestures.
        target.OnBattery(event.mX, HostBatteryState(event.mCode));
        break;
    case HostInputEvent::eUrl:
        target.OnOpenUrl(event.mText);
        break;
    case HostInputEvent::eScreen:
        // For a screen event, mCode is the width and mArg the height.
        target.OnScreen(event.mbPressed, event.mCode, event.mArg);
        break;
    case HostInputEvent::eOrientation:
        target.OnOrientation(event.mCode);
        break;
    case HostInputEvent::eToken:
        target.OnToken(event.mbPressed, event.mText);
        break;
    }
}
