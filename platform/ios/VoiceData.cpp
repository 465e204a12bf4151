// Voice data: the decoder set-up and the packet reads. Invariants: every member, the open file and the
// shared one-packet cache change only under gVoiceMutex; the cache names a live VoiceData or none; a
// decode never writes past the bytes it was asked for.
#include "platform/ios/VoiceData.h"

#include "core/Blowfish.h"
#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/FileInterface.h"
#include "core/Mutex.h"
#include "platform/ios/VoiceData_local.h"
#include "meta/resource/FileSysBase.h"

#include <speex/speex.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// Recursive, because locked methods call other locked ones: DecodePacket, for instance, calls
// GetPacketSize, which locks again on the same thread.
Mutex gVoiceMutex;

namespace {

// The shared decode buffer and what it holds.
const VoiceData* gpCacheLine = nullptr;
// -1 while gpCacheLine is null. Both are compared together, since a packet index alone does not
// say whose samples are held.
int32_t gCacheIndex = -1;
// Holds one decoded packet of the line in gpCacheLine, of which the first mPacketSamples entries
// count. It is filled before the line and index are set, all under one hold of the mutex.
int16_t gCacheSamples[VoiceData::kMaxFrameSamples];

// Set up once, on the first enciphered packet.
Blowfish gCipher;
// Needs no guard of its own: DecodePacket tests and sets it while holding gVoiceMutex.
bool gbCipherReady = false;

// Packet buffers up to this size live on the stack.
constexpr int32_t kStackPacketBytes = 256;

} // namespace

// May be called repeatedly. A non-null mpState also stands for initialised mBits, because
// InitDecoder sets up the bits right after the decoder is created, so both are released together
// or not at all.
void VoiceDecoder::Destroy() {
    if (!mpState)
        return;
    speex_bits_destroy(&mBits);
    speex_decoder_destroy(mpState);
    mpState = nullptr;
}

VoiceData::VoiceData() { MutexLock lock(gVoiceMutex); }

// Locks for the whole copy, as other's members are guarded by the same mutex. The shared cache is
// left alone: it names a line by address, so the copy starts with no cached packet.
VoiceData::VoiceData(const VoiceData& other) {
    MutexLock lock(gVoiceMutex);
    mbEncrypted = other.mbEncrypted;
    mLength = other.mLength;
    mAllPacketsSize = other.mAllPacketsSize;
    mPacketSamples = other.mPacketSamples;
    mSampleRate = other.mSampleRate;
    mMode = other.mMode;
    for (int32_t i = 0; i < other.mPacketPositions.GetSize(); ++i)
        mPacketPositions.Add(other.mPacketPositions[i]);
    // Copied as a plain pointer. The destructor does not release it.
    mpHandleInfo = other.mpHandleInfo;
    mSourceName = other.mSourceName;
    mDataStart = other.mDataStart;
    mpFile = other.mpFile ? other.mpFile->Clone() : nullptr; // else InitDecoder reopens by name
    SetPacketBuffer(other.mpPacketBuffer, other.mPacketBufferSize);
}

VoiceData::~VoiceData() {
    MutexLock lock(gVoiceMutex);
    // The cache is keyed by address, so a stale entry could match a later VoiceData allocated in
    // the same place and hand it this line's samples.
    if (gpCacheLine == this) {
        gpCacheLine = nullptr;
        gCacheIndex = -1;
    }
    if (mpFile) {
        // Without a file system there is nobody to close the handle, so it is deleted directly.
        if (FileSysBase* fileSystem = FileSysBase::Get())
            fileSystem->CloseFileAndClear(mpFile);
        else
            delete mpFile;
        mpFile = nullptr;
    }
    EngineHeap::Free(mpPacketBuffer);
    mpPacketBuffer = nullptr;
}

// Replaces the held bytes with a copy. The old buffer is freed first, so bytes must not point into
// it. Null, an empty size or a failed allocation leaves a null pointer with size 0, so the
// recorded size does not outlive the bytes that MetaSerialize checks it against.
void VoiceData::SetPacketBuffer(const void* bytes, int32_t size) {
    MutexLock lock(gVoiceMutex);
    EngineHeap::Free(mpPacketBuffer);
    mpPacketBuffer = nullptr;
    mPacketBufferSize = 0;
    if (!bytes || size <= 0)
        return;
    mpPacketBuffer = static_cast<uint8_t*>(EngineHeap::Alloc(size_t(size)));
    if (!mpPacketBuffer)
        return;
    std::memcpy(mpPacketBuffer, bytes, size_t(size));
    mPacketBufferSize = size;
}

const VoiceData* VoiceData::GetCachedLine() {
    MutexLock lock(gVoiceMutex);
    return gpCacheLine;
}

int32_t VoiceData::GetCachedPacket() {
    MutexLock lock(gVoiceMutex);
    return gCacheIndex;
}

// Sizes come from neighbouring positions; the last packet ends at mAllPacketsSize. With positions
// 0, 20, 52 and 90 bytes in all, packet 1 has 52 - 20 = 32 bytes and packet 2 has 90 - 52 = 38. An
// index outside the list gives 0.
int32_t VoiceData::GetPacketSize(int32_t index) const {
    MutexLock lock(gVoiceMutex);
    const int32_t count = mPacketPositions.GetSize();
    if (index < 0 || index >= count)
        return 0;
    const int32_t end = index + 1 < count ? mPacketPositions[index + 1] : mAllPacketsSize;
    return end - mPacketPositions[index];
}

// A packet of exactly 8 bytes counts as plain; one of 9 bytes at index 0 or 64 counts as
// enciphered.
bool VoiceData::IsPacketEnciphered(int32_t index) const {
    return mbEncrypted && index % kCipherPacketStride == 0 && GetPacketSize(index) > 8;
}

int32_t VoiceData::GetStreamBytes() const {
    MutexLock lock(gVoiceMutex);
    // Whole samples, the nearest to the length: a float length never cuts a sample in half.
    const double samples = std::floor(double(mLength) * double(mSampleRate) + 0.5);
    // The cap keeps the doubled value within int32_t: 1073741823 * 2 = 2147483646. For rounding,
    // 0.7f s at 8000 Hz is just under 5600 samples, becomes 5600 and gives 11200 bytes. A
    // non-finite or zero length gives 0.
    return std::isfinite(samples) && samples > 0.0 ? int32_t(std::min(samples, 1073741823.0)) * 2 : 0;
}

// Answers true at once when a file is already open. That makes it the way back after Rewrite has
// closed mpFile: the next packet read opens the new file by name. It takes no lock, so callers
// hold gVoiceMutex.
bool VoiceData::OpenSourceFile() {
    FileSysBase* fileSystem = FileSysBase::Get();
    if (mpFile || !fileSystem || mSourceName.empty())
        return mpFile != nullptr;
    mpFile = fileSystem->OpenFile(mSourceName.GetFileName(), FileInterface::kModeRead);
    return mpFile != nullptr;
}

// Any earlier decoder is dropped first, so the same VoiceDecoder can be set up again without
// leaking. Each failure after that leaves it not ready, and DecodePacket and DecodeSamples then
// give silence.
bool VoiceData::InitDecoder(VoiceDecoder& decoder) {
    MutexLock lock(gVoiceMutex);
    decoder.Destroy();
    const char* name = mSourceName.c_str();
    QV_GUARD_CAT(mMode >= 0 && mMode <= kMaxMode, false, kConsoleLevelError, nullptr, "voice \"%s\": mode %d", name,
                 mMode);
    decoder.mpState = speex_decoder_init(speex_lib_get_mode(mMode));
    QV_GUARD_CAT(decoder.mpState, false, kConsoleLevelError, nullptr, "voice \"%s\": no decoder for mode %d", name,
                 mMode);
    speex_bits_init(&decoder.mBits);
    // The control calls take untyped pointers, so these must be spx_int32_t, the type Speex reads
    // and writes through them.
    spx_int32_t enhance = 1, frameSize = 0, rate = mSampleRate;
    speex_decoder_ctl(decoder.mpState, SPEEX_SET_ENH, &enhance);
    speex_decoder_ctl(decoder.mpState, SPEEX_GET_FRAME_SIZE, &frameSize);
    speex_decoder_ctl(decoder.mpState, SPEEX_SET_SAMPLING_RATE, &rate);
    if (frameSize < 1 || frameSize > kMaxFrameSamples) {
        decoder.Destroy();
        ConsoleReport(kConsoleLevelError, nullptr, "voice \"%s\": frame size %d", name, int(frameSize));
        return false;
    }
    // Replaces the frame size stored in the header. From here on DecodeSamples uses the decoder's
    // own figure to map samples to packets, which a wrong stored value would shift.
    mPacketSamples = frameSize;
    if (!OpenSourceFile()) {
        decoder.Destroy();
        ConsoleReport(kConsoleLevelError, nullptr, "voice \"%s\": cannot open the file", name);
        return false;
    }
    return true;
}

// Reads size raw bytes of one packet, still enciphered if the file has them so. The index must lie
// within mPacketPositions, which DecodeSamples ensures by its loop bounds. A short read counts as
// failure.
bool VoiceData::ReadPacket(int32_t index, uint8_t* buffer, int32_t size) {
    if (!OpenSourceFile())
        return false;
    const int32_t position = mDataStart + mPacketPositions[index];
    // Held across both the seek and the read, so another user of this file object that takes the
    // lock cannot move the position between them.
    mpFile->Lock();
    const bool ok = mpFile->Seek(position, FileInterface::kSeekStart) == position && mpFile->Read(buffer, size) == size;
    mpFile->Unlock();
    return ok;
}

// Reads, deciphers and decodes one packet. It neither resets the decoder nor tracks the last
// index: the callers do that, as they know whether this packet follows the previous one.
int32_t VoiceData::DecodePacket(VoiceDecoder& decoder, int32_t index, int16_t* out) {
    MutexLock lock(gVoiceMutex);
    const int32_t samples = mPacketSamples;
    const int32_t size = GetPacketSize(index);
    if (!decoder.IsReady() || samples < 1 || samples > kMaxFrameSamples || size < 0 || size > kMaxPacketBytes) {
        std::memset(out, 0, size_t(std::max(samples, 0)) * 2);
        return std::max(samples, 0) * 2;
    }
    // Rounds the buffer up to whole 8-byte blocks: 61 bytes need 64. Packets up to 256 bytes use
    // the stack; one of 257 rounds to 264 and goes to the heap, so each exit below frees the
    // buffer only when it is not stackBuffer.
    const int32_t rounded = (size + 7) & ~7;
    uint8_t stackBuffer[kStackPacketBytes];
    uint8_t* buffer =
        rounded <= kStackPacketBytes ? stackBuffer : static_cast<uint8_t*>(EngineHeap::Alloc(size_t(rounded)));
    // A failed read still answers a full packet's bytes, so the samples after it keep their place
    // in time.
    if (!buffer || !ReadPacket(index, buffer, size)) {
        std::memset(out, 0, size_t(samples) * 2);
        if (buffer != stackBuffer)
            EngineHeap::Free(buffer);
        return samples * 2;
    }
    if (IsPacketEnciphered(index)) {
        if (!gbCipherReady) {
            gCipher.Initialize();
            gbCipherReady = true;
        }
        // Only whole 8-byte blocks are deciphered. In a 61-byte packet that is 61 - 5 = 56 bytes,
        // and the last 5 are used as they are.
        gCipher.Decrypt(buffer, size_t(size - size % 8));
    }
    speex_bits_read_from(&decoder.mBits, reinterpret_cast<char*>(buffer), size);
    if (speex_decode_int(decoder.mpState, &decoder.mBits, out) != 0)
        ConsoleReport(kConsoleLevelError, nullptr, "voice \"%s\": packet %d does not decode", mSourceName.c_str(),
                      index);
    if (buffer != stackBuffer)
        EngineHeap::Free(buffer);
    return samples * 2;
}

// Leaves packet index of this line in gCacheSamples, decoding it unless it is already there. On a
// hit the decoder and lastIndex stay untouched, so lastIndex still tells what this decoder really
// saw. The caller holds the mutex.
void VoiceData::BringIntoCache(VoiceDecoder& decoder, int32_t& lastIndex, int32_t index) {
    if (gpCacheLine == this && gCacheIndex == index)
        return;
    // Speex predicts from the packets before, so state left from elsewhere would colour this one.
    // With lastIndex 4, packet 5 continues and packet 9 starts from a reset state.
    if (index != lastIndex + 1)
        speex_decoder_ctl(decoder.mpState, SPEEX_RESET_STATE, nullptr);
    DecodePacket(decoder, index, gCacheSamples);
    gpCacheLine = this;
    gCacheIndex = index;
    lastIndex = index;
}

// Walks the packets that overlap the request; whole ones decode straight into out, partial ones go
// through the shared cache. With 160-sample packets, firstSample 100 and 800 bytes (400 samples),
// it takes 60 samples of packet 0 from the cache, packets 1 and 2 directly, then 20 samples of
// packet 3 from the cache.
void VoiceData::DecodeSamples(VoiceDecoder& decoder, int32_t& lastIndex, int16_t* out, int32_t bytes,
                              int32_t firstSample) {
    MutexLock lock(gVoiceMutex);
    if (bytes <= 0)
        return;
    const int32_t capacity = bytes / 2;
    const int32_t fs = mPacketSamples;
    const int32_t count = mPacketPositions.GetSize();
    int32_t written = 0;
    int32_t straightIndex = -1, straightAt = 0;
    if (decoder.IsReady() && fs >= 1 && fs <= kMaxFrameSamples && count > 0 && firstSample >= 0) {
        // 64-bit, since firstSample plus capacity can pass the int32_t range.
        const int64_t end = int64_t(firstSample) + capacity;
        for (int32_t i = firstSample / fs; i < count && written < capacity; ++i) {
            const int64_t head = int64_t(fs) * i;
            const int32_t from = int32_t(std::max<int64_t>(firstSample, head) - head);
            const int32_t to = int32_t(std::min<int64_t>(end, head + fs) - head);
            const int32_t n = to - from;
            if (n <= 0)
                break;
            // A hit may come from another decoder on the same line. lastIndex is then unchanged,
            // so the packet after it causes a reset rather than continuing from the wrong state.
            if (gpCacheLine == this && gCacheIndex == i) {
                std::memcpy(out + written, gCacheSamples + from, size_t(n) * 2);
            } else if (n == fs) {
                // The whole packet fits: straight out, continuing the decoder when it can.
                if (i != lastIndex + 1)
                    speex_decoder_ctl(decoder.mpState, SPEEX_RESET_STATE, nullptr);
                DecodePacket(decoder, i, out + written);
                lastIndex = i;
                straightIndex = i;
                straightAt = written;
            } else {
                BringIntoCache(decoder, lastIndex, i);
                straightIndex = -1;
                std::memcpy(out + written, gCacheSamples + from, size_t(n) * 2);
            }
            written += n;
        }
        // The read's last packet stays in the shared buffer, so a next read that starts inside it
        // does not decode it again.
        if (straightIndex >= 0 && straightIndex == lastIndex) {
            std::memcpy(gCacheSamples, out + straightAt, size_t(fs) * 2);
            gpCacheLine = this;
            gCacheIndex = straightIndex;
        }
    }
    // Fills what the packets did not cover, or all of it when the checks above failed. It counts
    // in bytes, so the odd last byte of an odd request is cleared too.
    std::memset(reinterpret_cast<uint8_t*>(out) + size_t(written) * 2, 0, size_t(bytes) - size_t(written) * 2);
}

void VoiceData::DecodeRange(VoiceDecoder& decoder, int32_t& lastIndex, int16_t* out, int32_t bytes, float start,
                            float duration) {
    MutexLock lock(gVoiceMutex);
    // Nearest whole samples: times made from sample counts land on those samples whatever the float
    // rounding, so consecutive reads neither skip nor repeat one.
    const double first = std::floor(double(start) * mSampleRate + 0.5);
    // Written as a negated range so that NaN fails it as well. It also makes the conversion of
    // first to int32_t valid.
    if (!(first >= 0.0 && first < 2147483647.0)) {
        if (bytes > 0)
            std::memset(out, 0, size_t(bytes));
        return;
    }
    // The end is rounded from start + duration, not from the duration alone, so one range ends on
    // the sample where the next begins. At 8000 Hz, 0.1 s for 0.02 s runs from sample 800 to 960:
    // 160 samples, 320 bytes. A buffer of 400 bytes gets 80 bytes of silence after them.
    const double last = std::floor((double(start) + double(duration)) * mSampleRate + 0.5);
    const double wanted = std::isfinite(last) ? std::max(last - first, 0.0) * 2.0 : 0.0;
    const int32_t limited = int32_t(std::min<double>(bytes, wanted));
    DecodeSamples(decoder, lastIndex, out, limited, int32_t(first));
    if (bytes > limited)
        std::memset(reinterpret_cast<uint8_t*>(out) + limited, 0, size_t(bytes - limited));
}

void VoiceData::ReadStreamBytes(VoiceDecoder& decoder, int32_t& lastIndex, void* out, int32_t bytePosition,
                                int32_t size) {
    MutexLock lock(gVoiceMutex);
    if (size <= 0)
        return;
    uint8_t* target = static_cast<uint8_t*>(out);
    if (bytePosition < 0) {
        std::memset(target, 0, size_t(size));
        return;
    }
    const bool aligned = (reinterpret_cast<uintptr_t>(target) & 1) == 0;
    if (aligned && (bytePosition & 1) == 0) {
        // An aligned even request is served here without the extra copy. An odd size leaves one
        // byte for the loop below.
        const int32_t even = size & ~1;
        DecodeSamples(decoder, lastIndex, reinterpret_cast<int16_t*>(target), even, bytePosition / 2);
        target += even;
        bytePosition += even;
        size -= even;
    }
    // Odd positions, odd sizes and unaligned buffers: whole samples through a small buffer.
    int16_t piece[kMaxFrameSamples];
    while (size > 0) {
        const int32_t firstSample = bytePosition / 2;
        const int32_t skip = bytePosition & 1;
        // Enough whole samples to cover the skipped byte and the rest. For bytePosition 7 and size
        // 4, firstSample is 3, skip is 1 and samples is 3; of those 6 bytes the first is dropped
        // and the next 4 are copied, stream bytes 7 to 10.
        const int32_t samples = std::min<int32_t>(kMaxFrameSamples, (skip + size + 1) / 2);
        if (int64_t(firstSample) + samples > 2147483647) {
            std::memset(target, 0, size_t(size));
            return;
        }
        DecodeSamples(decoder, lastIndex, piece, samples * 2, firstSample);
        const int32_t take = std::min(size, samples * 2 - skip);
        std::memcpy(target, reinterpret_cast<uint8_t*>(piece) + skip, size_t(take));
        target += take;
        bytePosition += take;
        size -= take;
    }
}
