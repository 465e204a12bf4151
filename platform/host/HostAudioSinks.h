#pragma once
// The audio kit's output sinks on Linux, and the host's choice of sink and clock that the sound
// layer starts the kit with.
#include "core/StdUniquePtr.h"
#include "platform/host/audiokit/AudioKit.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// No device: the kit clock alone decides what is mixed. With a capture buffer every mixed sample
// is appended to it (tests).
class NullAudioSink final : public AudioKit::Sink {
public:
    explicit NullAudioSink(std::vector<int16_t>* capture = nullptr) : mpCapture(capture) {}
    bool Start(AudioKit::System*) override { return true; }
    void Stop() override {}
    void Write(const int16_t* mono, int32_t frames) override;
    const char* Describe() const override { return "null (no audio device)"; }
    void SetCapture(std::vector<int16_t>* capture) { mpCapture = capture; }

private:
    std::vector<int16_t>* mpCapture;
};

// A 16-bit stereo 48 kHz WAV file, both channels the mono mix. The file is made at the first
// Start and stays open across a kit restart (Stop, Start); its sizes are written at every Stop and
// at Close, so the file is whole whenever the kit is stopped.
class WavAudioSink final : public AudioKit::Sink {
public:
    explicit WavAudioSink(std::string path);
    ~WavAudioSink() override { Close(); }
    bool Start(AudioKit::System*) override;
    void Stop() override;
    void Write(const int16_t* mono, int32_t frames) override;
    const char* Describe() const override { return mDescription.c_str(); }
    void Close();
    uint64_t GetFramesWritten() const { return mFrames; }

private:
    void WriteSizes();
    std::string mPath;
    std::string mDescription;
    FILE* mpFile = nullptr;
    uint64_t mFrames = 0;
    bool mbFailed = false;
};

// An SDL2 audio device: 1,024-sample mono blocks mixed on SDL's audio thread. Start fails when no
// device opens (SDL_AUDIODRIVER decides the driver).
class SdlAudioSink final : public AudioKit::Sink {
public:
    SdlAudioSink() = default;
    ~SdlAudioSink() override { Stop(); }
    bool Pulls() const override { return true; }
    bool Start(AudioKit::System* system) override;
    void Stop() override;
    const char* Describe() const override { return mDescription.c_str(); }
    // Opens the device without starting it (the kit starts it): false when none opens.
    bool Open();
    const std::string& GetDeviceName() const { return mDeviceName; }

private:
    static void Callback(void* user, uint8_t* stream, int len);
    AudioKit::System* mpSystem = nullptr;
    uint32_t mDevice = 0;
    bool mbSdlStarted = false;
    std::string mDeviceName;
    std::string mDescription;
};

// The engine's absolute clock in seconds: virtual under qvgame --virtual-time and the engine
// fixture, so the kit mixes exactly 800 samples a 1/60 s frame there.
double HostAudioClockSeconds(void* user);

// What the sound layer gives the kit at its start. The default is a null sink on the engine's
// absolute clock; qvgame and tests replace the sink before the engine starts (and reset it to
// null before the sink dies).
struct HostAudioOutput {
    AudioKit::Sink* mpSink = nullptr;                        // null: the built-in null sink
    AudioKit::ClockCallback mClock = &HostAudioClockSeconds; // for pushed sinks
    void* mpClockUser = nullptr;
};
HostAudioOutput& GetHostAudioOutput();
AudioKit::Sink* GetHostAudioSink(); // the output's sink, or the built-in null sink

// qvgame's choice: a WAV file when wavPath is set; else by mode "null", "sdl" or "auto" (an SDL2
// device when one opens; none under virtual time). A forced "sdl" without a device falls back to
// null and says why in `note`. Never null.
std::unique_ptr<AudioKit::Sink> MakeHostAudioSink(const std::string& wavPath, const char* mode, bool virtualTime,
                                                  std::string& note);
