#pragma once
#include "core/String.h"

#include <cstdint>

class ConsoleBase;
class FileSys_Directory;
class GameWindow;
class Platform;
class PropertySet;
class RenderDeviceInterface;
class SoundSystemInterface;

// What the engine's start, frame and shutdown call in the folders above it (scenes, animation,
// chores, language, dialogs, walking, the renderer, the platform shell, networking). Each folder
// fills its entries through the one install call of its executable; an entry left null does the
// least: nothing, or the neutral answer written beside it. Main thread only.
struct EngineSeams {
    // --- Platform shell ---
    // The engine start made its console (the shell hangs its listeners on it).
    void (*mpOnConsoleCreated)(ConsoleBase& console) = nullptr;
    // The platform object with its job manager installed; null: the engine runs without one.
    Platform* (*mpCreatePlatform)() = nullptr;
    // Null: plain delete.
    void (*mpDestroyPlatform)(Platform* platform) = nullptr;
    // Reads "prefs_platform.prop" (after the home folder is mounted) and keeps it by a handle
    // that the release lets go at shutdown.
    void (*mpLoadPlatformPrefs)(Platform* platform) = nullptr;
    void (*mpReleasePlatformPrefs)() = nullptr;
    // Null: a plain GameWindow.
    GameWindow* (*mpCreateGameWindow)() = nullptr;
    void (*mpHideActivityIndicator)() = nullptr;
    void (*mpUpdateMoviePlayers)() = nullptr;
    void (*mpSetMoviePlayersPaused)(bool paused) = nullptr;
    SoundSystemInterface* mpSoundSystem = nullptr;

    // --- Renderer ---
    RenderDeviceInterface* mpRenderDevice = nullptr;
    void (*mpShowSplashScreens)() = nullptr;
    void (*mpEffectsBeginFrame)() = nullptr;

    // --- Animation playback ---
    // Every controller advances (ignoring-scale ones by the real step); unreferenced ones go.
    void (*mpUpdateControllers)(float frameStep, float realStep) = nullptr;
    void (*mpEndAllControllers)() = nullptr;
    void (*mpPurgeUnreferencedControllers)() = nullptr;
    // A resume marks the root of every controller (its scene's time scale changed).
    void (*mpMarkControllerRootsRescaled)() = nullptr;
    void (*mpUpdateAnimationManagers)(int32_t flags) = nullptr;

    // --- Chores ---
    void (*mpUpdateChoreInstances)() = nullptr;
    void (*mpResetPaletteClassMonitors)() = nullptr;

    // --- Language ---
    void (*mpSetCurrentLanguageDatabase)(const String& name) = nullptr;
    // Shutdown: the current database's record made purgeable (step 5), then released (step 16).
    void (*mpMakeLanguageDatabasePurgeable)() = nullptr;
    void (*mpReleaseCurrentLanguageDatabase)() = nullptr;
    void (*mpSetGameLanguage)(const String& name) = nullptr;
    // Null: the "Game Language" preference (empty when unset).
    String (*mpGetGameLanguage)() = nullptr;
    // Null: 0 (no language).
    int32_t (*mpGetLanguageNumber)(const String& name) = nullptr;
    // Null: false.
    bool (*mpIsLanguageName)(const String& name) = nullptr;

    // --- Dialog graph ---
    void (*mpResetDialogSystemVersion)() = nullptr;
    // Null: false.
    bool (*mpIsDialogSystem20Enabled)() = nullptr;
    void (*mpEnableDialogSystem20)(bool on) = nullptr;
    void (*mpDlgOnGameLanguageChanged)(const String& language) = nullptr;
    void (*mpSetDialogDebuggingMode)(bool on) = nullptr;
    void (*mpReloadChoicePresentationProperties)() = nullptr;
    void (*mpInitializeDlgManager)() = nullptr;
    void (*mpShutdownDlgManager)() = nullptr;
    void (*mpSetDlgInstancesPaused)(bool paused) = nullptr;

    // --- Older dialogs and timed text ---
    void (*mpInitializeDialogManager)() = nullptr;
    void (*mpUpdateDialogManager)() = nullptr;
    void (*mpDeleteAllDialogInstances)() = nullptr;
    void (*mpResetDialogManager)() = nullptr;
    void (*mpDeleteAllTimedText)() = nullptr;

    // --- Walking and movement ---
    void (*mpUpdateMovers)(float frameStep) = nullptr;
    void (*mpUpdateWalkAnimators)(float frameStep) = nullptr;

    // --- Scenes, agents and cursors ---
    void (*mpUpdateScenes)() = nullptr;
    void (*mpProcessPendingAgents)() = nullptr;
    void (*mpRemoveAllScenes)() = nullptr;
    // Every visible scene prepares its render objects; after the frame every scene's after-render.
    void (*mpPrepareScenesToRender)() = nullptr;
    void (*mpAfterRenderScenes)() = nullptr;
    void (*mpUpdateNavCams)() = nullptr;
    void (*mpUpdateTriggers)() = nullptr;
    void (*mpInitAgentModuleTemplates)() = nullptr;
    void (*mpReleaseAgentModuleTemplates)() = nullptr;
    // Makes cursor 0 when no cursor exists.
    void (*mpCreateDefaultCursor)() = nullptr;
    void (*mpResetCursors)() = nullptr;
    void (*mpDestroyCursors)() = nullptr;
    // The property set of the first visible scene's own agent; null when there is none.
    PropertySet* (*mpGetVisibleSceneAgentProperties)() = nullptr;

    // --- Input and save games ---
    void (*mpInitializePlatformInputMapper)() = nullptr;
    void (*mpDispatchInputEvents)() = nullptr;
    void (*mpShutdownInputMappers)() = nullptr;
    void (*mpInitializeSaveGames)() = nullptr;
    void (*mpProcessPendingSaveGameLoad)() = nullptr;
    void (*mpClearRuntimePropertySets)(bool makePurgeable) = nullptr;

    // --- Networking and cloud saves ---
    void (*mpHttpGlobalInitialize)() = nullptr;
    void (*mpHttpGlobalShutdown)() = nullptr;
    void (*mpCloudCreateFolders)() = nullptr;
    // Mounts the boot file systems whose names begin with the project name.
    void (*mpCloudMountBootFileSystems)(const String& projectName) = nullptr;
    void (*mpCloudUpdate)() = nullptr;
    void (*mpCloudShutdown)() = nullptr;
    // Null: true.
    bool (*mpCloudAreAllLoadedValid)() = nullptr;
    // Null: true.
    bool (*mpCloudIsFileSystemValid)(const String& name) = nullptr;
    // The cloud manager's root folder; null: none.
    FileSys_Directory* (*mpCloudGetRootFolder)() = nullptr;
    void (*mpShutdownMail)() = nullptr;
};

EngineSeams& GetEngineSeams();
// Back to all null (tests).
void ResetEngineSeams();

// Calls a seam entry when it is filled.
template <class Function, class... Args>
inline void CallEngineSeam(Function function, Args&&... args) {
    if (function)
        function(static_cast<Args&&>(args)...);
}
