#pragma once
// The renderer's one device over OpenGL ES 2.0 (or ES 1.1, as the view's context decides): static
// state and operations only, main thread, GL context current. GL state is reached only through
// SetRenderState (cached, with an ignore mask), SetViewport (cached) and the clears.
//
// Depth is stored reversed: cleared to 0.0, the depth range handed to GL far-first, and the engine's
// comparison values mapped to their mirrored GL comparison for depth tests (direct for alpha tests).
#include "core/Color.h"
#include "core/Rect.h"
#include "render/K3RenderStateBlock.h"

#include <cstdint>
#include <cstring>

class Camera;
class HandleBase;
class K3RenderInst;
class K3RenderTarget;
class K3ZBuffer;
class K3Texture;
class LinearHeap;
class RenderInstanceLists;
class RenderObject_Viewport;
class Scene;
class K3VertexArray;
class K3VertexBuffer;
struct Vector2;
template <class T>
class DCArray;

// Every viewport and clear rectangle is passed in one of these. The last 8 bytes are always zero.
// A new region is empty with depths 0 to 1.
struct ViewportRegion {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mX = 0;
    int32_t mY = 0;
    float mMinDepth = 0.0f;
    float mMaxDepth = 1.0f;
    uint32_t mReserved[2] = {0, 0};

    static ViewportRegion Make(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth, float maxDepth) {
        ViewportRegion region;
        region.Set(x, y, width, height, minDepth, maxDepth);
        return region;
    }
    void Set(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth, float maxDepth);
    // The first six fields, the depths compared as floats.
    bool Equals(const ViewportRegion& other) const;

    friend bool operator==(const ViewportRegion& a, const ViewportRegion& b) { return a.Equals(b); }
};

class RenderDevice {
public:
    RenderDevice() = delete;

    // The blend presets (K3RenderStateBlock::SetBlendPreset), same numbers as BlendMode.
    enum BlendKind : int32_t {
        kBlendNormal = 0,
        kBlendAlpha = 1,
        kBlendAlphaAlphaTest = 2,
        kBlendAlphaTest = 3,
        kBlendInvAlphaTest = 4,
        kBlendAdd = 5,
        kBlendMultiply = 6,
        kBlendInvMultiply = 7,
        kBlendAlphaAdd = 8,
        kBlendAlphaSubtract = 9,
    };
    static constexpr int32_t kMinToonBands = 2;
    static constexpr int32_t kMaxToonBands = 7;
    static constexpr int32_t kDefaultColorStreamVertices = 65535;
    static constexpr float kDefaultAspect = 4.0f / 3.0f;
    static constexpr float kWidescreenAspect = 16.0f / 9.0f;
    // Texture memory budgets by view kind.
    static constexpr int32_t kBudgetOffscreen = 83886080;
    static constexpr int32_t kBudgetES2 = 52428800;
    static constexpr int32_t kBudgetES1 = 23068672;
    // BufferData's retries on GL_OUT_OF_MEMORY, and the least it asks the cache to release.
    static constexpr int32_t kBufferDataRetries = 5;
    static constexpr int32_t kBufferDataMinRelease = 0x1400000;

    // ---- Life cycle (RenderDevice.cpp) ----
    // Reads the settings, fills the tables, builds the static resources and issues the whole GL
    // state once; always true. A null platform pointer keeps the one given before.
    static bool Initialize(void* platform);
    // Releases the static resources, the off-screen frame buffer and the effect manager; true.
    static bool Shutdown();
    static void InitStaticResources();
    static void ReleaseStaticResources();
    // Re-initialises when a re-initialisation was requested (the anti-aliasing preference).
    static void ReleaseIdleResources();
    static void Reset() {}
    static bool IsInitialized();
    static bool IsReinitializeRequested();

    // Preference callbacks: "Fullscreen anti-aliasing quality" (stored back as at least -1, then a
    // re-initialisation is requested) and "Background Color" (r, g and b taken).
    static void OnAntiAliasingQualityChanged(int value);
    static void OnBackgroundColorChanged(const Color& color);
    static const Color& GetBackgroundColor();

    // "rendering_system.prop" flags.
    static bool GetForcedAlphaEnablesZWrites();
    static bool GetLegacyLightLimits();
    static bool GetAutomaticAlphaSort();
    static bool GetExtendedSpecular();

    static int32_t GetTextureMemoryBudget();
    static bool IsGLES2();
    static uint32_t GetDefaultFramebuffer();
    static uint32_t GetOffscreenFramebuffer();

    // ---- Render state (RenderDevice_State.cpp) ----
    // Issues the GL calls for the fields that differ from the current block outside the ignore
    // mask; none when nothing relevant changed. While the current block is all ones every state is
    // issued (forced mode).
    static void SetRenderState(const K3RenderStateBlock& block) {
        const SArray<unsigned int, 3>& c = sCurrentState.mData;
        const SArray<unsigned int, 3>& b = block.mData;
        // The same block again (the common case of consecutive draws): nothing to compare further.
        // No real block is all ones, so the forced state never equals one.
        uint64_t current01 = 0, block01 = 0;
        std::memcpy(&current01, &c[0], sizeof(current01));
        std::memcpy(&block01, &b[0], sizeof(block01));
        if (current01 == block01 && c[2] == b[2])
            return;
        const uint32_t d0 = c[0] ^ b[0], d1 = c[1] ^ b[1], d2 = c[2] ^ b[2];
        const SArray<unsigned int, 3>& m = sIgnoreMask.mData;
        if (((d0 & ~m[0]) | (d1 & ~m[1]) | (d2 & ~m[2])) != 0 || (c[0] & c[1] & c[2]) == 0xFFFFFFFFu)
            ApplyRenderState(block);
    }
    static const K3RenderStateBlock& GetCurrentState() { return sCurrentState; }
    static const K3RenderStateBlock& GetIgnoreMask() { return sIgnoreMask; }
    static const K3RenderStateBlock& Get2DState();
    // Makes the next SetRenderState issue every state.
    static void ForceRenderState();

    // GL values of the engine's state values (tables indexed by field value; unlisted entries 0).
    static uint32_t GetDepthFunc(uint32_t value);
    static uint32_t GetAlphaFunc(uint32_t value);
    static uint32_t GetBlendEquation(uint32_t value);
    static uint32_t GetBlendFactor(uint32_t value);
    static uint32_t GetStencilFunc(uint32_t value);
    static uint32_t GetStencilOp(uint32_t value);

    // ---- Static resources (RenderDevice_Resources.cpp) ----
    // The ramp of that band count for 2..7, else the 4-band one.
    static K3Texture* GetToonTexture(int32_t bands);
    // "mlaa_lookup.d3dtx", loaded on demand; null when it cannot be had.
    static K3Texture* GetMlaaLookupTexture();
    static K3Texture* GetWhiteTexture();
    static K3Texture* GetGreyTexture();
    static K3Texture* GetSpotLightTexture();
    static K3Texture* GetDirectionRampTexture();
    static K3Texture* GetLuminanceRampTexture();
    static K3Texture* GetDiffuseEnvMap();
    static K3Texture* GetBumpLightmapEnvMap();
    static K3VertexBuffer* GetDefaultColorStream();
    static K3VertexArray* GetUnitQuad();
    static K3VertexArray* GetClipSpaceQuad();
    // An N × N grey disc without alpha: 127 - k outside, rising to 127 + k at the centre.
    static K3Texture* CreateSphereTexture(int32_t size, int32_t k);
    static void CreateToonTextures();
    static void CreateQuadGeometry();

    // ---- Frame and scene (RenderDevice_Frame.cpp) ----
    // True only when it opened the frame.
    static bool BeginFrame();
    static void EndFrame();
    // False, nothing done, while a scene is open.
    static bool BeginScene(bool letterboxed);
    static void EndScene();
    static void Present();
    static bool IsFrameOpen();
    static bool IsSceneOpen();
    // ---- The frame road (RenderDevice_Scenes.cpp) ----
    // Collects and draws every visible scene and its viewports into the default target, then copies
    // the picture to the external screen unless the platform's cut-off does that inside a scene.
    // Always true.
    static bool RenderScenes();
    // Kind 1 is the depth pre-pass, kind 5 the main colour pass; the other kinds of 0-10 draw
    // nothing. A viewport pass draws the viewport's lists into its region, else the scene's lists
    // into the whole target. Always true.
    static bool RenderScenePass(int32_t kind, Scene* scene, RenderObject_Viewport* viewport);
    // List 0, clearing colour (background) and depth; a null region is the whole target.
    static void DepthPrePass(RenderInstanceLists& lists, const ViewportRegion* region);
    // Lists 1 and 3, clearing colour (background, opaque) and depth; for the scene itself it arms
    // the external-screen cut-off when that names the scene (or no scene).
    static void MainColourPass(Scene* scene, RenderInstanceLists& lists, const ViewportRegion* region);
    // Lists 0, 1 and 3 in one bucket, clearing as asked.
    static void DirectScenePass(Scene* scene, RenderObject_Viewport* viewport, bool clearColour, bool clearDepth);
    // Tracks the first visible scene's view camera; a camera kept from the previous frame has its
    // delayed motion blur cleared.
    static void CheckCameraContinuity();
    static Camera* GetLastCamera();
    // Binds the view's frame buffer and clears colour, depth (to 0) and stencil.
    static void ClearBackBuffer();
    // The render-target choice changed and is not bound yet.
    static bool IsRenderTargetBindingDirty();
    static void SetRenderTargetBindingDirty(bool dirty);

    // ---- Viewport and screen (RenderDevice_Viewport.cpp) ----
    // glViewport, glScissor, glDepthRangef(max, min) unless the region equals the current one.
    static void SetViewport(const ViewportRegion& region);
    static ViewportRegion GetViewport();
    static Rect GetViewportBounds();
    // Turned by the render orientation (1 and 3 are a quarter turn).
    static Rect GetViewportRect();
    static Rect GetScreenRect();
    static void GetWindowSize(int32_t& width, int32_t& height);
    static void SetFullViewport();
    static float GetAspectRatio();
    static float GetBackBufferAspect();
    static float GetWidescreenAspect() { return kWidescreenAspect; }
    static void SetAspectRatio(float aspect);
    static void ComputeLetterboxRect(int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& w, int32_t& h);
    static void GetLetterboxViewport(int32_t width, int32_t height, ViewportRegion& region);
    static bool IsLetterboxing();
    static void SetLetterboxing(bool on);
    static bool IsLetterboxAllowed();
    static void SetLetterboxAllowed(bool allowed);
    static int32_t GetRenderOrientation();
    static void SetRenderOrientation(int32_t orientation);
    // Asks the view to read the device orientation again; the render orientation becomes 0.
    static void RefreshDeviceOrientation();

    // ---- Services (RenderDevice_Services.cpp) ----
    // Binds and uploads; on GL_OUT_OF_MEMORY asks the object cache up to 5 times to release
    // max(2 × size, 20 MiB) of video memory and uploads again. True when the upload succeeded.
    static bool BufferData(uint32_t buffer, uint32_t target, int32_t size, const void* data, uint32_t usage);
    // Appends the back-buffer size.
    static void GetDisplayResolutions(DCArray<Vector2>& resolutions);
    static bool TestResolution() { return false; }
    static void SetGamma(float gamma);
    static float GetGamma();
    // Nothing sets it: 0.
    static int32_t GetQualityLevel();

    // ---- Render targets, binding and clears (RenderDevice_Targets.cpp) ----
    // Binding is deferred: choosing a target or depth buffer records the choice and any clear asked
    // with it; FlushRenderTarget, which everything that draws calls first, binds and clears. So
    // targets chosen and replaced without drawing cost no GL call.
    //
    // Makes the target current; nothing at all when it already is. A colour clear still pending is
    // flushed to the old target first. resetDepth forgets the chosen depth buffer; clear records a
    // colour clear with (r, g, b, a) for the bind. The viewport becomes the target's full size with
    // the current depths. Null chooses no target (nothing is bound until one is chosen).
    static K3RenderTarget* SetRenderTarget(K3RenderTarget* target, bool resetDepth, bool clear, float r = 0.0f,
                                           float g = 0.0f, float b = 0.0f, float a = 0.0f);
    static K3RenderTarget* GetRenderTarget();
    // Chooses the depth buffer of texture targets; null means the device's buffer of the target's
    // size. clear records a depth and stencil clear. Nothing when it is already chosen.
    static bool SetDepthBuffer(K3ZBuffer* buffer, bool clear);
    static K3ZBuffer* GetDepthBuffer();
    // When the choice changed and there is a target: binds it (a render texture through the
    // off-screen frame buffer with the chosen or per-size depth buffer; a fixed target through its
    // own frame buffer), then runs the pending clear over the whole target with the 2D state.
    static void FlushRenderTarget();
    // The same as FlushRenderTarget (an older name callers still use).
    static void ApplyRenderTarget() { FlushRenderTarget(); }
    // The pending clear bits (GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT).
    static uint32_t GetPendingClear();
    // Stacks of targets and depth buffers. Pushing without a current target pushes nothing; popping
    // an empty stack does nothing.
    static void PushRenderTarget();
    static void PopRenderTarget();
    static void PushDepthBuffer();
    static void PopDepthBuffer();
    static int32_t GetRenderTargetStackSize();
    static int32_t GetDepthBufferStackSize();
    // Clears of the current target (bound first) with the 2D state; depth clears to 0 (far).
    // ClearColor and ClearDepthStencil drop their share of the pending clear; the rectangle clears
    // scissor to x, y, width and height, leave the scissor test off and the pending clear alone.
    static void ClearColor(bool useBackground, float r = 0.0f, float g = 0.0f, float b = 0.0f, float a = 0.0f);
    static void ClearDepthStencil();
    static void ClearRect(const ViewportRegion& rect, bool useBackground, float r = 0.0f, float g = 0.0f,
                          float b = 0.0f, float a = 0.0f);
    static void ClearDepthRect(const ViewportRegion& rect);
    // The whole clears remember what they left in the bound buffers; one that would write the same
    // again, with nothing drawn since, is skipped (every cleared pixel costs a software rasteriser).
    // A draw, a texture update, a frame's end and a present forget it.
    static void ForgetKnownClear() { sKnownClearBits = 0; }
    static uint32_t GetKnownClearBits() { return sKnownClearBits; }
    // The device's own binds name what is bound (frame buffer, colour texture, depth buffer), and
    // its whole clears go through ClearBound (colour used for GL_COLOR_BUFFER_BIT; depth 0, stencil 0).
    static void NoteBoundBuffers(uint32_t framebuffer, uint32_t colorTexture, uint32_t depthBuffer);
    static void ClearBound(uint32_t bits, const Color& color);
    // The device's depth buffer of that size, made on first request and shared by every texture
    // target of the size; never in use, never in the pool. Null for a non-positive size or when GL
    // gives no render buffer.
    static K3ZBuffer* GetDepthBufferForSize(int32_t width, int32_t height);
    static int32_t GetDepthBufferForSizeCount();
    // Destroys the per-size depth buffers (shutdown).
    static void ReleaseDepthBuffers();
    // A target's full viewport {width, height, 0, 0, depth 0 to 1}, letterboxed when letterboxing.
    static ViewportRegion GetTargetViewport(const K3RenderTarget* target);
    // Called by a dying target or depth buffer: the binding state and the stacks stop naming it.
    static void ForgetRenderTarget(K3RenderTarget* target);
    static void ForgetDepthBuffer(K3ZBuffer* buffer);

    // The per-frame heap: records that live until EndFrame, which resets it.
    static LinearHeap& GetFrameHeap();
    static void ResetFrameHeap();

    static bool IsGammaCorrect();
    static void SetGammaCorrect(bool on);

    // Draws one list of a render-instance manager and a screen-space quad with an effect (every
    // pass for -1). Both report to the draw recorder first, with the viewport current at the call.
    struct DrawRecord {
        enum Kind : int32_t { eList, eQuad };
        Kind mKind;
        const void* mpSource; // the lists, or the effect's handle object info
        int32_t mIndex;       // list index or pass index
        const Camera* mpCamera;
        ViewportRegion mViewport;
    };
    using DrawRecorder = void (*)(const DrawRecord& record, void* user);
    static void SetDrawRecorderForTests(DrawRecorder recorder, void* user);
    static void DrawList(RenderInstanceLists* lists, int32_t index);
    static void DrawScreenSpaceQuad(const HandleBase& effect, const Camera* camera, int32_t pass,
                                    const K3RenderInst* parameters);
    // Copies the back-buffer target's picture to screen 0 (the view) or 1 (the external screen)
    // through the Text effect, turned by orientationMode (see the matrices interface); nothing when
    // the screen has no frame buffer. The current target, viewport and letterbox permission are
    // kept (Draw2D.cpp).
    static void CopyToScreen(int32_t screen, int32_t orientationMode);

private:
    // Issues the changed (or, forced, all) states of the block and makes it current.
    static void ApplyRenderState(const K3RenderStateBlock& block);

    // The block last applied (all ones: every state is issued next) and the fields not compared.
    static inline K3RenderStateBlock sCurrentState;
    static inline K3RenderStateBlock sIgnoreMask;
    // The clear bits the bound buffers are known to hold since their last whole clear.
    static inline uint32_t sKnownClearBits = 0;
};
