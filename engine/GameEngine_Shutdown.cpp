// The shutdown: final mode when the application ends, reset mode when a reset is pending. A reset
// keeps the game window and its render device and writes no usage counters; it shuts the sound
// system down, and the next engine start brings it up again (the final mode leaves it to the end of
// the process). Every part is skipped when the object it needs is gone.
#include "core/FrameClock.h"
#include "core/NoteCategory.h"
#include "core/ThreadPool_Default.h"
#include "meta/AnimationServices.h"
#include "engine/ChoreServices.h"
#include "script/DialogServices.h"
#include "script/ScriptSleepHandler.h"
#include "script/DlgServices.h"
#include "engine/InputMapper.h"
#include "engine/LanguageServices.h"
#include "engine/NetServices.h"
#include "engine/PlatformServices.h"
#include "engine/SaveGame.h"
#include "meta/SceneServices.h"
#include "engine/RenderServices.h"
#include "engine/GameEngine.h"
#include "engine/detail/GameEngineParts.h"
#include "engine/GameWindow.h"
#include "engine/Platform.h"
#include "engine/PreferenceValues.h"
#include "engine/RenderDeviceInterface.h"
#include "engine/SoundSystemInterface.h"
#include "engine/detail/EngineCallbacks.h"
#include "meta/GameLogic.h"
#include "meta/IntrinsicTypes.h"
#include "meta/NoteReflection.h"
#include "meta/PropertySet.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/ObjectCache.h"
#include "meta/resource/QVArchive.h"
#include "script/LUAFunction.h"
#include "script/ScriptManager.h"
#include "script/ScriptThreads.h"

namespace {

bool IsDialogSystem20On() { return DlgServices::Get().IsDialogSystem20Enabled(); }

void PurgeControllers() { AnimationServices::Get().PurgeUnreferencedControllers(); }

void MarkAndFlushCache(ObjectCache* cache) {
    if (!cache)
        return;
    cache->ClearNonPurgableFlags();
    cache->FlushAll();
}

// Ends every script thread before the world goes: closing scenes and ending controllers wakes the
// threads that sleep on them, and a woken thread runs at once, against agents already gone. Not
// while a script runs (the running thread is not this code's to end); the script shutdown ends any
// thread left.
void StopScriptThreadsForShutdown() {
    if (GetScriptRunDepth() == 0)
        EndAllScriptThreads();
}

} // namespace

void GameEngine::ResetShutdown() {
    StopScriptThreadsForShutdown();
    SceneServices::Get().RemoveAllScenes();
    Shutdown();
}

void GameEngine::Shutdown() {
    const bool finalMode = !sbResetPending;
    if (finalMode && spEngine)
        ShutdownFinalCounters();
    ShutdownScripts();
    ShutdownResources(finalMode);
    ShutdownServices(finalMode);
    sbStarted = false;
}

void GameEngine::ShutdownFinalCounters() {
    GetProjectName();
    PropertySet* prefs = GetPreferencesSet();
    if (!prefs)
        return;
    int32_t shutdowns = 0;
    ReadPreferenceNumber(*prefs, Symbol("Usage Shutdown Count"), shutdowns);
    prefs->SetKeyValue(Symbol("Usage Shutdown Count"), shutdowns + 1);
    const float session = FrameClock::GetTotalTime();
    prefs->SetKeyValue(Symbol("Usage Session Execution Time"), session);
    float total = 0.0f;
    ReadPreferenceNumber(*prefs, Symbol("Usage Total Execution Time"), total);
    prefs->SetKeyValue(Symbol("Usage Total Execution Time"), total + session);
}

// Callbacks, scenes, controllers, commands, dialogs and the script manager, in that order.
void GameEngine::ShutdownScripts() {
    CallEngineCallbackWithoutArguments(eEngineCallbackShutdown);
    StopScriptThreadsForShutdown();
    LUAFunction::ClearAll();
    SceneServices::Get().RemoveAllScenes();
    LanguageServices::Get().MakeLanguageDatabasePurgeable();
    InputMapper::ShutdownAll();
    AnimationServices::Get().EndAllControllers();
    SceneServices::Get().ResetCursors();
    UnregisterCommandBuilders();
    PropertySet::ProcessPendingCallbacks();
    if (!IsDialogSystem20On() && GetPreferences().IsLoaded())
        DialogServices::Get().DeleteAllDialogInstances();
    PropertySet::ProcessPendingCallbacks();
    ScriptManagerShutdown();
    ChoreServices::Get().ResetPaletteClassMonitors();
}

// Dialogs, game logic, language, modules, the cache, then the stored preferences.
void GameEngine::ShutdownResources(bool finalMode) {
    if (!IsDialogSystem20On() && spEngine) {
        DialogServices::Get().DeleteAllTimedText();
        DialogServices::Get().ResetDialogManager();
    }
    RenderServices::Get().GetRenderDevice().DeleteVertexBufferProperties();
    DlgServices::Get().ShutdownDlgManager();
    GameLogic::Shutdown();
    PurgeControllers();
    LanguageServices::Get().ReleaseCurrentLanguageDatabase();
    SceneServices::Get().ReleaseAgentModuleTemplates();
    ClearRuntimePropertySets(true);
    SceneServices::Get().DestroyCursors();
    PlatformServices::Get().ReleasePlatformPrefs();
    PurgeControllers();
    ObjectCache* cache = GetObjectCache();
    MarkAndFlushCache(cache);
    NetServices::Get().CloudShutdown();
    if (finalMode)
        RenderServices::Get().GetRenderDevice().Shutdown();
    if (!cache || !spEngine)
        return;
    if (PropertySet* prefs = GetPreferencesSet()) {
        prefs->SetKeyValue(Symbol("Timed Text Seconds Per Letter"), 0.075f);
        prefs->SetKeyValue(Symbol("Timed Text Min Seconds"), 1.0f);
    }
    SavePrefs();
    spEngine->mPreferences.ReleaseLock();
    MarkAndFlushCache(cache);
}

// Sound, notes, mail, archives, window, threads, the engine object, the platform, then the types.
void GameEngine::ShutdownServices(bool finalMode) {
    if (!finalMode)
        PlatformServices::Get().GetSoundSystem().Shutdown();
    // The categories' description lives in meta, which links before core: naming it here keeps it in.
    ::GetTypeDescription<NoteCategory>();
    NoteCategory::ClearCategories();
    NetServices::Get().ShutdownMail();
    QVArchive::ReleaseGlobalArchives();
    if (finalMode) {
        delete spGameWindow;
        spGameWindow = nullptr;
    }
    ThreadPool_Default::Destroy();
    // The pool has stopped: the sleeps of threads that ended while their job was queued or running
    // are freed here.
    ScriptSleepHandler::FreeAbandonedHandlers();
    if (spEngine) {
        spEngine->mpFileSystem->Shutdown();
        ClearDirectoryList();
        delete spEngine->mpFileSystem;
        spEngine->mGamePreferences.Clear();
        spEngine->mPreferences.ReleaseLock();
        delete spEngine->mpObjectCache;
        if (GetEngineConsole() == &spEngine->mParts->mConsole)
            SetEngineConsole(nullptr);
        delete spEngine;
        spEngine = nullptr;
    }
    NetServices::Get().HttpGlobalShutdown();
    if (Platform* platform = SetPlatform(nullptr))
        PlatformServices::Get().DestroyPlatform(platform);
    TypeRegistry::Shutdown();
}
