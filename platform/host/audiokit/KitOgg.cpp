// Ogg Vorbis through libvorbisfile over the sound's byte source. Holes are skipped; a read error
// ends the stream.
#include "platform/host/audiokit/AudioKit_local.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace AudioKit {
namespace {

size_t OggRead(void* buffer, size_t size, size_t count, void* source) {
    uint64_t bytes = static_cast<uint64_t>(size) * count;
    if (bytes > UINT32_MAX)
        bytes = UINT32_MAX;
    uint32_t got = static_cast<ByteSource*>(source)->Read(buffer, static_cast<uint32_t>(bytes));
    return size ? got / size : 0;
}

int OggSeek(void* source, ogg_int64_t offset, int whence) {
    auto* bytes = static_cast<ByteSource*>(source);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? bytes->Tell() : bytes->Size();
    int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(bytes->Size()))
        return -1;
    return bytes->Seek(static_cast<uint32_t>(to)) ? 0 : -1;
}

long OggTell(void* source) { return static_cast<long>(static_cast<ByteSource*>(source)->Tell()); }

class OggDecoder final : public Decoder {
public:
    ~OggDecoder() override { ov_clear(&mFile); }

    // Decodes straight into the caller's frames: a stereo link's pairs are averaged in place, each
    // read from at or after the frame it makes, so no pair is overwritten before it is used.
    int32_t Read(int16_t* mono, int32_t frames) override {
        int32_t done = 0;
        int holes = 0;
        while (done < frames) {
            int wantFrames = frames - done < 2048 ? frames - done : 2048;
            int link = 0;
            // Asked in mono bytes: a stereo link fills the same bytes with half the frames.
            long got = ov_read(&mFile, reinterpret_cast<char*>(mono + done),
                               wantFrames * static_cast<int>(sizeof(int16_t)), 0, 2, 1, &link);
            if (got == OV_HOLE && ++holes < 64)
                continue;
            if (got < 0)
                return done > 0 ? done : -1;
            if (got == 0)
                break;
            vorbis_info* info = ov_info(&mFile, link);
            if (!info || info->channels < 1 || info->channels > 2)
                return done > 0 ? done : -1;
            const long count = got / (2 * info->channels);
            if (info->channels == 2) {
                int16_t* out = mono + done;
                for (long i = 0; i < count; ++i)
                    out[i] = static_cast<int16_t>((out[2 * i] + out[2 * i + 1]) / 2);
            }
            done += static_cast<int32_t>(count);
        }
        return done;
    }

    bool Seek(uint64_t frame) override { return ov_pcm_seek(&mFile, static_cast<ogg_int64_t>(frame)) == 0; }

    OggVorbis_File mFile;
};

// Whether the source ends with a whole Ogg page that closes its stream (the end-of-stream flag):
// a file cut short ends inside a page, or after one that does not close it. The last page lies in
// the final 65,307 bytes (a 27-byte header, 255 lacing values, 255 segments of 255 bytes).
bool EndsWithLastPage(ByteSource* source) {
    constexpr uint32_t kMaxPage = 27 + 255 + 255 * 255;
    const uint32_t size = source->Size();
    const uint32_t start = size > kMaxPage ? size - kMaxPage : 0;
    std::vector<uint8_t> tail(size - start);
    if (!source->Seek(start) || source->Read(tail.data(), uint32_t(tail.size())) != tail.size())
        return false;
    for (size_t at = tail.size() >= 27 ? tail.size() - 27 + 1 : 0; at-- > 0;) {
        if (std::memcmp(&tail[at], "OggS", 4) != 0)
            continue;
        const size_t segments = tail[at + 26];
        if (at + 27 + segments > tail.size())
            continue;
        size_t body = 0;
        for (size_t s = 0; s < segments; ++s)
            body += tail[at + 27 + s];
        if (at + 27 + segments + body == tail.size())
            return (tail[at + 5] & 0x04) != 0;
    }
    return false;
}

} // namespace

Result OpenOggDecoder(ByteSource* source, Decoder** decoder) {
    const bool whole = EndsWithLastPage(source);
    if (!source->Seek(0))
        return Result::eBadFormat;
    auto* ogg = new (std::nothrow) OggDecoder;
    if (!ogg)
        return Result::eOutOfMemory;
    ov_callbacks callbacks{OggRead, OggSeek, nullptr, OggTell};
    if (ov_open_callbacks(source, &ogg->mFile, nullptr, 0, callbacks) < 0) {
        ::operator delete(ogg); // ov_open_callbacks cleans up its own state on failure
        return Result::eBadFormat;
    }
    vorbis_info* info = ov_info(&ogg->mFile, -1);
    ogg_int64_t total = ov_pcm_total(&ogg->mFile, -1);
    // A cut stream plays what is there; one cut before its first sample has nothing to play.
    if (!info || info->channels < 1 || info->channels > 2 || info->rate < 1000 || info->rate > 192000 || total < 0 ||
        (!whole && total == 0)) {
        delete ogg;
        return Result::eBadFormat;
    }
    ogg->mType = SoundType::eOggVorbis;
    ogg->mRate = static_cast<int32_t>(info->rate);
    ogg->mChannels = info->channels;
    ogg->mBits = 16;
    ogg->mLength = static_cast<uint64_t>(total);
    ogg->mbCutShort = !whole;
    *decoder = ogg;
    return Result::eOk;
}

} // namespace AudioKit
