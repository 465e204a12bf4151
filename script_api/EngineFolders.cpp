/*
 * Calls the folders' own install functions in two separate passes, one for types and one for the
 * folders themselves, and ends the second by registering the script functions. Neither pass calls
 * the other, so a caller that needs both must run both.
 */
#include "script_api/EngineFolders.h"

#include "animation/AnimationWiring.h"
#include "chore/ChoreWiring.h"
#include "dialog/DialogWiring.h"
#include "dlg/DlgWiring.h"
#include "engine/EngineWiring.h"
#include "language/LanguageWiring.h"
#include "meta/MetaWiring.h"
#include "net/NetWiring.h"
#include "platform/ios/PlatformWiring.h"
#include "render/RenderWiring.h"
#include "scene/SceneWiring.h"
#include "script/ScriptWiring.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptApiWiring.h"
#include "walk/WalkWiring.h"

// In the order of cmake/LibraryOrder.txt (tests/layers checks it).
void InstallEngineFolderTypes() {
    InstallSceneFolderTypes();
    InstallAnimationFolderTypes();
    InstallChoreFolderTypes();
    InstallLanguageFolderTypes();
    InstallDlgFolderTypes();
    InstallDialogFolderTypes();
    InstallWalkFolderTypes();
    InstallRenderFolderTypes();
    InstallPlatformFolderTypes();
}

// The nine folders of the type pass keep their relative order here; meta, script and engine go
// ahead of them, net and script_api after.
void InstallEngineFolders() {
    InstallMetaFolder();
    InstallScriptFolder();
    InstallEngineFolder();
    InstallSceneFolder();
    InstallAnimationFolder();
    InstallChoreFolder();
    InstallLanguageFolder();
    InstallDlgFolder();
    InstallDialogFolder();
    InstallWalkFolder();
    InstallRenderFolder();
    InstallPlatformFolder();
    InstallNetFolder();
    InstallScriptApiFolder();
    // Runs once every folder install above has returned, so a new folder's call belongs before
    // this line.
    RegisterScriptApiFunctions();
}
