/*
 * Connects the engine to lower folders that cannot call it directly. Two stateless provider
 * objects forward each service call to the static functions of GameEngine, Application,
 * PlatformServices and InputMapper, so answers follow the engine's current state and not the state
 * at install time. A separate pass walks the registered service groups and reports those without a
 * provider.
 */
#include "engine/EngineWiring.h"

#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/ServiceGroup.h"
#include "engine/Application.h"
#include "engine/GameEngine.h"
#include "engine/InputMapper.h"
#include "engine/PlatformServices.h"
#include "meta/resource/EngineServices.h"
#include "script/EngineInputMapperServices.h"

namespace {

class EngineFolderServices final : public EngineServices {
public:
    int32_t GetFrameNumber() override { return Application::GetCacheFrameCounter(); }
    // Answers null without an engine, where GameEngine::GetPreferences would hand out its shared
    // empty lock; callers can thus tell the two cases apart.
    HandleBase* GetPreferences() override { return GameEngine::Exists() ? &GameEngine::GetPreferences() : nullptr; }
    // The mode has no influence here; every value leads to the same save.
    bool SavePrefs(int32_t mode) override { return GameEngine::SavePrefs(); }
    bool HasCommandLine() override { return GameEngine::HasCommandLine(); }
    void ReleaseSpareMemory() override { PlatformServices::Get().ReleaseMoviePlayerMemory(); }
};

// Installed by address, so the provider needs static lifetime.
EngineFolderServices gEngineServices;

class EngineInputMapperProvider final : public EngineInputMapperServices {
public:
    void ReleaseHandlerRefs() override { InputMapper::ReleaseAllHandlerRefs(); }
};

EngineInputMapperProvider gInputMapperServices;

} // namespace

void InstallEngineFolder() {
    EngineServices::Install(&gEngineServices);
    // The engine start installs this folder again: a provider put in place before it (a test's
    // recorder) stays.
    if (!EngineInputMapperServices::IsInstalled())
        EngineInputMapperServices::Install(&gInputMapperServices);
}

void ReportUninstalledServiceGroups() {
    const int32_t count = GetServiceGroupCount();
    for (int32_t i = 0; i < count; ++i) {
        const ServiceGroupRecord* group = GetServiceGroup(i);
        // An uninstalled group is only reported, at info level; the start goes on.
        if (!group->mpIsInstalled())
            ConsoleReport(kConsoleLevelInfo, nullptr, "services: %s not installed (from %s/): least behaviour",
                          group->mpGroupName, group->mpProvider);
    }
}
