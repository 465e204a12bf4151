// Idle slot defaults: their descriptions, the preference lookup and the resolution rule.
#include "chore/IdleSlotDefaults.h"

#include "core/List.h"
#include "engine/GameEngine.h"
#include "meta/RegisteredTypes.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "script/ScriptObject.h"

#include <cmath>

namespace {

// Indexed by slot minus one, so the number in a label trails the slot number: slot 1 is the
// background slot, slot 2 is "Idle Slot 1" and slot 11 is "Idle Slot 10". The strings are lookup
// keys in the preferences, so changing one cuts the slot off from its stored defaults.
const char* const kSlotKeyNames[IdleSlotDefaults::kLastSlot] = {
    "Idle Defaults: Background Slot", "Idle Defaults: Idle Slot 1",  "Idle Defaults: Idle Slot 2",
    "Idle Defaults: Idle Slot 3",     "Idle Defaults: Idle Slot 4",  "Idle Defaults: Idle Slot 5",
    "Idle Defaults: Idle Slot 6",     "Idle Defaults: Idle Slot 7",  "Idle Defaults: Idle Slot 8",
    "Idle Defaults: Idle Slot 9",     "Idle Defaults: Idle Slot 10",
};

// The style is stored through its stand-in, for reads and writes alike.
int32_t SerializeTransitionSettings(void* object, TypeDescription* description, MemberDescription* member,
                                    void* userData) {
    auto& settings = *static_cast<IdleTransitionSettings*>(object);
    // The described member is mTransitionStyleDummy, so the real style is copied in before the
    // default pass and back out after it. On a write the second copy changes nothing; on a read it
    // brings in the loaded value.
    settings.mTransitionStyleDummy = settings.mTransitionStyle;
    const int32_t result = TypeRegistry::DefaultSerialize(object, description, member, userData);
    settings.mTransitionStyle = settings.mTransitionStyleDummy;
    // A read past the end or a broken block fails the load.
    const bool failed = result == eOpFailed || (userData && static_cast<MetaStream*>(userData)->HasError());
    return failed ? eOpFailed : eOpDone;
}

// The style's checksum, then the time's, each by its type's own.
int32_t ChecksumTransitionSettings(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto& settings = *static_cast<IdleTransitionSettings*>(object);
    PerformMetaOperation(&settings.mTransitionStyle, GetTypeDescription<int32_t>(), nullptr, eMetaOpStateChecksum,
                         userData);
    PerformMetaOperation(&settings.mTransitionTime, GetTypeDescription<float>(), nullptr, eMetaOpStateChecksum,
                         userData);
    return eOpDone;
}

// The typed lookup: the nearest set holding the key decides; parents in order, depth first.
IdleSlotDefaults* FindSlotRecord(PropertySet* set, const Symbol& key, int32_t depth) {
    // The depth limit ends the walk even if parent sets refer back to each other.
    if (!set || depth > PropertySet::kMaxWalkDepth)
        return nullptr;
    if (PropertySet::KeyInfo* info = set->FindOwnKey(key)) {
        // A value of another type gives null without trying this set's parents, and the check must
        // come before the cast below. When this set is itself being searched as a parent, the
        // caller goes on to its next parent.
        if (info->mValue.GetType() != PropertySet::KeyTypeOf<IdleSlotDefaults>())
            return nullptr;
        return static_cast<IdleSlotDefaults*>(info->mValue.GetAddress());
    }
    // The first parent that yields a record wins, together with all of its own ancestors, before
    // the next parent is tried.
    for (const Handle<PropertySet>& parent : set->GetParentList()) {
        if (IdleSlotDefaults* found = FindSlotRecord(parent.Get(), key, depth + 1))
            return found;
    }
    return nullptr;
}

} // namespace

IdleSlotDefaults::~IdleSlotDefaults() {
    // If a script object stands for this record, it is detached first so that it no longer refers
    // to memory about to go. The raw pointer is fetched before the Ptr lets go, because the last
    // call still needs it.
    if (Ptr<ScriptObject> record = ScriptObject::Find(this)) {
        record->SetObject(nullptr, nullptr);
        ScriptObject* released = record.Get();
        record.Release();
        released->Release();
    }
}

// Unset values make the Resolve functions fall through to the next source, which is how an
// instance's overrides start out having no effect. The friendly name is left alone.
void IdleSlotDefaults::MakeUnset() {
    for (IdleTransitionSettings* settings : {&mTransitionInDefault, &mTransitionDefault, &mTransitionOutDefault}) {
        settings->mTransitionTime = IdleTransitionSettings::kUnsetTime;
        settings->mTransitionStyle = eIdleTransitionUnset;
    }
    mBasePriority = kUnsetPriority;
}

const char* GetIdleSlotDefaultsKeyName(int32_t slot) {
    // The range check guards the table index, and a slot outside it gives null instead of a name.
    return slot >= IdleSlotDefaults::kFirstSlot && slot <= IdleSlotDefaults::kLastSlot ? kSlotKeyNames[slot - 1]
                                                                                       : nullptr;
}

// The lookup runs on each call, so a changed preference is picked up the next time an idle starts
// or stops. The result points into the property set's own storage and is null for an unknown slot,
// missing preferences or a missing record; the Resolve functions accept that null.
IdleSlotDefaults* GetIdleSlotDefaults(int32_t slot) {
    PropertySet* prefs = GameEngine::GetPreferences().Get();
    const char* keyName = GetIdleSlotDefaultsKeyName(slot);
    if (!prefs || !keyName)
        return nullptr;
    return FindSlotRecord(prefs, Symbol(keyName), 0);
}

IdleSlotDefaults* FindIdleSlotDefaults(PropertySet* set, const Symbol& key) { return FindSlotRecord(set, key, 0); }

// Override first, then slot, then ease. With the override unset and the slot set to linear the
// result is linear; with both unset, or no slot settings, it is ease.
int32_t ResolveIdleStyle(int32_t overrideStyle, const IdleTransitionSettings* slotSettings) {
    if (overrideStyle != eIdleTransitionUnset)
        return overrideStyle;
    if (slotSettings && slotSettings->mTransitionStyle != eIdleTransitionUnset)
        return slotSettings->mTransitionStyle;
    return eIdleTransitionEase;
}

// A time that is not finite counts as unset, so no NaN reaches a fade.
float ResolveIdleTime(float overrideTime, const IdleTransitionSettings* slotSettings) {
    // Infinite values are refused as well as NaN. An override of NaN with a slot time of 0.5 gives
    // 0.5, and if the slot's time is unusable too the built-in default is returned.
    if (overrideTime != IdleTransitionSettings::kUnsetTime && std::isfinite(overrideTime))
        return overrideTime;
    if (slotSettings && slotSettings->mTransitionTime != IdleTransitionSettings::kUnsetTime &&
        std::isfinite(slotSettings->mTransitionTime))
        return slotSettings->mTransitionTime;
    return IdleTransitionSettings::kDefaultTime;
}

// The same order of sources as for styles and times. Both the first priority and the one restored
// when an idle settles come from here, so changing an override affects an idle that is already
// fading in.
int32_t ResolveIdlePriority(int32_t overridePriority, const IdleSlotDefaults* slotDefaults) {
    if (overridePriority != IdleSlotDefaults::kUnsetPriority)
        return overridePriority;
    if (slotDefaults && slotDefaults->mBasePriority != IdleSlotDefaults::kUnsetPriority)
        return slotDefaults->mBasePriority;
    return IdleSlotDefaults::kDefaultPriority;
}

TypeDescription* TypeDescriptionGetter<IdleTransitionSettings>::Get() {
    // The description is a static built on the first call; later calls return it through the check
    // below. The member and operation records are static as well, so they last as long as the
    // description they are attached to.
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<IdleTransitionSettings> builder(sDescription);
    static MemberDescription sTime, sStyle;
    QV_META_MEMBER(builder, sTime, IdleTransitionSettings, mTransitionTime);
    QV_META_MEMBER(builder, sStyle, IdleTransitionSettings, mTransitionStyleDummy);
    static OperationNode sSerialize, sChecksum, sOp4, sOp34;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &SerializeTransitionSettings)
        .InstallOperation(sChecksum, eMetaOpStateChecksum, &ChecksumTransitionSettings)
        .InstallOperation(sOp4, eMetaOpReserved4, &MetaOperation_AnswerDone)
        .InstallOperation(sOp34, eMetaOpReserved34, &MetaOperation_AnswerDone);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<IdleSlotDefaults>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<IdleSlotDefaults> builder(sDescription);
    static MemberDescription sIn, sTransition, sOut, sPriority, sName;
    // The three transition members are of the type described above, so storing this record goes
    // through that type's serializer for each of them.
    QV_META_MEMBER(builder, sIn, IdleSlotDefaults, mTransitionInDefault);
    QV_META_MEMBER(builder, sTransition, IdleSlotDefaults, mTransitionDefault);
    QV_META_MEMBER(builder, sOut, IdleSlotDefaults, mTransitionOutDefault);
    QV_META_MEMBER(builder, sPriority, IdleSlotDefaults, mBasePriority);
    QV_META_MEMBER(builder, sName, IdleSlotDefaults, mSlotFriendlyName);
    static OperationNode sLock, sUnlock;
    builder.InstallOperation(sLock, eMetaOpScriptLock, &MetaOperation_AnswerDone)
        .InstallOperation(sUnlock, eMetaOpScriptUnlock, &MetaOperation_AnswerDone);
    return builder.Get();
}

void InstallIdleSlotDefaultsTypes() {
    // Passes the getter's address under the type's name rather than calling it here.
    SetExternalTypeGetter("IdleSlotDefaults", &TypeDescriptionGetter<IdleSlotDefaults>::Get);
}
