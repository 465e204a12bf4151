// Binding group "acting", the actor-to-agent name mapping: ActorToAgent, AgentToActor. Actor names
// reach only the object cache's map lookup.
#include "chore/ActorAgentMapper.h"
#include "core/String.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

// ActorToAgent(actor) -> the agent the project's actor map gives the actor; the empty string (with a
// console line) when the map cannot be opened or the actor has no entry. A non-string actor is the
// empty name.
int ActorToAgent(lua_State* L) {
    const char* text = LuaIsString(L, 1) ? LuaToString(L, 1) : nullptr;
    const String agent = ActorAgentMapper::ActorToAgent(String(text ? text : ""));
    lua_settop(L, 0);
    lua_pushstring(L, agent.c_str());
    return 1;
}

// AgentToActor(...) -> its arguments unchanged.
int AgentToActor(lua_State* L) { return lua_gettop(L); }

} // namespace

namespace acting_rows {

constexpr ScriptBindingRow kRows[] = {
    {"ActorToAgent", &ActorToAgent},
    {"AgentToActor", &AgentToActor},
};

} // namespace acting_rows

void RegisterActingFunctions() { RegisterScriptBindingTable<acting_rows::kRows>(eScriptGroupActing); }
