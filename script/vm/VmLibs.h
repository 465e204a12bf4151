#pragma once
// Standard library openers of the script machine.

#include "script/vm/VmApi.h"

int luaopen_base(lua_State* L);
int luaopen_debug(lua_State* L);
