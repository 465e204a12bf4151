// The sound system: the kit's start and stop, its memory pool and file callbacks, and the frame
// step. Kit-memory callbacks run on the kit's threads under the pool mutex; file callbacks under
// the file mutex; everything else on the main thread.
#include "platform/ios/SoundSystem.h"

#include "core/AbsoluteClock.h"
#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/FileInterface.h"
#include "core/TlsfHeap.h"
#include "platform/host/HostAudioSinks.h"
#include "platform/host/audiokit/AudioKit.h"
#include "platform/ios/Sound.h"
#include "platform/ios/SoundData.h"
#include "meta/resource/FileSysBase.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

// Indexed by SoundSystem::Group, so the order must match that enum. StartKit names the groups from
// it.
const char* const kGroupNames[SoundSystem::kGroupCount] = {"voice", "music", "ambient", "sfx"};

// The active system is the one that started the kit. These pointers are set together after a
// successful start and cleared by StopKit, so null means no kit is running.
SoundSystem* gpActive = nullptr;
AudioKit::System* gpKit = nullptr;
AudioKit::ChannelGroup* gpGroups[SoundSystem::kGroupCount] = {};
AudioKit::ChannelGroup* gpMaster = nullptr;
uint64_t gClockStartTicks = 0;

// ---- The pool ----
std::mutex gPoolMutex;
void* gpPoolBlock = nullptr;
TlsfHeap gPool;
size_t gPoolInUse = 0;
size_t gPoolPeak = 0;
// Atomic because the pool callbacks set it on the kit's threads while Update reads and clears it
// without taking the pool mutex.
std::atomic<bool> gbOutOfMemory{false};

void* PoolAlloc(size_t size, void*) {
    std::lock_guard<std::mutex> lock(gPoolMutex);
    void* block = gpPoolBlock ? gPool.Alloc(size) : nullptr;
    if (!block) {
        gbOutOfMemory = true;
        return nullptr;
    }
    // Counts the size the heap reports for the block, not the size asked for, so that PoolFree
    // subtracts the same amount later.
    gPoolInUse += gPool.GetAllocationSize(block);
    if (gPoolInUse > gPoolPeak)
        gPoolPeak = gPoolInUse;
    return block;
}

// A refused reallocation leaves the block and the counts as they were.
void* PoolRealloc(void* block, size_t size, void* user) {
    // Must come before the lock: PoolAlloc takes the same mutex, which is not recursive, so
    // holding it here would deadlock.
    if (!block)
        return PoolAlloc(size, user);
    std::lock_guard<std::mutex> lock(gPoolMutex);
    // Read before Realloc, since the old block may no longer exist afterwards. With 1000 bytes in
    // use, growing a block from 64 to 128 gives 1000 - 64 + 128 = 1064.
    const size_t old = gPool.GetAllocationSize(block);
    void* grown = gPool.Realloc(block, size);
    if (!grown) {
        gbOutOfMemory = true;
        return nullptr;
    }
    gPoolInUse = gPoolInUse - old + gPool.GetAllocationSize(grown);
    if (gPoolInUse > gPoolPeak)
        gPoolPeak = gPoolInUse;
    return grown;
}

void PoolFree(void* block, void*) {
    if (!block)
        return;
    std::lock_guard<std::mutex> lock(gPoolMutex);
    // The size has to be read while the block is still allocated.
    gPoolInUse -= gPool.GetAllocationSize(block);
    gPool.Free(block);
}

// A pool that already exists is kept with its counts. If the heap cannot be set up in the new
// block, the block is returned and the pointer cleared, so a later start can try again.
bool MakePool() {
    if (gpPoolBlock)
        return true;
    gpPoolBlock = EngineHeap::AllocAligned(SoundSystem::kPoolBytes, 32);
    if (!gpPoolBlock)
        return false;
    auto* first = static_cast<uint8_t*>(gpPoolBlock);
    if (!gPool.Initialize(1, first, first + SoundSystem::kPoolBytes)) {
        EngineHeap::Free(gpPoolBlock);
        gpPoolBlock = nullptr;
        return false;
    }
    gPoolInUse = gPoolPeak = 0;
    return true;
}

// Call only after the kit is released, since the kit's allocations live inside this block. The
// peak is left alone, so it can still be read after a stop; the next MakePool resets it.
void FreePool() {
    std::lock_guard<std::mutex> lock(gPoolMutex);
    if (!gpPoolBlock)
        return;
    EngineHeap::Free(gpPoolBlock);
    gpPoolBlock = nullptr;
    gPool = TlsfHeap();
    gPoolInUse = 0;
}

// ---- Files through the engine's file system ----
std::recursive_mutex gFileMutex;

void ClearCurrentDirectory() {
    if (FileSysBase* files = FileSysBase::Get())
        files->SetCurrentDirectoryObject(nullptr);
}

AudioKit::Result FileOpen(const char* name, uint32_t* fileSize, void** handle, void*) {
    std::lock_guard<std::recursive_mutex> lock(gFileMutex);
    FileSysBase* files = FileSysBase::Get();
    FileInterface* file = files && name ? files->OpenFile(String(name), FileInterface::kModeRead) : nullptr;
    ClearCurrentDirectory();
    if (!file)
        return AudioKit::Result::eNotFound;
    // A negative size from the file is reported to the kit as 0.
    const int32_t size = file->GetSize();
    *fileSize = size > 0 ? uint32_t(size) : 0;
    *handle = file;
    return AudioKit::Result::eOk;
}

AudioKit::Result FileClose(void* handle, void*) {
    std::lock_guard<std::recursive_mutex> lock(gFileMutex);
    if (handle && FileSysBase::Get())
        FileSysBase::Get()->CloseFile(static_cast<FileInterface*>(handle));
    ClearCurrentDirectory();
    return AudioKit::Result::eOk;
}

AudioKit::Result FileRead(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void*) {
    std::lock_guard<std::recursive_mutex> lock(gFileMutex);
    *bytesRead = 0;
    if (!handle)
        return AudioKit::Result::eOk;
    // The engine's Read takes a signed 32-bit size, so larger requests are cut to its maximum.
    const uint32_t asked = size > 0x7FFFFFFFu ? 0x7FFFFFFFu : size;
    const int32_t got = static_cast<FileInterface*>(handle)->Read(buffer, int32_t(asked));
    *bytesRead = got > 0 ? uint32_t(got) : 0;
    ClearCurrentDirectory();
    // A short read is how the kit learns of the end: asked for 4096 bytes with 1000 left, it gets
    // the 1000 together with eEndOfFile.
    return *bytesRead < size ? AudioKit::Result::eEndOfFile : AudioKit::Result::eOk;
}

AudioKit::Result FileSeek(void* handle, uint32_t position, void*) {
    std::lock_guard<std::recursive_mutex> lock(gFileMutex);
    if (handle && position <= 0x7FFFFFFFu)
        static_cast<FileInterface*>(handle)->Seek(int32_t(position), 0);
    ClearCurrentDirectory();
    return AudioKit::Result::eOk;
}

// The kit clock is the engine's absolute clock (virtual in tests and in --virtual-time), from the
// kit's start.
double EngineClock(void*) { return double(AbsoluteClock::GetTicks() - gClockStartTicks) * GetSecondsPerTick(); }

// A process that ends with the kit still running (the engine's final shutdown leaves sound to the
// host) stops it here, before the statics it uses (the built-in sink, the pool) are destroyed: the
// handler is registered after they were made.
void StopKitAtExit() {
    // Null when the system was already shut down, and then there is nothing to stop.
    if (SoundSystem* active = SoundSystem::GetActive())
        active->Shutdown();
}

} // namespace

// Only the system that started the kit may stop it; destroying another instance leaves the running
// kit alone.
SoundSystem::~SoundSystem() {
    if (gpActive == this)
        StopKit();
}

SoundSystem* SoundSystem::GetActive() { return gpActive; }
AudioKit::System* SoundSystem::GetKit() { return gpKit; }

// Null for an index out of range, and also while no kit runs, because StopKit clears the entries.
AudioKit::ChannelGroup* SoundSystem::GetGroup(int32_t group) {
    return group >= 0 && group < kGroupCount ? gpGroups[group] : nullptr;
}

bool SoundSystem::IsRespectingVoiceContribution() { return gpActive && gpActive->mbRespectVoiceContribution; }
bool SoundSystem::IsKitOutOfMemory() { return gbOutOfMemory; }

size_t SoundSystem::GetPoolBytesInUse() {
    std::lock_guard<std::mutex> lock(gPoolMutex);
    return gPoolInUse;
}

size_t SoundSystem::GetPoolPeakBytes() {
    std::lock_guard<std::mutex> lock(gPoolMutex);
    return gPoolPeak;
}

// A kit that cannot start is reported but does not fail the engine: the call returns true and the
// game runs without sound. Only the forced failure returns false. Since mbInitialized is set
// either way, another call does not retry the kit until Shutdown has cleared it.
bool SoundSystem::Initialize() {
    ++mStartCount;
    if (mbFailNextStart) {
        mbFailNextStart = false;
        return false;
    }
    if (!mbInitialized && !StartKit())
        ConsoleReport(kConsoleLevelError, nullptr, "sound: the audio kit did not start; no sound");
    mbInitialized = true;
    return true;
}

bool SoundSystem::StartKit() {
    // A running kit counts as success only for the system that owns it.
    if (gpKit)
        return gpActive == this;
    if (!MakePool())
        return false;
    AudioKit::MemoryCallbacks memory;
    memory.mAlloc = &PoolAlloc;
    memory.mRealloc = &PoolRealloc;
    memory.mFree = &PoolFree;
    // Installed before System::Create so that the kit's allocations can come from the pool from
    // the beginning.
    AudioKit::Memory_Initialize(&memory);
    AudioKit::System* kit = nullptr;
    if (AudioKit::System::Create(&kit) != AudioKit::Result::eOk || !kit) {
        FreePool();
        return false;
    }
    AudioKit::FileCallbacks files;
    files.mOpen = &FileOpen;
    files.mClose = &FileClose;
    files.mRead = &FileRead;
    files.mSeek = &FileSeek;
    kit->SetFileSystem(&files);
    const HostAudioOutput& output = GetHostAudioOutput();
    AudioKit::Sink* sink = GetHostAudioSink();
    // A function static, so the exit handler is registered once per process however often the kit
    // is restarted.
    static const bool sbStopAtExit = std::atexit(&StopKitAtExit) == 0;
    (void)sbStopAtExit;
    // Taken before Init, because EngineClock subtracts it and Init is handed that clock.
    gClockStartTicks = AbsoluteClock::GetTicks();
    AudioKit::ClockCallback clock = output.mClock ? output.mClock : &EngineClock;
    // The user pointer goes only with the host's own clock; EngineClock ignores its argument and
    // gets null. On failure the kit is released before the pool it allocates from.
    if (kit->Init(AudioKit::kMaxChannels, sink, clock, output.mClock ? output.mpClockUser : nullptr) !=
        AudioKit::Result::eOk) {
        kit->Release();
        FreePool();
        return false;
    }
    // Published only now, so a failed start leaves no pointer to a released kit.
    gpKit = kit;
    gpActive = this;
    kit->GetMasterChannelGroup(&gpMaster);
    for (int32_t i = 0; i < kGroupCount; ++i) {
        kit->CreateChannelGroup(kGroupNames[i], &gpGroups[i]);
        if (gpMaster && gpGroups[i])
            gpMaster->AddGroup(gpGroups[i]);
    }
    return true;
}

// The order matters: channels go first, then the sound data, then the groups, then the kit, and
// the pool last because the kit's memory is in it. A call from a system that is not active does
// nothing.
void SoundSystem::StopKit() {
    if (gpActive != this || !gpKit)
        return;
    Sound::ReleaseAllChannels();
    UnloadAllSoundData();
    for (AudioKit::ChannelGroup*& group : gpGroups) {
        if (group)
            group->Release();
        group = nullptr;
    }
    gpMaster = nullptr;
    AudioKit::System* kit = gpKit;
    // Cleared before Release, so GetKit already answers null while the kit is being taken down.
    gpKit = nullptr;
    kit->Release();
    gpActive = nullptr;
    FreePool();
    // A refusal from the stopped kit must not force a trim in the next one.
    gbOutOfMemory = false;
}

// Clearing mbInitialized lets a later Initialize start the kit again. A repeated call finds no kit
// and changes nothing.
void SoundSystem::Shutdown() {
    StopKit();
    mbInitialized = false;
}

void SoundSystem::ApplyLevels() {
    mLevels = AudioLevels::ComputeGroupLevels();
    if (gpMaster)
        gpMaster->SetVolume(mLevels.mMaster);
    // Listed in the order of the Group enum, since the loop below pairs levels and groups by
    // index.
    const float levels[kGroupCount] = {mLevels.mVoice, mLevels.mMusic, mLevels.mAmbient, mLevels.mSfx};
    for (int32_t i = 0; i < kGroupCount; ++i) {
        if (gpGroups[i])
            gpGroups[i]->SetVolume(levels[i]);
    }
}

void SoundSystem::Update() {
    ++mUpdateCount;
    // Without a kit the levels are still computed, so GetLevels stays current.
    if (gpActive != this || !gpKit) {
        mLevels = AudioLevels::ComputeGroupLevels();
        return;
    }
    ApplyLevels();
    gpKit->Update();
    PrepareQueuedSoundData();
    // A pool refusal since the flag was last cleared, including one during the kit update just
    // above, is passed on here.
    TrimSoundMemory(gbOutOfMemory);
    for (Sound* sound = Sound::GetFirst(); sound;) {
        // Fetched before the sound is stepped, so the walk does not depend on the sound's place in
        // the list afterwards.
        Sound* next = Sound::GetNext(sound);
        if (sound->IsReleaseRequested())
            sound->ReleaseChannel();
        else
            sound->Update();
        sound = next;
    }
    gbOutOfMemory = false;
}

// The flag is stored even when this system is not active, so AreChannelsPaused reports the last
// request; only the active system touches the channels.
void SoundSystem::SetAllChannelsPaused(bool paused) {
    mbChannelsPaused = paused;
    if (gpActive == this)
        Sound::PauseAll(paused);
}

void SoundSystem::SetMasterPaused(bool paused) {
    mbMasterPaused = paused;
    if (gpActive == this && gpMaster)
        gpMaster->SetPaused(paused);
}

SoundSystem& GetSoundSystem() {
    static SoundSystem sSound;
    return sSound;
}
