#include "engine/EngineWiring.h"

#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/FrameClock.h"
#include "core/ServiceGroup.h"
#include "engine/Application.h"
#include "engine/GameEngine.h"
#include "engine/InputMapper.h"
#include "engine/PlatformInputMapper.h"
#include "engine/PlatformServices.h"
#include "engine/SaveGame.h"
#include "engine/SaveGameServices.h"
#include "resource/EngineServices.h"
#include "resource/FileSysBase.h"
#include "script/InputMapperServices.h"

namespace {

class EngineFolderServices final : public EngineServices {
public:
    int32_t GetFrameNumber() override { return Application::GetCacheFrameCounter(); }
    HandleBase* GetPreferences() override { return GameEngine::Exists() ? &GameEngine::GetPreferences() : nullptr; }
    bool SavePrefs(int32_t mode) override { return GameEngine::SavePrefs(); }
    bool HasCommandLine() override { return GameEngine::HasCommandLine(); }
    void ReleaseSpareMemory() override { PlatformServices::Get().ReleaseMoviePlayerMemory(); }
};

EngineFolderServices gEngineServices;

class EngineSaveGameServices final : public SaveGameServices {
public:
    void InitializeSaveGames() override { SaveGame::Initialize(); }
    bool ProcessPendingSaveGameLoad() override { return ::ProcessPendingSaveGameLoad(); }
    void ClearRuntimePropertySets(bool makePurgeable) override { ::ClearRuntimePropertySets(makePurgeable); }
};

EngineSaveGameServices gSaveGameServices;

class EngineInputMapperServices final : public InputMapperServices {
public:
    void ReleaseHandlerRefs() override { InputMapper::ReleaseAllHandlerRefs(); }
    void InitializePlatformInputMapper() override { PlatformInputMapper::Initialize(); }
    void DispatchEvents() override { InputMapper::DispatchEvents(); }
    void ShutdownAll() override { InputMapper::ShutdownAll(); }
};

EngineInputMapperServices gInputMapperServices;

} // namespace

void InstallEngineFolder() {
    EngineServices::Install(&gEngineServices);
    SaveGameServices::Install(&gSaveGameServices);
    // The engine start installs this folder again: a provider put in place before it (a test's
    // recorder) stays.
    if (!InputMapperServices::IsInstalled())
        InputMapperServices::Install(&gInputMapperServices);
    FileSysBase::SetFrameTimeSource(&FrameClock::GetTotalTime);
}

void ReportUninstalledServiceGroups() {
    const int32_t count = GetServiceGroupCount();
    for (int32_t i = 0; i < count; ++i) {
        const ServiceGroupRecord* group = GetServiceGroup(i);
        if (!group->mpIsInstalled())
            ConsoleReport(kConsoleLevelInfo, nullptr, "services: %s not installed (from %s/): least behaviour",
                          group->mpGroupName, group->mpProvider);
    }
}
