// Binding group "roll-over": what a cursor does when it passes over an agent with the roll-over
// module. By default it takes the agent's roll-over look; a script may name global functions to be
// called on rolling on and off instead (per cursor, empty for the default). The other rows forget
// the current roll-over state and switch an agent's text colours and mesh between their normal
// value (the one its scene stores) and their roll-over variant. Only a missing cursor writes a
// "ScriptError" line; every other failure does nothing.
#include "core/Color.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "engine/InputMapper.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeReflection.h"
#include "render/D3DMesh.h"
#include "scene/Agent.h"
#include "scene/Cursor.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <cstdint>

namespace rollover_bindings {
namespace {

// RolloverResetStatus(): no agent under any cursor, for the input system either; nothing is rolled
// off, so the next check rolls onto what is under each cursor anew.
int RolloverResetStatus(lua_State* L) {
    lua_settop(L, 0);
    InputMapper::ResetRolloverAgent();
    Cursor::ResetRolloverStatus();
    return 0;
}

// The cursor named by the optional index argument (default 0); a "ScriptError" line when none.
Cursor* CursorArg(lua_State* L, int32_t index, int32_t count, const char* function) {
    const int32_t cursorIndex = count >= index ? LuaToInt(L, index) : 0;
    Cursor* cursor = Cursor::GetCursor(cursorIndex);
    if (!cursor)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s: no cursor %d", function, int(cursorIndex));
    return cursor;
}

// RolloverSetRolledOnCallback(name [, cursor]) and the rolled-off form: a name that is no text
// gives the empty name, the default behaviour.
template <bool kOn>
int SetRolloverCallback(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String name = LuaStringArg(L, 1, count);
    Cursor* cursor = CursorArg(L, 2, count, kOn ? "RolloverSetRolledOnCallback" : "RolloverSetRolledOffCallback");
    lua_settop(L, 0);
    if (!cursor)
        return 0;
    if (kOn)
        cursor->SetRolledOnCallback(name);
    else
        cursor->SetRolledOffCallback(name);
    return 0;
}

// RolloverGetText(agent) -> "Rollover Text" of the agent's set; nil when missing.
int RolloverGetText(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    PropertySet* props = agent ? agent->GetProps() : nullptr;
    String text;
    if (!props || !props->GetKeyValue(Symbol("Rollover Text"), text)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

// Reads a source key for the switch rows. Colours must hold a colour; a mesh key holding another
// value type reads as no mesh.
bool ReadSource(PropertySet* set, const Symbol& key, Color& out) { return set->GetKeyValue(key, out); }
bool ReadSource(PropertySet* set, const Symbol& key, Handle<D3DMesh>& out) {
    if (!set->ExistKey(key, true))
        return false;
    if (!set->GetKeyValue(key, out))
        out = Handle<D3DMesh>();
    return true;
}

// (agent, enable): enable copies the roll-over variant of the agent's set over its working key;
// disable copies the scene's stored working value back. A missing source changes nothing.
template <class T>
int SwitchKey(lua_State* L, const char* rolloverKey, const char* workingKey) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const bool enable = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    PropertySet* props = agent ? agent->GetProps() : nullptr;
    if (!props)
        return 0;
    Handle<PropertySet> sceneProps;
    PropertySet* source = props;
    if (!enable) {
        sceneProps = agent->GetSceneProperties();
        source = sceneProps.Get();
    }
    T value{};
    if (source && ReadSource(source, Symbol(enable ? rolloverKey : workingKey), value))
        props->SetKeyValue(Symbol(workingKey), value);
    return 0;
}

int RolloverEnableTextColor(lua_State* L) { return SwitchKey<Color>(L, "Rollover Text Color", "Text Color"); }

int RolloverEnableTextBackgroundColor(lua_State* L) {
    return SwitchKey<Color>(L, "Rollover Text Background Color", "Text Background Color");
}

int RolloverEnableRolloverMesh(lua_State* L) { return SwitchKey<Handle<D3DMesh>>(L, "Rollover Mesh", "D3D Mesh"); }

const ScriptBindingRow kRows[] = {
    {"RolloverResetStatus", &RolloverResetStatus},
    {"RolloverSetRolledOnCallback", &SetRolloverCallback<true>},
    {"RolloverSetRolledOffCallback", &SetRolloverCallback<false>},
    {"RolloverGetText", &RolloverGetText},
    {"RolloverEnableTextColor", &RolloverEnableTextColor},
    {"RolloverEnableTextBackgroundColor", &RolloverEnableTextBackgroundColor},
    {"RolloverEnableRolloverMesh", &RolloverEnableRolloverMesh},
};

} // namespace
} // namespace rollover_bindings

void RegisterRolloverFunctions() { RegisterScriptBindingTable<rollover_bindings::kRows>(eScriptGroupRollover); }
