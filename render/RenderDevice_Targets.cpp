// Deferred render-target binding, the target and depth stacks, the clears and the device's
// per-size depth buffers.
//
// State: the chosen target and depth buffer, the pending clear bits with their colour, and the
// binding-dirty flag (RenderDevice_local.h) that FlushRenderTarget honours. Invariant: no field
// or stack entry names a destroyed target or depth buffer (their destructors call Forget*).
#include "core/LinearHeap.h"
#include "render/Draw2D.h"
#include "render/GlApi.h"
#include "render/K3RenderTarget.h"
#include "render/K3ZBuffer.h"
#include "render/RenderDevice.h"
#include "render/RenderDevice_local.h"
#include "meta/resource/HandleBase.h"
#include "scene/SceneRenderInterfaces.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Depth and stencil are pended, flushed and cleared as one unit throughout.
constexpr uint32_t kClearDepthStencil = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

struct TargetState {
    K3RenderTarget* mpTarget = nullptr;
    // Null means no explicit choice: binding a render texture then uses the device's own buffer of
    // the target's size.
    K3ZBuffer* mpDepthBuffer = nullptr;
    // Clear bits requested with a target or depth buffer but not yet issued; FlushRenderTarget
    // runs them right after the bind. The colour below matters only while the colour bit is set.
    uint32_t mPendingClear = 0;
    Color mPendingColor{0.0f, 0.0f, 0.0f, 0.0f};
    // Not owned. An entry turns null when its target is destroyed while stacked.
    std::vector<K3RenderTarget*> mTargetStack;
    std::vector<K3ZBuffer*> mDepthStack;
    // The device's depth buffers, one per size, owned; never in the depth-buffer pool.
    std::vector<K3ZBuffer*> mDepthBuffers;
    bool mbGammaCorrect = false;
    RenderDevice::DrawRecorder mpRecorder = nullptr;
    void* mpRecorderUser = nullptr;
};

// What is bound, as the device's last bind named it, and what its last whole clears left (a plain
// static: nothing on the heap for it).
struct KnownClear {
    // Framebuffer, colour texture and depth renderbuffer names, in that order. mKnown holds the
    // same three as they were at the last ClearBound; while the two differ, nothing is known about
    // the bound contents.
    uint32_t mBound[3] = {0, 0, 0};
    uint32_t mKnown[3] = {0, 0, 0};
    Color mColor{0.0f, 0.0f, 0.0f, 0.0f};
};
KnownClear gKnownClear;

TargetState& Targets() {
    // Never destroyed: targets and depth buffers may die late and still tell the device.
    static TargetState* sState = new TargetState();
    return *sState;
}

void Record(const RenderDevice::DrawRecord& record) {
    if (Targets().mpRecorder)
        Targets().mpRecorder(record, Targets().mpRecorderUser);
}

Color ClearColorOf(bool useBackground, float r, float g, float b, float a) {
    return useBackground ? RenderDevice::GetBackgroundColor() : Color{r, g, b, a};
}

// Binds the current target; a render texture goes through the off-screen frame buffer.
void BindCurrentTarget(TargetState& state) {
    K3RenderTarget* target = state.mpTarget;
    // A target that is not a texture brings its own framebuffer, so nothing is attached to it and
    // a chosen depth buffer has no effect here.
    if (!target->IsRenderTexture()) {
        GL::BindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
        RenderDevice::NoteBoundBuffers(target->GetFramebuffer(), 0, 0);
        return;
    }
    GL::BindFramebuffer(GL_FRAMEBUFFER, RenderDevice::GetOffscreenFramebuffer());
    GL::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->GetGLTexture(), 0);
    K3ZBuffer* depth = state.mpDepthBuffer;
    // The fallback may itself be null, for an empty size or a failed creation. Name 0 then
    // detaches whatever depth buffer the shared off-screen framebuffer had from its previous
    // target.
    if (!depth)
        depth = RenderDevice::GetDepthBufferForSize(target->GetWidth(), target->GetHeight());
    const uint32_t depthName = depth ? depth->GetRenderBuffer() : 0;
    GL::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthName);
    RenderDevice::NoteBoundBuffers(RenderDevice::GetOffscreenFramebuffer(), target->GetGLTexture(), depthName);
}

// The pending clear over the whole target, the caller's viewport kept.
void RunPendingClear(TargetState& state) {
    // glClear ignores the viewport, but SetViewport moves the scissor box as well, which would
    // bound the clear if the scissor test were on.
    const ViewportRegion kept = RenderDevice::GetViewport();
    RenderDevice::SetViewport(ViewportRegion::Make(0, 0, state.mpTarget->GetWidth(), state.mpTarget->GetHeight(),
                                                   kept.mMinDepth, kept.mMaxDepth));
    // glClear obeys the colour, depth and stencil write masks, so a state that had one of them off
    // would leave that part uncleared.
    RenderDevice::SetRenderState(RenderDevice::Get2DState());
    // Uses ClearBound rather than the public clears: those call FlushRenderTarget, which would be
    // re-entered here while the binding still counts as dirty.
    RenderDevice::ClearBound(state.mPendingClear, state.mPendingColor);
    RenderDevice::SetViewport(kept);
    state.mPendingClear = 0;
}

} // namespace

// Only records the choice; the framebuffer bind waits for FlushRenderTarget, so several switches
// without a draw between them can cost one bind. Passing the current target returns at once, and
// its depth reset and clear requests are then ignored.
K3RenderTarget* RenderDevice::SetRenderTarget(K3RenderTarget* target, bool resetDepth, bool clear, float r, float g,
                                              float b, float a) {
    TargetState& state = Targets();
    if (state.mpTarget == target)
        return target;
    // A colour clear still pending belongs to the outgoing target. It has to run before mpTarget
    // changes, or it would land on the new one.
    if (state.mPendingClear & GL_COLOR_BUFFER_BIT)
        FlushRenderTarget();
    state.mpTarget = target;
    if (resetDepth)
        state.mpDepthBuffer = nullptr;
    if (target) {
        if (clear) {
            state.mPendingClear |= GL_COLOR_BUFFER_BIT;
            state.mPendingColor = Color{r, g, b, a};
        }
        // The viewport becomes the whole new target, keeping only the depth range. A caller that
        // wants a smaller region must set it after this call.
        const ViewportRegion current = GetViewport();
        SetViewport(
            ViewportRegion::Make(0, 0, target->GetWidth(), target->GetHeight(), current.mMinDepth, current.mMaxDepth));
    }
    SetRenderTargetBindingDirty(true);
    return target;
}

K3RenderTarget* RenderDevice::GetRenderTarget() { return Targets().mpTarget; }

// Deferred like SetRenderTarget. Setting the buffer already chosen does nothing, even with clear
// requested; null goes back to the per-size buffer.
bool RenderDevice::SetDepthBuffer(K3ZBuffer* buffer, bool clear) {
    TargetState& state = Targets();
    if (state.mpDepthBuffer == buffer)
        return true;
    // The waiting depth clear was asked for the old buffer, so it is run while that buffer can
    // still be bound.
    if (state.mPendingClear & kClearDepthStencil)
        FlushRenderTarget();
    state.mpDepthBuffer = buffer;
    if (clear)
        state.mPendingClear |= kClearDepthStencil;
    SetRenderTargetBindingDirty(true);
    return true;
}

K3ZBuffer* RenderDevice::GetDepthBuffer() { return Targets().mpDepthBuffer; }

void RenderDevice::FlushRenderTarget() {
    TargetState& state = Targets();
    // With no target the flag and the pending bits stay as they are, and the next target's flush
    // deals with them.
    if (!IsRenderTargetBindingDirty() || !state.mpTarget)
        return;
    BindCurrentTarget(state);
    if (state.mPendingClear != 0)
        RunPendingClear(state);
    // Reset last, once both the bind and its clear have been done.
    SetRenderTargetBindingDirty(false);
}

uint32_t RenderDevice::GetPendingClear() { return Targets().mPendingClear; }

void RenderDevice::PushRenderTarget() {
    TargetState& state = Targets();
    // With no target nothing is pushed, whereas PushDepthBuffer also stores null, since null is a
    // meaningful choice there.
    if (state.mpTarget)
        state.mTargetStack.push_back(state.mpTarget);
}

void RenderDevice::PopRenderTarget() {
    TargetState& state = Targets();
    if (state.mTargetStack.empty())
        return;
    K3RenderTarget* target = state.mTargetStack.back();
    state.mTargetStack.pop_back();
    // Restores the target without touching the depth buffer, which has its own stack, and without
    // a clear. If the target changes, the viewport becomes all of it, not the region in use at the
    // push. A null entry leaves no target current.
    SetRenderTarget(target, false, false);
}

void RenderDevice::PushDepthBuffer() { Targets().mDepthStack.push_back(Targets().mpDepthBuffer); }

void RenderDevice::PopDepthBuffer() {
    TargetState& state = Targets();
    if (state.mDepthStack.empty())
        return;
    K3ZBuffer* buffer = state.mDepthStack.back();
    state.mDepthStack.pop_back();
    // Skipping the same buffer avoids a needless rebind in the next flush.
    if (buffer == state.mpDepthBuffer)
        return;
    if (state.mPendingClear & kClearDepthStencil)
        FlushRenderTarget();
    state.mpDepthBuffer = buffer;
    SetRenderTargetBindingDirty(true);
}

int32_t RenderDevice::GetRenderTargetStackSize() { return int32_t(Targets().mTargetStack.size()); }
int32_t RenderDevice::GetDepthBufferStackSize() { return int32_t(Targets().mDepthStack.size()); }

void RenderDevice::ClearColor(bool useBackground, float r, float g, float b, float a) {
    // The clear below replaces a pending colour clear, so that bit is dropped first. With colour
    // and depth both pending, the flush then clears only depth and stencil, and colour is cleared
    // once.
    Targets().mPendingClear &= ~uint32_t(GL_COLOR_BUFFER_BIT);
    FlushRenderTarget();
    SetRenderState(Get2DState());
    ClearBound(GL_COLOR_BUFFER_BIT, ClearColorOf(useBackground, r, g, b, a));
}

void RenderDevice::ClearDepthStencil() {
    Targets().mPendingClear &= ~kClearDepthStencil;
    FlushRenderTarget();
    SetRenderState(Get2DState());
    // The colour is a filler: without the colour bit ClearBound neither compares nor stores it.
    ClearBound(kClearDepthStencil, Color{0.0f, 0.0f, 0.0f, 0.0f});
}

// Must follow each framebuffer or attachment change. ClearBound trusts these names, and with stale
// ones it could skip a clear that the new buffers need.
void RenderDevice::NoteBoundBuffers(uint32_t framebuffer, uint32_t colorTexture, uint32_t depthBuffer) {
    uint32_t(&bound)[3] = gKnownClear.mBound;
    bound[0] = framebuffer;
    bound[1] = colorTexture;
    bound[2] = depthBuffer;
}

// Callers bind first and set the 2D state (every write mask on, no scissor).
void RenderDevice::ClearBound(uint32_t bits, const Color& color) {
    KnownClear& state = gKnownClear;
    const bool sameBuffers = std::equal(std::begin(state.mBound), std::end(state.mBound), std::begin(state.mKnown));
    if (!sameBuffers)
        sKnownClearBits = 0;
    uint32_t skipped = bits & sKnownClearBits;
    // Compared as stored: a colour that differs in any bit is cleared again.
    if ((skipped & GL_COLOR_BUFFER_BIT) && std::memcmp(&color, &state.mColor, sizeof(Color)) != 0)
        skipped &= ~uint32_t(GL_COLOR_BUFFER_BIT);
    const uint32_t issued = bits & ~skipped;
    if (issued != 0) {
        if (issued & GL_COLOR_BUFFER_BIT)
            GL::ClearColor(color.r, color.g, color.b, color.a);
        // Depth is stored reversed, so 0 is the far end.
        if (issued & kClearDepthStencil)
            GL::ClearDepthf(0.0f);
        GL::Clear(issued);
    }
    std::copy(std::begin(state.mBound), std::end(state.mBound), std::begin(state.mKnown));
    // Bits add up over calls: a colour clear followed by a depth clear leaves both known. They
    // hold only until something else writes to the buffers, after which ForgetKnownClear has to be
    // called.
    sKnownClearBits |= bits;
    if (bits & GL_COLOR_BUFFER_BIT)
        state.mColor = color;
}

void RenderDevice::ClearRect(const ViewportRegion& rect, bool useBackground, float r, float g, float b, float a) {
    // Runs a pending whole clear now; left for later, it would wipe out the rectangle.
    FlushRenderTarget();
    const Color color = ClearColorOf(useBackground, r, g, b, a);
    SetRenderState(Get2DState());
    // glClear is limited by the scissor box and not by the viewport, so the test is turned on just
    // for this clear.
    GL::Enable(GL_SCISSOR_TEST);
    GL::Scissor(rect.mX, rect.mY, rect.mWidth, rect.mHeight);
    GL::ClearColor(color.r, color.g, color.b, color.a);
    GL::Clear(GL_COLOR_BUFFER_BIT);
    GL::Disable(GL_SCISSOR_TEST);
    // The target no longer holds one uniform value, so a later whole clear must not be skipped.
    ForgetKnownClear();
}

void RenderDevice::ClearDepthRect(const ViewportRegion& rect) {
    FlushRenderTarget();
    SetRenderState(Get2DState());
    GL::Enable(GL_SCISSOR_TEST);
    GL::Scissor(rect.mX, rect.mY, rect.mWidth, rect.mHeight);
    GL::ClearDepthf(0.0f);
    GL::Clear(kClearDepthStencil);
    GL::Disable(GL_SCISSOR_TEST);
    ForgetKnownClear();
}

// Finds a buffer of exactly this size or creates one, which the device then keeps and owns.
// Callers must not delete the result.
K3ZBuffer* RenderDevice::GetDepthBufferForSize(int32_t width, int32_t height) {
    // No view (an empty back buffer) is not an error: there is nothing to make.
    if (width <= 0 || height <= 0)
        return nullptr;
    std::vector<K3ZBuffer*>& buffers = Targets().mDepthBuffers;
    for (K3ZBuffer* buffer : buffers) {
        if (buffer->GetWidth() == width && buffer->GetHeight() == height)
            return buffer;
    }
    K3ZBuffer* buffer = new K3ZBuffer();
    // A failed creation is not remembered, so the next request for this size tries again.
    if (!buffer->Create(width, height, false)) {
        delete buffer;
        return nullptr;
    }
    buffers.push_back(buffer);
    return buffer;
}

int32_t RenderDevice::GetDepthBufferForSizeCount() { return int32_t(Targets().mDepthBuffers.size()); }

void RenderDevice::ReleaseDepthBuffers() {
    std::vector<K3ZBuffer*>& buffers = Targets().mDepthBuffers;
    while (!buffers.empty()) {
        K3ZBuffer* buffer = buffers.back();
        // Removed from the list before the delete, because the destructor calls ForgetDepthBuffer,
        // which erases from this same vector. For the same reason the loop rereads back() instead
        // of holding an iterator.
        buffers.pop_back();
        delete buffer;
    }
}

ViewportRegion RenderDevice::GetTargetViewport(const K3RenderTarget* target) {
    const int32_t width = target ? target->GetWidth() : 0;
    const int32_t height = target ? target->GetHeight() : 0;
    ViewportRegion region;
    GetLetterboxViewport(width, height, region);
    return region;
}

void RenderDevice::ForgetRenderTarget(K3RenderTarget* target) {
    TargetState& state = Targets();
    // A later target may get the same texture name with new contents.
    ForgetKnownClear();
    if (state.mpTarget == target) {
        // The pending clear was meant for this target's bind.
        state.mpTarget = nullptr;
        // Drops all pending bits, depth and stencil included, so that none of them reaches
        // whichever target is set next.
        state.mPendingClear = 0;
        SetRenderTargetBindingDirty(true);
    }
    // Entries are nulled rather than erased, so the stack keeps its size and the remaining pushes
    // and pops still match.
    std::replace(state.mTargetStack.begin(), state.mTargetStack.end(), target, static_cast<K3RenderTarget*>(nullptr));
}

void RenderDevice::ForgetDepthBuffer(K3ZBuffer* buffer) {
    TargetState& state = Targets();
    ForgetKnownClear();
    if (state.mpDepthBuffer == buffer) {
        state.mpDepthBuffer = nullptr;
        SetRenderTargetBindingDirty(true);
    }
    std::replace(state.mDepthStack.begin(), state.mDepthStack.end(), buffer, static_cast<K3ZBuffer*>(nullptr));
    std::vector<K3ZBuffer*>& buffers = state.mDepthBuffers;
    // Covers a per-size buffer deleted by someone else: the size search can no longer return it.
    // For a buffer not in the list this does nothing.
    buffers.erase(std::remove(buffers.begin(), buffers.end(), buffer), buffers.end());
}

LinearHeap& RenderDevice::GetFrameHeap() {
    static LinearHeap sHeap(131072);
    return sHeap;
}

void RenderDevice::ResetFrameHeap() { GetFrameHeap().Reset(); }

bool RenderDevice::IsGammaCorrect() { return Targets().mbGammaCorrect; }
void RenderDevice::SetGammaCorrect(bool on) { Targets().mbGammaCorrect = on; }

void RenderDevice::SetDrawRecorderForTests(DrawRecorder recorder, void* user) {
    Targets().mpRecorder = recorder;
    Targets().mpRecorderUser = user;
}

void RenderDevice::DrawList(RenderInstanceLists* lists, int32_t index) {
    // Recorded before the checks below, so the recorder also sees a call with null lists or an
    // index out of range that draws nothing.
    Record(DrawRecord{DrawRecord::eList, lists, index, nullptr, GetViewport()});
    // DrawLists takes a bit mask of lists, so index 3 is passed as 8. The range check also keeps
    // the shift from going negative.
    if (lists && index >= 0 && index < RenderInstanceLists::kListCount)
        lists->DrawLists(1u << index);
}

void RenderDevice::DrawScreenSpaceQuad(const HandleBase& effect, const Camera* camera, int32_t pass,
                                       const K3RenderInst* parameters) {
    // Shares the record layout with DrawList: the pass takes the place of the list index, and the
    // camera slot is filled.
    Record(DrawRecord{DrawRecord::eQuad, effect.GetHandleObjectInfo(), pass, camera, GetViewport()});
    DrawScreenSpaceEffectQuad(effect, camera, pass, parameters);
}
