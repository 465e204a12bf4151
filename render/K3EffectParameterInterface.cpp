/*
 * Keeps one upload function pointer per interface kind in a file-wide table; installing and
 * looking up share one range check, so a kind outside the table yields null and never indexes it.
 */
#include "render/K3EffectParameterInterface.h"

namespace {
// Filled as the parameter families land; every kind starts without a handler.
EffectParameterUploadHandler sUploadHandlers[eInterfaceKindCount] = {};

bool IsInterfaceKind(int32_t kind) { return kind >= 0 && kind < eInterfaceKindCount; }
} // namespace

void K3EffectParameterInterface::ApplyTo(K3Effect*, K3EffectParameterInterface*) {}

EffectParameterUploadHandler GetEffectParameterUploadHandler(int32_t kind) {
    return IsInterfaceKind(kind) ? sUploadHandlers[kind] : nullptr;
}

EffectParameterUploadHandler SetEffectParameterUploadHandler(int32_t kind, EffectParameterUploadHandler handler) {
    if (!IsInterfaceKind(kind))
        return nullptr;
    // Read before the overwrite, so the caller can reinstall it later.
    EffectParameterUploadHandler previous = sUploadHandlers[kind];
    sUploadHandlers[kind] = handler;
    return previous;
}
