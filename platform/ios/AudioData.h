#pragma once
// The header of an ".aud" file, and the reverb preset value type.
//
// ".aud" layout: a serialised AudioData (stream header, the members "mFilename" and "mLength"),
// then in the stream's body channel count (u16), bits per sample (u16), sample rate (u32), byte
// rate (u32), block alignment (u16), format tag (u16) and two u32 words written as 0 and skipped;
// all little-endian. The audio data (Ogg Vorbis) follows at the data offset, to the end of the file.
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"

#include <cstdint>
#include <vector>

class HandleObjectInfo;
class MemberDescription;

class AudioData {
public:
    AudioData() = default;
    AudioData(const AudioData&) = default;
    AudioData& operator=(const AudioData&) = default;
    virtual ~AudioData() = default;

    // The serialised header in a plain (unscrambled, not deflated) stream: what a writer puts before
    // the audio bytes. False when the stream cannot be made.
    bool WriteHeaderBytes(std::vector<uint8_t>& bytes);
    // Reads the header of the named file through the file system. False, with a level-0 line naming
    // the file, when the stream is damaged or the data offset lies outside the file.
    static bool ReadHeader(const String& name, AudioData& header);

    // eMetaOpSerialize. Reading zeroes the format fields first, then takes the source name, the data offset
    // (the read position after the header) and the data length (the rest of the file).
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    // eMetaOpRewriteResource: writes the header anew before the same audio bytes, through a temporary file beside
    // the old one (flushed, synced, renamed, same access rights). User data: the native path (const
    // String*), or null for the source file's place in the file system. A bad offset or any failed
    // step answers failure and leaves the old file whole.
    static int32_t MetaRewrite(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    bool Rewrite(const String& path);

    String mFilename;
    float mLength = 0.0f;
    uint16_t mFormatTag = 0;
    uint16_t mChannels = 0;
    uint32_t mSampleRate = 0;
    uint32_t mByteRate = 0;
    uint16_t mBlockAlign = 0;
    uint16_t mBitsPerSample = 0;
    uint16_t mExtraSize = 20; // never in the file
    HandleObjectInfo* mpHandleInfo = nullptr;
    String mSourceFileName;
    int32_t mDataOffset = 0;
    int32_t mDataLength = 0;
};

// The value of the scene key "Scene Audio Reverb": kept, never applied (the kit has no reverb).
struct SoundReverbPreset {
    int32_t mPreset = 0;
};

TypeDescription* GetAudioDataDescription();
TypeDescription* GetSoundReverbPresetDescription();
