/*
 * Registers the script functions with the engine by calling one registration function for each
 * binding area, from engine and threads through agents, chores and scenes to services and SQL.
 * Control runs straight down the list, with no branch and no result, so a caller learns nothing
 * about an area that failed to register. The header declares more registration functions than are
 * called directly here, RegisterSceneRecordFunctions being one.
 */
#include "script_api/ScriptApi.h"

void RegisterScriptApiFunctions() {
    RegisterEngineFunctions();
    RegisterThreadFunctions();
    RegisterSaveLoadFunctions();
    RegisterFileFunctions();
    RegisterAgentFunctions();
    RegisterAgentDuplicateFunctions();
    RegisterAgentTransformFunctions();
    RegisterAgentHierarchyFunctions();
    RegisterAgentPropertyFunctions();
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
