// The fixed-function effects of 2D drawing and text (type 3) and of the depth pre-passes (15, 16).
#include "render/EffectParameterNumbers.h"
#include "render/GlApi.h"
#include "render/K3EffectMaterialInterface.h"
#include "render/K3EffectTexturesInterface.h"
#include "render/K3FixedFunctionEffect.h"
#include "render/K3VertexArrayEffectData.h"

void K3FFEffectText_GL::Initialize() {
    Pass& pass = AddPass();
    // Positions and one set of texture coordinates. With no colour stream, the colour set in
    // ApplyMaterial holds for every vertex.
    pass.mStreamFlags = (1u << 0) | (1u << 1);
    K3EffectParameters parameters{};
    parameters.Set(kParamDiffuseMap);
    parameters.Set(kParamWorldViewProjectionMatrix);
    parameters.Set(kParamMaterialDiffuseColor);
    SetPassParameters(pass, parameters);
}

void K3FFEffectText_GL::BeginPassStates(int32_t) {
    GL::ActiveTexture(GL_TEXTURE0);
    GL::Enable(GL_TEXTURE_2D);
    // Needed on each pass, because the mesh effect leaves unit 0 in GL_COMBINE mode.
    GL::TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void K3FFEffectText_GL::EndPassStates() {
    GL::ActiveTexture(GL_TEXTURE0);
    GL::Disable(GL_TEXTURE_2D);
    BindTextureUnit(0, nullptr);
    // An effect whose remembered constant alpha is 1 sends no glColor4f for alpha 1, so the last
    // text colour would tint its draws without this reset.
    GL::Color4f(1.0f, 1.0f, 1.0f, 1.0f);
}

void K3FFEffectText_GL::ApplyMaterial(K3EffectParameterInterface* interface, K3EffectParameterInterface*) {
    if (!interface)
        return;
    const Color& color = static_cast<K3EffectMaterialInterface&>(*interface).mDiffuseColor;
    // Set directly, since SetConstantAlpha would force the RGB to white. A texel of 0.5 under a
    // diffuse 0.8 comes out as 0.4.
    GL::Color4f(color.r, color.g, color.b, color.a);
}

void K3FFEffectText_GL::ApplyTextures(K3EffectParameterInterface* interface, K3EffectParameterInterface*) {
    if (!interface)
        return;
    GL::ActiveTexture(GL_TEXTURE0);
    BindTextureUnit(0, static_cast<K3EffectTexturesInterface&>(*interface).mDiffuseMap);
    // The mesh effect leaves its own transform in unit 0's texture matrix, which would shift or
    // scale the glyph coordinates.
    GL::MatrixMode(GL_TEXTURE);
    GL::LoadIdentity();
}

namespace {

// Depth only: the pass writes no colour.
void MakeDepthOnlyPass(K3FFEffect_GL::Pass& pass) {
    pass.mStreamFlags = 1u << 0;
    // The zero takes effect through the mask set next: fields outside the mask keep the instance's
    // values.
    K3RenderStateBlock::SetField(pass.mStateBlock, K3RenderStateBlock::eRSColorWriteMask, 0);
    K3RenderStateBlock::SetFieldAll(pass.mStateMask, K3RenderStateBlock::eRSColorWriteMask);
}

} // namespace

void K3FFEffectPreZ_GL::Initialize() {
    Pass& pass = AddPass();
    MakeDepthOnlyPass(pass);
    K3EffectParameters parameters{};
    parameters.Set(kParamWorldViewProjectionMatrix);
    SetPassParameters(pass, parameters);
}

void K3FFEffectPreZAlphaTest_GL::Initialize() {
    // The pass has to exist before AddPassParameters runs, as that call loops over the existing
    // passes and would otherwise drop the parameters.
    MakeDepthOnlyPass(AddPass());
    K3EffectParameters parameters{};
    parameters.Set(kParamWorldViewProjectionMatrix);
    AddPassParameters(parameters);
}

void K3FFEffectPreZAlphaTest_GL::AddPassParameters(const K3EffectParameters& parameters) {
    for (int32_t i = 0; i < GetPassCount(); ++i) {
        Pass& pass = *EditPass(i);
        // SetPassParameters replaces the whole set, so the old parameters are merged in first.
        // Going through it also keeps the interface mask in step with them.
        K3EffectParameters merged = pass.mParameters;
        merged.Union(parameters);
        SetPassParameters(pass, merged);
    }
}
