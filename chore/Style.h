#pragma once
// The acting style of an agent whose set derives from "module_style.prop": object data of the
// agent's node (type "Style", empty name), driven only by the agent's keys. While "Style Idles On"
// holds it plays the base idle ("Style Base Idle", looping at -999); its five slots pair an idle key
// ("Style Idle" .. "Style Idle5") with a guide key ("Style Guide" .. "Style Guide5"): an animation or
// chore name plays directly, a class name (optionally "class (group)") plays through palette class
// monitoring (slot n is idle kind n). Chores and animations may drive the keys (style-idle values);
// the style tracks the controller that drives each key and cleans up when it ends.
//
// Two process-wide switches: persistent behaviour (listen to the slot keys for the agent's whole
// life) and manual control (the engine never writes "Style Idles On" by itself). Main thread only.
#include "core/Ptr.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class Agent;
class AnimationValueInterfaceBase;
class PlaybackController;
class PropertySet;
class Symbol;

class Style {
public:
    static constexpr int32_t kSlotCount = 5;
    static constexpr int32_t kBaseIdlePriority = -999;

    explicit Style(Agent* agent);
    // Ends the tracking of every held controller, removes the key callbacks, releases the rest.
    ~Style();
    Style(const Style&) = delete;
    Style& operator=(const Style&) = delete;

    static void SetPersistentBehavior(bool on);
    // On also turns persistent behaviour on; off leaves it as it is.
    static void SetManualControl(bool on);
    static bool GetPersistentBehavior();
    static bool GetManualControl();
    // Unless manual control is on, the set's "Style Idles On" becomes the value (created when absent).
    static void SetStyleIdlesOn(PropertySet* set, bool on);

    // The module set-up: a style for an agent whose set derives from the template.
    static void SetUpAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);
    // The agent's style, or null.
    static Style* GetForAgent(Agent* agent);

    // A value flagged as a style idle: the controller drives the key the value names. False when a
    // second controller would drive a slot key.
    bool OnStyleValueApplied(PlaybackController* controller, AnimationValueInterfaceBase* value);
    void OnControllerEnded(PlaybackController* controller);

    void OnStyleIdlesOnChanged(bool on);
    template <int32_t N>
    void OnStyleIdleChanged(const String& idle);
    template <int32_t N>
    void OnStyleGuideChanged(const String& guide);
    void OnUserIdleChanged(const String& idle);

    Agent* GetAgent() const { return mpAgent; }
    PlaybackController* GetBaseIdleController() const { return mpBaseIdleController.Get(); }
    const String& GetStyleGuideName(int32_t slot) const { return mStyleGuideNames[slot - 1]; }

private:
    void StartBaseIdle();
    void StopBaseIdle();
    void RefreshStyleIdles();
    void ApplyStyleIdle(int32_t slot, const String& guideName, const String& idleName);
    String ResolveIdleName(const String& name) const;
    void ClearSlot(int32_t slot);
    void StyleIdleChanged(int32_t slot, const String& idle);
    void StyleGuideChanged(int32_t slot, const String& guide);
    void EndIdleKeyController(int32_t slot);
    void EndGuideKeyController(int32_t slot);
    void RegisterSlotCallbacks();
    void RemoveCallbacks();
    void AddIdleCallback(int32_t slot);
    void AddGuideCallback(int32_t slot);
    void RemoveIdleCallback(int32_t slot);
    void RemoveGuideCallback(int32_t slot);
    PropertySet* Props() const;

    Agent* mpAgent; // the style is the agent's object data: it never outlives the agent
    Ptr<PlaybackController> mpBaseIdleController;
    String mStyleGuideNames[kSlotCount];
    Ptr<PlaybackController> mIdleKeyControllers[kSlotCount];
    Ptr<PlaybackController> mGuideKeyControllers[kSlotCount];
    bool mbPersistentCallbacks = false; // the fifteen callbacks of persistent behaviour are registered
};

QV_TYPE_NAME(Style, "Style");
QV_DECLARE_TYPE_DESCRIPTION(Style);
