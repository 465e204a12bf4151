// RIFF WAVE: PCM 8/16-bit and float 32, one or two channels. A data chunk that runs past the end
// of the file is clamped to it; any other chunk that does is refused.
#include "platform/host/audiokit/AudioKit_local.h"

#include <cmath>

namespace AudioKit {
namespace {

// The top byte is widened before its shift: left as an int, a byte of 0x80 or more moved up 24
// bits would run into the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The constructor leaves mChannels, mBits and mLength unset; OpenWavDecoder fills them before the
// first Seek or Read, which depend on them.
class WavDecoder final : public Decoder {
public:
    WavDecoder(ByteSource* source, uint32_t dataStart, uint16_t format, uint16_t align)
        : mpSource(source), mDataStart(dataStart), mFormat(format), mAlign(align) {}

    // Mixes each frame to one sample. Returns the frames written, 0 at the end of the data, or -1
    // when the source yields no whole frame before that end.
    int32_t Read(int16_t* mono, int32_t frames) override {
        int32_t done = 0;
        while (done < frames && mNext < mLength) {
            uint8_t bytes[4096];
            uint64_t want = static_cast<uint64_t>(frames - done);
            if (want > mLength - mNext)
                want = mLength - mNext;
            // Keeps each pass to whole frames: 1024 of 4 bytes, or 512 of 8.
            if (want > sizeof bytes / mAlign)
                want = sizeof bytes / mAlign;
            uint32_t wantBytes = static_cast<uint32_t>(want) * mAlign;
            uint32_t got = mpSource->Read(bytes, wantBytes) / mAlign;
            for (uint32_t i = 0; i < got; ++i)
                mono[done++] = Convert(bytes + i * mAlign);
            mNext += got;
            if (got * mAlign < wantBytes)
                return done > 0 ? done : -1;
        }
        return done;
    }

    // A frame equal to mLength is accepted, and Read then returns 0. mNext changes only after the
    // source has moved, so the two stay in step.
    bool Seek(uint64_t frame) override {
        if (frame > mLength)
            return false;
        if (!mpSource->Seek(mDataStart + static_cast<uint32_t>(frame) * mAlign))
            return false;
        mNext = frame;
        return true;
    }

private:
    float Sample(const uint8_t* p) const {
        if (mFormat == 3) {
            uint32_t bits = Le32(p);
            float value;
            std::memcpy(&value, &bits, 4);
            // Only NaN differs from itself. It becomes silence here, because it would pass both
            // clamp comparisons below and reach lrint.
            if (!(value == value))
                return 0.0f;
            return (value < -1.0f ? -1.0f : value > 1.0f ? 1.0f : value) * 32767.0f;
        }
        // 8-bit samples are unsigned around 128: 0 gives -32768, 128 gives 0 and 255 gives 32512.
        if (mBits == 8)
            return static_cast<float>((p[0] - 128) * 256);
        return static_cast<float>(static_cast<int16_t>(Le16(p)));
    }

    int16_t Convert(const uint8_t* frame) const {
        float value = Sample(frame);
        // The second channel starts half a frame in; 1000 and 2000 average to 1500.
        if (mChannels == 2)
            value = 0.5f * (value + Sample(frame + mAlign / 2));
        long rounded = std::lrint(value);
        return static_cast<int16_t>(rounded < -32768 ? -32768 : rounded > 32767 ? 32767 : rounded);
    }

    // Borrowed: OpenSound deletes the source separately, after the decoder.
    ByteSource* mpSource;
    uint32_t mDataStart;
    uint16_t mFormat;
    uint16_t mAlign;
    uint64_t mNext = 0;
};

} // namespace

Result OpenWavDecoder(ByteSource* source, Decoder** decoder) {
    uint8_t head[12];
    if (!source->Seek(0) || source->Read(head, 12) != 12)
        return Result::eBadFormat;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return Result::eBadFormat;
    const uint64_t fileSize = source->Size();
    uint8_t fmt[16];
    bool haveFmt = false, haveData = false, cutShort = false;
    uint32_t dataStart = 0, dataSize = 0;
    uint64_t at = 12;
    while (at + 8 <= fileSize && !(haveFmt && haveData)) {
        uint8_t chunk[8];
        if (!source->Seek(static_cast<uint32_t>(at)) || source->Read(chunk, 8) != 8)
            return Result::eBadFormat;
        uint64_t size = Le32(chunk + 4);
        uint64_t body = at + 8;
        bool isData = std::memcmp(chunk, "data", 4) == 0;
        bool cut = false;
        // In a 1000-byte file, a data chunk whose body starts at 44 and claims 5000 bytes is cut
        // to 956.
        if (body + size > fileSize) {
            if (!isData)
                return Result::eBadFormat;
            size = fileSize - body;
            cut = true;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || source->Read(fmt, 16) != 16)
                return Result::eBadFormat;
            haveFmt = true;
        } else if (isData && !haveData) {
            // Only the first data chunk counts. If it precedes the format chunk, the walk goes on
            // past it.
            haveData = true;
            cutShort = cut;
            dataStart = static_cast<uint32_t>(body);
            dataSize = static_cast<uint32_t>(size);
        }
        // Chunks start on even offsets: a 5-byte body at 20 puts the next chunk at 26.
        at = body + size + (size & 1);
    }
    if (!haveFmt || !haveData)
        return Result::eBadFormat;
    uint16_t format = Le16(fmt), channels = Le16(fmt + 2), align = Le16(fmt + 12), bits = Le16(fmt + 14);
    uint32_t rate = Le32(fmt + 4);
    bool pcm = format == 1 && (bits == 8 || bits == 16);
    bool flt = format == 3 && bits == 32;
    if (!pcm && !flt)
        return Result::eBadFormat;
    if (channels < 1 || channels > 2 || rate < 1000 || rate > 192000)
        return Result::eBadFormat;
    // Two 16-bit channels need an align of 4. This check also rules out a zero align before the
    // divisions below.
    if (align != channels * bits / 8)
        return Result::eBadFormat;
    auto* wav = new (std::nothrow) WavDecoder(source, dataStart, format, align);
    if (!wav)
        return Result::eOutOfMemory;
    wav->mType = SoundType::eWav;
    wav->mRate = static_cast<int32_t>(rate);
    wav->mChannels = channels;
    wav->mBits = bits;
    // 957 bytes at 4 a frame give 239 frames; the odd byte left over marks the sound as cut short.
    wav->mLength = dataSize / align;
    wav->mbCutShort = cutShort || dataSize % align != 0;
    // The chunk walk may have left the source elsewhere, and Read starts from wherever the source
    // stands.
    if (!wav->Seek(0)) {
        delete wav;
        return Result::eBadFormat;
    }
    *decoder = wav;
    return Result::eOk;
}

} // namespace AudioKit
