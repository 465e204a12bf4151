#pragma once
// Writes the value stream of bit-packed phoneme tracks: the header word, block headers and key
// fields in the decoder's order, and whole tracks for given keys (value stream and time stream).
#include "BitWriter.h"
#include "KeyStreamEncoder.h"

#include <cstdint>
#include <vector>

class AnimationValueInterfaceBase;
class EncodedAnimationValue;
class Symbol;

// One key: an index into the 13 stream phonemes and its envelope.
struct PhonemeStreamKey {
    uint32_t mPhonemeIndex = 0;
    float mFadeInTime = 0.0f;
    float mHoldTime = 0.0f;
    float mFadeOutTime = 0.0f;
    float mTargetContribution = 1.0f;
};

class PhonemeStreamWriter {
public:
    // The header word: key count (14 bits), the widths of the four width fields (0 to 7), the
    // block-length field's width (1 to 8) and the phoneme-index width (0 to 7). Values past a
    // field's bits are cut to them (hostile streams for tests).
    PhonemeStreamWriter(uint32_t keyCount, const uint32_t widthFieldWidths[4], uint32_t lengthBits, uint32_t indexBits);
    // A block header: the four field widths, the length, the raw scale.
    void Block(const uint32_t widths[4], uint32_t length, float scale);
    // One key's raw fields at the current block's widths.
    void Key(uint32_t index, const uint32_t fields[4]);
    std::vector<uint8_t> GetBytes() const { return mBits.GetBytes(); }

private:
    BitWriter mBits;
    uint32_t mWidthFieldWidths[4];
    uint32_t mLengthBits, mIndexBits;
    uint32_t mWidths[4] = {};
};

// Keys with fieldBits (0 to 32) per field, in blocks of up to 255 keys whose scale is the block's
// longest time field; times as EncodeKeyTimes. Empty streams for more than 16383 keys.
EncodedKeyTrack EncodePhonemeKeys(const float* times, const PhonemeStreamKey* keys, int32_t count,
                                  uint32_t fieldBits = 16);
// The stored form of a CompressedPhonemeKeys track; null when a stream is longer than 65535 bytes.
EncodedAnimationValue* MakeCompressedPhonemeValue(const EncodedKeyTrack& track, const Symbol& name, int32_t flags);
