/*
 * Encodes the demo's sounds into byte buffers once, then writes them to the staging folder on
 * every AddDemoAudio call. The cached table pairs each buffer with a file name and a flag that
 * decides whether the written file is also listed for the archive.
 */
#include "tools/demo_builder/AudioSource.h"

#include "tools/audio_tools/AudFileWriter.h"
#include "tools/audio_tools/MidiFileWriter.h"
#include "tools/audio_tools/ToneSynth.h"
#include "tools/audio_tools/VoiceFileWriter.h"
#include "tools/audio_tools/WavFileWriter.h"

#include <vector>

namespace {

constexpr uint32_t kStepRate = 48000;

struct DemoAudioFile {
    const char* mpName;
    std::vector<uint8_t> mBytes;
    // False keeps the file in the staging folder only: it is written like the others but not
    // entered in the source map.
    bool mbArchived;
};

// Made once per process: the encoders are exact, and test fixtures build packs again and again.
const std::vector<DemoAudioFile>& DemoAudioFiles() {
    static const std::vector<DemoAudioFile> files = [] {
        const SpeexPackets line = DemoLinePackets();
        std::vector<DemoAudioFile> files{
            {kDemoMusicName, BuildDemoMusicAud(), true},
            {kDemoLineName, BuildVoiceFile(line, {kDemoLineSeconds, true}), true},
            {kDemoLinePlainName, BuildVoiceFile(line, {kDemoLineSeconds, false}), false},
            {kDemoLineGermanName, BuildVoiceFile(DemoLineGermanPackets(), {kDemoLineSeconds, true}), true},
            {kDemoTuneName, BuildMidiFile(DemoTuneSong()), true},
        };
        for (int i = 0; i < 3; ++i) {
            // At 48 kHz, 0.08 s comes to 3840 samples per footstep.
            const std::vector<float> tone = SynthesizeTone(kStepRate, kDemoStepFrequencies[i], 0.5, kDemoStepSeconds);
            files.push_back({kDemoStepNames[i], BuildWavFile16(ToPcm16(tone), 1, kStepRate), true});
        }
        const std::vector<float> click = SynthesizeTone(kStepRate, kDemoClickFrequency, 0.5, kDemoClickSeconds);
        files.push_back({kDemoClickName, BuildWavFile16(ToPcm16(click), 1, kStepRate), true});
        return files;
    }();
    return files;
}

} // namespace

bool AddDemoAudio(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error) {
    for (const DemoAudioFile& file : DemoAudioFiles()) {
        const std::string path = stagingDir + "/" + file.mpName;
        // Empty bytes mean the encoder failed; the test comes first, so no empty file is written.
        // Files handled before the failure stay in sources.
        if (file.mBytes.empty() || !WriteBytesFile(path, file.mBytes)) {
            error = "cannot make \"" + path + "\"";
            return false;
        }
        if (file.mbArchived)
            sources[String(path.c_str())] = String(file.mpName);
    }
    return true;
}
