#pragma once
// What hides a node or child: an optional game-logic rule (flag bit 0), a dies-off flag, a
// downstream test over the kinds of node ahead, and a script expression. This is the stored side;
// the running side evaluates it.
//
// Stored form: "mbDiesOff", "mFlags", "mDownstreamVisCond", "mScriptVisCond", then the rule when
// bit 0 is set. An empty rule is left out of a write (bit and rule). Copies are deep: a copy owns
// its own rule and is followed through its own weak slot. Main thread only.
#include "core/Flags.h"
#include "core/String.h"
#include "core/WeakPointerID.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

class MemberDescription;
class Rule;
class TypeDescription;

struct DlgDownstreamVisibilityConditions {
    static constexpr int32_t kUnlimitedEvals = -999;

    // Bit i-1 selects node class id i; 0 means no downstream test.
    Flags mNodeTypeFlags;
    int32_t mMaxNumNodeEvals = kUnlimitedEvals;
};

class DlgVisibilityConditions : public WeakPointerID {
public:
    static constexpr uint32_t kFlagHasRule = 0x1;

    DlgVisibilityConditions() = default;
    DlgVisibilityConditions(const DlgVisibilityConditions& other);
    DlgVisibilityConditions& operator=(const DlgVisibilityConditions& other);
    ~DlgVisibilityConditions() override;

    // Bit 0; with nonEmpty, also a rule that exists and is not empty.
    bool HasVisRule(bool nonEmpty) const;
    // The rule, made (with the game-logic set, as a dialog rule) when missing; sets bit 0.
    Rule* GetOrCreateVisRule();
    void DeleteVisRule();
    Rule* GetVisRule() const { return mpVisRule; }

    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    Flags mFlags;
    DlgDownstreamVisibilityConditions mDownstreamVisCond;
    bool mbDiesOff = false;
    String mScriptVisCond;

private:
    Rule* mpVisRule = nullptr;
};

class DlgVisibilityConditionsOwner {
public:
    DlgVisibilityConditionsOwner() = default;
    DlgVisibilityConditionsOwner(const DlgVisibilityConditionsOwner&) = default;
    DlgVisibilityConditionsOwner& operator=(const DlgVisibilityConditionsOwner&) = default;
    virtual ~DlgVisibilityConditionsOwner() = default;

    DlgVisibilityConditions mVisCond;
};

QV_TYPE_NAME(DlgDownstreamVisibilityConditions, "DlgDownstreamVisibilityConditions");
QV_TYPE_NAME(DlgVisibilityConditions, "DlgVisibilityConditions");
QV_TYPE_NAME(DlgVisibilityConditionsOwner, "DlgVisibilityConditionsOwner");
QV_DECLARE_TYPE_DESCRIPTION(DlgDownstreamVisibilityConditions);
QV_DECLARE_TYPE_DESCRIPTION(DlgVisibilityConditions);
QV_DECLARE_TYPE_DESCRIPTION(DlgVisibilityConditionsOwner);
