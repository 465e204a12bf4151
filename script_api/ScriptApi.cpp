#include "script_api/ScriptApi.h"

void RegisterScriptApiFunctions() {
    RegisterEngineFunctions();
    RegisterThreadFunctions();
    RegisterSaveLoadFunctions();
    RegisterFileFunctions();
    RegisterAgentFunctions();
    RegisterAnimationFunctions();
    RegisterChoreFunctions();
    RegisterIdleFunctions();
    RegisterActingFunctions();
    RegisterStyleFunctions();
    RegisterSceneFunctions();
    RegisterInputFunctions();
    RegisterAudioFunctions();
    RegisterControllerFunctions();
}
