#pragma once
// The renderer's render-instance lists of one scene or viewport. Add links an instance at the front of
// its list; Sort builds per list an array of the instances in the order of their keys (ascending,
// equal keys in the order they were added), followed by the sentinel, an instance without effect
// that ends every array; DrawLists walks the arrays, grouping consecutive instances of one effect
// into a run that shares Begin and End and is drawn once per pass of the effect.
//
// Instances, sorted arrays and sort scratch live in the device's per-frame heap
// (RenderDevice::GetFrameHeap): the lists own nothing, must be cleared before the heap is reused
// (the scene's Reset after each frame does it), and the destructor frees nothing.
// Main thread only.
#include "render/K3RenderInst.h"
#include "scene/SceneRenderInterfaces.h"

#include <cstdint>

class K3RenderInstanceLists : public RenderInstanceLists {
public:
    // Every list empty, the sentinel with the default state block, no external-screen copy.
    K3RenderInstanceLists();
    K3RenderInstanceLists(const K3RenderInstanceLists&) = delete;
    K3RenderInstanceLists& operator=(const K3RenderInstanceLists&) = delete;
    ~K3RenderInstanceLists() override;

    // False, nothing changed, for a list outside 0..3 or a null instance.
    bool Add(int32_t list, K3RenderInst* instance) override;
    void Clear() override;
    // SortList of every list whose bit is set.
    void Sort(uint32_t lists) override;
    // Draw of every list whose bit is set, in list order.
    void DrawLists(uint32_t lists) override;
    // Two effectless instances from the per-frame heap: keys (pass 3, layer) in list 1 and
    // (pass 1, layer) in list 3, far-first at depth 0. Nothing when the heap has no memory.
    void AddLayerMarkers(int32_t renderLayer) override;

    // Builds the list's array from the per-frame heap. Lists 0 to 2 are ordered by key; list 3 only
    // with the device's "Automatic Alpha Sort", otherwise it keeps the order of addition. Nothing
    // for an empty list; the array stays absent when the heap has no memory.
    void SortList(int32_t list);
    // Draws the sorted array (nothing before a sort). Instances without effect are never drawn but
    // take part in the external-screen copy test; the default state block is applied at the end.
    void Draw(int32_t list);

    int32_t GetCount(int32_t list) const { return IsList(list) ? mCounts[list] : 0; }
    // The instance added last, or null.
    K3RenderInst* GetHead(int32_t list) const { return IsList(list) ? mpHeads[list] : nullptr; }
    // Count entries, then the sentinel; null before SortList or after Clear.
    K3RenderInst* const* GetSorted(int32_t list) const { return IsList(list) ? mpSorted[list] : nullptr; }
    const K3RenderInst& GetSentinel() const { return mSentinel; }

    // When set, Draw of list 3 copies the picture drawn so far to the external screen right before
    // the first instance whose priority exceeds mCopyPriority, or after the list when none does
    // (a copy priority of 32767 or more: always after the list).
    bool mbExternalScreenCopy = false;
    int32_t mCopyPriority = 0;

protected:
    // The copy of the picture to the external screen: RenderDevice::CopyToScreen(1, 2).
    virtual void CopyToExternalScreen();

private:
    static bool IsList(int32_t list) { return list >= 0 && list < kListCount; }

    K3RenderInst* mpHeads[kListCount] = {};
    K3RenderInst** mpSorted[kListCount] = {};
    int32_t mCounts[kListCount] = {};
    K3RenderInst mSentinel;
};
