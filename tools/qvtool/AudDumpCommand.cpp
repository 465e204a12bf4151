// qvtool aud-dump: an ".aud" file as the engine reads it.
//   aud-dump FILE                 the file from its folder
//   aud-dump --archive A NAME     the entry NAME of the archive A
// Prints the header's members and format fields, the data offset and length, and what the audio
// kit finds at that offset (type, channels, rate, length in samples).
#include "tools/qvtool/QvToolCommands.h"

#include "core/FileInterface.h"
#include "core/String.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "platform/host/HostAudioSinks.h"
#include "platform/host/audiokit/AudioKit.h"
#include "platform/ios/AudioData.h"
#include "resource/FileSysBase.h"
#include "resource/QVArchive.h"
#include "tools/ToolPaths.h"

#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

int AudDumpUsage() {
    std::fprintf(stderr, "usage: qvtool aud-dump FILE | aud-dump --archive ARCHIVE NAME\n");
    return 2;
}

// The bytes from the offset to the end of the named file; empty when it cannot be read.
std::vector<uint8_t> ReadAudio(const String& name, int32_t offset) {
    std::vector<uint8_t> bytes;
    FileSysBase* fileSystem = FileSysBase::Get();
    FileInterface* file = fileSystem ? fileSystem->OpenFile(name, FileInterface::kModeRead) : nullptr;
    if (!file)
        return bytes;
    const int32_t size = file->GetSize() - offset;
    if (offset >= 0 && size > 0 && file->Seek(offset, FileInterface::kSeekStart) == offset) {
        bytes.resize(size_t(size));
        if (file->Read(bytes.data(), size) != size)
            bytes.clear();
    }
    fileSystem->CloseFile(file);
    return bytes;
}

// What the kit makes of the bytes, opened from memory as a sample.
void PrintKitView(const std::vector<uint8_t>& audio) {
    AudioKit::System* kit = nullptr;
    NullAudioSink sink;
    if (AudioKit::System::Create(&kit) != AudioKit::Result::eOk ||
        kit->Init(AudioKit::kMaxChannels, &sink) != AudioKit::Result::eOk) {
        std::printf("kit: cannot start\n");
        if (kit)
            kit->Release();
        return;
    }
    AudioKit::CreateInfo info;
    info.mMemory = audio.data();
    info.mMemoryLength = uint32_t(audio.size());
    info.mSuggestedType = AudioKit::SoundType::eOggVorbis;
    AudioKit::Sound* sound = nullptr;
    AudioKit::Result result = kit->CreateSound("", AudioKit::kModeOpenMemory, &info, &sound);
    if (result == AudioKit::Result::eOk) {
        kit->WaitForOpens();
        AudioKit::OpenState state = AudioKit::OpenState::eError;
        sound->GetOpenState(&state);
        AudioKit::SoundType type = AudioKit::SoundType::eUnknown;
        int32_t channels = 0, bits = 0;
        float frequency = 0.0f;
        uint64_t frames = 0;
        if (state == AudioKit::OpenState::eReady || state == AudioKit::OpenState::ePlaying) {
            sound->GetFormat(&type, &channels, &bits);
            sound->GetDefaults(&frequency);
            sound->GetLengthSamples(&frames);
            std::printf("kit: %s, %d channel%s, %.0f Hz, %" PRIu64 " samples\n", AudioKit::SoundTypeName(type),
                        channels, channels == 1 ? "" : "s", double(frequency), frames);
        } else {
            std::printf("kit: does not open\n");
        }
        sound->Release();
    } else {
        std::printf("kit: refused (%s)\n", AudioKit::ResultName(result));
    }
    kit->Release();
}

int Dump(const String& name, const char* shown) {
    AudioData header;
    if (!AudioData::ReadHeader(name, header)) {
        std::fprintf(stderr, "qvtool aud-dump: \"%s\" has no readable header\n", shown);
        return 1;
    }
    std::printf("file: %s\n", name.c_str());
    std::printf("members: mFilename \"%s\", mLength %.3f\n", header.mFilename.c_str(), double(header.mLength));
    std::printf("format: tag %u, channels %u, rate %u, byte rate %u, block align %u, bits %u\n",
                unsigned(header.mFormatTag), unsigned(header.mChannels), unsigned(header.mSampleRate),
                unsigned(header.mByteRate), unsigned(header.mBlockAlign), unsigned(header.mBitsPerSample));
    std::printf("data: offset %d, length %d\n", header.mDataOffset, header.mDataLength);
    const std::vector<uint8_t> audio = ReadAudio(name, header.mDataOffset);
    if (audio.empty()) {
        std::printf("kit: no audio bytes\n");
        return 1;
    }
    PrintKitView(audio);
    return 0;
}

} // namespace

int QvToolAudDump(int argc, char** argv) {
    InstallIntrinsicOperations();
    if (argc == 4 && std::strcmp(argv[1], "--archive") == 0) {
        FileSysBase fileSystem;
        auto archive = std::make_unique<QVArchive>();
        if (!archive->Mount(ToolAbsolutePath(argv[2]).c_str())) {
            std::fprintf(stderr, "qvtool aud-dump: cannot mount \"%s\"\n", argv[2]);
            return 1;
        }
        {
            QvToolMountQuiet quiet;
            fileSystem.AddDirectory(archive.get(), true);
        }
        const int code = Dump(String(argv[3]), argv[3]);
        QvToolMountQuiet quiet;
        fileSystem.RemoveDirectory(archive.get());
        archive.reset();
        fileSystem.Shutdown();
        return code;
    }
    if (argc != 2 || argv[1][0] == '-')
        return AudDumpUsage();
    const std::string path = ToolAbsolutePath(argv[1]);
    const size_t slash = path.find_last_of('/');
    QvToolHomeMount mount;
    if (!mount.OpenHome("aud-dump", path.substr(0, slash + 1).c_str()))
        return 1;
    return Dump(String(path.substr(slash + 1).c_str()), argv[1]);
}
