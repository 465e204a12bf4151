#pragma once
// One drawing pass into one target, held on its caller's stack: which target and depth target to
// bind, whether and with which colour to clear, the viewport, and the work: screen-space quads with
// an effect, then lists of render-instance managers. The pass records live in the device's
// per-frame heap (RenderDevice::GetFrameHeap) and die at its reset at frame end, so building a
// bucket takes nothing from the engine heap; a bucket must not outlive the frame it was built in.
// Main thread only.
#include "core/Color.h"
#include "render/RenderDevice.h"
#include "meta/resource/HandleBase.h"

#include <cstdint>

class Camera;
class K3RenderInst;
class K3RenderTarget;
class K3ZBuffer;
class RenderInstanceLists;

class K3RenderBucket {
public:
    static constexpr int32_t kListCount = 4;

    struct ManagerPass {
        ManagerPass* mpPrev = nullptr;
        ManagerPass* mpNext = nullptr;
        RenderInstanceLists* mpManager = nullptr;
        const ViewportRegion* mpViewport = nullptr;
        uint32_t mListMask = 0; // bit i: draw list i
    };

    struct QuadPass {
        QuadPass* mpPrev = nullptr;
        QuadPass* mpNext = nullptr;
        HandleBase mhEffect;
        const Camera* mpCamera = nullptr;
        const K3RenderInst* mpParameters = nullptr;
        const ViewportRegion* mpViewport = nullptr;
        int32_t mPass = -1; // -1: every pass of the effect
    };

    // An intrusive list {count, first, last}.
    template <class T>
    struct PassList {
        int32_t mCount = 0;
        T* mpFirst = nullptr;
        T* mpLast = nullptr;

        void PushBack(T* node);
        // Unlinks the node; false (nothing changed) when it is not in this list.
        bool Remove(T* node);
    };

    // A null target means the device's shared default target (UseDefaultTarget).
    K3RenderBucket(K3RenderTarget* target, bool forceOwnTarget, const ViewportRegion* viewport);
    // Always draws into its own target, with that depth buffer.
    K3RenderBucket(K3RenderTarget* target, K3ZBuffer* depthTarget, const ViewportRegion* viewport);
    K3RenderBucket(const K3RenderBucket&) = delete;
    K3RenderBucket& operator=(const K3RenderBucket&) = delete;
    virtual ~K3RenderBucket();

    // Copies the colour and stops using the device's background colour.
    void SetClearColor(const Color& color);
    // A manager pass with no list enabled and no viewport, appended; null when the frame heap is
    // exhausted.
    ManagerPass* AddManagerPass(RenderInstanceLists* manager);
    // Enables list 0..3 on the last manager pass; nothing without one or for another index.
    void SetLastPassList(int32_t list);
    // A quad pass holding its own reference to the effect, appended.
    QuadPass* AddQuadPass(const HandleBase& effect, const Camera* camera, int32_t pass, const K3RenderInst* parameters);
    // Unlinks every pass (their records stay in the frame heap).
    void ClearPasses();

    // Begin, DrawLists, then End when resolve is set. False, touching no target, without passes.
    virtual bool Execute(bool resolve);
    virtual bool Begin();
    virtual bool End();
    virtual bool DrawLists();
    virtual void UseDefaultTarget();
    virtual void SetViewport(const ViewportRegion* viewport);
    virtual void RestoreViewport();

    K3RenderTarget* mpTarget = nullptr;
    K3ZBuffer* mpDepthTarget = nullptr;
    PassList<ManagerPass> mManagerPasses;
    PassList<QuadPass> mQuadPasses;
    bool mbForceOwnTarget = false;
    bool mbClearColor = true;
    bool mbClearDepth = false;
    bool mbUseDeviceClearColor = true;
    Color mClearColor{0.0f, 0.0f, 0.0f, 0.0f};
    bool mbOnSubstituteTarget = false;
    bool mbDefaultTarget = false;
    const ViewportRegion* mpViewport = nullptr;
    bool mbViewportPushed = false;
    ViewportRegion mSavedViewport;

private:
    ViewportRegion ChooseViewport(const ViewportRegion* own) const;
};
