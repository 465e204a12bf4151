// Byte sources over file callbacks or memory, the choice of decoder, and raw 16-bit PCM.
#include "platform/host/audiokit/AudioKit_local.h"

#include <cstdio>

namespace AudioKit {
namespace {

// The C library's files, for a system without a file system of its own.
Result StdOpen(const char* name, uint32_t* fileSize, void** handle, void*) {
    FILE* file = std::fopen(name, "rb");
    if (!file)
        return Result::eNotFound;
    // The size is the offset at the end of the file; the second seek puts the file back at its
    // start for the first read.
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    if (size < 0 || size > static_cast<long>(UINT32_MAX)) {
        // The handle has not been given out yet, so nobody else could close it.
        std::fclose(file);
        return Result::eNotFound;
    }
    *fileSize = static_cast<uint32_t>(size);
    *handle = file;
    return Result::eOk;
}

Result StdClose(void* handle, void*) {
    std::fclose(static_cast<FILE*>(handle));
    return Result::eOk;
}

// A short count answers eEndOfFile even when some bytes came: asking for 100 with 40 left gives 40
// and eEndOfFile. ByteSource::Read goes by the count, not by this result.
Result StdRead(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void*) {
    *bytesRead = static_cast<uint32_t>(std::fread(buffer, 1, size, static_cast<FILE*>(handle)));
    return *bytesRead < size ? Result::eEndOfFile : Result::eOk;
}

Result StdSeek(void* handle, uint32_t position, void*) {
    return std::fseek(static_cast<FILE*>(handle), static_cast<long>(position), SEEK_SET) == 0 ? Result::eOk
                                                                                              : Result::eEndOfFile;
}

} // namespace

FileCallbacks StdFileCallbacks() {
    FileCallbacks files;
    files.mOpen = StdOpen;
    files.mClose = StdClose;
    files.mRead = StdRead;
    files.mSeek = StdSeek;
    return files;
}

// Answers eNotFound when open, read or seek is missing or the open fails; close is optional. An
// offset at or past the end still opens, as an empty source.
Result ByteSource::OpenFile(const FileCallbacks& files, const char* name, uint32_t offset) {
    Close();
    mFiles = files;
    uint32_t size = 0;
    void* handle = nullptr;
    if (!mFiles.mOpen || !mFiles.mRead || !mFiles.mSeek)
        return Result::eNotFound;
    if (mFiles.mOpen(name, &size, &handle, mFiles.mUser) != Result::eOk)
        return Result::eNotFound;
    mpHandle = handle;
    // Set only once the open succeeded, so Close never hands a failed open's handle to the
    // callback. It also lets a callback use null as a valid handle.
    mbOpen = true;
    mOffset = offset;
    // 100 bytes from offset 44 leave 56; from offset 200 they leave 0, where a plain subtraction
    // would wrap.
    mSize = size > offset ? size - offset : 0;
    mPosition = 0;
    if (mFiles.mSeek(mpHandle, mOffset, mFiles.mUser) != Result::eOk)
        mSize = 0;
    return Result::eOk;
}

// The bytes are not copied, so they must stay valid until Close.
void ByteSource::OpenMemory(const void* data, uint32_t length, uint32_t offset) {
    Close();
    mpMemory = static_cast<const uint8_t*>(data);
    mOffset = offset;
    mSize = length > offset ? length - offset : 0;
    mPosition = 0;
}

// Clearing mbOpen makes a second call harmless; both opens and the destructor come through here.
void ByteSource::Close() {
    if (mbOpen && mFiles.mClose)
        mFiles.mClose(mpHandle, mFiles.mUser);
    mbOpen = false;
    mpHandle = nullptr;
    mpMemory = nullptr;
    mSize = 0;
    mPosition = 0;
}

uint32_t ByteSource::Read(void* buffer, uint32_t size) {
    if (mPosition >= mSize)
        return 0;
    // Compared by what is left, since mPosition + size could overflow; the check above keeps the
    // subtraction from wrapping.
    if (size > mSize - mPosition)
        size = mSize - mPosition;
    if (mpMemory) {
        std::memcpy(buffer, mpMemory + mOffset + mPosition, size);
        mPosition += size;
        return size;
    }
    if (!mbOpen)
        return 0;
    // Starts at 0, so a callback that fails without setting the count reads as the end.
    uint32_t got = 0;
    mFiles.mRead(mpHandle, buffer, size, &got, mFiles.mUser);
    if (got > size)
        got = size; // a callback that over-reports is not trusted past the buffer
    mPosition += got;
    return got;
}

// The end itself is a valid position, from which Read gives 0. On failure mPosition stays as it
// was.
bool ByteSource::Seek(uint32_t position) {
    if (position > mSize)
        return false;
    if (mbOpen && mFiles.mSeek(mpHandle, mOffset + position, mFiles.mUser) != Result::eOk)
        return false;
    mPosition = position;
    return true;
}

namespace {

// Keeps only a pointer to the source and never closes or frees it, so the source must outlive the
// decoder.
class RawDecoder final : public Decoder {
public:
    explicit RawDecoder(ByteSource* source) : mpSource(source) {}
    int32_t Read(int16_t* mono, int32_t frames) override {
        const uint32_t frameBytes = 2u * static_cast<uint32_t>(mChannels);
        int32_t done = 0;
        while (done < frames) {
            uint8_t bytes[4096];
            uint32_t want = static_cast<uint32_t>(frames - done) * frameBytes;
            // Cut to whole frames so that no frame is split between two passes: 2048 mono or 1024
            // stereo frames at a time.
            if (want > sizeof bytes)
                want = sizeof bytes / frameBytes * frameBytes;
            // Bytes of an unfinished last frame are dropped.
            uint32_t got = mpSource->Read(bytes, want) / frameBytes * frameBytes;
            for (uint32_t i = 0; i < got; i += frameBytes) {
                // Samples are little-endian whatever the host's byte order. Mono uses the one
                // sample as both sides, so the average below leaves it unchanged.
                int32_t left = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
                int32_t right = mChannels == 2 ? static_cast<int16_t>(bytes[i + 2] | bytes[i + 3] << 8) : left;
                mono[done++] = static_cast<int16_t>((left + right) / 2);
            }
            if (got < want)
                break;
        }
        return done;
    }
    bool Seek(uint64_t frame) override {
        uint64_t byte = frame * 2u * static_cast<uint32_t>(mChannels);
        // Checked before narrowing, or a far frame would wrap to an early byte and seem to
        // succeed.
        return byte <= UINT32_MAX && mpSource->Seek(static_cast<uint32_t>(byte));
    }

private:
    ByteSource* mpSource;
};

} // namespace

Result OpenRawDecoder(ByteSource* source, int32_t channels, int32_t rate, Decoder** decoder) {
    if (rate == 0)
        rate = kOutputRate;
    if (channels < 1 || channels > 2 || rate < 1000 || rate > 192000)
        return Result::eBadFormat;
    auto* raw = new (std::nothrow) RawDecoder(source);
    if (!raw)
        return Result::eOutOfMemory;
    raw->mType = SoundType::eRaw;
    raw->mRate = rate;
    raw->mChannels = channels;
    raw->mBits = 16;
    // Whole frames only: 10 bytes of stereo are 2 frames.
    raw->mLength = source->Size() / (2u * static_cast<uint32_t>(channels));
    *decoder = raw;
    return Result::eOk;
}

// A suggested type is final: if its opener fails, that result is returned and the content is not
// tried.
Result OpenDecoder(ByteSource* source, SoundType suggested, bool raw, int32_t rawChannels, int32_t rawRate,
                   Decoder** decoder) {
    *decoder = nullptr;
    if (raw || suggested == SoundType::eRaw)
        return OpenRawDecoder(source, rawChannels, rawRate, decoder);
    if (suggested == SoundType::eWav)
        return OpenWavDecoder(source, decoder);
    if (suggested == SoundType::eOggVorbis)
        return OpenOggDecoder(source, decoder);
    if (suggested == SoundType::eMidi)
        return OpenMidiDecoder(source, decoder);
    uint8_t head[12] = {};
    uint32_t got = source->Read(head, sizeof head);
    // The opener must see the file from its first byte, so the bytes read for the check are given
    // back.
    if (!source->Seek(0))
        return Result::eBadFormat;
    // Bytes 4 to 7 lie between the two tags and are not compared, since they hold the RIFF size,
    // which differs by file.
    if (got == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
        return OpenWavDecoder(source, decoder);
    if (got >= 4 && std::memcmp(head, "OggS", 4) == 0)
        return OpenOggDecoder(source, decoder);
    if (got >= 4 && std::memcmp(head, "MThd", 4) == 0)
        return OpenMidiDecoder(source, decoder);
    return Result::eBadFormat;
}

} // namespace AudioKit
