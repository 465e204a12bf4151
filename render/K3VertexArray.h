#pragma once
// The vertex buffers and the index buffer one draw uses, by stream kind, plus the per-effect data
// built for that combination (vertex array objects). The buffers are not owned; the per-effect
// entries are, and any change of buffers deletes them, so they are rebuilt on next use.
#include "render/K3RenderResource.h"
#include "render/K3VertexArrayEffectData.h"

#include <cstdint>

class K3IndexBuffer;
class K3VertexBuffer;

class K3VertexArray : public K3RenderResource {
public:
    static constexpr int32_t kStreamKindCount = 14;

    K3VertexArray();
    // The same buffers; no per-effect data.
    K3VertexArray(const K3VertexArray& other);
    K3VertexArray& operator=(const K3VertexArray&) = delete;
    // Deletes the per-effect data.
    ~K3VertexArray() override;

    // Deletes the per-effect data (objects of the GL context).
    void ReleaseDeviceObjects() override { ClearEffectData(); }

    // No buffers, no per-effect data.
    void Reset();
    // The buffer supplies every stream kind it has a component for (type other than 0); other kinds
    // keep their supplier. Null changes nothing.
    void SetVertexBuffer(K3VertexBuffer* buffer);
    void SetIndexBuffer(K3IndexBuffer* buffer);
    // Null for a kind outside 0..13.
    K3VertexBuffer* GetVertexBuffer(int32_t kind) const;
    K3IndexBuffer* GetIndexBuffer() const { return mpIndexBuffer; }

    // The entry with that key and kind, or null.
    K3VertexArrayEffectData* FindEffectData(const Symbol& kind, uint32_t key) const;
    // Takes ownership; the entry goes after those with an equal key. An entry already in a set is
    // left where it is.
    void InsertEffectData(K3VertexArrayEffectData* entry);
    void ClearEffectData();
    int32_t GetEffectDataCount() const;

private:
    // By key (K3VertexArray.cpp).
    class EffectDataSet;

    K3VertexBuffer* mpVertexBuffers[kStreamKindCount] = {};
    K3IndexBuffer* mpIndexBuffer = nullptr;
    IntrusiveSetRoom<EffectDataSet> mEffectData;
};
