#pragma once
// A rules resource (extension "rules"): named rules over one logic set. Rules owns its rules;
// copies are deep (each copy owns its own rules, which share their run-time sets with the
// originals, so a run-once rule stays spent).
//
// Main thread only.
#include "core/Flags.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class MemberDescription;
class PropertySet;
class Rule;

class Rules {
public:
    static constexpr uint32_t kFlagInactive = 0x1; // set by construction and every serialise

    // Flags 0, no rules, the game logic as logic set, then flag 0x1.
    Rules();
    Rules(const Rules& other);
    Rules& operator=(const Rules& other);
    ~Rules();

    void SetLogicProps(const Handle<PropertySet>& logicProps);
    const Handle<PropertySet>& GetLogicProps() const { return mhLogicProps; }
    // Flag 0x1 := not active (the rule engine itself does not read it).
    void SetActive(bool active);
    // Every rule in name order: its actions when it evaluates true, else its else-actions.
    void Execute();

    // The rule of that name, or null.
    Rule* GetRule(const String& name) const;
    // A new rule under that name (its mName too), owned here; null when the name is taken.
    Rule* AddRule(const String& name);
    // Every rule destroyed, the map emptied.
    void ClearRules();
    const Map<String, Rule*>& GetRuleMap() const { return mRuleMap; }

    // Operations: 20 (flags and logic set, then a size block with the name set and each rule;
    // answers 1) and 22 (does nothing; 1).
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    Flags mFlags;

private:
    friend struct TypeDescriptionGetter<Rules>;
    void CopyRulesFrom(const Rules& other);

    Handle<PropertySet> mhLogicProps;
    Map<String, Rule*> mRuleMap;
};

QV_TYPE_NAME(Rules, "Rules");
QV_DECLARE_TYPE_DESCRIPTION(Rules);
