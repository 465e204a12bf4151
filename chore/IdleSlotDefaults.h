#pragma once
// The per-slot defaults of idles: how an idle enters a slot, replaces the slot's idle and leaves it,
// and its mixing priority. The records live in the preferences under one key per slot, so a project
// changes its idle timing by data. Override records use the unset sentinels (time -1.0, style 1,
// priority -99999); the resolution below falls back from an override to the slot's record to the
// built-in values. Main thread only.
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

class PropertySet;

// Transition styles, stored as a plain int. Other values start no transition.
enum IdleTransitionStyle : int32_t {
    eIdleTransitionUnset = 1,
    eIdleTransitionImmediate = 2,
    eIdleTransitionLinear = 3,
    eIdleTransitionEase = 4,
};

struct IdleTransitionSettings {
    static constexpr float kDefaultTime = 0.25f;
    static constexpr float kUnsetTime = -1.0f;

    float mTransitionTime = kDefaultTime;
    int32_t mTransitionStyle = eIdleTransitionEase;
    // The serialised stand-in of mTransitionStyle; meaningless between serialisations.
    int32_t mTransitionStyleDummy = eIdleTransitionEase;
};

struct IdleSlotDefaults {
    static constexpr int32_t kDefaultPriority = 100;
    static constexpr int32_t kUnsetPriority = -99999;
    static constexpr int32_t kFirstSlot = 1; // "Idle Defaults: Background Slot"
    static constexpr int32_t kLastSlot = 11; // "Idle Defaults: Idle Slot 10"

    IdleSlotDefaults() = default;
    IdleSlotDefaults(const IdleSlotDefaults&) = default;
    IdleSlotDefaults& operator=(const IdleSlotDefaults&) = default;
    // A script object handed out for this value (the preferences hold it in a key) reads as null
    // once the key's storage goes: removed, retyped or cleared.
    ~IdleSlotDefaults();

    IdleTransitionSettings mTransitionInDefault;
    IdleTransitionSettings mTransitionDefault;
    IdleTransitionSettings mTransitionOutDefault;
    int32_t mBasePriority = kDefaultPriority;
    Symbol mSlotFriendlyName;

    // Every time -1.0, every style 1, the priority -99999; the friendly name stays.
    void MakeUnset();
};

// The preference key text of a slot number; null outside 1..11.
const char* GetIdleSlotDefaultsKeyName(int32_t slot);

// The record the preferences hold for the slot (the value inside the property set, not a copy:
// read through it at once), or null: no preferences, a slot outside 1..11, a missing key, or a key
// of another type (the nearest set holding the key decides; parents are asked in order).
IdleSlotDefaults* GetIdleSlotDefaults(int32_t slot);
// The same typed lookup for any key of any set.
IdleSlotDefaults* FindIdleSlotDefaults(PropertySet* set, const Symbol& key);

// The resolution rule: the override unless unset, else the slot record's field unless unset (or
// not finite, for times), else the built-in value (style 4, 0.25 s, priority 100).
int32_t ResolveIdleStyle(int32_t overrideStyle, const IdleTransitionSettings* slotSettings);
float ResolveIdleTime(float overrideTime, const IdleTransitionSettings* slotSettings);
int32_t ResolveIdlePriority(int32_t overridePriority, const IdleSlotDefaults* slotDefaults);

// Gives the placeholder "IdleSlotDefaults" its description. Idempotent.
void InstallIdleSlotDefaultsTypes();

QV_TYPE_NAME(IdleTransitionSettings, "IdleTransitionSettings");
QV_TYPE_NAME(IdleSlotDefaults, "IdleSlotDefaults");
QV_DECLARE_TYPE_DESCRIPTION(IdleTransitionSettings);
QV_DECLARE_TYPE_DESCRIPTION(IdleSlotDefaults);
