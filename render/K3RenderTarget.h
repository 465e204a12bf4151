#pragma once
// A colour surface the device draws into: a pooled render texture (kinds 1 to 6), or a fixed
// target of kind 0 that stands for a frame buffer of the view: the back buffer (the engine's render
// target) or a screen (0 the main view, 1 the external one).
//
// Every target sits in one global list, head first; the pool hands out only render textures that
// are not in use and match size and kind exactly, so kinds never mix and kind 0 is never handed
// out. Targets live until ResetPool; Release only returns one to the pool. Binding goes through
// the render device (RenderDevice::SetRenderTarget, FlushRenderTarget); a target never binds
// itself. Main thread only, GL context current.
#include "core/ListNode.h"
#include "core/WeakPointerID.h"
#include "render/K3Texture.h"

#include <cstdint>

class K3RenderTarget : public WeakPointerID, public ListNode<K3RenderTarget, 0> {
public:
    static constexpr int32_t kKindUnset = -1;
    static constexpr int32_t kKindFramebuffer = 0;
    static constexpr int32_t kMaxKind = 6;
    static constexpr int32_t kScreenCount = 2;

    // Appended at the tail of the global list, kind unset.
    K3RenderTarget();
    K3RenderTarget(const K3RenderTarget&) = delete;
    K3RenderTarget& operator=(const K3RenderTarget&) = delete;
    // Destroys the texture; leaves the list, the device's binding state and the target slots.
    ~K3RenderTarget() override;

    // The first free render texture of that size and kind (1-6), else a new one; taking it sets in
    // use and the acquired frame. Null for another kind, or when the texture cannot be made.
    static K3RenderTarget* GetPooled(int32_t width, int32_t height, int32_t kind);
    // Asks the object cache to reclaim memory, sets the sampler word of the kind and makes an RGBA
    // render texture; false (nothing kept) when GL gives no texture.
    bool CreateRenderTexture(int32_t width, int32_t height, int32_t kind);
    // Clears in use; answers whether it was in use.
    bool Release();

    // The engine's render target: made once (the view's colour texture, or none when the engine
    // draws straight into the view), with the view's frame buffer read at creation.
    static K3RenderTarget* GetBackBuffer();
    // Screen 0 or 1: made once per screen, its frame buffer read again on every call; null while
    // that screen has no frame buffer (the target is kept for later calls) or for another number.
    static K3RenderTarget* GetScreen(int32_t screen);
    // True when no target and no pooled depth buffer is in use.
    static bool AllFree();
    // Destroys every target and every pooled depth buffer and forgets the back-buffer and screen
    // targets. The device's per-size depth buffers are not the pool's and stay.
    static void ResetPool();
    // The object cache's video-memory hook: targets give nothing back.
    static void ReleaseVideoMemory(int32_t bytes) { (void)bytes; }

    // The global list, head first (diagnostics and tests).
    static int32_t GetTargetCount();
    static K3RenderTarget* GetFirstTarget();
    static K3RenderTarget* GetNextTarget(K3RenderTarget* target);

    const K3Texture& GetTexture() const { return mTexture; }
    K3Texture& GetTexture() { return mTexture; }
    uint32_t GetGLTexture() const { return mTexture.GetGLTexture(); }
    int32_t GetWidth() const { return mTexture.GetWidth(); }
    int32_t GetHeight() const { return mTexture.GetHeight(); }
    int32_t GetKind() const { return mKind; }
    // A pooled render texture (bound through the device's off-screen frame buffer).
    bool IsRenderTexture() const { return mKind > kKindFramebuffer; }
    bool IsInUse() const { return mbInUse; }
    int32_t GetAcquiredFrame() const { return mAcquiredFrame; }
    // The frame buffer a kind-0 target binds; 0 for render textures.
    uint32_t GetFramebuffer() const { return mFramebuffer; }

private:
    void Take();

    K3Texture mTexture;
    int32_t mKind = kKindUnset;
    bool mbInUse = false;
    int32_t mAcquiredFrame = 0;
    uint32_t mFramebuffer = 0;
};
