#pragma once
// What the object cache's reclaim asks of the renderer's video memory. Least behaviour: video
// memory shared with the heap (budget and use 0), nothing to give back. Main thread only.
#include "core/ServiceGroup.h"

#include <cstdint>

class RenderMemoryServices : public ServiceGroup<RenderMemoryServices> {
public:
    static constexpr const char* kGroupName = "RenderMemoryServices";
    static constexpr const char* kProvider = "render";

    virtual int32_t GetVideoBudget() { return 0; }
    virtual int32_t GetVideoBytesInUse() { return 0; }
    // Asks the render-target pools to give back that many bytes.
    virtual void ReleaseRenderTargets(int32_t bytes) {}
};
