#pragma once
// The engine's own audio kit: a mono 48 kHz software mixer of 24 channels under a tree of channel
// groups, sounds opened on a worker thread (WAV, Ogg Vorbis, standard MIDI files rendered through a
// General MIDI sound font, raw 16-bit PCM) as whole samples or as streams (MIDI always streams),
// and an output sink (null, WAV file or an SDL2 device).
//
// Threads: every call below is made on the main thread (a pulling sink's MixPulled on its device
// thread); the installed memory callbacks, the file callbacks and the open-completion callback
// run on the worker or mixing thread. Channel callbacks (end, virtual voice) are queued and delivered only inside
// System::Update, on the main thread. Commands (play, stop, pause, volume, position...) take effect
// at the start of the next mixed block; a block in progress never sees half of a command.
// The sinks and the host's choice of sink and clock: platform/host/HostAudioSinks.h.
#include <cstddef>
#include <cstdint>

namespace AudioKit {

class SystemImpl;

enum class Result : int32_t {
    eOk,
    eEndOfFile,     // a file read came short
    eStolen,        // the channel was taken by a newer play
    eInvalidHandle, // the channel ended, or the handle was never valid
    eNotReady,      // the sound is still opening
    eNotFound,      // the file could not be opened, or no such sub-sound
    eBadFormat,     // the bytes are no audio the kit reads
    eOutOfMemory,   // the memory callbacks refused
    eNoSoundFont,   // a MIDI file, but the sound font to play it cannot be loaded
};
const char* ResultName(Result result);

enum class OpenState : int32_t { eReady, eOpening, eError, ePlaying };

enum class SoundType : int32_t { eUnknown, eWav, eOggVorbis, eRaw, eMidi };
const char* SoundTypeName(SoundType type);

// Mode bits of CreateSound/CreateStream. Bits not listed are accepted and ignored; so are the
// loop bits: a sound's loop count starts at 0 (play once) until SetLoopCount.
enum : uint32_t {
    kModeLoopOff = 0x1,
    kModeLoopNormal = 0x2,
    kModeOpenMemory = 0x800, // the name is ignored: the sound is CreateInfo::mMemory's bytes
    kModeOpenRaw = 0x1000,   // raw 16-bit little-endian PCM, CreateInfo gives channels and rate
    kModeNonBlocking = 0x10000,
};

constexpr int32_t kOutputRate = 48000;
constexpr int32_t kMaxChannels = 24;
constexpr int32_t kRampSamples = 64;

// ---- MIDI: the General MIDI sound font that standard MIDI files play through (Debian's
// timgm6mb-soundfont by default). Read by each MIDI open; null puts the default back.
constexpr const char* kDefaultMidiSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
void SetMidiSoundFont(const char* path);
// Frames every MIDI decoder of the process has synthesised, seeks included.
uint64_t MidiFramesRenderedForTests();
// Renders a standard MIDI file from its start into out in one read; the frames given, or -1 when
// it does not open.
int64_t RenderMidiForTests(const void* data, uint32_t size, int16_t* out, uint64_t frames);

// ---- memory: every kit allocation of sounds, sample PCM and stream buffers (not codec state)
// goes through these. Install before any System exists; a null set restores malloc/free.
using AllocCallback = void* (*)(size_t size, void* user);
using ReallocCallback = void* (*)(void* block, size_t size, void* user);
using FreeCallback = void (*)(void* block, void* user);
struct MemoryCallbacks {
    AllocCallback mAlloc = nullptr;
    ReallocCallback mRealloc = nullptr;
    FreeCallback mFree = nullptr;
    void* mUser = nullptr;
};
Result Memory_Initialize(const MemoryCallbacks* callbacks);
// Bytes the kit holds now and the most it held since Memory_Initialize.
void Memory_GetStats(size_t* current, size_t* peak);

// ---- files: the kit reads through these (system-wide, or a sound's own from CreateInfo). An
// open that fails makes the sound's open fail with eNotFound. `user` is the set's mUser.
// Opens and sample reads run on the worker; a stream's reads run while its block is mixed, inside
// the kit's lock (on the device thread under the SDL sink): a read callback must not wait for a
// lock that the main thread holds while it calls the kit.
struct FileCallbacks {
    Result (*mOpen)(const char* name, uint32_t* fileSize, void** handle, void* user) = nullptr;
    Result (*mClose)(void* handle, void* user) = nullptr;
    // Reads up to `size` bytes; *bytesRead < size answers eEndOfFile (or eOk: the kit checks the count).
    Result (*mRead)(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void* user) = nullptr;
    Result (*mSeek)(void* handle, uint32_t position, void* user) = nullptr; // from the file's start
    void* mUser = nullptr;
};

class System;
class Sound;
class ChannelGroup;
class Sink;

// Runs once per created sound when its open ends (eOk or the failure), on the worker thread.
using OpenCallback = Result (*)(Sound* sound, Result result);

enum class ChannelCallbackType : int32_t { eEnd = 0, eVirtualVoice = 1 };

class Channel;
// Delivered in System::Update only. For eVirtualVoice, datum1 is 1 (the channel was stolen).
using ChannelCallback = Result (*)(Channel channel, ChannelCallbackType type, int32_t datum1, int32_t datum2);

// Extra facts for a creation; every field is optional.
struct CreateInfo {
    OpenCallback mOpenCallback = nullptr;
    void* mUserData = nullptr;             // the sound's user data from the start
    const FileCallbacks* mFiles = nullptr; // the sound's own file callbacks (copied)
    uint32_t mFileOffset = 0;              // the audio starts here in the file
    SoundType mSuggestedType = SoundType::eUnknown;
    int32_t mChannels = 1;         // raw PCM only (1 or 2)
    int32_t mDefaultFrequency = 0; // raw PCM: its rate (0: 48000)
    const void* mMemory = nullptr; // kModeOpenMemory: the bytes (kept by the caller)
    uint32_t mMemoryLength = 0;
};

// A channel handle: a value naming one play of a sound. It stays a valid value after the play
// ends; its calls then answer eInvalidHandle (ended, stopped) or eStolen (taken by a newer play).
class Channel {
public:
    Channel() = default;
    bool IsNull() const { return mSystem == nullptr; }
    bool operator==(const Channel& other) const { return mSystem == other.mSystem && mId == other.mId; }
    bool operator!=(const Channel& other) const { return !(*this == other); }

    Result IsPlaying(bool* playing) const;
    Result Stop() const; // silent at once (no ramp); queued events of this play are dropped
    Result SetPaused(bool paused) const;
    Result GetPaused(bool* paused) const;
    Result SetVolume(float volume) const; // ramps over kRampSamples
    Result GetVolume(float* volume) const;
    Result SetFrequency(float frequency) const;
    Result GetFrequency(float* frequency) const;
    Result SetPosition(uint32_t milliseconds) const;
    Result GetPosition(uint32_t* milliseconds) const;
    Result GetPositionSamples(uint64_t* sourceFrames) const;
    Result SetChannelGroup(ChannelGroup* group) const;
    Result GetChannelGroup(ChannelGroup** group) const;
    Result SetLoopCount(int32_t count) const; // -1 for ever, 0 once, n: n more times
    Result SetCallback(ChannelCallback callback) const;
    Result SetUserData(void* user) const;
    Result GetUserData(void** user) const;
    Result GetCurrentSound(Sound** sound) const;

private:
    friend class System;
    friend class SystemImpl;
    Channel(System* system, uint32_t id) : mSystem(system), mId(id) {}
    System* mSystem = nullptr;
    uint32_t mId = 0; // slot in the low 8 bits, the play's generation above
};

class ChannelGroup {
public:
    Result SetVolume(float volume);
    Result GetVolume(float* volume) const;
    Result SetPaused(bool paused); // a paused group holds its channels' positions
    Result GetPaused(bool* paused) const;
    Result AddGroup(ChannelGroup* child); // moves child under this group
    Result GetName(char* name, int32_t size) const;
    Result Release(); // its channels and child groups move to the master group; not the master

    // The kit's own: groups are made and freed only by System and Release.
    ChannelGroup() = default;
    ChannelGroup(const ChannelGroup&) = delete;
    ChannelGroup& operator=(const ChannelGroup&) = delete;
    void* mImpl = nullptr;
};

class Sound {
public:
    // Silences every channel playing it (their queued events are dropped). On a sound still
    // opening it cancels the open or waits for it; its open callback never runs after Release
    // returns (so Release must not be called from that callback).
    Result Release();
    Result GetOpenState(OpenState* state) const;
    Result GetLength(uint32_t* milliseconds) const;
    Result GetLengthSamples(uint64_t* sourceFrames) const;
    Result GetDefaults(float* frequency) const;
    Result GetFormat(SoundType* type, int32_t* channels, int32_t* bits) const;
    // Whether the file ends inside its last page or chunk: the sound plays what is there.
    Result IsCutShort(bool* cut) const;
    Result GetNumSubSounds(int32_t* count) const; // always 0: no sub-sounds here
    Result GetSubSound(int32_t index, Sound** sub) const;
    Result SetLoopCount(int32_t count); // given to each new play
    Result GetLoopCount(int32_t* count) const;
    Result SetUserData(void* user);
    Result GetUserData(void** user) const;
    bool IsStream() const;
    System* GetSystem() const;

    // The kit's own: sounds are made only by System::CreateSound/CreateStream, freed by Release.
    Sound() = default;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    void* mImpl = nullptr;
};

// Where the mix goes. A pushed sink receives every block System::Update mixes (the kit clock
// decides how many samples are owed); a pulling sink calls System::MixPulled from its own thread.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Pulls() const { return false; }
    // Called by System::Init; a pulling sink starts its device here. false fails the init.
    virtual bool Start(System* system) = 0;
    virtual void Stop() = 0; // no mixing happens after it returns
    virtual void Write(const int16_t* mono, int32_t frames) {
        (void)mono;
        (void)frames;
    }
    // "null (no audio device)", "WAV out.wav", "SDL2 device \"NAME\"".
    virtual const char* Describe() const = 0;
};

// The kit clock for pushed sinks: seconds since some fixed start. Update mixes
// floor(48000 × time) − samples mixed so far.
using ClockCallback = double (*)(void* user);

class System {
public:
    static Result Create(System** system);
    Result Release(); // stops the sink and the worker, frees every sound and group

    // mChannels ≤ 24; without a clock a pushed sink follows the steady clock from Init.
    Result Init(int32_t channels, Sink* sink, ClockCallback clock = nullptr, void* clockUser = nullptr);
    Result SetFileSystem(const FileCallbacks* files); // before Init; null: the C library's files
    Result Update();
    Result GetMasterChannelGroup(ChannelGroup** group);
    Result CreateChannelGroup(const char* name, ChannelGroup** group);
    // Return at once: the sound opens on the worker (kModeNonBlocking or not).
    Result CreateSound(const char* nameOrData, uint32_t mode, const CreateInfo* info, Sound** sound);
    Result CreateStream(const char* nameOrData, uint32_t mode, const CreateInfo* info, Sound** sound);
    // Plays on a free channel and answers its handle in *channel (may be null). With all busy the
    // least audible (volume × group gains), then the oldest, is stolen. A stream plays on one
    // channel: a new play of it ends the old one, whose handle turns invalid. eNotReady while the
    // sound opens; its open's failure after.
    Result PlaySound(Sound* sound, bool paused, Channel* channel);
    Result GetChannelsPlaying(int32_t* count) const;
    uint64_t GetSamplesMixed() const; // output samples mixed since Init

    // For pulling sinks: mixes the next `frames` samples (mono) on the caller's thread.
    void MixPulled(int16_t* mono, int32_t frames);
    // Tests: the opens queued so far have ended once it returns.
    void WaitForOpens();
    // Sound releases now blocked until the open in progress of their sound ends (diagnostics; tests
    // hold an open and wait for the release to block before letting it go).
    int32_t GetReleasesWaitingForOpen() const;
    // Tests: while set, channel position and volume calls answer eNotReady.
    void SetNotReadyHookForTests(bool notReady);

    // The kit's own: made by Create, freed by Release.
    System() = default;
    System(const System&) = delete;
    System& operator=(const System&) = delete;
    SystemImpl* mImpl = nullptr;
};

} // namespace AudioKit
