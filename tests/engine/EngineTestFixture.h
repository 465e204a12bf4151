/*
 * Runs a real engine through start, frames and shutdown inside one test process and shows what it
 * asked of its surroundings. SetUp clears the shared state, installs the service groups and writes
 * the default preferences, but leaves the engine stopped: a test calls Start and then Frame, which
 * moves the clock and ticks once. The fakes write their calls to EngineLog, so a test can check
 * order and number afterwards. The log, the platform's configuration and store, and the clock are
 * static and outlive a test object, so each test relies on SetUp to clear them.
 */
#pragma once
// A whole engine over temporary folders: a fake platform that records its calls (its settings store
// keeps values across starts), the wiring list of the game installed with recording stand-ins in
// place of the platform, renderer, scene, dialog, language, input and cloud groups, a null render
// device and sound system owned by the test, a virtual clock moved by hand, and the console lines
// kept. Home is <root>/pack/default/, the project folder <root>/pack/, the user folder <root>/user/.
#include "animation/AnimationWiring.h"
#include "animation/PlaybackController.h"
#include "core/AbsoluteClock.h"
#include "core/Callbacks/FunctionImpl.h"
#include "core/ConsoleBase.h"
#include "core/FrameClock.h"
#include "core/TextBuffer.h"
#include "dlg/DialogSystemVersion.h"
#include "dlg/DlgWiring.h"
#include "engine/LanguageServices.h"
#include "engine/NetServices.h"
#include "engine/PlatformServices.h"
#include "engine/Application.h"
#include "engine/AudioLevels.h"
#include "engine/GameEngine.h"
#include "engine/HardwareExit.h"
#include "engine/Platform.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/AnimationServices.h"
#include "meta/RegisterAllTypes.h"
#include "meta/SceneServices.h"
#include "platform/ios/SoundSystem.h"
#include "render/NullRenderDevice.h"
#include "meta/resource/DirectoryiPhone.h"
#include "engine/RenderServices.h"
#include "meta/resource/RenderMemoryServices.h"
#include "resource/TempTree.h"
#include "scene/RenderSceneServices.h"
#include "script/DialogServices.h"
#include "script/DlgServices.h"
#include "script_api/EngineFolders.h"
#include "tools/demo_builder/DemoBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Everything the fakes did, in order.
struct EngineLog {
    // A function-local static needs no definition in a source file, and the returned reference
    // lets a test clear the list midway, so that later counts cover only what follows.
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> sCalls;
        return sCalls;
    }
    static void Add(const std::string& call) { Calls().push_back(call); }
    // Compares whole entries, arguments included: after ShowFatalError(3) the entry is
    // "ShowFatalError 3", and a search for "ShowFatalError" alone finds nothing.
    static bool Has(const std::string& call) {
        return std::find(Calls().begin(), Calls().end(), call) != Calls().end();
    }
    static int32_t Count(const std::string& call) { return int32_t(std::count(Calls().begin(), Calls().end(), call)); }
    // Index of the first such call, -1 when none.
    static int32_t IndexOf(const std::string& call) {
        // Two indexes compared tell which call came first. An absent call gives -1, which is below
        // every real index, so check its presence as well.
        auto it = std::find(Calls().begin(), Calls().end(), call);
        return it == Calls().end() ? -1 : int32_t(it - Calls().begin());
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> sLines;
        return sLines;
    }
    // Matches any part of a line, unlike Has, so a test need not spell out the whole message.
    static bool HasLine(const std::string& fragment) {
        for (const std::string& line : Lines()) {
            if (line.find(fragment) != std::string::npos)
                return true;
        }
        return false;
    }
};

// The platform the engine start creates in these tests. Folders are device folders on the paths
// set in its configuration; an empty path gives no folder.
class FakePlatform final : public Platform {
public:
    // Read on every call and not copied into the platform, so a change made while the engine runs
    // shows in the next answer.
    struct Config {
        std::string mUser;
        std::string mHome;
        std::string mProject;
        std::string mExtra;
        std::string mLanguage = "english";
        bool mbRunningFromPack = true;
    };
    // Static because the engine creates the platform itself during its start, when a test has no
    // object to configure yet.
    static Config& Setup() {
        static Config sConfig;
        return sConfig;
    }
    // Kept outside the platform object, so the new FakePlatform of a second start finds what the
    // first one stored. Only SetUp empties it.
    static std::map<std::string, std::string>& Store() {
        static std::map<std::string, std::string> sStore;
        return sStore;
    }
    static std::vector<int32_t>& FatalErrors() {
        static std::vector<int32_t> sErrors;
        return sErrors;
    }
    // Makes a new object for each start. The caller gets the bare pointer; nothing in this fixture
    // deletes it.
    static Platform* Create() {
        EngineLog::Add("CreatePlatform");
        return new FakePlatform();
    }

    void SetUserStorageInUse(bool inUse) override { EngineLog::Add(inUse ? "StorageInUse on" : "StorageInUse off"); }
    // Logged before it is passed on, so whatever the engine logs in response comes after this
    // entry.
    void RequestReset() override {
        EngineLog::Add("RequestReset");
        GameEngine::RequestReset();
    }
    // Records the code and returns, so the calling engine code carries on and the test can look at
    // the code later.
    void ShowFatalError(int32_t code) override {
        EngineLog::Add("ShowFatalError " + std::to_string(code));
        FatalErrors().push_back(code);
    }
    String GetOsString() override {
        EngineLog::Add("GetOsString");
        return String("FakeOS 1");
    }
    String GetCpuString() override {
        EngineLog::Add("GetCpuString");
        return String("FakeCPU");
    }
    String GetGpuString() override {
        EngineLog::Add("GetGpuString");
        return String("FakeGPU");
    }
    String GetSystemLanguageName() override {
        EngineLog::Add("GetSystemLanguageName");
        return String(Setup().mLanguage.c_str());
    }
    bool IsRunningFromPack() override {
        EngineLog::Add("IsRunningFromPack");
        return Setup().mbRunningFromPack;
    }
    bool SetGlobalData(const String& section, const String& key, const String& value) override {
        // The log leaves the section out while the store keeps it: section "a", key "b", value "1"
        // logs "SetGlobalData b=1" and is stored under "a/b".
        EngineLog::Add("SetGlobalData " + std::string(key.c_str()) + "=" + value.c_str());
        Store()[std::string(section.c_str()) + "/" + key.c_str()] = value.c_str();
        return true;
    }
    bool GetGlobalData(const String& section, const String& key, String& value) override {
        EngineLog::Add("GetGlobalData " + std::string(key.c_str()));
        auto it = Store().find(std::string(section.c_str()) + "/" + key.c_str());
        // A missing key returns false and leaves the caller's value untouched, so a default put
        // there beforehand survives.
        if (it == Store().end())
            return false;
        value = it->second.c_str();
        return true;
    }
    FileSys_Directory* GetUserDirectory() override { return Open("GetUserDirectory", Setup().mUser, false, 4); }
    // The home folder is the one opened with the scan argument set.
    FileSys_Directory* GetPackDirectory() override { return Open("GetPackDirectory", Setup().mHome, true, 2); }
    FileSys_Directory* GetPackDirectoryRelative() override {
        return Open("GetPackDirectoryRelative", Setup().mProject, false, 0);
    }
    FileSys_Directory* GetPlatformDirectory() override {
        return Open("GetPlatformDirectory", Setup().mExtra, false, 0);
    }
    void OnPrefsSaved(PropertySet*) override { EngineLog::Add("OnPrefsSaved"); }
    void OnTerminate() override {
        EngineLog::Add("OnTerminate");
        GameEngine::ResetShutdown();
    }

private:
    // Logs before looking at the path, so a request shows up even when it yields no folder. The
    // caller receives a newly allocated folder or null.
    static FileSys_Directory* Open(const char* call, const std::string& path, bool scan, int32_t flags) {
        EngineLog::Add(call);
        // SetUp leaves mExtra empty, so GetPlatformDirectory gives null unless a test sets a path.
        if (path.empty())
            return nullptr;
        DirectoryiPhone* folder = new DirectoryiPhone();
        if (folder->Open(String(path.c_str()), scan, flags))
            return folder;
        // The caller is told only null and could not free the object, so a folder that fails to
        // open is deleted here.
        delete folder;
        return nullptr;
    }
};

// The recording render device: the null device with its calls logged.
class LoggingRenderDevice final : public RenderDeviceInterface {
public:
    void InitLayout() override { EngineLog::Add("Render InitLayout"); }
    // The count rises before the result is chosen, so failed attempts are included. Set mbFail
    // before Start to make the engine meet a device that refuses.
    bool Initialize(void*) override {
        EngineLog::Add("Render Initialize");
        ++mStartCount;
        return !mbFail;
    }
    void Shutdown() override { EngineLog::Add("Render Shutdown"); }
    // Differs from the 800,600 written to the window preferences, so a test can tell which of the
    // two sources a size came from.
    void GetWindowSize(int32_t& width, int32_t& height) override {
        width = 1024;
        height = 768;
    }
    // Counted and not logged, so clearing the log does not reset it; tests compare it with an
    // earlier reading.
    void Present() override { ++mPresentCount; }

    bool mbFail = false;
    int32_t mStartCount = 0;
    int32_t mPresentCount = 0;
};

class EngineTest : public ::testing::Test {
protected:
    // Ticks of the virtual clock in one second: 1.5 seconds are 1500000000 ticks.
    static constexpr uint64_t kNanoseconds = 1000000000ull;

    void SetUp() override {
        EngineLog::Calls().clear();
        EngineLog::Lines().clear();
        FakePlatform::Store().clear();
        FakePlatform::FatalErrors().clear();
        FakePlatform::Config& config = FakePlatform::Setup();
        // A fresh Config brings back the default language and pack setting that an earlier test
        // may have changed. It has to come before the paths, or it would wipe them.
        config = FakePlatform::Config();
        config.mUser = mTree.Path("user/");
        config.mHome = mTree.Path("pack/default/");
        config.mProject = mTree.Path("pack/");
        mTree.MakeFolder("user");
        mTree.MakeFolder("pack/default");
        // Begins at 1000 seconds, not zero, and is set before the tick source is installed, so no
        // reader sees the time left by the previous test.
        sNow = 1000 * kNanoseconds;
        AbsoluteClock::SetTickSource(&Now);
        ResetProcess();
        InstallServices();
        // The engine is still stopped when SetUp ends. A derived fixture can therefore swap a
        // service, or a test rewrite a preference file, before it calls Start.
        WriteDefaultPack();
    }

    void TearDown() override {
        // A test may have shut the engine down already. The shutdown comes before the groups are
        // uninstalled, because the engine can still call its services while it closes.
        if (GameEngine::Exists())
            GameEngine::Shutdown();
        UninstallAllServiceGroups();
        ResetProcess();
        // Comes last, so the shutdown and the resets above still run on the virtual clock.
        AbsoluteClock::SetTickSource(nullptr);
    }

    // Clears state that belongs to the process and not to one engine. It runs in both SetUp and
    // TearDown, so a test neither inherits such state nor leaves it behind.
    static void ResetProcess() {
        GameEngine::ResetProcessStateForTests();
        Application::ResetForTests();
        FrameClock::ResetForTests();
        AudioLevels::Reset();
        ResetDialogSystemVersion();
        // Each accessor returns a reference to a shared watcher; the array keeps addresses, so the
        // loop resets the shared objects and not copies.
        GameEngine::HardwareExit* watchers[] = {&GetHardwareExitReset(), &GetHardwareExitPower(),
                                                &GetHardwareExitChannel(), &GetHardwareExitDataScreen(),
                                                &GetHardwareExitManual()};
        for (GameEngine::HardwareExit* watcher : watchers)
            watcher->ResetForTests();
    }

    // The game's wiring list, then recorders in place of the groups the fixture watches.
    void InstallServices() {
        UninstallAllServiceGroups();
        // Must come before the installs below: run after them, the full list would put its own
        // groups back over the recorders.
        InstallEngineFolders();
        // These pointers are filled in before the groups are installed, because the getters
        // dereference them without a check.
        mPlatform.mpRender = &mRender;
        mPlatform.mpSound = &mSound;
        mRenderServices.mpDevice = &mRender;
        PlatformServices::Install(&mPlatform);
        RenderServices::Install(&mRenderServices);
        // The renderer's video memory and scene parts stay least: the engine draws on a logging device.
        RenderMemoryServices::Install(nullptr);
        RenderSceneServices::Install(nullptr);
        AnimationServices::Install(&mAnimation);
        SceneServices::Install(&mScenes);
        DialogServices::Install(&mDialogs);
        DlgServices::Install(&mDlg);
        LanguageServices::Install(&mLanguage);
        NetServices::Install(&mNet);
    }

    struct RecordingPlatform final : PlatformServices {
        LoggingRenderDevice* mpRender = nullptr;
        SoundSystem* mpSound = nullptr;
        // The listener is added as soon as the console is handed over, so lines written during the
        // rest of the start are kept too.
        void OnConsoleCreated(ConsoleBase& console) override { KeepConsoleLines(console); }
        Platform* CreatePlatform() override { return FakePlatform::Create(); }
        void LoadPlatformPrefs(Platform*) override { EngineLog::Add("LoadPlatformPrefs"); }
        void HideActivityIndicator() override { EngineLog::Add("HideActivityIndicator"); }
        SoundSystemInterface& GetSoundSystem() override { return *mpSound; }
    };
    struct RecordingRender final : RenderServices {
        // A pointer to the interface, so a derived fixture can aim it at another device between
        // this fixture's SetUp and Start.
        RenderDeviceInterface* mpDevice = nullptr;
        RenderDeviceInterface& GetRenderDevice() override { return *mpDevice; }
        void ShowSplashScreens() override { EngineLog::Add("Splash"); }
    };
    // The real playback controllers, with a frame update that tests may replace.
    struct RecordingAnimation final : AnimationFolderServices {
        // A plain function pointer: it takes a function or a lambda without captures, and must not
        // be null because it is called unchecked.
        void (*mpUpdateControllers)(float frameStep, float realStep) = &PlaybackController::UpdateAll;
        void UpdateControllers(float frameStep, float realStep) override { mpUpdateControllers(frameStep, realStep); }
    };
    struct RecordingScenes final : SceneServices {
        void InitAgentModuleTemplates() override { EngineLog::Add("ModuleTemplates"); }
        void CreateDefaultCursor() override { EngineLog::Add("DefaultCursor"); }
        void UpdateScenes() override { EngineLog::Add("UpdateScenes"); }
        void RemoveAllScenes() override { EngineLog::Add("RemoveAllScenes"); }
    };
    struct RecordingDialogs final : DialogServices {
        void InitializeDialogManager() override { EngineLog::Add("DialogManager Initialize"); }
    };
    // The real dialog-system switch, with the manager's start recorded.
    struct RecordingDlg final : DlgFolderServices {
        void InitializeDlgManager() override { EngineLog::Add("DlgManager Initialize"); }
    };
    struct RecordingLanguage final : LanguageServices {
        // The name is part of the entry, so a test looks for "LanguageDatabase english" and not
        // for the call alone.
        void SetCurrentLanguageDatabase(const String& name) override {
            EngineLog::Add("LanguageDatabase " + std::string(name.c_str()));
        }
    };
    struct RecordingNet final : NetServices {
        void CloudCreateFolders() override { EngineLog::Add("CloudCreateFolders"); }
        void CloudMountBootFileSystems(const String&) override { EngineLog::Add("CloudMountBoot"); }
        void CloudUpdate() override { EngineLog::Add("CloudUpdate"); }
    };

    // Property files from "key | type | value" lines.
    // (Types are registered first: a shutdown took the registry down.)
    void WriteProp(const std::string& relative, const std::string& source) {
        RegisterAllTypes();
        PropertySet set;
        std::string error;
        // A failed ASSERT leaves only this helper. The test is marked failed, but its caller
        // continues with the next line.
        ASSERT_TRUE(ParsePropertySource(source, set, error)) << error;
        // "pack/default/prefs_general.prop" has its last slash at index 12, so the folder made is
        // "pack/default". A name without a slash goes straight into the root.
        const size_t slash = relative.rfind('/');
        if (slash != std::string::npos)
            mTree.MakeFolder(relative.substr(0, slash));
        ASSERT_TRUE(WritePropertySetFile(set, mTree.Path(relative)));
    }

    void WriteDefaultPack() {
        WriteProp("pack/default/prefs_gamewindow.prop", "Window Size | Vector2 | 800,600\n");
        // The launch and shutdown counts begin at 0, so a test can read later values as the number
        // of starts and stops.
        WriteProp("pack/default/prefs_general.prop",
                  "Project Name | String | test\nUsage Launch Count | int | 0\nUsage Shutdown Count | int | 0\n");
        WriteProp("pack/default/prefs_language.prop", "Game Language | String | english\n");
    }

    bool Start() {
        // The outputs are preset to values no real window size has, so a test can see whether
        // StartUp wrote them.
        mbWindowed = false;
        mWidth = mHeight = -1.0f;
        return GameEngine::StartUp("", &mWidth, &mHeight, &mbWindowed);
    }

    // Adding 0.5 rounds to the nearest tick: 1/60 second becomes 16666667 ticks, where plain
    // truncation gives 16666666. Seconds must not be negative, since the sum is converted to an
    // unsigned number.
    static void Advance(double seconds) { sNow += uint64_t(seconds * double(kNanoseconds) + 0.5); }
    // The clock moves before the tick, so this tick is the one that sees the gap.
    static void Frame(double seconds = 1.0 / 60.0) {
        Advance(seconds);
        GameEngine::FrameTick();
    }

    // Needs an engine that has its preferences. The check is an EXPECT because gtest's ASSERT
    // cannot be used in a function that returns a value.
    PropertySet& Prefs() {
        PropertySet* prefs = GameEngine::GetPreferencesSet();
        EXPECT_NE(prefs, nullptr);
        return *prefs;
    }

    // The stored file in the user folder, read back through the engine's serialiser.
    bool ReadStored(PropertySet& set) {
        // Registering here lets a test read the file after the engine has shut down.
        RegisterAllTypes();
        return ReadPropertySetFile(mTree.Path("user/prefs.prop"), set);
    }

    // The type read is that of the fallback, so pass 0.0f for a float and 0 for an int. The
    // fallback comes back if GetKeyValue writes nothing.
    template <class T>
    static T Value(PropertySet& set, const char* key, T fallback) {
        T value = fallback;
        set.GetKeyValue(Symbol(key), value, 1);
        return value;
    }

    // Static, because the clock takes a plain function as its tick source.
    static uint64_t Now() { return sNow; }

    static void KeepConsoleLines(ConsoleBase& console) { console.GetListeners().Add(new FunctionImpl(&KeepLine)); }
    // Keeps its own copy of the text, so the lines can be read after the console is gone.
    static void KeepLine(const TextBuffer::Line& line) { EngineLog::Lines().push_back(line.GetText()); }

    // Declared first and so destroyed last: the temporary folders outlive the other members.
    TempTree mTree;
    LoggingRenderDevice mRender;
    SoundSystem mSound;
    RecordingPlatform mPlatform;
    RecordingRender mRenderServices;
    RecordingAnimation mAnimation;
    RecordingScenes mScenes;
    RecordingDialogs mDialogs;
    RecordingDlg mDlg;
    RecordingLanguage mLanguage;
    RecordingNet mNet;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    bool mbWindowed = false;
    static inline uint64_t sNow = 0;
};
