#pragma once
// The kit's insides: memory, byte sources, decoders and the mixer state.
#include "platform/host/audiokit/AudioKit.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace AudioKit {

// Kit memory: every block carries its size in a 16-byte header so the counts stay exact.
void* KitAlloc(size_t size);
void KitFree(void* block);
template <class T, class... Args>
T* KitNew(Args&&... args) {
    void* block = KitAlloc(sizeof(T));
    return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}
template <class T>
void KitDelete(T* object) {
    if (!object)
        return;
    object->~T();
    KitFree(object);
}

FileCallbacks StdFileCallbacks(); // the C library's files

// Bytes of one sound's file (through file callbacks) or memory, seen from the file offset on.
class ByteSource {
public:
    ~ByteSource() { Close(); }
    Result OpenFile(const FileCallbacks& files, const char* name, uint32_t offset);
    void OpenMemory(const void* data, uint32_t length, uint32_t offset);
    void Close();
    // Reads up to size bytes at the current position; answers the count (0 at the end or on error).
    uint32_t Read(void* buffer, uint32_t size);
    bool Seek(uint32_t position); // relative to the offset; false past the end
    uint32_t Tell() const { return mPosition; }
    uint32_t Size() const { return mSize; }

private:
    FileCallbacks mFiles;
    void* mpHandle = nullptr;
    bool mbOpen = false;
    const uint8_t* mpMemory = nullptr;
    uint32_t mOffset = 0;
    uint32_t mSize = 0; // bytes after the offset
    uint32_t mPosition = 0;
};

// A decoder gives mono 16-bit frames at the source rate (stereo is averaged).
class Decoder {
public:
    virtual ~Decoder() = default;
    // Frames decoded into mono (≤ frames); 0 at the end; -1 on a read or decode error.
    virtual int32_t Read(int16_t* mono, int32_t frames) = 0;
    virtual bool Seek(uint64_t frame) = 0;
    SoundType mType = SoundType::eUnknown;
    int32_t mRate = 0;
    int32_t mChannels = 0;
    int32_t mBits = 16;
    uint64_t mLength = 0;        // frames
    bool mbCutShort = false;     // the data ends inside its last unit: what is there plays
    bool mbAlwaysStream = false; // too large decoded to hold whole: a sample open streams it too
};

// Opens the right decoder over source (taking it over): the suggested type, else by content,
// else raw only when asked. Answers eBadFormat, eOutOfMemory or eOk with *decoder set.
Result OpenDecoder(ByteSource* source, SoundType suggested, bool raw, int32_t rawChannels, int32_t rawRate,
                   Decoder** decoder);
Result OpenWavDecoder(ByteSource* source, Decoder** decoder);
Result OpenOggDecoder(ByteSource* source, Decoder** decoder);
Result OpenRawDecoder(ByteSource* source, int32_t channels, int32_t rate, Decoder** decoder);
// The whole file is read and parsed; eNoSoundFont when the kit's sound font does not load.
Result OpenMidiDecoder(ByteSource* source, Decoder** decoder);
std::string GetMidiSoundFont();

class SystemImpl;

struct GroupImpl {
    ChannelGroup mFace;
    SystemImpl* mpSystem = nullptr;
    char mName[32] = {};
    float mVolume = 1.0f;
    bool mbPaused = false;
    GroupImpl* mpParent = nullptr;
};

struct SoundImpl {
    Sound mFace;
    System* mpSystem = nullptr;
    std::atomic<OpenState> mState{OpenState::eOpening};
    Result mOpenResult = Result::eOk;
    std::atomic<bool> mbStream{false}; // a sample open of an always-streamed format turns it on
    bool mbRaw = false;
    bool mbQueued = false;  // waiting for the worker
    bool mbOpening = false; // in the worker's hands now
    uint32_t mMode = 0;
    char* mpName = nullptr; // kit memory (file name; unused for memory opens)
    FileCallbacks mFiles;
    bool mbOwnFiles = false;
    CreateInfo mInfo;
    int32_t mLoopCount = 0;
    std::atomic<void*> mpUser{nullptr}; // read by the open callback on the worker
    // Format, set by the open.
    SoundType mType = SoundType::eUnknown;
    int32_t mRate = kOutputRate;
    int32_t mChannels = 1;
    int32_t mBits = 16;
    uint64_t mLength = 0;
    bool mbCutShort = false;
    // A sample's PCM (kit memory), or a stream's decoder and its window of decoded frames.
    int16_t* mpPcm = nullptr;
    ByteSource* mpSource = nullptr;
    Decoder* mpDecoder = nullptr;
    int16_t* mpWindow = nullptr;
    uint64_t mWindowStart = 0;
    uint32_t mWindowCount = 0;
    uint64_t mDecoderNext = 0; // frame the decoder reads next
    bool mbStreamFailed = false;
    int32_t mStreamSlot = -1; // the one channel a stream plays on
};

struct Slot {
    uint32_t mGeneration = 0;
    uint32_t mStolenGeneration = UINT32_MAX;
    bool mbActive = false;
    SoundImpl* mpSound = nullptr;
    GroupImpl* mpGroup = nullptr;
    uint64_t mPosition = 0; // source frames, 32.32 fixed point
    float mVolume = 1.0f;
    float mFrequency = 0.0f;
    bool mbPaused = false;
    int32_t mLoopCount = 0;
    ChannelCallback mCallback = nullptr;
    void* mpUser = nullptr;
    uint64_t mStartOrder = 0;
    bool mbFresh = true; // no gain applied yet: starts do not ramp
    float mGain = 0.0f;
    float mRampStep = 0.0f;
    int32_t mRampLeft = 0;
    float mRampTarget = 0.0f;
};

struct Event {
    uint32_t mChannelId;
    ChannelCallbackType mType;
    int32_t mDatum1;
    ChannelCallback mCallback;
    void* mpUser;
};

class SystemImpl {
public:
    explicit SystemImpl(System* face) : mpFace(face) {}
    ~SystemImpl();

    System* mpFace;
    std::recursive_mutex mMutex; // channels, groups, sounds' play state, events
    Slot mSlots[kMaxChannels];
    int32_t mChannelCount = kMaxChannels;
    std::vector<GroupImpl*> mGroups; // [0] is the master
    std::vector<SoundImpl*> mSounds;
    std::vector<Event> mEvents;
    std::vector<Event> mDelivering; // the batch Update is delivering; DropEvents reaches it too
    size_t mDeliverNext = 0;
    uint64_t mStartCounter = 0;
    FileCallbacks mFiles;
    bool mbHaveFiles = false;
    bool mbInitialized = false;
    bool mbNotReadyHook = false;
    Sink* mpSink = nullptr;
    ClockCallback mClock = nullptr;
    void* mpClockUser = nullptr;
    double mClockStart = 0.0;
    std::atomic<uint64_t> mSamplesMixed{0};
    std::vector<float> mAccumulator;
    std::vector<int16_t> mBlock;
    // The delivered event's channel, so the callback can ask for its user data.
    uint32_t mDeliveringId = 0;
    void* mpDeliveringUser = nullptr;
    bool mbDelivering = false;
    static constexpr uint32_t kWindowFrames = 4096;

    // Worker: opens in queue order.
    std::thread mWorker;
    std::mutex mWorkerMutex;
    std::condition_variable mWorkerWake;
    std::condition_variable mWorkerDone;
    std::deque<SoundImpl*> mOpenQueue;
    SoundImpl* mpOpening = nullptr;
    bool mbWorkerStop = false;
    int32_t mReleasesWaiting = 0; // releases blocked on the open in progress (under mWorkerMutex)

    void StartWorker();
    void StopWorker();
    void WorkerLoop();
    void OpenSound(SoundImpl* sound);
    void WaitForOpens();
    void CancelOpen(SoundImpl* sound);
    int32_t GetReleasesWaiting();

    Slot* Find(uint32_t id, Result* result);
    void EndSlot(int32_t slotIndex, bool queueEnd);
    void DropEvents(uint32_t id);
    void Mix(int16_t* mono, int32_t frames);
    void MixSlot(Slot& slot, int32_t index, float* acc, int32_t frames);
    bool StreamWindow(SoundImpl* sound, uint64_t frame);
    float GroupGain(const GroupImpl* group, bool* paused) const;
    void DestroySound(SoundImpl* sound);
};

inline uint32_t SlotOf(uint32_t id) { return id & 0xFF; }
inline uint32_t GenerationOf(uint32_t id) { return id >> 8; }
inline uint32_t MakeId(uint32_t slot, uint32_t generation) { return (generation << 8) | slot; }

} // namespace AudioKit
