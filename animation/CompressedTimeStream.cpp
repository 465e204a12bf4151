/*
 * Decodes key times one after another from a bit stream, keeping just the newest time and the one
 * before it. Loading finds the bytes and decodes key 0; Seek walks forward with Next, which reads
 * a block header when the current block is used up, and starts over from key 0 for an earlier
 * time. Next changes the current time only, so Seek and the loading methods set the previous time
 * themselves. Validate runs over this same state and puts it back at key 0.
 */
#include "animation/CompressedTimeStream.h"

#include "animation/AnimationValueInterface.h"
#include "animation/Dequantize.h"
#include "meta/MetaStream.h"

#include <bit>
#include <cmath>

const float CompressedTimeStream::kScaleLimits[7] = {0.1f, 1.0f / 6.0f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 1.0f, 2.0f};

bool ReadCompressedByteCount(MetaStream& stream, uint32_t& count) {
    count = 0;
    uint8_t first = 0;
    if (stream.GetBytesLeft() < 1)
        return false;
    stream.ReadBytes(&first, 1);
    count = first;
    // Counts from 255 up need the long form: 300 comes as the bytes 255, 44, 1.
    if (first == 255) {
        uint16_t wide = 0;
        if (stream.GetBytesLeft() < 2)
            return false;
        stream.ReadBytes(&wide, 2);
        count = wide;
    }
    return !stream.HasError() && count <= stream.GetBytesLeft();
}

bool LoadCompressedStream(AnimationLoadContext& context, BitBuffer& bits) {
    // Emptied first, so every early return leaves no view of older bytes.
    bits.SetBuffer(nullptr, 0);
    uint32_t count = 0;
    if (!context.mpStream || !ReadCompressedByteCount(*context.mpStream, count))
        return false;
    if (count == 0)
        return true;
    auto* bytes = static_cast<uint8_t*>(context.Allocate(int32_t(count)));
    if (!bytes)
        return false;
    context.mpStream->ReadBytes(bytes, count);
    if (context.mpStream->HasError())
        return false;
    bits.SetBuffer(bytes, count);
    return true;
}

uint32_t CompressedTimeStream::HeaderField(uint32_t position, uint32_t width) {
    uint32_t value = 0;
    const uint8_t w = uint8_t(width);
    mBits.ReadFields(position, &value, &w, 1);
    return value;
}

bool CompressedTimeStream::Load(AnimationLoadContext& context) {
    const bool ok = LoadCompressedStream(context, mBits);
    Rewind();
    Next(1);
    mPreviousKeyTime = mCurrentKeyTime;
    return ok;
}

void CompressedTimeStream::SetBytes(const uint8_t* bytes, uint32_t byteCount) {
    mBits.SetBuffer(byteCount ? bytes : nullptr, byteCount);
    Rewind();
    Next(1);
    mPreviousKeyTime = mCurrentKeyTime;
}

// One key left makes the following Next count down to 0 and read a block header. With the step at
// 1/30 and the time at -1/30, a first block that is relative with width 0 puts its keys at 0,
// 1/30, 2/30 and so on.
void CompressedTimeStream::Rewind() {
    mPreviousStep = kFrameStep;
    mKeyIndex = -1;
    mBits.SetBitPosition(kHeaderBits);
    mKeysLeft = 1;
    mPreviousKeyTime = -kFrameStep;
    mCurrentKeyTime = -kFrameStep;
}

void CompressedTimeStream::ReadBlockHeader() {
    const uint32_t widthBits = HeaderField(0, 3);
    const uint32_t runBits = HeaderField(3, 3) + 1;
    const uint32_t scaleBits = HeaderField(6, 4);
    const uint32_t scaleIndex = HeaderField(10, 3);
    mbRelative = mBits.ReadBit() != 0;
    const uint32_t width = mBits.ReadBits(widthBits);
    // The width field has up to 7 bits and can ask for 127; the flag is only raised here, and
    // Validate turns it into a refusal.
    if (width > 32)
        mbWideStep = true;
    mStepWidth = uint8_t(width);
    mKeysLeft = uint8_t(mBits.ReadBits(runBits));
    if (width != 0) {
        if (scaleIndex == 7)
            mScale = mBits.ReadFloat();
        else
            mScale = DequantizeUnsigned(mBits.ReadBits(scaleBits), scaleBits, kScaleLimits[scaleIndex]);
    }
}

void CompressedTimeStream::Next(int32_t keyCount) {
    if (++mKeyIndex >= keyCount) {
        mKeyIndex = keyCount > 0 ? keyCount : 0; // past the last key the index stays at the count
        return;
    }
    // The counter is a byte, so a run of 0 wraps to 255 at the first countdown and the block lasts
    // 256 keys.
    if (--mKeysLeft == 0)
        ReadBlockHeader();
    float step;
    if (mStepWidth > 0) {
        const uint32_t width = mStepWidth > 32 ? 32 : mStepWidth;
        const uint32_t v = mBits.ReadBits(mStepWidth);
        // q runs from 0 to 1, so an absolute step lies in 0 to mScale and a relative correction in
        // -mScale to mScale.
        const float q = float(v & DequantizeFieldMask(width)) / float(DequantizeFieldMask(width));
        step = mbRelative ? std::fma(2.0f * mScale, q, -mScale) + mPreviousStep : std::fma(mScale, q, 0.0f);
    } else {
        step = mbRelative ? mPreviousStep : 0.0f;
    }
    mCurrentKeyTime += step;
    mPreviousStep = step;
}

int32_t CompressedTimeStream::Seek(int32_t keyCount, float time, float& t0, float& t1) {
    if (mPreviousKeyTime > time) {
        if (mKeyIndex >= 1) {
            Rewind();
            Next(keyCount);
            mPreviousKeyTime = mCurrentKeyTime;
        }
        if (mPreviousKeyTime >= time) {
            t0 = mPreviousKeyTime;
            t1 = mCurrentKeyTime;
            return 0;
        }
    }
    // mKeyIndex is the key closing the interval, hence the 1 taken off in the result: with keys at
    // 0, 0.1 and 0.2, time 0.15 stops at index 2 and gives 1. Past the last key Next leaves the
    // time alone, so both ends become the last time.
    while (mKeyIndex < keyCount && !(mPreviousKeyTime <= time && time <= mCurrentKeyTime)) {
        mPreviousKeyTime = mCurrentKeyTime;
        Next(keyCount);
    }
    t0 = mPreviousKeyTime;
    t1 = mCurrentKeyTime;
    return (mKeyIndex > 1 ? mKeyIndex : 1) - 1;
}

void CompressedTimeStream::GetTimes(float* times, int32_t keyCount) {
    if (keyCount <= 0 || !times)
        return;
    Rewind();
    Next(keyCount);
    for (int32_t i = 0; i < keyCount; ++i) {
        times[i] = mCurrentKeyTime + 0.000001f;
        mPreviousKeyTime = mCurrentKeyTime;
        Next(keyCount);
    }
}

bool CompressedTimeStream::Validate(int32_t keyCount) {
    mbWideStep = false;
    mBits.ClearOverrun();
    Rewind();
    for (int32_t i = 0; i < keyCount && !mbWideStep && !mBits.HasOverrun(); ++i)
        Next(keyCount);
    const bool ok = !mbWideStep && !mBits.HasOverrun();
    mBits.ClearOverrun();
    Rewind();
    Next(1);
    mPreviousKeyTime = mCurrentKeyTime;
    return ok;
}
