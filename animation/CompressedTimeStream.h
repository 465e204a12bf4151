#pragma once
// The key times of one compressed track and their decoding state.
//
// Stream: a 13-bit header (step-width field width W: 3 bits, run field width less one: 3, scale
// field width S: 4, scale index: 3), then blocks. A block header (relative: 1, step width: W,
// run: 1..8 bits where 0 means 256, scale: S bits or a raw float, present only when the step width
// is not 0) stands before the step of its first key; every key of the block then has one step of
// step-width bits. Key times are the running sum of the steps from -1/30, a relative block adding
// its coded correction to the step before.
//
// The stream does not know its key count: the owning track passes it. The bytes live in the
// animation's key buffer (not owned); reads past their end give 0. Evaluation moves the state
// forward only; a time before the previous key time decodes again from key 0.
#include "core/BitBuffer.h"

#include <cstdint>

struct AnimationLoadContext;
class MetaStream;

// The byte count that introduces a compressed stream in an animation file: one byte below 255,
// else 255 and a little-endian u16. False when the stream fails or the count passes the bytes left.
bool ReadCompressedByteCount(MetaStream& stream, uint32_t& count);
// Reads a coded byte count and that many bytes into the context's key buffer, and points bits at
// them (an empty stream for a count of 0). False, with bits empty, when the count passes what the
// stream or the key buffer has left.
bool LoadCompressedStream(AnimationLoadContext& context, BitBuffer& bits);

class CompressedTimeStream {
public:
    static constexpr uint32_t kHeaderBits = 13;
    static constexpr float kFrameStep = 1.0f / 30.0f;
    // Scale limits by scale index 0 to 6 (7: a raw float in each block).
    static const float kScaleLimits[7];

    // Reads the stream from the loading animation and decodes key 0. False when its bytes cannot
    // be had (the stream is then empty).
    bool Load(AnimationLoadContext& context);
    // Points the stream at bytes the caller keeps alive (tools and tests), then as Load.
    void SetBytes(const uint8_t* bytes, uint32_t byteCount);

    void Rewind();
    // Decodes the next key time; at or past keyCount the time stays that of the last key.
    void Next(int32_t keyCount);
    // The index of the key opening the interval that holds time, with that key's time and the
    // next one's; before the first key index 0 with both times the first; past the last index
    // keyCount - 1 with both times the last.
    int32_t Seek(int32_t keyCount, float time, float& t0, float& t1);
    // All key times, each 0.000001 later than Seek sees them; nothing for keyCount <= 0.
    void GetTimes(float* times, int32_t keyCount);

    // Decodes keyCount keys from the start: false when a block asks for a step wider than 32 bits
    // or the decoding reads past the stream's bytes. The state is left as after Load.
    bool Validate(int32_t keyCount);

    const BitBuffer& GetBits() const { return mBits; }
    float GetCurrentKeyTime() const { return mCurrentKeyTime; }
    int32_t GetKeyIndex() const { return mKeyIndex; }

private:
    void ReadBlockHeader();
    // Header fields, read from the first bits of the stream.
    uint32_t HeaderField(uint32_t position, uint32_t width);

    BitBuffer mBits;
    float mPreviousKeyTime = 0.0f;
    float mCurrentKeyTime = 0.0f;
    float mPreviousStep = 0.0f;
    int32_t mKeyIndex = -1;
    float mScale = 0.0f;
    uint8_t mStepWidth = 0;
    uint8_t mKeysLeft = 0;
    bool mbRelative = false;
    bool mbWideStep = false; // a block asked for more than 32 step bits
};
