// The engine start: every service in one fixed order. Steps that need an object from an earlier
// step find it there; a failed step returns at once and leaves the start-up marker "true" behind,
// so the next start runs in safe mode.
#include "core/ConsoleGuards.h"
#include "core/FastTempAllocator.h"
#include "core/FrameClock.h"
#include "core/Thread.h"
#include "core/ThreadPool_Default.h"
#include "core/Vector2.h"
#include "script/DialogServices.h"
#include "script/DlgServices.h"
#include "engine/LanguageServices.h"
#include "engine/PlatformInputMapper.h"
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
#include "engine/EngineWiring.h"
#include "meta/GameLogic.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/RegisterAllTypes.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/DirectoryZip.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "meta/resource/QVArchive.h"
#include "script/ScriptManager.h"

#include <cstring>

namespace {

constexpr const char* kMarkerSection = "qvg";
constexpr const char* kMarkerKey = "initializationInProgress";
constexpr int32_t kFatalSoundSystem = 2;

bool IsDialogSystem20On() { return DlgServices::Get().IsDialogSystem20Enabled(); }

// A command line is run unless it is missing, exactly "Run " or shorter than two characters.
bool IsRunnableCommandLine(const char* line) { return line && std::strcmp(line, "Run ") != 0 && std::strlen(line) > 1; }

} // namespace

bool GameEngine::StartUp(const char* commandLine, float* windowWidth, float* windowHeight, bool* windowed) {
    if (!Initialize(commandLine))
        return false;
    ScheduleStartupScript(String("_boot.lua"), false);
    PlatformServices::Get().HideActivityIndicator();
    sbStarted = true;
    const char* line = spEngine->mpCommandLine;
    if (IsRunnableCommandLine(line))
        ParseCommandLine(line, spEngine->mCommandResults);
    Vector2 size;
    PropertySet* prefs = GetPreferencesSet();
    if (prefs)
        prefs->GetKeyValue(Symbol("Window Size"), size, true);
    if (windowWidth)
        *windowWidth = size.x;
    if (windowHeight)
        *windowHeight = size.y;
    bool isWindowed = false;
    if (windowed && prefs && prefs->GetKeyValue(Symbol("Windowed"), isWindowed, true))
        *windowed = isWindowed;
    return true;
}

bool GameEngine::Initialize(const char* commandLine) {
    InitializeMainThread();
    FrameClock::Initialize();
    NetServices::Get().HttpGlobalInitialize();
    SetGameName("");
    SetFriendlyName("");
    FastTempAllocator::Acquire();
    FastTempAllocator::Release();
    if (spEngine)
        return true;
    spEngine = new GameEngine(commandLine);
    spEngine->mpFileSystem = new FileSysBase();
    spEngine->mpObjectCache = new ObjectCache();
    InstallEngineFolder();
    ThreadPool_Default::Create();
    DlgServices::Get().ResetDialogSystemVersion();
    SetEngineConsole(&spEngine->mParts->mConsole);
    PlatformServices::Get().OnConsoleCreated(spEngine->mParts->mConsole);
    ReportUninstalledServiceGroups();
    CreatePreferencesSet();
    RegisterAllTypes();
    return InitializeServices() && InitializeGame();
}

// The platform, the start-up marker and the folders, the project folder last. False when the home
// or the project folder is missing.
bool GameEngine::InitializeServices() {
    SetPlatform(PlatformServices::Get().CreatePlatform());
    RenderServices::Get().GetRenderDevice().InitLayout();
    CheckStartupMarker();
    SetStartupMarker("true");
    MountPlatformFolder();
    PlatformInputMapper::Initialize();
    MountUserFolder();
    NetServices::Get().CloudCreateFolders();
    if (!MountResourceFolders())
        return false;
    const String projectName(GetProjectName());
    SetBusy(true);
    SetBusy(false);
    LoadPreferenceFiles();
    NetServices::Get().CloudMountBootFileSystems(projectName);
    return MountProjectFolder();
}

// Counters, preferences, game logic, window, sound, scripts and dialogs; the marker is cleared only
// when all of them started. False when the sound system does not start.
bool GameEngine::InitializeGame() {
    CountLaunch();
    ApplyPreferences();
    SceneServices::Get().InitAgentModuleTemplates();
    SceneServices::Get().CreateDefaultCursor();
    SaveGame::Initialize();
    RegisterCommandBuilders();
    GameLogic::Initialize();
    CreateGameWindow();
    if (!StartSound())
        return false;
    SetWindowRect();
    if (IsDialogSystem20On())
        DlgServices::Get().InitializeDlgManager();
    ScriptManagerEngineStart();
    ScriptManagerStartHook();
    if (IsDialogSystem20On())
        DlgServices::Get().InitializeDlgManager();
    else
        DialogServices::Get().InitializeDialogManager();
    LanguageServices::Get().LoadCurrentLanguageDatabase();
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
    String value;
    if (GetPlatform().GetGlobalData(String(kMarkerSection), String(kMarkerKey), value) && value == "true")
        sbSafeMode = true;
}

void GameEngine::SetStartupMarker(const char* value) {
    GetPlatform().SetGlobalData(String(kMarkerSection), String(kMarkerKey), String(value));
}

void GameEngine::CountLaunch() {
    PropertySet* prefs = GetPreferencesSet();
    if (!prefs)
        return;
    int32_t launches = 0;
    ReadPreferenceNumber(*prefs, Symbol("Usage Launch Count"), launches);
    prefs->SetKeyValue(Symbol("Usage Launch Count"), launches + 1);
    Platform& platform = GetPlatform();
    prefs->SetKeyValue(Symbol("Usage OS"), platform.GetOsString());
    prefs->SetKeyValue(Symbol("Usage CPU"), platform.GetCpuString());
    prefs->SetKeyValue(Symbol("Usage GPU"), platform.GetGpuString());
}

// A start while a reset is still pending leaves the sound system as it is and runs the preference
// callbacks again instead.
bool GameEngine::StartSound() {
    if (sbResetPending) {
        if (PropertySet* prefs = GetPreferencesSet())
            prefs->CallAllCallbacks(nullptr);
        return true;
    }
    if (PlatformServices::Get().GetSoundSystem().Initialize())
        return true;
    GetPlatform().ShowFatalError(kFatalSoundSystem);
    ConsoleReport(kConsoleLevelError, nullptr, "engine start: the sound system did not start");
    return false;
}

void GameEngine::SetWindowRect() {
    if (!spGameWindow)
        return;
    int32_t width = 0;
    int32_t height = 0;
    RenderServices::Get().GetRenderDevice().GetWindowSize(width, height);
    Rect rect;
    spGameWindow->GetRect(rect);
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    spGameWindow->SetRect(rect);
}
