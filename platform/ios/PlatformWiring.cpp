#include "platform/ios/PlatformWiring.h"

#include "engine/PlatformServices.h"
#include "platform/host/HostConsole.h"
#include "platform/ios/GameWindow_iPhone.h"
#include "platform/ios/MoviePlayer.h"
#include "platform/ios/PlatformPrefs.h"
#include "platform/ios/Platform_iPhone.h"
#include "platform/ios/SoundSystem.h"

namespace {

class PlatformFolderServices final : public PlatformServices {
public:
    void OnConsoleCreated(ConsoleBase& console) override { AttachHostConsoleListener(console); }
    Platform* CreatePlatform() override { return ::CreatePlatform(); }
    void DestroyPlatform(Platform* platform) override { ::DestroyPlatform(platform); }
    void LoadPlatformPrefs(Platform* platform) override { ::LoadPlatformPrefs(platform); }
    void ReleasePlatformPrefs() override { ::ReleasePlatformPrefs(); }
    GameWindow* CreateGameWindow() override { return new GameWindow_iPhone(); }
    SoundSystemInterface* GetSoundSystem() override { return &::GetSoundSystem(); }
    void UpdateMoviePlayers() override { MoviePlayer::UpdateAll(); }
    void SetMoviePlayersPaused(bool paused) override { MoviePlayer::OnSuspend(paused); }
    void CreateMoviePlayerForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) override {
        MoviePlayer::SetUpAgent(agent, moduleTemplate);
    }
    void ReleaseMoviePlayerMemory() override { MoviePlayer::ReleaseMemory(); }
};

PlatformFolderServices gPlatformServices;

} // namespace

void InstallPlatformFolder() { PlatformServices::Install(&gPlatformServices); }
