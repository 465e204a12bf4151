/*
 * Keeps named rules in a map that owns them, runs them, and reads or writes the whole set through
 * one stream operation. Copying goes through CopyRulesFrom and freeing through ClearRules, so
 * assignment has to clear before it copies. MetaSerialize leaves the flags and the logic set to
 * the default serialisation, then puts the names ahead of the rule bodies, which lets ReadRules
 * make a rule for each name before its body is read.
 */
#include "meta/Rules.h"

#include "core/Set.h"
#include "meta/ContainerReflection.h"
#include "meta/GameLogic.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/Rule.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"

#include <new>

Rules::Rules() {
    // The map is still empty at this point, so this only stores the handle; on a filled map the
    // same call also passes the handle on to each rule.
    SetLogicProps(*GameLogic::GetLogicProps());
    mFlags.Set(kFlagInactive);
}

Rules::Rules(const Rules& other) : mFlags(other.mFlags), mhLogicProps(other.mhLogicProps) { CopyRulesFrom(other); }

Rules& Rules::operator=(const Rules& other) {
    // Without this test ClearRules would delete the very rules that are about to be copied.
    if (this == &other)
        return *this;
    ClearRules();
    mFlags = other.mFlags;
    mhLogicProps = other.mhLogicProps;
    CopyRulesFrom(other);
    return *this;
}

Rules::~Rules() { ClearRules(); }

// Each rule copied whole; the copy shares the original's run-time set ("Inactive").
void Rules::CopyRulesFrom(const Rules& other) {
    for (const auto& [name, rule] : other.mRuleMap) {
        if (!rule)
            continue;
        Rule* copy = new (std::nothrow) Rule(*rule);
        if (!copy)
            continue;
        copy->mAgentCategory = rule->mAgentCategory;
        copy->SetRuntimeProps(rule->GetRuntimeProps());
        // The slot is overwritten without a delete, so the map must be empty on entry: the copy
        // constructor starts with an empty one and operator= clears it first.
        mRuleMap[name] = copy;
    }
}

void Rules::SetLogicProps(const Handle<PropertySet>& logicProps) {
    mhLogicProps = logicProps;
    for (auto& [name, rule] : mRuleMap) {
        if (rule)
            rule->SetLogicProps(logicProps);
    }
}

void Rules::SetActive(bool active) { mFlags.Set(kFlagInactive, !active); }

// Evaluating and acting happen in one pass, so what one rule's actions change can already affect
// the test of the next. The inactive flag is not looked at here; a caller that cares must check
// it. Actions must not clear this map while the loop is walking it.
void Rules::Execute() {
    for (auto& [name, rule] : mRuleMap) {
        if (!rule)
            continue;
        if (rule->Evaluate())
            rule->ExecuteActions();
        else
            rule->ExecuteElse();
    }
}

Rule* Rules::GetRule(const String& name) const {
    auto found = mRuleMap.find(name);
    return found == mRuleMap.end() ? nullptr : found->second;
}

// An existing rule is left untouched when the name is taken. Null also comes back when there is no
// memory, and then the map has not gained an entry.
Rule* Rules::AddRule(const String& name) {
    if (mRuleMap.find(name) != mRuleMap.end())
        return nullptr;
    Rule* rule = new (std::nothrow) Rule();
    if (!rule)
        return nullptr;
    rule->mName = name;
    mRuleMap[name] = rule;
    return rule;
}

void Rules::ClearRules() {
    for (auto& [name, rule] : mRuleMap)
        delete rule;
    mRuleMap.clear();
}

// ---- Operations and description --------------------------------------------------------------------

namespace {

int32_t SerializeRule(Rule* rule, MetaStream& stream) {
    return PerformMetaOperation(rule, GetTypeDescription<Rule>(), nullptr, eMetaOpSerialize, &stream);
}

// Reading: each named rule is made, entered (replacing one of the same name) and read; reading
// stops at the stream's first error.
void ReadRules(Map<String, Rule*>& map, const Set<String>& names, MetaStream& stream) {
    for (const String& name : names) {
        if (stream.HasError())
            return;
        Rule* rule = new (std::nothrow) Rule();
        if (!rule) {
            stream.SetError();
            return;
        }
        // A new name gives a null slot, for which the delete does nothing. The rule goes into the
        // map before it is read, so the map owns it even if the read then fails.
        Rule*& slot = map[name];
        delete slot;
        slot = rule;
        SerializeRule(rule, stream);
    }
}

} // namespace

int32_t Rules::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    Rules& rules = *static_cast<Rules*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    TypeRegistry::DefaultSerialize(object, description, member, userData);
    stream.BeginBlock();
    Set<String> names;
    if (stream.IsWriting()) {
        for (const auto& [name, rule] : rules.mRuleMap)
            names.insert(name);
    }
    // The bodies carry no separate name in front of them, so names and bodies are matched by
    // position. With rules "a" and "b" the stream holds the names a, b, then the body of a, then
    // the body of b; the set and the map must therefore iterate in the same order.
    PerformMetaOperation(&names, GetTypeDescription<Set<String>>(), nullptr, eMetaOpSerialize, &stream);
    if (stream.IsWriting()) {
        for (const auto& [name, rule] : rules.mRuleMap)
            SerializeRule(rule, stream);
    } else {
        ReadRules(rules.mRuleMap, names, stream);
    }
    stream.EndBlock();
    // This runs after writing as well as reading, so saving a set also makes it inactive. The
    // flags went through the stream earlier, in DefaultSerialize, so a written file carries the
    // value from before this line.
    rules.mFlags.Set(kFlagInactive);
    return eOpDone;
}

TypeDescription* TypeDescriptionGetter<Rules>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Rules> builder(sDescription);
    builder.SetExtension("rules");
    static MemberDescription sFlags, sLogicProps, sRuleMap;
    QV_META_MEMBER(builder, sFlags, Rules, mFlags);
    QV_META_MEMBER(builder, sLogicProps, Rules, mhLogicProps);
    // The map is described but kept out of the default serialisation, because MetaSerialize
    // handles the rules itself inside the block.
    QV_META_MEMBER(builder, sRuleMap, Rules, mRuleMap, kMemberNotSerialized);
    static OperationNode sSerialize, sSetName;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &Rules::MetaSerialize)
        .InstallOperation(sSetName, eMetaOpSetObjectName, &MetaOperation_AnswerDone);
    return builder.Get();
}
