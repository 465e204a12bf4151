#include "render/K3RenderInstanceLists.h"

#include "core/LinearHeap.h"
#include "render/EffectManager.h"
#include "render/K3Effect.h"
#include "render/K3EffectParameterInterface.h"
#include "render/RenderDevice.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

constexpr int32_t kTransparentList = 3;
constexpr int32_t kNoCopyThreshold = 0x8000;
// Below this many entries an insertion sort beats setting up the radix passes.
constexpr int32_t kInsertionSortLimit = 48;
constexpr int32_t kPrefetchAhead = 6;

struct KeyedInst {
    uint64_t mKey;
    K3RenderInst* mpInst;
};

void InsertionSortByKey(K3RenderInst** entries, int32_t count) {
    for (int32_t i = 1; i < count; ++i) {
        K3RenderInst* entry = entries[i];
        const uint64_t key = entry->mKey;
        int32_t j = i;
        for (; j > 0 && entries[j - 1]->mKey > key; --j)
            entries[j] = entries[j - 1];
        entries[j] = entry;
    }
}

// Least-significant-digit radix sort over (key, instance) pairs in per-frame scratch. The 8-bit
// digits are laid only over the bits that differ between keys (pass and priority bits are mostly
// shared, and so are the bits between a depth and a low value), so a list takes as few passes as its
// keys need. Stable, so equal keys keep their order of addition.
void RadixSortByKey(K3RenderInst** entries, int32_t count, KeyedInst* source, KeyedInst* target) {
    const uint64_t first = entries[0]->mKey;
    uint64_t differing = 0;
    bool ordered = true;
    uint64_t previous = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t key = entries[i]->mKey;
        source[i] = KeyedInst{key, entries[i]};
        ordered = ordered && key >= previous;
        previous = key;
        differing |= key ^ first;
    }
    if (ordered)
        return;
    int32_t shifts[8];
    int32_t digits = 0;
    for (uint64_t left = differing; left != 0 && digits < 8;) {
        const int32_t shift = __builtin_ctzll(left);
        shifts[digits++] = shift;
        left = shift + 8 >= 64 ? 0 : left & (~uint64_t(0) << (shift + 8));
    }
    uint32_t histograms[8][256];
    std::memset(histograms, 0, sizeof(uint32_t) * 256 * size_t(digits));
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t key = source[i].mKey;
        for (int32_t d = 0; d < digits; ++d)
            ++histograms[d][(key >> shifts[d]) & 0xFF];
    }
    for (int32_t d = 0; d < digits; ++d) {
        uint32_t* histogram = histograms[d];
        const int32_t shift = shifts[d];
        uint32_t offset = 0;
        for (int32_t digit = 0; digit < 256; ++digit) {
            const uint32_t n = histogram[digit];
            histogram[digit] = offset;
            offset += n;
        }
        for (int32_t i = 0; i < count; ++i)
            target[histogram[(source[i].mKey >> shift) & 0xFF]++] = source[i];
        std::swap(source, target);
    }
    for (int32_t i = 0; i < count; ++i)
        entries[i] = source[i].mpInst;
}

void SortByKey(K3RenderInst** entries, int32_t count) {
    if (count <= kInsertionSortLimit) {
        InsertionSortByKey(entries, count);
        return;
    }
    LinearHeap& heap = RenderDevice::GetFrameHeap();
    const int64_t bytes = int64_t(count) * int64_t(sizeof(KeyedInst));
    void* source = bytes <= INT32_MAX ? heap.Alloc(int32_t(bytes), 8) : nullptr;
    void* target = source ? heap.Alloc(int32_t(bytes), 8) : nullptr;
    if (!target) {
        // No scratch to be had: a stable sort in place of the radix passes.
        std::stable_sort(entries, entries + count,
                         [](const K3RenderInst* a, const K3RenderInst* b) { return a->mKey < b->mKey; });
        return;
    }
    RadixSortByKey(entries, count, static_cast<KeyedInst*>(source), static_cast<KeyedInst*>(target));
}

void PrefetchInstance(const K3RenderInst* instance) {
    const char* bytes = reinterpret_cast<const char*>(instance);
    for (size_t offset = 0; offset < sizeof(K3RenderInst) + sizeof(K3DrawRange); offset += 64)
        __builtin_prefetch(bytes + offset);
}

void PrefetchInterfaces(const K3RenderInst* instance) {
    for (const K3EffectParameterInterface* interface : instance->mInterfaces) {
        if (interface)
            __builtin_prefetch(interface);
    }
}

// The effect manager's record of current interfaces spans consecutive draws of one pass only.
void ForgetCurrentInterfaces() {
    std::fill(std::begin(EffectManager::mCurrentInterfaceKeys), std::end(EffectManager::mCurrentInterfaceKeys), 0u);
    std::fill(std::begin(EffectManager::mCurrentInterfaces), std::end(EffectManager::mCurrentInterfaces), nullptr);
}

} // namespace

K3RenderInstanceLists::K3RenderInstanceLists() = default;

K3RenderInstanceLists::~K3RenderInstanceLists() = default;

bool K3RenderInstanceLists::Add(int32_t list, K3RenderInst* instance) {
    if (!IsList(list) || !instance)
        return false;
    instance->mpNext = mpHeads[list];
    mpHeads[list] = instance;
    ++mCounts[list];
    return true;
}

void K3RenderInstanceLists::Clear() {
    for (int32_t list = 0; list < kListCount; ++list) {
        mpHeads[list] = nullptr;
        mpSorted[list] = nullptr;
        mCounts[list] = 0;
    }
}

void K3RenderInstanceLists::Sort(uint32_t lists) {
    for (int32_t list = 0; list < kListCount; ++list) {
        if (lists & (1u << list))
            SortList(list);
    }
}

void K3RenderInstanceLists::DrawLists(uint32_t lists) {
    for (int32_t list = 0; list < kListCount; ++list) {
        if (lists & (1u << list))
            Draw(list);
    }
}

void K3RenderInstanceLists::SortList(int32_t list) {
    if (!IsList(list) || mCounts[list] == 0)
        return;
    const int32_t count = mCounts[list];
    const int64_t bytes = (int64_t(count) + 1) * int64_t(sizeof(K3RenderInst*));
    void* memory = bytes <= INT32_MAX ? RenderDevice::GetFrameHeap().Alloc(int32_t(bytes), 8) : nullptr;
    mpSorted[list] = static_cast<K3RenderInst**>(memory);
    if (!memory)
        return;
    K3RenderInst** entries = mpSorted[list];
    mSentinel.mState = K3RenderStateBlock::GetAllZero();
    entries[count] = &mSentinel;
    // The list runs from the newest instance; the array holds them in the order they were added.
    int32_t index = count;
    for (K3RenderInst* instance = mpHeads[list]; instance && index > 0; instance = instance->mpNext)
        entries[--index] = instance;
    if (list != kTransparentList || RenderDevice::GetAutomaticAlphaSort())
        SortByKey(entries, count);
}

void K3RenderInstanceLists::Draw(int32_t list) {
    if (!IsList(list) || mCounts[list] == 0 || !mpSorted[list])
        return;
    K3RenderInst* const* entries = mpSorted[list];
    const int32_t count = mCounts[list];
    // A copy priority no key can exceed still copies, after the list.
    int32_t threshold = kNoCopyThreshold;
    if (list == kTransparentList && mbExternalScreenCopy)
        threshold = std::min(mCopyPriority, kNoCopyThreshold - 1);

    K3Effect* effect = nullptr; // the effect of the current run
    int32_t pass = 0, passCount = 0, runStart = 0;
    for (int32_t index = 0;;) {
        K3RenderInst* instance = entries[index];
        // Sorted instances lie anywhere in the heap: ask for every line of an instance a few entries
        // ahead (its range usually follows it), and for the interfaces of one nearer.
        if (index + kPrefetchAhead < count)
            PrefetchInstance(entries[index + kPrefetchAhead]);
        if (index + kPrefetchAhead / 2 < count)
            PrefetchInterfaces(entries[index + kPrefetchAhead / 2]);
        if (RenderInst::GetPriority(instance->mKey) > threshold) {
            CopyToExternalScreen();
            threshold = kNoCopyThreshold;
        }
        // The sentinel has no effect: it ends the run before stopping the walk.
        if (index < count && instance->mpEffect == effect) {
            if (effect)
                effect->Draw(*instance);
            ++index;
            continue;
        }
        if (effect) {
            effect->EndPass();
            ForgetCurrentInterfaces();
            if (++pass < passCount) {
                effect->BeginPass(pass);
                index = runStart; // the whole run again for the next pass
                continue;
            }
            effect->End();
            effect = nullptr;
        }
        if (index >= count)
            break;
        if (!instance->mpEffect) {
            ++index;
            continue;
        }
        RenderDevice::FlushRenderTarget();
        effect = instance->mpEffect;
        passCount = effect->Begin();
        pass = 0;
        runStart = index;
        effect->BeginPass(0);
        effect->Draw(*instance);
        ++index;
    }
    if (threshold < kNoCopyThreshold)
        CopyToExternalScreen();
    RenderDevice::SetRenderState(K3RenderStateBlock::GetDefault());
}

// The external screen's copy of the picture comes with the screen copies of the 2D layer; until
// then there is no picture to copy.
void K3RenderInstanceLists::AddLayerMarkers(int32_t renderLayer) {
    // Pass class 3 in list 1, pass class 1 in list 3; both far-first at depth 0.
    static constexpr int32_t kMarkers[2][2] = {{3, 1}, {1, 3}};
    for (const auto& marker : kMarkers) {
        K3RenderInst* instance = RenderInstHeap::NewRenderInst();
        if (!instance)
            return;
        instance->SetDepthKey(marker[0], renderLayer, 0, true, 0.0f);
        instance->UpdateInterfaceKeys();
        Add(marker[1], instance);
    }
}

void K3RenderInstanceLists::CopyToExternalScreen() { RenderDevice::CopyToScreen(1, 2); }
