// The kit system: creation, the worker that opens sounds, plays and steals, the clocked update
// and the delivery of channel events on the main thread.
#include "platform/host/audiokit/AudioKit_local.h"

#include <chrono>
#include <cmath>

namespace AudioKit {
namespace {

// Stands in for the caller's clock when Init gets none. The zero point is arbitrary, so only
// differences from mClockStart mean anything.
double SteadySeconds(void*) {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class SilentSink final : public Sink {
public:
    bool Start(System*) override { return true; }
    void Stop() override {}
    const char* Describe() const override { return "null (no audio device)"; }
};

} // namespace

// The switch has no default, so a compiler can warn when a new Result is left out; "?" answers
// only a value outside the enum.
const char* ResultName(Result result) {
    switch (result) {
    case Result::eOk:
        return "ok";
    case Result::eEndOfFile:
        return "end of file";
    case Result::eStolen:
        return "channel stolen";
    case Result::eInvalidHandle:
        return "invalid handle";
    case Result::eNotReady:
        return "not ready";
    case Result::eNotFound:
        return "not found";
    case Result::eBadFormat:
        return "bad format";
    case Result::eNoSoundFont:
        return "no sound font";
    case Result::eOutOfMemory:
        return "out of memory";
    }
    return "?";
}

const char* SoundTypeName(SoundType type) {
    switch (type) {
    case SoundType::eWav:
        return "WAV";
    case SoundType::eOggVorbis:
        return "Ogg Vorbis";
    case SoundType::eRaw:
        return "raw PCM";
    case SoundType::eMidi:
        return "MIDI";
    case SoundType::eUnknown:
        break;
    }
    return "unknown";
}

// The worker must be stopped before this runs, as Release does, because sounds are destroyed here
// without a lock.
SystemImpl::~SystemImpl() {
    for (SoundImpl* sound : mSounds)
        DestroySound(sound);
    for (GroupImpl* group : mGroups)
        KitDelete(group);
}

Result System::Create(System** system) {
    *system = nullptr;
    System* made = KitNew<System>();
    if (!made)
        return Result::eOutOfMemory;
    made->mImpl = new (std::nothrow) SystemImpl(made);
    GroupImpl* master = KitNew<GroupImpl>();
    if (!made->mImpl || !master) {
        delete made->mImpl;
        KitDelete(master);
        KitDelete(made);
        return Result::eOutOfMemory;
    }
    master->mpSystem = made->mImpl;
    master->mFace.mImpl = master;
    std::strcpy(master->mName, "master");
    // The master must be the first group: PlaySound, CreateChannelGroup and GetMasterChannelGroup
    // all take it as mGroups[0].
    made->mImpl->mGroups.push_back(master);
    *system = made;
    return Result::eOk;
}

// Tears down in dependency order: the sink stops first, then the worker, and only then is the
// state they use deleted. The System deletes itself, so no pointer or channel made from it may be
// used afterwards.
Result System::Release() {
    SystemImpl* impl = mImpl;
    if (impl->mbInitialized)
        impl->mpSink->Stop();
    impl->StopWorker();
    delete impl;
    KitDelete(this);
    return Result::eOk;
}

// Affects only sounds created later, since CreateCommon copies the callbacks into each sound. Null
// goes back to the standard file callbacks.
Result System::SetFileSystem(const FileCallbacks* files) {
    mImpl->mbHaveFiles = files != nullptr;
    mImpl->mFiles = files ? *files : FileCallbacks{};
    return Result::eOk;
}

// A second call on an initialized system answers eOk and ignores its arguments. The channel count
// is clamped to 1..kMaxChannels, so 0 gives one channel.
Result System::Init(int32_t channels, Sink* sink, ClockCallback clock, void* clockUser) {
    SystemImpl& impl = *mImpl;
    if (impl.mbInitialized)
        return Result::eOk;
    // Static because mpSink keeps the pointer after Init returns.
    static SilentSink silent;
    impl.mChannelCount = channels < 1 ? 1 : channels > kMaxChannels ? kMaxChannels : channels;
    impl.mpSink = sink ? sink : &silent;
    impl.mClock = clock;
    impl.mpClockUser = clockUser;
    impl.mClockStart = clock ? clock(clockUser) : SteadySeconds(nullptr);
    impl.mStartCounter = 0;
    impl.StartWorker();
    // Set before the sink starts, so a sink that calls into the system from Start finds it
    // initialized; a failed Start undoes it and stops the worker.
    impl.mbInitialized = true;
    if (!impl.mpSink->Start(this)) {
        impl.mbInitialized = false;
        impl.StopWorker();
        return Result::eNotFound;
    }
    return Result::eOk;
}

// Mixes what the clock owes when the sink does not pull, then delivers the queued channel events.
// A pulling sink gets its samples through MixPulled, so here it only has events delivered.
Result System::Update() {
    SystemImpl& impl = *mImpl;
    if (!impl.mbInitialized)
        return Result::eInvalidHandle;
    // On a caller's clock, waiting here keeps the outcome of an update from depending on how fast
    // the worker thread happens to run.
    if (impl.mClock)
        impl.WaitForOpens();
    if (!impl.mpSink->Pulls()) {
        double now = impl.mClock ? impl.mClock(impl.mpClockUser) : SteadySeconds(nullptr);
        double elapsed = now - impl.mClockStart;
        // The total due since Init is computed afresh each time, so rounding never accumulates.
        // The 1e-3 of a sample absorbs floating-point error: 0.01 s that comes out as 479.9999999
        // samples still gives 480, not 479.
        uint64_t due = elapsed > 0 ? static_cast<uint64_t>(std::floor(elapsed * kOutputRate + 1e-3)) : 0;
        uint64_t mixed = impl.mSamplesMixed.load();
        // Every owed sample is mixed (a 5 s splash on the virtual clock leaves 5 s owed, and a WAV
        // recording keeps its place on the clock); only an absurd jump of the clock is cut short.
        constexpr uint64_t kMostOwed = 600ull * kOutputRate;
        // The excess is counted as mixed but never reaches the sink. At 48 kHz the limit is
        // 28,800,000 samples: with 30,000,000 due and none mixed, the counter jumps to 1,200,000
        // and the rest is mixed.
        if (due > mixed + kMostOwed)
            impl.mSamplesMixed = mixed = due - kMostOwed;
        while (mixed < due) {
            // Short blocks let other threads take the mutex in between: 2,500 owed samples go out
            // as 1024, 1024 and 452.
            int32_t frames = static_cast<int32_t>(due - mixed < 1024 ? due - mixed : 1024);
            impl.mBlock.resize(static_cast<size_t>(frames));
            {
                std::lock_guard<std::recursive_mutex> lock(impl.mMutex);
                impl.Mix(impl.mBlock.data(), frames);
            }
            // Written outside the lock, so a slow sink does not hold up other threads. Mix has
            // already advanced mSamplesMixed; the local count follows it.
            impl.mpSink->Write(impl.mBlock.data(), frames);
            mixed += static_cast<uint64_t>(frames);
        }
    }
    // Events go out one at a time, so a callback that stops another channel drops its event too.
    {
        std::lock_guard<std::recursive_mutex> lock(impl.mMutex);
        // Events queued from here on, including those raised by the callbacks below, land in
        // mEvents and wait for a later swap.
        impl.mDelivering.swap(impl.mEvents);
        impl.mEvents.clear();
        impl.mDeliverNext = 0;
    }
    for (;;) {
        Event event;
        {
            std::lock_guard<std::recursive_mutex> lock(impl.mMutex);
            if (impl.mDeliverNext >= impl.mDelivering.size()) {
                impl.mDelivering.clear();
                break;
            }
            // The event is copied and the index advanced before the call, so DropEvents reaches
            // only events still to come. A null callback marks one that was dropped.
            event = impl.mDelivering[impl.mDeliverNext++];
            if (!event.mCallback)
                continue;
            impl.mbDelivering = true;
            // The channel's slot may already have ended or been reused, so the id and user pointer
            // are kept from the event itself.
            impl.mDeliveringId = event.mChannelId;
            impl.mpDeliveringUser = event.mpUser;
        }
        // Called without the mutex, so a callback may take its time or wait on another thread
        // without stalling the mixer.
        event.mCallback(Channel(this, event.mChannelId), event.mType, event.mDatum1, 0);
        std::lock_guard<std::recursive_mutex> lock(impl.mMutex);
        impl.mbDelivering = false;
    }
    return Result::eOk;
}

Result System::GetMasterChannelGroup(ChannelGroup** group) {
    *group = &mImpl->mGroups[0]->mFace;
    return Result::eOk;
}

// The new group hangs under the master, so the master's volume and pause apply to it. A null name
// becomes empty and a long one is cut to fit mName.
Result System::CreateChannelGroup(const char* name, ChannelGroup** group) {
    *group = nullptr;
    GroupImpl* made = KitNew<GroupImpl>();
    if (!made)
        return Result::eOutOfMemory;
    made->mpSystem = mImpl;
    made->mFace.mImpl = made;
    std::snprintf(made->mName, sizeof made->mName, "%s", name ? name : "");
    std::lock_guard<std::recursive_mutex> lock(mImpl->mMutex);
    made->mpParent = mImpl->mGroups[0];
    mImpl->mGroups.push_back(made);
    *group = &made->mFace;
    return Result::eOk;
}

namespace {

// Builds the sound and queues it for the worker. eOk means only that it was queued: until the open
// finishes, PlaySound answers eNotReady, and a failed open is reported there too.
Result CreateCommon(System* system, SystemImpl& impl, const char* name, uint32_t mode, const CreateInfo* info,
                    bool stream, Sound** sound) {
    *sound = nullptr;
    if (!impl.mbInitialized)
        return Result::eInvalidHandle;
    const bool memory = (mode & kModeOpenMemory) != 0;
    // In memory mode the data must come through info->mMemory and the name is not read; otherwise
    // a name is required.
    if (memory ? !info || !info->mMemory : !name)
        return Result::eNotFound;
    SoundImpl* made = KitNew<SoundImpl>();
    if (!made)
        return Result::eOutOfMemory;
    made->mFace.mImpl = made;
    made->mpSystem = system;
    made->mbStream = stream;
    made->mMode = mode;
    made->mbRaw = (mode & kModeOpenRaw) != 0;
    if (info)
        made->mInfo = *info;
    made->mpUser = made->mInfo.mUserData;
    made->mbOwnFiles = info && info->mFiles;
    // The sound's own callbacks win, then the system's, then the standard ones.
    made->mFiles = made->mbOwnFiles ? *info->mFiles : impl.mbHaveFiles ? impl.mFiles : StdFileCallbacks();
    if (!memory) {
        size_t length = std::strlen(name);
        // The worker opens the file after this call returns, when the caller's string may be gone,
        // so the name is copied.
        made->mpName = static_cast<char*>(KitAlloc(length + 1));
        if (!made->mpName) {
            KitDelete(made);
            return Result::eOutOfMemory;
        }
        std::memcpy(made->mpName, name, length + 1);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(impl.mMutex);
        impl.mSounds.push_back(made);
    }
    {
        // The two mutexes are taken one after the other, never nested, so no lock order arises
        // between them here.
        std::lock_guard<std::mutex> lock(impl.mWorkerMutex);
        made->mbQueued = true;
        impl.mOpenQueue.push_back(made);
    }
    impl.mWorkerWake.notify_one();
    *sound = &made->mFace;
    return Result::eOk;
}

} // namespace

Result System::CreateSound(const char* nameOrData, uint32_t mode, const CreateInfo* info, Sound** sound) {
    return CreateCommon(this, *mImpl, nameOrData, mode, info, false, sound);
}

Result System::CreateStream(const char* nameOrData, uint32_t mode, const CreateInfo* info, Sound** sound) {
    return CreateCommon(this, *mImpl, nameOrData, mode, info, true, sound);
}

Result System::PlaySound(Sound* sound, bool paused, Channel* channel) {
    SystemImpl& impl = *mImpl;
    if (channel)
        *channel = Channel();
    if (!sound || !impl.mbInitialized)
        return Result::eInvalidHandle;
    auto* s = static_cast<SoundImpl*>(sound->mImpl);
    // Loaded with acquire before mRate or mOpenResult is read, so results published with the state
    // are seen whole.
    OpenState state = s->mState.load(std::memory_order_acquire);
    if (state == OpenState::eOpening)
        return Result::eNotReady;
    if (state == OpenState::eError)
        return s->mOpenResult;
    std::lock_guard<std::recursive_mutex> lock(impl.mMutex);
    // A stream has one decoder and one window, so it can play in only one slot. Playing it again
    // ends the old channel silently and drops its pending events; the freed slot is then open to
    // the search below.
    if (s->mbStream && s->mStreamSlot >= 0) {
        Slot& old = impl.mSlots[s->mStreamSlot];
        impl.DropEvents(MakeId(static_cast<uint32_t>(s->mStreamSlot), old.mGeneration));
        impl.EndSlot(s->mStreamSlot, false);
    }
    int32_t index = -1;
    for (int32_t i = 0; i < impl.mChannelCount && index < 0; ++i)
        if (!impl.mSlots[i].mbActive)
            index = i;
    if (index < 0) {
        // Steal the least audible, then the oldest.
        float quietest = 0.0f;
        for (int32_t i = 0; i < impl.mChannelCount; ++i) {
            const Slot& slot = impl.mSlots[i];
            bool groupPaused = false;
            float audible = slot.mVolume * impl.GroupGain(slot.mpGroup, &groupPaused);
            // Paused channels are weighed at their full gain. With gains 0.5, 0.2 and 0.2 and
            // start orders 3, 7 and 4, the third is taken. The index < 0 test must come first, as
            // it guards mSlots[index].
            if (index < 0 || audible < quietest ||
                (audible == quietest && slot.mStartOrder < impl.mSlots[index].mStartOrder)) {
                index = i;
                quietest = audible;
            }
        }
        Slot& victim = impl.mSlots[index];
        // Queued before EndSlot, which clears the callback. The victim gets this event in place of
        // eEnd.
        if (victim.mCallback)
            impl.mEvents.push_back({MakeId(static_cast<uint32_t>(index), victim.mGeneration),
                                    ChannelCallbackType::eVirtualVoice, 1, victim.mCallback, victim.mpUser});
        victim.mStolenGeneration = victim.mGeneration;
        impl.EndSlot(index, false);
    }
    Slot& slot = impl.mSlots[index];
    // Generations are 24 bits and wrap from 0xFFFFFF to 0. Each start moves to the next, so ids of
    // the slot's previous channel no longer match.
    uint32_t generation = (slot.mGeneration + 1) & 0xFFFFFF;
    uint32_t stolen = slot.mStolenGeneration;
    // Resets every field, so both generations are read beforehand and put back.
    slot = Slot();
    slot.mGeneration = generation;
    slot.mStolenGeneration = stolen;
    slot.mbActive = true;
    slot.mpSound = s;
    slot.mpGroup = impl.mGroups[0];
    slot.mFrequency = static_cast<float>(s->mRate);
    slot.mbPaused = paused;
    slot.mLoopCount = s->mLoopCount;
    slot.mStartOrder = ++impl.mStartCounter;
    if (s->mbStream) {
        s->mStreamSlot = index;
        // Lets a stream that failed in an earlier play seek and read again.
        s->mbStreamFailed = false;
    }
    if (channel)
        *channel = Channel(this, MakeId(static_cast<uint32_t>(index), generation));
    return Result::eOk;
}

// Counts active slots, so paused channels are included.
Result System::GetChannelsPlaying(int32_t* count) const {
    std::lock_guard<std::recursive_mutex> lock(mImpl->mMutex);
    int32_t playing = 0;
    for (int32_t i = 0; i < mImpl->mChannelCount; ++i)
        playing += mImpl->mSlots[i].mbActive ? 1 : 0;
    *count = playing;
    return Result::eOk;
}

uint64_t System::GetSamplesMixed() const { return mImpl->mSamplesMixed.load(); }

// The mutex is held for the whole block, so calls that take it wait until the block is done.
void System::MixPulled(int16_t* mono, int32_t frames) {
    std::lock_guard<std::recursive_mutex> lock(mImpl->mMutex);
    mImpl->Mix(mono, frames);
}

void System::WaitForOpens() { mImpl->WaitForOpens(); }
int32_t System::GetReleasesWaitingForOpen() const { return mImpl->GetReleasesWaiting(); }

void System::SetNotReadyHookForTests(bool notReady) {
    std::lock_guard<std::recursive_mutex> lock(mImpl->mMutex);
    mImpl->mbNotReadyHook = notReady;
}

// Resolves a channel id; it takes no lock itself. Only the latest theft is remembered: after
// generation 5 is stolen, id 5 answers eStolen and id 4 eInvalidHandle, but once generation 6 is
// stolen, id 5 is invalid too.
Slot* SystemImpl::Find(uint32_t id, Result* result) {
    uint32_t index = SlotOf(id);
    if (index >= static_cast<uint32_t>(mChannelCount)) {
        *result = Result::eInvalidHandle;
        return nullptr;
    }
    Slot& slot = mSlots[index];
    if (slot.mbActive && slot.mGeneration == GenerationOf(id)) {
        *result = Result::eOk;
        return &slot;
    }
    *result = slot.mStolenGeneration == GenerationOf(id) ? Result::eStolen : Result::eInvalidHandle;
    return nullptr;
}

// Does nothing on an inactive slot, so a channel ends only once. The generations stay, since Find
// needs them to judge old ids.
void SystemImpl::EndSlot(int32_t index, bool queueEnd) {
    Slot& slot = mSlots[index];
    if (!slot.mbActive)
        return;
    if (queueEnd && slot.mCallback)
        mEvents.push_back({MakeId(static_cast<uint32_t>(index), slot.mGeneration), ChannelCallbackType::eEnd, 0,
                           slot.mCallback, slot.mpUser});
    if (slot.mpSound && slot.mpSound->mStreamSlot == index)
        slot.mpSound->mStreamSlot = -1;
    slot.mbActive = false;
    slot.mpSound = nullptr;
    slot.mCallback = nullptr;
}

// Clears callbacks instead of erasing events, so mDeliverNext stays right while Update is walking
// mDelivering.
void SystemImpl::DropEvents(uint32_t id) {
    for (Event& event : mEvents)
        if (event.mChannelId == id)
            event.mCallback = nullptr;
    for (size_t i = mDeliverNext; i < mDelivering.size(); ++i)
        if (mDelivering[i].mChannelId == id)
            mDelivering[i].mCallback = nullptr;
}

// Multiplies the volumes up to the root: 0.5 under 0.8 gives 0.4. The caller must set paused to
// false first, because this only ever turns it on. No group gives 1.
float SystemImpl::GroupGain(const GroupImpl* group, bool* paused) const {
    float gain = 1.0f;
    for (; group; group = group->mpParent) {
        gain *= group->mVolume;
        *paused = *paused || group->mbPaused;
    }
    return gain;
}

// The decoder reads through the source, so it goes first. The sound is not taken out of mSounds
// here, which lets the destructor walk that list while calling this.
void SystemImpl::DestroySound(SoundImpl* sound) {
    delete sound->mpDecoder;
    KitDelete(sound->mpSource);
    KitFree(sound->mpPcm);
    KitFree(sound->mpWindow);
    KitFree(sound->mpName);
    KitDelete(sound);
}

} // namespace AudioKit
