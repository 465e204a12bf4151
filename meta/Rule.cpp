/*
 * Runs a rule by testing its conditions and then performing its actions or else-actions, while its
 * on/off state lives outside the object in a run-time property set. Reading a rule from a stream
 * attaches that set under a name built from the stream and rule names. IsActive consults it before
 * each test or run, and a run-once rule writes to it after a successful run. The caller picks the
 * branch: Evaluate only answers, and ExecuteActions and ExecuteElse don't call it. The type
 * descriptions at the end connect rules, and pointers to them, to the meta operations.
 */
#include "meta/Rule.h"

#include "core/ConsoleGuards.h"
#include "core/Symbol.h"
#include "meta/GameLogic.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet_local.h"
#include "meta/RuntimePropertySets.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"

Rule::Rule()
    : mConditions(), mActions(LogicGroup::eOperatorAll, LogicGroup::eTypeAction),
      mElse(LogicGroup::eOperatorAll, LogicGroup::eTypeAction) {
    mFlags.Set(eRuleConstructed | eRuleEnabled);
    // The game logic handle is dereferenced here, so it must exist before a rule is constructed.
    SetLogicProps(*GameLogic::GetLogicProps());
}

Rule::Rule(const Rule& other)
    : mName(other.mName), mFlags(other.mFlags), mConditions(other.mConditions), mActions(other.mActions),
      mElse(other.mElse), mhLogicProps(other.mhLogicProps) {}

void Rule::SetLogicProps(const Handle<PropertySet>& logicProps) {
    // The else group isn't passed the set here; RunGroup hands mhLogicProps to whichever group it
    // performs.
    mhLogicProps = logicProps;
    mConditions.SetLogicProps(logicProps);
    mActions.SetLogicProps(logicProps);
}

bool Rule::IsActive() {
    PropertySet* runtime = DerefPropertySet(mhRuntimeProps);
    bool inactive = false;
    // Inactive needs all three: a set, a readable key and the value true. A rule without a
    // run-time set is therefore active.
    return !(runtime && runtime->GetKeyValue<bool>(Symbol(kInactiveKey), inactive) && inactive);
}

void Rule::SetInactive() {
    // Without a run-time set nothing is recorded, and IsActive goes on answering true.
    if (PropertySet* runtime = DerefPropertySet(mhRuntimeProps))
        runtime->SetKeyValue<bool>(Symbol(kInactiveKey), true);
}

bool Rule::IsEmpty() const { return mActions.IsEmpty() && mConditions.IsEmpty(); }

void Rule::ResetGroups() {
    mConditions.Reset();
    mActions.Reset();
}

bool Rule::Evaluate() { return IsActive() && mConditions.Test(mhLogicProps); }

bool Rule::ExecuteActions() { return RunGroup(mActions, "actions"); }

bool Rule::ExecuteElse() { return RunGroup(mElse, "else-actions"); }

bool Rule::RunGroup(LogicGroup& group, const char* what) {
    if (!IsActive())
        return true;
    // A failed group returns before the run-once step, so the rule stays active and can be run
    // again.
    if (!group.Perform(mhLogicProps))
        return false;
    ConsoleReport(kConsoleLevelWarning, nullptr, "rule \"%s\": %s performed", mName.c_str(), what);
    if (mFlags.Test(eRuleRunOnce)) {
        SetInactive();
        ConsoleReport(kConsoleLevelWarning, nullptr, "rule \"%s\": run once, now inactive", mName.c_str());
    }
    return true;
}

String Rule::MakeRuntimeName(const String& fileName, const String& ruleName) {
    // Either slash ends the folder part: "data/quest.rules" with rule "Open.Door" gives the stem
    // "quest" and the result "quest:  OpenDoor".
    const size_t separator = fileName.find_last_of("\\/");
    String stem = separator == String::npos ? fileName : fileName.substr(separator + 1);
    stem.RemoveExtension();
    String name = ruleName;
    name.RemoveCharacters(String(".\\/"));
    String result = stem;
    result += ":  ";
    result += name;
    return result;
}

// The run-time set named after the file and the rule, with "Inactive" = false when it lacks the key.
void Rule::AttachRuntimeProps(const String& fileName) {
    mhRuntimeProps = GetOrCreateRuntimePropertySet(MakeRuntimeName(fileName, mName));
    PropertySet* runtime = DerefPropertySet(mhRuntimeProps);
    const Symbol inactive(kInactiveKey);
    // An existing key keeps its value, so loading a rule again doesn't reactivate one that was
    // already switched off.
    if (!runtime || runtime->ExistKey(inactive, true))
        return;
    runtime->AddKey(inactive, GetTypeDescription<bool>());
    runtime->SetKeyValue<bool>(inactive, false);
}

// ---- Operations and descriptions -------------------------------------------------------------------

int32_t Rule::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    Rule& rule = *static_cast<Rule*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    // The logic set is never written as the parent of a "Game Logic" item.
    rule.mConditions.ClearLogicProps();
    rule.mActions.ClearLogicProps();
    TypeRegistry::DefaultSerialize(object, description, member, userData);
    // Both groups are cleaned in separate statements; joining the calls with || would skip the
    // actions whenever the conditions had dropped something.
    const bool conditionsDropped = rule.mConditions.DropUnreachableGroups();
    const bool actionsDropped = rule.mActions.DropUnreachableGroups();
    if (conditionsDropped || actionsDropped) {
        stream.NoteProblem();
        ConsoleReport(kConsoleLevelError, nullptr, "rule \"%s\": nested groups beside items dropped",
                      rule.mName.c_str());
    }
    // This must follow the default serialization, because the set's name is built from the mName
    // just read.
    if (stream.IsReading())
        rule.AttachRuntimeProps(stream.GetName());
    // Undoes the clearing above after writes as well as reads; the rule ends up on the game logic
    // set, whichever set it held before.
    rule.SetLogicProps(*GameLogic::GetLogicProps());
    return eOpDone;
}

int32_t Rule::MetaScriptLock(void* object, TypeDescription*, MemberDescription*, void*) {
    ++static_cast<Rule*>(object)->mScriptReferences;
    return eOpDone;
}

int32_t Rule::MetaScriptUnlock(void* object, TypeDescription*, MemberDescription*, void*) {
    --static_cast<Rule*>(object)->mScriptReferences;
    return eOpDone;
}

TypeDescription* TypeDescriptionGetter<Rule>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Rule> builder(sDescription, 0x800 | kTypeIntrinsic);
    // Static like the description itself, so the member entries live as long as it does.
    static MemberDescription sName, sFlags, sConditions, sActions, sElse, sCategory;
    QV_META_MEMBER(builder, sName, Rule, mName);
    QV_META_MEMBER(builder, sFlags, Rule, mFlags);
    QV_META_MEMBER(builder, sConditions, Rule, mConditions);
    QV_META_MEMBER(builder, sActions, Rule, mActions);
    QV_META_MEMBER(builder, sElse, Rule, mElse);
    QV_META_MEMBER(builder, sCategory, Rule, mAgentCategory);
    static OperationNode sSerialize, sLock, sUnlock;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &Rule::MetaSerialize)
        .InstallOperation(sLock, eMetaOpScriptLock, &Rule::MetaScriptLock)
        .InstallOperation(sUnlock, eMetaOpScriptUnlock, &Rule::MetaScriptUnlock);
    return builder.Get();
}

// ---- Rule* ---------------------------------------------------------------------------------------

namespace {

// The object is the address of the slot holding the pointer, hence the double indirection.
Rule* PointeeOf(void* object) { return *static_cast<Rule**>(object); }

// The same rule object; rules are owned, so two maps never share one.
int32_t RulePointerEquivalence(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* data = static_cast<MetaEquivalenceData*>(userData);
    // Compares addresses, not contents: two slots that both hold null are equal, while a missing
    // other slot gives false.
    data->mbEqual = data->mpOther && PointeeOf(object) == *static_cast<Rule* const*>(data->mpOther);
    return eOpDone;
}

int32_t RulePointerChecksum(void* object, TypeDescription*, MemberDescription*, void* userData) {
    Rule* rule = PointeeOf(object);
    // A null pointer adds nothing to the checksum and still reports done.
    return rule ? PerformMetaOperation(rule, GetTypeDescription<Rule>(), nullptr, eMetaOpStateChecksum, userData)
                : eOpDone;
}

} // namespace

TypeDescription* TypeDescriptionGetter<Rule*>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Rule*> builder(sDescription, kTypeNotSerialized);
    static OperationNode sEquivalence, sChecksum;
    builder.InstallOperation(sEquivalence, eMetaOpEquivalence, &RulePointerEquivalence)
        .InstallOperation(sChecksum, eMetaOpStateChecksum, &RulePointerChecksum);
    return builder.Get();
}
