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
#include "core/WeakPtr.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

class DlgContext;
class DlgStatePropKeyOwner;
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

// The running side of a node's or child's conditions: it tests them for one context and records a
// used dies-off owner in the context's state set (under the owner's key of kind 256), so a later
// instance sharing that set sees it hidden. Conditions that are gone count as visible.
class DlgVisibilityConditionsOwnerInstance {
public:
    static constexpr int32_t kDiedOffKeyKind = 256;

    explicit DlgVisibilityConditionsOwnerInstance(DlgVisibilityConditions* conditions = nullptr)
        : mpVisCond(conditions) {}
    DlgVisibilityConditionsOwnerInstance(const DlgVisibilityConditionsOwnerInstance&) = delete;
    DlgVisibilityConditionsOwnerInstance& operator=(const DlgVisibilityConditionsOwnerInstance&) = delete;
    virtual ~DlgVisibilityConditionsOwnerInstance() = default;

    void SetConditions(DlgVisibilityConditions* conditions) { mpVisCond = conditions; }
    DlgVisibilityConditions* GetConditions() const { return mpVisCond.Get(); }
    // The owner's kind-256 key ("vis died off" continued from its id), unless it has one.
    static void RegisterDiedOffKey(DlgStatePropKeyOwner& owner, uint64_t ownerID);
    // Rule, dies-off, downstream and script tests, always all four (the script runs even after an
    // earlier failure).
    virtual bool EvaluateVisibility(DlgStatePropKeyOwner* owner, DlgContext* context);
    virtual bool EvaluateDownstream() { return true; }
    // For a dies-off owner: died off, and true under its key in the context's state set.
    void MarkDiedOff(DlgStatePropKeyOwner* owner, DlgContext* context);

    bool mbDiedOff = false;

private:
    WeakPtr<DlgVisibilityConditions> mpVisCond;
};

// The script test alone: the trimmed text (with "return " put in front unless it holds one) run as
// a chunk; false when a result reads "false" or "nil" in any case. A blank text passes. The text is
// read only before the chunk runs, so the script may free it.
bool EvaluateDlgScriptCondition(const String& text);

QV_TYPE_NAME(DlgDownstreamVisibilityConditions, "DlgDownstreamVisibilityConditions");
QV_TYPE_NAME(DlgVisibilityConditions, "DlgVisibilityConditions");
QV_TYPE_NAME(DlgVisibilityConditionsOwner, "DlgVisibilityConditionsOwner");
QV_DECLARE_TYPE_DESCRIPTION(DlgDownstreamVisibilityConditions);
QV_DECLARE_TYPE_DESCRIPTION(DlgVisibilityConditions);
QV_DECLARE_TYPE_DESCRIPTION(DlgVisibilityConditionsOwner);
