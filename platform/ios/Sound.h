#pragma once
// A Sound plays one SoundData under the clock of one PlaybackController: made by its user (a script
// function, a chore, timed text), given data and controller and hung on the controller as object
// data; once per frame (SoundSystem::Update) it follows the controller's time, contribution, flags
// and end. It has no channel until an update whose volume and time allow a start, and loses it when
// the controller's time leaves it, its group is silent, the kit reports the end or a steal, or the
// controller ends (then for good: the data handle is cleared).
//
// Every sound is on one global list (creation order). Channel callbacks come only from the kit's
// update on the main thread; the release of a channel clears its callback and user data on every
// path, so a destroyed Sound never gets one.
#include "animation/AnimationValueInterface.h"
#include "core/ListNode.h"
#include "core/Ptr.h"
#include "core/TypeDescriptionFwd.h"
#include "platform/host/audiokit/AudioKit.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class PlaybackController;
class SoundData;

class Sound : public ListNode<Sound, 0> {
public:
    Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    ~Sound();

    void SetSoundData(const Handle<SoundData>& data);
    void SetController(PlaybackController* controller);
    void OnControllerStopped(PlaybackController* controller);
    // Releases the channel; for good: the data handle and tracks go.
    void Stop();
    void ApplyControllerSettings();
    void StartChannel();
    void ReleaseChannel();
    void Update();
    // Channel position in seconds (0 without a channel).
    float GetTime() const;
    // A negative or NaN time sets 0 ms; large values saturate.
    void SetTime(float seconds);
    void RequestRelease();
    // The "pan" and "pitch" tracks of the chore animation that made the sound (pan is held only).
    void SetTracks(AnimationValueInterfaceBase* pan, AnimationValueInterfaceBase* pitch);

    PlaybackController* GetController() const { return mpController; }
    const Handle<SoundData>& GetSoundDataHandle() const { return mhData; }
    const AudioKit::Channel& GetChannel() const { return mChannel; }
    bool HasChannel() const { return !mChannel.IsNull(); }
    float GetPitchFactor() const { return mPitch; }
    void SetPitchFactor(float pitch) { mPitch = pitch; }
    int32_t GetPlayId() const { return mPlayId; }
    int32_t GetStartCount() const { return mStartCount; }
    bool HasReachedEnd() const { return mbReachedEnd; }
    bool IsReleaseRequested() const { return mbReleaseRequested; }

    // The sound list (main thread) and its count.
    static Sound* GetFirst();
    static Sound* GetNext(Sound* sound);
    static int32_t GetCount();
    // Channel::SetPaused on every sound's channel.
    static void PauseAll(bool paused);
    // Releases every sound's channel (the kit shuts down next).
    static void ReleaseAllChannels();

    // The kit's channel callback (end, virtual voice), delivered in the kit's update.
    static AudioKit::Result OnChannelEvent(AudioKit::Channel channel, AudioKit::ChannelCallbackType type,
                                           int32_t datum1, int32_t datum2);

private:
    void DropData();
    // The loaded data, or null.
    SoundData* GetData() const;
    // The channel group of the controller's flags.
    AudioKit::ChannelGroup* GetGroup() const;
    float ComputeVolume() const;
    bool UpdateWithoutChannel(float volume, bool& paused);
    bool UpdateWithChannel(float volume, bool& paused);

    PlaybackController* mpController = nullptr;
    Handle<SoundData> mhData;
    AudioKit::Channel mChannel;
    float mPitch = 1.0f;
    int32_t mPlayId = -1;
    int32_t mStartCount = 0;
    bool mbReleaseRequested = false;
    bool mbReachedEnd = false;
    bool mbLooping = false;
    Ptr<AnimationValueInterfaceBase> mpPanTrack;
    Ptr<AnimationValueInterfaceBase> mpPitchTrack;
};

QV_DECLARE_TYPE_DESCRIPTION(Sound);
