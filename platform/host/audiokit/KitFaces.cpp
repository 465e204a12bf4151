// The public faces of channels, groups and sounds: each call takes the system's lock.
#include "platform/host/audiokit/AudioKit_local.h"

#include <cmath>
#include <cstdio>

namespace AudioKit {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

GroupImpl* GroupOf(const ChannelGroup* group) { return static_cast<GroupImpl*>(group->mImpl); }
SoundImpl* SoundOf(const Sound* sound) { return static_cast<SoundImpl*>(sound->mImpl); }

} // namespace

// The body of a channel call: `slot` is the live play, else the call answers stolen or invalid.
#define KIT_CHANNEL(readyHook)                                                                                         \
    if (!mSystem)                                                                                                      \
        return Result::eInvalidHandle;                                                                                 \
    SystemImpl& impl = *mSystem->mImpl;                                                                                \
    Lock lock(impl.mMutex);                                                                                            \
    Result found;                                                                                                      \
    Slot* slot = impl.Find(mId, &found);                                                                               \
    if (!slot)                                                                                                         \
        return found;                                                                                                  \
    if ((readyHook) && impl.mbNotReadyHook)                                                                            \
        return Result::eNotReady;

// A paused play counts as playing: only the handle's life is tested. The answer is set to false
// first, so an early return inside the macro leaves it false.
Result Channel::IsPlaying(bool* playing) const {
    *playing = false;
    KIT_CHANNEL(false)
    *playing = true;
    return Result::eOk;
}

Result Channel::Stop() const {
    if (!mSystem)
        return Result::eInvalidHandle;
    SystemImpl& impl = *mSystem->mImpl;
    Lock lock(impl.mMutex);
    // Comes before the lookup because a play that has already ended may still have events waiting,
    // and after Stop none of them may arrive.
    impl.DropEvents(mId);
    Result found;
    if (!impl.Find(mId, &found))
        return found;
    // The low 8 bits of the id are the slot and the rest its generation: 0x305 is slot 5,
    // generation 3. Passing false asks for no end event.
    impl.EndSlot(static_cast<int32_t>(SlotOf(mId)), false);
    return Result::eOk;
}

// Changes only the channel's own flag; the flag of its group is kept apart and is not touched.
Result Channel::SetPaused(bool paused) const {
    KIT_CHANNEL(false)
    slot->mbPaused = paused;
    return Result::eOk;
}

Result Channel::GetPaused(bool* paused) const {
    KIT_CHANNEL(false)
    *paused = slot->mbPaused;
    return Result::eOk;
}

Result Channel::SetVolume(float volume) const {
    KIT_CHANNEL(true)
    slot->mVolume = std::isfinite(volume) ? volume : 0.0f;
    return Result::eOk;
}

Result Channel::GetVolume(float* volume) const {
    KIT_CHANNEL(false)
    *volume = slot->mVolume;
    return Result::eOk;
}

Result Channel::SetFrequency(float frequency) const {
    KIT_CHANNEL(false)
    const float most = static_cast<float>(kOutputRate) * 64.0f;
    // The test is written negated so that NaN, which fails every comparison, becomes 0 along with
    // zero and negative values. Infinity ends at the upper limit.
    slot->mFrequency = !(frequency > 0.0f) ? 0.0f : frequency > most ? most : frequency;
    return Result::eOk;
}

Result Channel::GetFrequency(float* frequency) const {
    KIT_CHANNEL(false)
    *frequency = slot->mFrequency;
    return Result::eOk;
}

Result Channel::SetPosition(uint32_t milliseconds) const {
    KIT_CHANNEL(true)
    SoundImpl* sound = slot->mpSound;
    // Multiplied in 64 bits before dividing: 1500 ms at 22050 Hz is frame 33075. In 32 bits the
    // product would overflow after about 97 seconds at 44100 Hz.
    uint64_t frame = static_cast<uint64_t>(milliseconds) * static_cast<uint64_t>(sound->mRate) / 1000;
    if (frame > sound->mLength)
        frame = sound->mLength;
    // The whole frame goes in the upper 32 bits, and the fraction below starts at 0.
    slot->mPosition = frame << 32;
    if (sound->mbStream)
        sound->mbStreamFailed = false;
    return Result::eOk;
}

// Rounds down, as SetPosition does, so a value may not come back the same: 1 ms at 22050 Hz is
// stored as frame 22, which reads as 0 ms.
Result Channel::GetPosition(uint32_t* milliseconds) const {
    *milliseconds = 0;
    KIT_CHANNEL(true)
    uint64_t frame = slot->mPosition >> 32;
    *milliseconds = static_cast<uint32_t>(frame * 1000 / static_cast<uint64_t>(slot->mpSound->mRate));
    return Result::eOk;
}

Result Channel::GetPositionSamples(uint64_t* sourceFrames) const {
    *sourceFrames = 0;
    KIT_CHANNEL(false)
    *sourceFrames = slot->mPosition >> 32;
    return Result::eOk;
}

Result Channel::SetChannelGroup(ChannelGroup* group) const {
    KIT_CHANNEL(false)
    slot->mpGroup = group ? GroupOf(group) : impl.mGroups[0];
    return Result::eOk;
}

Result Channel::GetChannelGroup(ChannelGroup** group) const {
    *group = nullptr;
    KIT_CHANNEL(false)
    *group = &slot->mpGroup->mFace;
    return Result::eOk;
}

Result Channel::SetLoopCount(int32_t count) const {
    KIT_CHANNEL(false)
    slot->mLoopCount = count < -1 ? -1 : count;
    return Result::eOk;
}

// Written without the macro because clearing the callback must drop waiting events even when the
// play is gone. A new callback is set on the slot only; events already queued keep the one they
// carry.
Result Channel::SetCallback(ChannelCallback callback) const {
    if (!mSystem)
        return Result::eInvalidHandle;
    SystemImpl& impl = *mSystem->mImpl;
    Lock lock(impl.mMutex);
    if (!callback)
        impl.DropEvents(mId); // whatever became of the play, nothing more is delivered for it
    Result found;
    Slot* slot = impl.Find(mId, &found);
    if (!slot)
        return found;
    slot->mCallback = callback;
    return Result::eOk;
}

// Waiting events carry their own copy of the user pointer, so it is replaced there as well as in
// the slot. This happens before the lookup: for a play that has ended the events still change,
// though the call answers with the lookup's error.
Result Channel::SetUserData(void* user) const {
    if (!mSystem)
        return Result::eInvalidHandle;
    SystemImpl& impl = *mSystem->mImpl;
    Lock lock(impl.mMutex);
    for (Event& event : impl.mEvents)
        if (event.mChannelId == mId)
            event.mpUser = user;
    // Starts at mDeliverNext, leaving alone the entries of the batch before it.
    for (size_t i = impl.mDeliverNext; i < impl.mDelivering.size(); ++i)
        if (impl.mDelivering[i].mChannelId == mId)
            impl.mDelivering[i].mpUser = user;
    // GetUserData answers from this copy during the delivery, so the callback sees its own change
    // at once.
    if (impl.mbDelivering && impl.mDeliveringId == mId)
        impl.mpDeliveringUser = user;
    Result found;
    Slot* slot = impl.Find(mId, &found);
    if (!slot)
        return found;
    slot->mpUser = user;
    return Result::eOk;
}

Result Channel::GetUserData(void** user) const {
    *user = nullptr;
    if (!mSystem)
        return Result::eInvalidHandle;
    SystemImpl& impl = *mSystem->mImpl;
    Lock lock(impl.mMutex);
    // Asked before the slot, since the lookup would fail for a play that ended before its event
    // was delivered.
    if (impl.mbDelivering && impl.mDeliveringId == mId) {
        *user = impl.mpDeliveringUser; // the play being reported may have ended already
        return Result::eOk;
    }
    Result found;
    Slot* slot = impl.Find(mId, &found);
    if (!slot)
        return found;
    *user = slot->mpUser;
    return Result::eOk;
}

Result Channel::GetCurrentSound(Sound** sound) const {
    *sound = nullptr;
    KIT_CHANNEL(false)
    *sound = &slot->mpSound->mFace;
    return Result::eOk;
}

#undef KIT_CHANNEL

// Only stores the value; slots and child groups keep their own volumes, so no other level is lost
// by changing this one.
Result ChannelGroup::SetVolume(float volume) {
    GroupImpl* group = GroupOf(this);
    Lock lock(group->mpSystem->mMutex);
    group->mVolume = std::isfinite(volume) ? volume : 0.0f;
    return Result::eOk;
}

Result ChannelGroup::GetVolume(float* volume) const {
    GroupImpl* group = GroupOf(this);
    Lock lock(group->mpSystem->mMutex);
    *volume = group->mVolume;
    return Result::eOk;
}

Result ChannelGroup::SetPaused(bool paused) {
    GroupImpl* group = GroupOf(this);
    Lock lock(group->mpSystem->mMutex);
    group->mbPaused = paused;
    return Result::eOk;
}

Result ChannelGroup::GetPaused(bool* paused) const {
    GroupImpl* group = GroupOf(this);
    Lock lock(group->mpSystem->mMutex);
    *paused = group->mbPaused;
    return Result::eOk;
}

// Links point only upwards, so moving a group means changing its one parent pointer; a former
// parent has no list to correct.
Result ChannelGroup::AddGroup(ChannelGroup* child) {
    GroupImpl* parent = GroupOf(this);
    Lock lock(parent->mpSystem->mMutex);
    if (!child)
        return Result::eInvalidHandle;
    GroupImpl* moved = GroupOf(child);
    // The walk starts at the parent itself, so a group cannot be added to itself either. If music
    // holds drums, adding music to drums walks from drums up to music and is refused.
    for (GroupImpl* up = parent; up; up = up->mpParent)
        if (up == moved)
            return Result::eInvalidHandle; // no cycles; the master has no parent
    moved->mpParent = parent;
    return Result::eOk;
}

Result ChannelGroup::GetName(char* name, int32_t size) const {
    if (size > 0)
        std::snprintf(name, static_cast<size_t>(size), "%s", GroupOf(this)->mName);
    return Result::eOk;
}

// Everything that points at the group is moved to the master before the memory goes. Children of a
// nested group also go to the master, not to the group's own parent.
Result ChannelGroup::Release() {
    GroupImpl* group = GroupOf(this);
    SystemImpl& impl = *group->mpSystem;
    {
        Lock lock(impl.mMutex);
        if (group == impl.mGroups[0])
            return Result::eInvalidHandle;
        GroupImpl* master = impl.mGroups[0];
        for (GroupImpl* other : impl.mGroups)
            if (other->mpParent == group)
                other->mpParent = master;
        // Slots are repointed whether active or not, so none keeps a pointer to the freed group.
        for (Slot& slot : impl.mSlots)
            if (slot.mpGroup == group)
                slot.mpGroup = master;
        for (size_t i = 0; i < impl.mGroups.size(); ++i)
            if (impl.mGroups[i] == group)
                impl.mGroups.erase(impl.mGroups.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // This destroys the face the call was made on, so nothing of the group may be used afterwards.
    KitDelete(group);
    return Result::eOk;
}

// The open is cancelled first, then the plays are ended, then the sound leaves the list, and only
// then is it destroyed. In another order the worker or a slot could still hold a pointer to freed
// memory.
Result Sound::Release() {
    SoundImpl* sound = SoundOf(this);
    SystemImpl& impl = *sound->mpSystem->mImpl;
    impl.CancelOpen(sound); // outside the lock: the worker takes it to publish the open
    {
        Lock lock(impl.mMutex);
        for (int32_t i = 0; i < kMaxChannels; ++i) {
            Slot& slot = impl.mSlots[i];
            if (slot.mbActive && slot.mpSound == sound) {
                // The id is made from the slot's generation while the play is still live, before
                // EndSlot changes the slot.
                impl.DropEvents(MakeId(static_cast<uint32_t>(i), slot.mGeneration));
                impl.EndSlot(i, false);
            }
        }
        for (size_t i = 0; i < impl.mSounds.size(); ++i)
            if (impl.mSounds[i] == sound)
                impl.mSounds.erase(impl.mSounds.begin() + static_cast<std::ptrdiff_t>(i));
    }
    impl.DestroySound(sound);
    return Result::eOk;
}

// Only a stream can answer ePlaying; a ready sample stays eReady however many channels play it.
// The lock is taken only for a ready stream, so polling a sound that is still opening does not
// wait for it.
Result Sound::GetOpenState(OpenState* state) const {
    SoundImpl* sound = SoundOf(this);
    OpenState now = sound->mState.load(std::memory_order_acquire);
    if (now == OpenState::eReady && sound->mbStream) {
        Lock lock(sound->mpSystem->mImpl->mMutex);
        if (sound->mStreamSlot >= 0)
            now = OpenState::ePlaying;
    }
    *state = now;
    return Result::eOk;
}

namespace {

// The getters below call this before reading the format, which the open fills in on the worker's
// thread. A failed open answers with its own result, so the caller learns the reason from any of
// them.
Result Ready(const SoundImpl* sound) {
    OpenState state = sound->mState.load(std::memory_order_acquire);
    if (state == OpenState::eOpening)
        return Result::eNotReady;
    return state == OpenState::eError ? sound->mOpenResult : Result::eOk;
}

} // namespace

Result Sound::GetLength(uint32_t* milliseconds) const {
    *milliseconds = 0;
    const SoundImpl* sound = SoundOf(this);
    if (Result result = Ready(sound); result != Result::eOk)
        return result;
    *milliseconds = static_cast<uint32_t>(sound->mLength * 1000 / static_cast<uint64_t>(sound->mRate));
    return Result::eOk;
}

Result Sound::GetLengthSamples(uint64_t* sourceFrames) const {
    *sourceFrames = 0;
    const SoundImpl* sound = SoundOf(this);
    if (Result result = Ready(sound); result != Result::eOk)
        return result;
    *sourceFrames = sound->mLength;
    return Result::eOk;
}

Result Sound::IsCutShort(bool* cut) const {
    *cut = false;
    const SoundImpl* sound = SoundOf(this);
    if (Result result = Ready(sound); result != Result::eOk)
        return result;
    *cut = sound->mbCutShort;
    return Result::eOk;
}

// The default frequency is the source rate, at which the sound plays at its natural pitch.
Result Sound::GetDefaults(float* frequency) const {
    *frequency = 0.0f;
    const SoundImpl* sound = SoundOf(this);
    if (Result result = Ready(sound); result != Result::eOk)
        return result;
    *frequency = static_cast<float>(sound->mRate);
    return Result::eOk;
}

// Any of the pointers may be null. Until the sound is ready the outputs are left untouched, unlike
// in GetLength, which zeroes its answer first. The channel count is the source's, though decoders
// give mono.
Result Sound::GetFormat(SoundType* type, int32_t* channels, int32_t* bits) const {
    const SoundImpl* sound = SoundOf(this);
    if (Result result = Ready(sound); result != Result::eOk)
        return result;
    if (type)
        *type = sound->mType;
    if (channels)
        *channels = sound->mChannels;
    if (bits)
        *bits = sound->mBits;
    return Result::eOk;
}

Result Sound::GetNumSubSounds(int32_t* count) const {
    *count = 0;
    return Result::eOk;
}

// Matches the count of 0 above: every index answers eNotFound.
Result Sound::GetSubSound(int32_t, Sound** sub) const {
    *sub = nullptr;
    return Result::eNotFound;
}

// Allowed while the sound is still opening. Channels already playing keep the count in their slot.
Result Sound::SetLoopCount(int32_t count) {
    SoundImpl* sound = SoundOf(this);
    Lock lock(sound->mpSystem->mImpl->mMutex);
    sound->mLoopCount = count < -1 ? -1 : count;
    return Result::eOk;
}

Result Sound::GetLoopCount(int32_t* count) const {
    SoundImpl* sound = SoundOf(this);
    Lock lock(sound->mpSystem->mImpl->mMutex);
    *count = sound->mLoopCount;
    return Result::eOk;
}

Result Sound::SetUserData(void* user) {
    // Atomic rather than locked, because the open callback may read it on the worker at the same
    // moment.
    SoundOf(this)->mpUser = user;
    return Result::eOk;
}

Result Sound::GetUserData(void** user) const {
    *user = SoundOf(this)->mpUser;
    return Result::eOk;
}

// May turn from false to true during the open, when a sample open meets a format that always
// streams, so the answer is settled only once the sound is ready.
bool Sound::IsStream() const { return SoundOf(this)->mbStream; }
System* Sound::GetSystem() const { return SoundOf(this)->mpSystem; }

} // namespace AudioKit
