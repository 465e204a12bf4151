// The host's sinks: the WAV file (across a kit restart), and the SDL device under the driver that
// SDL_AUDIODRIVER names.
#include "platform/host/HostAudioSinks.h"
#include "tools/audio_tools/WavFileWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using AudioKit::Result;

namespace {

// Gives back an empty vector when the file cannot be opened, so a missing file shows up as a
// failed size check in the test.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    int c;
    // The result of fgetc has to stay an int: a 0xFF data byte reads as 255 and EOF as a negative
    // value, and a narrower type could confuse the two.
    while ((c = std::fgetc(file)) != EOF)
        bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

// Does no bounds check, so callers assert the file's size first. The top byte is cast before its
// shift because a byte of 0x80 or more, shifted by 24 as a signed int, would not fit.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Virtual time in seconds, shared by the runs; only RunKit moves it, so the amount mixed does not
// depend on the machine's speed.
double gSinkNow = 0.0;
double SinkClock(void*) { return gSinkNow; }

// One kit run over the sink: a constant sound for `frames` frames of 1/60 s.
void RunKit(AudioKit::Sink* sink, int16_t value, int32_t frames) {
    // Back to zero before Init, so a second run over the same sink does not start at the time
    // where the last one ended.
    gSinkNow = 0.0;
    AudioKit::System* system = nullptr;
    ASSERT_EQ(AudioKit::System::Create(&system), Result::eOk);
    ASSERT_EQ(system->Init(24, sink, &SinkClock), Result::eOk);
    // One second of sound at 48 kHz, far longer than the two or three frames the tests run, so the
    // value holds to the end of the mix.
    std::vector<uint8_t> wav = BuildWavFile16(std::vector<int16_t>(48000, value), 1, 48000);
    AudioKit::CreateInfo info;
    info.mMemory = wav.data();
    info.mMemoryLength = static_cast<uint32_t>(wav.size());
    AudioKit::Sound* sound = nullptr;
    system->CreateSound(nullptr, AudioKit::kModeOpenMemory, &info, &sound);
    // A play of a sound that is still opening can be refused, so the open must finish first.
    system->WaitForOpens();
    system->PlaySound(sound, false, nullptr);
    for (int32_t i = 1; i <= frames; ++i) {
        gSinkNow = i / 60.0;
        system->Update();
    }
    system->Release();
}

TEST(HostAudioSinkTest, WavSinkWritesStereoOfTheMixAcrossAKitRestart) {
    std::string path = ::testing::TempDir() + "sink_out.wav";
    WavAudioSink sink(path);
    EXPECT_EQ(std::string(sink.Describe()), "WAV " + path);
    RunKit(&sink, 1234, 3);
    std::vector<uint8_t> between = ReadFile(path);
    // Three frames of 800 samples make 2400 stereo frames of 4 bytes each, after a 44-byte header.
    ASSERT_EQ(between.size(), 44u + 2400u * 4u) << "sizes are whole whenever the kit is stopped";
    EXPECT_EQ(Le32(between, 40), 2400u * 4u);
    // Two more frames through the same sink object add 1600 stereo frames after the first 2400,
    // giving the 4000 checked below.
    RunKit(&sink, -77, 2);
    sink.Close();
    std::vector<uint8_t> bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 44u + 4000u * 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus 4000 * 4 = 16000 bytes
    // of data.
    EXPECT_EQ(Le32(bytes, 4), 36u + 16000u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(bytes[22], 2) << "stereo";
    EXPECT_EQ(Le32(bytes, 24), 48000u);
    EXPECT_EQ(bytes[34], 16);
    EXPECT_EQ(Le32(bytes, 40), 16000u);
    auto sample = [&](size_t frame, int channel) {
        size_t at = 44 + frame * 4 + static_cast<size_t>(channel) * 2;
        return static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
    };
    EXPECT_EQ(sample(0, 0), 1234);
    EXPECT_EQ(sample(0, 1), 1234);
    EXPECT_EQ(sample(2399, 1), 1234);
    // Frame 2400 is the first of the second run, so the join has neither a gap nor an overlap.
    EXPECT_EQ(sample(2400, 0), -77);
    EXPECT_EQ(sample(3999, 1), -77);
}

TEST(HostAudioSinkTest, NullSinkCapturesWhenGivenABuffer) {
    std::vector<int16_t> captured;
    NullAudioSink sink(&captured);
    EXPECT_STREQ(sink.Describe(), "null (no audio device)");
    RunKit(&sink, 99, 2);
    // Two frames of 800 give 1600 values, one per mixed sample: the capture is mono, unlike the
    // WAV file.
    ASSERT_EQ(captured.size(), 1600u);
    EXPECT_EQ(captured[1599], 99);
}

TEST(HostAudioSinkTest, SdlSinkMixesOnTheDummyDriversThread) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SdlAudioSink sink;
    ASSERT_TRUE(sink.Open());
    EXPECT_EQ(std::string(sink.Describe()).rfind("SDL2 device \"", 0), 0u) << sink.Describe();
    AudioKit::System* system = nullptr;
    ASSERT_EQ(AudioKit::System::Create(&system), Result::eOk);
    ASSERT_EQ(system->Init(24, &sink), Result::eOk);
    // Update is not called here, so the count can only grow from the device's side. The wait gives
    // up after about 2000 * 5 ms = 10 s.
    for (int i = 0; i < 2000 && system->GetSamplesMixed() < 4096; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(system->GetSamplesMixed(), 4096u);
    system->Release();
}

TEST(HostAudioSinkTest, SdlSinkFailsWithAnUnknownDriver) {
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    SdlAudioSink sink;
    EXPECT_FALSE(sink.Open());
    AudioKit::System* system = nullptr;
    ASSERT_EQ(AudioKit::System::Create(&system), Result::eOk);
    // The sink's failure to open comes back through Init as an error code, and the system is still
    // released afterwards.
    EXPECT_EQ(system->Init(24, &sink), Result::eNotFound);
    system->Release();
    unsetenv("SDL_AUDIODRIVER");
}

} // namespace
