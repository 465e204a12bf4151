#pragma once
// Writes the value streams of compressed rotation, position and transform tracks: the header, block
// headers and key fields in the decoder's order, and whole tracks for given keys (value stream and
// time stream).
#include "BitWriter.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/Vector3.h"

#include <cstdint>
#include <vector>

struct KeyStreamHeader {
    uint32_t mKeyCount = 0;                  // 14 bits
    std::vector<uint32_t> mWidthFieldWidths; // one per component (4, 3 or 7), 3 bits each
    uint32_t mRangeFieldWidth = 0;           // 4 bits
    uint32_t mRangeIndex = 15;               // 0 to 14 a limit, 15 a raw float per block
    uint32_t mRunBits = 8;                   // 1 to 8
    uint32_t mInitialMode = 1;               // the stored 2-bit mode: tangent mode less one
    bool mbPerBlockMode = false;
};

class KeyStreamWriter {
public:
    explicit KeyStreamWriter(const KeyStreamHeader& header);
    // A block header: widths one per component; the range (rangeField, or rawRange with range
    // index 15) only when a width is not 0; the 2-bit mode only when the header asks for it.
    void Block(bool relative, const std::vector<uint32_t>& widths, uint32_t run, uint32_t rangeField, float rawRange,
               uint32_t mode);
    // One key: a field per component at the block's widths.
    void Key(const std::vector<uint32_t>& fields);
    std::vector<uint8_t> GetBytes() const { return mBits.GetBytes(); }

private:
    BitWriter mBits;
    KeyStreamHeader mHeader;
    std::vector<uint32_t> mWidths;
};

// A track's two streams, as they stand behind their coded byte counts in a file.
struct EncodedKeyTrack {
    std::vector<uint8_t> mValues;
    std::vector<uint8_t> mTimes;
};

// Encodes keys (times ascending; tangent modes stepped 1 .. flat 4, others taken as knots) with
// fieldBits (1 to 32) per component: key 0 in a block of its own, then absolute blocks of up to
// 255 keys of one mode, each with a raw-float range; every delta is quantised against the key the
// decoder has reached. Rotations are taken on the side of the previous key. Times as
// EncodeKeyTimes, or EncodeFrameTimes when frameTimes is set (times then ignored). An empty track
// for more than 16383 keys.
EncodedKeyTrack EncodeQuaternionKeys(const float* times, const int32_t* modes, const Quaternion* values, int32_t count,
                                     uint32_t fieldBits = 16, bool frameTimes = false);
EncodedKeyTrack EncodeVector3Keys(const float* times, const int32_t* modes, const Vector3* values, int32_t count,
                                  uint32_t fieldBits = 16, bool frameTimes = false);
EncodedKeyTrack EncodeTransformKeys(const float* times, const int32_t* modes, const Transform* values, int32_t count,
                                    uint32_t fieldBits = 16, bool frameTimes = false);
