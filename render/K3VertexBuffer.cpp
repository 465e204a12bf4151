/*
 * Manages the storage of a vertex buffer through its life and describes its members to the
 * reflection system. Create picks heap or GL storage by usage, Lock exposes it through the data
 * pointer, SetVertex writes there, and Unlock hands GL storage back. Usage, buffer name, data
 * pointer and lock count together decide what each of these steps does. Serialisation moves the
 * described members and the raw vertex bytes separately.
 */
#include "render/K3VertexBuffer.h"

#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/SArrayReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "render/GlApi.h"
#include "render/RenderDevice.h"
#include "render/PlatformViewServices.h"

#include <climits>
#include <cstring>

// ---- K3VertexComponent ---------------------------------------------------------------------------

uint64_t K3VertexComponent::GetByteSize() const {
    // Counts are widened before multiplying: 0x40000000 floats give 4294967296 bytes, where 32-bit
    // arithmetic would wrap to 0. A packed normal takes 4 bytes whatever its count, and an unknown
    // type takes none.
    switch (mType) {
    case eVTypeFloat:
        return 4ull * mCount;
    case eVTypeS8:
    case eVTypeU8:
        return mCount;
    case eVTypeS16:
    case eVTypeU16:
        return 2ull * mCount;
    case eVTypePackedNormal:
        return 4;
    default:
        return 0;
    }
}

uint32_t K3VertexComponent::GetGLType() const {
    // Indexed by the type value, so the order must follow the enumeration. The range test keeps
    // packed normals out; their 0 makes the vertex array build leave the attribute disabled.
    static constexpr uint32_t kGlTypes[] = {0, GL_FLOAT, GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT};
    return mType >= eVTypeFloat && mType <= eVTypeU16 ? kGlTypes[mType] : 0;
}

// ---- K3VertexBuffer ------------------------------------------------------------------------------

K3VertexBuffer::~K3VertexBuffer() { Release(); }

bool K3VertexBuffer::Create(int32_t count, int32_t vertexSize, int32_t streamTag, int32_t usage) {
    // Must run before the usage is overwritten, because the old usage tells whether a heap block
    // or a GL name is to be freed.
    Release();
    mNumVerts = 0;
    mVertSize = 0;
    // The product is checked in 64 bits: 65536 vertices of 32768 bytes make 2^31 and are refused.
    // The 32-bit multiplication further down therefore cannot overflow.
    QV_GUARD_CAT(count >= 0 && vertexSize >= 0 && int64_t(count) * vertexSize <= INT32_MAX, false, kConsoleLevelError,
                 kConsoleCategoryRender, "K3VertexBuffer: %d vertices of %d bytes cannot be created", count,
                 vertexSize);
    mNumVerts = count;
    mVertSize = vertexSize;
    mType = streamTag;
    mUsage = usage;
    const int32_t bytes = count * vertexSize;
    if (usage == eUsageMemory) {
        // An empty memory buffer still asks for one byte, so the request is never for size zero.
        mpData = static_cast<uint8_t*>(EngineHeap::AllocAligned(size_t(bytes > 0 ? bytes : 1), 32));
        SetVideoMemorySize(0);
        return true;
    }
    // An empty GL buffer succeeds without a buffer name; Lock refuses it because it has no
    // vertices.
    if (count < 1)
        return true;
    GL::GenBuffers(1, &mBufferName);
    if (usage == eUsageDynamic && PlatformViewServices::Get().IsGLES2Context()) {
        // Storage comes with every lock.
    } else {
        AllocateStorage(bytes, usage == eUsageDynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    }
    SetVideoMemorySize(bytes);
    return true;
}

bool K3VertexBuffer::AllocateStorage(int32_t bytes, uint32_t usage) {
    GL::BindBuffer(GL_ARRAY_BUFFER, mBufferName);
    const bool ok = RenderDevice::BufferData(mBufferName, GL_ARRAY_BUFFER, bytes, nullptr, usage);
    GL::BindBuffer(GL_ARRAY_BUFFER, 0);
    return ok;
}

void K3VertexBuffer::Release() {
    if (mUsage == eUsageMemory) {
        EngineHeap::Free(mpData);
    } else if (mBufferName != 0) {
        // Deleting a mapped buffer unmaps it.
        GL::DeleteBuffers(1, &mBufferName);
    }
    // Clearing the name keeps a later Create or the destructor from deleting it twice. The vertex
    // count and size survive, but Lock still fails, since there is neither a name nor a pointer.
    mBufferName = 0;
    mpData = nullptr;
    mLockCount = 0;
}

bool K3VertexBuffer::Lock(bool) {
    if (mNumVerts <= 0)
        return false;
    // Only the outermost lock of a GL buffer maps it; nested locks, and all locks of memory
    // buffers, just raise the count.
    if (mUsage != eUsageMemory && mLockCount == 0) {
        // Members read without SerializeData describe no storage.
        if (mBufferName == 0 || mVertSize <= 0 || int64_t(mNumVerts) * mVertSize > INT32_MAX)
            return false;
        GL::BindBuffer(GL_ARRAY_BUFFER, mBufferName);
        // Fresh storage spares the driver from waiting for draws that still read the old one. The
        // previous contents are lost, so the caller has to write every vertex it means to draw.
        if (mUsage == eUsageDynamic)
            RenderDevice::BufferData(mBufferName, GL_ARRAY_BUFFER, mNumVerts * mVertSize, nullptr, GL_STREAM_DRAW);
        mpData = static_cast<uint8_t*>(GL::MapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES));
    }
    // A failed map leaves the pointer null and the count at 0, which the return value reports as
    // failure.
    if (mpData)
        ++mLockCount;
    return mLockCount > 0;
}

bool K3VertexBuffer::Unlock() {
    // The last unlock of a GL buffer unmaps it. With a count of 2 the code below lowers it to 1
    // and answers false, although nothing failed.
    if (mUsage != eUsageMemory && mBufferName != 0 && mLockCount == 1) {
        // Bound again because other code may have changed the array-buffer target since Lock.
        GL::BindBuffer(GL_ARRAY_BUFFER, mBufferName);
        if (!GL::UnmapBufferOES(GL_ARRAY_BUFFER))
            return false;
        mLockCount = 0;
        mpData = nullptr;
        return true;
    }
    if (mLockCount > 0)
        --mLockCount;
    return mLockCount == 0;
}

void K3VertexBuffer::SetVertex(int32_t index, const void* source) {
    // The pointer alone does not prove a lock, since a memory buffer keeps its block while
    // unlocked.
    if (!mpData || mLockCount == 0 || index < 0 || index >= mNumVerts)
        return;
    // The source must supply a whole vertex: index 3 with 32-byte vertices copies 32 bytes to
    // offset 96.
    memcpy(mpData + size_t(index) * size_t(mVertSize), source, size_t(mVertSize));
}

uint32_t K3VertexBuffer::SetComponent(int32_t kind, uint32_t offset, uint32_t count, int32_t type) {
    if (kind < 0 || kind >= kStreamKindCount)
        return 0;
    K3VertexComponent& component = mVertexComponents[kind];
    component.mOffset = offset;
    component.mCount = count;
    component.mType = type;
    // The size lets a caller chain offsets: three floats at offset 0 return 12, where the next
    // component can start. Nothing here compares the offset with the vertex size.
    return uint32_t(component.GetByteSize());
}

bool K3VertexBuffer::SerializeRaw(MetaStream& stream, void* memory) {
    // Tested before the casts below, which would turn a negative number into a huge unsigned one.
    if (mNumVerts < 0 || mVertSize < 0)
        return false;
    const uint64_t bytes = uint64_t(mNumVerts) * uint64_t(mVertSize);
    if (bytes == 0)
        return true;
    if (bytes > UINT32_MAX)
        return false;
    const uint32_t count = uint32_t(bytes);
    // The caller's memory must hold the full byte count in either direction; a short transfer
    // shows as a smaller result.
    const uint32_t moved = stream.IsReading() ? stream.ReadBytes(memory, count) : stream.WriteBytes(memory, count);
    return moved == count;
}

// ---- Reflection ----------------------------------------------------------------------------------

int32_t K3VertexBuffer::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                      void* userData) {
    auto* buffer = static_cast<K3VertexBuffer*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (stream->IsWriting() && buffer->mUsage == eUsageDynamic)
        return eOpFailed;
    // Fetches the default operation explicitly, because this function is itself installed as the
    // serialise operation of the type.
    GetDefaultMetaOperation(eMetaOpSerialize)(object, description, member, userData);
    return eOpDone;
}

namespace {

MemberDescription gComponentType;
EnumDescription gComponentTypeNames[6];

} // namespace

TypeDescription* TypeDescriptionGetter<K3VertexComponent>::Get() {
    static TypeDescription sDescription;
    // The first call fills the static description and later calls return it as it is, so members
    // are registered once.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<K3VertexComponent> builder(sDescription);
    static MemberDescription sOffset, sCount;
    QV_META_MEMBER(builder, sOffset, K3VertexComponent, mOffset);
    QV_META_MEMBER(builder, sCount, K3VertexComponent, mCount);
    QV_META_MEMBER(builder, gComponentType, K3VertexComponent, mType, kMemberEnum);
    static constexpr const char* kTypeNames[6] = {"eVTypeNone", "eVTypeFloat", "eVTypeS8",
                                                  "eVTypeU8",   "eVTypeS16",   "eVTypeU16"};
    // The position in the name table becomes the enumeration value, so index 3 must stay eVTypeU8.
    // The packed normal, type 6, gets no entry.
    for (int32_t i = 0; i < 6; ++i)
        gComponentType.AddEnumValue(gComponentTypeNames[i], kTypeNames[i], i);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<K3VertexBuffer>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<K3VertexBuffer> builder(sDescription);
    static MemberDescription sNumVerts, sVertSize, sType, sFlags, sUsage, sComponents;
    // Buffer name, data pointer and lock count are not registered. A buffer read through these
    // members alone therefore has a layout but no storage to lock.
    QV_META_MEMBER(builder, sNumVerts, K3VertexBuffer, mNumVerts);
    QV_META_MEMBER(builder, sVertSize, K3VertexBuffer, mVertSize);
    QV_META_MEMBER(builder, sType, K3VertexBuffer, mType);
    QV_META_MEMBER(builder, sFlags, K3VertexBuffer, mFlags);
    QV_META_MEMBER(builder, sUsage, K3VertexBuffer, mUsage);
    QV_META_MEMBER(builder, sComponents, K3VertexBuffer, mVertexComponents);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &K3VertexBuffer::MetaSerialize);
    return builder.Get();
}
