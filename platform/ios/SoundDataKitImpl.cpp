#include "platform/ios/SoundDataKitImpl.h"

#include "core/ConsoleGuards.h"
#include "platform/host/audiokit/AudioKit.h"
#include "platform/ios/SoundSystem.h"

namespace {

AudioKit::Result OnOpenDone(AudioKit::Sound* sound, AudioKit::Result result) {
    SoundDataImpl::OnKitOpenDone(sound, result);
    return AudioKit::Result::eOk;
}

} // namespace

void SoundDataKitImpl::CreateKitSound(const String& name, int32_t dataFlags, uint32_t fileOffset,
                                      int32_t suggestedType) {
    ReleaseKitSound();
    ResetOpenDone();
    AudioKit::System* kit = SoundSystem::GetKit();
    if (!kit) {
        // No kit (not started, or between a reset's shutdown and start): nothing opens, nothing is
        // marked failed; the next creation with a kit tries again.
        SignalOpenDone();
        return;
    }
    AudioKit::CreateInfo info;
    info.mOpenCallback = &OnOpenDone;
    info.mUserData = this;
    info.mFileOffset = fileOffset;
    info.mSuggestedType = AudioKit::SoundType(suggestedType);
    const uint32_t mode = AudioKit::kModeLoopNormal | AudioKit::kModeNonBlocking;
    AudioKit::Sound* sound = nullptr;
    AudioKit::Result result;
    if ((dataFlags & (SoundData::eKeepSample | SoundData::eStream)) == SoundData::eKeepSample) {
        mbIsStream = false;
        result = kit->CreateSound(name.c_str(), mode, &info, &sound);
    } else {
        mbIsStream = true;
        result = kit->CreateStream(name.c_str(), mode, &info, &sound);
    }
    if (result != AudioKit::Result::eOk || !sound) {
        ConsoleReport(kConsoleLevelError, nullptr, "sound \"%s\": the kit refused it (%s)", name.c_str(),
                      AudioKit::ResultName(result));
        mpOwner->SetFlag(SoundData::eOpenFailed);
        SignalOpenDone();
        return;
    }
    RegisterKitSound(sound);
}

// No description of the ".fsb" bank format exists here: such a name fails at once. A ".mid" name is
// rendered as a standard MIDI file whatever its first bytes say.
void SoundDataKitImpl::CreateSound(const String& name, int32_t* dataFlags) {
    const String extension = name.GetExtension();
    if (extension.EqualsIgnoreCase(String("fsb"))) {
        ConsoleReport(kConsoleLevelError, nullptr, "sound \"%s\": format not supported", name.c_str());
        mpOwner->SetFlag(SoundData::eOpenFailed);
        SignalOpenDone();
        return;
    }
    const AudioKit::SoundType type =
        extension.EqualsIgnoreCase(String("mid")) ? AudioKit::SoundType::eMidi : AudioKit::SoundType::eUnknown;
    CreateKitSound(name, dataFlags ? *dataFlags : 0, 0, int32_t(type));
}

void SoundDataAudImpl::CreateSound(const String& name, int32_t* dataFlags) {
    if (mpOwner->GetAudDataOffset() < 0) {
        if (!AudioData::ReadHeader(name, mHeader)) {
            mpOwner->SetFlag(SoundData::eOpenFailed);
            SignalOpenDone();
            return;
        }
        mpOwner->SetAudDataOffset(mHeader.mDataOffset);
    }
    CreateKitSound(name, dataFlags ? *dataFlags : 0, uint32_t(mpOwner->GetAudDataOffset()),
                   int32_t(AudioKit::SoundType::eOggVorbis));
}
