#pragma once
// One draw submission and its primitive ranges, as plain data. Per-frame instances and ranges come
// from the renderer's linear heap and are never freed one by one, so nothing here owns anything and
// nothing needs destruction; a local instance is fine too (a 2D quad: one range 0, 2, fan).
#include "render/K3RenderStateBlock.h"

#include <cstdint>

class K3Effect;
class K3EffectParameterInterface;
class K3IndexBuffer;
class K3VertexArray;

// A run of primitives: `mCount` primitives of GL mode `mMode`, from vertex `mStart` (or from index
// `mStart` when the vertex array has an index buffer). Ranges form a singly linked list.
struct K3DrawRange {
    uint16_t mStart = 0;
    uint16_t mCount = 0;
    uint16_t mMode = 0;
    K3DrawRange* mpNext = nullptr;
};

class K3RenderInst {
public:
    // Interface kinds: 0 matrices, 1 skinning, 2 material, 3 textures, 4 lights, 5 shadow-light
    // block, 6 spot-light block, 7 screen space.
    static constexpr int kInterfaceKindCount = 8;

    // The key and the list link first: sorting walks the list and reads only these.
    uint64_t mKey = 0;              // sort key, smaller draws first
    K3RenderInst* mpNext = nullptr; // link in the render list the instance was added to
    K3Effect* mpEffect = nullptr;   // an instance without an effect is never drawn
    K3EffectParameterInterface* mInterfaces[kInterfaceKindCount] = {};
    uint32_t mInterfaceKeys[kInterfaceKindCount] = {}; // see UpdateInterfaceKeys
    K3RenderStateBlock mState;                         // the default block
    K3DrawRange* mpDrawRanges = nullptr;               // drawn in list order
    K3VertexArray* mpVertexArray = nullptr;            // streams and index buffer; not owned
    uint32_t mEffectFeatures = 0;                      // static feature bits the effect variant was chosen by
    uint32_t mEffectVariance = 0;                      // dynamic variance bits
    uint16_t mRangeInfo[2] = {0, 0xFFFF};              // set by mesh drawing, read by nobody in the renderer

    // The key of the interface of that kind, read from the interface itself; 0 when the kind is
    // absent or outside 0..7.
    uint32_t GetInterfaceKey(int kind) const;
    // Copies every interface's key into `mInterfaceKeys` (0 where none) and answers the feature
    // bits of the state block and of the interfaces present, for the variant lookup.
    uint32_t UpdateInterfaceKeys();
    // The index buffer the ranges index: the vertex array's, null without one (draw arrays).
    K3IndexBuffer* GetIndexBuffer() const;
    // Puts the range at the front of the list.
    void AddDrawRange(K3DrawRange* range) {
        range->mpNext = mpDrawRanges;
        mpDrawRanges = range;
    }
    void SetRangeInfo(uint16_t a, uint16_t b) {
        mRangeInfo[0] = a;
        mRangeInfo[1] = b;
    }
    // mKey = RenderInst::MakeDepthKey of the same arguments.
    void SetDepthKey(int32_t pass, int32_t priority, int32_t low, bool farFirst, float depth);
};

// Sort keys, compared as unsigned integers, smaller first. Most significant bits first:
//   62-63 pass class (0..3, only the low two bits are kept)
//   46-61 priority + 0x8000, the priority clamped to -32768..32767
//   22-45 depth (MakeDepthKey only)
//   0-21  low value (MakeDepthKey: clamped to 0..0x3FFFFF)
struct RenderInst {
    RenderInst() = delete;
    static constexpr int32_t kPriorityBias = 0x8000;
    static constexpr int32_t kMaxLow = 0x3FFFFF;
    static constexpr float kMaxDepth = 1000.0f;

    // The low value enters unclamped as 32 bits, so it may fill the depth field too.
    static uint64_t MakeKey(int32_t pass, int32_t priority, uint32_t low);
    // The depth field is trunc(t * 0xFFFFFF) with t = min(max(depth, 0) / 1000, 1), 1 - t when
    // farFirst. The conversion saturates: any depth, infinite ones included, stays in the field, and
    // NaN gives a field of 0.
    static uint64_t MakeDepthKey(int32_t pass, int32_t priority, int32_t low, bool farFirst, float depth);
    // The priority a key was made with.
    static int32_t GetPriority(uint64_t key) { return int32_t((key >> 46) & 0xFFFF) - kPriorityBias; }
};

// Records of the current frame, from the device's per-frame heap (RenderDevice::GetFrameHeap): they
// die at its reset at frame end and are never freed one by one. Both answer null when the heap can
// get no memory.
struct RenderInstHeap {
    RenderInstHeap() = delete;
    // A new instance with every field at its initial value.
    static K3RenderInst* NewRenderInst();
    // A range put at the front of the instance's ranges (8-byte aligned).
    static K3DrawRange* NewDrawRange(K3RenderInst* instance, uint16_t mode, uint16_t start, uint16_t count);
};
