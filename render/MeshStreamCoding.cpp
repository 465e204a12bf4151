#include "render/MeshStreamCoding.h"

#include "animation/Dequantize.h"
#include "core/BitBuffer.h"
#include "core/ConsoleGuards.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "meta/MetaStream.h"

#include <bit>
#include <cstring>
#include <vector>

namespace {

// The decoders' view of a BitBuffer: the same fields and the same rule (bits at or past the end
// read as 0 and mark the overrun), read inline with one 8-byte load while a whole load fits inside
// the data; near the end it defers to the buffer, which keeps the overrun flag. The position goes
// back to the buffer on destruction.
class MeshBitReader {
public:
    explicit MeshBitReader(BitBuffer& buffer)
        : mBuffer(buffer), mpData(buffer.GetData()), mPosition(buffer.GetBitPosition()),
          mBitCount(buffer.GetBitCount()) {
        const uint64_t bytes = (uint64_t(mBitCount) + 7) / 8;
        mbFast = std::endian::native == std::endian::little && bytes >= 8;
        mLoadLimit = mbFast ? bytes - 8 : 0;
    }
    ~MeshBitReader() { mBuffer.SetBitPosition(mPosition); }
    MeshBitReader(const MeshBitReader&) = delete;
    MeshBitReader& operator=(const MeshBitReader&) = delete;

    // Whether the next `bitCount` bits lie inside the data and the span of whole 8-byte loads, so
    // that fields of up to 32 bits among them may be taken by ReadUnchecked.
    bool CanReadUnchecked(uint64_t bitCount) const {
        const uint64_t end = uint64_t(mPosition) + bitCount;
        return mbFast && end <= mBitCount && (end >> 3) <= mLoadLimit;
    }
    uint32_t ReadUnchecked(uint32_t width) {
        uint64_t word;
        memcpy(&word, mpData + (mPosition >> 3), 8);
        const uint32_t shift = mPosition & 7;
        mPosition += width;
        return uint32_t((word >> shift) & ((uint64_t(1) << width) - 1));
    }
    uint32_t ReadBits(uint32_t width) {
        if (width <= 32 && CanReadUnchecked(width))
            return ReadUnchecked(width);
        mBuffer.SetBitPosition(mPosition);
        const uint32_t value = mBuffer.ReadBits(width);
        mPosition = mBuffer.GetBitPosition();
        return value;
    }
    uint32_t ReadBit() { return ReadBits(1); }
    float ReadFloat() { return std::bit_cast<float>(ReadBits(32)); }
    bool HasOverrun() const { return mBuffer.HasOverrun(); }

private:
    BitBuffer& mBuffer;
    const uint8_t* mpData;
    uint32_t mPosition;
    uint32_t mBitCount;
    uint64_t mLoadLimit = 0; // the last byte an 8-byte load may start at
    bool mbFast = false;
};

void PutFloats(uint8_t* out, int32_t vertex, int32_t stride, const float* values, size_t count) {
    memcpy(out + int64_t(vertex) * stride, values, count * sizeof(float));
}

// One group header of the shared layout; false when a width is above 32 or the stream ran out.
struct GroupHeader {
    float mRange = 0.0f;
    uint32_t mWidth1 = 0;
    uint32_t mWidth2 = 0;
    uint32_t mRun = 0;
};

bool ReadGroupHeader(const MeshStreamHeader& header, MeshBitReader& bits, GroupHeader& group) {
    group.mRange = bits.ReadBit() ? DequantizeRange(bits.ReadBits(header.mRangeBits), header.mRangeBits,
                                                    header.mRangeMin, header.mRangeMax)
                                  : bits.ReadFloat();
    group.mWidth1 = bits.ReadBits(header.mWidthBits1);
    group.mWidth2 = bits.ReadBits(header.mWidthBits2);
    group.mRun = bits.ReadBits(header.mRunBits);
    return !bits.HasOverrun() && group.mWidth1 <= 32 && group.mWidth2 <= 32;
}

// The shared frame: vertex 0 from the header, then groups until count vertices exist. `entry`
// decodes one vertex of a group into `value` (two floats) and answers false to stop.
template <class Entry>
bool DecodeGroups(const MeshStreamHeader& header, MeshBitReader& bits, int32_t count, Entry&& entry) {
    if (!header.IsValid())
        return false;
    if (count <= 0)
        return true;
    if (count > 1 && header.mRunBits == 0)
        return false;
    float value[2] = {header.mFirst[0], header.mFirst[1]};
    if (!entry(0, value, nullptr))
        return false;
    int32_t done = 1;
    GroupHeader group;
    while (done < count) {
        if (!ReadGroupHeader(header, bits, group))
            return false;
        const uint32_t run = group.mRun < uint32_t(count - done) ? group.mRun : uint32_t(count - done);
        for (uint32_t i = 0; i < run; ++i, ++done) {
            if (!entry(done, value, &group) || bits.HasOverrun())
                return false;
        }
    }
    return true;
}

Vector3 FaceNormal(const Vector3& a, const Vector3& b, const Vector3& c) { return Normalized(Cross(a - b, a - c)); }

// Calls visit(a, b, c) for every triangle of the ranges whose indices lie inside the geometry.
template <class Visit>
void ForEachTriangle(const MeshGeometry& geometry, Visit&& visit) {
    for (int32_t r = 0; r < geometry.mRangeCount; ++r) {
        const MeshTriangleRange& range = geometry.mpRanges[r];
        if (range.mStartIndex < 0 || range.mNumPrimitives <= 0)
            continue;
        int64_t end = int64_t(range.mStartIndex) + 3 * int64_t(range.mNumPrimitives);
        if (end > geometry.mIndexCount)
            end = geometry.mIndexCount;
        for (int64_t i = range.mStartIndex; i + 3 <= end; i += 3) {
            const int32_t a = geometry.mpIndices[i], b = geometry.mpIndices[i + 1], c = geometry.mpIndices[i + 2];
            if (a < geometry.mVertexCount && b < geometry.mVertexCount && c < geometry.mVertexCount)
                visit(a, b, c);
        }
    }
}

Vector3 Vec3At(const float* values, int32_t vertex) {
    return {values[3 * vertex], values[3 * vertex + 1], values[3 * vertex + 2]};
}

void StoreAngles(float* anglesOut, int32_t vertex, const Vector3& direction) {
    const Vector2 angles = AnglesFromDirection(direction);
    anglesOut[2 * vertex] = angles.x;
    anglesOut[2 * vertex + 1] = angles.y;
}

} // namespace

void MeshStreamHeader::FromBytes(const uint8_t* bytes) {
    mRangeBits = bytes[0];
    mWidthBits1 = bytes[1];
    mWidthBits2 = bytes[2];
    mRunBits = bytes[3];
    memcpy(&mRangeMin, bytes + 4, 4);
    memcpy(&mRangeMax, bytes + 8, 4);
    memcpy(mFirst, bytes + 12, 8);
}

void MeshStreamHeader::ToBytes(uint8_t* bytes) const {
    bytes[0] = mRangeBits;
    bytes[1] = mWidthBits1;
    bytes[2] = mWidthBits2;
    bytes[3] = mRunBits;
    memcpy(bytes + 4, &mRangeMin, 4);
    memcpy(bytes + 8, &mRangeMax, 4);
    memcpy(bytes + 12, mFirst, 8);
}

bool MeshStreamHeader::IsValid() const {
    return mRangeBits <= 32 && mWidthBits1 <= 32 && mWidthBits2 <= 32 && mRunBits <= 32;
}

bool ReadMeshCodedBlock(MetaStream& stream, std::vector<uint8_t>& block, const char* what) {
    uint32_t byteCount = 0;
    QV_GUARD_CAT(stream.ReadBytes(&byteCount, 4) == 4, false, kConsoleLevelError, kConsoleCategoryRender,
                 "%s: the coded block's size is missing", what);
    const uint32_t left = stream.GetBytesLeft();
    QV_GUARD_CAT(byteCount <= left && byteCount <= kMaxMeshBufferBytes, false, kConsoleLevelError,
                 kConsoleCategoryRender, "%s: a coded block of %u bytes runs past the data (%u bytes left)", what,
                 byteCount, left);
    block.resize(byteCount);
    return stream.ReadBytes(block.data(), byteCount) == byteCount;
}

bool DecodeMeshIndices(BitBuffer& buffer, uint16_t first, uint16_t* out, int32_t count) {
    if (count <= 0)
        return true;
    MeshBitReader bits(buffer);
    uint16_t value = first;
    out[0] = value;
    int32_t done = 1;
    while (done < count) {
        const uint32_t width = bits.ReadBits(4);
        uint32_t run = bits.ReadBits(7);
        if (bits.HasOverrun())
            return false;
        if (run > uint32_t(count - done))
            run = uint32_t(count - done);
        const uint32_t entryWidth = width + 1; // the sign bit, then the magnitude
        auto step = [&](uint32_t entry) {
            value = uint16_t(entry & 1 ? value - (entry >> 1) : value + (entry >> 1));
            out[done++] = value;
        };
        if (bits.CanReadUnchecked(uint64_t(run) * entryWidth)) {
            for (uint32_t i = 0; i < run; ++i)
                step(bits.ReadUnchecked(entryWidth));
        } else {
            for (uint32_t i = 0; i < run; ++i)
                step(bits.ReadBits(entryWidth));
        }
        if (bits.HasOverrun())
            return false;
    }
    return true;
}

bool DecodeMeshDirections(const MeshStreamHeader& header, BitBuffer& buffer, const float* predictedAngles, uint8_t* out,
                          int32_t count, int32_t stride) {
    MeshBitReader bits(buffer);
    return DecodeGroups(header, bits, count, [&](int32_t vertex, float* angles, const GroupHeader* group) {
        if (group) {
            if (!bits.ReadBit()) {
                angles[0] = predictedAngles[2 * vertex];
                angles[1] = predictedAngles[2 * vertex + 1];
            }
            angles[0] += DequantizeSymmetric(bits.ReadBits(group->mWidth1), group->mWidth1, group->mRange);
            angles[1] += DequantizeSymmetric(bits.ReadBits(group->mWidth2), group->mWidth2, group->mRange);
        }
        const Vector3 direction = DirectionFromAngles(angles[0], angles[1]);
        const float xyz[3] = {direction.x, direction.y, direction.z};
        PutFloats(out, vertex, stride, xyz, 3);
        return true;
    });
}

bool DecodeMeshCoordinates(const MeshStreamHeader& header, BitBuffer& buffer, uint8_t* out, int32_t count,
                           int32_t stride) {
    MeshBitReader bits(buffer);
    return DecodeGroups(header, bits, count, [&](int32_t vertex, float* uv, const GroupHeader* group) {
        if (group) {
            uv[0] += DequantizeSymmetric(bits.ReadBits(group->mWidth1), group->mWidth1, group->mRange);
            uv[1] += DequantizeSymmetric(bits.ReadBits(group->mWidth2), group->mWidth2, group->mRange);
        }
        PutFloats(out, vertex, stride, uv, 2);
        return true;
    });
}

bool DecodeMeshWeights(const MeshStreamHeader& header, BitBuffer& buffer, uint8_t* out, int32_t count, int32_t stride) {
    MeshBitReader bits(buffer);
    return DecodeGroups(header, bits, count, [&](int32_t vertex, float* weights, const GroupHeader* group) {
        if (group && !bits.ReadBit()) {
            weights[0] += DequantizeSymmetric(bits.ReadBits(group->mWidth1), group->mWidth1, group->mRange);
            weights[1] += DequantizeSymmetric(bits.ReadBits(group->mWidth2), group->mWidth2, group->mRange);
        }
        PutFloats(out, vertex, stride, weights, 2);
        return true;
    });
}

void PredictNormalAngles(const MeshGeometry& geometry, float* anglesOut) {
    const int32_t count = geometry.mVertexCount;
    if (count <= 0)
        return;
    std::vector<Vector3> sums(size_t(count), Vector3{});
    std::vector<int32_t> faces(size_t(count), 0);
    ForEachTriangle(geometry, [&](int32_t a, int32_t b, int32_t c) {
        const float* p = geometry.mpPositions;
        const Vector3 normal = FaceNormal(Vec3At(p, a), Vec3At(p, b), Vec3At(p, c));
        for (int32_t v : {a, b, c}) {
            sums[size_t(v)] = sums[size_t(v)] + normal;
            ++faces[size_t(v)];
        }
    });
    for (int32_t v = 0; v < count; ++v) {
        if (faces[size_t(v)] > 0) {
            StoreAngles(anglesOut, v, Normalized(sums[size_t(v)] / float(faces[size_t(v)])));
        } else {
            anglesOut[2 * v] = v > 0 ? anglesOut[2 * v - 2] : 0.0f;
            anglesOut[2 * v + 1] = v > 0 ? anglesOut[2 * v - 1] : 0.0f;
        }
    }
}

void PredictTangentAngles(const MeshGeometry& geometry, float* anglesOut) {
    const int32_t count = geometry.mVertexCount;
    if (count <= 0)
        return;
    std::vector<Vector3> sums(size_t(count), Vector3{});
    ForEachTriangle(geometry, [&](int32_t a, int32_t b, int32_t c) {
        const float* p = geometry.mpPositions;
        const float* uv = geometry.mpCoordinates;
        const float du1 = uv[2 * b] - uv[2 * a], dv1 = uv[2 * b + 1] - uv[2 * a + 1];
        const float du2 = uv[2 * c] - uv[2 * a], dv2 = uv[2 * c + 1] - uv[2 * a + 1];
        const float det = du1 * dv2 - du2 * dv1;
        const float k = det == 0.0f ? 1.0f : 1.0f / det;
        const Vector3 pa = Vec3At(p, a);
        const Vector3 tangent = ((Vec3At(p, b) - pa) * dv2 - (Vec3At(p, c) - pa) * dv1) * k;
        for (int32_t v : {a, b, c})
            sums[size_t(v)] = sums[size_t(v)] + tangent;
    });
    for (int32_t v = 0; v < count; ++v) {
        const Vector3 normal = Vec3At(geometry.mpNormals, v);
        const Vector3& sum = sums[size_t(v)];
        StoreAngles(anglesOut, v, Normalized(sum - normal * Dot(normal, sum)));
    }
}
