// The engine start: every service in one fixed order. Steps that need an object from an earlier
// step find it there; a failed step returns at once and leaves the start-up marker "true" behind,
// so the next start runs in safe mode.
#include "core/ConsoleGuards.h"
#include "core/FastTempAllocator.h"
#include "core/FrameClock.h"
#include "core/Thread.h"
#include "core/ThreadPool_Default.h"
#include "core/Vector2.h"
#include "engine/EngineSeams.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/Platform.h"
#include "engine/PreferenceValues.h"
#include "engine/RenderDeviceInterface.h"
#include "engine/SoundSystemInterface.h"
#include "engine/detail/EngineStartHooks.h"
#include "meta/GameLogic.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/RegisterAllTypes.h"
#include "meta/ValueTypeReflection.h"
#include "resource/DirectoryZip.h"
#include "resource/FileSysBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjectCache.h"
#include "resource/QVArchive.h"
#include "script/ScriptHooks.h"
#include "script/ScriptManager.h"

#include <cstring>

namespace {

constexpr const char* kMarkerSection = "qvg";
constexpr const char* kMarkerKey = "initializationInProgress";
constexpr int32_t kFatalSoundSystem = 2;

bool IsDialogSystem20On() {
    auto enabled = GetEngineSeams().mpIsDialogSystem20Enabled;
    return enabled && enabled();
}

// A command line is run unless it is missing, exactly "Run " or shorter than two characters.
bool IsRunnableCommandLine(const char* line) {
    return line && std::strcmp(line, "Run ") != 0 && std::strlen(line) > 1;
}

} // namespace

bool GameEngine::StartUp(const char* commandLine, float* windowWidth, float* windowHeight, bool* windowed) {
    if (!Initialize(commandLine))
        return false;
    ScheduleStartupScript(String("_boot.lua"), false);
    CallEngineSeam(GetEngineSeams().mpHideActivityIndicator);
    sbStarted = true;
    const char* line = spEngine->mpCommandLine;
    if (IsRunnableCommandLine(line))
        ParseCommandLine(line, spEngine->mCommandResults);
    Vector2 size;
    PropertySet* prefs = GetPreferencesSet();
    if (prefs)
        prefs->GetKeyValue(Symbol("Window Size"), size, 1);
    if (windowWidth)
        *windowWidth = size.x;
    if (windowHeight)
        *windowHeight = size.y;
    bool isWindowed = false;
    if (windowed && prefs && prefs->GetKeyValue(Symbol("Windowed"), isWindowed, 1))
        *windowed = isWindowed;
    return true;
}

bool GameEngine::Initialize(const char* commandLine) {
    InitializeMainThread();
    FrameClock::Initialize();
    CallEngineSeam(GetEngineSeams().mpHttpGlobalInitialize);
    SetGameName("");
    SetFriendlyName("");
    FastTempAllocator::Acquire();
    FastTempAllocator::Release();
    if (spEngine)
        return true;
    spEngine = new GameEngine(commandLine);
    spEngine->mpFileSystem = new FileSysBase();
    spEngine->mpObjectCache = new ObjectCache();
    InstallEngineStartHooks();
    ThreadPool_Default::Create();
    CallEngineSeam(GetEngineSeams().mpResetDialogSystemVersion);
    SetEngineConsole(&spEngine->mConsole);
    CallEngineSeam(GetEngineSeams().mpOnConsoleCreated, spEngine->mConsole);
    CreatePreferencesSet();
    RegisterAllTypes();
    return InitializeServices() && InitializeGame();
}

// Steps 10 to 21: the platform, the marker and the folders up to the project folder.
bool GameEngine::InitializeServices() {
    EngineSeams& seams = GetEngineSeams();
    if (seams.mpCreatePlatform)
        SetPlatform(seams.mpCreatePlatform());
    if (seams.mpRenderDevice)
        seams.mpRenderDevice->InitLayout();
    CheckStartupMarker();
    SetStartupMarker("true");
    MountPlatformFolder();
    CallEngineSeam(seams.mpInitializePlatformInputMapper);
    MountUserFolder();
    CallEngineSeam(seams.mpCloudCreateFolders);
    if (!MountResourceFolders())
        return false;
    const String projectName(GetProjectName());
    SetBusy(true);
    SetBusy(false);
    LoadPreferenceFiles();
    CallEngineSeam(seams.mpCloudMountBootFileSystems, projectName);
    return MountProjectFolder();
}

// Steps 22 to 35: counters, preferences, game logic, window, sound, scripts and dialogs.
bool GameEngine::InitializeGame() {
    EngineSeams& seams = GetEngineSeams();
    CountLaunch();
    ApplyPreferences();
    CallEngineSeam(seams.mpInitAgentModuleTemplates);
    CallEngineSeam(seams.mpCreateDefaultCursor);
    CallEngineSeam(seams.mpInitializeSaveGames);
    RegisterCommandBuilders();
    GameLogic::Initialize();
    CreateGameWindow();
    if (!StartSound())
        return false;
    SetWindowRect();
    if (IsDialogSystem20On())
        CallEngineSeam(seams.mpInitializeDlgManager);
    ScriptManagerEngineStart();
    ScriptManagerStartHook();
    if (IsDialogSystem20On())
        CallEngineSeam(seams.mpInitializeDlgManager);
    else
        CallEngineSeam(seams.mpInitializeDialogManager);
    sbResetPending = false;
    SetStartupMarker("false");
    return true;
}

void GameEngine::CreatePreferencesSet() {
    PropertySet* set = new PropertySet();
    if (!set) {
        ConsoleReport(kConsoleLevelError, nullptr, "engine start: no memory for \"prefs.prop\"");
        return;
    }
    set->mPropertyFlags.Set(PropertySet::eNotSerializable);
    HandleObjectInfo* info =
        spEngine->mpObjectCache->AddObject(String("prefs.prop"), set, ::GetTypeDescription<PropertySet>());
    spEngine->mPreferences.SetObjectInfo(info);
    if (info)
        info->SetNonPurgable(true);
}

// Only the exact four characters "true" mean the previous start stopped half-way.
void GameEngine::CheckStartupMarker() {
    Platform* platform = GetPlatform();
    if (!platform)
        return;
    String value;
    if (platform->GetGlobalData(String(kMarkerSection), String(kMarkerKey), value) && value == "true")
        sbSafeMode = true;
}

void GameEngine::SetStartupMarker(const char* value) {
    if (Platform* platform = GetPlatform())
        platform->SetGlobalData(String(kMarkerSection), String(kMarkerKey), String(value));
}

void GameEngine::CountLaunch() {
    PropertySet* prefs = GetPreferencesSet();
    if (!prefs)
        return;
    int32_t launches = 0;
    ReadPreferenceNumber(*prefs, Symbol("Usage Launch Count"), launches);
    prefs->SetKeyValue(Symbol("Usage Launch Count"), launches + 1);
    Platform* platform = GetPlatform();
    prefs->SetKeyValue(Symbol("Usage OS"), platform ? platform->GetOsString() : String());
    prefs->SetKeyValue(Symbol("Usage CPU"), platform ? platform->GetCpuString() : String());
    prefs->SetKeyValue(Symbol("Usage GPU"), platform ? platform->GetGpuString() : String());
}

// After a reset the sound system runs on; the preference callbacks are run again instead.
bool GameEngine::StartSound() {
    if (sbResetPending) {
        if (PropertySet* prefs = GetPreferencesSet())
            prefs->CallAllCallbacks(nullptr);
        return true;
    }
    SoundSystemInterface* sound = GetEngineSeams().mpSoundSystem;
    if (!sound || sound->Initialize())
        return true;
    if (Platform* platform = GetPlatform())
        platform->ShowFatalError(kFatalSoundSystem);
    ConsoleReport(kConsoleLevelError, nullptr, "engine start: the sound system did not start");
    return false;
}

void GameEngine::SetWindowRect() {
    RenderDeviceInterface* device = GetEngineSeams().mpRenderDevice;
    if (!spGameWindow)
        return;
    int32_t width = 0;
    int32_t height = 0;
    if (device)
        device->GetWindowSize(width, height);
    Rect rect;
    spGameWindow->GetRect(rect);
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    spGameWindow->SetRect(rect);
}
