/*
 * Wraps Ogg Vorbis bytes in a serialised AudioData header, which they follow directly, and builds
 * the demo music that way from synthesised tones.
 */
#include "tools/audio_tools/AudFileWriter.h"

#include "meta/MetaOperations_Intrinsic.h"
#include "platform/ios/AudioData.h"
#include "tools/audio_tools/ToneSynth.h"
#include "tools/audio_tools/VorbisEncoder.h"

std::vector<uint8_t> BuildAudFile(const std::vector<uint8_t>& oggBytes, const AudFileSpec& spec) {
    InstallIntrinsicOperations(); // the members' serialisers (idempotent)
    AudioData header;
    header.mFilename = String(spec.mFilename.c_str());
    header.mLength = spec.mLength;
    header.mFormatTag = 1; // the decoded audio's layout: 16-bit PCM
    header.mChannels = uint16_t(spec.mChannels);
    header.mSampleRate = uint32_t(spec.mSampleRate);
    header.mBitsPerSample = 16;
    // Two bytes per sample for each channel. The byte rate below reads this field, so it must be
    // set first: 44100 Hz stereo gives 4 and 176400.
    header.mBlockAlign = uint16_t(2 * spec.mChannels);
    header.mByteRate = uint32_t(spec.mSampleRate) * header.mBlockAlign;
    std::vector<uint8_t> bytes;
    if (!header.WriteHeaderBytes(bytes))
        return {};
    bytes.insert(bytes.end(), oggBytes.begin(), oggBytes.end());
    return bytes;
}

std::vector<uint8_t> BuildDemoMusicAud() {
    const ToneSpec spec = DemoMusicSpec();
    const std::vector<float> samples = SynthesizeTones(spec);
    AudFileSpec file;
    file.mFilename = "demo_music.aud";
    // Samples over rate gives seconds because the tones are encoded as one channel; with more, the
    // count would have to be divided by the channels.
    file.mLength = float(samples.size()) / float(spec.mSampleRate);
    file.mSampleRate = spec.mSampleRate;
    return BuildAudFile(EncodeOggVorbis(samples, 1, spec.mSampleRate), file);
}
