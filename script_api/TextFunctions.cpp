// Binding group "text": the agent's shown text ("Text String" of its own property set, read through
// its parents).
#include "scene/Agent.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"

namespace {

ScriptFunctionNode sTextSet;
ScriptFunctionNode sTextGet;

const Symbol kTextString("Text String");

// TextSet(agent, text): "Text String" in the agent's own set.
int TextSet(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const String text = LuaStringArg(L, 2);
    lua_settop(L, 0);
    if (PropertySet* props = agent ? agent->GetProps() : nullptr)
        props->SetKeyValue(kTextString, text, true);
    return 0;
}

// TextGet(agent): the text, or nil without an agent or a text.
int TextGet(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    PropertySet* props = agent ? agent->GetProps() : nullptr;
    String text;
    if (props && props->GetKeyValue(kTextString, text, true))
        lua_pushstring(L, text.c_str());
    else
        lua_pushnil(L);
    return 1;
}

} // namespace

void RegisterTextFunctions() {
    RegisterScriptFunction(sTextSet, eScriptGroupText, &TextSet, "TextSet");
    RegisterScriptFunction(sTextGet, eScriptGroupText, &TextGet, "TextGet");
}
