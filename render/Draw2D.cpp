/*
 * Draws one quad at a time straight to the current target, outside any render list. Pixel-space
 * and full-screen pictures both reach DrawTextQuad, which builds a camera, three interfaces and an
 * instance on the stack and hands them to DrawQuadPasses; screen-space effect quads enter at
 * DrawQuadPasses with their own effect. CopyToScreen instead runs its quad through a render bucket
 * with frame-heap interfaces. Full-screen pictures are drawn into the back buffer first and reach
 * a screen only through CopyToScreen. The state kept between calls is the splash pacer, the dim
 * texture handle, the nesting counter and the EffectManager's record of current interfaces.
 */
#include "render/Draw2D.h"

#include "core/AbsoluteClock.h"
#include "core/LinearHeap.h"
#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/Rect.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "meta/RegisteredTypes.h"
#include "render/EffectManager.h"
#include "render/GlApi.h"
#include "render/K3Effect.h"
#include "render/K3EffectBinary.h"
#include "render/K3EffectMaterialInterface.h"
#include "render/K3EffectMatricesInterface.h"
#include "render/K3EffectScreenSpaceInterface.h"
#include "render/K3EffectTexturesInterface.h"
#include "render/K3RenderBucket.h"
#include "render/K3RenderInst.h"
#include "render/K3RenderTarget.h"
#include "render/K3Texture.h"
#include "render/RenderDevice.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/Handle.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"

#include <algorithm>

namespace {

constexpr const char* kDimSelectionTexture = "DimSelection.d3dtx";
constexpr const char* kSplashPattern = "qvg_splash*.*";

// ShowSplashImage reads this anew on each frame, so a pacer swapped in while an image is showing
// takes effect from the next check.
SplashFramePacer gSplashFramePacer = nullptr;

// Forgets the interfaces uploaded last, so the next draw uploads every kind again.
void ForgetCurrentInterfaces() {
    // The interfaces drawn here are often locals of the caller. Clearing the pointers keeps them
    // from outliving those objects, and clearing the keys keeps a later interface with an equal
    // key from passing for one already uploaded.
    for (int32_t kind = 0; kind < K3RenderInst::kInterfaceKindCount; ++kind) {
        EffectManager::mCurrentInterfaceKeys[kind] = 0;
        EffectManager::mCurrentInterfaces[kind] = nullptr;
    }
}

// The 2D state of a quad: the blend preset, no culling, no depth test or write.
void Set2DQuadState(K3RenderInst& instance, int32_t blendKind) {
    K3RenderStateBlock::SetBlendPreset(instance.mState, blendKind, false);
    K3RenderStateBlock::SetField(instance.mState, K3RenderStateBlock::eRSCullMode, 1);
    K3RenderStateBlock::SetField(instance.mState, K3RenderStateBlock::eRSZEnable, 0);
    K3RenderStateBlock::SetField(instance.mState, K3RenderStateBlock::eRSZWriteEnable, 0);
    K3RenderStateBlock::SetField(instance.mState, K3RenderStateBlock::eRSZFunc, 4);
}

// Every pass of the effect over the instance (one fan of two triangles on `quad`).
void DrawQuadPasses(K3Effect* effect, K3RenderInst& instance, K3VertexArray* quad, int32_t onlyPass) {
    // mCount counts triangles, not vertices: a fan of 2 triangles uses 2 + 2 = 4 vertices, the
    // corners of the quad.
    K3DrawRange range;
    range.mStart = 0;
    range.mCount = 2;
    range.mMode = GL_TRIANGLE_FAN;
    // An instance copied from a template may bring draw ranges of its own; emptying the list first
    // leaves the quad's range as the only one.
    instance.mpDrawRanges = nullptr;
    instance.AddDrawRange(&range);
    instance.mpVertexArray = quad;
    instance.mpEffect = effect;
    RenderDevice::FlushRenderTarget();
    const int32_t passes = effect->Begin();
    for (int32_t pass = 0; pass < passes; ++pass) {
        // A negative onlyPass draws every pass. A number at or past the effect's pass count
        // matches none, so Begin and End still run but nothing is drawn.
        if (onlyPass >= 0 && pass != onlyPass)
            continue;
        effect->BeginPass(pass);
        effect->Draw(instance);
        effect->EndPass();
        ForgetCurrentInterfaces();
    }
    effect->End();
    // The range is a local of this function, so the instance must not keep a pointer to it after
    // the return.
    instance.mpDrawRanges = nullptr;
}

// The shared body of the textured quads: the Text effect with the three interfaces.
void DrawTextQuad(K3Texture* texture, const Matrix4& projection, const Vector3& position, const Vector3& scale,
                  const Color& color, int32_t blendKind) {
    if (!texture)
        return;
    Handle<K3EffectBinary> binary = EffectManager::GetEffectBinary(kEffectTypeText, 0);
    K3EffectBinary* effects = binary.Get();
    K3VertexArray* quad = RenderDevice::GetUnitQuad();
    if (!effects || !quad)
        return;

    // The matrices interface holds only a pointer to this camera, so the camera has to stay alive
    // until DrawQuadPasses returns. The same goes for the three interfaces the instance points to.
    Camera camera;
    camera.InitWithProjection(projection);
    K3EffectTexturesInterface textures;
    textures.SetDiffuseTexture(texture);
    // Each UpdateKey comes after the fields of its interface are set, so that the key reflects the
    // values about to be drawn.
    textures.UpdateKey();
    K3EffectMatricesInterface matrices;
    matrices.mpCamera = &camera;
    matrices.SetWorldTransform(position, Quaternion(), scale);
    matrices.UpdateKey();
    K3EffectMaterialInterface material;
    material.mDiffuseColor = color;
    material.UpdateKey();

    K3RenderInst instance;
    instance.mInterfaces[eInterfaceMatrices] = &matrices;
    instance.mInterfaces[eInterfaceMaterial] = &material;
    instance.mInterfaces[eInterfaceTextures] = &textures;
    Set2DQuadState(instance, blendKind);
    // The feature bits come from the interfaces attached above and choose the effect variant, so
    // all of them must be in place before this call. A variant that cannot be had ends the draw
    // quietly.
    const uint32_t features = instance.UpdateInterfaceKeys();
    K3Effect* effect = effects->GetEffect(features);
    if (!effect)
        return;
    DrawQuadPasses(effect, instance, quad, -1);
}

// The rectangle cursors and overlays are placed in: the viewport while letterboxing, else the game
// window's rectangle.
bool GetDrawableRect(bool useViewportRect, Rect& out) {
    // Fails only when there is neither letterboxing nor a game window, and then leaves `out`
    // untouched.
    if (RenderDevice::IsLetterboxing()) {
        out = useViewportRect ? RenderDevice::GetViewportRect() : RenderDevice::GetViewportBounds();
        return true;
    }
    GameWindow* window = GameEngine::GetGameWindow();
    if (!window)
        return false;
    window->GetRect(out);
    return true;
}

// The texture behind a loaded handle with its image, or null.
K3Texture* LoadedTexture(const Handle<K3Texture>& handle) {
    K3Texture* texture = handle.Get();
    return texture && texture->HasTextureData() ? texture : nullptr;
}

// One splash frame of `texture`: drawn into the back-buffer target over the background, copied
// to the screens, presented.
void PresentSplashFrame(K3Texture* texture) {
    // Only a frame opened here is closed here. When BeginFrame answers false the picture is still
    // drawn, copied and presented, and EndFrame is left out.
    const bool ownFrame = RenderDevice::BeginFrame();
    const Color& background = RenderDevice::GetBackgroundColor();
    RenderDevice::SetRenderTarget(K3RenderTarget::GetBackBuffer(), false, true, background.r, background.g,
                                  background.b, background.a);
    RenderDevice::FlushRenderTarget();
    if (RenderDevice::BeginScene(false)) {
        DrawFullscreenTexture(texture, Color{1.0f, 1.0f, 1.0f, 1.0f}, true, false);
        RenderDevice::EndScene();
    }
    RenderDevice::CopyToScreen(1, 2);
    RenderDevice::CopyToScreen(0, 1);
    RenderDevice::Present();
    if (ownFrame)
        RenderDevice::EndFrame();
}

void ShowSplashImage(K3Texture* texture) {
    const double secondsPerTick = GetSecondsPerTick();
    const uint64_t start = AbsoluteClock::GetTicks();
    uint64_t last = start;
    int32_t stalled = 0;
    // Time is measured from the first tick reading, not by counting frames. With a pacer that
    // moves a virtual clock by 0.5 s per call, the frames start at 0, 0.5, 1, 1.5 and 2 s, and the
    // check at 2.5 s ends the loop after five.
    while (double(AbsoluteClock::GetTicks() - start) * secondsPerTick < kSplashSeconds) {
        PresentSplashFrame(texture);
        GameEngine::CheckHardwareExits(false);
        if (gSplashFramePacer)
            gSplashFramePacer();
        const uint64_t now = AbsoluteClock::GetTicks();
        // Counts frames in a row that end on the same tick; any movement of the clock resets it to
        // 0. Without this limit a frozen clock would keep the loop running for ever.
        stalled = now == last ? stalled + 1 : 0;
        last = now;
        if (stalled >= kSplashStalledFrameLimit)
            break;
    }
}

} // namespace

void DrawTexturedQuad(K3Texture* texture, const Vector2& viewSize, const Vector3& position, const Vector3& scale,
                      const Color& color, int32_t blendKind) {
    Matrix4 projection;
    Matrix4::Orthographic(projection, 0.0f, viewSize.x, 0.0f, viewSize.y, 0.0f, 1.0f);
    DrawTextQuad(texture, projection, position, scale, color, blendKind);
}

void DrawDimOverlay(int32_t x, int32_t y, int32_t width, int32_t height) {
    Rect rect;
    if (!GetDrawableRect(false, rect))
        return;
    const int32_t rectWidth = rect.right - rect.left;
    const int32_t rectHeight = rect.bottom - rect.top;
    // Only the position is clamped; width and height stay as given, so the overlay can reach past
    // the window's edge. The std::max calls keep the upper bound from falling below 0, since
    // std::clamp is undefined when its bounds are reversed.
    if (!RenderDevice::IsLetterboxing()) {
        x = std::clamp(x, 0, std::max(rectWidth, 0));
        y = std::clamp(y, 0, std::max(rectHeight, 0));
    }
    static Handle<K3Texture>& sDim = *new Handle<K3Texture>(); // kept for the process, loaded on demand
    // The handle is tested on every call, so a texture that is not loaded is asked for again next
    // time. Until it has image data, LoadedTexture gives null and the overlay is not drawn.
    if (!sDim.IsLoaded())
        sDim = Handle<K3Texture>(String(kDimSelectionTexture));
    // Callers measure y downwards but the quad is placed by its lower-left corner, hence the flip:
    // in a 720-pixel-high area, y = 100 and height = 50 give a bottom edge at 720 - 100 - 50 =
    // 570.
    DrawTexturedQuad(LoadedTexture(sDim), Vector2{float(rectWidth), float(rectHeight)},
                     Vector3{float(x), float(rectHeight - y - height), 0.0f},
                     Vector3{float(width), float(height), 1.0f}, Color{0.0f, 0.0f, 0.0f, 1.0f},
                     RenderDevice::kBlendAlpha);
}

// A 1024x768 viewport gives a = 1.333 / 1.778 = 0.75, so the range is 0.125 to 0.875 and an eighth
// of the picture is cut from each side. A 2560x1080 viewport gives a = 1.333 and a range of about
// -0.167 to 1.167, which leaves empty bands beside the whole picture. A viewport of zero height
// keeps a = 1 and avoids the division.
void GetFullscreenTextureRange(bool keepAspect, float& left, float& right) {
    float a = 1.0f;
    if (keepAspect) {
        const Rect view = RenderDevice::GetViewportRect();
        const int32_t height = view.bottom - view.top;
        if (height != 0)
            a = (float(view.right - view.left) / float(height)) / RenderDevice::kWidescreenAspect;
    }
    left = (1.0f - a) * 0.5f;
    right = left + a;
}

// The quad stays at 0 to 1 on both axes and the projection does the work: the horizontal range
// crops or narrows the picture, and swapping bottom with top turns it upside down.
void DrawFullscreenTexture(K3Texture* texture, const Color& tint, bool keepAspect, bool flipVertical) {
    float left = 0.0f, right = 1.0f;
    GetFullscreenTextureRange(keepAspect, left, right);
    Matrix4 projection;
    Matrix4::Orthographic(projection, left, right, flipVertical ? 1.0f : 0.0f, flipVertical ? 0.0f : 1.0f, 0.0f, 1.0f);
    DrawTextQuad(texture, projection, Vector3{0.0f, 0.0f, 0.0f}, Vector3{1.0f, 1.0f, 1.0f}, tint,
                 RenderDevice::kBlendNormal);
}

bool PresentFullscreenTexture(K3Texture* texture) {
    static int32_t sNesting = 0; // a present that re-enters (through a view callback) draws nothing
    if (!texture || sNesting != 0 || RenderDevice::IsFrameOpen())
        return false;
    // Raised before the frame opens and lowered only after the last copy. Present runs after
    // EndFrame, when the open-frame test alone would no longer stop a nested call.
    ++sNesting;
    const bool opened = RenderDevice::BeginFrame();
    if (opened) {
        // A scene that fails to begin skips only the drawing; the frame is still ended, presented
        // and copied, and the function answers true.
        if (RenderDevice::BeginScene(true)) {
            RenderDevice::RefreshDeviceOrientation();
            RenderDevice::ClearBackBuffer();
            RenderDevice::SetRenderTarget(K3RenderTarget::GetBackBuffer(), false, false);
            DrawFullscreenTexture(texture, Color{1.0f, 1.0f, 1.0f, 1.0f}, true, false);
            RenderDevice::EndScene();
        }
        RenderDevice::EndFrame();
        RenderDevice::Present();
        RenderDevice::CopyToScreen(1, 2);
        RenderDevice::CopyToScreen(0, 1);
    }
    --sNesting;
    return opened;
}

SplashFramePacer SetSplashFramePacer(SplashFramePacer pacer) {
    SplashFramePacer previous = gSplashFramePacer;
    gSplashFramePacer = pacer;
    return previous;
}

void ShowSplashScreens() {
    FileSysBase* fileSystem = FileSysBase::Get();
    if (!fileSystem)
        return;
    ResourceNameSet names;
    fileSystem->GetResourceNames(names, String(kSplashPattern));
    // Blocks the caller until the last image is done: three loadable images take about 7.5
    // seconds. Each handle lives for its loop body and so outlasts the showing of its texture.
    for (const String& name : names) {
        Handle<K3Texture> handle(name);
        if (K3Texture* texture = LoadedTexture(handle))
            ShowSplashImage(texture);
    }
}

void DrawCursors() {
    GameWindow* window = GameEngine::GetGameWindow();
    if (!window || window->IsCursorSuppressed())
        return;
    Rect rect;
    if (GetDrawableRect(true, rect))
        DrawCursorsInRect(rect);
}

void DrawCursorsInRect(const Rect& rect) {
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    // Cursor 0 lends its texture to cursors that have none, whether or not it is visible itself.
    // It may be null, in which case such cursors are skipped.
    Cursor* fallback = Cursor::GetCursor(0);
    for (int32_t i = 0; i < Cursor::GetCursorCount(); ++i) {
        Cursor* cursor = Cursor::GetCursor(i);
        if (!cursor || !cursor->IsVisible())
            continue;
        int64_t x = 0, y = 0;
        cursor->GetDevicePos(x, y);
        // Device positions are 64-bit while the agent lookup takes 32-bit values; clamping first
        // keeps a far-off position from wrapping round to a false one. The lookup uses this
        // position, not the one clamped into the rectangle for drawing.
        const int32_t px = int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
        const int32_t py = int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
        Agent* under = GameWindow::GetAgentAtScreenPos(px, py, true);
        // Runs before the texture check, so a cursor with no picture still rolls over agents. On a
        // change the old agent is left before the new one is entered; moving onto empty space
        // calls RollOff alone.
        if (under != cursor->GetRolloverAgent()) {
            cursor->RollOff();
            if (under)
                cursor->RollOn(under);
        }
        const HandleLock<K3Texture>& own = cursor->GetTexture();
        K3Texture* texture = own.Get();
        if (!texture && fallback)
            texture = fallback->GetTexture().Get();
        if (!texture || !texture->HasTextureData())
            continue;
        // Positions become relative to the rectangle and stop at its edges: with left = 100 and
        // width = 1280, x = 1500 gives 1400, clamped to 1280.
        const int64_t cx = std::clamp<int64_t>(x - rect.left, 0, std::max(width, 0));
        const int64_t cy = std::clamp<int64_t>(y - rect.top, 0, std::max(height, 0));
        const float size = cursor->GetSize();
        float hotX = 0.0f, hotY = 0.0f;
        cursor->GetOffset(hotX, hotY);
        // Subtracting the size puts the cursor's top edge, not its bottom, at the device position.
        // With height 720, cy 100, size 32 and no offset, the quad spans 588 to 620 from the
        // bottom, and 620 is 720 - 100. A positive hotY moves it up.
        DrawTexturedQuad(texture, Vector2{float(width), float(height)},
                         Vector3{float(cx) + hotX, float(height) - float(cy) - size + hotY, 0.0f},
                         Vector3{size, size, 1.0f}, cursor->GetColor(), RenderDevice::kBlendAlpha);
    }
}

void DrawScreenSpaceEffectQuad(const HandleBase& effectHandle, const Camera* camera, int32_t pass,
                               const K3RenderInst* parameters) {
    Handle<K3EffectBinary> binary = Handle<K3EffectBinary>::FromHandleBase(effectHandle);
    K3EffectBinary* effects = binary.Get();
    K3VertexArray* quad = RenderDevice::GetClipSpaceQuad();
    if (!effects || !quad)
        return;
    // Working on a copy keeps the caller's template free of the interface pointers, state and draw
    // range set below, some of which point to locals.
    K3RenderInst instance;
    if (parameters)
        instance = *parameters;
    K3EffectAEScreenSpaceInterface screenSpace;
    screenSpace.UpdateKey();
    instance.mInterfaces[eInterfaceScreenSpace] = &screenSpace;

    // Declared outside the branch below because the matrices interface may point to it until the
    // draw has finished; the same holds for `matrices`.
    Camera identityCamera;
    identityCamera.InitWithProjection(Matrix4());
    K3EffectMatricesInterface matrices;
    if (!instance.mInterfaces[eInterfaceMatrices]) {
        matrices.mpCamera = camera ? const_cast<Camera*>(camera) : &identityCamera;
        matrices.UpdateKey();
        instance.mInterfaces[eInterfaceMatrices] = &matrices;
    }
    const uint32_t features = instance.UpdateInterfaceKeys();
    K3Effect* effect = effects->GetEffect(features);
    if (!effect)
        return;
    // Set after the template is copied, so its blend, cull and depth settings are overridden.
    // Stencil is not part of the shared 2D state and needs its own line, as a template may have it
    // switched on.
    Set2DQuadState(instance, RenderDevice::kBlendNormal);
    K3RenderStateBlock::SetField(instance.mState, K3RenderStateBlock::eRSStencilEnable, 0);
    DrawQuadPasses(effect, instance, quad, pass);
}

// Draws the back buffer's texture over the given screen, turned according to orientationMode. Each
// early return comes before any device state is changed; after that point the target, viewport,
// letterbox permission and sampler state are all put back.
void RenderDevice::CopyToScreen(int32_t screen, int32_t orientationMode) {
    K3RenderTarget* target = K3RenderTarget::GetScreen(screen);
    K3RenderTarget* backBuffer = K3RenderTarget::GetBackBuffer();
    if (!target || !backBuffer)
        return;
    LinearHeap& heap = GetFrameHeap();
    K3RenderInst* instance = RenderInstHeap::NewRenderInst();
    auto* textures = heap.New<K3EffectTexturesInterface>();
    auto* material = heap.New<K3EffectMaterialInterface>();
    auto* matrices = heap.New<K3EffectMatricesInterface>();
    if (!instance || !textures || !material || !matrices)
        return;
    // White: the Text program multiplies the picture by it, so the copy is exact.
    textures->SetDiffuseTexture(&backBuffer->GetTexture());
    textures->UpdateKey();
    material->mDiffuseColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    material->UpdateKey();
    // A local, unlike the heap objects around it, yet both the interface and the bucket pass point
    // to it. The bucket must therefore be executed before this function returns.
    Camera camera;
    camera.InitWithProjection(Matrix4());
    matrices->mpCamera = &camera;
    matrices->mOrientationMode = orientationMode;
    matrices->UpdateKey();
    instance->mInterfaces[eInterfaceTextures] = textures;
    instance->mInterfaces[eInterfaceMaterial] = material;
    instance->mInterfaces[eInterfaceMatrices] = matrices;

    Handle<K3EffectBinary> binary = EffectManager::GetEffectBinary(kEffectTypeText, 0);
    const bool letterboxAllowed = IsLetterboxAllowed();
    SetLetterboxAllowed(false);
    const ViewportRegion viewport = GetViewport();
    // Unturned onto a screen of the picture's own size every pixel centre meets a texel centre:
    // the nearest texel is what filtering gives there, for less work per pixel.
    K3Texture& picture = backBuffer->GetTexture();
    const K3SamplerStateBlock sampler = picture.GetSamplerState();
    // For example, a 1280x720 picture copied with mode 1 to a 1280x720 screen is sampled
    // unfiltered. A turned copy or a 1920x1080 screen keeps filtering, and a sampler already
    // unfiltered needs no switch and no restoring.
    const bool oneToOne =
        orientationMode == 1 && picture.GetGLTexture() != 0 && target->GetWidth() == backBuffer->GetWidth() &&
        target->GetHeight() == backBuffer->GetHeight() && sampler.GetField(K3SamplerStateBlock::eSamplerFiltered) != 0;
    if (oneToOne)
        picture.SetFiltering(false);
    PushRenderTarget();
    {
        // The inner block ends the bucket's life before the previous render target is popped back.
        K3RenderBucket bucket(target, true, nullptr);
        bucket.mbClearColor = false;
        bucket.AddQuadPass(binary, &camera, -1, instance);
        bucket.Execute(true);
    }
    PopRenderTarget();
    // The whole saved block is written back, not just the filter flag, and only after the bucket
    // has executed, so the copy itself is drawn with the switched sampler.
    if (oneToOne)
        picture.SetSamplerState(sampler);
    SetViewport(viewport);
    SetLetterboxAllowed(letterboxAllowed);
}
