#pragma once
// A colour target the device draws into: either the view's own frame buffer (the shared default
// target) or a texture with its own frame buffer and depth render buffer. The device binds targets
// through RenderDevice::SetRenderTarget / ApplyRenderTarget; a target never binds itself behind the
// device's back. Main thread only (the GL context).
#include <cstdint>

class K3RenderTarget {
public:
    // An RGBA texture of that size with a frame buffer and a 16-bit depth render buffer; null (with
    // a "Render" line) for a non-positive size or when GL makes no names. The caller owns it.
    static K3RenderTarget* CreateTextureTarget(int32_t width, int32_t height);
    // The shared default target, made on first use; it follows the back buffer's size.
    static K3RenderTarget* GetBackBuffer();
    // Deletes the shared default target (device shutdown, tests).
    static void ReleaseBackBuffer();

    K3RenderTarget(const K3RenderTarget&) = delete;
    K3RenderTarget& operator=(const K3RenderTarget&) = delete;
    // Deletes the GL names it made; the device forgets it when it was current.
    ~K3RenderTarget();

    bool IsDefault() const { return !mbTexture; }
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    uint32_t GetTexture() const { return mTexture; }
    uint32_t GetFramebuffer() const;
    uint32_t GetDepthBuffer() const { return mDepthBuffer; }

    // Binds the frame buffer; a texture target attaches its texture and the depth buffer given (its
    // own when 0). False when the frame buffer is incomplete.
    bool Bind(uint32_t depthBuffer);

private:
    K3RenderTarget() = default;

    bool mbTexture = false;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    uint32_t mFramebuffer = 0;
    uint32_t mTexture = 0;
    uint32_t mDepthBuffer = 0;
};
