// The typed vertex streams of a serialised mesh: positions, directions (normals and tangents),
// texture coordinates and blend weights, plain or coded. Coded streams and streams that feed
// samples are read straight into a memory buffer's heap block, or through a scratch copy of the
// whole buffer into a new GL buffer.
#include "core/BitBuffer.h"
#include "core/ConsoleGuards.h"
#include "meta/MetaStream.h"
#include "animation/VertexDeltaStream.h"
#include "render/K3VertexBuffer.h"
#include "render/MeshCodedBlock.h"
#include "render/MeshStreamCoding.h"

#include <cstring>
#include <memory>

namespace {

// Tells the helpers below which value starts each vertex; it sets the smallest legal vertex size
// and picks the decoder.
enum class StreamData { ePosition, eDirection, eCoordinate, eWeight };

constexpr const char* kVertexWhat = "K3VertexBuffer";

uint32_t ValueBytes(StreamData kind) {
    return kind == StreamData::ePosition || kind == StreamData::eDirection ? 12u : 8u;
}

// Runs before anything is allocated, since count and size come from the buffer's members and later
// sizes are products of them.
bool CheckVertices(int32_t count, int32_t size, StreamData kind) {
    QV_GUARD_CAT(count >= 0 && size >= 0, false, kConsoleLevelError, kConsoleCategoryRender,
                 "K3VertexBuffer: %d vertices of %d bytes", count, size);
    // With no vertices no value has to fit, so a vertex size of 0 passes here.
    if (count == 0)
        return true;
    QV_GUARD_CAT(uint32_t(size) >= ValueBytes(kind), false, kConsoleLevelError, kConsoleCategoryRender,
                 "K3VertexBuffer: a %d-byte vertex cannot hold its %u-byte value", size, ValueBytes(kind));
    // The product is taken in 64 bits: 70000 vertices of 70000 bytes are 4,900,000,000, which
    // would wrap to 605,032,704 in 32 bits and could slip under the limit.
    QV_GUARD_CAT(uint64_t(count) * uint64_t(size) <= kMaxMeshBufferBytes, false, kConsoleLevelError,
                 kConsoleCategoryRender, "K3VertexBuffer: %d vertices of %d bytes are above the limit", count, size);
    return true;
}

// Reads in stream order: the header, except for positions, then the coded block, which is decoded
// into `vertices`. That must hold count * size bytes. A failure can leave the stream part-way
// through; SerializeStream then marks it as failed.
bool DecodeCoded(MetaStream& stream, StreamData kind, const float* predicted, int32_t predictedCount, uint8_t* vertices,
                 int32_t count, int32_t size) {
    MeshStreamHeader header;
    // Position streams carry no MeshStreamHeader, so the next bytes are already the coded block
    // and `header` stays at its defaults, unused.
    if (kind != StreamData::ePosition) {
        uint8_t bytes[MeshStreamHeader::kByteSize];
        QV_GUARD_CAT(stream.ReadBytes(bytes, sizeof(bytes)) == sizeof(bytes), false, kConsoleLevelError,
                     kConsoleCategoryRender, "K3VertexBuffer: the coded stream's header is cut short");
        header.FromBytes(bytes);
        QV_GUARD_CAT(header.IsValid(), false, kConsoleLevelError, kConsoleCategoryRender,
                     "K3VertexBuffer: coded field widths %u, %u, %u, %u pass 32 bits", header.mRangeBits,
                     header.mWidthBits1, header.mWidthBits2, header.mRunBits);
    }
    // Directions are decoded against one prediction per vertex, so a shorter array would be read
    // past its end. A null array is refused even for a count of 0.
    if (kind == StreamData::eDirection)
        QV_GUARD_CAT(predicted && predictedCount >= count, false, kConsoleLevelError, kConsoleCategoryRender,
                     "K3VertexBuffer: coded directions without the predictions of their %d vertices", count);
    std::unique_ptr<uint8_t[]> block;
    uint32_t blockBytes = 0;
    if (!ReadMeshCodedBlock(stream, block, blockBytes, kVertexWhat))
        return false;
    // The decoders write the value of every vertex and nothing else of it.
    if (count > 0 && uint32_t(size) > ValueBytes(kind))
        memset(vertices, 0, size_t(count) * size_t(size));
    BitBuffer bits;
    bits.SetBuffer(block.get(), blockBytes);
    bool decoded = false;
    switch (kind) {
    case StreamData::ePosition:
        decoded = DecodeVertexPositionKey(vertices, count, size, bits);
        break;
    case StreamData::eDirection:
        decoded = DecodeMeshDirections(header, bits, predicted, vertices, count, size);
        break;
    case StreamData::eCoordinate:
        decoded = DecodeMeshCoordinates(header, bits, vertices, count, size);
        break;
    case StreamData::eWeight:
        decoded = DecodeMeshWeights(header, bits, vertices, count, size);
        break;
    }
    QV_GUARD_CAT(decoded, false, kConsoleLevelError, kConsoleCategoryRender,
                 "K3VertexBuffer: the coded stream of %d vertices is damaged or cut short", count);
    return true;
}

// Fills the buffer from the stream using the count, size, tag and usage already in its members.
// The first `sampleCount` values are also copied out, three floats each, so `samples` must hold 3
// * sampleCount floats.
bool ReadStream(K3VertexBuffer& buffer, MetaStream& stream, StreamData kind, const float* predicted,
                int32_t predictedCount, float* samples, int32_t sampleCount) {
    const int32_t count = buffer.GetNumVerts();
    const int32_t size = buffer.GetVertSize();
    if (!CheckVertices(count, size, kind))
        return false;
    QV_GUARD_CAT(sampleCount >= 0 && sampleCount <= count, false, kConsoleLevelError, kConsoleCategoryRender,
                 "K3VertexBuffer: %d samples of %d vertices", sampleCount, count);
    // Plain data that nobody samples needs no look at its values, so SerializeData moves it as raw
    // bytes.
    if (!buffer.IsCompressed() && sampleCount == 0)
        return buffer.SerializeData(stream);

    // Memory buffers take the values in their own heap block (made first, released again on a
    // failure); GL buffers through a scratch block, since a mapping is for writing only.
    const size_t bytes = size_t(count) * size_t(size);
    // Only plain data has a length known beforehand. Checking it here keeps a bad count from
    // causing a large allocation, and makes the narrowing to uint32_t in the read below lossless.
    if (!buffer.IsCompressed()) {
        const uint32_t left = stream.GetBytesLeft();
        QV_GUARD_CAT(bytes <= left, false, kConsoleLevelError, kConsoleCategoryRender,
                     "K3VertexBuffer: %d vertices of %d bytes run past the data (%u bytes left)", count, size, left);
    }
    const bool direct = buffer.GetUsage() == K3VertexBuffer::eUsageMemory;
    // Taken before Create so that the failure path can put the figure back after Release.
    const int32_t videoMemory = buffer.GetVideoMemorySize();
    std::unique_ptr<uint8_t[]> scratch;
    uint8_t* vertices = nullptr;
    if (direct) {
        if (!buffer.Create(count, size, buffer.GetStreamTag(), buffer.GetUsage()))
            return false;
        vertices = buffer.GetData();
    } else {
        // Left uninitialised on purpose: the plain read must deliver every byte, and DecodeCoded
        // clears what its decoders do not write.
        scratch = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        vertices = scratch.get();
    }
    // An empty buffer may have no data pointer. A coded one still goes through DecodeCoded, which
    // moves the stream past its header and block.
    bool ok = vertices != nullptr || bytes == 0;
    if (ok && buffer.IsCompressed())
        ok = DecodeCoded(stream, kind, predicted, predictedCount, vertices, count, size);
    else if (ok)
        ok = stream.ReadBytes(vertices, uint32_t(bytes)) == bytes;
    if (!ok) {
        if (direct) {
            buffer.Release();
            buffer.SetVideoMemorySize(videoMemory);
        }
        return false;
    }
    // The value sits at the start of each vertex, so sample 2 comes from byte 2 * size and fills
    // samples[6] to samples[8]. The 12 bytes fit positions and directions only; the coordinate and
    // weight calls ask for no samples.
    for (int32_t i = 0; i < sampleCount; ++i)
        memcpy(samples + 3 * size_t(i), vertices + size_t(i) * size_t(size), 12);
    if (direct)
        return true;
    // The GL buffer is made only once all values are in scratch, so damaged data leaves the buffer
    // as it was.
    if (!buffer.Create(count, size, buffer.GetStreamTag(), buffer.GetUsage()))
        return false;
    if (count == 0)
        return true;
    if (!buffer.Lock())
        return false;
    memcpy(buffer.GetData(), vertices, bytes);
    return buffer.Unlock();
}

bool SerializeStream(K3VertexBuffer& buffer, MetaStream& stream, StreamData kind, const float* predicted = nullptr,
                     int32_t predictedCount = 0, float* samples = nullptr, int32_t sampleCount = 0) {
    // Writing supports plain vertices only, and a refusal here returns false without marking the
    // stream. A failed read does mark it, so later reads can tell that the position is no longer
    // reliable.
    if (!stream.IsReading()) {
        QV_GUARD_CAT(!buffer.IsCompressed() && buffer.GetUsage() != K3VertexBuffer::eUsageDynamic, false,
                     kConsoleLevelError, kConsoleCategoryRender,
                     "K3VertexBuffer: coded or stream-draw vertices cannot be written");
        return buffer.SerializeData(stream);
    }
    const bool ok = ReadStream(buffer, stream, kind, predicted, predictedCount, samples, sampleCount);
    if (!ok)
        stream.SetError();
    return ok;
}

} // namespace

bool K3VertexBuffer::SerializePositionData(MetaStream& stream, float* samples, int32_t sampleCount) {
    return SerializeStream(*this, stream, StreamData::ePosition, nullptr, 0, samples, sampleCount);
}

// The predictions matter only for coded directions; plain ones ignore them and may pass null.
bool K3VertexBuffer::SerializeDirectionData(MetaStream& stream, const float* predictedAngles, int32_t predictedCount,
                                            float* samples, int32_t sampleCount) {
    return SerializeStream(*this, stream, StreamData::eDirection, predictedAngles, predictedCount, samples,
                           sampleCount);
}

bool K3VertexBuffer::SerializeCoordinateData(MetaStream& stream) {
    return SerializeStream(*this, stream, StreamData::eCoordinate);
}

bool K3VertexBuffer::SerializeWeightData(MetaStream& stream) {
    return SerializeStream(*this, stream, StreamData::eWeight);
}
