#include "tools/demo_builder/AudioSource.h"

#include "tools/audio_tools/AudFileWriter.h"
#include "tools/audio_tools/VoiceFileWriter.h"

#include <vector>

namespace {

struct DemoAudioFile {
    const char* mpName;
    std::vector<uint8_t> mBytes;
    bool mbArchived;
};

// Made once per process: the encoders are exact, and test fixtures build packs again and again.
const std::vector<DemoAudioFile>& DemoAudioFiles() {
    static const std::vector<DemoAudioFile> files = [] {
        const SpeexPackets line = DemoLinePackets();
        return std::vector<DemoAudioFile>{
            {kDemoMusicName, BuildDemoMusicAud(), true},
            {kDemoLineName, BuildVoiceFile(line, {kDemoLineSeconds, true}), true},
            {kDemoLinePlainName, BuildVoiceFile(line, {kDemoLineSeconds, false}), false},
        };
    }();
    return files;
}

} // namespace

bool AddDemoAudio(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error) {
    for (const DemoAudioFile& file : DemoAudioFiles()) {
        const std::string path = stagingDir + "/" + file.mpName;
        if (file.mBytes.empty() || !WriteBytesFile(path, file.mBytes)) {
            error = "cannot make \"" + path + "\"";
            return false;
        }
        if (file.mbArchived)
            sources[String(path.c_str())] = String(file.mpName);
    }
    return true;
}
