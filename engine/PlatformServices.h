#pragma once
#include "core/ServiceGroup.h"

#include <cstdint>

class Agent;
class ConsoleBase;
class GameWindow;
class Platform;
class PropertySet;
class SoundSystemInterface;
SoundSystemInterface& GetLeastSoundSystem();
template <class T>
class Handle;

// What the engine asks of the platform shell: the platform object and its preferences, the game
// window, the sound system and the movie players. Least behaviour: no platform object (the least
// platform answers), a plain game window, the least sound system, no movies. Main thread only.
class PlatformServices : public ServiceGroup<PlatformServices> {
public:
    static constexpr const char* kGroupName = "PlatformServices";
    static constexpr const char* kProvider = "platform";

    // The engine start made its console (the shell hangs its listeners on it).
    virtual void OnConsoleCreated(ConsoleBase& console) {}
    // The platform object with its job manager installed; null: the engine runs on the least one.
    virtual Platform* CreatePlatform() { return nullptr; }
    virtual void DestroyPlatform(Platform* platform);
    // Reads "prefs_platform.prop" (after the home folder is mounted) and keeps it by a handle that
    // the release lets go at shutdown.
    virtual void LoadPlatformPrefs(Platform* platform) {}
    virtual void ReleasePlatformPrefs() {}
    virtual GameWindow* CreateGameWindow();
    virtual void HideActivityIndicator() {}
    virtual void UpdateMoviePlayers() {}
    virtual void SetMoviePlayersPaused(bool paused) {}
    // The movie module set-up: nothing when the agent's set does not derive from the template.
    virtual void CreateMoviePlayerForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    // The object cache is about to free empty pool chunks.
    virtual void ReleaseMoviePlayerMemory() {}
    // The sound system; the least one (GetLeastSoundSystem) when the engine runs without sound.
    virtual SoundSystemInterface& GetSoundSystem() { return GetLeastSoundSystem(); }
    // What a gesture message's view and recogniser words say: the location as fractions of the view
    // (nothing written without either), the taps and touches the recogniser needs (0 without one) and
    // a swipe's direction (1 right, 2 left, 4 up, 8 down; anything else 1).
    virtual void GetGestureLocation(intptr_t view, intptr_t recognizer, float& x, float& y) {}
    virtual int32_t GetGestureTapCount(intptr_t view, intptr_t recognizer) { return 0; }
    virtual int32_t GetGestureTouchCount(intptr_t view, intptr_t recognizer) { return 0; }
    virtual int32_t GetSwipeDirection(intptr_t view, intptr_t recognizer) { return 1; }
    // An input event entered the queue (dropped events are not reported): the input trace.
    virtual void OnInputEventQueued(int32_t code, int32_t type, int32_t controller, float x, float y, Agent* agent) {}
};
