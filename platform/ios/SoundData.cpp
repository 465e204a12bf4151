// SoundData and the implementation base: name resolution, the preparation queue, instance counts,
// the loaded list and the trim of the kit's memory.
//
// The loaded list holds every implementation that owns a kit sound, least recently started first;
// it is guarded by its recursive mutex (the trim walks it from the main thread while opens end on
// the kit's worker, which never touches it). Walks keep the next entry before unloading one, and
// skip data marked starting.
#include "platform/ios/SoundData.h"

#include "animation/PlaybackController.h"
#include "core/ConsoleGuards.h"
#include "core/LinkedList.h"
#include "platform/host/audiokit/AudioKit.h"
#include "platform/ios/Sound.h"
#include "platform/ios/SoundDataKitImpl.h"
#include "platform/ios/SoundSystem.h"
#include "meta/resource/FileSysBase.h"

#include <chrono>

namespace {

// Holds exactly the data marked eQueued; the flag and the link change together.
LinkedList<SoundData, 0> gPreparationQueue;
LinkedList<SoundDataImpl, 0> gLoadedList;
std::recursive_mutex gLoadedMutex;
std::recursive_mutex gTrimMutex;
// Unload ends with a trim, and the recursive mutex would let the same thread in again; this flag
// turns the nested call away.
bool gbTrimming = false;
int64_t (*gpMemoryStatsSource)() = nullptr;

// False for an empty name and while there is no file system.
bool FileExists(const String& name) { return FileSysBase::Get() && !name.empty() && FileSysBase::Get()->Exists(name); }

// The test source, when set, replaces the kit's own figure, so trims can be driven without real
// memory use.
int64_t CurrentKitMemory() {
    if (gpMemoryStatsSource)
        return gpMemoryStatsSource();
    size_t current = 0, peak = 0;
    AudioKit::Memory_GetStats(&current, &peak);
    return int64_t(current);
}

bool NameEndsWith(const String& name, const char* extension) {
    return name.GetExtension().EqualsIgnoreCase(String(extension));
}

} // namespace

void SetSoundMemoryStatsSourceForTests(int64_t (*source)()) { gpMemoryStatsSource = source; }

// ---- SoundData -----------------------------------------------------------------------------------

SoundData::SoundData(const String& name) : mName(name) {}

SoundData::~SoundData() {
    // Unload returns at once while this flag is set, which would leave the implementation and the
    // queue link behind.
    ClearFlag(eStarting);
    Unload();
    mpHandleInfo = nullptr;
}

// Tries the exact name, then swaps the extension in a fixed order. If "door.wav" is missing but
// "door.aud" and "door.fsb" exist, the answer is "door.aud". Empty when nothing exists.
String SoundData::ResolveSoundFileName(const String& name) {
    if (FileExists(name))
        return name;
    if (name.empty())
        return String();
    String candidate = name;
    for (const char* extension : {"vox", "aud", "fsb", "wav", "mid"}) {
        candidate.SetExtension(extension);
        if (FileExists(candidate))
            return candidate;
    }
    return String();
}

void SoundData::CreateImplementation() {
    // A failed open is not tried again until Unload clears the flag.
    if (HasFlag(eOpenFailed))
        return;
    if (!mpImplementation) {
        if (NameEndsWith(mName, "vox"))
            mpImplementation = NewSoundDataVoxImpl(this);
        else if (NameEndsWith(mName, "aud"))
            mpImplementation = new SoundDataAudImpl(this);
        else
            mpImplementation = new SoundDataKitImpl(this);
        // Creating the vox implementation can yield null; that counts as a failed open.
        if (!mpImplementation) {
            SetFlag(eOpenFailed);
            return;
        }
    } else if (mpImplementation->GetKitSoundNoWait()) {
        // A kit sound is held already, possibly still opening. An implementation whose kit sound
        // was released falls through and opens again.
        return;
    }
    // Makes room before the new open. This data holds no kit sound here, so it is not on the
    // loaded list and the trim passes it by.
    TrimSoundMemory(false);
    int32_t flags = GetFlags();
    mpImplementation->CreateSound(mName, &flags);
}

// May block while an open is in progress, as the implementation waits for it.
float SoundData::GetLength() {
    if (HasFlag(eLengthKnown))
        return mLength;
    CreateImplementation();
    const float length = mpImplementation && !HasFlag(eOpenFailed) ? mpImplementation->GetLength() : 0.0f;
    ReportOpenFailure();
    // Only a real length is cached; 0 is asked for again next time.
    if (length > 0.0f) {
        mLength = length;
        SetFlag(eLengthKnown);
    }
    return length;
}

bool SoundData::IsKitSoundReady() const { return mpImplementation && mpImplementation->IsReady(); }

AudioKit::Sound* SoundData::GetKitSound() {
    CreateImplementation();
    AudioKit::Sound* sound = mpImplementation ? mpImplementation->GetKitSound(true) : nullptr;
    if (!sound)
        ReportOpenFailure();
    return sound;
}

// Logs a kit failure once per load. An open that merely timed out has no kit result here and was
// logged by the wait itself; the reported flag then stays clear.
void SoundData::ReportOpenFailure() {
    if (!HasFlag(eOpenFailed) || HasFlag(eOpenFailureReported) || !mpImplementation)
        return;
    const AudioKit::Result result = mpImplementation->GetOpenFailure();
    if (result == AudioKit::Result::eOk)
        return;
    SetFlag(eOpenFailureReported);
    ConsoleReport(kConsoleLevelError, nullptr, "sound \"%s\": the kit could not open it (%s)", mName.c_str(),
                  AudioKit::ResultName(result));
}

void SoundData::SetLooping(bool looping) {
    if (looping)
        SetFlag(eLoopingApplied);
    else
        ClearFlag(eLoopingApplied);
    // Does not wait for an open in progress; the flag above keeps the wish even when there is no
    // kit sound yet.
    if (AudioKit::Sound* sound = mpImplementation ? mpImplementation->GetKitSoundNoWait() : nullptr)
        sound->SetLoopCount(looping ? -1 : 0);
}

void SoundData::QueueForPreparation() {
    // A second insertion of a linked node would damage the queue.
    if (HasFlag(eQueued))
        return;
    SetFlag(eQueued);
    gPreparationQueue.PushBack(this);
}

void SoundData::AddInstance(Sound*) {
    if (mpImplementation && mpImplementation->GetKitSound(true)) {
        std::lock_guard<std::recursive_mutex> lock(gLoadedMutex);
        // Moves the entry to the back, as the trim starts at the front and should meet recently
        // started sounds last.
        if (gLoadedList.Contains(mpImplementation)) {
            gLoadedList.Remove(mpImplementation);
            gLoadedList.PushBack(mpImplementation);
        }
    }
    // Counted even without a kit sound, so that it pairs with RemoveInstance.
    ++mInstanceCount;
}

void SoundData::RemoveInstance(Sound* sound) {
    if (mInstanceCount > 0)
        --mInstanceCount;
    PlaybackController* controller = sound ? sound->GetController() : nullptr;
    // Only voice data goes with its last instance; other data stays loaded for a quick restart
    // until a trim needs the memory.
    if (mInstanceCount == 0 && controller && (controller->mFlags & PlaybackController::eVoice))
        Unload();
}

void SoundData::ReleaseKitSoundIfUnused() {
    // Drops the kit sound but keeps the implementation object, which CreateImplementation reuses.
    if (mpImplementation && mInstanceCount == 0 && !HasFlag(eKeepSample))
        mpImplementation->ReleaseKitSound();
}

void SoundData::Unload() {
    if (HasFlag(eStarting))
        return;
    if (HasFlag(eQueued)) {
        gPreparationQueue.Remove(this);
        ClearFlag(eQueued);
    }
    if (mpImplementation) {
        SoundDataImpl* implementation = mpImplementation;
        // Cleared before the delete, so code reached from the destructor finds no implementation
        // that is half gone.
        mpImplementation = nullptr;
        delete implementation;
    }
    // Follows the delete, which ends any open in progress: a late kit callback can no longer set
    // the failure flag again. The name stays, so a later use opens afresh.
    ClearFlag(eOpenFailed | eOpenFailureReported | eLengthKnown);
    mLength = 0.0f;
    TrimSoundMemory(false);
}

// ---- Module walks ----------------------------------------------------------------------------------

void PrepareQueuedSoundData() {
    // Clears finished entries from the front and stops at the first unfinished one, so this queue
    // opens one file at a time. With A ready, B opening and C waiting, A leaves, B stays and C is
    // not touched.
    SoundData* data = gPreparationQueue.GetFirst();
    while (data) {
        SoundData* next = LinkedList<SoundData, 0>::GetNext(data);
        if (data->HasFlag(SoundData::eOpenFailed) || data->IsKitSoundReady()) {
            data->ReportOpenFailure();
            gPreparationQueue.Remove(data);
            data->ClearFlag(SoundData::eQueued);
        } else {
            // Does nothing for an entry whose open is already running.
            data->CreateImplementation();
            // A creation that failed at once leaves the queue now.
            if (data->HasFlag(SoundData::eOpenFailed)) {
                data->ReportOpenFailure();
                gPreparationQueue.Remove(data);
                data->ClearFlag(SoundData::eQueued);
            }
            return;
        }
        data = next;
    }
}

int32_t TrimSoundMemory(bool force) {
    // The trim mutex is taken before the loaded-list mutex, here and in UnloadAllSoundData; the
    // reverse order could deadlock.
    std::lock_guard<std::recursive_mutex> trimLock(gTrimMutex);
    if (gbTrimming)
        return 0;
    gbTrimming = true;
    const int64_t first = CurrentKitMemory();
    int64_t current = first;
    if (current > kSoundMemoryTrimBytes || force) {
        std::lock_guard<std::recursive_mutex> lock(gLoadedMutex);
        SoundDataImpl* implementation = gLoadedList.GetFirst();
        while (implementation) {
            // Unload deletes the implementation, and its link with it. Nested trims are turned
            // away, so the next entry survives.
            SoundDataImpl* next = LinkedList<SoundDataImpl, 0>::GetNext(implementation);
            SoundData* owner = implementation->GetOwner();
            if (owner->GetInstanceCount() == 0 && !owner->HasFlag(SoundData::eStarting)) {
                owner->Unload();
                current = CurrentKitMemory();
                // A normal trim stops once it is below the limit; a forced one goes through all
                // unused data.
                if (!force && current < kSoundMemoryTrimBytes)
                    break;
            }
            implementation = next;
        }
    }
    gbTrimming = false;
    // The measured drop: 50,000,000 bytes before and 42,000,000 after gives 8,000,000. Nothing
    // unloaded gives 0.
    return int32_t(first - current);
}

void UnloadAllSoundData() {
    // Held as a trim, so that the unloads below start no trim of their own inside this walk.
    std::lock_guard<std::recursive_mutex> trimLock(gTrimMutex);
    const bool wasTrimming = gbTrimming;
    gbTrimming = true;
    std::lock_guard<std::recursive_mutex> lock(gLoadedMutex);
    SoundDataImpl* implementation = gLoadedList.GetFirst();
    while (implementation) {
        SoundDataImpl* next = LinkedList<SoundDataImpl, 0>::GetNext(implementation);
        // Unlike the trim, this also takes data that still has instances.
        if (!implementation->GetOwner()->HasFlag(SoundData::eStarting))
            implementation->GetOwner()->Unload();
        implementation = next;
    }
    // Restored, not cleared, so that a trim already under way keeps its guard.
    gbTrimming = wasTrimming;
}

int32_t GetLoadedSoundDataCount() {
    std::lock_guard<std::recursive_mutex> lock(gLoadedMutex);
    return gLoadedList.GetCount();
}

int32_t GetQueuedSoundDataCount() { return gPreparationQueue.GetCount(); }

// ---- SoundDataImpl ---------------------------------------------------------------------------------

SoundDataImpl::SoundDataImpl(SoundData* owner) : mpOwner(owner) {}

SoundDataImpl::~SoundDataImpl() {
    ReleaseKitSound();
    std::lock_guard<std::recursive_mutex> lock(gLoadedMutex);
}

float SoundDataImpl::GetLength() {
    AudioKit::Sound* sound = GetKitSound(true);
    uint32_t milliseconds = 0;
    if (!sound || sound->GetLength(&milliseconds) != AudioKit::Result::eOk)
        return 0.0f;
    return float(milliseconds) / 1000.0f;
}

void SoundDataImpl::RegisterKitSound(AudioKit::Sound* sound) {
    std::lock_guard<std::recursive_mutex> lock(gLoadedMutex);
    // A sub-sound of an earlier open must not be taken for part of the new one.
    mpSubSound.store(nullptr, std::memory_order_release);
    if (!sound)
        return;
    mpKitSound = sound;
    if (!gLoadedList.Contains(this))
        gLoadedList.PushBack(this);
}

void SoundDataImpl::ReleaseKitSound() {
    std::lock_guard<std::recursive_mutex> lock(gLoadedMutex);
    if (!mpKitSound)
        return;
    // Off the list before the release, since listed implementations must own a kit sound.
    if (gLoadedList.Contains(this))
        gLoadedList.Remove(this);
    // The kit cancels or waits for an open in progress: its callback never runs after this.
    mpKitSound->Release();
    mpKitSound = nullptr;
    // The sub-sound belongs to the released sound and must not be used after it.
    mpSubSound.store(nullptr, std::memory_order_release);
}

bool SoundDataImpl::IsReady() const {
    if (mpOwner->HasFlag(SoundData::eOpenFailed) || !mpKitSound)
        return false;
    AudioKit::Sound* sub = mpSubSound.load(std::memory_order_acquire);
    // Starts as an error, so a query that leaves it unset counts as not ready.
    AudioKit::OpenState state = AudioKit::OpenState::eError;
    (sub ? sub : mpKitSound)->GetOpenState(&state);
    return state == AudioKit::OpenState::eReady || state == AudioKit::OpenState::ePlaying;
}

// With wait set, blocks until the open ends or the time limit passes; without it, the returned
// sound may still be opening. Prefers the sub-sound when there is one.
AudioKit::Sound* SoundDataImpl::GetKitSound(bool wait) {
    if (wait && mpKitSound && !mpOwner->HasFlag(SoundData::eOpenFailed) && !IsReady()) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(SoundData::kOpenWaitMilliseconds);
        std::unique_lock<std::mutex> lock(mOpenMutex);
        // The predicate covers an open that ended before the wait began, and wake-ups without a
        // signal.
        const bool ended = mOpenDone.wait_until(
            lock, deadline, [this] { return mbOpenDone || mpOwner->HasFlag(SoundData::eOpenFailed); });
        if (!ended) {
            ConsoleReport(kConsoleLevelError, nullptr, "sound \"%s\": the open did not end within %d ms",
                          mpOwner->GetName().c_str(), SoundData::kOpenWaitMilliseconds);
            // Marked as failed so that later calls return null at once and do not wait the full
            // time again.
            mpOwner->SetFlag(SoundData::eOpenFailed);
        }
    }
    if (mpOwner->HasFlag(SoundData::eOpenFailed) || !mpKitSound)
        return nullptr;
    AudioKit::Sound* sub = mpSubSound.load(std::memory_order_acquire);
    AudioKit::Sound* sound = sub ? sub : mpKitSound;
    bool cut = false;
    if (!mbCutShortReported && sound->IsCutShort(&cut) == AudioKit::Result::eOk && cut) {
        mbCutShortReported = true;
        ConsoleReport(kConsoleLevelWarning, nullptr, "sound \"%s\": the file is cut short; what is there plays",
                      mpOwner->GetName().c_str());
    }
    return sound;
}

// Needed before a new open: the flag stays true after the last one, and a waiter would return too
// early.
void SoundDataImpl::ResetOpenDone() {
    std::lock_guard<std::mutex> lock(mOpenMutex);
    mbOpenDone = false;
}

void SoundDataImpl::SignalOpenDone() {
    {
        // Set under the mutex, or a waiter could check the flag, miss the change and then sleep
        // through the notification.
        std::lock_guard<std::mutex> lock(mOpenMutex);
        mbOpenDone = true;
    }
    mOpenDone.notify_all();
}

int32_t SoundDataImpl::OnKitOpenDone(AudioKit::Sound* sound, AudioKit::Result result) {
    void* user = nullptr;
    if (!sound || sound->GetUserData(&user) != AudioKit::Result::eOk || !user)
        return 0;
    auto* implementation = static_cast<SoundDataImpl*>(user);
    if (result != AudioKit::Result::eOk) {
        // Stored ahead of the failure flag, because ReportOpenFailure reads the result after
        // seeing the flag.
        implementation->mOpenFailure.store(int32_t(result), std::memory_order_release);
        implementation->mpOwner->SetFlag(SoundData::eOpenFailed);
    } else {
        int32_t subCount = 0;
        AudioKit::Sound* sub = nullptr;
        // For a container the first sub-sound is what plays; with none, the opened sound itself is
        // used.
        if (sound->GetNumSubSounds(&subCount) == AudioKit::Result::eOk && subCount > 0 &&
            sound->GetSubSound(0, &sub) == AudioKit::Result::eOk)
            implementation->mpSubSound.store(sub, std::memory_order_release);
    }
    // Comes last, so a woken waiter already finds the sub-sound or the failure in place.
    implementation->SignalOpenDone();
    return 0;
}
