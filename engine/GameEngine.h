#pragma once
#include "core/ContainersFwd.h"
#include "core/DCArray.h"
#include "core/String.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleLock.h"

#include <cstdint>

class ConsoleBase;
class FileSys_Directory;
class FileSysBase;
class GameWindow;
class ObjectCache;
class PropertySet;
struct lua_State;

// The engine object and the process-wide engine state around it.
//
// Exactly one engine object exists from a successful part of Initialize to Shutdown; it owns the
// console, the directories made for the engine, the file-system manager, the object cache and the
// preference handles. The process-wide state (reset code and request, safe mode, the game window,
// the name buffers, the busy count, the callbacks scripts register) outlives it, so a reset keeps it.
//
// The start runs its steps in one fixed order (GameEngine_StartUp.cpp); the frame tick does nothing
// until a start succeeded, and a shutdown takes that back. Main thread only.
class GameEngine {
public:
    class HardwareExit;
    class HardwareExitReset;
    class HardwareExitPower;
    class HardwareExitChannel;
    class HardwareExitDataScreen;
    class HardwareExitManual;

    // Fixed buffer sizes; each setter keeps at most size - 1 bytes and a terminating zero.
    static constexpr int32_t kGameNameSize = 512;
    static constexpr int32_t kFriendlyNameSize = 512;
    static constexpr int32_t kSaveDataGameNameSize = 128;
    static constexpr int32_t kSaveDataCommentSize = 64;
    static constexpr int32_t kProjectNameSize = 56;
    // The notification token's bytes are read up to this many.
    static constexpr int32_t kNotificationTokenBytes = 32;
    static constexpr double kDefaultSuspendRebootTime = 1200.0;
    static constexpr int32_t kMaxSubProjects = 15;

    // ---- Start-up (GameEngine_StartUp.cpp) ----
    // The shell's entry. The size outputs get "Window Size" (0 when missing); windowed gets
    // "Windowed" and is left alone when missing. Outputs may be null. False when Initialize failed.
    static bool StartUp(const char* commandLine, float* windowWidth, float* windowHeight, bool* windowed);
    // True when the engine object existed already or every step succeeded.
    static bool Initialize(const char* commandLine);
    // A start succeeded and no shutdown followed.
    static bool IsStarted() { return sbStarted; }
    static bool Exists() { return spEngine != nullptr; }

    // ---- Engine object ----
    // The runtime preferences "prefs.prop" (an empty lock without an engine object).
    static HandleLock<PropertySet>& GetPreferences();
    // The preferences set, loading on demand; null when there is none.
    static PropertySet* GetPreferencesSet();
    // The stored preferences "game_prefs.prop".
    static Handle<PropertySet>& GetGamePreferences();
    static ConsoleBase* GetConsole();
    static FileSysBase* GetFileSystem();
    static ObjectCache* GetObjectCache();
    static DCArray<String>& GetCommandResults();
    // Appends a directory the engine owns from now on.
    static void AddToDirectoryList(FileSys_Directory* directory);
    static void ClearDirectoryList();
    static int32_t GetDirectoryListCount();

    // ---- Process-wide state (GameEngine.cpp) ----
    // "Project Name" into the 56-byte buffer (empty without a platform object or the key).
    static const char* GetProjectName();
    static void SetBusy(bool begin);
    static int32_t GetBusyCount() { return sBusyCount; }
    static bool HasCommandLine();
    static bool IsSafeMode() { return sbSafeMode; }
    static void SetExecutablePath(const char* path);
    static const char* GetExecutablePath();
    static void SetGameName(const char* name);
    static const char* GetGameName();
    static void SetFriendlyName(const char* name);
    // The friendly name when set, else the game name.
    static const char* GetFriendlyName();
    static void SetSaveDataGameName(const char* name);
    static const char* GetSaveDataGameName();
    static void SetSaveDataComment(const char* comment);
    static const char* GetSaveDataComment();
    // To the game window's SendMessage; dropped without a window. The words are wide enough for an
    // object reference.
    static void SendWindowMessage(int32_t kind, intptr_t a, intptr_t b, intptr_t c);
    // The end of the device's push registration: at most 32 bytes of the token as lower-case hex
    // (empty for a null or empty token) go to the notification callback as a String.
    static void OnNotificationRegistration(const uint8_t* token, int32_t length);
    // Names the notification callback's script function ("PlatformRegisterNotification").
    static void SetNotificationCallback(const String& functionName);
    // The notification callback becomes the function value at the index of thread L.
    static void SetNotificationCallbackFromStack(lua_State* L, int32_t index);
    static bool IsUserSpaceArchive() { return false; }
    static int32_t GetArchiveHeaderValue() { return 0; }
    static GameWindow* GetGameWindow() { return spGameWindow; }
    static bool GetChoreFilterIncludesNonskeleton();

    // ---- Folders (GameEngine_Folders.cpp) ----
    static void MountPlatformFolder();
    static void MountUserFolder();
    // False (and fatal error 3) without a home folder.
    static bool MountResourceFolders();
    static bool MountProjectFolder();
    static void CreateGameWindow();

    // ---- Frame (Application.cpp) ----
    // One display tick: the loop body unless suspended, the platform's update, the exit watchers.
    // Nothing before a successful start.
    static int32_t FrameTick();
    static void RunWithCommandLine(const char* commandLine);
    static bool RunCommandLine();

    // ---- Commands (EngineCommands.cpp) ----
    static void RegisterCommandBuilders();
    static void UnregisterCommandBuilders();
    static bool ParseCommandLine(const char* commandLine, DCArray<String>& results);

    // ---- Shutdown, reset and suspension (GameEngine_Shutdown.cpp, GameEngine_Suspend.cpp) ----
    // Reset mode while a reset is pending, else final mode.
    static void Shutdown();
    // Closes every scene first.
    static void ResetShutdown();
    static void RequestReset() { sbResetPending = true; }
    static bool IsResetPending() { return sbResetPending; }
    static bool IsResetRequested() { return sbResetPending; }
    static void SetResetPending(bool pending) { sbResetPending = pending; }
    static int32_t GetResetCode() { return sResetCode; }
    static void SetResetCode(int32_t code) { sResetCode = code; }
    static void SetResetReasonBits(int32_t bits, bool clear);
    static void SetResetUserBit(int32_t bit, bool on);
    static bool GetResetUserBit(int32_t bit);
    // Stores the number of the first matching sub-project folder (1..15) in bits 0-3; false, with
    // a report and the code kept, when none matches or the match is numbered 16 or more.
    static bool SetSubProject(const String& name);
    static bool SubProjectExists(const String& name);
    static void RegisterShutdownCallback(const String& functionName);
    static void SetSuspended(bool suspend);
    static bool IsSuspended() { return sbSuspended; }
    // The Reset watcher, else the Power watcher, runs its exit when requested and allowed (or
    // forced); true when one ran.
    static bool CheckHardwareExits(bool force);

    // ---- Preferences (GameEngine_Prefs.cpp, GameEngine_Localization.cpp) ----
    static bool LoadPreferenceFiles();
    static void ApplyPreferences();
    static void ApplyLanguagePreferences();
    static void OpenLocalizations(const Set<String>& names);
    static void RefreshOpenLocalizations();
    // Lower-cases the name in place, then adds or removes it in "Open Localizations".
    static void SetLocalizationOpen(String& name, bool open);
    static bool IsLocalizationOpen(const String& name);
    static void GetLocalizations(Map<String, bool>& languages, Map<String, bool>& others);
    static float GetTimedTextMinSeconds();
    static float GetTimedTextSecondsPerLetter();
    // The first visible scene's "Scene Audio: ..." key into the stored level, which is answered
    // (the last stored level without a scene, its agent or the key; 1.0 at first).
    static float GetSceneAudioVoice();
    static float GetSceneAudioSfx();
    static float GetSceneAudioAmbient();
    static float GetSceneAudioMusic();
    static bool SavePrefs();

    // Everything process-wide back to program start (tests).
    static void ResetProcessStateForTests();

private:
    GameEngine(const char* commandLine);
    ~GameEngine();
    GameEngine(const GameEngine&) = delete;
    GameEngine& operator=(const GameEngine&) = delete;

    static bool InitializeServices();
    static bool InitializeGame();
    static void CreatePreferencesSet();
    static void CheckStartupMarker();
    static void SetStartupMarker(const char* value);
    static void CountLaunch();
    static bool StartSound();
    static void SetWindowRect();
    static void ShutdownFinalCounters();
    static void ShutdownScripts();
    static void ShutdownResources(bool finalMode);
    static void ShutdownServices(bool finalMode);
    static void RebootOnResume();
    static bool SuspensionNeedsReboot();
    static void ResumeServices();

    const char* mpCommandLine = nullptr;
    bool mbCommandLineRunPending = false;
    bool mbChoreFilterIncludesNonskeleton = true;
    DCArray<String> mCommandResults;
    // The console and the directory list (engine/detail/GameEngineParts.h), held apart so that the
    // units that include this header need neither the stream library nor <vector>.
    struct Parts;
    class PartsHolder {
    public:
        PartsHolder();
        ~PartsHolder();
        PartsHolder(const PartsHolder&) = delete;
        PartsHolder& operator=(const PartsHolder&) = delete;
        Parts* operator->() const { return mpParts; }

    private:
        Parts* mpParts;
    };
    PartsHolder mParts;
    FileSysBase* mpFileSystem = nullptr;
    ObjectCache* mpObjectCache = nullptr;
    HandleLock<PropertySet> mPreferences;
    Handle<PropertySet> mGamePreferences;

    static GameEngine* spEngine;
    static GameWindow* spGameWindow;
    static bool sbStarted;
    static bool sbResetPending;
    static bool sbSafeMode;
    static bool sbSuspended;
    static int32_t sResetCode;
    static int32_t sBusyCount;
    static uint64_t sSuspensionTicks;

    friend class Application;
    friend struct GameEnginePrefsAccess;
};
