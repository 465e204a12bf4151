// Binding group "input": activating input mappers (the rows built so far: InputMapperActivate).
#include "engine/InputMapper.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"

namespace {

ScriptFunctionNode sInputMapperActivate;

// InputMapperActivate(mapper [, active]): activates the mapper (a name gets the extension "imap"),
// or deactivates it when active is given and false (nil counts as not given; 0 is true). A mapper
// that cannot be loaded: nothing. The mapper receives events from the next dispatch on.
int InputMapperActivate(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const Handle<InputMapper> handle = LuaGetResourceHandleArg<InputMapper>(L, 1);
    const bool active = count < 2 || lua_isnil(L, 2) || lua_toboolean(L, 2);
    lua_settop(L, 0);
    if (InputMapper* mapper = handle.Get())
        InputMapper::SetActive(mapper, active);
    return 0;
}

} // namespace

void RegisterInputFunctions() {
    RegisterScriptFunction(sInputMapperActivate, eScriptGroupInput, &InputMapperActivate, "InputMapperActivate");
}
