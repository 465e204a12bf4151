// The viewport record, the orientation-aware screen queries and the letterbox computation.
#include "core/FloatToInt.h"
#include "render/GlApi.h"
#include "render/RenderDevice.h"
#include "render/RenderDevice_local.h"
#include "render/PlatformViewServices.h"

#include <utility>

namespace {

// Orientations 1 and 3 turn the back buffer by a quarter.
bool IsQuarterTurn(int32_t orientation) { return orientation == 1 || orientation == 3; }

} // namespace

void ViewportRegion::Set(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth, float maxDepth) {
    mWidth = width;
    mHeight = height;
    mX = x;
    mY = y;
    mMinDepth = minDepth;
    mMaxDepth = maxDepth;
    mReserved[0] = mReserved[1] = 0;
}

// Leaves out the reserved words. Depths are compared exactly, so the smallest difference counts as
// a new viewport.
bool ViewportRegion::Equals(const ViewportRegion& other) const {
    return mWidth == other.mWidth && mHeight == other.mHeight && mX == other.mX && mY == other.mY &&
           mMinDepth == other.mMinDepth && mMaxDepth == other.mMaxDepth;
}

// Sends to GL only when the region differs from the stored one. Code that sets the GL viewport
// directly would leave this record stale, and a later call could then be skipped wrongly.
void RenderDevice::SetViewport(const ViewportRegion& region) {
    ViewportRegion& current = GetRenderDeviceState().mViewport;
    if (region.Equals(current))
        return;
    current = region;
    GL::Viewport(region.mX, region.mY, region.mWidth, region.mHeight);
    GL::Scissor(region.mX, region.mY, region.mWidth, region.mHeight);
    // Far first: depth is stored reversed.
    GL::DepthRangef(region.mMaxDepth, region.mMinDepth);
}

ViewportRegion RenderDevice::GetViewport() { return GetRenderDeviceState().mViewport; }

Rect RenderDevice::GetViewportBounds() {
    const ViewportRegion& v = GetRenderDeviceState().mViewport;
    return Rect{v.mX, v.mY, v.mX + v.mWidth, v.mY + v.mHeight};
}

Rect RenderDevice::GetViewportRect() {
    const RenderDeviceState& state = GetRenderDeviceState();
    const ViewportRegion& v = state.mViewport;
    // Swaps the axes and measures the new second axis from the far edge. With a back buffer 1000
    // wide and a viewport at (100, 50) of 300 by 200, the result runs from (50, 600) to (250,
    // 900).
    if (IsQuarterTurn(state.mRenderOrientation)) {
        const int32_t width = state.mBackBufferWidth;
        return Rect{v.mY, width - v.mX - v.mWidth, v.mY + v.mHeight, width - v.mX};
    }
    return Rect{v.mX, v.mY, v.mX + v.mWidth, v.mY + v.mHeight};
}

Rect RenderDevice::GetScreenRect() {
    const RenderDeviceState& state = GetRenderDeviceState();
    if (IsQuarterTurn(state.mRenderOrientation))
        return Rect{0, 0, state.mBackBufferHeight, state.mBackBufferWidth};
    return Rect{0, 0, state.mBackBufferWidth, state.mBackBufferHeight};
}

void RenderDevice::GetWindowSize(int32_t& width, int32_t& height) {
    const RenderDeviceState& state = GetRenderDeviceState();
    width = state.mBackBufferWidth;
    height = state.mBackBufferHeight;
}

void RenderDevice::SetFullViewport() {
    const RenderDeviceState& state = GetRenderDeviceState();
    SetViewport(ViewportRegion::Make(0, 0, state.mBackBufferWidth, state.mBackBufferHeight, 0.0f, 1.0f));
}

// While letterboxing is on this is the fixed aspect, whatever the back buffer's shape. A back
// buffer of zero height gives 0, which ComputeLetterboxRect treats as no usable aspect.
float RenderDevice::GetAspectRatio() {
    const RenderDeviceState& state = GetRenderDeviceState();
    if (state.mbLetterboxing)
        return state.mFixedAspect;
    if (state.mBackBufferHeight == 0)
        return 0.0f;
    return float(uint32_t(state.mBackBufferWidth)) / float(uint32_t(state.mBackBufferHeight));
}

// The real shape of the back buffer, regardless of letterboxing.
float RenderDevice::GetBackBufferAspect() {
    const RenderDeviceState& state = GetRenderDeviceState();
    if (state.mBackBufferHeight == 0)
        return 0.0f;
    return float(state.mBackBufferWidth) / float(state.mBackBufferHeight);
}

void RenderDevice::SetAspectRatio(float aspect) { GetRenderDeviceState().mFixedAspect = aspect; }

// The largest centred rectangle of the aspect ratio, in single precision. An empty size or an aspect
// that is not a positive number leaves the whole size (the division would give no rectangle).
void RenderDevice::ComputeLetterboxRect(int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    // The fit is done in turned axes and swapped back at the end. With aspect 2, 400 by 1000
    // turned is fitted as 1000 by 400, giving width 800 at x 100; after the swap that is 400 by
    // 800 at (0, 100).
    const bool turned = IsQuarterTurn(GetRenderDeviceState().mRenderOrientation);
    const int32_t outerW = turned ? height : width;
    const int32_t outerH = turned ? width : height;
    const float aspect = GetAspectRatio();
    x = y = 0;
    w = outerW;
    h = outerH;
    if (outerW > 0 && outerH > 0 && aspect > 0.0f) {
        // Too wide for the aspect: keep the height and put bars at the sides. Otherwise the width
        // is kept: 1000 by 800 at aspect 2 gives height 500 at y 150.
        if (float(outerW) / float(outerH) > aspect) {
            w = SaturatingTruncToInt32(aspect * float(outerH));
            x = (outerW - w) / 2;
        } else {
            const float inverse = 1.0f / aspect;
            h = SaturatingTruncToInt32(inverse * float(outerW));
            y = (outerH - h) / 2;
        }
    }
    if (turned) {
        std::swap(x, y);
        std::swap(w, h);
    }
}

void RenderDevice::GetLetterboxViewport(int32_t width, int32_t height, ViewportRegion& region) {
    const RenderDeviceState& state = GetRenderDeviceState();
    // The whole size is written first because the letterbox step replaces only position and size,
    // and only when both flags are on; the depth range of 0..1 comes from here.
    region.Set(0, 0, width, height, 0.0f, 1.0f);
    if (state.mbLetterboxing && state.mbLetterboxAllowed)
        ComputeLetterboxRect(width, height, region.mX, region.mY, region.mWidth, region.mHeight);
}

bool RenderDevice::IsLetterboxing() { return GetRenderDeviceState().mbLetterboxing; }
// Only stores the flag. The current viewport stays as it is until someone computes and sets a new
// one; the same goes for the allowed flag and the orientation.
void RenderDevice::SetLetterboxing(bool on) { GetRenderDeviceState().mbLetterboxing = on; }
bool RenderDevice::IsLetterboxAllowed() { return GetRenderDeviceState().mbLetterboxAllowed; }
void RenderDevice::SetLetterboxAllowed(bool allowed) { GetRenderDeviceState().mbLetterboxAllowed = allowed; }
int32_t RenderDevice::GetRenderOrientation() { return GetRenderDeviceState().mRenderOrientation; }
void RenderDevice::SetRenderOrientation(int32_t orientation) {
    GetRenderDeviceState().mRenderOrientation = orientation;
}

void RenderDevice::RefreshDeviceOrientation() {
    PlatformViewServices::Get().UpdateDeviceOrientation();
    // Orientation 0 is not a quarter turn, so after this the screen queries report the back buffer
    // unswapped until SetRenderOrientation says otherwise.
    GetRenderDeviceState().mRenderOrientation = 0;
}
