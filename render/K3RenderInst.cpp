#include "render/K3RenderInst.h"

#include "core/LinearHeap.h"
#include "render/K3EffectParameterInterface.h"
#include "render/K3VertexArray.h"
#include "render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

uint32_t K3RenderInst::GetInterfaceKey(int kind) const {
    if (kind < 0 || kind >= kInterfaceKindCount || !mInterfaces[kind])
        return 0;
    return mInterfaces[kind]->mKey;
}

uint32_t K3RenderInst::UpdateInterfaceKeys() {
    uint32_t features = K3RenderStateBlock::GetEffectFeatures(mState);
    for (int kind = 0; kind < kInterfaceKindCount; ++kind) {
        mInterfaceKeys[kind] = GetInterfaceKey(kind);
        if (mInterfaces[kind])
            features |= mInterfaces[kind]->mFeatures;
    }
    return features;
}

K3IndexBuffer* K3RenderInst::GetIndexBuffer() const {
    return mpVertexArray ? mpVertexArray->GetIndexBuffer() : nullptr;
}

void K3RenderInst::SetDepthKey(int32_t pass, int32_t priority, int32_t low, bool farFirst, float depth) {
    mKey = RenderInst::MakeDepthKey(pass, priority, low, farFirst, depth);
}

namespace {

uint64_t BiasedPriority(int32_t priority) {
    const int32_t clamped = std::clamp(priority, -RenderInst::kPriorityBias, RenderInst::kPriorityBias - 1);
    return uint64_t(clamped + RenderInst::kPriorityBias);
}

constexpr uint32_t kDepthFieldMax = 0xFFFFFF;

// The 24-bit depth field; NaN anywhere gives 0.
uint64_t DepthField(bool farFirst, float depth) {
    if (std::isnan(depth))
        return 0;
    depth = std::max(depth, 0.0f);
    float t = depth - RenderInst::kMaxDepth >= 0.0f ? 1.0f : depth / RenderInst::kMaxDepth;
    if (farFirst)
        t = 1.0f - t;
    // t is in [0, 1] here; the product of the largest t below 1 still truncates inside the field.
    const double scaled = double(t) * double(kDepthFieldMax);
    if (!(scaled > 0.0))
        return 0;
    return scaled >= double(kDepthFieldMax) ? kDepthFieldMax : uint64_t(scaled);
}

} // namespace

uint64_t RenderInst::MakeKey(int32_t pass, int32_t priority, uint32_t low) {
    return uint64_t(pass & 3) << 62 | BiasedPriority(priority) << 46 | uint64_t(low);
}

uint64_t RenderInst::MakeDepthKey(int32_t pass, int32_t priority, int32_t low, bool farFirst, float depth) {
    const uint64_t clampedLow = uint64_t(std::clamp(low, 0, kMaxLow));
    return uint64_t(pass & 3) << 62 | BiasedPriority(priority) << 46 | DepthField(farFirst, depth) << 22 | clampedLow;
}

K3RenderInst* RenderInstHeap::NewRenderInst() {
    // Instances hold nothing to destroy, so they are not registered with the heap for destruction.
    static_assert(std::is_trivially_destructible_v<K3RenderInst>);
    // Copied from one initial instance: a plain copy of the record beats clearing it word by word,
    // thousands of times a frame.
    static const K3RenderInst sInitial;
    static_assert(std::is_trivially_copyable_v<K3RenderInst>);
    void* memory = RenderDevice::GetFrameHeap().Alloc(int32_t(sizeof(K3RenderInst)), int32_t(alignof(K3RenderInst)));
    if (!memory)
        return nullptr;
    auto* instance = new (memory) K3RenderInst(sInitial);
    instance->mState = K3RenderStateBlock(); // the default block once the layout is built, zero before
    return instance;
}

K3DrawRange* RenderInstHeap::NewDrawRange(K3RenderInst* instance, uint16_t mode, uint16_t start, uint16_t count) {
    static_assert(std::is_trivially_destructible_v<K3DrawRange>);
    void* memory = RenderDevice::GetFrameHeap().Alloc(int32_t(sizeof(K3DrawRange)), 8);
    if (!memory)
        return nullptr;
    K3DrawRange* range = new (memory) K3DrawRange();
    range->mStart = start;
    range->mCount = count;
    range->mMode = mode;
    if (instance)
        instance->AddDrawRange(range);
    return range;
}
