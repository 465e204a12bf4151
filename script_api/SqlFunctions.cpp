// Binding group "Sql": a database connection on other platforms; none here. SQLConnect and
// SQLDisconnect leave the stack as it is, so they answer their own arguments (SQLConnect then false).
#include "script/ScriptFunctionRegistry.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"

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

ScriptFunctionNode sSQLConnect;
ScriptFunctionNode sSQLDisconnect;
ScriptFunctionNode sSQLSetProjectName;
ScriptFunctionNode sSQLSetLanguage;

} // namespace

void RegisterSqlFunctions() {
    RegisterScriptFunction(sSQLConnect, eScriptGroupSql, &SQLConnect, "SQLConnect");
    RegisterScriptFunction(sSQLDisconnect, eScriptGroupSql, &SQLDisconnect, "SQLDisconnect");
    RegisterScriptFunction(sSQLSetProjectName, eScriptGroupSql, &SQLSetProjectName, "SQLSetProjectName");
    RegisterScriptFunction(sSQLSetLanguage, eScriptGroupSql, &SQLSetLanguage, "SQLSetLanguage");
}
