/*
 * Lays out a RIFF WAVE file in memory: the 12-byte preamble, then the format, extra and data
 * chunks in that order. BuildWavFile16 turns samples into little-endian bytes and passes them on
 * with a mostly default spec. The RIFF size is filled in last, when the total is known.
 */
#include "tools/audio_tools/WavFileWriter.h"

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The declared size is separate from the body so that it can disagree with it. Padding to an even
// length follows the real body and is not counted in the size. The id needs at least four
// characters; further ones are ignored.
void PutChunk(std::vector<uint8_t>& out, const std::string& id, const std::vector<uint8_t>& body, uint32_t size) {
    out.insert(out.end(), id.begin(), id.begin() + 4);
    Put32(out, size);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1)
        out.push_back(0);
}

} // namespace

std::vector<uint8_t> BuildWavFile(const WavFileSpec& spec, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    if (spec.mbWriteFmt) {
        std::vector<uint8_t> fmt;
        uint16_t align =
            spec.mBlockAlign ? spec.mBlockAlign : static_cast<uint16_t>(spec.mChannels * spec.mBitsPerSample / 8);
        Put16(fmt, spec.mFormatTag);
        Put16(fmt, spec.mChannels);
        Put32(fmt, spec.mSampleRate);
        // Bytes per second: 48000 Hz in 16-bit stereo has an alignment of 4 and gives 192000.
        Put32(fmt, spec.mSampleRate * align);
        Put16(fmt, align);
        Put16(fmt, spec.mBitsPerSample);
        PutChunk(out, "fmt ", fmt, static_cast<uint32_t>(fmt.size()));
    }
    for (const auto& [id, body] : spec.mExtraChunks)
        PutChunk(out, id, body, static_cast<uint32_t>(body.size()));
    if (spec.mbWriteData) {
        // Any negative value means the real size; 0 is written as a declared 0.
        uint32_t size = spec.mDeclaredDataSize < 0 ? static_cast<uint32_t>(data.size())
                                                   : static_cast<uint32_t>(spec.mDeclaredDataSize);
        PutChunk(out, "data", data, size);
    }
    // Counts the bytes really present after the first eight, whatever the data chunk declares. Two
    // mono 16-bit samples make a 48-byte file and a size of 40.
    uint32_t riff = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    return out;
}

std::vector<uint8_t> BuildWavFile16(const std::vector<int16_t>& samples, uint16_t channels, uint32_t sampleRate) {
    std::vector<uint8_t> data;
    data.reserve(samples.size() * 2);
    for (int16_t s : samples)
        Put16(data, static_cast<uint16_t>(s));
    WavFileSpec spec;
    spec.mChannels = channels;
    spec.mSampleRate = sampleRate;
    return BuildWavFile(spec, data);
}
