#pragma once
// The implementations that the kit opens by itself: any file it reads by content (WAV, Ogg Vorbis,
// raw PCM), and ".aud" files (an AudioData header, then Ogg Vorbis at the header's data offset).
#include "platform/ios/AudioData.h"
#include "platform/ios/SoundData.h"

#include <cstdint>

class SoundDataKitImpl : public SoundDataImpl {
public:
    using SoundDataImpl::SoundDataImpl;

    // "fsb" names fail at once (no description of the bank format exists here): eOpenFailed and a
    // level-0 line. "mid" names open as standard MIDI files.
    void CreateSound(const String& name, int32_t* dataFlags) override;

protected:
    // Releases any kit sound, then asks the kit for a sample (data flags & 3 == 1) or a stream that
    // opens on the worker at the file offset. A refusal sets eOpenFailed with a level-0 line.
    void CreateKitSound(const String& name, int32_t dataFlags, uint32_t fileOffset, int32_t suggestedType);
};

class SoundDataAudImpl final : public SoundDataKitImpl {
public:
    using SoundDataKitImpl::SoundDataKitImpl;

    // Reads this file's own header once (kept in its SoundData's data offset), then opens the Ogg
    // Vorbis bytes there. A header that cannot be read, or an offset outside the file, sets
    // eOpenFailed.
    void CreateSound(const String& name, int32_t* dataFlags) override;

    const AudioData& GetHeader() const { return mHeader; }

private:
    AudioData mHeader;
};
