#pragma once
// One rule: conditions tested against the logic set (the game logic unless told otherwise), actions
// run when they hold and else-actions when they do not. A rule is active until the key "Inactive"
// of its own run-time set is true; that set is named after the rule's file and name
// ("quest:  OpenDoor" for rule "OpenDoor" of "quest.rules"), so it outlives the resource, is shared
// by every load of the rule and goes into saved games.
//
// Main thread only.
#include "core/Flags.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/LogicGroup.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class MemberDescription;
class MetaStream;
class PropertySet;

class Rule {
public:
    enum RuleFlag : uint32_t {
        eRuleConstructed = 0x1,
        eRuleEnabled = 0x2,
        eRuleDialog = 0x4,   // built by the dialog code
        eRuleRunOnce = 0x20, // made inactive once its actions or else-actions ran
    };
    static constexpr const char* kInactiveKey = "Inactive";

    // Empty names and handles; conditions (1, 1, 1), actions and else (1, type 2); flags 0x1 | 0x2;
    // the game logic as logic set.
    Rule();
    // Logic set, flags, name and the three groups; agent category and run-time set start empty.
    Rule(const Rule& other);
    Rule& operator=(const Rule&) = delete;
    ~Rule() = default;

    // The rule's logic set, and that of its conditions and actions.
    void SetLogicProps(const Handle<PropertySet>& logicProps);
    const Handle<PropertySet>& GetLogicProps() const { return mhLogicProps; }
    // False only when the run-time set says "Inactive" = true.
    bool IsActive();
    void SetInactive();
    bool IsEmpty() const;
    void ResetGroups();
    // False when inactive; else the conditions' test (empty conditions hold).
    bool Evaluate();
    // True doing nothing when inactive; false when an action failed.
    bool ExecuteActions();
    bool ExecuteElse();

    // The run-time set holding "Inactive" (set when the rule is read from a stream).
    const Handle<PropertySet>& GetRuntimeProps() const { return mhRuntimeProps; }
    void SetRuntimeProps(const Handle<PropertySet>& runtimeProps) { mhRuntimeProps = runtimeProps; }
    // The run-time set's name for a rule of that stream file name: the file name's last part
    // without extension, ":  ", then the rule name without '.', '\' and '/'. A cache name only.
    static String MakeRuntimeName(const String& fileName, const String& ruleName);

    // Operations: 20 (members, then the run-time set when reading; answers 1), 18 and 19 (script
    // references).
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    static int32_t MetaScriptLock(void* object, TypeDescription* description, MemberDescription* member,
                                  void* userData);
    static int32_t MetaScriptUnlock(void* object, TypeDescription* description, MemberDescription* member,
                                    void* userData);

    String mName;
    String mAgentCategory;
    Flags mFlags;
    int32_t mScriptReferences = 0;
    LogicGroup mConditions;
    LogicGroup mActions;
    LogicGroup mElse;

private:
    bool RunGroup(LogicGroup& group, const char* what);
    void AttachRuntimeProps(const String& fileName);

    Handle<PropertySet> mhLogicProps;
    Handle<PropertySet> mhRuntimeProps;
};

QV_TYPE_NAME(Rule, "Rule");
// Type flags 0x800 and 0x4; members "mName", "mFlags", "mConditions", "mActions", "mElse",
// "mAgentCategory".
QV_DECLARE_TYPE_DESCRIPTION(Rule);
// The values of a Rules' map: pointer-sized, not serialised (Rules writes its rules itself);
// equivalence and checksum look through the pointer.
QV_DECLARE_TYPE_DESCRIPTION(Rule*);
