#pragma once
// The engine record behind a script global that holds a script object's table, for tests that check
// what a script made. Null when the global is no such table.
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/vm/VmAux.h"

inline ScriptObject* ScriptObjectRecordOf(const char* name) {
    lua_State* state = GetScriptState();
    lua_getglobal(state, name);
    ScriptObject* record = nullptr;
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "__ScriptObject");
        if (lua_isuserdata(state, -1))
            record = *static_cast<ScriptObject**>(lua_touserdata(state, -1));
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
    return record;
}
