#pragma once
// Where scripted and window input goes: one call per event kind, so the script player and the SDL
// window reach the host objects the same way (the default target), and tests can watch (the
// recording target). Main thread only.
#include "platform/host/HostInputEvent.h"
#include "platform/host/HostTouchBridge.h"

#include <cstdint>
#include <string>
#include <vector>

class iPhone_GameAppDelegate;

class HostInputTarget {
public:
    virtual ~HostInputTarget() = default;
    // One set of touches in points; `touchesInView` counts the set and the touches held beside it.
    virtual void OnTouches(HostTouchPhase phase, const HostTouch* touches, int32_t count, int32_t touchesInView) = 0;
    // kind HostGestureKind; direction 1 right, 2 left, 4 up, 8 down (swipes); the place in points.
    virtual void OnGesture(int32_t kind, int32_t direction, float x, float y) = 0;
    // A hardware key: its character (printable, control, or 0xF700 and up for the special keys).
    virtual void OnKey(int32_t character, bool down) = 0;
    // The on-screen keyboard; text only for type and paste.
    virtual void OnKeyboard(HostKeyboardAction action, const std::string& text) = 0;
    // The shown alert answered: accepted or cancelled, with its value or name and password.
    virtual void OnAlert(bool accepted, const std::vector<std::string>& texts) = 0;
    // A pad button by platform code (the script's named form).
    virtual void OnPadButton(int32_t platformCode, bool pressed) = 0;
    // Pads 1 to 4; profiles kHostPadSimple | kHostPadExtended.
    virtual void OnPadConnect(int32_t pad, uint32_t profiles) = 0;
    virtual void OnPadDisconnect(int32_t pad) = 0;
    // `which` has bit v set for each HostPadValue v given in values[v] (each within -1..1).
    virtual void OnPadValues(int32_t pad, uint32_t which, const float* values) = 0;
    virtual void OnPadPause(int32_t pad) = 0;
    virtual void OnApp(HostAppEvent event) = 0;
    // level 0..1, or -1 when unknown.
    virtual void OnBattery(float level, HostBatteryState state) = 0;
    virtual void OnOpenUrl(const std::string& url) = 0;
    // The external screen; its size in points, 0 when not given.
    virtual void OnScreen(bool connected, int32_t width, int32_t height) = 0;
    // Device orientation 0 unknown, 1 portrait, 2 upside down, 3 landscape left, 4 landscape right,
    // 5 face up, 6 face down.
    virtual void OnOrientation(int32_t orientation) = 0;
    // Remote-notification registration: the token's bytes, or a failure.
    virtual void OnToken(bool registered, const std::string& bytes) = 0;
};

// The host objects: touches to the touch bridge, keys as hardware keys, gestures to the view's
// recognisers, keyboard lines to the text input handler, alert answers to the newest host alert,
// pads to the host pads (named buttons queued at once); battery and orientation set the device
// bridge's state; the life cycle, URLs, battery, screens and the token reach the application
// delegate when one is set. Terminate asks the game loop to end; the shell then terminates.
class HostDefaultInputTarget : public HostInputTarget {
public:
    void SetDelegate(iPhone_GameAppDelegate* delegate) { mpDelegate = delegate; }

    void OnTouches(HostTouchPhase phase, const HostTouch* touches, int32_t count, int32_t touchesInView) override;
    void OnGesture(int32_t kind, int32_t direction, float x, float y) override;
    void OnKey(int32_t character, bool down) override;
    void OnKeyboard(HostKeyboardAction action, const std::string& text) override;
    void OnAlert(bool accepted, const std::vector<std::string>& texts) override;
    void OnPadButton(int32_t platformCode, bool pressed) override;
    void OnPadConnect(int32_t pad, uint32_t profiles) override;
    void OnPadDisconnect(int32_t pad) override;
    void OnPadValues(int32_t pad, uint32_t which, const float* values) override;
    void OnPadPause(int32_t pad) override;
    void OnApp(HostAppEvent event) override;
    void OnBattery(float level, HostBatteryState state) override;
    void OnOpenUrl(const std::string& url) override;
    void OnScreen(bool connected, int32_t width, int32_t height) override;
    void OnOrientation(int32_t orientation) override;
    void OnToken(bool registered, const std::string& bytes) override;

private:
    iPhone_GameAppDelegate* mpDelegate = nullptr;
};

// The process's default target (what a script without a target of its own uses).
HostDefaultInputTarget& GetHostDefaultInputTarget();

// Turns events into target calls. Owns the touch identities: a touch that begins gets a fresh
// identity that its later lines reuse until it ends; a touch line naming a touch not down gets a
// fresh identity of its own (the bridge does not know it and ignores it). The one finger of the
// down/move/up lines is a touch like the others.
class HostInputPlayer {
public:
    // Identities are counted from `base` + 1; the script's and the window's players use bases far
    // apart, so their touches never share one.
    static constexpr int64_t kScriptIdentityBase = 1000;
    static constexpr int64_t kWindowIdentityBase = int64_t(1) << 40;
    explicit HostInputPlayer(int64_t base) : mNextIdentity(base + 1) {}

    void Deliver(const HostInputEvent& event, HostInputTarget& target);
    // Touches still down, as the player counts them.
    int32_t GetHeldTouchCount() const { return int32_t(mHeld.size()); }

private:
    struct Held {
        int32_t mScriptId;
        int64_t mIdentity;
    };
    static constexpr int32_t kFingerId = -1; // the one finger's script identity

    void DeliverTouches(HostTouchPhase phase, const std::vector<HostScriptTouch>& touches, HostInputTarget& target);
    const Held* FindHeld(int32_t scriptId) const;

    std::vector<Held> mHeld;
    int64_t mNextIdentity;
    float mFingerX = 0.0f; // where the one finger last was
    float mFingerY = 0.0f;
};
