// The kit's decoders: WAV (with its refusals), Ogg Vorbis through libvorbisfile, raw PCM, and the
// choice among them.
#include "KitTestSupport.h"

#include "tools/audio_tools/ToneSynth.h"
#include "tools/audio_tools/VorbisEncoder.h"

#include <cmath>
#include <cstring>

using AudioKit::Channel;
using AudioKit::Result;
using AudioKit::Sound;
using AudioKit::SoundType;

namespace {

class AudioKitDecodeTest : public KitFixture {
protected:
    // The open's result and the sound's length in source frames.
    Result OpenResult(std::vector<uint8_t> bytes, uint64_t* frames, uint32_t mode = 0, AudioKit::CreateInfo info = {},
                      bool stream = false) {
        // Open hands back a sound even for content it refuses; the refusal shows in the result of
        // GetLengthSamples.
        Sound* sound = Open(std::move(bytes), stream, mode, info);
        *frames = 0;
        Result result = sound->GetLengthSamples(frames);
        sound->Release();
        return result;
    }
};

std::vector<uint8_t> Bytes(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

// Frames are the data bytes divided by channels times bytes per sample, so 200 bytes make 100
// frames in 16-bit mono and 50 in 16-bit stereo or mono float. The rate limits are inclusive: 1000
// and 192000 open, 999 and 192001 don't.
TEST_F(AudioKitDecodeTest, WavFormatsAndRefusals) {
    struct Case {
        const char* mName;
        WavFileSpec mSpec;
        std::vector<uint8_t> mData;
        Result mResult;
        uint64_t mFrames;
    };
    // Each case changes a few fields of a default spec, so whatever it doesn't mention stays as in
    // a file that opens.
    auto spec = [](auto change) {
        WavFileSpec s;
        change(s);
        return s;
    };
    const std::vector<Case> cases = {
        {"16-bit mono", {}, Bytes(200, 1), Result::eOk, 100},
        {"8-bit", spec([](WavFileSpec& s) { s.mBitsPerSample = 8; }), Bytes(200, 0x80), Result::eOk, 200},
        {"float 32", spec([](WavFileSpec& s) {
             s.mFormatTag = 3;
             s.mBitsPerSample = 32;
         }),
         Bytes(200, 0), Result::eOk, 50},
        {"stereo", spec([](WavFileSpec& s) { s.mChannels = 2; }), Bytes(200, 1), Result::eOk, 50},
        {"lowest rate", spec([](WavFileSpec& s) { s.mSampleRate = 1000; }), Bytes(20, 1), Result::eOk, 10},
        {"highest rate", spec([](WavFileSpec& s) { s.mSampleRate = 192000; }), Bytes(20, 1), Result::eOk, 10},
        {"data past the end is clamped", spec([](WavFileSpec& s) { s.mDeclaredDataSize = 100000; }), Bytes(200, 1),
         Result::eOk, 100},
        {"empty audio", {}, {}, Result::eOk, 0},
        {"other chunk skipped", spec([](WavFileSpec& s) {
             // Five is an odd size, and RIFF follows an odd-sized chunk with a pad byte that its
             // size field doesn't count.
             s.mExtraChunks.push_back({"LIST", Bytes(5, 9)});
         }),
         Bytes(20, 1), Result::eOk, 10},
        {"other chunk past the end",
         spec([](WavFileSpec& s) {
             s.mExtraChunks.push_back({"LIST", Bytes(4, 9)});
             // Without a data chunk the LIST chunk comes last in the file, which the size patch in
             // the loop below depends on.
             s.mbWriteData = false;
         }),
         {},
         Result::eBadFormat,
         0},
        {"no fmt", spec([](WavFileSpec& s) { s.mbWriteFmt = false; }), Bytes(20, 1), Result::eBadFormat, 0},
        {"no data", spec([](WavFileSpec& s) { s.mbWriteData = false; }), {}, Result::eBadFormat, 0},
        {"ADPCM", spec([](WavFileSpec& s) {
             s.mFormatTag = 2;
             s.mBitsPerSample = 4;
         }),
         Bytes(20, 1), Result::eBadFormat, 0},
        {"24-bit", spec([](WavFileSpec& s) { s.mBitsPerSample = 24; }), Bytes(30, 1), Result::eBadFormat, 0},
        {"float 64", spec([](WavFileSpec& s) {
             s.mFormatTag = 3;
             s.mBitsPerSample = 64;
         }),
         Bytes(32, 1), Result::eBadFormat, 0},
        {"no channels", spec([](WavFileSpec& s) {
             s.mChannels = 0;
             // Zero channels would work out to an alignment of zero; writing 2 keeps that field
             // nonzero, and the file is still refused.
             s.mBlockAlign = 2;
         }),
         Bytes(20, 1), Result::eBadFormat, 0},
        {"three channels", spec([](WavFileSpec& s) { s.mChannels = 3; }), Bytes(24, 1), Result::eBadFormat, 0},
        {"rate too low", spec([](WavFileSpec& s) { s.mSampleRate = 999; }), Bytes(20, 1), Result::eBadFormat, 0},
        {"rate too high", spec([](WavFileSpec& s) { s.mSampleRate = 192001; }), Bytes(20, 1), Result::eBadFormat, 0},
        {"wrong alignment", spec([](WavFileSpec& s) { s.mBlockAlign = 4; }), Bytes(20, 1), Result::eBadFormat, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = BuildWavFile(c.mSpec, c.mData);
        // The file ends with the LIST size field and its four bytes of body, so the low byte of
        // the size is eight from the end. A size of 64 then reaches past the four bytes present.
        if (std::string(c.mName) == "other chunk past the end")
            file[file.size() - 8] = 0x40; // LIST size 64
        // A sample and a stream must agree on both the result and the length.
        for (bool stream : {false, true}) {
            uint64_t frames = 0;
            EXPECT_EQ(OpenResult(file, &frames, 0, {}, stream), c.mResult) << c.mName << (stream ? " (stream)" : "");
            EXPECT_EQ(frames, c.mFrames) << c.mName;
        }
    }
}

// Eight-bit samples are unsigned around 0x80 and scale by 256: 0xFF gives 127 * 256 = 32512 and
// 0x00 gives -32768. The float results fit clamping to -1..1, scaling by 32767 and rounding, so
// -2.0 ends at -32767 and -0.25 at -8192.
TEST_F(AudioKitDecodeTest, EightBitAndFloatSamplesConvert) {
    WavFileSpec eight;
    eight.mBitsPerSample = 8;
    Play(Open(BuildWavFile(eight, {0x80, 0xFF, 0x00, 0xC0})));
    WavFileSpec flt;
    flt.mFormatTag = 3;
    flt.mBitsPerSample = 32;
    std::vector<uint8_t> data;
    for (float f : {0.5f, -2.0f, 2.0f, -0.25f}) {
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        data.insert(data.end(), b, b + 4);
    }
    mOut.clear();
    Frame();
    EXPECT_EQ(mOut[0], 0);
    EXPECT_EQ(mOut[1], 32512);
    EXPECT_EQ(mOut[2], -32768);
    EXPECT_EQ(mOut[3], 16384);
    // The first sound's four samples ended within the previous frame, so they add nothing to this
    // output, and index 0 is again the first sample.
    mOut.clear();
    Play(Open(BuildWavFile(flt, data)));
    Frame();
    EXPECT_EQ(mOut[0], 16384);
    EXPECT_EQ(mOut[1], -32767);
    EXPECT_EQ(mOut[2], 32767);
    EXPECT_EQ(mOut[3], -8192);
}

TEST_F(AudioKitDecodeTest, EmptyAudioEndsAtOnceLoopingToo) {
    for (bool stream : {false, true}) {
        // The event list is shared between rounds, so the count below would include the first
        // round's event without this.
        sEvents.clear();
        Sound* sound = Open(BuildWavFile({}, {}), stream);
        Channel channel = Play(sound, true);
        // Loop count and callback are set before the channel is unpaused, so both are in force
        // when the first frame is mixed.
        channel.SetLoopCount(-1);
        channel.SetCallback(&Record);
        channel.SetPaused(false);
        Frame();
        // A loop over no frames can't advance, so even an endless one has to end, and must report
        // that just once.
        EXPECT_EQ(sEvents.size(), 1u) << (stream ? "stream" : "sample");
        sound->Release();
    }
}

TEST_F(AudioKitDecodeTest, OggVorbisDecodesAsSampleAndStreamAlike) {
    std::vector<float> tone = SynthesizeTone(48000, 440.0, 0.5, 1.0);
    std::vector<uint8_t> ogg = EncodeOggVorbis(tone, 1, 48000);
    ASSERT_FALSE(ogg.empty());
    std::vector<std::vector<int16_t>> outputs;
    for (bool stream : {false, true}) {
        mOut.clear();
        Sound* sound = Open(ogg, stream);
        SoundType type;
        int32_t channels = 0, bits = 0;
        ASSERT_EQ(sound->GetFormat(&type, &channels, &bits), Result::eOk);
        EXPECT_EQ(type, SoundType::eOggVorbis);
        EXPECT_EQ(channels, 1);
        uint64_t frames = 0;
        sound->GetLengthSamples(&frames);
        EXPECT_EQ(frames, 48000u);
        Play(sound);
        // Runs beyond the tone's 48000 samples, which gives the silence check at the end of the
        // test something to look at.
        Frame(61);
        outputs.push_back(mOut);
        sound->Release();
    }
    // Compared sample for sample: decoding ahead and decoding on the fly must not differ by even
    // one step.
    EXPECT_TRUE(outputs[0] == outputs[1]);
    // Leaves out a tenth of a second at each end, where the coded tone may be disturbed. A sine of
    // amplitude 0.5 has a root mean square of 0.5 / sqrt(2), about 0.354.
    std::vector<int16_t> middle(outputs[0].begin() + 4800, outputs[0].begin() + 43200);
    EXPECT_NEAR(RootMeanSquare(middle.data(), middle.size()), 0.5 / std::sqrt(2.0), 0.01);
    for (size_t i = 48000; i < outputs[0].size(); ++i)
        ASSERT_EQ(outputs[0][i], 0) << i;
}

TEST_F(AudioKitDecodeTest, StereoOggIsAveraged) {
    std::vector<float> mono = SynthesizeTone(44100, 300.0, 0.4, 0.5);
    std::vector<float> stereo;
    for (float s : mono) {
        stereo.push_back(s);
        stereo.push_back(-s); // averages to silence
    }
    Sound* sound = Open(EncodeOggVorbis(stereo, 2, 44100));
    int32_t channels = 0;
    sound->GetFormat(nullptr, &channels, nullptr);
    EXPECT_EQ(channels, 2);
    Play(sound);
    Frame(20);
    // Vorbis is lossy, so the two channels don't cancel exactly. One channel by itself would give
    // about 0.4 / sqrt(2) = 0.28 while it plays, far above this limit.
    EXPECT_LT(RootMeanSquare(mOut.data(), mOut.size()), 0.02);
}

// The Ogg page checksum (polynomial 0x04C11DB7, not reflected), over the page with its field zeroed.
void ResealOggPage(std::vector<uint8_t>& bytes, size_t page) {
    // Byte 26 counts the segments, whose one-byte lengths follow the 27-byte header; their sum is
    // the body. One segment of 30 bytes makes a page of 27 + 1 + 30 = 58.
    size_t segments = bytes[page + 26];
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i)
        length += bytes[page + 27 + i];
    std::memset(&bytes[page + 22], 0, 4);
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        // Each byte enters at the top of the register and is shifted out leftwards, as the
        // unreflected form requires.
        crc ^= static_cast<uint32_t>(bytes[page + i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    // The checksum is stored with its low byte first.
    for (int i = 0; i < 4; ++i)
        bytes[page + 22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
}

TEST_F(AudioKitDecodeTest, OggRefusals) {
    std::vector<uint8_t> good = EncodeOggVorbis(SynthesizeTone(48000, 440.0, 0.5, 0.2), 1, 48000);
    ASSERT_GT(good.size(), 100u);
    // The identification packet starts the first page's body: 1 "vorbis" version(4) channels(1) rate(4).
    size_t body = 27 + good[26];
    // Confirms the layout before the fixed offsets below are patched.
    ASSERT_EQ(std::memcmp(&good[body + 1], "vorbis", 6), 0);
    std::vector<uint8_t> slowRate = good;
    // The rate follows the type byte, the six letters, the version and the channel count: 1 + 6 +
    // 4 + 1 = 12. The bytes are little-endian, so F4 01 is 0x01F4 = 500.
    slowRate[body + 12] = 0xF4; // 500 Hz
    slowRate[body + 13] = 0x01;
    slowRate[body + 14] = 0;
    slowRate[body + 15] = 0;
    // With a stale checksum the page would be dropped as damaged, and the refusal would say
    // nothing about the rate.
    ResealOggPage(slowRate, 0);
    // The page signature followed by filler: it looks like Ogg from its first four bytes but holds
    // no page that can be read.
    std::vector<uint8_t> garbage = {'O', 'g', 'g', 'S'};
    garbage.resize(300, 0x5A);
    // Sixty bytes take in the first page with the identification header but not the comment and
    // setup headers, which Vorbis needs before any audio.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 60);
    uint64_t frames = 0;
    EXPECT_EQ(OpenResult(good, &frames), Result::eOk);
    EXPECT_EQ(OpenResult(slowRate, &frames), Result::eBadFormat);
    EXPECT_EQ(OpenResult(garbage, &frames), Result::eBadFormat);
    EXPECT_EQ(OpenResult(cut, &frames), Result::eBadFormat);
    EXPECT_EQ(OpenResult(Bytes(300, 0x11), &frames), Result::eBadFormat) << "unknown content is no raw PCM";
}

// A file cut short anywhere after its headers either has nothing to play (refused) or plays what is
// there and says it is cut short; a whole file and a WAV whose data chunk is whole never are.
TEST_F(AudioKitDecodeTest, CutStreamsAreRefusedOrSaySo) {
    const std::vector<uint8_t> good = EncodeOggVorbis(SynthesizeTone(96000, 440.0, 0.5, 0.2), 1, 48000);
    Sound* whole = Open(good);
    // Preset to the wrong answer, so a call that returned eOk without writing the flag would fail
    // the check.
    bool cut = true;
    ASSERT_EQ(whole->IsCutShort(&cut), Result::eOk);
    EXPECT_FALSE(cut);
    uint64_t wholeFrames = 0;
    whole->GetLengthSamples(&wholeFrames);
    whole->Release();
    int32_t refused = 0, flagged = 0;
    for (size_t drop : {size_t(1), size_t(7), good.size() / 3, good.size() / 2}) {
        SCOPED_TRACE(drop);
        Sound* sound = Open(std::vector<uint8_t>(good.begin(), good.end() - ptrdiff_t(drop)));
        uint64_t frames = 0;
        const Result result = sound->GetLengthSamples(&frames);
        if (result == Result::eOk) {
            ASSERT_EQ(sound->IsCutShort(&cut), Result::eOk);
            EXPECT_TRUE(cut);
            EXPECT_GT(frames, 0u);
            // Even one missing byte leaves the last page incomplete, and its audio is lost with
            // it, so the length has to be strictly smaller.
            EXPECT_LT(frames, wholeFrames);
            ++flagged;
        } else {
            EXPECT_EQ(result, Result::eBadFormat);
            ++refused;
        }
        sound->Release();
    }
    EXPECT_GT(flagged + refused, 0);
    // A WAV whose data chunk claims more than the file holds plays what is there, cut short.
    std::vector<uint8_t> wav = BuildWavFile16(std::vector<int16_t>(1000, 100), 1, 48000);
    // Of the 2000 data bytes 1899 remain, which is 949 whole 16-bit samples and one odd byte that
    // is not played.
    wav.resize(wav.size() - 101);
    Sound* shortWav = Open(wav);
    uint64_t frames = 0;
    ASSERT_EQ(shortWav->GetLengthSamples(&frames), Result::eOk);
    EXPECT_EQ(frames, 949u);
    ASSERT_EQ(shortWav->IsCutShort(&cut), Result::eOk);
    EXPECT_TRUE(cut);
    shortWav->Release();
}

TEST_F(AudioKitDecodeTest, ForgedOggLengthCostsOnlyTheAudioThatDecodes) {
    std::vector<uint8_t> ogg = EncodeOggVorbis(SynthesizeTone(48000, 440.0, 0.5, 0.2), 1, 48000);
    size_t last = 0;
    // Leaves the start of the last page in `last`; the end position that page carries is where the
    // length of an Ogg stream is read from.
    for (size_t at = 0; at + 4 <= ogg.size(); ++at)
        if (std::memcmp(&ogg[at], "OggS", 4) == 0)
            last = at;
    ASSERT_GT(last, 0u);
    const uint64_t claimed = 1ull << 30; // over 6 hours: 2 GiB of 16-bit PCM
    // The position is a 64-bit little-endian field six bytes into the page header.
    for (int i = 0; i < 8; ++i)
        ogg[last + 6 + static_cast<size_t>(i)] = static_cast<uint8_t>(claimed >> (8 * i));
    ResealOggPage(ogg, last);
    size_t before = 0, peak = 0;
    AudioKit::Memory_GetStats(&before, &peak);
    Sound* sound = Open(ogg);
    uint64_t frames = 0;
    ASSERT_EQ(sound->GetLengthSamples(&frames), Result::eOk);
    // The tone has 0.2 * 48000 = 9600 samples, so both bounds leave some room around the real
    // length while the claimed one is far outside.
    EXPECT_LE(frames, 48000u) << "the sample holds what decoded, not what the header claimed";
    EXPECT_GE(frames, 9000u);
    size_t current = 0;
    AudioKit::Memory_GetStats(&current, &peak);
    // The peak also counts buffers already released when the open is done, so reserving memory for
    // the claimed length, even briefly, would show here.
    EXPECT_LT(peak - before, 4u << 20);
}

TEST_F(AudioKitDecodeTest, RawPcmOnlyWhenAskedWithItsChannelsAndRate) {
    std::vector<uint8_t> raw;
    for (int i = 0; i < 100; ++i) {
        raw.push_back(0x10);
        raw.push_back(0x00); // left 16
        raw.push_back(0x30);
        raw.push_back(0x00); // right 48
    }
    AudioKit::CreateInfo info;
    // Raw data has no header, so channels and rate have to come from the caller.
    info.mChannels = 2;
    info.mDefaultFrequency = 24000;
    Sound* sound = Open(raw, true, AudioKit::kModeOpenRaw, info);
    uint64_t frames = 0;
    ASSERT_EQ(sound->GetLengthSamples(&frames), Result::eOk);
    EXPECT_EQ(frames, 100u);
    float frequency = 0;
    sound->GetDefaults(&frequency);
    EXPECT_EQ(frequency, 24000.0f);
    Play(sound);
    Frame();
    // Left 16 and right 48 average to 32. The 100 source frames at 24000 Hz fill 200 output
    // samples, hence 32 at index 199 and silence at 200.
    EXPECT_EQ(mOut[0], 32);
    EXPECT_EQ(mOut[199], 32);
    EXPECT_EQ(mOut[200], 0);
    info.mChannels = 3;
    EXPECT_EQ(OpenResult(raw, &frames, AudioKit::kModeOpenRaw, info), Result::eBadFormat);
}

TEST_F(AudioKitDecodeTest, SuggestedTypeAndFileOffsetChooseTheDecoder) {
    std::vector<uint8_t> bytes(64, 0);
    std::vector<uint8_t> wav = BuildWavFile16(Constant(300, 5), 1, 48000);
    bytes.insert(bytes.end(), wav.begin(), wav.end());
    AudioKit::CreateInfo info;
    // The 64 zero bytes in front belong to no format; the offset makes the WAV header the first
    // thing the decoder choice sees.
    info.mFileOffset = 64;
    uint64_t frames = 0;
    EXPECT_EQ(OpenResult(bytes, &frames, 0, info), Result::eOk);
    EXPECT_EQ(frames, 300u);
    // A suggested type is binding: the data at the offset is a good WAV, but it isn't tried once
    // Ogg Vorbis is named.
    info.mSuggestedType = SoundType::eOggVorbis;
    EXPECT_EQ(OpenResult(bytes, &frames, 0, info), Result::eBadFormat);
    info.mSuggestedType = SoundType::eWav;
    // Now the type is right but reading starts at the zero bytes, and the header further on is not
    // searched for.
    info.mFileOffset = 0;
    EXPECT_EQ(OpenResult(bytes, &frames, 0, info), Result::eBadFormat);
}

} // namespace
