/*
 * Plays a voice line by posing as a file: the kit believes it reads raw samples from disk, while
 * the callbacks decode them on demand. CreateSound loads the line, readies its decoder, puts the
 * implementation in the hand-off slot and then asks the kit to open. Open, called by the kit,
 * takes the implementation out of the slot and returns it as the file handle that Read and Seek
 * work on. The line, decoder and read position are shared between threads under one mutex, while
 * the slot is atomic.
 */
#include "platform/ios/SoundDataVoxImpl.h"

#include "core/ConsoleGuards.h"
#include "core/Mutex.h"
#include "core/Thread.h"
#include "platform/host/audiokit/AudioKit.h"
#include "platform/ios/SoundSystem.h"

#include <atomic>
#include <chrono>

namespace {

// Held by every file callback of a voice stream (the kit's worker and mixing threads).
Mutex gVoiceStreamMutex;
// Open ignores its name and user arguments, so this slot is how it learns which implementation it
// serves.
std::atomic<SoundDataVoxImpl*> gHandOff{nullptr};

// Empties the slot when it still holds this implementation.
void ClearHandOff(SoundDataVoxImpl* impl) {
    SoundDataVoxImpl* expected = impl;
    // The strong form matters because there is no retry: a spurious failure would leave this
    // implementation in the slot.
    gHandOff.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

} // namespace

struct SoundDataVoxImpl::Callbacks {
    static AudioKit::Result Open(const char*, uint32_t* fileSize, void** handle, void*) {
        MutexLock lock(gVoiceStreamMutex);
        // Taking and emptying are one step, so no two opens can get the same implementation, and a
        // creation waiting for the slot can go on.
        SoundDataVoxImpl* impl = gHandOff.exchange(nullptr, std::memory_order_acq_rel);
        if (!impl || !impl->mpVoice)
            return AudioKit::Result::eNotFound;
        impl->mReadPosition = 0;
        *fileSize = uint32_t(impl->mpVoice->GetStreamBytes());
        *handle = impl;
        return AudioKit::Result::eOk;
    }
    // Nothing to free: the handle is the implementation itself, not something Open allocated.
    static AudioKit::Result Close(void*, void*) { return AudioKit::Result::eOk; }
    static AudioKit::Result Read(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void*) {
        MutexLock lock(gVoiceStreamMutex);
        auto* impl = static_cast<SoundDataVoxImpl*>(handle);
        const int32_t total = impl->mpVoice->GetStreamBytes();
        // Seek accepts positions past the end, so what is left is held at 0 instead of going
        // negative.
        const int32_t left = impl->mReadPosition < total ? total - impl->mReadPosition : 0;
        const int32_t count = size < uint32_t(left) ? int32_t(size) : left;
        impl->mpVoice->ReadStreamBytes(impl->mDecoder, impl->mLastIndex, buffer, impl->mReadPosition, count);
        impl->mReadPosition += count;
        *bytesRead = uint32_t(count);
        // A short read reports the end along with its bytes: with 1000 in total, position 900 and
        // size 256, it delivers 100 and eEndOfFile. A read that stops exactly at the end is still
        // eOk; the next one gives 0 bytes and eEndOfFile.
        return uint32_t(count) < size ? AudioKit::Result::eEndOfFile : AudioKit::Result::eOk;
    }
    static AudioKit::Result Seek(void* handle, uint32_t position, void*) {
        MutexLock lock(gVoiceStreamMutex);
        static_cast<SoundDataVoxImpl*>(handle)->mReadPosition = position > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(position);
        return AudioKit::Result::eOk;
    }
    // The open's end: an error leaves nothing in the slot for a later open.
    static AudioKit::Result OpenDone(AudioKit::Sound* sound, AudioKit::Result result) {
        void* user = nullptr;
        // The slot is cleared before the open event is signalled, so a thread woken by that event
        // no longer finds this implementation there.
        if (result != AudioKit::Result::eOk && sound && sound->GetUserData(&user) == AudioKit::Result::eOk)
            ClearHandOff(static_cast<SoundDataVoxImpl*>(user));
        SoundDataImpl::OnKitOpenDone(sound, result);
        return AudioKit::Result::eOk;
    }
};

SoundDataVoxImpl::SoundDataVoxImpl(SoundData* owner) : SoundDataImpl(owner) {}

SoundDataVoxImpl::~SoundDataVoxImpl() {
    // Leaving this to the base destructor would be too late: the line and decoder that Read uses
    // would already be gone.
    ReleaseKitSound();
    ClearHandOff(this);
    FreeVoice();
}

SoundDataImpl* NewSoundDataVoxImpl(SoundData* owner) { return new SoundDataVoxImpl(owner); }

SoundDataVoxImpl* SoundDataVoxImpl::GetHandOffSlot() { return gHandOff.load(std::memory_order_acquire); }

void SoundDataVoxImpl::SetHandOffSlotForTests(SoundDataVoxImpl* impl) {
    gHandOff.store(impl, std::memory_order_release);
}

void SoundDataVoxImpl::FreeVoice() {
    MutexLock lock(gVoiceStreamMutex);
    mDecoder.Destroy();
    delete mpVoice;
    mpVoice = nullptr;
    mLastIndex = -1;
    mReadPosition = 0;
}

void SoundDataVoxImpl::FailCreation() {
    ClearHandOff(this);
    FreeVoice();
    // Set before the signal, so a waiter that wakes already sees the failure.
    mpOwner->SetFlag(SoundData::eOpenFailed);
    SignalOpenDone();
}

// Answers from the loaded line, so it need not wait for the kit's open to finish.
float SoundDataVoxImpl::GetLength() {
    MutexLock lock(gVoiceStreamMutex);
    return mpVoice ? mpVoice->mLength : 0.0f;
}

void SoundDataVoxImpl::CreateSound(const String& name, int32_t* dataFlags) {
    ReleaseKitSound();
    ClearHandOff(this);
    // Must precede the kit call, since a reset after it could wipe out the worker's signal and
    // leave a waiter to time out.
    ResetOpenDone();
    FreeVoice();
    AudioKit::System* kit = SoundSystem::GetKit();
    VoiceData* voice = kit ? VoiceData::Load(name) : nullptr;
    if (!voice)
        return FailCreation();
    {
        MutexLock lock(gVoiceStreamMutex);
        mpVoice = voice;
        if (!mpVoice->InitDecoder(mDecoder))
            return FailCreation();
    }
    // Static because the open outlives this call: the table that info points to stays valid while
    // the worker uses it.
    static const AudioKit::FileCallbacks kFiles = [] {
        AudioKit::FileCallbacks files;
        files.mOpen = &Callbacks::Open;
        files.mClose = &Callbacks::Close;
        files.mRead = &Callbacks::Read;
        files.mSeek = &Callbacks::Seek;
        return files;
    }();
    AudioKit::CreateInfo info;
    info.mOpenCallback = &Callbacks::OpenDone;
    info.mUserData = this;
    info.mFiles = &kFiles;
    // Raw samples carry no header, so the channel count and rate have to be given here.
    info.mChannels = 1;
    info.mDefaultFrequency = voice->mSampleRate;
    info.mSuggestedType = AudioKit::SoundType::eRaw;

    // The slot: one open hand-off at a time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOffWaitMilliseconds);
    // A failed exchange writes the slot's occupant into expected. Without the reset to null, the
    // next try would match that occupant and overwrite it. The slot is filled before the kit is
    // asked, because the worker may call Open before the create call returns.
    for (SoundDataVoxImpl* expected = nullptr;
         !gHandOff.compare_exchange_weak(expected, this, std::memory_order_acq_rel); expected = nullptr) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ConsoleReport(kConsoleLevelError, nullptr, "voice \"%s\": the kit took no open for %d ms", name.c_str(),
                          kHandOffWaitMilliseconds);
            return FailCreation();
        }
        Thread::Sleep(0);
    }
    const int32_t flags = dataFlags ? *dataFlags : 0;
    // eStream wins over eKeepSample. With neither flag, a 0.8 s line streams and one of exactly
    // 0.5 s is a sample; with eKeepSample alone, the 0.8 s line is a sample too.
    const bool stream =
        (flags & SoundData::eStream) || (voice->mLength > kStreamAboveSeconds && !(flags & SoundData::eKeepSample));
    const uint32_t mode = AudioKit::kModeLoopNormal | AudioKit::kModeOpenRaw | AudioKit::kModeNonBlocking;
    AudioKit::Sound* sound = nullptr;
    mbIsStream = stream;
    const AudioKit::Result result = stream ? kit->CreateStream(name.c_str(), mode, &info, &sound)
                                           : kit->CreateSound(name.c_str(), mode, &info, &sound);
    if (result != AudioKit::Result::eOk || !sound) {
        ConsoleReport(kConsoleLevelError, nullptr, "voice \"%s\": the kit refused it (%s)", name.c_str(),
                      AudioKit::ResultName(result));
        return FailCreation();
    }
    RegisterKitSound(sound);
}
