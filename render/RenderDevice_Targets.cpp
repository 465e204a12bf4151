#include "core/LinearHeap.h"
#include "render/GlApi.h"
#include "render/K3RenderTarget.h"
#include "render/RenderDevice.h"
#include "resource/HandleBase.h"

// The current colour and depth targets and the clears deferred to the next binding. The binding
// is stale (RenderDevice::IsRenderTargetBindingDirty) from SetRenderTarget until the next
// ApplyRenderTarget or clear.
namespace {

struct TargetState {
    K3RenderTarget* mpTarget = nullptr;
    K3RenderTarget* mpDepthTarget = nullptr;
    bool mbClearColorPending = false;
    bool mbClearDepthPending = false;
    Color mPendingColor;
    bool mbGammaCorrect = false;
    RenderDevice::DrawRecorder mpRecorder = nullptr;
    void* mpRecorderUser = nullptr;
};

TargetState& Targets() {
    static TargetState sState;
    return sState;
}

// Write masks and scissor as they were before a clear.
class ClearScope {
public:
    explicit ClearScope(const ViewportRegion* rect) {
        mbScissor = GL::IsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
        GL::GetIntegerv(GL_SCISSOR_BOX, mScissorBox);
        GL::GetBooleanv(GL_COLOR_WRITEMASK, mColorMask);
        GL::GetBooleanv(GL_DEPTH_WRITEMASK, &mDepthMask);
        GL::GetIntegerv(GL_STENCIL_WRITEMASK, &mStencilMask);
        if (rect) {
            GL::Enable(GL_SCISSOR_TEST);
            GL::Scissor(rect->mX, rect->mY, rect->mWidth, rect->mHeight);
        } else {
            GL::Disable(GL_SCISSOR_TEST);
        }
    }
    ~ClearScope() {
        if (mbScissor)
            GL::Enable(GL_SCISSOR_TEST);
        else
            GL::Disable(GL_SCISSOR_TEST);
        GL::Scissor(mScissorBox[0], mScissorBox[1], mScissorBox[2], mScissorBox[3]);
        GL::ColorMask(mColorMask[0], mColorMask[1], mColorMask[2], mColorMask[3]);
        GL::DepthMask(mDepthMask);
        GL::StencilMask(GLuint(mStencilMask));
    }
    ClearScope(const ClearScope&) = delete;
    ClearScope& operator=(const ClearScope&) = delete;

private:
    bool mbScissor = false;
    GLint mScissorBox[4] = {};
    GLboolean mColorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLboolean mDepthMask = GL_TRUE;
    GLint mStencilMask = -1;
};

void ClearColorBuffer(const ViewportRegion* rect, const Color& color) {
    ClearScope scope(rect);
    GL::ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GL::ClearColor(color.r, color.g, color.b, color.a);
    GL::Clear(GL_COLOR_BUFFER_BIT);
}

void ClearDepthBuffer(const ViewportRegion* rect) {
    ClearScope scope(rect);
    GL::DepthMask(GL_TRUE);
    GL::StencilMask(0xFFFFFFFFu);
    GL::ClearDepthf(0.0f);
    GL::ClearStencil(0);
    GL::Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void Record(const RenderDevice::DrawRecord& record) {
    if (Targets().mpRecorder)
        Targets().mpRecorder(record, Targets().mpRecorderUser);
}

} // namespace

void RenderDevice::SetRenderTarget(K3RenderTarget* target, bool resetDepthTarget, bool deferredClear,
                                   const Color& color) {
    TargetState& state = Targets();
    if (!target)
        target = K3RenderTarget::GetBackBuffer();
    if (state.mpTarget != target) {
        state.mpTarget = target;
        SetRenderTargetBindingDirty(true);
    }
    if (resetDepthTarget)
        state.mpDepthTarget = nullptr;
    if (deferredClear) {
        state.mbClearColorPending = true;
        state.mPendingColor = color;
    }
    SetViewport(ViewportRegion::Make(0, 0, target->GetWidth(), target->GetHeight(), 0.0f, 1.0f));
}

K3RenderTarget* RenderDevice::GetRenderTarget() { return Targets().mpTarget; }

void RenderDevice::SetDepthTarget(K3RenderTarget* depth, bool deferredClear) {
    TargetState& state = Targets();
    if (state.mpDepthTarget != depth) {
        state.mpDepthTarget = depth;
        SetRenderTargetBindingDirty(true);
    }
    if (deferredClear)
        state.mbClearDepthPending = true;
}

K3RenderTarget* RenderDevice::GetDepthTarget() { return Targets().mpDepthTarget; }

void RenderDevice::ApplyRenderTarget() {
    TargetState& state = Targets();
    if (!state.mpTarget)
        state.mpTarget = K3RenderTarget::GetBackBuffer();
    if (IsRenderTargetBindingDirty()) {
        const uint32_t depth = state.mpDepthTarget ? state.mpDepthTarget->GetDepthBuffer() : 0;
        state.mpTarget->Bind(depth);
        SetRenderTargetBindingDirty(false);
    }
    if (state.mbClearColorPending) {
        state.mbClearColorPending = false;
        ClearColorBuffer(nullptr, state.mPendingColor);
    }
    if (state.mbClearDepthPending) {
        state.mbClearDepthPending = false;
        ClearDepthBuffer(nullptr);
    }
}

void RenderDevice::ClearColor(const Color& color) {
    ApplyRenderTarget();
    ClearColorBuffer(nullptr, color);
}

void RenderDevice::ClearColorInRect(const ViewportRegion& rect, const Color& color) {
    ApplyRenderTarget();
    ClearColorBuffer(&rect, color);
}

void RenderDevice::ClearDepthStencil() {
    ApplyRenderTarget();
    ClearDepthBuffer(nullptr);
}

void RenderDevice::ClearDepthStencilInRect(const ViewportRegion& rect) {
    ApplyRenderTarget();
    ClearDepthBuffer(&rect);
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
    if (state.mpTarget == target) {
        state.mpTarget = nullptr;
        state.mbClearColorPending = false;
        SetRenderTargetBindingDirty(true);
    }
    if (state.mpDepthTarget == target) {
        state.mpDepthTarget = nullptr;
        SetRenderTargetBindingDirty(true);
    }
}

LinearHeap& RenderDevice::GetFrameHeap() {
    static LinearHeap sHeap;
    return sHeap;
}

void RenderDevice::ResetFrameHeap() { GetFrameHeap().Reset(); }

bool RenderDevice::IsGammaCorrect() { return Targets().mbGammaCorrect; }
void RenderDevice::SetGammaCorrect(bool on) { Targets().mbGammaCorrect = on; }

void RenderDevice::SetDrawRecorder(DrawRecorder recorder, void* user) {
    Targets().mpRecorder = recorder;
    Targets().mpRecorderUser = user;
}

void RenderDevice::DrawList(RenderInstanceLists* lists, int32_t index) {
    Record(DrawRecord{DrawRecord::eList, lists, index, nullptr, GetViewport()});
}

void RenderDevice::DrawScreenSpaceQuad(const HandleBase& effect, const Camera* camera, int32_t pass,
                                       const K3RenderInst* parameters) {
    (void)parameters;
    Record(DrawRecord{DrawRecord::eQuad, effect.GetHandleObjectInfo(), pass, camera, GetViewport()});
}
