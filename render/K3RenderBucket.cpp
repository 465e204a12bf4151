/*
 * Gathers screen-space quads and manager lists as linked records, then draws them into one render
 * target. The Add calls append to two intrusive lists; Execute runs Begin, DrawLists and
 * optionally End, and leaves both lists empty. Begin decides between the bucket's own target and
 * the back buffer, and End reads that decision back. Clear settings, viewports and list masks must
 * therefore be in place before Execute, and passes added again before another one.
 */
#include "render/K3RenderBucket.h"

#include "core/LinearHeap.h"
#include "render/K3RenderTarget.h"

template <class T>
void K3RenderBucket::PassList<T>::PushBack(T* node) {
    // Both links are overwritten, so the node must not be linked anywhere when it is pushed.
    node->mpPrev = mpLast;
    node->mpNext = nullptr;
    if (mpLast)
        mpLast->mpNext = node;
    else
        mpFirst = node;
    mpLast = node;
    ++mCount;
}

template <class T>
bool K3RenderBucket::PassList<T>::Remove(T* node) {
    if (!node)
        return false;
    // A sole node is both first and last; it takes this branch, which then empties mpLast too.
    if (node == mpFirst) {
        mpFirst = node->mpNext;
        if (mpFirst)
            mpFirst->mpPrev = nullptr;
        else
            mpLast = nullptr;
    } else if (node == mpLast) {
        // The node is not the first here, so it has a predecessor and the new mpLast is not null.
        mpLast = node->mpPrev;
        mpLast->mpNext = nullptr;
    } else {
        // A middle node must have both neighbours, or it is not in this list.
        if (!node->mpPrev || !node->mpNext)
            return false;
        node->mpPrev->mpNext = node->mpNext;
        node->mpNext->mpPrev = node->mpPrev;
    }
    // With both links null, removing the same node again ends in the middle case and answers
    // false, so mCount drops only once.
    node->mpPrev = nullptr;
    node->mpNext = nullptr;
    --mCount;
    return true;
}

// The member templates are defined in this source file, so other files can link them only for the
// types instantiated here.
template struct K3RenderBucket::PassList<K3RenderBucket::ManagerPass>;
template struct K3RenderBucket::PassList<K3RenderBucket::QuadPass>;

K3RenderBucket::K3RenderBucket(K3RenderTarget* target, bool forceOwnTarget, const ViewportRegion* viewport)
    : mpTarget(target), mbForceOwnTarget(forceOwnTarget), mpViewport(viewport) {
    // During construction the virtual call reaches this class's own version, not an override in a
    // derived class.
    if (!target)
        UseDefaultTarget();
}

K3RenderBucket::K3RenderBucket(K3RenderTarget* target, K3ZBuffer* depthTarget, const ViewportRegion* viewport)
    : mpTarget(target), mpDepthTarget(depthTarget), mbForceOwnTarget(true), mpViewport(viewport) {
    if (!target)
        UseDefaultTarget();
}

K3RenderBucket::~K3RenderBucket() { ClearPasses(); }

void K3RenderBucket::SetClearColor(const Color& color) {
    mClearColor = color;
    mbUseDeviceClearColor = false;
}

K3RenderBucket::ManagerPass* K3RenderBucket::AddManagerPass(RenderInstanceLists* manager) {
    ManagerPass* pass = RenderDevice::GetFrameHeap().New<ManagerPass>();
    if (!pass)
        return nullptr;
    pass->mpManager = manager;
    mManagerPasses.PushBack(pass);
    return pass;
}

void K3RenderBucket::SetLastPassList(int32_t list) {
    // The range check keeps the shift valid, and bits add up: lists 0 and 2 give a mask of 1 | 4 =
    // 5.
    if (mManagerPasses.mpLast && list >= 0 && list < kListCount)
        mManagerPasses.mpLast->mListMask |= 1u << list;
}

K3RenderBucket::QuadPass* K3RenderBucket::AddQuadPass(const HandleBase& effect, const Camera* camera, int32_t pass,
                                                      const K3RenderInst* parameters) {
    QuadPass* record = RenderDevice::GetFrameHeap().New<QuadPass>();
    if (!record)
        return nullptr;
    // Camera and parameters are kept as plain pointers, so both must live until the pass is drawn.
    record->mhEffect = effect;
    record->mpCamera = camera;
    record->mPass = pass;
    record->mpParameters = parameters;
    mQuadPasses.PushBack(record);
    return record;
}

void K3RenderBucket::ClearPasses() {
    while (mManagerPasses.mpFirst)
        mManagerPasses.Remove(mManagerPasses.mpFirst);
    while (mQuadPasses.mpFirst)
        mQuadPasses.Remove(mQuadPasses.mpFirst);
}

bool K3RenderBucket::Execute(bool resolve) {
    if (mManagerPasses.mCount == 0 && mQuadPasses.mCount == 0) {
        ClearPasses();
        return false;
    }
    if (!Begin()) {
        ClearPasses();
        return false;
    }
    const bool drawn = DrawLists();
    // Unlinked before the result is looked at, so a failed draw leaves no passes behind either.
    ClearPasses();
    if (!drawn)
        return false;
    return resolve ? End() : true;
}

bool K3RenderBucket::Begin() {
    if (!mpTarget)
        return false;
    const Color color = mbUseDeviceClearColor ? RenderDevice::GetBackgroundColor() : mClearColor;
    // At quality level 2, an unforced bucket with a target of its own draws into the back buffer;
    // at level 0 it keeps its target.
    const bool substitute = !mbForceOwnTarget && RenderDevice::GetQualityLevel() != 0 && !mbDefaultTarget;
    RenderDevice::SetRenderTarget(substitute ? K3RenderTarget::GetBackBuffer() : mpTarget, false, false);
    if (mbClearColor) {
        if (mpViewport)
            RenderDevice::ClearRect(*mpViewport, false, color.r, color.g, color.b, color.a);
        else
            RenderDevice::ClearColor(false, color.r, color.g, color.b, color.a);
    }
    // Bound ahead of the depth clear so that the clear reaches this buffer.
    if (!substitute && mpDepthTarget && !mbDefaultTarget)
        RenderDevice::SetDepthBuffer(mpDepthTarget, false);
    if (mbClearDepth) {
        if (mpViewport)
            RenderDevice::ClearDepthRect(*mpViewport);
        else
            RenderDevice::ClearDepthStencil();
    }
    mbOnSubstituteTarget = substitute;
    return true;
}

bool K3RenderBucket::End() {
    if (mbOnSubstituteTarget && !mbDefaultTarget)
        RenderDevice::FlushRenderTarget();
    return true;
}

ViewportRegion K3RenderBucket::ChooseViewport(const ViewportRegion* own) const {
    if (own)
        return *own;
    if (mpViewport)
        return *mpViewport;
    return RenderDevice::GetTargetViewport(mpTarget);
}

bool K3RenderBucket::DrawLists() {
    for (QuadPass* pass = mQuadPasses.mpFirst; pass; pass = pass->mpNext) {
        const ViewportRegion viewport = ChooseViewport(pass->mpViewport);
        SetViewport(&viewport);
        RenderDevice::DrawScreenSpaceQuad(pass->mhEffect, pass->mpCamera, pass->mPass, pass->mpParameters);
        RestoreViewport();
    }
    for (ManagerPass* pass = mManagerPasses.mpFirst; pass; pass = pass->mpNext) {
        // Set without saving the previous viewport, unlike for the quads, so the last manager
        // pass's viewport stays in force.
        RenderDevice::SetViewport(ChooseViewport(pass->mpViewport));
        for (int32_t list = 0; list < kListCount; ++list) {
            if (pass->mListMask & (1u << list))
                RenderDevice::DrawList(pass->mpManager, list);
        }
    }
    return true;
}

void K3RenderBucket::UseDefaultTarget() {
    mpTarget = K3RenderTarget::GetBackBuffer();
    // This flag keeps Begin from substituting a target or binding mpDepthTarget.
    mbDefaultTarget = true;
}

void K3RenderBucket::SetViewport(const ViewportRegion* viewport) {
    mbViewportPushed = viewport != nullptr;
    if (!viewport)
        return;
    // There is one save slot, so calls must not nest: a second one before RestoreViewport would
    // lose the first saved viewport.
    mSavedViewport = RenderDevice::GetViewport();
    RenderDevice::SetViewport(*viewport);
}

void K3RenderBucket::RestoreViewport() {
    if (!mbViewportPushed)
        return;
    mbViewportPushed = false;
    RenderDevice::SetViewport(mSavedViewport);
}
