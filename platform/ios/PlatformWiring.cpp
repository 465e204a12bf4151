/*
 * Adapts the platform's free functions and classes to the service interfaces through which the
 * lower folders reach them. Three stateless objects, one for each interface, are registered by
 * InstallPlatformFolder, and their overrides forward to the window, preferences, sound, movie
 * player and gesture code. A missing object in the movie and sound providers is answered with
 * false, zero or no action rather than an error.
 */
#include "platform/ios/PlatformWiring.h"

#include "animation/PlaybackController.h"
#include "chore/PlatformMovieServices.h"
#include "engine/PlatformServices.h"
#include "language/PlatformSoundServices.h"
#include "meta/RegisteredTypes.h"
#include "platform/host/HostConsole.h"
#include "platform/host/HostInputTrace.h"
#include "platform/host/HostTouchBridge.h"
#include "platform/ios/ActivityIndicator.h"
#include "platform/ios/GameWindow_iPhone.h"
#include "platform/ios/MoviePlayer.h"
#include "platform/ios/PlatformPrefs.h"
#include "platform/ios/Platform_iPhone.h"
#include "platform/ios/Sound.h"
#include "platform/ios/SoundData.h"
#include "platform/ios/SoundSystem.h"
#include "scene/Agent.h"

namespace {

class PlatformFolderServices final : public PlatformServices {
public:
    void OnConsoleCreated(ConsoleBase& console) override { AttachHostConsoleListener(console); }
    // Without the leading :: the name would find this override rather than the global function,
    // and the call would recurse without end.
    Platform* CreatePlatform() override { return ::CreatePlatform(); }
    void DestroyPlatform(Platform* platform) override { ::DestroyPlatform(platform); }
    void LoadPlatformPrefs(Platform* platform) override { ::LoadPlatformPrefs(platform); }
    void ReleasePlatformPrefs() override { ::ReleasePlatformPrefs(); }
    GameWindow* CreateGameWindow() override { return new GameWindow_iPhone(); }
    SoundSystemInterface& GetSoundSystem() override { return ::GetSoundSystem(); }
    void HideActivityIndicator() override { ::HideActivityIndicator(); }
    // --trace-input: each event the input mapper accepts.
    void OnInputEventQueued(int32_t code, int32_t type, int32_t controller, float x, float y, Agent* agent) override {
        TraceHostInputEvent(code, type, controller, x, y, agent);
    }
    void UpdateMoviePlayers() override { MoviePlayer::UpdateAll(); }
    void SetMoviePlayersPaused(bool paused) override { MoviePlayer::OnSuspend(paused); }
    void CreateMoviePlayerForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) override {
        MoviePlayer::SetUpAgent(agent, moduleTemplate);
    }
    void ReleaseMoviePlayerMemory() override { MoviePlayer::ReleaseMemory(); }
    // Gesture messages carry the view's frame and one of its recognisers.
    void GetGestureLocation(intptr_t view, intptr_t recognizer, float& x, float& y) override {
        ::GetGestureLocation(GestureView(view), Recognizer(recognizer), &x, &y);
    }
    int32_t GetGestureTapCount(intptr_t view, intptr_t recognizer) override {
        return ::GetGestureTapCount(GestureView(view), Recognizer(recognizer));
    }
    int32_t GetGestureTouchCount(intptr_t view, intptr_t recognizer) override {
        return ::GetGestureTouchCount(GestureView(view), Recognizer(recognizer));
    }
    int32_t GetSwipeDirection(intptr_t view, intptr_t recognizer) override {
        return ::GetSwipeDirection(GestureView(view), Recognizer(recognizer));
    }

private:
    // This is only a cast: the message word is the address itself, so the frame or recogniser must
    // still exist when the query is made.
    static const HostViewFrame* GestureView(intptr_t word) { return reinterpret_cast<const HostViewFrame*>(word); }
    static const HostGestureRecognizer* Recognizer(intptr_t word) {
        return reinterpret_cast<const HostGestureRecognizer*>(word);
    }
};

// A chore's movie tracks drive the agent's movie player by the chore's root controller.
class PlatformMovieProvider final : public PlatformMovieServices {
public:
    // Finds the player through the agent's node, where it is held as object data. A null agent, an
    // agent without a node and a node without a player all give false, and the controller is then
    // left unused.
    bool SetMovieController(Agent* agent, PlaybackController* controller) override {
        Node* node = agent ? agent->GetNode() : nullptr;
        MoviePlayer* player = node ? node->GetObjData<MoviePlayer>(Symbol(), false) : nullptr;
        if (!player)
            return false;
        player->SetController(controller);
        return true;
    }
};

// Sound data and sounds for the folders below (footsteps).
class PlatformSoundProvider final : public PlatformSoundServices {
public:
    bool AddSoundToController(PlaybackController* controller, const Handle<SoundData>& data) override {
        // Both handle tests must pass: the handle has to be set and has to yield an object. On
        // false no Sound has been made.
        if (!controller || data.IsNull() || !data.Get())
            return false;
        auto* sound = new Sound();
        sound->SetController(controller);
        sound->SetSoundData(data);
        // Handed over last, once its controller and data are set. The Sound is not deleted here;
        // its pointer goes to the controller without a name.
        controller->AddAnonymousObjData<Sound>(sound);
        return true;
    }
    void PrepareSoundData(SoundData* data) override {
        if (data)
            data->CreateImplementation();
    }
    void ReleaseSoundData(SoundData* data) override {
        if (data)
            data->Unload();
    }
    float GetSoundDataLength(SoundData* data) override { return data ? data->GetLength() : 0.0f; }
    void SetSoundDataLoadMode(SoundData* data, int32_t mode) override {
        if (!data)
            return;
        // Both mode bits are cleared first so that one left by an earlier call does not linger:
        // going from eStream to eKeepSample ends with eKeepSample alone. Masking the mode keeps
        // its other bits from touching the data's remaining flags.
        data->ClearFlag(SoundData::eKeepSample | SoundData::eStream);
        data->SetFlag(mode & (SoundData::eKeepSample | SoundData::eStream));
    }
};

// Install receives plain addresses, so these objects have static storage and last until the
// process ends.
PlatformFolderServices gPlatformServices;
PlatformMovieProvider gMovieServices;
PlatformSoundProvider gSoundServices;

} // namespace

void InstallPlatformFolder() {
    PlatformServices::Install(&gPlatformServices);
    PlatformMovieServices::Install(&gMovieServices);
    PlatformSoundServices::Install(&gSoundServices);
    InstallPlatformFolderTypes();
}

void InstallPlatformFolderTypes() {
    InstallSoundTypes();
    SetExternalTypeGetter("MovieCaptureInfo", &TypeDescriptionGetter<MovieCaptureInfo>::Get);
}
