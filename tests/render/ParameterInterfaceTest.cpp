/*
 * Checks how blocks of shader parameters reach an effect: a block hashes its content into a key,
 * the effect manager skips a kind whose key equals the one cached for the current pass, and an
 * upload handler sends needed parameters. The recording effect counts the sends by parameter
 * number, so a skipped value can be told from one sent again. Tests either go through
 * ApplyParameterInterfaces, which works against the manager's static cache, or call a handler
 * directly with the previous block to compare against, null when there is none. The fixture resets
 * the cache, the frame values and the orientation, since these are static state that outlives a
 * test.
 */
#include "GlTestContext.h"

#include "core/LinearHeap.h"
#include "core/Vector2.h"
#include "render/EffectInterfaceKey.h"
#include "render/EffectManager.h"
#include "render/EffectParameterNumbers.h"
#include "render/EffectParameters.h"
#include "render/GLRenderDevice.h"
#include "render/K3Effect.h"
#include "render/K3EffectMaterialInterface.h"
#include "render/K3EffectMatricesInterface.h"
#include "render/K3EffectScreenSpaceInterface.h"
#include "render/K3EffectTexturesInterface.h"
#include "render/K3RenderInst.h"
#include "render/K3Texture.h"
#include "render/RenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace {

// An effect that records what the upload handlers set, by parameter number.
class PiRecordingEffect final : public K3Effect {
public:
    PiRecordingEffect() : K3Effect(kEffectTypeText, 0) {}
    bool SetFloatParameter(int32_t parameter, float value) override {
        // Counted even when the value equals the last one, because the tests ask how often a
        // parameter was sent, not only what it holds.
        ++mSets[parameter];
        mFloats[parameter] = value;
        return true;
    }
    bool SetVectorParameter(int32_t parameter, const float value[4]) override {
        ++mSets[parameter];
        // Copies the four floats, so the record stays valid after the caller's array is gone.
        mVectors[parameter].assign(value, value + 4);
        return true;
    }
    bool SetVectorArrayParameter(int32_t parameter, int32_t count, const float* values) override {
        ++mSets[parameter];
        // Each element is four floats, so a count of 2 stores 8 floats. Arrays and single vectors
        // share one map, and the later send replaces the earlier.
        mVectors[parameter].assign(values, values + 4 * count);
        return true;
    }
    bool SetMatrixParameter(int32_t parameter, const Matrix4* matrix) override {
        ++mSets[parameter];
        mMatrices[parameter] = *matrix;
        return true;
    }
    bool SetTextureParameter(int32_t parameter, K3Texture* texture) override {
        ++mSets[parameter];
        // Keeps just the pointer; the texture is not owned here and must outlive the check that
        // reads it.
        mTextures[parameter] = texture;
        return true;
    }
    // Looks up with find so that asking about a parameter that was never set returns 0 without
    // adding an entry to the map.
    int32_t Sets(int32_t parameter) const {
        auto it = mSets.find(parameter);
        return it == mSets.end() ? 0 : it->second;
    }
    // Drops counts and values together, so that a later check cannot be met by a value from an
    // earlier upload. References taken into the maps are invalid afterwards.
    void Clear() {
        mSets.clear();
        mFloats.clear();
        mVectors.clear();
        mMatrices.clear();
        mTextures.clear();
    }

    // One counter per parameter number, shared by all five setters.
    std::map<int32_t, int32_t> mSets;
    std::map<int32_t, float> mFloats;
    std::map<int32_t, std::vector<float>> mVectors;
    std::map<int32_t, Matrix4> mMatrices;
    std::map<int32_t, K3Texture*> mTextures;
};

K3EffectParameters PiNeeds(std::initializer_list<int32_t> parameters) {
    K3EffectParameters set;
    for (int32_t p : parameters)
        set.Set(p);
    return set;
}

// Puts the manager's static cache in the state of a new pass: key 0 and no previous block for
// every kind. The blocks in these tests are locals, so a pointer left in the cache would outlive
// its block.
void PiForgetPass() {
    std::fill(std::begin(EffectManager::mCurrentInterfaceKeys), std::end(EffectManager::mCurrentInterfaceKeys), 0u);
    std::fill(std::begin(EffectManager::mCurrentInterfaces), std::end(EffectManager::mCurrentInterfaces), nullptr);
}

// The rotation of the point (u, v) by a texture transform's parts.
Vector2 PiTransformUV(const K3EffectTexturesInterface& t, float u, float v) {
    // Treats (u, v) as a row vector: m[0] and m[1] are where the u axis goes, m[2] and m[3] where
    // the v axis goes, and the first two floats of mTextureMatrix1 are added as the offset.
    const float* m = t.mTextureMatrix0;
    return {u * m[0] + v * m[2] + t.mTextureMatrix1[0], u * m[1] + v * m[3] + t.mTextureMatrix1[1]};
}

} // namespace

// The expected value fixes the FNV-1 order, multiply first and then xor: the start value times the
// prime is 0x050C5D1F, and xor with 'a' (0x61) gives 0x050C5D7E. The FNV-1a order would give
// another number.
TEST(ParameterInterfaceKeyTest, FnvOverWordsMostSignificantByteFirst) {
    EffectInterfaceKey byteA;
    byteA.AddByte('a');
    EXPECT_EQ(byteA.Get(), 0x050C5D7Eu);

    EffectInterfaceKey word, bytes;
    // The word must hash as the bytes 1, 2, 3, 4 whatever the byte order of the machine, so that
    // the same content gives the same key everywhere.
    word.AddWord(0x01020304u);
    for (uint8_t b : {1, 2, 3, 4})
        bytes.AddByte(b);
    EXPECT_EQ(word.Get(), bytes.Get());
    // An empty key is the FNV start value and not 0, so a block that hashes nothing still differs
    // from the 0 of a cleared cache.
    EXPECT_EQ(EffectInterfaceKey().Get(), 2166136261u);
}

TEST(ParameterInterfaceNumbersTest, NumbersMatchTheParameterTable) {
    BuildEffectParameterTable();
    // Names are matched as spelled here: the space that ends the second one is part of the string,
    // and levelsWhite has no leading s.
    const std::pair<int32_t, const char*> cases[] = {
        {kParamWorldMatrix, "sWorldMatrix"},
        {kParamWorldViewProjectionMatrixPrev, "sWorldViewProjectionMatrixPrev "},
        {kParamViewport, "sViewport"},
        {kParamDiffuseMap, "sDiffuseMap"},
        {kParamTextureSize0, "sTextureSize0"},
        {kParamMaterialDiffuseColor, "sMaterialDiffuseColor"},
        {kParam2DShadowNear, "s2DShadowNear"},
        {kParamLevelsWhite, "levelsWhite"},
        {kParamMotionBlurScale, "sMotionBlurScale"},
        {kParamSkinningMatrices, "sSkinningMatrices"},
    };
    for (const auto& [number, name] : cases)
        EXPECT_EQ(FindEffectParameter(name), number) << name;
}

// Gives each test a GL context, an initialized render device and an empty interface cache, and
// puts the static state the tests change back afterwards.
class ParameterInterfaceGlTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        GetGLRenderDevice().InitLayout();
        // The tests use the device's white, grey and toon textures, so a failure here is fatal and
        // the test body does not run.
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        PiForgetPass();
        // GetFrameValues returns a reference to shared values that ScreenSpaceValues overwrites;
        // this copy lets TearDown restore them.
        mSavedValues = K3EffectAEScreenSpaceInterface::GetFrameValues();
    }
    void TearDown() override {
        K3EffectAEScreenSpaceInterface::GetFrameValues() = mSavedValues;
        PiForgetPass();
        // OrientationTurnsOnlyTheCombinedMatrix leaves the orientation at 1, which would turn the
        // combined matrix in later tests.
        RenderDevice::SetRenderOrientation(0);
        RenderDevice::ResetFrameHeap();
        RenderDevice::Shutdown();
    }

    PiRecordingEffect mEffect;
    ScreenSpaceFrameValues mSavedValues;
};

TEST_F(ParameterInterfaceGlTest, UploadCacheSkipsEqualKeysWithinOnePass) {
    K3Texture* grey = RenderDevice::GetGreyTexture();
    K3EffectTexturesInterface first, second;
    first.SetDiffuseTexture(grey);
    second.SetDiffuseTexture(grey);
    first.UpdateKey();
    second.UpdateKey();
    // The skip below depends on this: two separate blocks with the same content must have the same
    // key, because the cache compares keys and not addresses.
    ASSERT_EQ(first.mKey, second.mKey);
    K3EffectAEScreenSpaceInterface screen;
    screen.UpdateKey();

    K3RenderInst a, b;
    a.mInterfaces[eInterfaceTextures] = &first;
    b.mInterfaces[eInterfaceTextures] = &second;
    a.mInterfaces[eInterfaceScreenSpace] = b.mInterfaces[eInterfaceScreenSpace] = &screen;
    a.UpdateInterfaceKeys();
    b.UpdateInterfaceKeys();
    // A mask with one bit per interface kind. Skinning is asked for although neither instance has
    // such a block, to cover the absent kind.
    const uint32_t kinds = (1u << eInterfaceTextures) | (1u << eInterfaceSkinning) | (1u << eInterfaceScreenSpace);
    const K3EffectParameters needed = PiNeeds({kParamDiffuseMap, kParamMotionBlurScale, kParamSkinningMatrices});

    // True says that something was uploaded. The second call returns false because both of its
    // present kinds have the keys that the first call cached.
    EXPECT_TRUE(EffectManager::ApplyParameterInterfaces(&mEffect, a, needed, kinds));
    EXPECT_FALSE(EffectManager::ApplyParameterInterfaces(&mEffect, b, needed, kinds));
    EXPECT_EQ(mEffect.Sets(kParamDiffuseMap), 1);
    EXPECT_EQ(mEffect.Sets(kParamMotionBlurScale), 1);
    EXPECT_EQ(mEffect.Sets(kParamSkinningMatrices), 0); // absent kind, key 0 equals the cached 0

    PiForgetPass(); // the next pass
    // Same instance and same effect as the skipped call, but with the cache cleared both kinds go
    // out again, which takes their counts from 1 to 2.
    EffectManager::ApplyParameterInterfaces(&mEffect, b, needed, kinds);
    EXPECT_EQ(mEffect.Sets(kParamDiffuseMap), 2);
    EXPECT_EQ(mEffect.Sets(kParamMotionBlurScale), 2);
}

TEST_F(ParameterInterfaceGlTest, TextureSettersSubstitute) {
    K3Texture empty; // no GL texture yet
    K3Texture* white = RenderDevice::GetWhiteTexture();
    K3Texture* grey = RenderDevice::GetGreyTexture();
    // If the two were one texture, the table below could not tell which substitute a setter chose.
    ASSERT_NE(white, grey);
    K3EffectTexturesInterface t;
    // Pairs a setter with the field it writes, through member pointers, so that one loop covers
    // all the texture slots.
    struct Case {
        void (K3EffectTexturesInterface::*mSet)(K3Texture*);
        K3Texture* K3EffectTexturesInterface::*mField;
        K3Texture* mSubstitute;
    };
    // Specular, SSS and toon ramp fall back to white, the other slots to grey. A null pointer and
    // a texture without a GL texture must get the same substitute.
    const Case cases[] = {
        {&K3EffectTexturesInterface::SetDiffuseTexture, &K3EffectTexturesInterface::mDiffuseMap, grey},
        {&K3EffectTexturesInterface::SetSpecularMap, &K3EffectTexturesInterface::mSpecularMap, white},
        {&K3EffectTexturesInterface::SetReflectionMap, &K3EffectTexturesInterface::mReflectionMap, grey},
        {&K3EffectTexturesInterface::SetLightMap, &K3EffectTexturesInterface::mLightMap, grey},
        {&K3EffectTexturesInterface::SetStaticShadowMap, &K3EffectTexturesInterface::mStaticShadowMap, grey},
        {&K3EffectTexturesInterface::SetDetailMap, &K3EffectTexturesInterface::mDetailMap, grey},
        {&K3EffectTexturesInterface::SetSSSMap, &K3EffectTexturesInterface::mSSSMap, white},
        {&K3EffectTexturesInterface::SetToonRampTexture, &K3EffectTexturesInterface::mToonRamp, white},
        {&K3EffectTexturesInterface::SetNormalMap, &K3EffectTexturesInterface::mNormalMap, grey},
        {&K3EffectTexturesInterface::SetDetailNormalMap, &K3EffectTexturesInterface::mDetailNormalMap, grey},
    };
    for (const Case& c : cases) {
        (t.*c.mSet)(nullptr);
        EXPECT_EQ(t.*c.mField, c.mSubstitute);
        // Clears the field so that the second check cannot pass on the substitute left by the
        // first call.
        t.*c.mField = nullptr;
        (t.*c.mSet)(&empty);
        EXPECT_EQ(t.*c.mField, c.mSubstitute);
    }
    // A real texture is kept (normal maps take the texture attached to it: none here).
    t.SetSpecularMap(grey);
    EXPECT_EQ(t.mSpecularMap, grey);
}

TEST_F(ParameterInterfaceGlTest, ToonShadesChooseRamps) {
    // From 0 to 5 shades the toon texture is number 7 minus the shades, so 2 shades take number 5.
    // Six shades take white, and the values outside the range, -1 and 99, take number 4, the same
    // as 3 shades.
    const std::pair<int32_t, K3Texture*> cases[] = {
        {0, RenderDevice::GetToonTexture(7)},  {1, RenderDevice::GetToonTexture(6)},
        {2, RenderDevice::GetToonTexture(5)},  {3, RenderDevice::GetToonTexture(4)},
        {4, RenderDevice::GetToonTexture(3)},  {5, RenderDevice::GetToonTexture(2)},
        {6, RenderDevice::GetWhiteTexture()},  {-1, RenderDevice::GetToonTexture(4)},
        {99, RenderDevice::GetToonTexture(4)},
    };
    for (const auto& [shades, expected] : cases) {
        K3EffectTexturesInterface t;
        t.SetToonRamp(shades);
        EXPECT_EQ(t.mToonRamp, expected) << shades;
    }
}

TEST_F(ParameterInterfaceGlTest, MovieBlockNeedingDiffuseBindsGrey) {
    struct NoPlanes final : K3MovieTextureSource {
        K3Texture* GetPlaneTexture(int32_t) override { return nullptr; }
    } movie;
    K3EffectTexturesInterface t;
    t.SetDiffuseTexture(RenderDevice::GetWhiteTexture());
    t.SetMovieSource(&movie);
    // Setting a movie source drops the diffuse texture set just before, so the order of these two
    // setters matters.
    EXPECT_EQ(t.mDiffuseMap, nullptr);
    t.UpdateKey();
    UploadTextures(&mEffect, PiNeeds({kParamDiffuseMap, kParamMovieTex0, kParamTextureSize0}), &t, nullptr);
    // The effect still needs a diffuse map while the block has none, so the handler binds grey
    // itself instead of sending null.
    EXPECT_EQ(mEffect.mTextures[kParamDiffuseMap], RenderDevice::GetGreyTexture());
    EXPECT_EQ(mEffect.Sets(kParamMovieTex0), 0); // no planes: unbound
}

TEST_F(ParameterInterfaceGlTest, TextureSizeFollowsTheDiffuseUpload) {
    K3EffectTexturesInterface t;
    t.SetDiffuseTexture(RenderDevice::GetWhiteTexture());
    UploadTextures(&mEffect, PiNeeds({kParamDiffuseMap, kParamTextureSize0}), &t, nullptr);
    // This reference points into the recorder's map and ends with the Clear below; it must not be
    // read after that.
    const std::vector<float>& size = mEffect.mVectors[kParamTextureSize0];
    ASSERT_EQ(size.size(), 4u);
    EXPECT_EQ(size[0], float(RenderDevice::GetWhiteTexture()->GetWidth()));
    EXPECT_GT(size[0], 0.0f);
    mEffect.Clear();
    UploadTextures(&mEffect, PiNeeds({kParamTextureSize0}), &t, nullptr);
    // The block still holds the white texture, but the size comes from the diffuse upload of the
    // same call. Without the diffuse map among the needed parameters, four zeros are sent; a
    // parameter that was not sent would read as an empty vector.
    EXPECT_EQ(mEffect.mVectors[kParamTextureSize0], std::vector<float>(4, 0.0f));
}

TEST_F(ParameterInterfaceGlTest, StaticShadowMapChangesKeyAndTransformsSkipWhenEqual) {
    K3EffectTexturesInterface a, b;
    a.SetStaticShadowMap(RenderDevice::GetWhiteTexture());
    b.SetStaticShadowMap(RenderDevice::GetGreyTexture());
    a.UpdateKey();
    b.UpdateKey();
    EXPECT_NE(a.mKey, b.mKey);

    const K3EffectParameters needed = PiNeeds({kParamTextureMatrix0, kParamLightMap, kParamLightmapMatrix});
    // Only the shadow maps differ between the two blocks. Their transforms are equal, so with a as
    // the previous block neither matrix is sent, although the keys differ.
    UploadTextures(&mEffect, needed, &b, &a);
    EXPECT_EQ(mEffect.Sets(kParamTextureMatrix0), 0);
    EXPECT_EQ(mEffect.Sets(kParamLightmapMatrix), 0);
    b.SetLightmapTransform({0.5f, 0.0f}, {2.0f, 2.0f});
    // The key of b was not updated after the transform changed. The handler compares the values of
    // the blocks, so the new transform goes out all the same, first pair before second.
    UploadTextures(&mEffect, needed, &b, &a);
    EXPECT_EQ(mEffect.mVectors[kParamLightmapMatrix], (std::vector<float>{0.5f, 0.0f, 2.0f, 2.0f}));
}

// Rotation, scale and shear must each leave their own origin in place. For the scale of 3 around u
// = 0.75 the offset has to be 0.75 - 3 * 0.75 = -1.5, so that 0.75 maps to 3 * 0.75 - 1.5 = 0.75.
TEST(ParameterInterfaceTransformTest, OriginsStayFixed) {
    struct Case {
        const char* mpName;
        K3TextureTransformParams mParams;
        float mU, mV; // the origin
    };
    K3TextureTransformParams rotate, scale, shear;
    rotate.mRotationDegrees = 37.0f, rotate.mRotationOriginU = 0.5f, rotate.mRotationOriginV = 0.25f;
    scale.mScaleU = 3.0f, scale.mScaleV = -2.0f, scale.mScaleOriginU = 0.75f, scale.mScaleOriginV = 0.5f;
    shear.mShearU = 0.4f, shear.mShearV = -0.3f, shear.mShearOriginU = 0.2f, shear.mShearOriginV = 0.6f;
    const Case cases[] = {{"rotate", rotate, 0.5f, 0.25f}, {"scale", scale, 0.75f, 0.5f}, {"shear", shear, 0.2f, 0.6f}};
    for (const Case& c : cases) {
        K3EffectTexturesInterface t;
        t.SetDiffuseTransform(c.mParams);
        Vector2 moved = PiTransformUV(t, c.mU, c.mV);
        EXPECT_NEAR(moved.x, c.mU, 1e-5f) << c.mpName;
        EXPECT_NEAR(moved.y, c.mV, 1e-5f) << c.mpName;
        // A transform that did nothing would also keep the origin, so a point one unit away in u
        // has to move. With the scale case, u = 1.75 goes to 3.75.
        Vector2 other = PiTransformUV(t, c.mU + 1.0f, c.mV);
        EXPECT_FALSE(std::fabs(other.x - c.mU - 1.0f) < 1e-5f && std::fabs(other.y - c.mV) < 1e-5f) << c.mpName;
    }
    K3TextureTransformParams move;
    move.mMoveU = 0.25f, move.mMoveV = -0.5f;
    K3EffectTexturesInterface t;
    t.SetDetailTransform(move);
    // The detail offset goes into the last two floats of mTextureMatrix1; the first two belong to
    // the diffuse transform and stay 0.
    EXPECT_EQ(t.mTextureMatrix1[2], 0.25f);
    EXPECT_EQ(t.mTextureMatrix1[3], -0.5f);
    EXPECT_EQ(t.mTextureMatrix1[0], 0.0f);
}

TEST(ParameterInterfaceMaterialTest, KeyAndLightmapOcclusionFeature) {
    K3EffectMaterialInterface a, b;
    a.UpdateKey();
    b.UpdateKey();
    EXPECT_EQ(a.mKey, b.mKey);
    EXPECT_EQ(a.mFeatures, 0u);
    b.mShadowColor = Color::White; // not keyed
    // Not keyed either: a block that differs only in such values has an equal key, and the cache
    // skips it within a pass.
    b.mSpecularPower = 5.0f;
    b.UpdateKey();
    EXPECT_EQ(a.mKey, b.mKey);
    b.mDiffuseColor = Color::Red;
    b.UpdateKey();
    EXPECT_NE(a.mKey, b.mKey);
    // The feature bit 5 needs an occlusion above a small threshold: 1e-6 itself still counts as
    // none, 2e-6 sets the bit.
    const std::pair<float, uint32_t> occlusion[] = {{0.0f, 0u}, {1e-6f, 0u}, {2e-6f, 1u << 5}, {1.0f, 1u << 5}};
    for (const auto& [value, features] : occlusion) {
        a.mLightmapOcclusion = value;
        a.UpdateKey();
        EXPECT_EQ(a.mFeatures, features) << value;
    }
}

TEST(ParameterInterfaceMaterialTest, UploadSkipsComparedValuesAndAlwaysSendsColour) {
    PiRecordingEffect effect;
    K3EffectMaterialInterface a, b;
    a.mDiffuseColor = b.mDiffuseColor = Color::Red;
    a.mAlphaRef = b.mAlphaRef = 127.0f / 255.0f;
    const K3EffectParameters needed =
        PiNeeds({kParamMaterialDiffuseColor, kParamAlphaParams, kParamMaterialVertexParams, kParamMaterialBumpScale});
    // With no previous block there is nothing to compare with, so all four parameters are sent
    // once.
    UploadMaterial(&effect, needed, &a, nullptr);
    // The blocks are equal, yet the diffuse colour and bump scale go out again and reach 2 sends,
    // while the alpha and vertex parameters are compared and stay at 1.
    UploadMaterial(&effect, needed, &b, &a);
    EXPECT_EQ(effect.Sets(kParamMaterialDiffuseColor), 2);
    EXPECT_EQ(effect.Sets(kParamMaterialBumpScale), 2);
    EXPECT_EQ(effect.Sets(kParamAlphaParams), 1);
    EXPECT_EQ(effect.Sets(kParamMaterialVertexParams), 1);
    EXPECT_EQ(effect.mVectors[kParamMaterialDiffuseColor], (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(effect.mVectors[kParamMaterialBumpScale], (std::vector<float>{0, 0, 2, 1}));
}

TEST(ParameterInterfaceMatricesTest, FogRaisesBit18AndRangeFactor) {
    struct Case {
        float mStart, mEnd;
        uint32_t mFeatures;
        float mFactor;
    };
    // The factor is 1 / (end - start), so 0 to 4 gives 0.25. An empty or reversed range gives
    // 1000000 instead of a division by zero or a negative factor. Equal ends still raise bit 18;
    // the reversed range does not.
    const Case cases[] = {
        {1.0f, 0.0f, 0u, 1000000.0f}, {5.0f, 5.0f, 1u << 18, 1000000.0f}, {0.0f, 4.0f, 1u << 18, 0.25f}};
    for (const Case& c : cases) {
        PiRecordingEffect effect;
        K3EffectMatricesInterface m;
        m.SetFog(Color::White, c.mStart, c.mEnd);
        m.UpdateKey();
        EXPECT_EQ(m.mFeatures, c.mFeatures) << c.mStart << " " << c.mEnd;
        UploadMatrices(&effect, PiNeeds({kParamFogParams}), &m, nullptr);
        EXPECT_EQ(effect.mVectors[kParamFogParams][1], c.mFactor) << c.mStart << " " << c.mEnd;
    }
}

TEST(ParameterInterfaceMatricesTest, FacingKindOutsideTheThreeKeepsTheMatrix) {
    K3EffectMatricesInterface m;
    Transform world;
    world.mTrans = {1.0f, 2.0f, 3.0f};
    // Facing is on but kind 3 is not a known one, so the call returns with the matrix as it was,
    // here the default, and ignores the world transform.
    m.ComputeWorldMatrix(world, Transform(), Vector3::One, 2.0f, true, 3, nullptr);
    EXPECT_EQ(m.mWorldMatrix, Matrix4());
    // With facing off the kind plays no part: the scale of 2 lands on the diagonal and the
    // translation in row 3, as row vectors need.
    m.ComputeWorldMatrix(world, Transform(), Vector3::One, 2.0f, false, 0, nullptr);
    EXPECT_EQ(m.mWorldMatrix(0, 0), 2.0f);
    EXPECT_EQ(m.mWorldMatrix(3, 2), 3.0f);
}

TEST(ParameterInterfaceMatricesTest, SkinningUsesReadyMatricesOnlyForUnitScale) {
    LinearHeap heap;
    Transform bones[1];
    bones[0].mTrans = {4.0f, 5.0f, 6.0f};
    Matrix4 ready[1];
    ready[0](0, 1) = 7.0f; // only the ready matrix has this
    const int32_t list[] = {0};
    struct Case {
        float mScaleZ;
        bool mReady;
    };
    // The scale is compared with 1 within a tolerance: 1.00001 still takes the ready matrix, 1.001
    // makes Fill rebuild it from the bone's transform.
    for (const Case& c : {Case{1.00001f, true}, Case{1.001f, false}}) {
        K3EffectSkinningInterface s;
        s.Fill(heap, bones, ready, 1, list, 1, {1.0f, 1.0f, c.mScaleZ}, Transform(), false);
        ASSERT_EQ(s.mBoneCount, 1);
        // Row 1 is column 1 of the matrix: (m01, m11, m21, m31).
        EXPECT_EQ(s.mpBoneRows[4] == 7.0f, c.mReady) << c.mScaleZ;
        EXPECT_EQ(s.mpBoneRows[3] == 4.0f, !c.mReady) << c.mScaleZ; // rebuilt: m30 is the position
    }
    K3EffectSkinningInterface none;
    // A bone list of length 0 is valid input; the handler then sends nothing even though the
    // effect needs the skinning matrices.
    none.Fill(heap, bones, ready, 1, list, 0, Vector3::One, Transform(), false);
    PiRecordingEffect effect;
    UploadSkinning(&effect, PiNeeds({kParamSkinningMatrices}), &none, nullptr);
    EXPECT_EQ(effect.Sets(kParamSkinningMatrices), 0);
    // Fill works with this heap, so it is released only after the last read of the bone rows and
    // the last upload.
    heap.ReleaseAll();
}

TEST_F(ParameterInterfaceGlTest, ViewportOnlyWithoutPreviousMatrices) {
    K3EffectMatricesInterface first, second;
    const K3EffectParameters needed = PiNeeds({kParamViewport, kParamBackbufferParams, kParamWorldMatrix});
    UploadMatrices(&mEffect, needed, &first, nullptr);
    // A previous block means that the viewport and back buffer values were already sent in this
    // pass, so their counts stay at 1.
    UploadMatrices(&mEffect, needed, &second, &first);
    EXPECT_EQ(mEffect.Sets(kParamViewport), 1);
    EXPECT_EQ(mEffect.Sets(kParamBackbufferParams), 1);
    EXPECT_EQ(mEffect.Sets(kParamWorldMatrix), 1); // equal world matrices: not sent again
    EXPECT_EQ(mEffect.mVectors[kParamBackbufferParams][0], 1.0f / float(kViewWidth));
}

TEST_F(ParameterInterfaceGlTest, OrientationTurnsOnlyTheCombinedMatrix) {
    RenderDevice::SetRenderOrientation(1);
    K3EffectMatricesInterface m;
    const K3EffectParameters needed = PiNeeds({kParamWorldViewProjectionMatrix, kParamProjectionMatrix});
    UploadMatrices(&mEffect, needed, &m, nullptr);
    // The block's matrices are still the defaults, so the combined matrix shows the quarter turn
    // alone: row 0 starts 0, -1 and row 1 starts with 1.
    const Matrix4& wvp = mEffect.mMatrices[kParamWorldViewProjectionMatrix];
    EXPECT_EQ(wvp(0, 0), 0.0f);
    EXPECT_EQ(wvp(0, 1), -1.0f);
    EXPECT_EQ(wvp(1, 0), 1.0f);
    EXPECT_EQ(mEffect.mMatrices[kParamProjectionMatrix], Matrix4());
    mEffect.Clear();
    // This mode exempts the block from the turn while the device orientation is still 1.
    m.mOrientationMode = 1;
    UploadMatrices(&mEffect, needed, &m, nullptr);
    EXPECT_EQ(mEffect.mMatrices[kParamWorldViewProjectionMatrix], Matrix4());
}

TEST_F(ParameterInterfaceGlTest, ScreenSpaceValues) {
    ScreenSpaceFrameValues& values = K3EffectAEScreenSpaceInterface::GetFrameValues();
    K3EffectAEScreenSpaceInterface screen;
    const float inf = std::numeric_limits<float>::infinity();
    // A frame of 1/30 s halves the blur. Zero, negative, NaN and infinite times all fall back to a
    // scale of 1, so no unusable number reaches the shader.
    const std::pair<float, float> blur[] = {
        {1.0f / 30.0f, 0.5f}, {0.0f, 1.0f}, {-1.0f, 1.0f}, {std::nanf(""), 1.0f}, {inf, 1.0f}};
    for (const auto& [seconds, scale] : blur) {
        values.mLastFrameSeconds = seconds;
        UploadScreenSpace(&mEffect, PiNeeds({kParamMotionBlurScale}), &screen, nullptr);
        EXPECT_NEAR(mEffect.mFloats[kParamMotionBlurScale], scale, 1e-5f) << seconds;
    }
    values.mDepthOfField[2] = 0.05f;
    values.mDepthOfField[3] = 0.5f;
    UploadScreenSpace(&mEffect, PiNeeds({kParamDepthOfFieldFarRamp, kParamDepthOfFieldNearRamp}), &screen, nullptr);
    EXPECT_EQ(mEffect.mFloats[kParamDepthOfFieldFarRamp], 10.0f);
    EXPECT_EQ(mEffect.mFloats[kParamDepthOfFieldNearRamp], 2.0f);

    // Modes 0 to 2 raise bit 14 + mode, so mode 2 gives bit 16; the modes on either side of that
    // range raise none.
    const std::pair<int32_t, uint32_t> modes[] = {{0, 1u << 14}, {1, 1u << 15}, {2, 1u << 16}, {3, 0u}, {-1, 0u}};
    for (const auto& [mode, features] : modes) {
        values.mAfterEffectMode = mode;
        screen.UpdateKey();
        // The frame values are not hashed: the key stays at the FNV start value while the features
        // change with the mode.
        EXPECT_EQ(screen.mKey, 2166136261u);
        EXPECT_EQ(screen.mFeatures, features) << mode;
    }
    // The loop left the mode at -1, which raises no bit, so bit 25 of the outline pass stands
    // alone.
    values.mbOutlinePassRunning = true;
    screen.UpdateKey();
    EXPECT_EQ(screen.mFeatures, 1u << 25);
}

// The body installs nothing itself: the handlers must already be there after the fixture's device
// setup. A kind without one would have no function to send its parameters.
TEST_F(ParameterInterfaceGlTest, HandlersAreInstalledWithTheTables) {
    for (int32_t kind : {eInterfaceMatrices, eInterfaceSkinning, eInterfaceMaterial, eInterfaceTextures,
                         eInterfaceSpotLights, eInterfaceScreenSpace})
        EXPECT_NE(GetEffectParameterUploadHandler(kind), nullptr) << kind;
}
