// The shutdown: final mode when the application ends, reset mode when a reset is pending (the
// game window, its render device and the sound system then survive, and no usage counters are
// written). Every step is skipped when the object it needs is gone.
#include "core/FrameClock.h"
#include "core/NoteCategory.h"
#include "core/ThreadPool_Default.h"
#include "engine/EngineSeams.h"
#include "engine/GameEngine.h"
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
#include "resource/CacheSeams.h"
#include "resource/FileSysBase.h"
#include "resource/ObjectCache.h"
#include "resource/QVArchive.h"
#include "script/LUAFunction.h"
#include "script/ScriptManager.h"

namespace {

bool IsDialogSystem20On() {
    auto enabled = GetEngineSeams().mpIsDialogSystem20Enabled;
    return enabled && enabled();
}

void PurgeControllers() { CallEngineSeam(GetEngineSeams().mpPurgeUnreferencedControllers); }

void MarkAndFlushCache(ObjectCache* cache) {
    if (!cache)
        return;
    cache->ClearNonPurgableFlags();
    cache->FlushAll();
}

} // namespace

void GameEngine::ResetShutdown() {
    CallEngineSeam(GetEngineSeams().mpRemoveAllScenes);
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

// Steps 2 to 12: callbacks, scenes, controllers, commands, dialogs and the script manager.
void GameEngine::ShutdownScripts() {
    EngineSeams& seams = GetEngineSeams();
    CallEngineCallbackWithoutArguments(eEngineCallbackShutdown);
    LUAFunction::ClearAll();
    CallEngineSeam(seams.mpRemoveAllScenes);
    CallEngineSeam(seams.mpMakeLanguageDatabasePurgeable);
    CallEngineSeam(seams.mpShutdownInputMappers);
    CallEngineSeam(seams.mpEndAllControllers);
    CallEngineSeam(seams.mpResetCursors);
    UnregisterCommandBuilders();
    PropertySet::ProcessPendingCallbacks();
    if (!IsDialogSystem20On() && GetPreferences().IsLoaded())
        CallEngineSeam(seams.mpDeleteAllDialogInstances);
    PropertySet::ProcessPendingCallbacks();
    ScriptManagerShutdown();
    CallEngineSeam(seams.mpResetPaletteClassMonitors);
}

// Steps 13 to 20: dialogs, game logic, language, modules, the cache, and the stored preferences.
void GameEngine::ShutdownResources(bool finalMode) {
    EngineSeams& seams = GetEngineSeams();
    if (!IsDialogSystem20On() && spEngine) {
        CallEngineSeam(seams.mpDeleteAllTimedText);
        CallEngineSeam(seams.mpResetDialogManager);
    }
    if (seams.mpRenderDevice)
        seams.mpRenderDevice->DeleteVertexBufferProperties();
    CallEngineSeam(seams.mpShutdownDlgManager);
    GameLogic::Shutdown();
    PurgeControllers();
    CallEngineSeam(seams.mpReleaseCurrentLanguageDatabase);
    CallEngineSeam(seams.mpReleaseAgentModuleTemplates);
    CallEngineSeam(seams.mpClearRuntimePropertySets, true);
    CallEngineSeam(seams.mpDestroyCursors);
    CallEngineSeam(seams.mpReleasePlatformPrefs);
    PurgeControllers();
    ObjectCache* cache = GetObjectCache();
    MarkAndFlushCache(cache);
    CallEngineSeam(seams.mpCloudShutdown);
    if (finalMode && seams.mpRenderDevice)
        seams.mpRenderDevice->Shutdown();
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

// Steps 21 to 28: sound, notes, mail, archives, window, threads, the engine object, platform, types.
void GameEngine::ShutdownServices(bool finalMode) {
    EngineSeams& seams = GetEngineSeams();
    if (!finalMode && seams.mpSoundSystem)
        seams.mpSoundSystem->Shutdown();
    // The categories' description lives in meta, which links before core: naming it here keeps it in.
    ::GetTypeDescription<NoteCategory>();
    NoteCategory::ClearCategories();
    CallEngineSeam(seams.mpShutdownMail);
    QVArchive::ReleaseGlobalArchives();
    if (finalMode) {
        delete spGameWindow;
        spGameWindow = nullptr;
    }
    ThreadPool_Default::Destroy();
    if (spEngine) {
        spEngine->mpFileSystem->Shutdown();
        ClearDirectoryList();
        delete spEngine->mpFileSystem;
        spEngine->mGamePreferences.Clear();
        spEngine->mPreferences.ReleaseLock();
        delete spEngine->mpObjectCache;
        if (GetEngineConsole() == &spEngine->mConsole)
            SetEngineConsole(nullptr);
        delete spEngine;
        spEngine = nullptr;
    }
    CallEngineSeam(seams.mpHttpGlobalShutdown);
    if (Platform* platform = GetPlatform()) {
        SetPlatform(nullptr);
        if (seams.mpDestroyPlatform)
            seams.mpDestroyPlatform(platform);
        else
            delete platform;
    }
    TypeRegistry::Shutdown();
}
