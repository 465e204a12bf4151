#include "engine/Platform.h"

#include "core/JobManager.h"
#include "engine/GameEngine.h"
#include "script/ScriptManager.h"
#include "script/vm/VmApi.h"

namespace {

// Before the engine start and after its shutdown: the base behaviour, and a termination that ends
// the engine when one exists.
class LeastPlatform final : public Platform {
public:
    void OnTerminate() override {
        if (GameEngine::Exists())
            GameEngine::ResetShutdown();
    }
};

// Made on first use and never destroyed, so it answers at any time of the process.
Platform& LeastPlatformObject() {
    static Platform* spLeast = new LeastPlatform();
    return *spLeast;
}

Platform* spPlatform = nullptr; // the installed object; null while the least one answers

constexpr const char* kLanguageNames[9] = {"english",  "french", "italian",        "german", "spanish",
                                           "japanese", "dutch",  "simple chinese", "korean"};

} // namespace

Platform::~Platform() { SetJobManager(nullptr); }

String Platform::GetSystemLanguageName() { return String(GetPlatformLanguageName(GetSystemLanguageIndex())); }

void Platform::GetAchievements(const Ptr<ScriptObject>& thread) {
    if (lua_State* L = GetScriptState())
        lua_pushnil(L);
}

void Platform::SetJobManager(JobManager* manager) {
    if (mpJobManager == manager)
        return;
    if (mpJobManager) {
        JobManager* installed = SetPlatformJobManager(nullptr);
        if (installed != mpJobManager)
            SetPlatformJobManager(installed);
        delete mpJobManager;
    }
    mpJobManager = manager;
    if (manager)
        SetPlatformJobManager(manager);
}

Platform& GetPlatform() { return spPlatform ? *spPlatform : LeastPlatformObject(); }

Platform* SetPlatform(Platform* platform) {
    Platform* previous = spPlatform;
    spPlatform = platform;
    return previous;
}

const char* GetPlatformLanguageName(int32_t index) {
    return index >= 1 && index <= 8 ? kLanguageNames[index] : kLanguageNames[0];
}
