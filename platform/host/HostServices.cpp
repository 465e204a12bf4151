/*
 * Points the engine's three controller hooks at the playback controllers' static functions, then
 * lets the playback, dialog, render and platform modules fill in their own seams. It keeps no
 * state of its own.
 */
#include "platform/host/HostServices.h"

#include "animation/PlaybackController.h"
#include "dlg/DialogSystemVersion.h"
#include "engine/EngineSeams.h"
#include "platform/ios/PlatformSeams.h"
#include "render/NullRenderDevice.h"

void InstallGameServices() {
    EngineSeams& seams = GetEngineSeams();
    seams.mpUpdateControllers = &PlaybackController::UpdateAll;
    seams.mpEndAllControllers = &PlaybackController::EndAll;
    seams.mpPurgeUnreferencedControllers = &PlaybackController::PurgeUnreferenced;
    PlaybackController::InstallScriptSeams();
    InstallDlgSeams();
    InstallRenderSeams();
    InstallPlatformSeams();
}
