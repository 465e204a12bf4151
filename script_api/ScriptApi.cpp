#include "script_api/ScriptApi.h"

void RegisterScriptApiFunctions() {
    RegisterEngineFunctions();
    RegisterEngineSystemFunctions();
    RegisterThreadFunctions();
    RegisterSaveLoadFunctions();
    RegisterFileFunctions();
    RegisterAgentFunctions();
    RegisterAgentDuplicateFunctions();
    RegisterAnimationFunctions();
    RegisterChoreFunctions();
    RegisterChoreEditFunctions();
    RegisterPhonemeTableFunctions();
    RegisterLanguageFunctions();
    RegisterSubtitleFunctions();
    RegisterIdleFunctions();
    RegisterDlgFunctions();
    RegisterTextFunctions();
    RegisterDialogFunctions();
    RegisterActingFunctions();
    RegisterStyleFunctions();
    RegisterSceneFunctions();
    RegisterInputFunctions();
    RegisterAudioFunctions();
    RegisterControllerFunctions();
    RegisterWalkFunctions();
    RegisterSyncFsFunctions();
    RegisterHttpFunctions();
    RegisterPlatformFunctions();
    RegisterGameServicesFunctions();
    RegisterMailFunctions();
    RegisterInstallFunctions();
    RegisterSqlFunctions();
}
