// The worker thread: opens sounds in the order they were created, decodes samples whole into kit
// memory (a format too large for that, MIDI, becomes a stream instead), and calls each sound's open
// callback once. A sound released while queued is taken off the queue; one released while opening
// waits for the open (and its callback) to end.
#include "platform/host/audiokit/AudioKit_local.h"

#include <algorithm>

namespace AudioKit {

void SystemImpl::StartWorker() {
    mbWorkerStop = false;
    mWorker = std::thread([this] { WorkerLoop(); });
}

void SystemImpl::StopWorker() {
    if (!mWorker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mWorkerMutex);
        mbWorkerStop = true;
    }
    mWorkerWake.notify_all();
    mWorker.join();
    // Opens still queued never ran: they end in error without a callback.
    std::lock_guard<std::mutex> lock(mWorkerMutex);
    for (SoundImpl* sound : mOpenQueue) {
        sound->mbQueued = false;
        sound->mOpenResult = Result::eInvalidHandle;
        sound->mState.store(OpenState::eError, std::memory_order_release);
    }
    mOpenQueue.clear();
}

void SystemImpl::WorkerLoop() {
    std::unique_lock<std::mutex> lock(mWorkerMutex);
    for (;;) {
        mWorkerWake.wait(lock, [this] { return mbWorkerStop || !mOpenQueue.empty(); });
        if (mbWorkerStop)
            break;
        SoundImpl* sound = mOpenQueue.front();
        mOpenQueue.pop_front();
        sound->mbQueued = false;
        mpOpening = sound;
        lock.unlock();
        OpenSound(sound);
        lock.lock();
        mpOpening = nullptr;
        mWorkerDone.notify_all();
    }
}

void SystemImpl::WaitForOpens() {
    std::unique_lock<std::mutex> lock(mWorkerMutex);
    mWorkerDone.wait(lock, [this] { return (mOpenQueue.empty() && !mpOpening) || mbWorkerStop; });
}

void SystemImpl::CancelOpen(SoundImpl* sound) {
    std::unique_lock<std::mutex> lock(mWorkerMutex);
    if (sound->mbQueued) {
        mOpenQueue.erase(std::find(mOpenQueue.begin(), mOpenQueue.end(), sound));
        sound->mbQueued = false;
        return;
    }
    if (mpOpening != sound)
        return;
    ++mReleasesWaiting;
    mWorkerDone.wait(lock, [this, sound] { return mpOpening != sound; });
    --mReleasesWaiting;
}

int32_t SystemImpl::GetReleasesWaiting() {
    std::lock_guard<std::mutex> lock(mWorkerMutex);
    return mReleasesWaiting;
}

namespace {

// Decodes the whole sound into kit memory; a decode error keeps what came before it. The buffer
// grows by doubling up to the length the header claims, so a forged length costs no more memory
// than the audio that really decodes (a compressed file may claim any length).
Result DecodeWhole(Decoder* decoder, uint32_t sourceBytes, int16_t** pcm, uint64_t* length) {
    *pcm = nullptr;
    if (*length == 0)
        return Result::eOk;
    uint64_t capacity = std::max<uint64_t>(1u << 16, static_cast<uint64_t>(sourceBytes) * 16);
    if (capacity > *length)
        capacity = *length;
    if (capacity > SIZE_MAX / 2)
        return Result::eOutOfMemory;
    int16_t* buffer = static_cast<int16_t*>(KitAlloc(static_cast<size_t>(capacity) * 2));
    if (!buffer)
        return Result::eOutOfMemory;
    uint64_t got = 0;
    for (;;) {
        if (got == capacity) {
            if (capacity == *length)
                break;
            uint64_t larger = capacity * 2 < *length ? capacity * 2 : *length;
            auto* grown =
                static_cast<int16_t*>(larger <= SIZE_MAX / 2 ? KitAlloc(static_cast<size_t>(larger) * 2) : nullptr);
            if (!grown) {
                KitFree(buffer);
                return Result::eOutOfMemory;
            }
            std::memcpy(grown, buffer, static_cast<size_t>(got) * 2);
            KitFree(buffer);
            buffer = grown;
            capacity = larger;
        }
        uint64_t want = capacity - got < (1u << 16) ? capacity - got : (1u << 16);
        int32_t read = decoder->Read(buffer + got, static_cast<int32_t>(want));
        if (read <= 0)
            break;
        got += static_cast<uint64_t>(read);
    }
    *pcm = buffer;
    *length = got;
    return Result::eOk;
}

} // namespace

void SystemImpl::OpenSound(SoundImpl* sound) {
    const CreateInfo& info = sound->mInfo;
    Result result = Result::eOk;
    ByteSource* source = KitNew<ByteSource>();
    Decoder* decoder = nullptr;
    int16_t* pcm = nullptr;
    int16_t* window = nullptr;
    uint64_t length = 0;
    if (!source)
        result = Result::eOutOfMemory;
    else if (sound->mMode & kModeOpenMemory)
        source->OpenMemory(info.mMemory, info.mMemoryLength, info.mFileOffset);
    else
        result = source->OpenFile(sound->mFiles, sound->mpName, info.mFileOffset);
    if (result == Result::eOk)
        result =
            OpenDecoder(source, info.mSuggestedType, sound->mbRaw, info.mChannels, info.mDefaultFrequency, &decoder);
    if (result == Result::eOk && decoder->mLength >= (1ull << 31))
        result = Result::eBadFormat;
    const bool stream = sound->mbStream || (decoder && decoder->mbAlwaysStream);
    if (result == Result::eOk) {
        length = decoder->mLength;
        if (!stream) {
            result = DecodeWhole(decoder, source->Size(), &pcm, &length);
        } else {
            window = static_cast<int16_t*>(KitAlloc(kWindowFrames * 2));
            if (!window)
                result = Result::eOutOfMemory;
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        if (result == Result::eOk) {
            sound->mType = decoder->mType;
            sound->mRate = decoder->mRate;
            sound->mChannels = decoder->mChannels;
            sound->mBits = decoder->mBits;
            sound->mLength = length;
            sound->mbCutShort = decoder->mbCutShort;
        }
        if (result == Result::eOk && stream) {
            sound->mbStream = true;
            sound->mpSource = source;
            sound->mpDecoder = decoder;
            sound->mpWindow = window;
            sound->mDecoderNext = 0;
            source = nullptr;
            decoder = nullptr;
        } else {
            sound->mpPcm = result == Result::eOk ? pcm : nullptr;
            if (result != Result::eOk)
                KitFree(pcm);
            KitFree(window);
        }
        sound->mOpenResult = result;
        sound->mState.store(result == Result::eOk ? OpenState::eReady : OpenState::eError, std::memory_order_release);
    }
    delete decoder;
    KitDelete(source);
    if (info.mOpenCallback)
        info.mOpenCallback(&sound->mFace, result);
}

} // namespace AudioKit
