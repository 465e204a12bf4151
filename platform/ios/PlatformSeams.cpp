/*
 * Connects the engine to the iOS implementations: creation, destruction and preference work are
 * stored as function pointers for later calls, while the sound system is fetched during
 * installation and stored as an object address.
 */
#include "platform/ios/PlatformSeams.h"

#include "engine/EngineSeams.h"
#include "platform/ios/GameWindow_iPhone.h"
#include "platform/ios/PlatformPrefs.h"
#include "platform/ios/Platform_iPhone.h"
#include "platform/ios/SoundSystem.h"

namespace {
GameWindow* CreateGameWindow() { return new GameWindow_iPhone(); }
} // namespace

void InstallPlatformSeams() {
    EngineSeams& seams = GetEngineSeams();
    seams.mpCreatePlatform = &CreatePlatform;
    seams.mpDestroyPlatform = &DestroyPlatform;
    seams.mpLoadPlatformPrefs = &LoadPlatformPrefs;
    seams.mpReleasePlatformPrefs = &ReleasePlatformPrefs;
    seams.mpCreateGameWindow = &CreateGameWindow;
    seams.mpSoundSystem = &GetSoundSystem();
}
