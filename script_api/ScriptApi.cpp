#include "script_api/ScriptApi.h"

void RegisterScriptApiFunctions() {
    RegisterEngineFunctions();
    RegisterThreadFunctions();
    RegisterSaveLoadFunctions();
    RegisterFileFunctions();
    RegisterAgentFunctions();
    RegisterSceneFunctions();
    RegisterInputFunctions();
    RegisterAudioFunctions();
    RegisterControllerFunctions();
}
