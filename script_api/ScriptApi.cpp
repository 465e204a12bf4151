#include "script_api/ScriptApi.h"

void RegisterScriptApiFunctions() {
    RegisterEngineFunctions();
    RegisterThreadFunctions();
}
