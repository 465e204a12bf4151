/*
 * Hands out render targets of two sorts: pooled textures, matched by size and kind, and the fixed
 * back buffer and screens, created on first request. All of them enter gTargets on construction. A
 * pooled target cycles between GetPooled and Release through its in-use flag and keeps its texture
 * in between; ResetPool destroys everything, z-buffers included.
 */
#include "render/K3RenderTarget.h"

#include "core/ConsoleGuards.h"
#include "core/LinkedList.h"
#include "render/K3SamplerStateBlock.h"
#include "render/K3ZBuffer.h"
#include "render/RenderDevice.h"
#include "render/PlatformViewServices.h"
#include "render/TargetSlots.h"
#include "meta/resource/EngineServices.h"
#include "meta/resource/ObjectCache.h"

namespace {

LinkedList<K3RenderTarget, 0> gTargets;
K3RenderTarget* gpBackBuffer = nullptr;
K3RenderTarget* gpScreens[K3RenderTarget::kScreenCount] = {};

// The sampler word of a render texture of that kind: clamped, then the kind's own fields. The
// mode and flag fields are stored only.
K3SamplerStateBlock SamplerForKind(int32_t kind) {
    K3SamplerStateBlock sampler;
    sampler.SetField(K3SamplerStateBlock::eSamplerWrapU, 0);
    sampler.SetField(K3SamplerStateBlock::eSamplerWrapV, 0);
    switch (kind) {
    case 1:
        sampler.SetField(K3SamplerStateBlock::eSamplerFlag, 1);
        break;
    case 2:
        // Kind 2 is kind 3 with the filtered field cleared, hence the fallthrough; the wrap fields
        // written there replace the zeros set above.
        sampler.SetField(K3SamplerStateBlock::eSamplerFiltered, 0);
        [[fallthrough]];
    case 3:
        sampler.SetField(K3SamplerStateBlock::eSamplerWrapU, 2);
        sampler.SetField(K3SamplerStateBlock::eSamplerWrapV, 2);
        sampler.SetField(K3SamplerStateBlock::eSamplerMode, 1);
        break;
    default:
        break;
    }
    return sampler;
}

// The fixed targets' sampler: clamped with the flag field set.
K3SamplerStateBlock FixedTargetSampler() { return SamplerForKind(1); }

} // namespace

K3RenderTarget::K3RenderTarget() { gTargets.PushBack(this); }

K3RenderTarget::~K3RenderTarget() {
    // ResetPool unlinks a target before deleting it, so it may already be out of the list here.
    if (gTargets.Contains(this))
        gTargets.Remove(this);
    // Clearing the fixed pointers lets GetBackBuffer and GetScreen make a new target instead of
    // returning a deleted one.
    if (gpBackBuffer == this)
        gpBackBuffer = nullptr;
    for (K3RenderTarget*& screen : gpScreens) {
        if (screen == this)
            screen = nullptr;
    }
    RenderDevice::ForgetRenderTarget(this);
    TargetSlots::ForgetTarget(this);
}

void K3RenderTarget::Take() {
    mbInUse = true;
    mAcquiredFrame = EngineServices::Get().GetFrameNumber();
}

K3RenderTarget* K3RenderTarget::GetPooled(int32_t width, int32_t height, int32_t kind) {
    // The back buffer and screens share the list under kKindFramebuffer, so refusing that kind
    // keeps the search below from handing one out.
    QV_GUARD_CAT(kind > kKindFramebuffer && kind <= kMaxKind, nullptr, kConsoleLevelError, kConsoleCategoryRender,
                 "render target %d x %d: kind %d is not a pooled kind", width, height, kind);
    for (K3RenderTarget* target = gTargets.GetFirst(); target; target = gTargets.GetNext(target)) {
        // Only an exact size matches; a larger free target is not used for a smaller request.
        if (!target->mbInUse && target->mKind == kind && target->GetWidth() == width && target->GetHeight() == height) {
            target->Take();
            return target;
        }
    }
    K3RenderTarget* target = new K3RenderTarget();
    if (!target->CreateRenderTexture(width, height, kind)) {
        // The constructor has already linked the target; deleting it takes it out of the list
        // again.
        delete target;
        return nullptr;
    }
    target->Take();
    return target;
}

bool K3RenderTarget::CreateRenderTexture(int32_t width, int32_t height, int32_t kind) {
    // Memory is reclaimed ahead of the allocation, not as a retry after a failure.
    if (ObjectCache* cache = ObjectCache::Get())
        cache->ReclaimMemory();
    mTexture.SetSamplerState(SamplerForKind(kind));
    // GL uses 0 for no texture, so a zero name counts as failure even when creation reports
    // success.
    if (!mTexture.CreateRenderTexture(width, height) || mTexture.GetGLTexture() == 0) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "render target %d x %d: no texture", width, height);
        mTexture.ReleaseTextureData();
        return false;
    }
    mKind = kind;
    return true;
}

// The target stays in the list for the next matching GetPooled. A second release in a row returns
// false.
bool K3RenderTarget::Release() {
    const bool wasInUse = mbInUse;
    mbInUse = false;
    return wasInUse;
}

K3RenderTarget* K3RenderTarget::GetBackBuffer() {
    if (!gpBackBuffer) {
        K3RenderTarget* target = new K3RenderTarget();
        target->mTexture.AttachBackBuffer();
        target->mTexture.SetSamplerState(FixedTargetSampler());
        // Read once, at creation; GetScreen instead asks for its framebuffer on each call.
        target->mFramebuffer = PlatformViewServices::Get().GetDefaultFramebuffer();
        target->mKind = kKindFramebuffer;
        gpBackBuffer = target;
    }
    return gpBackBuffer;
}

K3RenderTarget* K3RenderTarget::GetScreen(int32_t screen) {
    if (screen < 0 || screen >= kScreenCount)
        return nullptr;
    // A reference to the slot, so the assignment below also stores the new target in gpScreens.
    K3RenderTarget*& target = gpScreens[screen];
    if (!target) {
        target = new K3RenderTarget();
        target->mTexture.AttachScreenSurface(screen);
        target->mTexture.SetSamplerState(FixedTargetSampler());
        target->mKind = kKindFramebuffer;
    }
    target->mFramebuffer = PlatformViewServices::Get().GetViewFramebuffer(screen);
    // Without a view framebuffer the caller gets null, but the target stays in its slot and is
    // used again once there is one.
    if (target->mFramebuffer == 0)
        return nullptr;
    target->mTexture.UpdateScreenSize(screen);
    return target;
}

bool K3RenderTarget::AllFree() {
    for (K3RenderTarget* target = gTargets.GetFirst(); target; target = gTargets.GetNext(target)) {
        if (target->mbInUse)
            return false;
    }
    return K3ZBuffer::NoneInUse();
}

void K3RenderTarget::ResetPool() {
    // Takes the head each time, because stepping on from a deleted target would read freed memory.
    // Targets in use are deleted too, so pointers still held by callers dangle; AllFree tells
    // beforehand whether there are such targets.
    while (K3RenderTarget* target = gTargets.GetFirst()) {
        gTargets.Remove(target);
        delete target;
    }
    K3ZBuffer::DestroyPool();
    gpBackBuffer = nullptr;
    for (K3RenderTarget*& screen : gpScreens)
        screen = nullptr;
}

int32_t K3RenderTarget::GetTargetCount() { return gTargets.GetCount(); }
K3RenderTarget* K3RenderTarget::GetFirstTarget() { return gTargets.GetFirst(); }
K3RenderTarget* K3RenderTarget::GetNextTarget(K3RenderTarget* target) {
    return target ? gTargets.GetNext(target) : nullptr;
}
