/*
 * Starts, steers and gives up one kit channel per sound, following a controller's time, flags and
 * contribution. Update works out the volume, then takes one of two paths: without a channel it may
 * start one through StartChannel, with one it corrects position, pitch, volume and pause. A kit
 * answer of "not ready" ends the frame early and leaves the controller's time-jumped flag set, so
 * that the next frame tries again. Channel events only mark the sound, while ReleaseChannel does
 * the giving up. Stop has to run while controller and data are still held, because the release
 * reads both.
 */
#include "platform/ios/Sound.h"

#include "animation/PlaybackController.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/FrameClock.h"
#include "core/LinkedList.h"
#include "meta/ComputedValue.h"
#include "meta/TypeDescriptionBuilder.h"
#include "platform/ios/SoundData.h"
#include "platform/ios/SoundSystem.h"
#include "meta/resource/HandleObjectInfo.h"
#include "scene/Scene.h"

#include <cmath>
#include <mutex>

QV_TYPE_NAME(Sound, "Sound");

TypeDescription* TypeDescriptionGetter<Sound>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Sound> builder(sDescription);
    return builder.Get();
}

namespace {

using StopCallback = MethodOptimizedImpl<Sound, void(PlaybackController*)>;

LinkedList<Sound, 0> gSounds;
// Guards list insertion and removal, and also channel start, release and events, so an event
// cannot meet a half-released channel.
std::recursive_mutex gSoundListMutex;

constexpr uint32_t kPlayingInHierarchy = PlaybackController::eActiveInHierarchy;

// A kit answer that ends this frame's update of the sound.
bool NotReady(AudioKit::Result result) { return result == AudioKit::Result::eNotReady; }

// Milliseconds for the kit: negative or NaN gives 0, large values saturate.
uint32_t ToMilliseconds(float seconds) {
    // The negated test also catches NaN, for which every comparison is false.
    if (!(seconds > 0.0f))
        return 0;
    // Computed in double, since converting a value beyond the uint32_t range is undefined: 1.5 s
    // gives 1500, and 5,000,000 s saturates at 0xFFFFFFFF.
    const double ms = double(seconds) * 1000.0;
    return ms >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms);
}

} // namespace

Sound::Sound() {
    std::lock_guard<std::recursive_mutex> lock(gSoundListMutex);
    gSounds.PushBack(this);
}

Sound::~Sound() {
    // Comes first: it silences the channel's callback and still needs the controller's flags and
    // the data handle, which go below.
    Stop();
    {
        std::lock_guard<std::recursive_mutex> lock(gSoundListMutex);
        gSounds.Remove(this);
    }
    mpPanTrack = nullptr;
    mpPitchTrack = nullptr;
    DropData();
    if (PlaybackController* controller = mpController) {
        StopCallback same(this, &Sound::OnControllerStopped);
        controller->mEndCallbacks.Remove(&same);
        mpController = nullptr;
        --controller->mRefCount;
    }
}

Sound* Sound::GetFirst() { return gSounds.GetFirst(); }
Sound* Sound::GetNext(Sound* sound) { return LinkedList<Sound, 0>::GetNext(sound); }
int32_t Sound::GetCount() { return gSounds.GetCount(); }

void Sound::PauseAll(bool paused) {
    // Touches existing channels only. A later Update sets the pause state again from the
    // controller.
    for (Sound* sound = gSounds.GetFirst(); sound; sound = GetNext(sound)) {
        if (sound->HasChannel())
            sound->mChannel.SetPaused(paused);
    }
}

void Sound::ReleaseAllChannels() {
    // The sounds stay listed with their data and controller, so the walk remains valid and a later
    // Update may start them again.
    for (Sound* sound = gSounds.GetFirst(); sound; sound = GetNext(sound))
        sound->ReleaseChannel();
}

// Gives back the lock that SetSoundData took. The info must be fetched before the handle is
// cleared.
void Sound::DropData() {
    if (HandleObjectInfo* info = mhData.GetHandleObjectInfo())
        info->ModifyLockCount(-1);
    mhData.Clear();
}

SoundData* Sound::GetData() const { return mhData.IsNull() ? nullptr : mhData.Get(); }

void Sound::SetSoundData(const Handle<SoundData>& data) {
    DropData();
    mhData = data;
    if (HandleObjectInfo* info = mhData.GetHandleObjectInfo())
        info->ModifyLockCount(1);
    if (SoundData* loaded = GetData())
        loaded->QueueForPreparation();
}

void Sound::SetController(PlaybackController* controller) {
    // Counted before the old controller is let go, so that setting the same controller again does
    // not pass through a lower count.
    if (controller)
        ++controller->mRefCount;
    if (PlaybackController* old = mpController) {
        // A temporary callback with the same object and method stands for the one that was added
        // with new.
        StopCallback same(this, &Sound::OnControllerStopped);
        old->mEndCallbacks.Remove(&same);
        --old->mRefCount;
    }
    mpController = controller;
    if (!controller)
        return;
    controller->mEndCallbacks.Add(new StopCallback(this, &Sound::OnControllerStopped));
    ApplyControllerSettings();
}

void Sound::OnControllerStopped(PlaybackController* controller) {
    // Runs while mpController is still set: the voice flag decides whether the data is unloaded.
    Stop();
    PlaybackController* held = mpController;
    mpController = nullptr;
    if (held) {
        StopCallback same(this, &Sound::OnControllerStopped);
        held->mEndCallbacks.Remove(&same);
        --held->mRefCount;
    }
    (void)controller;
}

void Sound::Stop() {
    // Lowers the data's instance count, so the two checks on an unused sound below see the count
    // without this one.
    ReleaseChannel();
    if (SoundData* data = GetData()) {
        data->ReleaseKitSoundIfUnused();
        // Voice data goes completely once nobody plays it; other data keeps its implementation,
        // which can reopen the kit sound.
        if (mpController && (mpController->mFlags & PlaybackController::eVoice) && data->GetInstanceCount() == 0)
            data->Unload();
    }
    DropData();
    mpPanTrack = nullptr;
    mpPitchTrack = nullptr;
}

void Sound::SetTracks(AnimationValueInterfaceBase* pan, AnimationValueInterfaceBase* pitch) {
    mpPanTrack = pan;
    mpPitchTrack = pitch;
}

float Sound::GetTime() const {
    uint32_t milliseconds = 0;
    if (mChannel.IsNull() || mChannel.GetPosition(&milliseconds) != AudioKit::Result::eOk)
        return 0.0f;
    return float(milliseconds) / 1000.0f;
}

void Sound::SetTime(float seconds) {
    if (!mChannel.IsNull())
        mChannel.SetPosition(ToMilliseconds(seconds));
}

void Sound::RequestRelease() {
    GetData();
    mbReleaseRequested = true;
}

AudioKit::ChannelGroup* Sound::GetGroup() const {
    // The first matching flag wins: voice, then music, then ambient. No flag, or no controller,
    // gives the effects group.
    const uint32_t flags = mpController ? mpController->mFlags : 0;
    if (flags & PlaybackController::eVoice)
        return SoundSystem::GetGroup(SoundSystem::eGroupVoice);
    if (flags & PlaybackController::eMusic)
        return SoundSystem::GetGroup(SoundSystem::eGroupMusic);
    if (flags & PlaybackController::eAmbient)
        return SoundSystem::GetGroup(SoundSystem::eGroupAmbient);
    return SoundSystem::GetGroup(SoundSystem::eGroupSfx);
}

void Sound::ApplyControllerSettings() {
    SoundData* data = GetData();
    // Quietly does nothing until all parts exist, so data and controller may be set in either
    // order; StartChannel calls it again once there is a channel.
    if (!data || !mpController || mChannel.IsNull() || !data->IsKitSoundReady())
        return;
    data->CreateImplementation();
    // Remembered here because ReleaseChannel decides by it whether a tail may play out.
    mbLooping = (mpController->mFlags & PlaybackController::eLooping) != 0;
    mChannel.SetLoopCount(mbLooping ? -1 : 0);
    data->SetLooping(mbLooping);
    mChannel.SetChannelGroup(GetGroup());
}

void Sound::StartChannel() {
    std::lock_guard<std::recursive_mutex> lock(gSoundListMutex);
    SoundData* data = GetData();
    if (!data || !mpController)
        return;
    data->CreateImplementation();
    if (!data->IsKitSoundReady())
        return;
    if (!mChannel.IsNull()) {
        ApplyControllerSettings();
        return;
    }
    // Keeps a sound from starting twice. With a last id of -1 the first sound takes 0 and the data
    // remembers 0; 0 >= 0 then blocks a restart until ReleaseChannel puts the data back to -1.
    if (mPlayId >= 0 && data->GetLastStartedId() >= mPlayId)
        return;
    // A voice line that has started once and reached its end is not spoken again, even if the
    // controller's time still allows it.
    if ((mpController->mFlags & PlaybackController::eVoice) && mStartCount == 1 && mbReachedEnd)
        return;
    AudioKit::Sound* kitSound = data->GetKitSound();
    AudioKit::System* kit = SoundSystem::GetKit();
    if (!kitSound || !kit)
        return;
    if (mPlayId == -1)
        mPlayId = data->GetLastStartedId() + 1;
    // While this flag is set, Unload and the memory trim leave the data alone, so the kit sound
    // outlives the call below.
    data->SetFlag(SoundData::eStarting);
    data->SetLooping((mpController->mFlags & PlaybackController::eLooping) != 0);
    AudioKit::Channel channel;
    const AudioKit::Result result = kit->PlaySound(kitSound, true, &channel);
    data->ClearFlag(SoundData::eStarting);
    if (result != AudioKit::Result::eOk || channel.IsNull())
        return;
    // Set before the callback is installed, because OnChannelEvent ignores a channel that differs
    // from mChannel.
    mChannel = channel;
    ++mStartCount;
    data->AddInstance(this);
    data->SetLastStartedId(mPlayId);
    mChannel.SetUserData(this);
    mChannel.SetCallback(&Sound::OnChannelEvent);
    ApplyControllerSettings();
}

void Sound::ReleaseChannel() {
    std::lock_guard<std::recursive_mutex> lock(gSoundListMutex);
    mbReleaseRequested = false;
    if (mChannel.IsNull())
        return;
    // Cleared on every path, stolen and invalid handles too: the kit then drops this handle's
    // queued events.
    bool playing = false;
    // Asked before the callback and user data are cleared; the answer decides below whether there
    // is anything left to stop.
    const AudioKit::Result answer = mChannel.IsPlaying(&playing);
    mChannel.SetCallback(nullptr);
    mChannel.SetUserData(nullptr);
    SoundData* data = GetData();
    bool leftToEnd = true;
    if (answer == AudioKit::Result::eStolen || answer == AudioKit::Result::eInvalidHandle) {
        playing = false;
    } else if (playing) {
        const float position = GetTime();
        // A non-looping sound with under half a second left plays out instead of being cut. With a
        // length of 3.0 s, position 2.6 is left alone and position 2.4 is stopped.
        if (mbLooping || !data || data->GetLength() - position >= 0.5f) {
            mChannel.Stop();
            leftToEnd = false;
        }
    }
    // Frees the play id, so that this sound or another on the same data can start again. If a
    // later sound has started since, its id stays.
    if (data && data->GetLastStartedId() == mPlayId)
        data->SetLastStartedId(-1);
    // RemoveInstance unloads voice data when the last instance leaves, which would cut off the
    // tail; the starting flag makes that unload return at once.
    const bool protect = data && playing && leftToEnd;
    if (protect)
        data->SetFlag(SoundData::eStarting);
    if (data)
        data->RemoveInstance(this);
    if (protect)
        data->ClearFlag(SoundData::eStarting);
    mChannel = AudioKit::Channel();
}

AudioKit::Result Sound::OnChannelEvent(AudioKit::Channel channel, AudioKit::ChannelCallbackType type, int32_t datum1,
                                       int32_t) {
    std::lock_guard<std::recursive_mutex> lock(gSoundListMutex);
    // The channel's user data is its sound; a released channel has none (ReleaseChannel clears it
    // on every path), so a destroyed sound is never reached.
    void* user = nullptr;
    channel.GetUserData(&user);
    auto* sound = static_cast<Sound*>(user);
    // An event from a channel the sound has already replaced is dropped.
    if (!sound || !(sound->mChannel == channel))
        return AudioKit::Result::eOk;
    if (type == AudioKit::ChannelCallbackType::eEnd) {
        sound->mbReachedEnd = true;
        // Only sets a flag: the channel is not released from inside the kit's own callback.
        sound->RequestRelease();
    } else if (type == AudioKit::ChannelCallbackType::eVirtualVoice && datum1 == 1) {
        sound->RequestRelease();
    }
    return AudioKit::Result::eOk;
}

// Needs a controller. The result is either 0 or at least 0.01.
float Sound::ComputeVolume() const {
    const float contribution = mpController->GetEffectiveContribution();
    float volume = contribution;
    // A voice is not faded by its contribution: 0.3 plays at 1.0, unless the sound system respects
    // voice contribution.
    if ((mpController->mFlags & PlaybackController::eVoice) && contribution > 1e-7f &&
        !SoundSystem::IsRespectingVoiceContribution())
        volume = 1.0f;
    float timeScale = FrameClock::GetTimeScale();
    if (Scene* scene = mpController->GetScene())
        timeScale *= scene->GetTimeScale();
    // The global and scene time scales multiply, so 0.1 times 0.05 gives 0.005 and mutes the
    // sound.
    if (timeScale < 0.01f)
        volume = 0.0f;
    if (volume < 0.01f)
        volume = 0.0f;
    return volume;
}

// Answers false when the update ends here (the time-set flag stays).
bool Sound::UpdateWithoutChannel(float volume, bool& paused) {
    const uint32_t flags = mpController->mFlags;
    const bool freeRunning = (flags & PlaybackController::eTimeSyncDisabled) != 0;
    if (volume < 1e-6f)
        return false;
    const float t = mpController->GetDrivingTime();
    SoundData* data = GetData();
    const float length = data ? data->GetLength() : 0.0f;
    if (length == 0.0f)
        return false;
    // No start this close to the end: a 4 s sound has its limit at 3.5 s, a 0.8 s sound at 0.68 s.
    const float endLimit = length > 1.0f ? length - 0.5f : length * 0.85f;
    if ((t < 0.001f || t > endLimit) && !freeRunning) {
        paused = true;
        return true; // nothing starts; the flag is cleared
    }
    StartChannel();
    if (mChannel.IsNull())
        return false;
    // Without a jump the channel begins at its start, and UpdateWithChannel corrects a larger
    // drift later.
    if ((flags & PlaybackController::eTimeJumped) || (!freeRunning && t >= endLimit)) {
        // The channel is kept on "not ready", so the next frame retries through UpdateWithChannel.
        if (NotReady(mChannel.SetPosition(ToMilliseconds(t))))
            return false;
    }
    if (NotReady(mChannel.SetVolume(volume)))
        return false;
    paused = !(flags & kPlayingInHierarchy);
    mChannel.SetPaused(paused);
    return true;
}

bool Sound::UpdateWithChannel(float volume, bool& paused) {
    SoundData* data = GetData();
    if (!data || !data->IsKitSoundReady())
        return false;
    const float t = mpController->GetDrivingTime();
    const bool looping = (mpController->mFlags & PlaybackController::eLooping) != 0;
    // A looping time just below its wrap is no end: releasing there would restart the loop.
    if (t < 0.0f || (!looping && t > data->GetLength() - 0.001f)) {
        ReleaseChannel();
        return false;
    }
    ApplyControllerSettings();
    const uint32_t flags = mpController->mFlags;
    // A jump handles position and volume only; the pause state follows in the next frame, when the
    // flag is gone.
    if (flags & PlaybackController::eTimeJumped) {
        if (!(flags & PlaybackController::eTimeSyncDisabled) && NotReady(mChannel.SetPosition(ToMilliseconds(t))))
            return false;
        if (NotReady(mChannel.SetVolume(volume)))
            return false;
        return true;
    }
    Ptr<PlaybackController> root = mpController->GetRoot();
    if (!(flags & kPlayingInHierarchy) || (root && (root->mFlags & PlaybackController::ePaused))) {
        paused = true;
    } else {
        const float position = GetTime();
        const float length = data->GetLength();
        float frequency = float(AudioKit::kOutputRate);
        if (AudioKit::Sound* kitSound = data->GetKitSound())
            kitSound->GetDefaults(&frequency);
        if (mpPitchTrack) {
            ComputedValue<float> value;
            mpPitchTrack->ComputeValue(&value, mpController, nullptr, t);
            // Blends from the stored factor: 1.0 with track value 1.5 and contribution 0.5 gives
            // 1.25, plus the additive part.
            mPitch = mPitch + value.mContribution * (value.mValue - mPitch) + value.mAdditiveValue;
        }
        mChannel.SetFrequency(frequency * mPitch);
        if (volume >= 0.001f) {
            if (NotReady(mChannel.SetVolume(volume)))
                return false;
        } else {
            // Leaves mChannel null, hence the null checks further down.
            ReleaseChannel();
        }
        const bool unpitched = mPitch >= 0.999999f && mPitch <= 1.000001f;
        const bool synced = !(flags & (PlaybackController::eVoice | PlaybackController::eTimeSyncDisabled));
        // Seeks only for a drift above 0.5 s: time 3.0 against position 2.4 seeks to 3000 ms. A
        // pitched channel runs at another speed by intent and is left alone. For a 10 s loop,
        // position 9.8 against time 0.1 is just the wrap, not a drift.
        if (!mChannel.IsNull() && unpitched && synced && volume > 0.0f && std::fabs(t - position) > 0.5f &&
            (!looping || (std::fabs(position - length) > 0.5f && t > 0.5f))) {
            if (NotReady(mChannel.SetPosition(ToMilliseconds(t))))
                return false;
        }
        paused = false;
    }
    if (!mChannel.IsNull())
        mChannel.SetPaused(paused);
    return true;
}

void Sound::Update() {
    if (!mpController || !GetData())
        return;
    // A free-running sound that has ended would otherwise start over, since no time limit holds it
    // back.
    if ((mpController->mFlags & PlaybackController::eTimeSyncDisabled) && mbReachedEnd)
        return;
    float groupVolume = 1.0f;
    if (AudioKit::ChannelGroup* group = GetGroup())
        group->GetVolume(&groupVolume);
    if (groupVolume == 0.0f) {
        ReleaseChannel();
        return;
    }
    const float volume = ComputeVolume();
    bool paused = false;
    const bool finished = mChannel.IsNull() ? UpdateWithoutChannel(volume, paused) : UpdateWithChannel(volume, paused);
    // Cleared only after a completed update, so an unfinished seek is repeated.
    if (finished && mpController)
        mpController->mFlags &= ~PlaybackController::eTimeJumped;
}
