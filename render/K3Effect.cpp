/*
 * Supplies the default body of each virtual effect operation, so a derived effect that overrides
 * only part of the interface still links and can be called through a base pointer. A setter that
 * is not overridden reports the parameter as not taken.
 */
#include "render/K3Effect.h"

// Virtual because K3EffectBinary deletes its effects through K3Effect pointers.
K3Effect::~K3Effect() = default;

bool K3Effect::SetFloatParameter(int32_t, float) { return false; }
bool K3Effect::SetVectorParameter(int32_t, const float[4]) { return false; }
bool K3Effect::SetVectorArrayParameter(int32_t, int32_t, const float*) { return false; }
bool K3Effect::SetMatrixParameter(int32_t, const Matrix4*) { return false; }
bool K3Effect::SetReservedParameter() { return false; }
bool K3Effect::SetTextureParameter(int32_t, K3Texture*) { return false; }

int32_t K3Effect::GetPassCount() const { return 0; }
// With 0 passes, a caller looping over the answer runs no BeginPass or Draw.
int32_t K3Effect::Begin() { return 0; }
void K3Effect::End() {}
void K3Effect::BeginPass(int32_t) {}
void K3Effect::EndPass() {}
void K3Effect::BeginParameterBlock(int32_t) {}
void K3Effect::EndParameterBlock(int32_t) {}
bool K3Effect::IsValid() const { return false; }
void K3Effect::Initialize() {}
void K3Effect::Draw(K3RenderInst&) {}
void K3Effect::PrepareAllPasses() {}

// Empty bodies let an interface's ApplyTo call its kind's operation on an effect that ignores it.
void K3Effect::ApplyScreenSpace(K3EffectParameterInterface*, K3EffectParameterInterface*) {}
void K3Effect::ApplyLights(K3EffectParameterInterface*, K3EffectParameterInterface*) {}
void K3Effect::ApplyMaterial(K3EffectParameterInterface*, K3EffectParameterInterface*) {}
void K3Effect::ApplyMatrices(K3EffectParameterInterface*, K3EffectParameterInterface*) {}
void K3Effect::ApplyReservedA() {}
void K3Effect::ApplySkinning(K3EffectParameterInterface*, K3EffectParameterInterface*) {}
void K3Effect::ApplyTextures(K3EffectParameterInterface*, K3EffectParameterInterface*) {}
void K3Effect::ApplyReservedB() {}
