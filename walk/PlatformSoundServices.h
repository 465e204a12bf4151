#pragma once
// What footsteps ask of the sound layer (platform folder): sound data by handle, and sounds
// that play under a playback controller. Least behaviour: no sound layer; nothing plays, lengths are
// 0. Sound data crosses opaquely. Main thread only.
#include "core/ServiceGroup.h"

#include <cstdint>

class PlaybackController;
class SoundData;
template <class T>
class Handle;

class PlatformSoundServices : public ServiceGroup<PlatformSoundServices> {
public:
    static constexpr const char* kGroupName = "PlatformSoundServices";
    static constexpr const char* kProvider = "platform";

    // Makes a sound that plays the data under the controller and hangs it on the controller as
    // anonymous object data, so it lives and dies with the controller. False when nothing was made
    // (no sound layer, or the handle has no object).
    virtual bool AddSoundToController(PlaybackController* controller, const Handle<SoundData>& data) { return false; }
    // Makes the data's implementation and opens it unless it is open already.
    virtual void PrepareSoundData(SoundData* data) {}
    // Unless a channel is being started on it: cancels a pending preparation and drops the opened data.
    virtual void ReleaseSoundData(SoundData* data) {}
    // The length in seconds; 0 when the data cannot be opened.
    virtual float GetSoundDataLength(SoundData* data) { return 0.0f; }
    // Load mode 1 keeps the whole sound resident; any other mode streams it.
    virtual void SetSoundDataLoadMode(SoundData* data, int32_t mode) {}
};
