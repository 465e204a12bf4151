// The per-pass upload cache: for each interface kind the key uploaded last and the interface it came
// from. A kind whose key is unchanged since the last upload is skipped; the draw lists clear the
// cache after every pass, so skipping only spans consecutive draws of one pass.
#include "render/EffectManager.h"
#include "render/EffectParameters.h"
#include "render/K3Effect.h"
#include "render/K3EffectParameterInterface.h"
#include "render/K3RenderInst.h"

namespace {
// Masks come from effect data; bits past the eight kinds name nothing.
constexpr uint32_t kInterfaceKindMask = (1u << eInterfaceKindCount) - 1;
} // namespace

bool EffectManager::ApplyParameterInterfaces(K3Effect* effect, K3RenderInst& instance,
                                             const K3EffectParameters& passParameters, uint32_t neededKinds) {
    bool changed = false;
    neededKinds &= kInterfaceKindMask;
    for (int32_t kind = 0; (neededKinds >> kind) != 0; ++kind) {
        if (!(neededKinds & (1u << kind)))
            continue;
        uint32_t key = instance.mInterfaceKeys[kind];
        if (key == mCurrentInterfaceKeys[kind])
            continue;
        K3EffectParameterInterface* previous = mCurrentInterfaces[kind];
        K3EffectParameterInterface* interface = instance.mInterfaces[kind];
        mCurrentInterfaceKeys[kind] = key;
        mCurrentInterfaces[kind] = interface;
        changed = true;
        if (!interface)
            continue;
        effect->BeginParameterBlock(kind);
        if (EffectParameterUploadHandler handler = GetEffectParameterUploadHandler(kind))
            handler(effect, passParameters, interface, previous);
        effect->EndParameterBlock(kind);
    }
    return changed;
}

// Every kind of a fixed-function mask should be present; an absent one is skipped rather than
// dereferenced.
bool EffectManager::ApplyParameterInterfacesFixedFunction(K3Effect* effect, K3RenderInst& instance,
                                                          uint32_t neededKinds) {
    bool changed = false;
    neededKinds &= kInterfaceKindMask;
    for (int32_t kind = 0; kind < eInterfaceKindCount; ++kind) {
        K3EffectParameterInterface* interface = instance.mInterfaces[kind];
        if (!(neededKinds & (1u << kind)) || !interface)
            continue;
        if (interface->mKey == mCurrentInterfaceKeys[kind])
            continue;
        K3EffectParameterInterface* previous = mCurrentInterfaces[kind];
        mCurrentInterfaceKeys[kind] = interface->mKey;
        mCurrentInterfaces[kind] = interface;
        changed = true;
        interface->ApplyTo(effect, previous);
    }
    return changed;
}
