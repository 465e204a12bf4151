#pragma once

// The engine's script functions, by binding group. Every executable that starts the script manager
// calls RegisterScriptApiFunctions once before the first script start: each binding file puts its
// functions in its group (static initialisers of a static library would not run). Idempotent.
void RegisterScriptApiFunctions();

// Binding files.
void RegisterThreadFunctions();
void RegisterEngineFunctions();
void RegisterEngineSystemFunctions();
void RegisterEngineScreenFunctions();
void RegisterSaveLoadFunctions();
void RegisterFileFunctions();
void RegisterAgentFunctions();
void RegisterAgentDuplicateFunctions();
void RegisterAgentTransformFunctions();
void RegisterAgentHierarchyFunctions();
void RegisterAgentPropertyFunctions();
void RegisterAgentPickingFunctions();
void RegisterCameraFunctions();
void RegisterCursorFunctions();
void RegisterAnimationFunctions();
void RegisterPhonemeTableFunctions();
void RegisterLanguageFunctions();
void RegisterLocalizationFunctions();
void RegisterSubtitleFunctions();
void RegisterChoreFunctions();
void RegisterChoreEditFunctions();
void RegisterIdleFunctions();
void RegisterDlgFunctions();
void RegisterDlgQueryFunctions();
void RegisterDlgEditFunctions();
void RegisterDictionaryFunctions();
void RegisterTextFunctions();
void RegisterDialogFunctions();
void RegisterDialogChoiceFunctions();
void RegisterDialogResourceFunctions();
void RegisterActingFunctions();
void RegisterStyleFunctions();
void RegisterSceneFunctions();
void RegisterSceneRecordFunctions();
void RegisterInputFunctions();
void RegisterAudioFunctions();
void RegisterSoundFunctions();
void RegisterControllerFunctions();
void RegisterWalkFunctions();
void RegisterSyncFsFunctions();
void RegisterHttpFunctions();
void RegisterPlatformFunctions();
void RegisterGameServicesFunctions();
void RegisterMailFunctions();
void RegisterInstallFunctions();
void RegisterSqlFunctions();
void RegisterResourceFunctions();
void RegisterGameLogicFunctions();
void RegisterRuleFunctions();
void RegisterPropertySetFunctions();
void RegisterContainerFunctions();
void RegisterScriptControlFunctions();
void RegisterMathFunctions();
void RegisterRenderFunctions();
void RegisterWalkBoxFunctions();
void RegisterRolloverFunctions();
void RegisterPhysicsFunctions();
void RegisterShaderFunctions();
void RegisterMeshFunctions();
void RegisterPhotoFunctions();
