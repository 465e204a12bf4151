// qvtool vox-dump: a voice file as the engine loads it.
//   vox-dump SOURCE [--wav OUT] the header's members, the data start, every packet's size, the
//                               enciphered packets and the decoder's frame size; with --wav the line
//                               decoded in 4,096-byte reads (as the kit reads it) as a mono 16-bit WAV
#include "tools/qvtool/QvToolCommands.h"

#include "core/String.h"
#include "platform/ios/VoiceData.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Writes the low byte first, as RIFF requires, whatever the host's byte order: 0x11223344 becomes
// 44 33 22 11.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void PutU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// Builds the 44-byte header and the samples in one buffer and writes them in one go. pcm must
// already hold little-endian 16-bit mono samples, as its bytes are copied unchanged.
bool WriteMonoWav(const char* path, const std::vector<uint8_t>& pcm, int32_t rate) {
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the fmt chunk and
    // 8 for the data chunk's header make 36. With 1000 bytes of samples the field is 1036 and the
    // file 1044 bytes long.
    PutU32(out, uint32_t(36 + pcm.size()));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutU32(out, 16);
    // The fmt fields in their fixed order: PCM format, one channel, sample rate, bytes per second,
    // bytes per sample frame, bits per sample. One 16-bit channel makes 2 bytes a frame, hence
    // rate * 2.
    PutU16(out, 1);
    PutU16(out, 1);
    PutU32(out, uint32_t(rate));
    PutU32(out, uint32_t(rate) * 2);
    PutU16(out, 2);
    PutU16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutU32(out, uint32_t(pcm.size()));
    out.insert(out.end(), pcm.begin(), pcm.end());
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose comes first in the test so that the file is closed even after a short write. Its
    // result counts because buffered data may fail to reach the disk only at that point.
    return std::fclose(file) == 0 && ok;
}

} // namespace

int QvToolVoxDump(int argc, char** argv) {
    QvToolSource source("vox-dump");
    const char* wav = nullptr;
    const int opened = QvToolOpenSource(source, argc, argv, [&](int& i) {
        if (std::strcmp(argv[i], "--wav") != 0 || i + 1 >= argc || wav)
            return false;
        wav = argv[++i];
        return true;
    });
    if (opened != QvToolSource::kExitRead)
        return opened;
    const String& name = source.GetName();
    std::unique_ptr<VoiceData> voice(VoiceData::Load(name));
    if (!voice)
        return source.Fail("does not load");
    VoiceDecoder decoder;
    // The decoder is set up even without --wav, so a mode it cannot handle ends the command before
    // anything is printed.
    if (!voice->InitDecoder(decoder))
        return source.Fail("has no decoder for its mode");
    std::printf("file: %s\n", name.c_str());
    std::printf("members: mbEncrypted %s, mLength %.3f, mAllPacketsSize %d, mPacketSamples %d, mSampleRate %d, "
                "mMode %d\n",
                voice->mbEncrypted ? "true" : "false", double(voice->mLength), voice->mAllPacketsSize,
                voice->mPacketSamples, voice->mSampleRate, voice->mMode);
    std::printf("mode %d, %d Hz, %d packets\n", voice->mMode, voice->mSampleRate, voice->GetPacketCount());
    std::printf("data start: %d\n", voice->GetDataStart());
    std::printf("packet sizes:");
    for (int32_t i = 0; i < voice->GetPacketCount(); ++i)
        std::printf(" %d", voice->GetPacketSize(i));
    std::printf("\nenciphered packets:");
    int32_t enciphered = 0;
    for (int32_t i = 0; i < voice->GetPacketCount(); ++i) {
        if (voice->IsPacketEnciphered(i)) {
            std::printf(" %d", i);
            ++enciphered;
        }
    }
    // Finishes the line begun by the "enciphered packets:" heading, with "none" if the loop
    // printed no index.
    std::printf("%s\n", enciphered ? "" : " none");
    std::printf("frame size: %d\n", voice->mPacketSamples);
    if (!wav)
        return 0;
    // As the kit reads the raw stream: 4,096-byte reads, each the seconds its bytes cover.
    constexpr int32_t kRead = 4096;
    const int32_t total = voice->GetStreamBytes();
    // Each read asks for a full 4,096 bytes, so the last one may run past total; the extra room
    // takes that overrun. For 10000 bytes the reads start at 0, 4096 and 8192, and the last ends
    // at 12288, inside the 14096 allocated.
    std::vector<uint8_t> pcm(size_t(total) + kRead);
    int32_t last = -1;
    for (int32_t at = 0; at < total; at += kRead) {
        const float rate = float(voice->mSampleRate);
        // Byte offsets become seconds by way of 2-byte samples: at 8000 Hz the read at byte 4096
        // starts at 2048 / 8000 = 0.256 s and lasts 0.256 s. The same decoder and last are passed
        // to each read, in ascending order.
        voice->DecodeRange(decoder, last, reinterpret_cast<int16_t*>(pcm.data() + at), kRead, float(at / 2) / rate,
                           float(kRead / 2) / rate);
    }
    // Cuts off the padding of the last read, so the WAV holds exactly the stream's bytes.
    pcm.resize(size_t(total));
    if (!WriteMonoWav(wav, pcm, voice->mSampleRate)) {
        std::fprintf(stderr, "qvtool vox-dump: cannot write \"%s\"\n", wav);
        return 1;
    }
    std::printf("wav: %s, %d samples\n", wav, total / 2);
    return 0;
}
