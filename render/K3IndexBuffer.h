#pragma once
// 16- or 32-bit triangle indices in a GL element buffer. A copy shares the source's GL buffer but
// does not own it: only the buffer that generated a name deletes it, so the name is deleted once.
// The source must outlive the copies that draw with its name.
#include "core/Flags.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"
#include "render/K3RenderResource.h"

#include <cstdint>

class K3IndexBuffer;
class MemberDescription;
class MetaStream;

QV_TYPE_NAME(K3IndexBuffer, "K3IndexBuffer");
// Members "mbLocked" (bool), "mFormat", "mNumIndicies" (int), "mFlags", "mUsage" (int); eMetaOpSerialize
// is K3IndexBuffer::MetaSerialize.
QV_DECLARE_TYPE_DESCRIPTION(K3IndexBuffer);

class K3IndexBuffer : public K3RenderResource {
public:
    // "mFormat".
    static constexpr int32_t kFormat16 = 101;
    static constexpr int32_t kFormat32 = 102;
    // "mUsage": 1 dynamic (new storage at every lock), anything else static.
    static constexpr int32_t kUsageDynamic = 1;

    K3IndexBuffer() = default;
    // Takes the source's name, lock flag, format, count, index size and data pointer, owning none
    // of them and counting no video memory.
    K3IndexBuffer(const K3IndexBuffer& other);
    K3IndexBuffer& operator=(const K3IndexBuffer&) = delete;
    ~K3IndexBuffer() override;

    // Format 101 gives 2-byte indices, any other 4-byte ones. For count >= 1 a name is generated
    // when there is none (a copy first drops the name it shares) and, unless dynamic, storage
    // allocated. False, nothing stored, for a negative count or a size above 2^31 - 1 bytes.
    bool Create(int32_t count, int32_t format, int32_t usage);
    // Deletes an owned GL buffer; name, count, index size and format become 0; unlocks.
    void Release();
    // Maps the buffer write-only (new storage first when dynamic); true at once when locked.
    bool Lock();
    // False without a GL buffer or when the unmap fails (the buffer stays locked).
    bool Unlock();
    // Stores the value at the position in the locked data as 16 or 32 bits; nothing when unlocked,
    // outside the count or with another index size.
    void SetIndex(int32_t position, uint32_t value);

    uint32_t GetGLBuffer() const { return mBufferName; }
    bool OwnsGLBuffer() const { return mbOwnsBuffer; }
    bool IsLocked() const { return mbLocked; }
    int32_t GetFormat() const { return mFormat; }
    int32_t GetNumIndices() const { return mNumIndicies; }
    int32_t GetIndexSize() const { return mIndexSize; }
    int32_t GetUsage() const { return mUsage; }
    uint8_t* GetData() const { return mpData; }

    // The indices after the members of a serialised mesh (K3IndexBuffer_Data.cpp). Reading takes
    // plain (count × index size bytes) or, with flag bit 0 and format 101 only, coded indices into
    // a scratch copy and then into a new GL buffer; failures (sizes past the bytes left or above
    // 64 MiB, a coded stream that ends early) report once, create nothing and answer false.
    // Writing writes the plain indices; a coded or dynamic buffer writes nothing and fails.
    bool SerializeData(MetaStream& stream);
    bool IsCompressed() const { return mFlags.Test(kFlagCompressed); }
    void SetFlags(uint32_t flags) { mFlags.mFlags = int32_t(flags); }
    static constexpr uint32_t kFlagCompressed = 0x1;

    // eMetaOpSerialize: the default member serialisation, then success. A stored lock flag means
    // nothing without a mapping, so after reading the buffer counts as locked only while mapped.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

private:
    friend struct TypeDescriptionGetter<K3IndexBuffer>;

    // Binding the element target changes the bound vertex array object, so that is unbound first.
    void BindElementBuffer(uint32_t name);

    uint32_t mBufferName = 0;
    bool mbOwnsBuffer = true;
    bool mbLocked = false;
    int32_t mFormat = kFormat16;
    int32_t mNumIndicies = 0;
    int32_t mIndexSize = 2;
    uint8_t* mpData = nullptr;
    Flags mFlags;
    int32_t mUsage = 0;
};
