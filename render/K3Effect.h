#pragma once
// The drawable form of one effect variant for one variance mask: passes, each with its render-state
// overlay and the parameters it reads. Effects are created and owned by their K3EffectBinary, which
// links them through ListNode 0. A draw runs Begin, then per pass BeginPass, Draw, EndPass, then End;
// the parameter setters act on the current pass and are called only between BeginPass and EndPass.
//
// Every operation of the base does nothing and answers false or 0, so a derived effect overrides
// only what its path uses.
#include "core/ListNode.h"

#include <cstdint>

class K3EffectParameterInterface;
class K3RenderInst;
class K3Texture;
struct Matrix4;

class K3Effect : public ListNode<K3Effect, 0> {
public:
    K3Effect(int32_t effectType, uint32_t variance) : mEffectType(effectType), mVariance(variance) {}
    K3Effect(const K3Effect&) = delete;
    K3Effect& operator=(const K3Effect&) = delete;
    virtual ~K3Effect();

    // Parameter setters by parameter number (0..229); false when the effect takes nothing.
    virtual bool SetFloatParameter(int32_t parameter, float value);
    virtual bool SetVectorParameter(int32_t parameter, const float value[4]);
    virtual bool SetVectorArrayParameter(int32_t parameter, int32_t count, const float* values);
    virtual bool SetMatrixParameter(int32_t parameter, const Matrix4* matrix);
    virtual bool SetReservedParameter();
    virtual bool SetTextureParameter(int32_t parameter, K3Texture* texture);

    virtual int32_t GetPassCount() const;
    // Makes the effect ready to draw; answers the number of passes.
    virtual int32_t Begin();
    virtual void End();
    virtual void BeginPass(int32_t pass);
    virtual void EndPass();
    // Bracket the upload of one interface kind (0..7).
    virtual void BeginParameterBlock(int32_t kind);
    virtual void EndParameterBlock(int32_t kind);
    // Whether the effect can draw anything.
    virtual bool IsValid() const;
    // Called once by the binary after creating the effect.
    virtual void Initialize();
    // Draws the submission with the current pass.
    virtual void Draw(K3RenderInst& instance);
    // Does ahead of time what Begin would do on first use.
    virtual void PrepareAllPasses();

    // The fixed-function path's per-kind apply operations, called by the interfaces' ApplyTo with
    // the interface and the one of the same kind applied before it (or null).
    virtual void ApplyScreenSpace(K3EffectParameterInterface* interface, K3EffectParameterInterface* previous);
    virtual void ApplyLights(K3EffectParameterInterface* interface, K3EffectParameterInterface* previous);
    virtual void ApplyMaterial(K3EffectParameterInterface* interface, K3EffectParameterInterface* previous);
    virtual void ApplyMatrices(K3EffectParameterInterface* interface, K3EffectParameterInterface* previous);
    virtual void ApplyReservedA();
    virtual void ApplySkinning(K3EffectParameterInterface* interface, K3EffectParameterInterface* previous);
    virtual void ApplyTextures(K3EffectParameterInterface* interface, K3EffectParameterInterface* previous);
    virtual void ApplyReservedB();

    int32_t GetEffectType() const { return mEffectType; }
    uint32_t GetVariance() const { return mVariance; }

    int32_t mEffectType;
    uint32_t mVariance; // the normalised variance mask the effect serves
};
