// Binding group "gamelogic": choosing the property set that holds the game's logic state (the set
// the rules test and change) and handing it to scripts.
#include "meta/GameLogic.h"
#include "scene/Agent.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

// GameLogicSet(set): the set becomes the game-logic set's only parent, its own keys dropped;
// nothing when it is one already.
int GameLogicSet(lua_State* L) {
    Handle<PropertySet> set = LuaGetPropertySetArg(L, 1);
    lua_settop(L, 0);
    GameLogic::SetLogicProps(set);
    return 0;
}

// GameLogicSetAgent(agent): the rules and GameLogicGet read that agent's own set from now on.
int GameLogicSetAgent(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    if (agent)
        GameLogic::SetAgent(agent);
    return 0;
}

// GameLogicGet() -> the game-logic set's object; nil when it is not there.
int GameLogicGet(lua_State* L) {
    lua_settop(L, 0);
    Handle<PropertySet>* logic = GameLogic::GetLogicProps();
    if (logic)
        LuaPushPropertySetValue(L, *logic);
    else
        lua_pushnil(L);
    return 1;
}

// GameLogicClear(): the game-logic set loses its parents and keys.
int GameLogicClear(lua_State* L) {
    lua_settop(L, 0);
    GameLogic::Clear();
    return 0;
}

// GameLogicSetChangedCallback(function name): accepted; nothing calls it.
int GameLogicSetChangedCallback(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    GameLogic::SetChangedCallback(name);
    return 0;
}

} // namespace

// The group binds from its head: registered in reverse, the rows bind in table order.
namespace game_logic_rows {

constexpr ScriptBindingRow kRows[] = {
    {"GameLogicSetChangedCallback", &GameLogicSetChangedCallback},
    {"GameLogicClear", &GameLogicClear},
    {"GameLogicGet", &GameLogicGet},
    {"GameLogicSetAgent", &GameLogicSetAgent},
    {"GameLogicSet", &GameLogicSet},
};

} // namespace game_logic_rows

void RegisterGameLogicFunctions() { RegisterScriptBindingTable<game_logic_rows::kRows>(eScriptGroupGameLogic); }
