#pragma once
// The two effect-manager implementations: FXB (ES 2) names "k3fxb" files after the variant and lets
// the object cache load them; the fixed-function one (ES 1.1) makes empty binaries in memory.
#include "render/EffectManager.h"

#include <cstdint>

class K3EffectManagerFXBImpl : public K3EffectManagerImpl {
public:
    bool Initialize() override { return true; }
    // A handle named "<variant>.k3fxb" through the object cache; a missing file gets a console line
    // and the handle all the same (its load fails later).
    Handle<K3EffectBinary> GetEffectBinary(int32_t type, uint32_t features, int32_t quality) override;
    // Null: effects come from the binary's records.
    K3Effect* CreateEffect(int32_t, int32_t, uint32_t, uint32_t) override { return nullptr; }
    void BeginFrame() override {}
};

class K3EffectManagerFFImpl_GL : public K3EffectManagerImpl {
public:
    K3EffectManagerFFImpl_GL() = default;
    K3EffectManagerFFImpl_GL(const K3EffectManagerFFImpl_GL&) = delete;
    K3EffectManagerFFImpl_GL& operator=(const K3EffectManagerFFImpl_GL&) = delete;
    // Empties every node's handle, then destroys its binary.
    ~K3EffectManagerFFImpl_GL() override;

    // Puts ES 1.1 lighting into a neutral state; true.
    bool Initialize() override;
    // The node of (type, features) or a new one at the tail; the quality is not consulted. Binaries
    // carry an empty name and are never looked up by name.
    Handle<K3EffectBinary> GetEffectBinary(int32_t type, uint32_t features, int32_t quality) override;
    // The fixed-function effect of the type (CreateFixedFunctionEffect); null for types it does
    // not draw.
    K3Effect* CreateEffect(int32_t type, int32_t technique, uint32_t features, uint32_t variance) override;
    // Forgets the effects' cached projection camera.
    void BeginFrame() override;

    int32_t GetNodeCount() const { return mCount; }

private:
    struct Node {
        Node* mpPrev = nullptr;
        Node* mpNext = nullptr;
        K3EffectBinary* mpBinary = nullptr;
        Handle<K3EffectBinary> mhBinary;
    };

    int32_t mCount = 0;
    Node* mpHead = nullptr;
    Node* mpTail = nullptr;
};
