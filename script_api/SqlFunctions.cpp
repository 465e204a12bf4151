// Binding group "Sql": a database connection on other platforms; none here. SQLConnect and
// SQLDisconnect leave the stack as it is, so they answer their own arguments (SQLConnect then false).
#include "script/ScriptFunctionRegistry.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

int SQLConnect(lua_State* L) {
    lua_checkstack(L, 2);
    lua_pushboolean(L, false);
    return lua_gettop(L);
}

int SQLDisconnect(lua_State* L) { return lua_gettop(L); }

int SQLSetProjectName(lua_State* L) {
    (void)LuaStringArg(L, 1, lua_gettop(L));
    lua_settop(L, 0);
    return 0;
}

int SQLSetLanguage(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

} // namespace

namespace sql_rows {

constexpr ScriptBindingRow kRows[] = {
    {"SQLConnect", &SQLConnect},
    {"SQLDisconnect", &SQLDisconnect},
    {"SQLSetProjectName", &SQLSetProjectName},
    {"SQLSetLanguage", &SQLSetLanguage},
};

} // namespace sql_rows

void RegisterSqlFunctions() { RegisterScriptBindingTable<sql_rows::kRows>(eScriptGroupSql); }
