#pragma once
// Vertices of one layout in a GL buffer (or, for memory buffers, in a heap block). The layout gives,
// per vertex stream kind, where its scalars sit inside a vertex. Stream kinds: 0 position, 1 texture
// coordinates 1, 2 normal, 3 blend weights, 4 blend indices, 5 colour, 7 tangent, 8 smooth normal,
// 9-11 texture coordinates 2-4; 6, 12 and 13 carry no mesh stream.
//
// Invariant: while locked (lock count > 0) the data pointer is usable for mNumVerts × mVertSize
// bytes; otherwise it is null, except for memory buffers, whose heap block stays mapped.
#include "core/Flags.h"
#include "core/SArray.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"
#include "render/K3RenderResource.h"

#include <cstdint>

class K3VertexBuffer;
class MemberDescription;
class MetaStream;
struct K3VertexComponent;

QV_TYPE_NAME(K3VertexComponent, "K3VertexComponent");
QV_TYPE_NAME(K3VertexBuffer, "K3VertexBuffer");
// Members "mOffset", "mCount" (unsigned int) and "mType" (int, enumeration eVTypeNone..eVTypeU16).
QV_DECLARE_TYPE_DESCRIPTION(K3VertexComponent);
// Members "mNumVerts", "mVertSize", "mType", "mFlags", "mUsage", "mVertexComponents"; eMetaOpSerialize
// is K3VertexBuffer::MetaSerialize.
QV_DECLARE_TYPE_DESCRIPTION(K3VertexBuffer);

struct K3VertexComponent {
    // "mType". Type 6 has no name: a normal packed into one 32-bit word, x in bits 0-10, y in
    // 11-21, z in 22-31, each a two's-complement fraction.
    enum Type : int32_t {
        eVTypeNone = 0,
        eVTypeFloat = 1,
        eVTypeS8 = 2,
        eVTypeU8 = 3,
        eVTypeS16 = 4,
        eVTypeU16 = 5,
        eVTypePackedNormal = 6,
    };
    static constexpr int32_t kMaxType = eVTypePackedNormal;

    uint32_t mOffset = 0; // byte offset inside a vertex
    uint32_t mCount = 0;  // scalars
    int32_t mType = eVTypeNone;

    // Bytes the component takes in a vertex (64-bit: a stored count may be anything).
    uint64_t GetByteSize() const;
    // The GL attribute type of types 1-5; 0 for the others.
    uint32_t GetGLType() const;

    friend bool operator==(const K3VertexComponent&, const K3VertexComponent&) = default;
};

class K3VertexBuffer : public K3RenderResource {
public:
    static constexpr int32_t kStreamKindCount = 14;
    static constexpr int32_t kColorStream = 5;
    // "mUsage".
    enum Usage : int32_t { eUsageStatic = 0, eUsageDynamic = 1, eUsageMemory = 2 };
    // Bits of "mFlags".
    static constexpr uint32_t kFlagCompressed = 0x1;

    using Components = SArray<K3VertexComponent, kStreamKindCount>;

    K3VertexBuffer() = default;
    K3VertexBuffer(const K3VertexBuffer&) = delete;
    K3VertexBuffer& operator=(const K3VertexBuffer&) = delete;
    ~K3VertexBuffer() override;

    // Releases, then stores the layout numbers. Memory buffers get a 32-byte aligned heap block;
    // GL buffers (count >= 1) a name and, except dynamic ones on OpenGL ES 2.0 (their storage comes
    // with each lock), storage of count × size bytes. False, the buffer left empty, for a negative
    // count or size or count × size above 2^31 - 1.
    bool Create(int32_t count, int32_t vertexSize, int32_t streamTag, int32_t usage);
    // Frees the heap block or deletes the GL buffer; unlocks. The video-memory size stays.
    void Release();
    // Maps the buffer (new storage first for dynamic buffers); nests. The write flag is ignored.
    // False with no vertices or when the map fails (the buffer then stays unlocked).
    bool Lock(bool write = true);
    // True once the buffer is no longer locked; a failed unmap keeps it locked and answers false.
    bool Unlock();
    bool IsLocked() const { return mLockCount > 0; }
    // Copies one vertex into the locked data; nothing when unlocked or the index is outside.
    void SetVertex(int32_t index, const void* source);
    // Sets the component of a stream kind and answers its byte size; 0, nothing set, for a kind
    // outside 0..13.
    uint32_t SetComponent(int32_t kind, uint32_t offset, uint32_t count, int32_t type);
    const K3VertexComponent& GetComponent(int32_t kind) const { return mVertexComponents[kind]; }
    bool IsCompressed() const { return mFlags.Test(kFlagCompressed); }

    // The raw vertex data after the members of a serialised mesh (K3VertexBuffer_Serialize.cpp).
    // Reading recreates the buffer from the members first; on OpenGL ES 1.1 a colour stream that is
    // not 4 × U8 is converted to 4 × U8. Reading fails before anything is allocated when the
    // members do not describe a buffer that fits the bytes left (see there); false also when fewer
    // bytes than expected were moved.
    bool SerializeData(MetaStream& stream);
    // The typed mesh streams (K3VertexBuffer_Data.cpp): plain data as SerializeData, or, with flag
    // bit 0 and reading only, the coded stream of MeshStreamCoding.h (positions: a position key of
    // VertexDeltaStream.h after a u32 byte count). A vertex must hold the value written (12 bytes
    // for positions and directions, 8 for coordinates and weights) and a buffer at most 64 MiB.
    // `samples` takes the first sampleCount values (3 floats each) when sampleCount > 0 (at most
    // mNumVerts). Coded directions need `predictedAngles` for mNumVerts vertices. Failures report
    // once and answer false; coded and dynamic buffers are not written.
    bool SerializePositionData(MetaStream& stream, float* samples = nullptr, int32_t sampleCount = 0);
    bool SerializeDirectionData(MetaStream& stream, const float* predictedAngles, int32_t predictedCount,
                                float* samples = nullptr, int32_t sampleCount = 0);
    bool SerializeCoordinateData(MetaStream& stream);
    bool SerializeWeightData(MetaStream& stream);
    // Moves mNumVerts × mVertSize bytes between the stream and `memory`; true when all of them were
    // moved (or there are none).
    bool SerializeRaw(MetaStream& stream, void* memory);
    // Converts one stream of every vertex between layouts, both components inside the vertex:
    // equal type and count copy; one float to 4 × U8 becomes (0, 0, 0, v × 255); other pairs decode
    // to floats (integers as their values), divide each scalar by the largest magnitude it has had
    // so far (at least 1) and encode (S8 × 127, U8 × 255, S16 × 32767, U16 × 65535, packed normals
    // x and y by 1023 or 1024, z by 511 or 512), scalars missing from the source being 0.
    static void ConvertStream(const uint8_t* source, uint8_t* destination, int32_t vertexCount, int32_t vertexSize,
                              const K3VertexComponent& from, const K3VertexComponent& to);

    uint32_t GetGLBuffer() const { return mBufferName; }
    int32_t GetNumVerts() const { return mNumVerts; }
    int32_t GetVertSize() const { return mVertSize; }
    int32_t GetStreamTag() const { return mType; }
    void SetStreamTag(int32_t tag) { mType = tag; }
    int32_t GetUsage() const { return mUsage; }
    uint8_t* GetData() const { return mpData; }
    void SetFlags(uint32_t flags) { mFlags.mFlags = int32_t(flags); }

    // eMetaOpSerialize: the default member serialisation; writing a dynamic buffer fails, writing
    // nothing.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

private:
    friend struct TypeDescriptionGetter<K3VertexBuffer>;

    // Binds, allocates `bytes` with `usage` through the render device, unbinds.
    bool AllocateStorage(int32_t bytes, uint32_t usage);

    uint32_t mBufferName = 0;
    Components mVertexComponents;
    int32_t mNumVerts = 0;
    int32_t mVertSize = 0;
    uint8_t* mpData = nullptr;
    int32_t mType = 0;
    int32_t mUsage = eUsageStatic;
    Flags mFlags;
    int32_t mLockCount = 0;
};
