/*
 * Maps stream kinds to buffers and keeps the per-effect entries in an intrusive multiset ordered
 * by their 32-bit key. A GL entry records buffer names and layouts when it is built, so the
 * mutators empty the set before they touch a pointer. Lookup narrows by key first and by kind
 * second.
 */
#include "render/K3VertexArray.h"

#include "core/IntrusiveSet.h"
#include "render/K3VertexBuffer.h"

#include <algorithm>
#include <iterator>

struct K3VertexArrayEffectDataKey {
    using type = uint32_t;
    // An entry has no setter for its key, so its place in the order stays valid while it is
    // linked.
    uint32_t operator()(const K3VertexArrayEffectData& entry) const { return entry.GetKey(); }
};

class K3VertexArray::EffectDataSet
    : public IntrusiveMultiset<K3VertexArrayEffectData, TagVertexArrayEffectDataSet, K3VertexArrayEffectDataKey> {};

K3VertexArray::K3VertexArray() = default;

K3VertexArray::K3VertexArray(const K3VertexArray& other) : K3RenderResource(other), mpIndexBuffer(other.mpIndexBuffer) {
    std::copy(std::begin(other.mpVertexBuffers), std::end(other.mpVertexBuffers), mpVertexBuffers);
}

K3VertexArray::~K3VertexArray() { ClearEffectData(); }

void K3VertexArray::Reset() {
    ClearEffectData();
    mpIndexBuffer = nullptr;
    std::fill(std::begin(mpVertexBuffers), std::end(mpVertexBuffers), nullptr);
}

void K3VertexArray::SetVertexBuffer(K3VertexBuffer* buffer) {
    if (!buffer)
        return;
    ClearEffectData();
    for (int32_t kind = 0; kind < kStreamKindCount; ++kind) {
        // A buffer with components for kinds 0 and 5 replaces those two suppliers and leaves the
        // other twelve.
        if (buffer->GetComponent(kind).mType != K3VertexComponent::eVTypeNone)
            mpVertexBuffers[kind] = buffer;
    }
}

void K3VertexArray::SetIndexBuffer(K3IndexBuffer* buffer) {
    ClearEffectData();
    mpIndexBuffer = buffer;
}

K3VertexBuffer* K3VertexArray::GetVertexBuffer(int32_t kind) const {
    return kind >= 0 && kind < kStreamKindCount ? mpVertexBuffers[kind] : nullptr;
}

K3VertexArrayEffectData* K3VertexArray::FindEffectData(const Symbol& kind, uint32_t key) const {
    auto range = mEffectData.Get().equal_range(key);
    // Entries of different kinds may share a key, so the equal range is searched for the kind.
    for (auto entry = range.first; entry != range.second; ++entry) {
        if (entry->GetKind() == kind)
            return const_cast<K3VertexArrayEffectData*>(&*entry);
    }
    return nullptr;
}

void K3VertexArray::InsertEffectData(K3VertexArrayEffectData* entry) {
    // One hook can sit in only one set at a time, hence the link test. A second entry of equal key
    // and kind is accepted, but lookup keeps answering the earlier one.
    if (entry && !entry->is_linked())
        mEffectData.Get().insert(*entry);
}

void K3VertexArray::ClearEffectData() {
    mEffectData.Get().clear_and_dispose([](K3VertexArrayEffectData* entry) { delete entry; });
}

int32_t K3VertexArray::GetEffectDataCount() const { return int32_t(mEffectData.Get().size()); }
