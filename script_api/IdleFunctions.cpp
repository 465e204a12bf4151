// Binding group "idles": scripts fetch the IdleSlotDefaults record a preference
// key holds, as a script object of the value inside the preferences, and change its fields in
// place (saving the preferences is left to the caller); the object reads as null once its key goes.
// Words are compared ignoring ASCII case.
#include "chore/IdleSlotDefaults.h"
#include "core/ConsoleGuards.h"
#include "core/String.h"
#include "engine/GameEngine.h"
#include "meta/PropertySet.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

// A slot defaults value: the script object of a value, or of a resource of that type (loaded on
// demand; another resource type reports). Anything else gives null.
IdleSlotDefaults* LuaGetIdleSlotDefaultsArg(lua_State* L, int32_t index) {
    Ptr<ScriptObject> object = LuaGetScriptObjectArg(L, index);
    if (!object || !object->GetObject())
        return nullptr;
    TypeDescription* type = object->GetObjectDescription();
    if (type == GetTypeDescription<HandleObjectInfo>()) {
        auto* info = static_cast<HandleObjectInfo*>(object->GetObject());
        if (info->GetTypeDescription() != GetTypeDescription<IdleSlotDefaults>()) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "script argument %d: no %s resource",
                          int(index), "IdleSlotDefaults");
            return nullptr;
        }
        return static_cast<IdleSlotDefaults*>(info->GetObjectPointer());
    }
    return type == GetTypeDescription<IdleSlotDefaults>() ? static_cast<IdleSlotDefaults*>(object->GetObject())
                                                          : nullptr;
}

// "in", "transition" or "out"; null for any other word.
IdleTransitionSettings* NamedTransition(IdleSlotDefaults& defaults, const String& which) {
    if (which.EqualsIgnoreCase("in"))
        return &defaults.mTransitionInDefault;
    if (which.EqualsIgnoreCase("transition"))
        return &defaults.mTransitionDefault;
    if (which.EqualsIgnoreCase("out"))
        return &defaults.mTransitionOutDefault;
    return nullptr;
}

// IdleGetSlotDefaults(slot key name) -> the record, or nil (a level-0 line when no key of that
// name holds one).
int IdleGetSlotDefaults(lua_State* L) {
    const Symbol key(LuaStringArg(L, 1).c_str());
    lua_settop(L, 0);
    PropertySet* prefs = GameEngine::GetPreferences().Get();
    IdleSlotDefaults* defaults = prefs ? FindIdleSlotDefaults(prefs, key) : nullptr;
    if (!defaults) {
        if (prefs)
            ConsoleReport(kConsoleLevelError, nullptr, "IdleGetSlotDefaults: no slot defaults under that key");
        lua_pushnil(L);
        return 1;
    }
    LuaPushValue(L, defaults, GetTypeDescription<IdleSlotDefaults>());
    return 1;
}

int IdleSetSlotDefaultsBasePriority(lua_State* L) {
    if (IdleSlotDefaults* defaults = LuaGetIdleSlotDefaultsArg(L, 1))
        defaults->mBasePriority = LuaToInt(L, 2);
    lua_settop(L, 0);
    return 0;
}

int IdleSetSlotDefaultsFriendlyName(lua_State* L) {
    if (IdleSlotDefaults* defaults = LuaGetIdleSlotDefaultsArg(L, 1))
        defaults->mSlotFriendlyName = Symbol(LuaStringArg(L, 2).c_str());
    lua_settop(L, 0);
    return 0;
}

int IdleSetSlotDefaultsTransitionStyle(lua_State* L) {
    IdleSlotDefaults* defaults = LuaGetIdleSlotDefaultsArg(L, 1);
    IdleTransitionSettings* settings = defaults ? NamedTransition(*defaults, LuaStringArg(L, 2)) : nullptr;
    const String style = LuaStringArg(L, 3);
    lua_settop(L, 0);
    if (!settings)
        return 0;
    if (style.EqualsIgnoreCase("ease"))
        settings->mTransitionStyle = eIdleTransitionEase;
    else if (style.EqualsIgnoreCase("immediate"))
        settings->mTransitionStyle = eIdleTransitionImmediate;
    else if (style.EqualsIgnoreCase("linear"))
        settings->mTransitionStyle = eIdleTransitionLinear;
    return 0;
}

int IdleSetSlotDefaultsTransitionTime(lua_State* L) {
    IdleSlotDefaults* defaults = LuaGetIdleSlotDefaultsArg(L, 1);
    IdleTransitionSettings* settings = defaults ? NamedTransition(*defaults, LuaStringArg(L, 2)) : nullptr;
    if (settings)
        settings->mTransitionTime = float(lua_tonumber(L, 3));
    lua_settop(L, 0);
    return 0;
}

} // namespace

namespace idle_rows {

constexpr ScriptBindingRow kRows[] = {
    {"IdleGetSlotDefaults", &IdleGetSlotDefaults},
    {"IdleSetSlotDefaultsBasePriority", &IdleSetSlotDefaultsBasePriority},
    {"IdleSetSlotDefaultsFriendlyName", &IdleSetSlotDefaultsFriendlyName},
    {"IdleSetSlotDefaultsTransitionStyle", &IdleSetSlotDefaultsTransitionStyle},
    {"IdleSetSlotDefaultsTransitionTime", &IdleSetSlotDefaultsTransitionTime},
};

} // namespace idle_rows

void RegisterIdleFunctions() { RegisterScriptBindingTable<idle_rows::kRows>(eScriptGroupIdles); }
