/*
 * Makes depth render buffers and reuses them through one pool list. GetPooled hands out a free
 * buffer of the exact size and variant, or creates one and adds it; Release only clears the in-use
 * flag. The destructor takes a buffer out of the pool and the device's state before its GL name
 * goes, so buffers can be deleted from either owner.
 */
#include "render/K3ZBuffer.h"

#include "core/ConsoleGuards.h"
#include "core/LinkedList.h"
#include "render/GlApi.h"
#include "render/RenderDevice.h"
#include "meta/resource/EngineServices.h"

namespace {

// The depth-buffer pool, searched from the head. Holds only buffers that GetPooled made.
LinkedList<K3ZBuffer, 0> gPool;

// Positive, and the byte size (4 per texel) fits the signed 32-bit memory figures.
bool IsUsableDepthSize(int32_t width, int32_t height) {
    // The limit is 536870911 texels: 16384 x 16384 passes, while 32768 x 16384 is one texel too
    // many.
    return width > 0 && height > 0 && int64_t(width) * int64_t(height) <= int64_t(INT32_MAX / 4);
}

} // namespace

K3ZBuffer::~K3ZBuffer() {
    // Buffers owned by the render device are not in the list, hence the test before removal.
    if (gPool.Contains(this))
        gPool.Remove(this);
    RenderDevice::ForgetDepthBuffer(this);
    if (mRenderBuffer != 0)
        GL::DeleteRenderbuffers(1, &mRenderBuffer);
}

bool K3ZBuffer::IsPooled() const { return gPool.Contains(const_cast<K3ZBuffer*>(this)); }

K3ZBuffer* K3ZBuffer::GetPooled(int32_t width, int32_t height, bool variant) {
    for (K3ZBuffer* buffer = gPool.GetFirst(); buffer; buffer = gPool.GetNext(buffer)) {
        if (!buffer->mbInUse && buffer->mWidth == width && buffer->mHeight == height && buffer->mbVariant == variant) {
            buffer->mbInUse = true;
            buffer->mAcquiredFrame = EngineServices::Get().GetFrameNumber();
            return buffer;
        }
    }
    K3ZBuffer* buffer = new K3ZBuffer();
    // The buffer joins the pool only after Create succeeds, so a failed one can be deleted without
    // others ever finding it.
    if (!buffer->Create(width, height, variant)) {
        delete buffer;
        return nullptr;
    }
    gPool.PushBack(buffer);
    buffer->mbInUse = true;
    buffer->mAcquiredFrame = EngineServices::Get().GetFrameNumber();
    return buffer;
}

bool K3ZBuffer::Create(int32_t width, int32_t height, bool variant) {
    // Recorded before the checks, so after a failure the buffer has the new size but no render
    // buffer.
    mWidth = width;
    mHeight = height;
    mbVariant = variant;
    if (mRenderBuffer != 0) {
        GL::DeleteRenderbuffers(1, &mRenderBuffer);
        mRenderBuffer = 0;
        SetVideoMemorySize(0);
    }
    QV_GUARD_CAT(IsUsableDepthSize(width, height), false, kConsoleLevelError, kConsoleCategoryRender,
                 "depth buffer %d x %d: size out of range", width, height);
    GL::GenRenderbuffers(1, &mRenderBuffer);
    QV_GUARD_CAT(mRenderBuffer != 0, false, kConsoleLevelError, kConsoleCategoryRender,
                 "depth buffer %d x %d: no render buffer name", width, height);
    GL::BindRenderbuffer(GL_RENDERBUFFER, mRenderBuffer);
    GL::RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24_OES, width, height);
    GL::BindRenderbuffer(GL_RENDERBUFFER, 0);
    // Cannot overflow, because IsUsableDepthSize has bounded the product.
    SetVideoMemorySize(width * height * 4);
    return true;
}

int32_t K3ZBuffer::GetPoolCount() { return gPool.GetCount(); }
K3ZBuffer* K3ZBuffer::GetFirstPooled() { return gPool.GetFirst(); }
K3ZBuffer* K3ZBuffer::GetNextPooled(K3ZBuffer* buffer) { return buffer ? gPool.GetNext(buffer) : nullptr; }

void K3ZBuffer::DestroyPool() {
    // Takes the head anew each time, since deleting a buffer would invalidate an iterator to it.
    // Buffers still in use are destroyed too.
    while (K3ZBuffer* buffer = gPool.GetFirst()) {
        gPool.Remove(buffer);
        delete buffer;
    }
}

bool K3ZBuffer::NoneInUse() {
    for (K3ZBuffer* buffer = gPool.GetFirst(); buffer; buffer = gPool.GetNext(buffer)) {
        if (buffer->mbInUse)
            return false;
    }
    return true;
}
