#include "engine/Application.h"

#include "core/FixedSizePool.h"
#include "core/FrameClock.h"
#include "core/MemoryReserve.h"
#include "core/PeriodicList.h"
#include "engine/EngineSeams.h"
#include "engine/GameEngine.h"
#include "engine/Platform.h"
#include "engine/PendingSystemMessages.h"
#include "engine/SoundSystemInterface.h"
#include "meta/PropertySet.h"
#include "resource/FileSysBase.h"
#include "resource/ObjectCache.h"
#include "script/ScriptCalls.h"
#include "script/ScriptThreads.h"

#include <cstring>

bool Application::sbQuitRequested = false;
bool Application::sbPostUpdateEnabled = false;
bool Application::sbRenderEnabled = true;
bool Application::sbRenderedLastFrame = false;
bool Application::sbFirstFrameWorkPending = true;
int32_t Application::sRenderDelay = 0;
int32_t Application::sRenderNesting = 0;
int32_t Application::sCacheFrameCounter = 0;

namespace {

const String kPostUpdateFunction("EnginePostUpdate");
constexpr float kFrozenEpsilon = 1e-6f;

void DeliverPropertyChanges() { PropertySet::ProcessPendingCallbacks(); }

// The clock's step, unless the platform holds frame time still.
float TakeFrameStep() {
    const float step = FrameClock::GetFrameTime();
    Platform* platform = GetPlatform();
    if (platform && platform->IsFrameTimeFrozen(step, FrameClock::GetTimeScale(), kFrozenEpsilon))
        return 0.0f;
    return step;
}

} // namespace

bool Application::Loop() {
    FrameClock::Advance();
    ++sCacheFrameCounter;
    sbRenderedLastFrame = false;
    const int32_t frame = FrameClock::GetFrameNumber();
    if (frame == kPreferencesFrame)
        GameEngine::GetPreferencesSet();
    EngineSeams& seams = GetEngineSeams();
    if (frame <= 1)
        CallEngineSeam(seams.mpShowSplashScreens);
    const float step = TakeFrameStep();
    CallEngineSeam(seams.mpUpdateControllers, step, FrameClock::GetRawStep());
    if (step > 0.0f) {
        UpdateSystems(step);
        UpdateWorld(step);
        sbRenderedLastFrame = Render();
    }
    EndFrame();
    return GameEngine::GetGameWindow() != nullptr;
}

// Steps 6.1 to 6.12: sound, input, scenes, agents, save work, scripts, the older dialogs.
void Application::UpdateSystems(float frameStep) {
    EngineSeams& seams = GetEngineSeams();
    if (seams.mpSoundSystem)
        seams.mpSoundSystem->Update();
    DeliverPropertyChanges();
    if (sbFirstFrameWorkPending) {
        sbFirstFrameWorkPending = false;
        MemoryReserve::ReclaimAndTouch();
    }
    CallEngineSeam(seams.mpDispatchInputEvents);
    DeliverPropertyChanges();
    CallEngineSeam(seams.mpUpdateScenes);
    CallEngineSeam(seams.mpProcessPendingAgents);
    CallEngineSeam(seams.mpProcessPendingSaveGameLoad);
    ScriptUpdate(frameStep);
    DeliverPropertyChanges();
    CallEngineSeam(seams.mpUpdateDialogManager);
    DeliverPropertyChanges();
}

// Steps 6.13 to 6.25: chores, animation, cameras, movement, periodic objects, files, cloud.
void Application::UpdateWorld(float frameStep) {
    EngineSeams& seams = GetEngineSeams();
    CallEngineSeam(seams.mpUpdateChoreInstances);
    CallEngineSeam(seams.mpUpdateAnimationManagers, int32_t(-2));
    DeliverPropertyChanges();
    CallEngineSeam(seams.mpUpdateNavCams);
    CallEngineSeam(seams.mpUpdateMovers, frameStep);
    CallEngineSeam(seams.mpUpdateTriggers);
    PeriodicList::UpdateAll();
    CallEngineSeam(seams.mpUpdateMoviePlayers);
    CallEngineSeam(seams.mpUpdateWalkAnimators, frameStep);
    CallPostUpdate();
    DeliverPropertyChanges();
    if (FileSysBase* fileSys = GameEngine::GetFileSystem())
        fileSys->UpdateAsyncResults();
    CallEngineSeam(seams.mpCloudUpdate);
}

void Application::EndFrame() {
    PendingSystemMessages::Get().Process();
    if (ObjectCache* cache = GameEngine::GetObjectCache())
        cache->Update();
    FixedSizePool::ReleaseAllEmptyChunks();
}

void Application::CallPostUpdate() {
    if (sbPostUpdateEnabled && ScriptFunctionExists(kPostUpdateFunction))
        CallScriptFunctionDirect(kPostUpdateFunction);
}

bool Application::Step() {
    if (!GameEngine::IsSuspended())
        Loop();
    if (Platform* platform = GetPlatform())
        platform->Update();
    return GameEngine::CheckHardwareExits(false);
}

void Application::Run() {
    sbQuitRequested = false;
    while (!sbQuitRequested)
        Step();
}

void Application::ResetForTests() {
    sbQuitRequested = false;
    sbPostUpdateEnabled = false;
    sbRenderEnabled = true;
    sbRenderedLastFrame = false;
    sbFirstFrameWorkPending = true;
    sRenderDelay = 0;
    sRenderNesting = 0;
    sCacheFrameCounter = 0;
}

int32_t GameEngine::FrameTick() {
    if (!sbStarted)
        return 0;
    if (!sbSuspended)
        Application::Loop();
    if (Platform* platform = GetPlatform())
        platform->Update();
    CheckHardwareExits(false);
    return 0;
}

void GameEngine::RunWithCommandLine(const char* commandLine) {
    if (spEngine) {
        spEngine->mpCommandLine = commandLine;
        spEngine->mbCommandLineRunPending = true;
    }
    RunCommandLine();
}

bool GameEngine::RunCommandLine() {
    bool result = false;
    const char* line = spEngine ? spEngine->mpCommandLine : nullptr;
    if (line && std::strcmp(line, "Run ") != 0 && std::strlen(line) >= 2) {
        DCArray<String>& results = spEngine->mCommandResults;
        ParseCommandLine(line, results);
        result = !results.IsEmpty() && results[0] != "true" && results[0] == "false";
    }
    if (!spEngine)
        return true;
    Application::Run();
    CallEngineSeam(GetEngineSeams().mpRemoveAllScenes);
    if (spEngine)
        spEngine->mbCommandLineRunPending = false;
    return result;
}
