/*
 * Holds in one record the settings that the render-state, target and viewport code share, reached
 * through GetRenderDeviceState(). The viewport code caches the last region here and derives its
 * screen and letterbox rectangles from the size, orientation and aspect fields. The state code
 * reads the API flag, and clears apply the 2D state first. The chosen targets and their pending
 * clears are kept elsewhere.
 */
#pragma once
// The render device's state, shared by its source files only.
#include "core/Color.h"
#include "meta/RegisteredTypes.h"
#include "render/K3RenderStateBlock.h"
#include "render/RenderDevice.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class K3Texture;
class K3VertexArray;
class K3VertexBuffer;

struct RenderDeviceState {
    bool mbInitialized = false;
    bool mbReinitializeRequested = false;
    void* mpPlatform = nullptr;
    int32_t mBackBufferWidth = 0;
    int32_t mBackBufferHeight = 0;
    uint32_t mDefaultFramebuffer = 0;
    uint32_t mOffscreenFramebuffer = 0;
    int32_t mTextureMemoryBudget = 0;
    // Selects separate alpha blending and turns off the fixed-function alpha test calls.
    bool mbGLES2 = false;
    Color mBackgroundColor{0.0f, 0.0f, 0.0f, 0.0f};
    bool mbFrameOpen = false;
    bool mbSceneOpen = false;
    bool mbRenderTargetDirty = false;
    // Starts as a quarter turn, so until it is changed the screen rectangle has width and height
    // swapped.
    int32_t mRenderOrientation = 1;
    bool mbLetterboxing = true;
    float mFixedAspect = RenderDevice::kDefaultAspect;
    // GetLetterboxViewport needs this as well as mbLetterboxing; GetAspectRatio looks at
    // mbLetterboxing alone.
    bool mbLetterboxAllowed = true;
    float mGamma = 0.5f;
    int32_t mQualityLevel = 0;
    // Empty, with a zero depth range, so the first real viewport differs and is sent to GL.
    ViewportRegion mViewport = ViewportRegion::Make(0, 0, 0, 0, 0.0f, 0.0f);
    K3RenderStateBlock m2DState;

    bool mbForcedAlphaEnablesZWrites = false;
    bool mbLegacyLightLimits = true;
    bool mbAutomaticAlphaSort = false;
    bool mbExtendedSpecular = false;

    // Static resources, owned.
    K3Texture* mpWhiteTexture = nullptr;
    K3Texture* mpGreyTexture = nullptr;
    K3Texture* mpDirectionRamp = nullptr;
    K3Texture* mpDiffuseEnvMap = nullptr;
    K3Texture* mpBumpLightmapEnvMap = nullptr;
    K3Texture* mpLuminanceRamp = nullptr;
    K3Texture* mpSpotLightTexture = nullptr;
    K3Texture* mpToonTextures[RenderDevice::kMaxToonBands + 1] = {};
    K3VertexBuffer* mpDefaultColorStream = nullptr;
    K3VertexBuffer* mpUnitQuadPositions = nullptr;
    K3VertexBuffer* mpUnitQuadUVs = nullptr;
    K3VertexBuffer* mpClipQuadPositions = nullptr;
    K3VertexBuffer* mpClipQuadUVs = nullptr;
    K3VertexArray* mpUnitQuad = nullptr;
    K3VertexArray* mpClipQuad = nullptr;
    Handle<K3Texture> mhMlaaLookup;
};

RenderDeviceState& GetRenderDeviceState();
// Releases the quad geometry (both arrays and their four buffers).
void ReleaseRenderDeviceQuadGeometry();
