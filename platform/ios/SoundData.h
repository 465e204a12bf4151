#pragma once
// The sound resource: one audio file found by name, opened by the audio kit through an
// implementation chosen by the name's extension ("vox" voice data, "aud" Ogg Vorbis with an
// AudioData header, anything else read by the kit as it finds it), shared by every Sound that plays
// it.
//
// A SoundData is made by its type's load operation (name only; nothing is read) and lives until the
// object cache flushes it. Its implementation is made on the first length query, start or
// preparation, holds a kit sound while loaded, and is destroyed by Unload. The kit opens files on its
// worker: a kit sound is not ready until its open callback ran; eOpenFailed marks a failed open for
// good (until unload), and then no implementation is made again.
#include "core/ListNode.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class Animation;
class HandleObjectInfo;
class PlaybackController;
class Sound;
class SoundDataImpl;
namespace AudioKit {
class Sound;
enum class Result : int32_t;
} // namespace AudioKit

class SoundData : public ListNode<SoundData, 0> {
public:
    enum Flag : int32_t {
        eKeepSample = 0x1, // open as a whole sample and keep the kit sound while unused
        eStream = 0x2,     // open as a stream
        eStarting = 0x4,   // a channel is being started or plays out: not unloaded
        eQueued = 0x8,     // on the preparation queue
        eLoopingApplied = 0x10,
        eLengthKnown = 0x20,
        eOpenFailed = 0x40,          // the kit failed to open the file (or creation failed)
        eOpenFailureReported = 0x80, // the console has the kit's reason for that failure
    };
    // GetKitSound(wait) and GetLength give up after this long (a console line; eOpenFailed).
    static constexpr int32_t kOpenWaitMilliseconds = 5000;

    explicit SoundData(const String& name);
    SoundData(const SoundData&) = delete;
    SoundData& operator=(const SoundData&) = delete;
    ~SoundData();

    // The name when the file system finds it, else the name with its extension replaced in turn by
    // "vox", "aud", "fsb", "wav", "mid" (the first that exists), else empty.
    static String ResolveSoundFileName(const String& name);

    // Makes the implementation when there is none and starts its kit sound (trimming first);
    // nothing while eOpenFailed is set.
    void CreateImplementation();
    // Seconds; 0 when the file cannot be opened. Waits (bounded) for the kit.
    float GetLength();
    bool IsKitSoundReady() const;
    // The kit sound, waiting (bounded) for its open; null when it failed or there is none.
    AudioKit::Sound* GetKitSound();
    void SetLooping(bool looping);
    void QueueForPreparation();
    void AddInstance(Sound* sound);
    void RemoveInstance(Sound* sound);
    void ReleaseKitSoundIfUnused();
    // Nothing while eStarting is set; else off the queue, the implementation destroyed, a trim.
    void Unload();
    // A failed open on the kit's worker reaches the console once, from the main thread: the first
    // caller that finds it (a start, a length query, the preparation queue) prints the kit's reason
    // at level 0. Failures known at once printed their own line.
    void ReportOpenFailure();

    const String& GetName() const { return mName; }
    SoundDataImpl* GetImplementation() const { return mpImplementation; }
    int32_t GetInstanceCount() const { return mInstanceCount; }
    int32_t GetFlags() const { return mFlags.load(std::memory_order_acquire); }
    bool HasFlag(int32_t flag) const { return (GetFlags() & flag) != 0; }
    void SetFlag(int32_t flag) { mFlags.fetch_or(flag, std::memory_order_acq_rel); }
    void ClearFlag(int32_t flag) { mFlags.fetch_and(~flag, std::memory_order_acq_rel); }
    int32_t GetLastStartedId() const { return mLastStartedId; }
    void SetLastStartedId(int32_t id) { mLastStartedId = id; }
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleInfo; }
    void SetHandleObjectInfo(HandleObjectInfo* info) { mpHandleInfo = info; }
    // The ".aud" header's data offset, read once from this data's own file (-1 until read).
    int32_t GetAudDataOffset() const { return mAudDataOffset; }
    void SetAudDataOffset(int32_t offset) { mAudDataOffset = offset; }

private:
    String mName;
    SoundDataImpl* mpImplementation = nullptr;
    int32_t mInstanceCount = 0;
    std::atomic<int32_t> mFlags{0};
    int32_t mLastStartedId = -1;
    float mLength = 0.0f;
    HandleObjectInfo* mpHandleInfo = nullptr;
    int32_t mAudDataOffset = -1;
};

// One way of opening a sound file. Lives on the loaded list (least recently started first) while it
// holds a kit sound. The kit's open callback runs on the kit's worker: it writes the owner's flags
// atomically, publishes the sub-sound with release order and signals the open event; the main
// thread waits on that event, bounded.
class SoundDataImpl : public ListNode<SoundDataImpl, 0> {
public:
    explicit SoundDataImpl(SoundData* owner);
    SoundDataImpl(const SoundDataImpl&) = delete;
    SoundDataImpl& operator=(const SoundDataImpl&) = delete;
    // Releases the kit sound (nothing of the kit runs for it afterwards).
    virtual ~SoundDataImpl();

    // Starts the kit sound of the named file; dataFlags are the owner's flags (eKeepSample alone:
    // a sample, else a stream). A synchronous failure sets the owner's eOpenFailed.
    virtual void CreateSound(const String& name, int32_t* dataFlags) = 0;
    // Seconds from the kit sound (waiting); 0 without one.
    virtual float GetLength();

    // Stores the new kit sound and appends this implementation at the most-recent end of the
    // loaded list; a null sound does nothing.
    void RegisterKitSound(AudioKit::Sound* sound);
    // Leaves the loaded list and releases the kit sound.
    void ReleaseKitSound();
    bool IsReady() const;
    // With wait: sleeps on the open event until the open ends, 5 s at most (then a console line
    // naming the file, and eOpenFailed). Null when the open failed or there is no kit sound. The
    // first time a sound cut short (its file ends inside its last page) is handed out, a warning
    // says that what is there plays.
    AudioKit::Sound* GetKitSound(bool wait);

    SoundData* GetOwner() const { return mpOwner; }
    bool IsStream() const { return mbIsStream; }
    AudioKit::Sound* GetKitSoundNoWait() const { return mpKitSound; }

    // The kit's open-completion callback (worker thread); the kit sound's user data is the
    // implementation.
    static int32_t OnKitOpenDone(AudioKit::Sound* sound, AudioKit::Result result);
    // The result of a failed open on the worker (eOk while none failed).
    AudioKit::Result GetOpenFailure() const { return AudioKit::Result(mOpenFailure.load(std::memory_order_acquire)); }

protected:
    // Before a new kit sound is made; the open callback (or a failure known at once) signals.
    void ResetOpenDone();
    void SignalOpenDone();

    SoundData* mpOwner = nullptr;
    bool mbIsStream = false;
    AudioKit::Sound* mpKitSound = nullptr;
    std::atomic<AudioKit::Sound*> mpSubSound{nullptr};
    std::atomic<int32_t> mOpenFailure{0};

private:
    std::mutex mOpenMutex;
    std::condition_variable mOpenDone;
    bool mbOpenDone = false;
    bool mbCutShortReported = false;
};

// The loaded list's walks and the sound layer's module steps.
void PrepareQueuedSoundData();
// Frees unused data above 8.25 MB of kit memory (every unused data with force), least recently
// started first; answers the bytes freed.
int32_t TrimSoundMemory(bool force);
void UnloadAllSoundData();
int32_t GetLoadedSoundDataCount();
int32_t GetQueuedSoundDataCount();
// Tests: the kit's current allocation as the trim reads it (null: the kit's own figure).
void SetSoundMemoryStatsSourceForTests(int64_t (*source)());
// The voice-data implementation of a ".vox" name (defined with the voice data).
SoundDataImpl* NewSoundDataVoxImpl(SoundData* owner);
// Kit memory above which the trim unloads.
constexpr int64_t kSoundMemoryTrimBytes = 0x840000;

// The description the sound layer gives "SoundData" (the external-type table).
TypeDescription* GetSoundDataDescription();
// Gives the external-type table the sound layer's "SoundData", "AudioData", "SoundReverbPreset" and
// "VoiceData" (the platform folder's install call).
void InstallSoundTypes();
