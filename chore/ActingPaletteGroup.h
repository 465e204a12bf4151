#pragma once
// One mood of a palette class: the idle played while it is active, the talking idle and mumble
// mouth handed to the agent with it, the time and curve of a change into it, and transition
// resources. The weight, transition names, centre offsets and random range are only stored.
#include "animation/AnimOrChore.h"
#include "core/String.h"
#include "core/UID.h"
#include "meta/EnumBase.h"
#include "meta/TypeName.h"

class ActingPaletteGroup : public UID::Owner {
public:
    struct EnumIdleTransition : EnumBase {
        enum Value : int32_t { transitionLinear = 1, transitionEaseInOut = 2, transitionUnused = 3 };
        int32_t mVal = transitionLinear;
    };
    static constexpr int32_t kNumTransitions = 15;
    struct Transition {
        String mName;
        AnimOrChore mResource;
        float mCenterOffset = 0.0f;
    };

    ActingPaletteGroup() = default;
    ActingPaletteGroup(const ActingPaletteGroup& other) = default;
    // Every member, the id included.
    ActingPaletteGroup& Assign(const ActingPaletteGroup& other);
    ActingPaletteGroup& operator=(const ActingPaletteGroup& other) { return Assign(other); }
    ~ActingPaletteGroup() override = default;

    TypeDescription* GetTypeDescription() const override;
    void* GetThis() override { return this; }

    // The override when it is 0 or more (usedPreference false); else the preference "Style Idle
    // Transition Time" (0.5 when absent or not finite; usedPreference true).
    float GetIdleTransitionTime(bool& usedPreference) const;
    // The time of a change from `from` to `to` (either may be null): the entered group's override,
    // else the left group's, else the preference.
    static float ChooseTransitionTime(const ActingPaletteGroup* from, const ActingPaletteGroup* to);
    // The preference "Style Idle Transition Time" (searched with parents), 0.5 when absent or not
    // finite.
    static float GetPreferredTransitionTime();
    // The fade into the group is smooth (transitionEaseInOut), else linear.
    bool IsEaseInOut() const { return mIdleTransitionKind.mVal == EnumIdleTransition::transitionEaseInOut; }

    String mName = "New Palette Group";
    AnimOrChore mIdle;
    AnimOrChore mTalkingIdle;
    AnimOrChore mMumbleMouth;
    float mWeight = 1.0f;
    AnimOrChore mTransitionIn;
    AnimOrChore mTransitionOut;
    float mIdleTransitionTimeOverride = -1.0f;
    EnumIdleTransition mIdleTransitionKind;
    Transition mTransitions[kNumTransitions];
    float mRandomAutoMin = 0.0f;
    float mRandomAutoMax = 0.0f;
};

QV_TYPE_NAME(ActingPaletteGroup, "ActingPaletteGroup");
QV_TYPE_NAME(ActingPaletteGroup::EnumIdleTransition, "ActingPaletteGroup::EnumIdleTransition");
QV_DECLARE_TYPE_DESCRIPTION(ActingPaletteGroup);
QV_DECLARE_TYPE_DESCRIPTION(ActingPaletteGroup::EnumIdleTransition);
