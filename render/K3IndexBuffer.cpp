/*
 * Holds triangle indices in a GL element array buffer and fills them through a mapped pointer.
 * Create fixes the format, count and usage, then Lock maps the storage, SetIndex writes into it
 * and Unlock hands it back to GL. Static storage is allocated in Create, dynamic storage afresh at
 * each new Lock. One object owns the GL name; copies share it without the right to delete it. The
 * type description at the end exposes the plain fields to serialization.
 */
#include "render/K3IndexBuffer.h"

#include "core/ConsoleGuards.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "render/GlApi.h"
#include "render/K3VertexArrayEffectData.h"
#include "render/RenderDevice.h"

#include <climits>
#include <cstring>

// The copy shares the GL name and any mapped pointer but does not own them, so the source must
// outlive its use.
K3IndexBuffer::K3IndexBuffer(const K3IndexBuffer& other)
    : K3RenderResource(other), mBufferName(other.mBufferName), mbOwnsBuffer(false), mbLocked(other.mbLocked),
      mFormat(other.mFormat), mNumIndicies(other.mNumIndicies), mIndexSize(other.mIndexSize), mpData(other.mpData),
      mFlags(other.mFlags), mUsage(other.mUsage) {
    // The storage stays the source's.
    SetVideoMemorySize(0);
}

K3IndexBuffer::~K3IndexBuffer() { Release(); }

void K3IndexBuffer::BindElementBuffer(uint32_t name) {
    // The element array binding is part of the bound vertex array object. Without this unbind, the
    // call below would replace the index buffer recorded in whichever object is bound.
    K3VertexArrayEffectData_GL::Unbind();
    GL::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
}

bool K3IndexBuffer::Create(int32_t count, int32_t format, int32_t usage) {
    const int32_t indexSize = format == kFormat16 ? 2 : 4;
    // The product is taken in 64 bits because 600,000,000 indices of 4 bytes make 2,400,000,000,
    // more than an int32_t holds. The check precedes every member change.
    QV_GUARD_CAT(count >= 0 && int64_t(count) * indexSize <= INT32_MAX, false, kConsoleLevelError,
                 kConsoleCategoryRender, "K3IndexBuffer: %d indices of %d bytes cannot be created", count, indexSize);
    mFormat = format;
    mNumIndicies = count;
    mIndexSize = indexSize;
    mUsage = usage;
    // An empty buffer is a success that needs no storage; Lock then returns false for it.
    if (count < 1)
        return true;
    if (!mbOwnsBuffer) {
        // A copy never writes into the buffer it shares.
        mBufferName = 0;
        // The shared name was dropped, not deleted, so the source keeps its buffer and a new name
        // is generated below.
        mbOwnsBuffer = true;
        mbLocked = false;
        mpData = nullptr;
    }
    if (mBufferName == 0)
        GL::GenBuffers(1, &mBufferName);
    const int32_t bytes = count * indexSize;
    if (usage != kUsageDynamic) {
        BindElementBuffer(mBufferName);
        RenderDevice::BufferData(mBufferName, GL_ELEMENT_ARRAY_BUFFER, bytes, nullptr, GL_STATIC_DRAW);
        GL::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    SetVideoMemorySize(bytes);
    return true;
}

void K3IndexBuffer::Release() {
    // Deleting a mapped buffer also unmaps it, so no Unlock is needed first. The object then
    // counts as owner of name 0, ready for Create.
    if (mBufferName != 0 && mbOwnsBuffer)
        GL::DeleteBuffers(1, &mBufferName);
    mBufferName = 0;
    mbOwnsBuffer = true;
    mbLocked = false;
    mpData = nullptr;
    mNumIndicies = 0;
    mIndexSize = 0;
    mFormat = 0;
}

bool K3IndexBuffer::Lock() {
    if (mNumIndicies <= 0 || mBufferName == 0)
        return false;
    // Locks do not nest: a second Lock returns the same mapping, and one Unlock ends it.
    if (mbLocked && mpData)
        return true;
    BindElementBuffer(mBufferName);
    // New storage spares the driver from waiting for draws that still read the old one. The old
    // indices are lost, so a dynamic buffer must be filled completely after each new Lock.
    if (mUsage == kUsageDynamic)
        RenderDevice::BufferData(mBufferName, GL_ELEMENT_ARRAY_BUFFER, mNumIndicies * mIndexSize, nullptr,
                                 GL_STREAM_DRAW);
    mpData = static_cast<uint8_t*>(GL::MapBufferOES(GL_ELEMENT_ARRAY_BUFFER, GL_WRITE_ONLY_OES));
    // A failed mapping leaves the buffer unlocked, and SetIndex then ignores its calls.
    mbLocked = mpData != nullptr;
    return mbLocked;
}

bool K3IndexBuffer::Unlock() {
    if (mBufferName == 0)
        return false;
    if (!mbLocked)
        return true;
    BindElementBuffer(mBufferName);
    if (!GL::UnmapBufferOES(GL_ELEMENT_ARRAY_BUFFER))
        return false;
    mpData = nullptr;
    mbLocked = false;
    return true;
}

void K3IndexBuffer::SetIndex(int32_t position, uint32_t value) {
    if (!mbLocked || !mpData || position < 0 || position >= mNumIndicies)
        return;
    // Values are cut to 16 bits without a check: 70000 is stored as 4464. Position 3 starts at
    // byte 6 here and at byte 12 in the 32-bit form.
    if (mIndexSize == 2) {
        const uint16_t narrow = uint16_t(value);
        memcpy(mpData + 2 * size_t(position), &narrow, 2);
    } else if (mIndexSize == 4) {
        memcpy(mpData + 4 * size_t(position), &value, 4);
    }
}

int32_t K3IndexBuffer::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                     void* userData) {
    GetDefaultMetaOperation(eMetaOpSerialize)(object, description, member, userData);
    auto* buffer = static_cast<K3IndexBuffer*>(object);
    // The locked flag is a serialized member, so a loaded one could claim a mapping this object
    // does not have. The pointer decides instead.
    buffer->mbLocked = buffer->mpData != nullptr;
    return eOpDone;
}

TypeDescription* TypeDescriptionGetter<K3IndexBuffer>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<K3IndexBuffer> builder(sDescription);
    static MemberDescription sLocked, sFormat, sCount, sFlags, sUsage;
    // The index size, GL name and mapped pointer are not described, so loading these fields brings
    // no storage; Create makes it.
    QV_META_MEMBER(builder, sLocked, K3IndexBuffer, mbLocked);
    QV_META_MEMBER(builder, sFormat, K3IndexBuffer, mFormat);
    QV_META_MEMBER(builder, sCount, K3IndexBuffer, mNumIndicies);
    QV_META_MEMBER(builder, sFlags, K3IndexBuffer, mFlags);
    QV_META_MEMBER(builder, sUsage, K3IndexBuffer, mUsage);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &K3IndexBuffer::MetaSerialize);
    return builder.Get();
}
