// Binding group "Install": the installation record of desktop platforms. This platform has none:
// each row reads its key and answers nil.
#include "script/ScriptFunctionRegistry.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

int NoRecord(lua_State* L) {
    (void)LuaStringArg(L, 1, lua_gettop(L));
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

int InstallGetPath(lua_State* L) { return NoRecord(L); }
int InstallGetLanguage(lua_State* L) { return NoRecord(L); }
int InstallGetManual(lua_State* L) { return NoRecord(L); }
int InstallGetReadme(lua_State* L) { return NoRecord(L); }
int InstallGetRegistration(lua_State* L) { return NoRecord(L); }
int InstallGetUninstaller(lua_State* L) { return NoRecord(L); }

} // namespace

namespace install_rows {

constexpr ScriptBindingRow kRows[] = {
    {"InstallGetPath", &InstallGetPath},
    {"InstallGetLanguage", &InstallGetLanguage},
    {"InstallGetManual", &InstallGetManual},
    {"InstallGetReadme", &InstallGetReadme},
    {"InstallGetRegistration", &InstallGetRegistration},
    {"InstallGetUninstaller", &InstallGetUninstaller},
};

} // namespace install_rows

void RegisterInstallFunctions() { RegisterScriptBindingTable<install_rows::kRows>(eScriptGroupInstall); }
