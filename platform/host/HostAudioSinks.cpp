/*
 * Takes the kit's mono 16-bit mix to nowhere, to a WAV file or to an SDL2 device. The null and WAV
 * sinks are pushed samples through Write, while the SDL sink pulls them: its callback has the kit
 * mix straight into SDL's buffer on SDL's thread. MakeHostAudioSink chooses one and hands over
 * ownership; HostAudioOutput holds only a plain pointer, which GetHostAudioSink reads, so the
 * owner must keep the sink alive while it is set there.
 */
#include "platform/host/HostAudioSinks.h"

#include "core/AbsoluteClock.h"

#include <SDL.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

void NullAudioSink::Write(const int16_t* mono, int32_t frames) {
    if (mpCapture)
        mpCapture->insert(mpCapture->end(), mono, mono + frames);
}

namespace {

void PutLe32(uint8_t* p, uint32_t v) {
    // Shifting byte by byte keeps the file little-endian on any processor: 48000 (0xBB80) is
    // stored as 80 BB 00 00.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

// The description is built from mPath because the parameter has been moved from by then; this
// relies on mPath being declared before mDescription.
WavAudioSink::WavAudioSink(std::string path) : mPath(std::move(path)), mDescription("WAV " + mPath) {}

bool WavAudioSink::Start(AudioKit::System*) {
    if (mpFile)
        return true; // a kit restart goes on in the same file
    // One failed open is final: later starts answer false without trying the path again.
    if (mbFailed)
        return false;
    mpFile = std::fopen(mPath.c_str(), "wb");
    if (!mpFile) {
        mbFailed = true;
        return false;
    }
    mFrames = 0;
    // Writes a header with a data size of 0 and leaves the position at byte 44, where the first
    // sample goes.
    WriteSizes();
    return true;
}

void WavAudioSink::Stop() {
    if (mpFile)
        WriteSizes();
}

void WavAudioSink::Write(const int16_t* mono, int32_t frames) {
    if (!mpFile)
        return;
    // Room for 1024 frames of 4 bytes, each mono sample being stored twice. A call with 2500
    // frames goes out as 1024, 1024 and 452.
    uint8_t bytes[4096];
    int32_t done = 0;
    while (done < frames) {
        int32_t count = frames - done < 1024 ? frames - done : 1024;
        for (int32_t i = 0; i < count; ++i) {
            uint16_t v = static_cast<uint16_t>(mono[done + i]);
            PutLe16(bytes + 4 * i, v);
            PutLe16(bytes + 4 * i + 2, v);
        }
        std::fwrite(bytes, 4, static_cast<size_t>(count), mpFile);
        done += count;
    }
    mFrames += static_cast<uint64_t>(frames);
}

// The 44-byte header: RIFF size, "fmt " (PCM, 2 channels, 48000 Hz, 16-bit), data size. The
// position is restored so writing goes on after it.
void WavAudioSink::WriteSizes() {
    uint64_t dataBytes64 = mFrames * 4;
    // WAV sizes have 32 bits. The cap keeps the sum 36 + dataBytes from wrapping: 0xFFFFFFD3 + 36
    // is 0xFFFFFFF7. One second of sound gives 192000 data bytes and a RIFF size of 192036.
    uint32_t dataBytes = dataBytes64 > 0xFFFFFFD3u ? 0xFFFFFFD3u : static_cast<uint32_t>(dataBytes64);
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1);
    PutLe16(h + 22, 2);
    PutLe32(h + 24, 48000);
    PutLe32(h + 28, 48000 * 4);
    PutLe16(h + 32, 4);
    PutLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, dataBytes);
    long end = std::ftell(mpFile);
    std::fseek(mpFile, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, mpFile);
    // A new file has its end at 0 and must still go on after the header, hence the minimum of 44.
    std::fseek(mpFile, end > 44 ? end : 44, SEEK_SET);
    std::fflush(mpFile);
}

void WavAudioSink::Close() {
    if (!mpFile)
        return;
    WriteSizes();
    std::fclose(mpFile);
    mpFile = nullptr;
}

bool SdlAudioSink::Open() {
    // MakeHostAudioSink opens the device as a probe and Start calls this again, so an open device
    // is simply kept. After Stop, Start opens a new one.
    if (mDevice)
        return true;
    if (!mbSdlStarted) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        mbSdlStarted = true;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = AudioKit::kOutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = &SdlAudioSink::Callback;
    want.userdata = this;
    // SDL converts to whatever the device takes; the kit always mixes mono 48 kHz.
    mDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!mDevice) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        mbSdlStarted = false;
        return false;
    }
    const char* name = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
    if (!name)
        name = SDL_GetCurrentAudioDriver();
    mDeviceName = name ? name : "default";
    mDescription = "SDL2 device \"" + mDeviceName + "\"";
    return true;
}

bool SdlAudioSink::Start(AudioKit::System* system) {
    if (!Open())
        return false;
    // The device may already be running when the kit starts again; the lock keeps the callback out
    // while the pointer changes.
    SDL_LockAudioDevice(mDevice);
    mpSystem = system;
    SDL_UnlockAudioDevice(mDevice);
    SDL_PauseAudioDevice(mDevice, 0);
    return true;
}

void SdlAudioSink::Stop() {
    if (mDevice) {
        SDL_PauseAudioDevice(mDevice, 1);
        SDL_CloseAudioDevice(mDevice); // returns once the callback has ended
        mDevice = 0;
    }
    // The device is closed by now, so no callback can be reading the pointer and no lock is
    // needed.
    mpSystem = nullptr;
    if (mbSdlStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        mbSdlStarted = false;
    }
}

void SdlAudioSink::Callback(void* user, uint8_t* stream, int len) {
    auto* sink = static_cast<SdlAudioSink*>(user);
    auto* mono = reinterpret_cast<int16_t*>(stream);
    int32_t frames = len / static_cast<int32_t>(sizeof(int16_t));
    // SDL expects the whole buffer filled, so silence is written while no kit is attached.
    if (sink->mpSystem)
        sink->mpSystem->MixPulled(mono, frames);
    else
        std::memset(stream, 0, static_cast<size_t>(len));
}

double HostAudioClockSeconds(void*) { return double(AbsoluteClock::GetTicks()) * GetSecondsPerTick(); }

std::unique_ptr<AudioKit::Sink> MakeHostAudioSink(const std::string& wavPath, const char* mode, bool virtualTime,
                                                  std::string& note) {
    note.clear();
    if (!wavPath.empty())
        return std::make_unique<WavAudioSink>(wavPath);
    // A null mode means "auto". A word other than the three known ones tries SDL as "sdl" does,
    // but leaves no note on failure.
    const std::string choice = mode ? mode : "auto";
    if (choice == "null" || (choice == "auto" && virtualTime))
        return std::make_unique<NullAudioSink>();
    auto sdl = std::make_unique<SdlAudioSink>();
    // The automatic probe is quiet: a machine without a sound card makes the ALSA library write its
    // search to standard error. A forced "sdl" shows it.
    int savedErr = -1;
    if (choice == "auto") {
        std::fflush(stderr);
        savedErr = dup(2);
        const int devNull = open("/dev/null", O_WRONLY);
        // The redirection works on descriptor 2, as library code writes there directly, and it
        // affects the whole process until restored. If dup failed there would be no way back, so
        // nothing is redirected.
        if (savedErr >= 0 && devNull >= 0)
            dup2(devNull, 2);
        if (devNull >= 0)
            close(devNull);
    }
    const bool opened = sdl->Open();
    if (savedErr >= 0) {
        dup2(savedErr, 2);
        close(savedErr);
    }
    if (opened)
        return sdl;
    if (choice == "sdl")
        note = std::string("no SDL2 audio device: ") + SDL_GetError();
    return std::make_unique<NullAudioSink>();
}

HostAudioOutput& GetHostAudioOutput() {
    static HostAudioOutput output;
    return output;
}

AudioKit::Sink* GetHostAudioSink() {
    static NullAudioSink fallback;
    HostAudioOutput& output = GetHostAudioOutput();
    return output.mpSink ? output.mpSink : &fallback;
}
