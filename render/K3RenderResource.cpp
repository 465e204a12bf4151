/*
 * Keeps one global list of live GPU resources and a running total of their video memory.
 * Construction links an object in and destruction takes it out, while the size setters change the
 * object's size and the total by the same amount. The total can therefore be read without walking
 * the list.
 */
#include "render/K3RenderResource.h"

namespace {

LinkedList<K3RenderResource> gResources;
int32_t gTotalVideoMemory = 0;
uint64_t gResourcesMade = 0;

// Sums that may pass the int32 range wrap instead of being undefined.
int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

} // namespace

K3RenderResource::K3RenderResource() {
    gResources.PushFront(this);
    ++gResourcesMade;
}

K3RenderResource::K3RenderResource(const K3RenderResource& other)
    : ListNode<K3RenderResource>(other), mVideoMemorySize(other.mVideoMemorySize) {
    gResources.PushFront(this);
    ++gResourcesMade;
    gTotalVideoMemory = WrapAdd(gTotalVideoMemory, mVideoMemorySize);
}

uint64_t K3RenderResource::GetResourcesMade() { return gResourcesMade; }

K3RenderResource::~K3RenderResource() {
    gResources.Remove(this);
    gTotalVideoMemory = WrapAdd(gTotalVideoMemory, -mVideoMemorySize);
}

void K3RenderResource::SetVideoMemorySize(int32_t bytes) {
    // The total moves by the difference, so this runs while mVideoMemorySize still holds the old
    // size: going from 100 to 40 bytes adds -60.
    gTotalVideoMemory = WrapAdd(gTotalVideoMemory, int32_t(uint32_t(bytes) - uint32_t(mVideoMemorySize)));
    mVideoMemorySize = bytes;
}

void K3RenderResource::AddVideoMemorySize(int32_t bytes) {
    mVideoMemorySize = WrapAdd(mVideoMemorySize, bytes);
    gTotalVideoMemory = WrapAdd(gTotalVideoMemory, bytes);
}

int32_t K3RenderResource::GetTotalVideoMemory() { return gTotalVideoMemory; }

int32_t K3RenderResource::GetResourceCount() { return gResources.GetCount(); }

K3RenderResource* K3RenderResource::GetFirstResource() { return gResources.GetFirst(); }

K3RenderResource* K3RenderResource::GetNextResource(K3RenderResource* resource) {
    return LinkedList<K3RenderResource>::GetNext(resource);
}
