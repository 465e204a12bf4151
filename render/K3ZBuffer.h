#pragma once
// A depth render buffer (24-bit depth) of a given size.
//
// Two owners, never both: the depth-buffer pool (GetPooled; in-use flags, emptied by
// K3RenderTarget::ResetPool) and the render device's per-size buffers
// (RenderDevice::GetDepthBufferForSize; never marked in use, destroyed by
// RenderDevice::ReleaseDepthBuffers). A device buffer is never in the pool list, so each buffer is
// destroyed exactly once. Main thread only, GL context current.
#include "core/ListNode.h"
#include "core/WeakPointerID.h"
#include "render/K3RenderResource.h"

#include <cstdint>

class K3ZBuffer : public WeakPointerID, public K3RenderResource, public ListNode<K3ZBuffer, 0> {
public:
    K3ZBuffer() = default;
    K3ZBuffer(const K3ZBuffer&) = delete;
    K3ZBuffer& operator=(const K3ZBuffer&) = delete;
    // Deletes the render buffer, leaves the pool list and the device's binding state.
    ~K3ZBuffer() override;

    // The first free pooled buffer of that size and variant, else a new one; taking it sets in use
    // and the acquired frame. Null when GL makes no render buffer or the size is not positive.
    static K3ZBuffer* GetPooled(int32_t width, int32_t height, bool variant);
    // Records the size and variant and makes a new render buffer (any old one is deleted first);
    // false when GL gave no name or the size is not positive.
    bool Create(int32_t width, int32_t height, bool variant);
    // Clears in use; the buffer stays in the pool for the next request.
    void Release() { mbInUse = false; }

    uint32_t GetRenderBuffer() const { return mRenderBuffer; }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    bool GetVariant() const { return mbVariant; }
    bool IsInUse() const { return mbInUse; }
    int32_t GetAcquiredFrame() const { return mAcquiredFrame; }
    bool IsPooled() const;

    // The pool list, head first (diagnostics and tests).
    static int32_t GetPoolCount();
    static K3ZBuffer* GetFirstPooled();
    static K3ZBuffer* GetNextPooled(K3ZBuffer* buffer);
    // Destroys every pooled buffer (K3RenderTarget::ResetPool).
    static void DestroyPool();
    // True when no pooled buffer is in use.
    static bool NoneInUse();

private:
    uint32_t mRenderBuffer = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    bool mbVariant = false;
    bool mbInUse = false;
    int32_t mAcquiredFrame = 0;
};
