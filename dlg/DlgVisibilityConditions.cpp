/*
 * Holds the conditions that decide whether a dialog object is visible, stores them and evaluates
 * them. The conditions own an optional rule, and kFlagHasRule tells readers of the stream whether
 * one follows the members. At run time EvaluateVisibility requires the rule, the died-off mark,
 * the downstream test and the script to pass, each only where it is set. MarkDiedOff records the
 * mark in the instance and in the context's state properties, under the key kind that
 * RegisterDiedOffKey adds, and EvaluateVisibility reads it back from there.
 */
#include "dlg/DlgVisibilityConditions.h"

#include "dlg/DlgNode.h"
#include "meta/GameLogic.h"
#include "meta/PropertySet.h"
#include "script/ScriptRun.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/Rule.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"

#include <string_view>

// The rule is copied deeply, because each object deletes its own in the destructor.
DlgVisibilityConditions::DlgVisibilityConditions(const DlgVisibilityConditions& other)
    : WeakPointerID(other), mFlags(other.mFlags), mDownstreamVisCond(other.mDownstreamVisCond),
      mbDiesOff(other.mbDiesOff), mScriptVisCond(other.mScriptVisCond),
      mpVisRule(other.mpVisRule ? new Rule(*other.mpVisRule) : nullptr) {}

DlgVisibilityConditions& DlgVisibilityConditions::operator=(const DlgVisibilityConditions& other) {
    if (this == &other)
        return *this;
    // The copy is made before the old rule is deleted, so a copy that throws leaves this object
    // unchanged.
    Rule* rule = other.mpVisRule ? new Rule(*other.mpVisRule) : nullptr;
    delete mpVisRule;
    mpVisRule = rule;
    mFlags = other.mFlags;
    mDownstreamVisCond = other.mDownstreamVisCond;
    mbDiesOff = other.mbDiesOff;
    mScriptVisCond = other.mScriptVisCond;
    return *this;
}

DlgVisibilityConditions::~DlgVisibilityConditions() { delete mpVisRule; }

bool DlgVisibilityConditions::HasVisRule(bool nonEmpty) const {
    // The bit decides, not the pointer. With nonEmpty, a set bit without a rule, or with an empty
    // one, counts as no rule.
    if (!mFlags.Test(kFlagHasRule))
        return false;
    return !nonEmpty || (mpVisRule && !mpVisRule->IsEmpty());
}

Rule* DlgVisibilityConditions::GetOrCreateVisRule() {
    // The pointer is tested and not the bit, because reading the flags from a stream sets the bit
    // before there is a rule.
    if (!mpVisRule) {
        mpVisRule = new Rule();
        if (Handle<PropertySet>* logic = GameLogic::GetLogicProps())
            mpVisRule->SetLogicProps(*logic);
        // Both bits are cleared and one is set again, so a new rule starts as a dialog rule that
        // is not enabled, whatever the constructor chose.
        mpVisRule->mFlags.Clear(Rule::eRuleEnabled | Rule::eRuleDialog);
        mpVisRule->mFlags.Set(Rule::eRuleDialog);
        mFlags.Set(kFlagHasRule);
    }
    return mpVisRule;
}

void DlgVisibilityConditions::DeleteVisRule() {
    delete mpVisRule;
    mpVisRule = nullptr;
    mFlags.Clear(kFlagHasRule);
}

int32_t DlgVisibilityConditions::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                               void* userData) {
    auto* conditions = static_cast<DlgVisibilityConditions*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!conditions || !stream)
        return eOpFailed;
    // An empty rule is not written: neither the bit nor the rule.
    Rule* heldRule = conditions->mpVisRule;
    const Flags heldFlags = conditions->mFlags;
    const bool writing = stream->IsWriting();
    if (writing && conditions->mFlags.Test(kFlagHasRule) && (!heldRule || heldRule->IsEmpty())) {
        // The rule is only hidden for the length of the write, not deleted; heldRule still points
        // to it.
        conditions->mpVisRule = nullptr;
        conditions->mFlags.Clear(kFlagHasRule);
    }
    // The old rule goes before the members are read, so its contents cannot mix with the stored
    // ones or outlive a stream that has no rule.
    if (!writing)
        conditions->DeleteVisRule();
    bool ok = TypeRegistry::DefaultSerialize(object, description, member, userData) != eOpFailed && !stream->HasError();
    // When reading, the bit now comes from the stream and tells whether a rule follows. The
    // members must therefore be handled before the rule in both directions.
    if (ok && conditions->mFlags.Test(kFlagHasRule)) {
        Rule* rule = writing ? conditions->mpVisRule : conditions->GetOrCreateVisRule();
        ok = rule &&
             PerformMetaOperation(rule, GetTypeDescription<Rule>(), nullptr, eMetaOpSerialize, stream) != eOpFailed;
    }
    // Put back after a failed write too, so writing never changes the object.
    if (writing) {
        conditions->mpVisRule = heldRule;
        conditions->mFlags = heldFlags;
    }
    return ok && !stream->HasError() ? eOpDone : eOpFailed;
}

TypeDescription* TypeDescriptionGetter<DlgDownstreamVisibilityConditions>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgDownstreamVisibilityConditions> builder(sDescription);
    static MemberDescription sFlags, sMax;
    QV_META_MEMBER(builder, sFlags, DlgDownstreamVisibilityConditions, mNodeTypeFlags);
    QV_META_MEMBER(builder, sMax, DlgDownstreamVisibilityConditions, mMaxNumNodeEvals);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgVisibilityConditions>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgVisibilityConditions> builder(sDescription);
    static MemberDescription sDiesOff, sFlags, sDownstream, sScript;
    QV_META_MEMBER(builder, sDiesOff, DlgVisibilityConditions, mbDiesOff);
    // The flags have to stay among the members, since MetaSerialize relies on them to know whether
    // to read a rule.
    QV_META_MEMBER(builder, sFlags, DlgVisibilityConditions, mFlags);
    QV_META_MEMBER(builder, sDownstream, DlgVisibilityConditions, mDownstreamVisCond);
    QV_META_MEMBER(builder, sScript, DlgVisibilityConditions, mScriptVisCond);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &DlgVisibilityConditions::MetaSerialize);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgVisibilityConditionsOwner>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgVisibilityConditionsOwner> builder(sDescription);
    static MemberDescription sConditions;
    QV_META_MEMBER(builder, sConditions, DlgVisibilityConditionsOwner, mVisCond);
    return builder.Get();
}

// ---- Running side ---------------------------------------------------------------------------------

namespace {
const String kDiedOffKeyText("vis died off");
} // namespace

// The key is later fetched by its kind alone, so the same constant is used here, in
// EvaluateVisibility and in MarkDiedOff.
void DlgVisibilityConditionsOwnerInstance::RegisterDiedOffKey(DlgStatePropKeyOwner& owner, uint64_t ownerID) {
    owner.AddKey(ownerID, kDiedOffKeyKind, kDiedOffKeyText);
}

namespace {

bool IsConditionSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

// The chunk is built in one buffer of its final size, and the text is not read once it runs.
bool EvaluateDlgScriptCondition(const String& text) {
    const std::string_view whole(text.data(), text.size());
    size_t start = 0;
    size_t end = whole.size();
    while (end > start && IsConditionSpace(whole[end - 1]))
        --end;
    while (start < end && IsConditionSpace(whole[start]))
        ++start;
    // Text of nothing but spaces, tabs and line ends sets no condition and passes without running
    // a script.
    if (start == end)
        return true;
    const std::string_view body = whole.substr(start, end - start);
    constexpr std::string_view kReturn = "return ";
    String code;
    // A bare expression such as "x > 3" becomes "return x > 3" and a line end, so that it yields a
    // value. Text that already contains "return " runs as it stands, which allows several
    // statements.
    if (body.find(kReturn) != std::string_view::npos) {
        code.assign(body.data(), body.size());
    } else {
        code.reserve(kReturn.size() + body.size() + 1);
        code.append(kReturn.data(), kReturn.size());
        code.append(body.data(), body.size());
        code += '\n';
    }
    const DCArray<String> results = ExecuteScriptString(code);
    // One false or nil among the results, in either case of letters, fails the condition. Other
    // values pass, "0" among them, and so does an empty result list.
    for (int32_t i = 0; i < results.GetSize(); ++i) {
        if (results[i].EqualsIgnoreCase("false") || results[i].EqualsIgnoreCase("nil"))
            return false;
    }
    return true;
}

bool DlgVisibilityConditionsOwnerInstance::EvaluateVisibility(DlgStatePropKeyOwner* owner, DlgContext* context) {
    DlgVisibilityConditions* conditions = mpVisCond.Get();
    // Conditions that are gone restrict nothing, so the object counts as visible.
    if (!conditions)
        return true;
    // The stored dies-off state matters only to owners that die off: the others skip the lookup.
    PropertySet* state = context && conditions->mbDiesOff ? context->GetStateProperties() : nullptr;
    const Symbol key = state && owner ? owner->GetKey(kDiedOffKeyKind) : Symbol();
    // Without a stored key the instance keeps the mark it has, so a death recorded without state
    // properties still counts.
    if (state && owner && state->ExistKey(key, true))
        state->GetKeyValue<bool>(key, mbDiedOff, true);
    bool visible = true;
    // The bit may be set while no rule exists; one is then made here and evaluated.
    if (conditions->mFlags.Test(DlgVisibilityConditions::kFlagHasRule))
        visible = conditions->GetOrCreateVisRule()->Evaluate();
    if (conditions->mbDiesOff)
        visible = visible && !mbDiedOff;
    // The call stands to the left of the && so that it also runs when an earlier test has already
    // failed; swapping the two would skip it.
    if (conditions->mDownstreamVisCond.mNodeTypeFlags.mFlags != 0)
        visible = EvaluateDownstream() && visible;
    // The script, too, runs for an object already found hidden, so its side effects do not depend
    // on the earlier tests.
    if (conditions->mScriptVisCond.empty())
        return visible;
    // The conditions may go while the script runs: the test reads the text only before it.
    if (!EvaluateDlgScriptCondition(conditions->mScriptVisCond))
        visible = false;
    return visible;
}

void DlgVisibilityConditionsOwnerInstance::MarkDiedOff(DlgStatePropKeyOwner* owner, DlgContext* context) {
    DlgVisibilityConditions* conditions = mpVisCond.Get();
    if (!conditions || !conditions->mbDiesOff)
        return;
    // The instance is marked before the state is looked up, so the mark holds even without a
    // context or an owner.
    mbDiedOff = true;
    PropertySet* state = context ? context->GetStateProperties() : nullptr;
    if (state && owner)
        state->SetKeyValue<bool>(owner->GetKey(kDiedOffKeyKind), true);
}
