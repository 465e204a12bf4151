// The fixed-function effects on an OpenGL ES-CM 1.1 context: what a draw leaves in GL, read back
// with glGet.
#include "render/GlTestContext.h"
#include "render/EffectManager.h"
#include "render/GLRenderDevice.h"
#include "render/GlApi.h"
#include "render/K3EffectBinary.h"
#include "render/K3EffectMaterialInterface.h"
#include "render/K3EffectMatricesInterface.h"
#include "render/K3EffectMeshInterfaces.h"
#include "render/K3EffectTexturesInterface.h"
#include "render/K3FixedFunctionEffect.h"
#include "render/K3RenderInst.h"
#include "render/K3VertexArray.h"
#include "render/K3VertexBuffer.h"
#include "render/LightInstance.h"
#include "render/RenderDevice.h"
#include "render/RenderSystemSettings.h"
#include "render/SHLighting.h"
#include "meta/resource/Handle.h"

#include <cstdint>
#include <memory>

namespace {

// Checks the fixed-function effects by what they leave in GL. The tests make an effect, open it
// with Begin and BeginPass, then either draw a small quad or call one Apply method directly, and
// read GL state back before EndPass and End. Some also check that End leaves nothing enabled.
// Three pieces of state outlive a single call and shape the tests: the GL context, the static
// record of the bound vertex array in K3FFEffect_GL, and the interface keys in EffectManager. The
// fixture resets the binding record, and tests zero a key when they need Draw to apply that
// interface again.
constexpr uint32_t kFfUnlit = 0x7;
// Like kFfUnlit this goes into the variance argument of Make, not into the features; the two
// together are 0x80007.
constexpr uint32_t kFfBlend = 1u << 19;

// Positions (3 floats), texture coordinates (2 floats) and a colour stream of the given form, in
// one GL buffer of four vertices.
struct FfQuadGeometry {
    // The array points at the buffer, and the instance at the array and the range. The struct must
    // therefore stay where it was built and outlive the draws, and a copy would still point into
    // the original.
    K3VertexBuffer mBuffer;
    K3VertexArray mArray;
    K3DrawRange mRange;
    K3RenderInst mInstance;

    // The default is four unsigned bytes of colour, a stride of 24. Three floats give a stride of
    // 32 and a colour stream that the effect refuses.
    explicit FfQuadGeometry(int32_t colorCount = 4, int32_t colorType = K3VertexComponent::eVTypeU8) {
        mBuffer.SetComponent(0, 0, 3, K3VertexComponent::eVTypeFloat);
        mBuffer.SetComponent(1, 12, 2, K3VertexComponent::eVTypeFloat);
        // The component index is also the bit in the stream flags: components 0, 1 and 5 make 0x1
        // + 0x2 + 0x20 = 0x23.
        mBuffer.SetComponent(5, 20, colorCount, colorType);
        // Types other than float are counted as one byte per channel, so a 16-bit colour type
        // would need its own case here.
        const int32_t colorBytes = colorType == K3VertexComponent::eVTypeFloat ? 4 * colorCount : colorCount;
        // ASSERT_TRUE returns from the function and cannot be used in a constructor, so a failed
        // Create is reported but the test goes on.
        EXPECT_TRUE(mBuffer.Create(4, 20 + colorBytes, 1, K3VertexBuffer::eUsageStatic));
        mArray.SetVertexBuffer(&mBuffer);
        mRange.mMode = GL_TRIANGLE_FAN;
        // A fan over four vertices has two triangles.
        mRange.mCount = 2;
        mInstance.mpVertexArray = &mArray;
        mInstance.AddDrawRange(&mRange);
    }
};

// The array must hold four floats, because GL writes the whole colour.
void FfReadColor(GLenum pname, GLfloat out[4]) { GL::GetFloatv(pname, out); }

// A point light without an agent, at a world position, shading in the colour at full strength.
struct FfPointLight {
    LightInstance mLight{nullptr};

    FfPointLight(const Vector3& position, const Color& color) {
        mLight.mLightType.mVal = LightType::ePointLight;
        // The position goes straight into the cached field, as there is no agent behind the light.
        mLight.mCachedPosition = position;
        mLight.mColor = color;
        mLight.mDimmer = 1.0f;
    }
};

// The GL lights on now, bit i for GL_LIGHT0 + i.
uint32_t FfEnabledGlLights() {
    uint32_t mask = 0;
    // OpenGL ES 1.1 guarantees at least eight lights, so each of these names is valid. GL_LIGHT0
    // to GL_LIGHT6 on, for instance, gives 0x7F.
    for (uint32_t i = 0; i < 8; ++i) {
        if (GL::IsEnabled(GL_LIGHT0 + i))
            mask |= 1u << i;
    }
    return mask;
}

// Brings up the render device for each test and puts back the static state the tests change, so
// that their order does not matter.
class FixedFunctionEffectEs1Test : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        GetGLRenderDevice().InitLayout();
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        // The orientation is static and would carry over into later tests, so it is kept here and
        // put back in TearDown.
        mOrientation = RenderDevice::GetRenderOrientation();
        RenderDevice::SetRenderOrientation(0);
        EffectManager::BeginFrame();
        // An effect skips binding when the array and streams match its record. A record left by an
        // earlier test could match a new array at the same address, and the draw would then run
        // without its pointers.
        K3FFEffect_GL::ForgetBinding();
    }
    void TearDown() override {
        // The record is dropped while the device is still up, before the quad arrays of a later
        // test can be mistaken for it.
        K3FFEffect_GL::ForgetBinding();
        ResetBindings();
        RenderDevice::SetRenderOrientation(mOrientation);
        RenderDevice::Shutdown();
    }

    int32_t mOrientation = 0;

    // An initialised effect of the type, owned by the test.
    static std::unique_ptr<K3FFEffect_GL> Make(int32_t type, uint32_t features, uint32_t variance) {
        std::unique_ptr<K3FFEffect_GL> effect(CreateFixedFunctionEffect(type, features, variance));
        // A type without a fixed-function effect yields null, which callers check with ASSERT_NE
        // before use.
        if (effect)
            effect->Initialize();
        return effect;
    }
    // One draw of the instance between Begin/BeginPass and EndPass (End is left to the caller).
    static void DrawOnce(K3FFEffect_GL& effect, K3RenderInst& instance) {
        // A zero key makes Draw take the material as changed, so it is applied even if the last
        // draw used the same one. The matrices and lights keep their keys; tests that need those
        // applied again zero them themselves.
        EffectManager::mCurrentInterfaceKeys[eInterfaceMaterial] = 0;
        effect.Draw(instance);
    }
};

TEST_F(FixedFunctionEffectEs1Test, ManagerMakesTheEffectOfEachDrawnType) {
    struct Case {
        int32_t mType;
        bool mbMade;
        // The expected stream flags of the pass, one bit per vertex component: 0x7 is components 0
        // to 2, 0x3 is 0 and 1, 0x1 is component 0 alone.
        uint32_t mStreams;
    };
    const Case cases[] = {{0, true, 0x7}, {3, true, 0x3}, {15, true, 0x1}, {16, true, 0x1}, {1, false, 0}};
    for (const Case& c : cases) {
        Handle<K3EffectBinary> binary = EffectManager::GetEffectBinaryAtQuality(c.mType, 0, kEffectQualityHigh);
        // A type may lack an effect in two ways, with no binary at all or with a binary whose
        // effect is of another class. Both count as not made, and the cast below catches the
        // second.
        if (binary.IsNull()) {
            EXPECT_FALSE(c.mbMade) << c.mType;
            continue;
        }
        auto* effect = dynamic_cast<K3FFEffect_GL*>(binary->GetEffect(0));
        ASSERT_EQ(effect != nullptr, c.mbMade) << c.mType;
        if (!effect)
            continue;
        EXPECT_TRUE(effect->IsValid());
        // An ASSERT, because GetPass(0) below needs the pass to exist.
        ASSERT_EQ(effect->GetPassCount(), 1) << c.mType;
        EXPECT_EQ(effect->GetPass(0)->mStreamFlags, c.mStreams) << c.mType;
        EXPECT_NE(effect->GetPass(0)->mNeededInterfaces & (1u << eInterfaceMatrices), 0u) << c.mType;
    }
}

TEST_F(FixedFunctionEffectEs1Test, PrePassesWriteDepthOnly) {
    for (int32_t type : {15, 16}) {
        std::unique_ptr<K3FFEffect_GL> effect = Make(type, 0, 0);
        ASSERT_NE(effect, nullptr);
        FfQuadGeometry quad;
        effect->Begin();
        effect->BeginPass(0);
        DrawOnce(*effect, quad.mInstance);
        // The mask starts as all GL_TRUE, so a query that wrote nothing would fail the test
        // instead of passing it.
        GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
        GL::GetBooleanv(GL_COLOR_WRITEMASK, mask);
        // The OR is GL_FALSE only when the four channels are all closed.
        EXPECT_EQ(mask[0] | mask[1] | mask[2] | mask[3], GL_FALSE) << type;
        EXPECT_TRUE(GL::IsEnabled(GL_VERTEX_ARRAY)) << type;
        // The quad does have texture coordinates; they stay off because these passes take
        // component 0 alone.
        EXPECT_FALSE(GL::IsEnabled(GL_TEXTURE_COORD_ARRAY)) << type;
        effect->EndPass();
        effect->End();
    }
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

// While the colour array is enabled, GL takes the colour from it and ignores the current colour. A
// constant alpha can therefore reach the draw only with the array off, which changes the stream
// set and so the vertex array object.
TEST_F(FixedFunctionEffectEs1Test, ConstantAlphaDropsTheColourStreamAndRebuildsTheObject) {
    std::unique_ptr<K3FFEffect_GL> effect = Make(0, 0, kFfUnlit | kFfBlend);
    ASSERT_NE(effect, nullptr);
    FfQuadGeometry quad;
    K3EffectMaterialInterface opaque;
    opaque.mAlpha = 1.0f;
    // The key is brought up to date after the field is set, since the keys tell Draw whether an
    // interface has to be applied again.
    opaque.UpdateKey();
    quad.mInstance.mInterfaces[eInterfaceMaterial] = &opaque;

    effect->Begin();
    effect->BeginPass(0);
    DrawOnce(*effect, quad.mInstance);
    EXPECT_EQ(K3FFEffect_GL::GetBoundArray(), &quad.mArray);
    EXPECT_EQ(K3FFEffect_GL::GetBoundStreamFlags(), 0x23u);
    EXPECT_EQ(quad.mArray.GetEffectDataCount(), 1);
    EXPECT_TRUE(GL::IsEnabled(GL_COLOR_ARRAY));
    EXPECT_TRUE(GL::IsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_FALSE(GL::IsEnabled(GL_NORMAL_ARRAY)) << "an unlit draw takes no normals";

    // From here the counters see the second draw alone.
    ResetGlCallCounts();
    DrawOnce(*effect, quad.mInstance);
    // The counts are unsigned, so a sum of zero means that each of the three is zero.
    EXPECT_EQ(GetGlCallCount(eGl_BindVertexArrayOES) + GetGlCallCount(eGl_VertexPointer) +
                  GetGlCallCount(eGl_EnableClientState),
              0u)
        << "the same array and streams bind nothing";
    // DrawOnce cleared the material key, so the material is applied again here. The saved call
    // comes from comparing the alpha itself, not from the key.
    EXPECT_EQ(GetGlCallCount(eGl_Color4f), 0u) << "an unchanged alpha sets no colour";
    EXPECT_EQ(GetGlCallCount(eGl_DrawArrays), 1u);

    K3EffectMaterialInterface half = opaque;
    half.mAlpha = 0.5f;
    half.UpdateKey();
    quad.mInstance.mInterfaces[eInterfaceMaterial] = &half;
    DrawOnce(*effect, quad.mInstance);
    // 0x23 without bit 5, the colour stream.
    EXPECT_EQ(K3FFEffect_GL::GetBoundStreamFlags(), 0x3u);
    // The array keeps one entry per stream set, here 0x23 and 0x3, and the first is not replaced
    // by the second.
    EXPECT_EQ(quad.mArray.GetEffectDataCount(), 2) << "a second entry for the smaller stream set";
    EXPECT_FALSE(GL::IsEnabled(GL_COLOR_ARRAY));
    GLfloat color[4] = {};
    FfReadColor(GL_CURRENT_COLOR, color);
    EXPECT_FLOAT_EQ(color[3], 0.5f);

    effect->EndPass();
    effect->End();
    // End also clears the static record, so the quad may be destroyed afterwards without leaving a
    // dangling pointer in the effect class.
    EXPECT_EQ(K3FFEffect_GL::GetBoundArray(), nullptr);
    EXPECT_FALSE(GL::IsEnabled(GL_VERTEX_ARRAY)) << "no client array outlives the effect";
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

// In OpenGL ES 1.1 glColorPointer accepts four components and no other count, so a stream of three
// floats cannot be a colour array. The effect has to leave it out and set a current colour.
TEST_F(FixedFunctionEffectEs1Test, ColourStreamOfFloatsTakesTheConstantColour) {
    std::unique_ptr<K3FFEffect_GL> effect = Make(0, 0, kFfUnlit | kFfBlend);
    ASSERT_NE(effect, nullptr);
    FfQuadGeometry quad(3, K3VertexComponent::eVTypeFloat);
    effect->Begin();
    effect->BeginPass(0);
    DrawOnce(*effect, quad.mInstance);
    EXPECT_FALSE(GL::IsEnabled(GL_COLOR_ARRAY));
    GLfloat color[4] = {};
    FfReadColor(GL_CURRENT_COLOR, color);
    EXPECT_FLOAT_EQ(color[0], 1.0f);
    EXPECT_FLOAT_EQ(color[1], 1.0f);
    EXPECT_FLOAT_EQ(color[2], 1.0f);
    // The test sets no material, so white at alpha 0.5 is what the draw falls back to.
    EXPECT_FLOAT_EQ(color[3], 0.5f);
    effect->EndPass();
    effect->End();
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FixedFunctionEffectEs1Test, StreamsWithoutAGlBufferAreLeftOut) {
    std::unique_ptr<K3FFEffect_GL> effect = Make(3, 0, 0);
    ASSERT_NE(effect, nullptr);
    K3VertexBuffer memory;
    memory.SetComponent(0, 0, 3, K3VertexComponent::eVTypeFloat);
    memory.SetComponent(1, 12, 2, K3VertexComponent::eVTypeFloat);
    ASSERT_TRUE(memory.Create(4, 20, 1, K3VertexBuffer::eUsageMemory));
    // The precondition of the test: a memory buffer has no GL name, and its data lives in main
    // memory.
    ASSERT_EQ(memory.GetGLBuffer(), 0u);
    K3VertexArray array;
    array.SetVertexBuffer(&memory);
    K3DrawRange range;
    range.mMode = GL_TRIANGLE_FAN;
    range.mCount = 2;
    K3RenderInst instance;
    instance.mpVertexArray = &array;
    instance.AddDrawRange(&range);
    effect->Begin();
    effect->BeginPass(0);
    // Reset after BeginPass, so that the pass set-up does not count.
    ResetGlCallCounts();
    DrawOnce(*effect, instance);
    // With buffer 0 bound, GL reads the pointer argument as an address. The texture coordinate
    // offset of 12 would become address 12, and the draw would read from there.
    EXPECT_EQ(GetGlCallCount(eGl_VertexPointer) + GetGlCallCount(eGl_TexCoordPointer), 0u)
        << "an offset into no buffer is no client pointer";
    EXPECT_FALSE(GL::IsEnabled(GL_VERTEX_ARRAY));
    effect->EndPass();
    effect->End();
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FixedFunctionEffectEs1Test, MatricesLoadModelViewAndTheProjectionOncePerCamera) {
    std::unique_ptr<K3FFEffect_GL> effect = Make(3, 0, 0);
    ASSERT_NE(effect, nullptr);
    FfQuadGeometry quad;
    K3EffectMatricesInterface matrices;
    // Scale, translation and position scale differ from one another, so a mix-up shows: 0.5 * 2
    // gives 1 on the diagonal, while the translation stays 1, 2, 3.
    matrices.SetWorldTransform(Vector3{1.0f, 2.0f, 3.0f}, Quaternion(), Vector3{2.0f, 2.0f, 2.0f});
    matrices.mPositionScale = 0.5f;
    matrices.UpdateKey();
    quad.mInstance.mInterfaces[eInterfaceMatrices] = &matrices;

    effect->Begin();
    effect->BeginPass(0);
    // Draw is called directly here, because DrawOnce clears the material key and not this one.
    EffectManager::mCurrentInterfaceKeys[eInterfaceMatrices] = 0;
    effect->Draw(quad.mInstance);
    GLfloat m[16] = {};
    GL::GetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 1.0f) << "position scale times world scale";
    // GL matrices are stored by column, so the translation is in elements 12 to 14.
    EXPECT_FLOAT_EQ(m[12], 1.0f);
    EXPECT_FLOAT_EQ(m[13], 2.0f);
    EXPECT_FLOAT_EQ(m[14], 3.0f);
    GL::GetFloatv(GL_PROJECTION_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 1.0f);
    EXPECT_FLOAT_EQ(m[5], 1.0f);

    ResetGlCallCounts();
    // The cleared key forces the model-view matrix to be loaded again. That is the single load
    // counted below; a projection loaded with it would make two.
    EffectManager::mCurrentInterfaceKeys[eInterfaceMatrices] = 0;
    effect->Draw(quad.mInstance);
    EXPECT_EQ(GetGlCallCount(eGl_LoadMatrixf), 1u) << "the same camera keeps its projection";
    effect->EndPass();
    effect->End();
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

// ApplyTextures is called without a draw, and the same transform is tried in both modes. In mode 0
// the scales land on the diagonal and the V move in element 13; in mode 1 the transform is
// ignored.
TEST_F(FixedFunctionEffectEs1Test, TextureMatrixFollowsTheDiffuseTransformOrIdentityOnScreen) {
    std::unique_ptr<K3FFEffect_GL> effect = Make(0, 0, kFfUnlit);
    ASSERT_NE(effect, nullptr);
    K3EffectTexturesInterface textures;
    K3TextureTransformParams params;
    params.mScaleU = 2.0f;
    params.mMoveV = 0.25f;
    textures.SetDiffuseTransform(params);

    effect->Begin();
    effect->BeginPass(0);
    for (int32_t mode : {0, 1}) {
        textures.mScreenSpaceMode = mode;
        effect->ApplyTextures(&textures, nullptr);
        GLfloat m[16] = {};
        GL::GetFloatv(GL_TEXTURE_MATRIX, m);
        EXPECT_FLOAT_EQ(m[0], mode == 0 ? textures.mTextureMatrix0[0] : 1.0f) << mode;
        EXPECT_FLOAT_EQ(m[13], mode == 0 ? textures.mTextureMatrix1[1] : 0.0f) << mode;
        EXPECT_FLOAT_EQ(m[5], mode == 0 ? textures.mTextureMatrix0[3] : 1.0f) << mode;
    }
    // If the transform were the identity, both modes would expect the same matrix and the loop
    // would prove nothing.
    EXPECT_FLOAT_EQ(textures.mTextureMatrix0[0], 2.0f) << "the case is not the identity";
    effect->EndPass();
    effect->End();
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FixedFunctionEffectEs1Test, CombinersByLightingAndLightMap) {
    struct Case {
        uint32_t mFeatures;
        uint32_t mVariance;
        GLint mUnit0Rgb;
        GLint mUnit0Source1;
        // What the first unit combines with: the constant colour when unlit, the primary colour,
        // which carries the lighting result, when lit.
        GLint mLastSource1;
        // The last unit is unit 1 with a light map and unit 0 without one. With a light map, unit
        // 0 adds the constant and unit 1 multiplies by the previous result.
        GLint mLastAlpha;
        bool mbLighting;
    };
    const Case cases[] = {
        {0, kFfUnlit, GL_MODULATE, GL_CONSTANT, GL_CONSTANT, GL_REPLACE, false},
        {0, 0x4, GL_MODULATE, GL_PRIMARY_COLOR, GL_PRIMARY_COLOR, GL_REPLACE, true},
        {0x8, kFfUnlit | kFfBlend, GL_ADD, GL_CONSTANT, GL_PREVIOUS, GL_MODULATE, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<K3FFEffect_GL> effect = Make(0, c.mFeatures, c.mVariance);
        ASSERT_NE(effect, nullptr);
        effect->Begin();
        effect->BeginPass(0);
        // Variance 0x4 shares a bit with kFfUnlit but keeps lighting on; the effect is unlit when
        // the three low bits are set together.
        EXPECT_EQ(GL::IsEnabled(GL_LIGHTING) == GL_TRUE, c.mbLighting) << c.mVariance;
        GLint value = 0;
        GL::ActiveTexture(GL_TEXTURE0);
        GL::GetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_RGB, &value);
        EXPECT_EQ(value, c.mUnit0Rgb) << c.mVariance;
        GL::GetTexEnviv(GL_TEXTURE_ENV, GL_SRC1_RGB, &value);
        EXPECT_EQ(value, c.mUnit0Source1) << c.mVariance;
        const bool lightMap = (c.mFeatures & 0x8) != 0;
        GL::ActiveTexture(lightMap ? GL_TEXTURE1 : GL_TEXTURE0);
        GL::GetTexEnviv(GL_TEXTURE_ENV, GL_SRC1_RGB, &value);
        EXPECT_EQ(value, c.mLastSource1) << c.mVariance;
        GL::GetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, &value);
        EXPECT_EQ(value, c.mLastAlpha) << c.mVariance;
        EXPECT_EQ(GL::IsEnabled(GL_TEXTURE_2D) == GL_TRUE, true) << c.mVariance;
        // The active unit is global GL state, so it goes back to unit 0 before the effect closes
        // its pass.
        GL::ActiveTexture(GL_TEXTURE0);
        effect->EndPass();
        effect->End();
        EXPECT_FALSE(GL::IsEnabled(GL_LIGHTING));
        EXPECT_FALSE(GL::IsEnabled(GL_TEXTURE_2D));
        // GL_TEXTURE_2D is enabled per texture unit, so the second unit has to be selected to see
        // whether the light map was turned off too.
        GL::ActiveTexture(GL_TEXTURE1);
        EXPECT_FALSE(GL::IsEnabled(GL_TEXTURE_2D));
        GL::ActiveTexture(GL_TEXTURE0);
    }
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

// GL takes a shininess from 0 to 128 and answers GL_INVALID_VALUE beyond it. An eccentricity of
// 0.5 gives 4, while 0.01 and 0 are expected at the limit of 128.
TEST_F(FixedFunctionEffectEs1Test, SharpSpecularStaysWithinTheShininessGlTakes) {
    std::unique_ptr<K3FFEffect_GL> effect = Make(0, 0, 0x1);
    ASSERT_NE(effect, nullptr);
    effect->Begin();
    effect->BeginPass(0);
    K3EffectMaterialInterface material;
    material.mAlpha = 1.0f;
    for (float eccentricity : {0.5f, 0.01f, 0.0f}) {
        material.mEccentricity = eccentricity;
        effect->ApplyMaterial(&material, nullptr);
        GLfloat shininess = -1.0f;
        GL::GetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        EXPECT_FLOAT_EQ(shininess, eccentricity == 0.5f ? 4.0f : 128.0f) << eccentricity;
        // The last turn finds 128 already in GL from the turn before, so only this check can tell
        // an accepted value from a rejected one.
        EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR)) << eccentricity;
    }
    effect->EndPass();
    effect->End();
}

TEST_F(FixedFunctionEffectEs1Test, TextModulatesByTheDiffuseColourAndRestoresWhite) {
    std::unique_ptr<K3FFEffect_GL> effect = Make(3, 0, 0);
    ASSERT_NE(effect, nullptr);
    effect->Begin();
    effect->BeginPass(0);
    GLint mode = 0;
    GL::GetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_MODULATE);
    K3EffectMaterialInterface material;
    material.mDiffuseColor = Color{0.25f, 0.5f, 0.75f, 0.5f};
    effect->ApplyMaterial(&material, nullptr);
    GLfloat color[4] = {};
    FfReadColor(GL_CURRENT_COLOR, color);
    EXPECT_FLOAT_EQ(color[1], 0.5f);
    EXPECT_FLOAT_EQ(color[3], 0.5f);
    effect->EndPass();
    effect->End();
    FfReadColor(GL_CURRENT_COLOR, color);
    // Green and alpha were 0.5 each during the pass, a sum of 1; white gives 2.
    EXPECT_FLOAT_EQ(color[1] + color[3], 2.0f);
    EXPECT_FALSE(GL::IsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FixedFunctionEffectEs1Test, UnlitVarianceTurnsTheAmbientIntoTheTextureEnvironmentColour) {
    std::unique_ptr<K3FFEffect_GL> effect = Make(0, 0, kFfUnlit);
    ASSERT_NE(effect, nullptr);
    K3EffectLightsInterface lights;
    // The constant term of the field. Its four channels differ, and they reach the texture
    // environment unchanged.
    lights.mSH[0] = Color{0.25f, 0.5f, 0.75f, 1.0f};
    lights.mSH[3] = Color{0.5f, 0.5f, 0.5f, 0.0f}; // a directional part, which an unlit draw leaves in the field
    effect->Begin();
    effect->BeginPass(0);
    // Must come after BeginPass, and the read-back before EndPass, so that the values belong to
    // the open pass.
    effect->ApplyLights(&lights, nullptr);
    EXPECT_FALSE(GL::IsEnabled(GL_LIGHTING));
    EXPECT_EQ(FfEnabledGlLights(), 0u);
    GLfloat color[4] = {};
    GL::ActiveTexture(GL_TEXTURE0);
    GL::GetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
    EXPECT_FLOAT_EQ(color[0], 0.25f);
    EXPECT_FLOAT_EQ(color[1], 0.5f);
    EXPECT_FLOAT_EQ(color[2], 0.75f);
    EXPECT_FLOAT_EQ(color[3], 1.0f);
    GLint source = 0;
    GL::GetTexEnviv(GL_TEXTURE_ENV, GL_SRC1_RGB, &source);
    EXPECT_EQ(source, GL_CONSTANT);
    effect->EndPass();
    effect->End();
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FixedFunctionEffectEs1Test, HarmonicsAndSlotsTakeLightsInOrderAndFewerSlotsTurnTheRestOff) {
    std::unique_ptr<K3FFEffect_GL> effect = Make(0, 0, 0);
    ASSERT_NE(effect, nullptr);
    // The cast relies on type 0 being the mesh effect; it gives access to the effect's own mask of
    // enabled lights, which is compared with GL's.
    auto& mesh = static_cast<K3FFEffectMesh_GL&>(*effect);
    FfPointLight lamps[4] = {{Vector3{1, 0, 0}, Color::White},
                             {Vector3{0, 1, 0}, Color::White},
                             {Vector3{0, 0, 1}, Color::White},
                             {Vector3{4, 5, 6}, Color::Red}};
    K3EffectLightsInterface lights;
    // Slot lights are given to GL relative to the object: the last lamp at (4, 5, 6) less (1, 1,
    // 1) is (3, 4, 5).
    lights.mObjectPosition = Vector3{1.0f, 1.0f, 1.0f};
    for (int32_t i = 0; i < 4; ++i)
        lights.mLightSlots[i] = {&lamps[i].mLight, 1.0f};
    SHAddLight(lights.mSH, Vector3{1.0f, 0.0f, 0.0f}, Color{1.0f, 1.0f, 1.0f, 0.0f}, 0.0f);

    // GL multiplies GL_POSITION by the model-view matrix current at the time of the call. With the
    // identity loaded, the values read back are those the effect passed in.
    GL::MatrixMode(GL_MODELVIEW);
    GL::LoadIdentity();
    effect->Begin();
    effect->BeginPass(0);
    EXPECT_TRUE(GL::IsEnabled(GL_LIGHTING));
    effect->ApplyLights(&lights, nullptr);
    EXPECT_EQ(FfEnabledGlLights(), 0x7Fu) << "three harmonic lights, then four slot lights";
    EXPECT_EQ(mesh.GetEnabledLights(), 0x7Fu);
    GLfloat values[4] = {};
    GL::GetLightfv(GL_LIGHT0, GL_POSITION, values);
    EXPECT_NEAR(values[0], 1.0f, 1e-4f) << "the dominant direction of the field";
    // A w of 0 marks a directional light, while the slot light read next has 1 and so a real
    // position.
    EXPECT_FLOAT_EQ(values[3], 0.0f);
    GL::GetLightfv(GL_LIGHT0 + 6, GL_POSITION, values);
    EXPECT_FLOAT_EQ(values[0], 3.0f) << "the last slot light in object space";
    EXPECT_FLOAT_EQ(values[2], 5.0f);
    EXPECT_FLOAT_EQ(values[3], 1.0f);
    GL::GetLightfv(GL_LIGHT0 + 6, GL_DIFFUSE, values);
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    EXPECT_FLOAT_EQ(values[1], 0.0f);

    K3EffectLightsInterface fewer = lights;
    fewer.mLightSlots[2] = {};
    fewer.mLightSlots[3] = {};
    // The previous interface is passed as well. Three harmonic lights and two slots leave 0x1F,
    // and the two GL lights no longer used must be turned off, or they would go on shining on the
    // mesh.
    effect->ApplyLights(&fewer, &lights);
    EXPECT_EQ(FfEnabledGlLights(), 0x1Fu) << "GL_LIGHT5 and GL_LIGHT6 go off";
    effect->EndPass();
    effect->End();
    EXPECT_EQ(FfEnabledGlLights(), 0u);
    EXPECT_FALSE(GL::IsEnabled(GL_LIGHTING));
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FixedFunctionEffectEs1Test, LightMappedSlotsKeepOnlyTheirSpecular) {
    struct Case {
        uint32_t mVariance;
        // Lets the light keep its diffuse part on a light-mapped mesh, as the third case shows.
        bool mbDynamic;
        uint32_t mLights; // GL lights on after the slot
        float mDiffuse;   // red of GL_LIGHT0's diffuse
    };
    // No harmonics (bit 2) so that the slot takes GL_LIGHT0.
    const Case cases[] = {{0x4, false, 0x1, 0.0f}, {0x6, false, 0x0, -1.0f}, {0x6, true, 0x1, 0.5f}};
    for (const Case& c : cases) {
        std::unique_ptr<K3FFEffect_GL> effect = Make(0, 0x8, c.mVariance);
        ASSERT_NE(effect, nullptr);
        FfPointLight lamp(Vector3{0, 0, 2}, Color{0.5f, 0.5f, 0.5f, 1.0f});
        lamp.mLight.mbDynamicOnLightMap = c.mbDynamic;
        K3EffectLightsInterface lights;
        lights.mLightingFlags = K3EffectLightsInterface::kFlagLightmap;
        lights.mLightSlots[0] = {&lamp.mLight, 1.0f};
        // No lamp here has a negative colour, so -1 read back means the effect never wrote the
        // light. That is the second case, where the slot is skipped outright.
        const GLfloat marker[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        GL::Lightfv(GL_LIGHT0, GL_DIFFUSE, marker);
        effect->Begin();
        effect->BeginPass(0);
        effect->ApplyLights(&lights, nullptr);
        EXPECT_EQ(FfEnabledGlLights(), c.mLights) << c.mVariance << " " << c.mbDynamic;
        GLfloat diffuse[4] = {};
        GL::GetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        EXPECT_FLOAT_EQ(diffuse[0], c.mDiffuse) << c.mVariance << " " << c.mbDynamic;
        effect->EndPass();
        effect->End();
    }
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FixedFunctionEffectEs1Test, AttenuationFollowsTheLightsRadiusSetting) {
    struct Case {
        bool mbRadius;
        // The band names in the table go by how close the minimum distance is to the maximum of 2:
        // 1.5 is narrow, 1 is in the middle and 0 is wide.
        float mMax;
        float mMin;
        float mLinear;
        float mQuadratic;
    };
    // GL attenuates by 1 / (1 + linear * d + quadratic * d * d). The first row gives 0.9 / 0.4 =
    // 2.25, and at d = 2 that is 1 / (1 + 9) = 0.1. The middle and wide rows are set for d = 4,
    // twice the maximum: 1 / (1 + 6.643 + 6.643) is about 0.07, and 1 / (1 + 4.75 * 4) is 0.05.
    const Case cases[] = {
        {false, 2.0f, 1.0f, 0.0f, 0.9f / (0.1f * 4.0f)},              // down to 0.1 at the max distance
        {true, 2.0f, 1.5f, 0.0f, 0.5f / (0.5f * 36.0f)},              // narrow band: 0.5 at three times it
        {true, 2.0f, 1.0f, 0.465f / 0.28f, 0.465f / (0.07f * 16.0f)}, // middle band
        {true, 2.0f, 0.0f, 0.95f / 0.2f, 0.0f},                       // wide band
        {false, 0.0f, 0.0f, 0.0f, 0.0f},                              // no range: no attenuation, no GL error
    };
    std::unique_ptr<K3FFEffect_GL> effect = Make(0, 0, 0x4);
    ASSERT_NE(effect, nullptr);
    for (const Case& c : cases) {
        RenderSystemSettings::SetUseLightsRadiusForDistances(c.mbRadius);
        FfPointLight lamp(Vector3{0, 0, 2}, Color::White);
        lamp.mLight.mMaxDistance = c.mMax;
        lamp.mLight.mMinDistance = c.mMin;
        K3EffectLightsInterface lights;
        lights.mLightSlots[0] = {&lamp.mLight, 1.0f};
        effect->Begin();
        effect->BeginPass(0);
        effect->ApplyLights(&lights, nullptr);
        // The start values differ from what is expected, so a query that writes nothing cannot
        // pass.
        GLfloat constant = 0.0f, linear = -1.0f, quadratic = -1.0f;
        GL::GetLightfv(GL_LIGHT0, GL_CONSTANT_ATTENUATION, &constant);
        GL::GetLightfv(GL_LIGHT0, GL_LINEAR_ATTENUATION, &linear);
        GL::GetLightfv(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, &quadratic);
        EXPECT_FLOAT_EQ(constant, 1.0f) << c.mMin;
        EXPECT_NEAR(linear, c.mLinear, 1e-5f) << c.mbRadius << " " << c.mMin;
        EXPECT_NEAR(quadratic, c.mQuadratic, 1e-5f) << c.mbRadius << " " << c.mMin;
        effect->EndPass();
        effect->End();
        EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR)) << c.mMax;
    }
    // The setting is global. The loop has no ASSERT that could return early and skip this reset.
    RenderSystemSettings::Reset();
}

// A slot light's GL_POSITION is taken in object space and must reach GL's eye space through the
// object's model-view: a light on the object's left stays on its left whatever the object's turn.
TEST_F(FixedFunctionEffectEs1Test, SlotLightReachesEyeSpaceThroughTheObjectTransform) {
    struct Case {
        float mPositionScale;
        float mPositionOffset;
    };
    // Decoded positions must not move the lights.
    const Case cases[] = {{1.0f, 0.0f}, {0.25f, -2.0f}};
    std::unique_ptr<K3FFEffect_GL> effect = Make(0, 0, 0x4);
    ASSERT_NE(effect, nullptr);
    // Sine and cosine of 45 degrees, half the turn angle, as a quaternion needs.
    const float half = 0.70710678f;
    const Quaternion turn{0.0f, half, 0.0f, half}; // a quarter turn about y
    const Vector3 objectPosition{2.0f, 0.0f, -5.0f};
    const Vector3 lampPosition{-1.0f, 1.0f, -5.0f}; // left of the object, in the world
    for (const Case& c : cases) {
        FfQuadGeometry quad;
        K3EffectMatricesInterface matrices;
        matrices.SetWorldTransform(objectPosition, turn, Vector3{1.0f, 1.0f, 1.0f});
        matrices.mPositionScale = c.mPositionScale;
        matrices.mPositionOffset = c.mPositionOffset;
        matrices.UpdateKey();
        FfPointLight lamp(lampPosition, Color::White);
        K3EffectLightsInterface lights;
        // The lights interface carries its own copy of the object's rotation and position. It must
        // match the matrices, because one takes the lamp into object space and the other brings it
        // out again.
        lights.mObjectRotation = turn;
        lights.mObjectPosition = objectPosition;
        lights.mLightSlots[0] = {&lamp.mLight, 1.0f};
        lights.UpdateKey();
        quad.mInstance.mInterfaces[eInterfaceMatrices] = &matrices;
        quad.mInstance.mInterfaces[eInterfaceLights] = &lights;

        effect->Begin();
        effect->BeginPass(0);
        // Both keys are cleared so that Draw applies the matrices and the lights of this case.
        EffectManager::mCurrentInterfaceKeys[eInterfaceMatrices] = 0;
        EffectManager::mCurrentInterfaceKeys[eInterfaceLights] = 0;
        effect->Draw(quad.mInstance);
        // Without a camera the view is the identity, so eye space is world space.
        GLfloat position[4] = {};
        GL::GetLightfv(GL_LIGHT0, GL_POSITION, position);
        // The lamp is (-3, 1, 0) from the object, which the inverse turn makes (0, 1, -3) in
        // object space; the model-view leads back to (-1, 1, -5). If the decode of the second case
        // were applied as well, y would come out as 0.25 * 1 - 2 = -1.75.
        EXPECT_NEAR(position[0], lampPosition.x, 1e-4f) << c.mPositionScale;
        EXPECT_NEAR(position[1], lampPosition.y, 1e-4f) << c.mPositionScale;
        EXPECT_NEAR(position[2], lampPosition.z, 1e-4f) << c.mPositionScale;
        EXPECT_FLOAT_EQ(position[3], 1.0f);
        GLfloat m[16] = {};
        GL::GetFloatv(GL_MODELVIEW_MATRIX, m);
        // A turn about y leaves the y axis alone and the object is at height 0, so elements 5 and
        // 13 show the bare scale and offset.
        EXPECT_NEAR(m[5], c.mPositionScale, 1e-5f) << "vertices keep their decode";
        EXPECT_NEAR(m[13], c.mPositionOffset, 1e-5f);
        effect->EndPass();
        effect->End();
    }
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

} // namespace
