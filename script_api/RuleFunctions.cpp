// Binding group "rules": turning rule sets on and off and running them, and testing and running
// single rules against the game-logic set (GameLogicFunctions.cpp chooses that set). A rule set
// argument is a name (its extension becomes "rules") or the script object of a rule-set resource; a
// rule argument is the script object of a rule, or of a resource whose type is Rule.
// The value types' descriptions before the rule headers, whose templates need them: this file
// compiles alone as well as in any batch.
#include "meta/IntrinsicTypes.h"
#include "meta/ValueTypeReflection.h"

#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "meta/Rule.h"
#include "meta/Rules.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

// The rule set the argument names, loaded on demand; null when there is none.
Rules* LuaGetRulesArg(lua_State* L, int32_t index) { return LuaGetResourceHandleArg<Rules>(L, index).Get(); }

// The rule the argument's script object holds, directly or as a resource of type Rule (loaded on
// demand); a resource of another type reports.
Rule* LuaGetRuleArg(lua_State* L, int32_t index) {
    if (!LuaIsScriptObject(L, index))
        return nullptr;
    Ptr<ScriptObject> record = LuaGetScriptObjectArg(L, index);
    if (!record)
        return nullptr;
    TypeDescription* type = record->GetObjectDescription();
    if (type == ::GetTypeDescription<Rule>())
        return static_cast<Rule*>(record->GetObject());
    if (type != ::GetTypeDescription<HandleObjectInfo>())
        return nullptr;
    HandleBase handle(static_cast<HandleObjectInfo*>(record->GetObject()));
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (!info || info->GetTypeDescription() != ::GetTypeDescription<Rule>()) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "rule argument: \"%s\" is not a rule",
                      info ? info->GetObjectName().c_str() : "");
        return nullptr;
    }
    return static_cast<Rule*>(handle.GetHandleObjectPointer());
}

// RulesSetActive(rules, active): an inactive rule set is skipped by whoever runs its rules.
int RulesSetActive(lua_State* L) {
    Rules* rules = LuaGetRulesArg(L, 1);
    const bool active = lua_toboolean(L, 2);
    lua_settop(L, 0);
    if (rules)
        rules->SetActive(active);
    return 0;
}

// RulesExecute(rules): every rule in name order runs its actions or its else-actions.
int RulesExecute(lua_State* L) {
    Rules* rules = LuaGetRulesArg(L, 1);
    lua_settop(L, 0);
    if (rules && !rules->mFlags.Test(Rules::kFlagInactive))
        rules->Execute();
    return 0;
}

// RuleExecute(rule): its actions when its conditions hold, else its else-actions.
int RuleExecute(lua_State* L) {
    Rule* rule = LuaGetRuleArg(L, 1);
    lua_settop(L, 0);
    if (!rule)
        return 0;
    if (rule->Evaluate())
        rule->ExecuteActions();
    else
        rule->ExecuteElse();
    return 0;
}

// RuleTestCondition(rule) -> whether its conditions hold (false while inactive); true for no rule.
int RuleTestCondition(lua_State* L) {
    Rule* rule = LuaGetRuleArg(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, !rule || rule->Evaluate());
    return 1;
}

// RulePerformActions(rule): its actions, untested (nothing while inactive).
int RulePerformActions(lua_State* L) {
    Rule* rule = LuaGetRuleArg(L, 1);
    lua_settop(L, 0);
    if (rule)
        rule->ExecuteActions();
    return 0;
}

// RulesEdit(text), RulesAddAgentSelectionFilter(text, text): rule editing does not run in the game;
// the arguments are read and nothing happens.
int RulesEdit(lua_State* L) {
    LuaStringArg(L, 1);
    lua_settop(L, 0);
    return 0;
}

int RulesAddAgentSelectionFilter(lua_State* L) {
    LuaStringArg(L, 1);
    LuaStringArg(L, 2);
    lua_settop(L, 0);
    return 0;
}

} // namespace

// The group binds from its head: registered in reverse, the rows bind in table order.
namespace rule_rows {

constexpr ScriptBindingRow kRows[] = {
    {"RulesAddAgentSelectionFilter", &RulesAddAgentSelectionFilter},
    {"RulesEdit", &RulesEdit},
    {"RulePerformActions", &RulePerformActions},
    {"RuleTestCondition", &RuleTestCondition},
    {"RuleExecute", &RuleExecute},
    {"RulesExecute", &RulesExecute},
    {"RulesSetActive", &RulesSetActive},
};

} // namespace rule_rows

void RegisterRuleFunctions() { RegisterScriptBindingTable<rule_rows::kRows>(eScriptGroupRules); }
