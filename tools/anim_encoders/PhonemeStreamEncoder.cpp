/*
 * Packs phoneme keys into a bit stream and pairs it with a stream of key times. The writer puts
 * its header out on construction; each Block call then sets the field widths that later Key calls
 * write with, so a block has to precede its keys. EncodePhonemeKeys drives that order with one
 * scale per block, and MakeCompressedPhonemeValue joins the two finished streams into one body.
 */
#include "PhonemeStreamEncoder.h"

#include "CodedByteCount.h"
#include "EncodedAnimationValue.h"
#include "TimeStreamEncoder.h"
#include "animation/CompressedPhonemeKeys.h"

#include <algorithm>
#include <cmath>

PhonemeStreamWriter::PhonemeStreamWriter(uint32_t keyCount, const uint32_t widthFieldWidths[4], uint32_t lengthBits,
                                         uint32_t indexBits)
    : mLengthBits(lengthBits), mIndexBits(indexBits) {
    mBits.Write(keyCount, 14);
    for (int32_t i = 0; i < 4; ++i) {
        // Masked before it is kept, so Block writes with the same width that the 3-bit header
        // field states: a given 9 is stored and used as 1.
        mWidthFieldWidths[i] = widthFieldWidths[i] & 7;
        mBits.Write(mWidthFieldWidths[i], 3);
    }
    // Stored less one so that 1 to 8 fits 3 bits; the index width goes out as it is.
    mBits.Write(lengthBits - 1, 3);
    mBits.Write(indexBits, 3);
}

void PhonemeStreamWriter::Block(const uint32_t widths[4], uint32_t length, float scale) {
    for (int32_t i = 0; i < 4; ++i) {
        mWidths[i] = widths[i];
        mBits.Write(widths[i], int(mWidthFieldWidths[i]));
    }
    mBits.Write(length, int(mLengthBits));
    mBits.WriteFloat(scale);
}

void PhonemeStreamWriter::Key(uint32_t index, const uint32_t fields[4]) {
    mBits.Write(index, int(mIndexBits));
    // A width field of 6 or 7 bits can state more than 32, but a field value has only 32 bits,
    // hence the cap.
    for (int32_t i = 0; i < 4; ++i)
        mBits.Write(fields[i], int(std::min<uint32_t>(mWidths[i], 32)));
}

namespace {

// The bits needed to hold value: 16 gives 5, 32 gives 6, 0 gives 0. The check on 32 comes first
// because shifting a 32-bit value by 32 is undefined.
uint32_t BitsFor(uint32_t value) {
    uint32_t bits = 0;
    while (bits < 32 && (value >> bits) != 0)
        ++bits;
    return bits;
}

// Maps 0 to scale onto 0 to 2^bits - 1. Zero, negative and NaN values give 0 and values above
// scale give the top step. With 8 bits, 0.5 against a scale of 2 is 63.75, stored as 64. Doubles
// are used because a float cannot hold 4294967295.
uint32_t Quantize(float value, float scale, uint32_t bits) {
    if (bits == 0 || !(scale > 0.0f) || !(value > 0.0f))
        return 0;
    const double max = bits >= 32 ? 4294967295.0 : double((1u << bits) - 1u);
    const double v = std::round(std::min(1.0, double(value) / double(scale)) * max);
    return uint32_t(v);
}

} // namespace

EncodedKeyTrack EncodePhonemeKeys(const float* times, const PhonemeStreamKey* keys, int32_t count, uint32_t fieldBits) {
    EncodedKeyTrack track;
    if (count < 0 || count > 16383)
        return track;
    fieldBits = std::min<uint32_t>(fieldBits, 32);
    const uint32_t widthBits = BitsFor(fieldBits);
    const uint32_t widthFields[4] = {widthBits, widthBits, widthBits, widthBits};
    PhonemeStreamWriter writer(uint32_t(count), widthFields, 8, 4);
    const uint32_t widths[4] = {fieldBits, fieldBits, fieldBits, fieldBits};
    // 255 is the most an 8-bit length can state: 600 keys become blocks of 255, 255 and 90.
    for (int32_t first = 0; first < count; first += 255) {
        const int32_t length = std::min(255, count - first);
        float scale = 0.0f;
        for (int32_t i = first; i < first + length; ++i)
            scale = std::max({scale, keys[i].mFadeInTime, keys[i].mHoldTime, keys[i].mFadeOutTime});
        writer.Block(widths, uint32_t(length), scale);
        for (int32_t i = first; i < first + length; ++i) {
            const PhonemeStreamKey& key = keys[i];
            // The three times share the block's scale, while the contribution is measured against
            // 1, so anything above 1 is stored as 1.
            const uint32_t fields[4] = {
                Quantize(key.mFadeInTime, scale, fieldBits), Quantize(key.mHoldTime, scale, fieldBits),
                Quantize(key.mFadeOutTime, scale, fieldBits), Quantize(key.mTargetContribution, 1.0f, fieldBits)};
            writer.Key(key.mPhonemeIndex, fields);
        }
    }
    track.mValues = writer.GetBytes();
    track.mTimes = EncodeKeyTimes(times, count);
    return track;
}

EncodedAnimationValue* MakeCompressedPhonemeValue(const EncodedKeyTrack& track, const Symbol& name, int32_t flags) {
    std::vector<uint8_t> body;
    if (!AppendCodedStream(body, track.mValues) || !AppendCodedStream(body, track.mTimes))
        return nullptr;
    // Each stream's size is rounded up to 4 on its own before adding: 5 and 6 bytes count as 16.
    const auto round4 = [](size_t size) { return int32_t((size + 3) & ~size_t(3)); };
    auto* value =
        new EncodedAnimationValue(GetTypeDescription<CompressedPhonemeKeys>(), GetTypeDescription<PhonemeKey>(),
                                  std::move(body), round4(track.mValues.size()) + round4(track.mTimes.size()));
    value->mName = name;
    value->mFlags = flags;
    return value;
}
