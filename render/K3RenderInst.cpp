#include "render/K3RenderInst.h"

#include "render/K3EffectParameterInterface.h"
#include "render/K3VertexArray.h"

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
