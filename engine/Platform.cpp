#include "engine/Platform.h"

#include "core/JobManager.h"
#include "script/ScriptManager.h"
#include "script/vm/VmApi.h"

namespace {

Platform* spPlatform = nullptr;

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

Platform* GetPlatform() { return spPlatform; }
void SetPlatform(Platform* platform) { spPlatform = platform; }

const char* GetPlatformLanguageName(int32_t index) {
    return index >= 1 && index <= 8 ? kLanguageNames[index] : kLanguageNames[0];
}
