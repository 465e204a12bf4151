/*
 * Turns arrays of keys into a bit stream of quantised differences plus a separate time stream.
 * EncodeKeys does the work for all three key types: it splits the keys into blocks, picks one
 * range and a set of field widths for each, and writes them through KeyStreamWriter. While
 * writing, it keeps the values a decoder would have reached and measures each difference from
 * those, so rounding errors are corrected by later keys instead of adding up. The writer needs its
 * header first, then each Block followed by that block's keys.
 */
#include "KeyStreamEncoder.h"

#include "TimeStreamEncoder.h"
#include "animation/Dequantize.h"

#include <algorithm>
#include <cmath>

KeyStreamWriter::KeyStreamWriter(const KeyStreamHeader& header) : mHeader(header) {
    // 14 bits hold at most 16383 keys, the limit EncodeKeys checks.
    mBits.Write(header.mKeyCount, 14);
    for (uint32_t width : header.mWidthFieldWidths)
        mBits.Write(width, 3);
    mBits.Write(header.mRangeFieldWidth, 4);
    mBits.Write(header.mRangeIndex, 4);
    // Stored less one, so 3 bits cover run fields of 1 to 8 bits.
    mBits.Write(header.mRunBits - 1, 3);
    mBits.Write(header.mInitialMode, 2);
    mBits.Write(header.mbPerBlockMode ? 1 : 0, 1);
    mWidths.assign(header.mWidthFieldWidths.size(), 0);
}

// Starts a block and remembers its widths for the Key calls that follow. Components missing from
// widths get width 0.
void KeyStreamWriter::Block(bool relative, const std::vector<uint32_t>& widths, uint32_t run, uint32_t rangeField,
                            float rawRange, uint32_t mode) {
    mBits.Write(relative ? 1 : 0, 1);
    bool any = false;
    for (size_t i = 0; i < mHeader.mWidthFieldWidths.size(); ++i) {
        const uint32_t width = i < widths.size() ? widths[i] : 0;
        mBits.Write(width, int(mHeader.mWidthFieldWidths[i]));
        mWidths[i] = width;
        any = any || width != 0;
    }
    mBits.Write(run & 0xFF, int(mHeader.mRunBits));
    // A block whose widths are all zero has no fields to scale, so its range is left out.
    // EncodeKeys passes its range only as rawRange, which is written only under range index 15.
    if (any) {
        if (mHeader.mRangeIndex == 15)
            mBits.WriteFloat(rawRange);
        else
            mBits.Write(rangeField, int(mHeader.mRangeFieldWidth));
    }
    if (mHeader.mbPerBlockMode)
        mBits.Write(mode, 2);
}

// Uses the widths of the latest Block, so a key written before the first one adds no bits.
// Zero-width components take no space.
void KeyStreamWriter::Key(const std::vector<uint32_t>& fields) {
    for (size_t i = 0; i < mWidths.size(); ++i)
        mBits.Write(i < fields.size() ? fields[i] : 0, int(mWidths[i]));
}

namespace {

void Components(const Quaternion& q, float* c) { c[0] = q.x, c[1] = q.y, c[2] = q.z, c[3] = q.w; }
void Components(const Vector3& v, float* c) { c[0] = v.x, c[1] = v.y, c[2] = v.z; }
// The rotation must fill the first four places, because EncodeKeys flips and normalises exactly
// those.
void Components(const Transform& t, float* c) {
    Components(t.mRot, c);
    Components(t.mTrans, c + 4);
}

// Modes 1 to 4 are stored as 0 to 3, and anything else as 1: mode 3 gives 2, mode 7 gives 1.
uint32_t StoredMode(int32_t mode) { return mode >= 1 && mode <= 4 ? uint32_t(mode - 1) : 1u; }

// The decoder's delta of one field.
float DecodedDelta(uint32_t field, uint32_t width, float range, bool reciprocalForm) {
    if (width == 0)
        return 0.0f;
    // Field 0 gives -range and a full field about +range. The fused multiply-add rounds once, so
    // splitting it into two operations could change the last bits.
    if (reciprocalForm) {
        const float reciprocal = 1.0f / float(DequantizeFieldMask(width));
        return std::fma(2.0f * range * float(field & DequantizeFieldMask(width)), reciprocal, -range);
    }
    return DequantizeSymmetric(field, width, range);
}

// N components; a rotation in the first four when Rotation; the transform form of the deltas when
// ReciprocalForm.
template <int N, bool Rotation, bool ReciprocalForm, class T>
EncodedKeyTrack EncodeKeys(const float* times, const int32_t* modes, const T* values, int32_t count, uint32_t fieldBits,
                           bool frameTimes) {
    EncodedKeyTrack track;
    // Bad input gives an empty track. A count of 0 is accepted even with null arrays and still
    // produces a stream header.
    if (count < 0 || count > 16383 || (count > 0 && (!values || !modes || (!frameTimes && !times))))
        return track;
    fieldBits = std::clamp<uint32_t>(fieldBits, 1, 32);
    const uint32_t mask = DequantizeFieldMask(fieldBits);
    KeyStreamHeader header;
    header.mKeyCount = uint32_t(count);
    header.mWidthFieldWidths.assign(N, 6);
    header.mInitialMode = count > 0 ? StoredMode(modes[0]) : 1u;
    // Blocks carry their own mode only when some key's stored mode differs from the first.
    for (int32_t k = 1; k < count; ++k)
        header.mbPerBlockMode = header.mbPerBlockMode || StoredMode(modes[k]) != header.mInitialMode;
    KeyStreamWriter writer(header);

    // Targets, rotations on the side of the key before.
    std::vector<float> targets(size_t(count) * N);
    for (int32_t k = 0; k < count; ++k) {
        float* c = &targets[size_t(k) * N];
        Components(values[k], c);
        if constexpr (Rotation) {
            const float* p = &targets[size_t(k > 0 ? k - 1 : 0) * N];
            // A quaternion and its negative are the same rotation, so the nearer one gives smaller
            // differences. p has already been through this step, so the choice carries along the
            // whole track.
            if (k > 0 && p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3] * c[3] < 0.0f)
                for (int i = 0; i < 4; ++i)
                    c[i] = -c[i];
        }
    }
    float decoded[N];
    T initial{};
    Components(initial, decoded); // the identity rotation, the zero vector
    for (int32_t first = 0; first < count;) {
        // Key 0 alone, then runs of one mode up to 255 keys.
        int32_t run = 1;
        // A block holds a single mode, and its run count must fit 8 bits. 600 keys of one mode
        // split into 1, 255, 255 and 89. Key 0 stands alone, so its jump from the starting value
        // does not widen the range of the others.
        while (first > 0 && first + run < count && run < 255 &&
               StoredMode(modes[first + run]) == StoredMode(modes[first]))
            ++run;
        float largest[N] = {};
        for (int32_t k = first; k < first + run; ++k)
            for (int i = 0; i < N; ++i) {
                // The decoded values inside the run are not known yet, so the range is estimated
                // from the targets.
                const float before = k == 0 ? decoded[i] : targets[size_t(k - 1) * N + i];
                largest[i] = std::max(largest[i], std::fabs(targets[size_t(k) * N + i] - before));
            }
        float range = 0.0f;
        std::vector<uint32_t> widths(N, 0);
        for (int i = 0; i < N; ++i) {
            range = std::max(range, largest[i]);
            // A component that stays still through the whole run costs no bits in its keys.
            widths[i] = largest[i] > 0.0f ? fieldBits : 0;
        }
        // The small margin leaves room for differences from decoded values, which can be slightly
        // larger than those between targets.
        range = range * 1.001f + 1e-6f;
        writer.Block(false, widths, uint32_t(run), 0, range, StoredMode(modes[first]));
        for (int32_t k = first; k < first + run; ++k) {
            std::vector<uint32_t> fields(N, 0);
            for (int i = 0; i < N; ++i) {
                if (widths[i] == 0)
                    continue;
                // Maps -range..+range to 0..1. With range 0.5, 8 bits and a difference of 0.25
                // this is 0.75, so the field is 191 and decodes to about 0.249. Doubles are used
                // because a float cannot hold a 32-bit mask exactly.
                const double wanted =
                    (double(targets[size_t(k) * N + i]) - double(decoded[i]) + double(range)) / (2.0 * double(range));
                fields[i] = uint32_t(std::llround(std::clamp(wanted, 0.0, 1.0) * double(mask)));
                decoded[i] += DecodedDelta(fields[i], widths[i], range, ReciprocalForm);
            }
            if constexpr (Rotation) {
                const float s = decoded[0] * decoded[0] + decoded[1] * decoded[1] + decoded[2] * decoded[2] +
                                decoded[3] * decoded[3];
                // The running rotation returns to unit length after each key, and the next
                // difference starts from there. One too short to normalise becomes the identity.
                if (s - 1e-20f >= 0.0f) {
                    const float inverse = 1.0f / std::sqrt(s);
                    for (int i = 0; i < 4; ++i)
                        decoded[i] *= inverse;
                } else {
                    decoded[0] = decoded[1] = decoded[2] = 0.0f;
                    decoded[3] = 1.0f;
                }
            }
            writer.Key(fields);
        }
        first += run;
    }
    track.mValues = writer.GetBytes();
    // Frame times need only the count, so times may be null in that case.
    track.mTimes = frameTimes ? EncodeFrameTimes(count) : EncodeKeyTimes(times, count);
    return track;
}

} // namespace

EncodedKeyTrack EncodeQuaternionKeys(const float* times, const int32_t* modes, const Quaternion* values, int32_t count,
                                     uint32_t fieldBits, bool frameTimes) {
    return EncodeKeys<4, true, false>(times, modes, values, count, fieldBits, frameTimes);
}

EncodedKeyTrack EncodeVector3Keys(const float* times, const int32_t* modes, const Vector3* values, int32_t count,
                                  uint32_t fieldBits, bool frameTimes) {
    return EncodeKeys<3, false, false>(times, modes, values, count, fieldBits, frameTimes);
}

EncodedKeyTrack EncodeTransformKeys(const float* times, const int32_t* modes, const Transform* values, int32_t count,
                                    uint32_t fieldBits, bool frameTimes) {
    // Seven components: four of rotation, then three of translation.
    return EncodeKeys<7, true, true>(times, modes, values, count, fieldBits, frameTimes);
}
