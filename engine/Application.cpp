/*
 * Drives the game frame by frame and runs the command line. Step and GameEngine::FrameTick both
 * wrap Loop, which advances the clock, updates the engine systems in two halves, draws and then
 * tidies up. When the step is not above 0, both halves and the drawing are skipped. Pending
 * property changes are delivered between stages, so a later stage works with what an earlier one
 * changed. The loop's flags and counters are static, so both drivers share them.
 */
#include "engine/Application.h"

#include "core/FixedSizePool.h"
#include "core/FrameClock.h"
#include "core/MemoryReserve.h"
#include "core/PeriodicList.h"
#include "core/StringUtils.h"
#include "meta/AnimationServices.h"
#include "engine/ChoreServices.h"
#include "script/DialogServices.h"
#include "engine/InputMapper.h"
#include "engine/NetServices.h"
#include "engine/PlatformServices.h"
#include "engine/RenderServices.h"
#include "engine/SaveGame.h"
#include "meta/SceneServices.h"
#include "engine/WalkServices.h"
#include "engine/GameEngine.h"
#include "engine/Platform.h"
#include "engine/PendingSystemMessages.h"
#include "engine/SoundSystemInterface.h"
#include "meta/PropertySet.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/ObjectCache.h"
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
    // A frozen frame reports 0, which makes Loop skip the system updates and the drawing.
    if (GetPlatform().IsFrameTimeFrozen(step, FrameClock::GetTimeScale(), kFrozenEpsilon))
        return 0.0f;
    return step;
}

} // namespace

bool Application::Loop() {
    FrameClock::Advance();
    ++sCacheFrameCounter;
    // Cleared before the step is known, so a frame that skips drawing reads as not rendered.
    sbRenderedLastFrame = false;
    const int32_t frame = FrameClock::GetFrameNumber();
    if (frame == kPreferencesFrame)
        GameEngine::GetPreferencesSet();
    if (frame <= 1)
        RenderServices::Get().ShowSplashScreens();
    const float step = TakeFrameStep();
    // Runs before the step is tested, so controllers are updated even on a frame whose step is 0;
    // they get the raw step as well.
    AnimationServices::Get().UpdateControllers(step, FrameClock::GetRawStep());
    if (step > 0.0f) {
        UpdateSystems(step);
        UpdateWorld(step);
        sbRenderedLastFrame = Render();
    }
    EndFrame();
    return GameEngine::GetGameWindow() != nullptr;
}

// The first half of a frame's update: sound, input, scenes, agents, save work, scripts, the older
// dialogs. Property changes are delivered after each stage that can make them.
void Application::UpdateSystems(float frameStep) {
    PlatformServices::Get().GetSoundSystem().Update();
    DeliverPropertyChanges();
    if (sbFirstFrameWorkPending) {
        // The flag drops before the work, which then does not run again until
        // SetFirstFrameWorkPending raises it.
        sbFirstFrameWorkPending = false;
        MemoryReserve::ReclaimAndTouch();
    }
    InputMapper::DispatchEvents();
    DeliverPropertyChanges();
    SceneServices::Get().UpdateScenes();
    SceneServices::Get().ProcessPendingAgents();
    ProcessPendingSaveGameLoad();
    ScriptUpdate(frameStep);
    DeliverPropertyChanges();
    DialogServices::Get().UpdateDialogManager();
    DeliverPropertyChanges();
}

// The second half: chores, animation, cameras, movement, periodic objects, the post-update script
// function, finished file requests, cloud saves.
void Application::UpdateWorld(float frameStep) {
    ChoreServices::Get().UpdateChoreInstances();
    AnimationServices::Get().UpdateAnimationManagers(int32_t(-2));
    DeliverPropertyChanges();
    SceneServices::Get().UpdateNavCams();
    WalkServices::Get().UpdateMovers(frameStep);
    SceneServices::Get().UpdateTriggers();
    PeriodicList::UpdateAll();
    PlatformServices::Get().UpdateMoviePlayers();
    WalkServices::Get().UpdateWalkAnimators(frameStep);
    CallPostUpdate();
    DeliverPropertyChanges();
    if (FileSysBase* fileSys = GameEngine::GetFileSystem())
        fileSys->UpdateAsyncResults();
    NetServices::Get().CloudUpdate();
}

void Application::EndFrame() {
    PendingSystemMessages::Get().Process();
    if (ObjectCache* cache = GameEngine::GetObjectCache())
        cache->Update();
    FixedSizePool::ReleaseAllEmptyChunks();
}

void Application::CallPostUpdate() {
    // The flag is tested first, so the script lookup is skipped while the call is off. A missing
    // function is passed over without a call.
    if (sbPostUpdateEnabled && ScriptFunctionExists(kPostUpdateFunction))
        CallScriptFunctionDirect(kPostUpdateFunction);
}

bool Application::Step() {
    // While suspended, the clock does not advance here, but the platform update and the exit
    // checks go on.
    if (!GameEngine::IsSuspended())
        Loop();
    GetPlatform().Update();
    return GameEngine::CheckHardwareExits(false);
}

void Application::Run() {
    ProfileMarker("Application::Run");
    // A quit requested before this point is dropped. Step's answer is not read, so the quit flag
    // alone ends the loop, once the current step has finished.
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
    // Before the engine has started, a tick does nothing, not even the platform update.
    if (!sbStarted)
        return 0;
    if (!sbSuspended)
        Application::Loop();
    GetPlatform().Update();
    CheckHardwareExits(false);
    return 0;
}

void GameEngine::RunWithCommandLine(const char* commandLine) {
    if (spEngine) {
        // Stored as a pointer, so the text must stay valid until RunCommandLine has read it.
        spEngine->mpCommandLine = commandLine;
        spEngine->mbCommandLineRunPending = true;
    }
    RunCommandLine();
}

bool GameEngine::RunCommandLine() {
    bool result = false;
    const char* line = spEngine ? spEngine->mpCommandLine : nullptr;
    // Parsed only when it has at least two characters and is not exactly "Run " with its trailing
    // space.
    if (line && std::strcmp(line, "Run ") != 0 && std::strlen(line) >= 2) {
        DCArray<String>& results = spEngine->mCommandResults;
        ParseCommandLine(line, results);
        // True just when the first result is the text "false"; an empty list or another text gives
        // false.
        result = !results.IsEmpty() && results[0] != "true" && results[0] == "false";
    }
    if (!spEngine)
        return true;
    // Blocks until a quit is requested, so the scenes are removed after the last frame. spEngine
    // is tested again below, not assumed to have outlived the run.
    Application::Run();
    SceneServices::Get().RemoveAllScenes();
    if (spEngine)
        spEngine->mbCommandLineRunPending = false;
    return result;
}
