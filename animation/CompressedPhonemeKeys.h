#pragma once
// The bit-packed phoneme track of voice lines. Keys stay packed in the animation's key buffer and
// decode forward on demand; a time before the last decoded key restarts from the first key.
//
// Value stream (fields least significant bit first, as the other compressed streams): a 32-bit
// header word (key count N: 14 bits; widths A, B, C, D of the four width fields of a block header:
// 3 bits each; block-length field width less one: 3; phoneme-index width P: 3), then blocks. A
// block header holds the fade-in, hold, fade-out and contribution widths (A, B, C, D bits), the
// block length (0 counts as 1) and the block's time scale (a raw float); each key of the block then
// holds its phoneme index (P bits, into the 13 stream phonemes) and its four fields. A time field v
// of width w gives scale · v / (2^w − 1), the contribution field v / (2^w − 1); a width of 0 gives
// fade-in = scale, hold = 0, fade-out = scale, contribution = 1.
//
// Stored form: the value stream behind its coded byte count, then the key-time stream. Reading
// decodes every key once and refuses the track when a block asks for a field wider than 32 bits,
// names a phoneme index of 13 or more, or runs past the stream. Writing emits the empty form.
#include "animation/AnimationValueInterface.h"
#include "animation/CompressedTimeStream.h"
#include "animation/PhonemeKey.h"
#include "core/BitBuffer.h"
#include "meta/TypeName.h"

#include <cstdint>

class CompressedPhonemeKeys final : public AnimationValueInterfaceBase {
public:
    CompressedPhonemeKeys() = default;
    // Shares the key bytes with the source and copies its decoding state.
    CompressedPhonemeKeys(const CompressedPhonemeKeys&) = default;
    CompressedPhonemeKeys& operator=(const CompressedPhonemeKeys&) = delete;
    ~CompressedPhonemeKeys() override = default;

    TypeDescription* GetValueDescription() override;
    bool Serialize(AnimationLoadContext* context) override;
    // result is a ComputedValue<PhonemeKey>; the controller is not read.
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override;
    // N; times (each 1e-6 later than evaluation sees them), modes all flat, values (PhonemeKey)
    // decoded from the first key. The decoding state of evaluation is not touched.
    int32_t GetKeyData(float* times, int32_t* tangentModes, void* values) override;
    TypeDescription* GetTypeDescription() override;
    void* GetObjectPointer() override { return this; }

    // Points the track at streams the caller keeps alive (tools and tests) and validates them as
    // reading does; false leaves an empty track.
    bool SetStreams(const uint8_t* values, uint32_t valueBytes, const uint8_t* times, uint32_t timeBytes);

    int32_t GetNumKeys();

private:
    struct Decoder {
        int32_t mKeyIndex = -1;
        int32_t mKeysInBlock = 0;
        uint32_t mReadPosition = 32;
        float mScale = 0.0f;
        uint8_t mWidths[4] = {};
        uint8_t mBlockLength = 1;
        bool mbBad = false; // a field wider than 32 bits or an index past the table was met
        PhonemeKey mCurrentKey;
    };

    uint32_t HeaderField(uint32_t position, uint32_t width) const;
    // Decodes the key after the decoder's one into its current key.
    void DecodeNext(Decoder& decoder) const;
    bool Validate();
    void Clear();

    CompressedTimeStream mTimes;
    BitBuffer mValueBits;
    Decoder mDecoder;
};

QV_TYPE_NAME(CompressedPhonemeKeys, "CompressedPhonemeKeys");
QV_DECLARE_TYPE_DESCRIPTION(CompressedPhonemeKeys);

// Gives the start-up list's PhonemeKey and CompressedPhonemeKeys entries their descriptions; called
// from the folder's install, before the type registration.
void InstallPhonemeValueTypes();
