// The render device's life cycle: start-up and re-initialisation, shutdown, settings and the
// preference callbacks.
#include "render/RenderDevice.h"

#include "core/Callbacks/FunctionImpl.h"
#include "core/ConsoleGuards.h"
#include "core/Symbol.h"
#include "core/Vector2.h"
#include "engine/GameEngine.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeReflection.h"
#include "render/EffectManager.h"
#include "render/GlApi.h"
#include "render/K3RenderTarget.h"
#include "render/RenderDevice_local.h"
#include "render/PlatformViewServices.h"
#include "render/TargetSlots.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/Handle.h"
#include "scene/Camera.h"

#include <algorithm>

namespace {

const char* const kKeyWindowSize = "Window Size";
const char* const kKeyFullscreenSize = "Fullscreen Size";
const char* const kKeyAntiAliasing = "Fullscreen anti-aliasing quality";
const char* const kKeyBackgroundColor = "Background Color";

using IntCallback = FunctionImpl<void(int), void (*)(int)>;
using ColorCallback = FunctionImpl<void(const Color&), void (*)(const Color&)>;

// Directory location made current at every start (the home location).
constexpr int32_t kStartLocation = 2;

// Stays set once EffectManager::SetQualityLevel has returned true, so a re-initialisation does not
// choose the quality level again; while it returns false, the next Initialize retries.
bool gbQualityLevelSet = false;

// Both keys get the same size, since the window and the full screen are the one main screen. When
// the view cannot give a size, the stored preferences are left as they were.
void WriteScreenSize(PropertySet& prefs) {
    float width = 0.0f, height = 0.0f;
    if (!PlatformViewServices::Get().GetMainScreenSize(width, height))
        return;
    const Vector2 size{width, height};
    prefs.SetKeyValue(Symbol(kKeyWindowSize), size);
    prefs.SetKeyValue(Symbol(kKeyFullscreenSize), size);
}

void ReadRendererFlags(RenderDeviceState& state, PropertySet& settings) {
    settings.GetKeyValue(Symbol("Forced Alpha Enables Z Writes"), state.mbForcedAlphaEnablesZWrites);
    settings.GetKeyValue(Symbol("Legacy Light Limits"), state.mbLegacyLightLimits);
    settings.GetKeyValue(Symbol("Automatic Alpha Sort"), state.mbAutomaticAlphaSort);
    settings.GetKeyValue(Symbol("Extended Specular"), state.mbExtendedSpecular);
}

// The anti-aliasing callback is added after the callbacks have run once, so it never fires during
// the start; removing first keeps a re-initialisation from adding a second copy.
void RegisterPreferenceCallbacks(PropertySet& prefs) {
    // These two stack objects are never added to the set; they only describe what to remove. The
    // registered ones are separate heap objects made below.
    const IntCallback antiAliasing(&RenderDevice::OnAntiAliasingQualityChanged);
    const ColorCallback background(&RenderDevice::OnBackgroundColorChanged);
    // Loops until the removal reports nothing left, so even several registered copies are gone
    // before the new one is added.
    while (prefs.RemoveKeyCallback(Symbol(kKeyAntiAliasing), &antiAliasing)) {
    }
    while (prefs.RemoveKeyCallback(Symbol(kKeyBackgroundColor), &background)) {
    }
    prefs.AddKeyCallback(Symbol(kKeyBackgroundColor), new ColorCallback(&RenderDevice::OnBackgroundColorChanged));
    // Runs after the background callback is registered, so that the stored colour reaches
    // mBackgroundColor during the start.
    prefs.CallAllCallbacks(nullptr);
    prefs.AddKeyCallback(Symbol(kKeyAntiAliasing), new IntCallback(&RenderDevice::OnAntiAliasingQualityChanged));
}

// Off-screen mode is tested first and wins whatever the context: 80 MiB there, otherwise 50 MiB on
// ES 2 and 22 MiB on ES 1.1.
int32_t ChooseTextureBudget(bool es2) {
    if (PlatformViewServices::Get().IsOffscreenRenderMode())
        return RenderDevice::kBudgetOffscreen;
    return es2 ? RenderDevice::kBudgetES2 : RenderDevice::kBudgetES1;
}

// A field set to all ones here drops out of SetRenderState's comparison (difference & ~mask). On
// ES 2, for example, a block that differs from the current one only in its alpha reference leaves
// zero and causes no GL call.
K3RenderStateBlock BuildIgnoreMask(bool es2) {
    K3RenderStateBlock mask = K3RenderStateBlock::GetAllZero();
    if (es2) {
        // Alpha testing is the effects' work on ES 2.
        K3RenderStateBlock::SetFieldAll(mask, K3RenderStateBlock::eRSAlphaFunc);
        K3RenderStateBlock::SetFieldAll(mask, K3RenderStateBlock::eRSAlphaRef);
    } else {
        // ES 1.1 has no separate alpha blending.
        K3RenderStateBlock::SetFieldAll(mask, K3RenderStateBlock::eRSSeparateAlphaBlendEnable);
        K3RenderStateBlock::SetFieldAll(mask, K3RenderStateBlock::eRSBlendOpAlpha);
        K3RenderStateBlock::SetFieldAll(mask, K3RenderStateBlock::eRSSrcBlendAlpha);
        K3RenderStateBlock::SetFieldAll(mask, K3RenderStateBlock::eRSDestBlendAlpha);
    }
    return mask;
}

} // namespace

RenderDeviceState& GetRenderDeviceState() {
    // Never destroyed: the device outlives every static that might still draw or release at exit.
    static RenderDeviceState* sState = new RenderDeviceState();
    return *sState;
}

// Serves both the first start and later re-initialisations, so each step must cope with state left
// by an earlier run. mbInitialized is false throughout and becomes true only at the end.
bool RenderDevice::Initialize(void* platform) {
    RenderDeviceState& state = GetRenderDeviceState();
    state.mbInitialized = false;
    PropertySet* prefs = GameEngine::GetPreferencesSet();
    if (prefs)
        WriteScreenSize(*prefs);
    Handle<PropertySet> settings("rendering_system.prop");
    // Without the property set the four flags keep the values they already had.
    if (PropertySet* set = settings.Get())
        ReadRendererFlags(state, *set);

    sIgnoreMask = K3RenderStateBlock::GetAllZero();
    state.m2DState = K3RenderStateBlock::GetDefault();
    // The 2D state is also what the clears run with, and glClear obeys the write masks. Colour
    // (15, all four channels), depth and all eight stencil bits must therefore be writable, or a
    // clear would leave old contents behind.
    K3RenderStateBlock::SetField(state.m2DState, K3RenderStateBlock::eRSColorWriteMask, 15);
    K3RenderStateBlock::SetField(state.m2DState, K3RenderStateBlock::eRSZWriteEnable, 1);
    K3RenderStateBlock::SetField(state.m2DState, K3RenderStateBlock::eRSStencilWriteMask, 255);
    if (platform)
        state.mpPlatform = platform;
    if (EffectManager::GetImpl())
        K3RenderTarget::ResetPool();

    PlatformViewServices& view = PlatformViewServices::Get();
    // Read before the budget, the ignore mask and the first SetRenderState, which all depend on
    // the kind of context.
    state.mbGLES2 = view.IsGLES2Context();
    state.mTextureMemoryBudget = ChooseTextureBudget(state.mbGLES2);
    view.GetBackBufferSize(state.mBackBufferWidth, state.mBackBufferHeight);
    ConsoleReport(kConsoleLevelInfo, nullptr, "iOS Screen Size (%d, %d)", state.mBackBufferWidth,
                  state.mBackBufferHeight);
    state.mDefaultFramebuffer = view.GetDefaultFramebuffer();
    sIgnoreMask = BuildIgnoreMask(state.mbGLES2);

    if (prefs)
        RegisterPreferenceCallbacks(*prefs);
    BuildEffectTable();
    if (!gbQualityLevelSet)
        gbQualityLevelSet = EffectManager::SetQualityLevel();
    InitStaticResources();

    // An enabled scissor test would also clip glClear, so whole-target clears rely on it being
    // off.
    GL::Disable(GL_SCISSOR_TEST);
    GL::CullFace(GL_BACK);
    // Sets the cached block to all ones, so the default block on the next line is issued in full.
    // Without this, a cached block equal to the default would make SetRenderState return early,
    // whatever GL really holds.
    ForceRenderState();
    SetRenderState(K3RenderStateBlock::GetDefault());

    if (FileSysBase* files = FileSysBase::Get())
        files->SetCurrentLocation(kStartLocation);
    Camera::InvalidateAllProjections();

    ViewportRegion viewport = ViewportRegion::Make(0, 0, state.mBackBufferWidth, state.mBackBufferHeight, 0.0f, 1.0f);
    if (state.mbLetterboxing) {
        // Overwrites only the position and size; the depth range stays 0 to 1.
        ComputeLetterboxRect(state.mBackBufferWidth, state.mBackBufferHeight, viewport.mX, viewport.mY, viewport.mWidth,
                             viewport.mHeight);
    }
    SetViewport(viewport);

    // The result is not needed here: the call creates the back-buffer-sized depth buffer up front,
    // and later requests for that size share it.
    GetDepthBufferForSize(state.mBackBufferWidth, state.mBackBufferHeight);
    // Zero means no frame buffer yet. A re-initialisation keeps the existing name, as generating
    // another would leak the first.
    if (state.mOffscreenFramebuffer == 0)
        GL::GenFramebuffers(1, &state.mOffscreenFramebuffer);
    // Left set, the flag would make every ReleaseIdleResources call initialise the device again.
    state.mbReinitializeRequested = false;
    state.mbInitialized = true;
    // Otherwise the next whole clear could be skipped on the strength of what the buffers held
    // before this start.
    ForgetKnownClear();
    return true;
}

bool RenderDevice::Shutdown() {
    RenderDeviceState& state = GetRenderDeviceState();
    state.mbInitialized = false;
    ReleaseStaticResources();
    GL::BindFramebuffer(GL_FRAMEBUFFER, 0);
    // The binding has just changed, so the record of what the bound buffers hold no longer
    // applies.
    ForgetKnownClear();
    if (state.mOffscreenFramebuffer != 0)
        GL::DeleteFramebuffers(1, &state.mOffscreenFramebuffer);
    // Zero makes a later Initialize generate a new frame buffer instead of using the deleted name.
    state.mOffscreenFramebuffer = 0;
    ReleaseDepthBuffers();
    if (EffectManager::GetImpl())
        EffectManager::Shutdown();
    TargetSlots::ReleaseAll();
    return true;
}

// The preference callback only raises the flag; the costly restart happens here, outside the
// callback, with the platform pointer kept from before.
void RenderDevice::ReleaseIdleResources() {
    RenderDeviceState& state = GetRenderDeviceState();
    if (state.mbReinitializeRequested)
        Initialize(state.mpPlatform);
}

bool RenderDevice::IsInitialized() { return GetRenderDeviceState().mbInitialized; }
bool RenderDevice::IsReinitializeRequested() { return GetRenderDeviceState().mbReinitializeRequested; }

void RenderDevice::OnAntiAliasingQualityChanged(int value) {
    // Values below -1 are stored as -1: -5 becomes -1, while 0 or 4 is stored unchanged.
    if (PropertySet* prefs = GameEngine::GetPreferencesSet())
        prefs->SetKeyValue(Symbol(kKeyAntiAliasing), std::max(value, -1));
    GetRenderDeviceState().mbReinitializeRequested = true;
}

// Alpha is not copied, so mBackgroundColor keeps its own whatever the preference carries.
void RenderDevice::OnBackgroundColorChanged(const Color& color) {
    Color& background = GetRenderDeviceState().mBackgroundColor;
    background.r = color.r;
    background.g = color.g;
    background.b = color.b;
}

// The reference is to the shared state, so a later preference change shows through it.
const Color& RenderDevice::GetBackgroundColor() { return GetRenderDeviceState().mBackgroundColor; }

// These four return the copies taken by ReadRendererFlags, so an edit to the property set shows
// only after the next Initialize.
bool RenderDevice::GetForcedAlphaEnablesZWrites() { return GetRenderDeviceState().mbForcedAlphaEnablesZWrites; }
bool RenderDevice::GetLegacyLightLimits() { return GetRenderDeviceState().mbLegacyLightLimits; }
bool RenderDevice::GetAutomaticAlphaSort() { return GetRenderDeviceState().mbAutomaticAlphaSort; }
bool RenderDevice::GetExtendedSpecular() { return GetRenderDeviceState().mbExtendedSpecular; }

int32_t RenderDevice::GetTextureMemoryBudget() { return GetRenderDeviceState().mTextureMemoryBudget; }
bool RenderDevice::IsGLES2() { return GetRenderDeviceState().mbGLES2; }
uint32_t RenderDevice::GetDefaultFramebuffer() { return GetRenderDeviceState().mDefaultFramebuffer; }
// Zero after Shutdown, until Initialize generates a new one.
uint32_t RenderDevice::GetOffscreenFramebuffer() { return GetRenderDeviceState().mOffscreenFramebuffer; }
