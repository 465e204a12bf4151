#pragma once
#include "core/Ptr.h"
#include "core/String.h"
#include "meta/resource/PlatformFolders.h"

#include <cstdint>

class JobManager;
class PropertySet;
class ScriptObject;

// What the device says about itself; callers preset the processor count to 1.
struct PlatformHardwareInfo {
    int32_t mProcessorCount = 1;
    String mModel;
    String mMachine;
    String mDeviceName;
};

// The engine's interface to the device. One object for the whole run (from the engine start's
// platform creation to the shutdown), reached through GetPlatform(); before and after it, the least
// platform answers. The bodies here are the base behaviour: empty operations, false / 0 / empty
// answers; the folders and their base behaviour come from PlatformFolders. A platform class
// overrides what its device offers.
class Platform : public PlatformFolders {
public:
    Platform() = default;
    ~Platform() override;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    virtual void GetHardwareInfo(PlatformHardwareInfo& out) {}
    virtual bool IsConnectedToInternet() { return false; }
    virtual void RequestSignIn(bool signIn, const Ptr<ScriptObject>& thread) {}
    virtual bool IsUserSignedIn() { return true; }
    // The engine's busy count went from 0 to 1 (true) or back to 0 (false).
    virtual void SetUserStorageInUse(bool inUse) {}
    virtual void OpenURL(const String& url) {}
    // Leads to the engine's reset-pending flag on platforms that can restart the engine.
    virtual void RequestReset() {}
    // Once per tick after the loop body (controller polling).
    virtual void Update() {}
    virtual String GetMachineID() { return String(); }
    virtual bool IsAgeRestricted() { return false; }
    virtual String GetRegion() { return String(); }
    virtual String GetUserID() { return String(); }
    virtual String GetBuildVersion() { return String(); }
    // Codes: 1 the render device, 2 the sound system, 3 the resource folders.
    virtual void ShowFatalError(int32_t code) {}
    // True forces the frame step to 0.
    virtual bool IsFrameTimeFrozen(float scaledStep, float timeScale, float epsilon) { return false; }
    virtual String GetOsString() { return String(); }
    virtual String GetCpuString() { return String(); }
    virtual String GetGpuString() { return String(); }
    // 0 English, 1 French, 2 Italian, 3 German, 4 Spanish, 5 Japanese, 6 Dutch, 7 Chinese, 8 Korean.
    virtual int32_t GetSystemLanguageIndex() { return 0; }
    // The language name of GetSystemLanguageIndex; "english" for 0 and any index outside 1..8.
    virtual String GetSystemLanguageName();
    virtual bool IsKeyDown(int32_t code) { return false; }
    // The settings store: text values by section and key.
    virtual bool SetGlobalData(const String& section, const String& key, const String& value) { return false; }
    virtual bool SetGlobalData(const String& section, const String& key, int32_t value) { return false; }
    // False, with value untouched, when the store has nothing.
    virtual bool GetGlobalData(const String& section, const String& key, String& value) { return false; }
    virtual void UnlockAchievement(const String& name) {}
    virtual void SetStat(const String& name, int32_t value) {}
    virtual void SetStat(const String& name, float value) {}
    virtual int32_t GetStatInt(const String& name) { return 0; }
    virtual float GetStatFloat(const String& name) { return 0.0f; }
    virtual void ResetStatsAndAchievements(bool achievementsToo) {}
    // Pushes nil on the script state's stack (nothing without a state).
    virtual void GetAchievements(const Ptr<ScriptObject>& thread);
    virtual void StartExternalPlatforms() {}
    virtual void OpenAchievementUI() {}
    virtual void SetUserContext(const String& context, const String& value) {}
    virtual bool BeginSaveLoad(int32_t kind) { return true; }
    virtual bool EndSaveLoad() { return true; }
    virtual void OnPrefsSaved(PropertySet* prefs) {}
    // The application ends: the platform's own shut-down, then the engine's (the least platform
    // shuts the engine down when it exists).
    virtual void OnTerminate() {}
    virtual void OnPlatformPrefsLoaded(PropertySet* prefs) {}

    // The asynchronous job manager, owned; the destructor deletes it (and uninstalls it).
    void SetJobManager(JobManager* manager);
    JobManager* GetJobManager() const { return mpJobManager; }

private:
    JobManager* mpJobManager = nullptr;
};

// The platform object; the least platform (the base behaviour) outside a running engine.
Platform& GetPlatform();
// Installs the engine's platform object (null puts the least one back). Answers the object
// installed before, null for the least one; the caller then owns it.
Platform* SetPlatform(Platform* platform);

// The language names by index (1..8); "english" for any other index.
const char* GetPlatformLanguageName(int32_t index);
