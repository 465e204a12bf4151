// The fixed-function mesh effect (type 0): texture combiners, material and texture matrices. Its
// lights are in K3FixedFunctionEffectLights.cpp.
#include "render/EffectParameterNumbers.h"
#include "render/GlApi.h"
#include "render/K3EffectMaterialInterface.h"
#include "render/K3EffectTexturesInterface.h"
#include "render/K3FixedFunctionEffect.h"
#include "render/K3VertexArrayEffectData.h"

namespace {

constexpr uint32_t kVarianceBlendOrTest = (1u << 19) | (1u << 20);
constexpr uint32_t kVarianceNoSpecular = 1u << 1;
constexpr uint32_t kVarianceNoSH = 1u << 2;
// ES 1.1 refuses a shininess above this (and leaves the old one).
constexpr float kMaxShininess = 128.0f;

// glTexEnv acts on the active texture unit, so the unit must be selected before this or CombineRgb
// is called.
void TexEnv(GLenum name, GLenum value) { GL::TexEnvi(GL_TEXTURE_ENV, name, GLint(value)); }

// RGB of the active unit: mode over (first source, its colour) and (second source, its colour).
void CombineRgb(GLenum mode, GLenum source0, GLenum source1) {
    TexEnv(GL_COMBINE_RGB, mode);
    TexEnv(GL_SRC0_RGB, source0);
    TexEnv(GL_OPERAND0_RGB, GL_SRC_COLOR);
    TexEnv(GL_SRC1_RGB, source1);
    TexEnv(GL_OPERAND1_RGB, GL_SRC_COLOR);
}

// A 2D texture transform as a texture matrix: the 2x2 part and the translation row.
void LoadTextureTransform(float m00, float m01, float m10, float m11, float u, float v) {
    // GL reads the array by columns, so s' = m00·s + m10·t + u and t' = m01·s + m11·t + v. The
    // matrix goes to the current stack of the active unit, so the caller first sets GL_TEXTURE
    // mode and picks the unit.
    const GLfloat matrix[16] = {m00, m01, 0.0f, 0.0f, m10, m11, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, u, v, 0.0f, 1.0f};
    GL::LoadMatrixf(matrix);
}

} // namespace

void K3FFEffectMesh_GL::Initialize() {
    const uint32_t v = mVariance;
    Pass& pass = AddPass();
    pass.mStreamFlags = (1u << 0) | (1u << 1);
    // Without this stream the primary colour comes from the constant colour, or from lighting when
    // the effect is lit.
    if (v & kVarianceBlendOrTest)
        pass.mStreamFlags |= 1u << 5;
    if (IsLit())
        pass.mStreamFlags |= 1u << 2;
    if (HasLightMap())
        pass.mStreamFlags |= 1u << 9;

    K3EffectParameters parameters{};
    for (int32_t parameter : {kParamDiffuseMap, kParamWorldViewProjectionMatrix, kParamTextureMatrix0,
                              kParamTextureMatrix1, kParamSHParam0})
        parameters.Set(parameter);
    if (v & kVarianceBlendOrTest)
        parameters.Set(kParamMaterialVertexParams);
    // The same test guards the slot lights in ApplyLights, so the light parameters are asked for
    // exactly when slots are read. With low bits 2 the lights come without specular, with 1 they
    // bring it, with 3 both are left out.
    if ((v & 3u) != 3u) {
        parameters.Set(kParamLight0Position);
        parameters.Set(kParamLight0Color);
        parameters.Set(kParamLight0SpecularColor);
        if (!(v & kVarianceNoSpecular)) {
            parameters.Set(kParamMaterialSpecularParams0);
            parameters.Set(kParamMaterialSpecularParams1);
        }
    }
    if (!(v & kVarianceNoSH)) {
        parameters.Set(kParamSHParam123);
        parameters.Set(kParamSHParam45678);
    }
    if (HasLightMap())
        parameters.Set(kParamLightMap);
    // Comes last because the interface mask is worked out from the finished parameter set.
    SetPassParameters(pass, parameters);
}

void K3FFEffectMesh_GL::BeginPassStates(int32_t) {
    // Clears only the record and switches nothing off: it relies on EndPassStates having disabled
    // the lights of the pass before.
    mEnabledLights = 0;
    GLenum colorSource = GL_CONSTANT;
    // Colour material makes the diffuse material follow the current colour, which is how the alpha
    // given to glColor4f gets into the lit result.
    if (IsLit()) {
        GL::Enable(GL_LIGHTING);
        GL::Enable(GL_COLOR_MATERIAL);
        if (!(mVariance & kVarianceNoSH)) {
            for (uint32_t i = 0; i < 3; ++i)
                GL::Enable(GL_LIGHT0 + i);
            // Bits 0 to 2, the three lights just enabled. ApplyLights fills them from the harmonic
            // field and numbers its slot lights from 3.
            mEnabledLights = 7;
        }
        colorSource = GL_PRIMARY_COLOR;
    }
    // GL starts light 0 with a white specular colour and the others with black, so light 0 is the
    // one that needs clearing here. Material state outlives the pass, so an earlier effect's
    // highlight would otherwise carry over.
    if (mVariance & kVarianceNoSpecular) {
        static const GLfloat kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        GL::Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kBlack);
        GL::Materialf(GL_FRONT_AND_BACK, GL_SHININESS, 1.0f);
        GL::Lightfv(GL_LIGHT0, GL_SPECULAR, kBlack);
    }
    GL::ActiveTexture(GL_TEXTURE0);
    GL::Enable(GL_TEXTURE_2D);
    TexEnv(GL_TEXTURE_ENV_MODE, GL_COMBINE);
    if (HasLightMap()) {
        CombineRgb(GL_ADD, GL_TEXTURE, colorSource);
        GL::ActiveTexture(GL_TEXTURE1);
        GL::Enable(GL_TEXTURE_2D);
        TexEnv(GL_TEXTURE_ENV_MODE, GL_COMBINE);
        // Unit 1 stays active past this block, so the combiner calls below go to it and take unit
        // 0's result as their second source.
        colorSource = GL_PREVIOUS;
    }
    CombineRgb(GL_MODULATE, GL_TEXTURE, colorSource);
    // Alpha is this unit's texture alpha times the primary alpha: 0.5 and 0.8 give 0.4. In the
    // other branch the primary alpha passes through and the texture's is ignored.
    if (mVariance & kVarianceBlendOrTest) {
        TexEnv(GL_COMBINE_ALPHA, GL_MODULATE);
        TexEnv(GL_SRC0_ALPHA, GL_TEXTURE);
        TexEnv(GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
        TexEnv(GL_SRC1_ALPHA, GL_PRIMARY_COLOR);
        TexEnv(GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    } else {
        TexEnv(GL_COMBINE_ALPHA, GL_REPLACE);
        TexEnv(GL_SRC0_ALPHA, GL_PRIMARY_COLOR);
        TexEnv(GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    }
    if (HasLightMap())
        GL::ActiveTexture(GL_TEXTURE0);
}

// Undoes what BeginPassStates and ApplyLights enabled, but leaves the combiner modes and texture
// matrices, so the next effect has to set those it depends on.
void K3FFEffectMesh_GL::EndPassStates() {
    if (HasLightMap()) {
        // The GL_TEXTURE_2D switch belongs to the active unit. Left on, unit 1 would go on
        // altering the colours of later draws that set up unit 0 alone.
        GL::ActiveTexture(GL_TEXTURE1);
        BindTextureUnit(1, nullptr);
        GL::Disable(GL_TEXTURE_2D);
    }
    GL::ActiveTexture(GL_TEXTURE0);
    BindTextureUnit(0, nullptr);
    GL::Disable(GL_TEXTURE_2D);
    if (IsLit()) {
        GL::Disable(GL_LIGHTING);
        GL::Disable(GL_COLOR_MATERIAL);
    }
    // Goes by the record rather than a fixed count, since ApplyLights may have switched on slot
    // lights as well.
    for (uint32_t i = 0; i < 32; ++i) {
        if (mEnabledLights & (1u << i))
            GL::Disable(GL_LIGHT0 + i);
    }
    mEnabledLights = 0;
}

// Screen-space mapping has no fixed-function form: such a block draws with the identity matrix.
void K3FFEffectMesh_GL::ApplyTextures(K3EffectParameterInterface* interface, K3EffectParameterInterface*) {
    if (!interface)
        return;
    const auto& textures = static_cast<K3EffectTexturesInterface&>(*interface);
    // Each unit has its own texture matrix, so the unit is made active before its load. The mode
    // is still GL_TEXTURE on return.
    GL::MatrixMode(GL_TEXTURE);
    if (HasLightMap()) {
        const float* t = textures.mLightmapTransform;
        GL::ActiveTexture(GL_TEXTURE1);
        // Elements 2 and 3 scale, 0 and 1 shift: {0.5, 0, 0.25, 0.25} takes (1, 1) to (0.75,
        // 0.25).
        LoadTextureTransform(t[2], 0.0f, 0.0f, t[3], t[0], t[1]);
        BindTextureUnit(1, textures.mLightMap);
    }
    GL::ActiveTexture(GL_TEXTURE0);
    if (textures.mScreenSpaceMode == 1) {
        GL::LoadIdentity();
    } else {
        const float* m = textures.mTextureMatrix0;
        LoadTextureTransform(m[0], m[1], m[2], m[3], textures.mTextureMatrix1[0], textures.mTextureMatrix1[1]);
    }
    BindTextureUnit(0, textures.mDiffuseMap);
}

void K3FFEffectMesh_GL::ApplyMaterial(K3EffectParameterInterface* interface, K3EffectParameterInterface*) {
    if (!interface)
        return;
    const auto& material = static_cast<K3EffectMaterialInterface&>(*interface);
    if (!(mVariance & kVarianceNoSpecular)) {
        // Shininess is 1 / eccentricity²: 0.25 gives 16, while 0.05 gives 400 and is cut to 128.
        // Squares up to 1e-6 skip the division, so an eccentricity of 0 also ends at 128.
        const float square = material.mEccentricity * material.mEccentricity;
        float power = square > 1e-6f ? 1.0f / square : 1000000.0f;
        if (!(power <= kMaxShininess))
            power = kMaxShininess;
        GL::Materialf(GL_FRONT_AND_BACK, GL_SHININESS, power);
    }
    // The alpha travels in the primary colour, which both alpha combiner setups read.
    SetConstantAlpha(material.mAlpha);
}
