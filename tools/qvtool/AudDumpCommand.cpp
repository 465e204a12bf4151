// qvtool aud-dump: an ".aud" file as the engine reads it.
//   aud-dump SOURCE   the header read by name as the sound layer reads it, then the bytes after it
// Prints the header's members and format fields, the data offset and length, and what the audio
// kit finds at that offset (type, channels, rate, length in samples).
#include "tools/qvtool/QvToolCommands.h"

#include "core/FileInterface.h"
#include "core/String.h"
#include "platform/host/HostAudioSinks.h"
#include "platform/host/audiokit/AudioKit.h"
#include "platform/ios/AudioData.h"
#include "meta/resource/FileSysBase.h"

#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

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
// False when the kit cannot start, the bytes do not open as a sound, or the sound is cut short (the
// game plays what is there, with a warning; the dump calls the file damaged).
bool PrintKitView(FILE* out, const std::vector<uint8_t>& audio) {
    AudioKit::System* kit = nullptr;
    NullAudioSink sink;
    if (AudioKit::System::Create(&kit) != AudioKit::Result::eOk ||
        kit->Init(AudioKit::kMaxChannels, &sink) != AudioKit::Result::eOk) {
        std::fprintf(out, "kit: cannot start\n");
        if (kit)
            kit->Release();
        return false;
    }
    AudioKit::CreateInfo info;
    info.mMemory = audio.data();
    info.mMemoryLength = uint32_t(audio.size());
    info.mSuggestedType = AudioKit::SoundType::eOggVorbis;
    AudioKit::Sound* sound = nullptr;
    AudioKit::Result result = kit->CreateSound("", AudioKit::kModeOpenMemory, &info, &sound);
    bool opened = false;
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
            bool cut = false;
            sound->IsCutShort(&cut);
            std::fprintf(out, "kit: %s, %d channel%s, %.0f Hz, %" PRIu64 " samples%s\n", AudioKit::SoundTypeName(type),
                         channels, channels == 1 ? "" : "s", double(frequency), frames, cut ? " (cut short)" : "");
            opened = !cut;
        } else {
            std::fprintf(out, "kit: does not open\n");
        }
        sound->Release();
    } else {
        std::fprintf(out, "kit: refused (%s)\n", AudioKit::ResultName(result));
    }
    kit->Release();
    return opened;
}

// Everything is read before anything is printed: a file that does not read prints nothing.
int Dump(FILE* out, QvToolSource& source) {
    const String& name = source.GetName();
    AudioData header;
    if (!AudioData::ReadHeader(name, header))
        return source.Fail("has no readable header");
    const std::vector<uint8_t> audio = ReadAudio(name, header.mDataOffset);
    if (audio.empty())
        return source.Fail("has no audio bytes after its header");
    QvToolHeldOutput held;
    FILE* body = held.Get();
    std::fprintf(body, "file: %s\n", name.c_str());
    std::fprintf(body, "members: mFilename \"%s\", mLength %.3f\n", header.mFilename.c_str(), double(header.mLength));
    std::fprintf(body, "format: tag %u, channels %u, rate %u, byte rate %u, block align %u, bits %u\n",
                 unsigned(header.mFormatTag), unsigned(header.mChannels), unsigned(header.mSampleRate),
                 unsigned(header.mByteRate), unsigned(header.mBlockAlign), unsigned(header.mBitsPerSample));
    std::fprintf(body, "data: offset %d, length %d\n", header.mDataOffset, header.mDataLength);
    const bool opened = PrintKitView(body, audio);
    const std::string text = held.Take();
    if (!opened) {
        std::string kit = text.substr(text.rfind("kit: "));
        kit.pop_back(); // its newline
        return source.Fail(("does not play whole: " + kit).c_str());
    }
    std::fputs(text.c_str(), out);
    return QvToolSource::kExitRead;
}

} // namespace

int QvToolAudDump(int argc, char** argv) {
    QvToolSource source("aud-dump");
    const int opened = QvToolOpenSource(source, argc, argv);
    return opened != QvToolSource::kExitRead ? opened : Dump(stdout, source);
}
