#pragma once
// The base of the blocks through which a draw hands its shader inputs to an effect. An interface is
// plain data: its storage belongs to its holder (the per-frame heap or a mesh-instance record), so
// it has no virtual destructor. `mKey` identifies the content: an effect skips the upload of a kind
// whose key equals the one it uploaded last in the same pass.
#include <cstdint>

class K3Effect;
struct K3EffectParameters;

// The eight interface kinds: the index into a draw's interface array, into the upload-handler table
// and into the effect's parameter-block operations.
enum EffectParameterInterfaceKind : int32_t {
    eInterfaceMatrices = 0,
    eInterfaceSkinning = 1,
    eInterfaceMaterial = 2,
    eInterfaceTextures = 3,
    eInterfaceLights = 4,
    eInterfaceShadowLights = 5,
    eInterfaceSpotLights = 6,
    eInterfaceScreenSpace = 7,
    eInterfaceKindCount = 8,
};

class K3EffectParameterInterface {
public:
    // The fixed-function path: calls the effect's apply operation of this kind with this interface
    // and the interface of the same kind applied before it (or null). The base does nothing.
    virtual void ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous);

    uint32_t mKey = 0;      // content key; 0 until the filler computes it
    uint32_t mFeatures = 0; // per-draw feature bits this interface raises

protected:
    K3EffectParameterInterface() = default;
    K3EffectParameterInterface(const K3EffectParameterInterface&) = default;
    K3EffectParameterInterface& operator=(const K3EffectParameterInterface&) = default;
    // Never deleted through the base.
    ~K3EffectParameterInterface() = default;
};

// The programmable path: uploads one interface's content to the effect's current pass through its
// parameter setters. `needed` is the set of parameters the pass reads; `previous` is the interface
// of the same kind uploaded before it in the same pass, or null.
using EffectParameterUploadHandler = void (*)(K3Effect* effect, const K3EffectParameters& needed,
                                              K3EffectParameterInterface* interface,
                                              K3EffectParameterInterface* previous);

// The handler of a kind; null when none is installed (the kind then uploads nothing) or the kind is
// outside 0..7.
EffectParameterUploadHandler GetEffectParameterUploadHandler(int32_t kind);
// Installs a handler (null removes it) and answers the one it replaces. Kinds outside 0..7 are
// refused: nothing changes and the answer is null.
EffectParameterUploadHandler SetEffectParameterUploadHandler(int32_t kind, EffectParameterUploadHandler handler);
