/*
 * Copies palette groups and works out how long a change between two of them takes. The time comes
 * from a group's own override when that is usable, else from a user preference, else from a
 * constant. Each source is checked for being finite before its value is passed on.
 */
#include "chore/ActingPaletteGroup.h"

#include "engine/GameEngine.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"

#include <cmath>

namespace {

const Symbol kStyleIdleTransitionTime("Style Idle Transition Time");
constexpr float kDefaultTransitionTime = 0.5f;

} // namespace

TypeDescription* ActingPaletteGroup::GetTypeDescription() const { return ::GetTypeDescription<ActingPaletteGroup>(); }

ActingPaletteGroup& ActingPaletteGroup::Assign(const ActingPaletteGroup& other) {
    if (this == &other)
        return *this;
    // The id is copied too, so a group that must keep its own id needs it set again afterwards.
    miUniqueID = other.miUniqueID;
    mName = other.mName;
    mIdle = other.mIdle;
    mTalkingIdle = other.mTalkingIdle;
    mMumbleMouth = other.mMumbleMouth;
    mWeight = other.mWeight;
    mTransitionIn = other.mTransitionIn;
    mTransitionOut = other.mTransitionOut;
    mIdleTransitionTimeOverride = other.mIdleTransitionTimeOverride;
    mIdleTransitionKind = other.mIdleTransitionKind;
    for (int32_t k = 0; k < kNumTransitions; ++k)
        mTransitions[k] = other.mTransitions[k];
    mRandomAutoMin = other.mRandomAutoMin;
    mRandomAutoMax = other.mRandomAutoMax;
    return *this;
}

float ActingPaletteGroup::GetPreferredTransitionTime() {
    float seconds = kDefaultTransitionTime;
    // Without preferences or without the key, seconds keeps the default it started with.
    if (PropertySet* prefs = GameEngine::GetPreferencesSet())
        prefs->GetKeyValue(kStyleIdleTransitionTime, seconds, true);
    return std::isfinite(seconds) ? seconds : kDefaultTransitionTime;
}

// A non-finite override counts as unset, so no NaN reaches a fade.
float ActingPaletteGroup::GetIdleTransitionTime(bool& usedPreference) const {
    // Zero is a valid override, an immediate change; the member's initial -1 means unset.
    if (mIdleTransitionTimeOverride >= 0.0f && std::isfinite(mIdleTransitionTimeOverride)) {
        usedPreference = false;
        return mIdleTransitionTimeOverride;
    }
    usedPreference = true;
    return GetPreferredTransitionTime();
}

float ActingPaletteGroup::ChooseTransitionTime(const ActingPaletteGroup* from, const ActingPaletteGroup* to) {
    bool fromPreference = true;
    bool toPreference = true;
    if (!from && !to)
        return GetPreferredTransitionTime();
    if (!to)
        return from->GetIdleTransitionTime(fromPreference);
    const float toTime = to->GetIdleTransitionTime(toPreference);
    // With overrides 0.2 for `to` and 1.5 for `from`, 0.2 is returned here.
    if (!from || !toPreference)
        return toTime;
    const float fromTime = from->GetIdleTransitionTime(fromPreference);
    // With -1 for `to` and 1.5 for `from`, the result is 1.5; with -1 for both, toTime already
    // holds the preference.
    return fromPreference ? toTime : fromTime;
}
