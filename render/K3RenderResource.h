#pragma once
// The base of every GPU resource: it links itself into one list of live resources and accounts for
// the video memory it holds. Invariant: the global total always equals the sum of
// mVideoMemorySize over the live resources. A resource is never released by idle counting; its
// owner destroys it. Main thread only.
#include "core/LinkedList.h"
#include "core/ListNode.h"

#include <cstdint>

class K3RenderResource : public ListNode<K3RenderResource> {
public:
    K3RenderResource();
    // A copy is a new resource: linked at the head, it takes over the source's size and adds it to
    // the total.
    K3RenderResource(const K3RenderResource& other);
    K3RenderResource& operator=(const K3RenderResource&) = delete;
    virtual ~K3RenderResource();

    // Drops what is tied to the current GL context; the base has nothing.
    virtual void ReleaseDeviceObjects() {}

    int32_t GetVideoMemorySize() const { return mVideoMemorySize; }
    void SetVideoMemorySize(int32_t bytes);
    void AddVideoMemorySize(int32_t bytes);

    // The signed 32-bit sum over live resources, in bytes (it wraps as the counters it mirrors).
    static int32_t GetTotalVideoMemory();
    static int32_t GetResourceCount();
    static K3RenderResource* GetFirstResource();
    static K3RenderResource* GetNextResource(K3RenderResource* resource);

    // Resources made so far (copies included): a resource kept is told from one made again by it,
    // whatever address the allocator gives the new one.
    static uint64_t GetResourcesMade();

protected:
    int32_t mVideoMemorySize = 0;
};
