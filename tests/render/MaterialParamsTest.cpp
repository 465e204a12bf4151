/*
 * Follows material values from a mesh's triangle set to the shader. Fill and FillSilhouette
 * combine the set with its render object, scene and camera into a K3EffectMaterialInterface, and
 * UploadMaterial passes that on to an effect, here one that records values instead of drawing. The
 * fill tests get a new scene and object for each test and change their fields from case to case.
 * The last group reads a small mesh from memory and checks which property keys each texture kind
 * yields, and that edited values survive a second read under the same mesh name.
 */
#include "../scene/CameraFixture.h"
#include "common/TypeRegistrationForTests.h"

#include "core/FileInterface_MemBuffer.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/RegisterAllTypes.h"
#include "render/BlendMode.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/EffectManager.h"
#include "render/EffectParameterNumbers.h"
#include "render/EffectParameters.h"
#include "render/GlApi.h"
#include "render/K3Effect.h"
#include "render/K3EffectMaterialInterface.h"
#include "render/K3Texture.h"
#include "render/RenderObject_Mesh.h"
#include "meta/resource/ObjectCache.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace {

// NaN compares false with everything, so a guard written as a plain "less than" lets it through.
// The tests feed it in wherever a bad value must end up as a defined one.
constexpr float kMpNaN = std::numeric_limits<float>::quiet_NaN();

// An effect that records the vectors the material upload sets, by parameter number.
class MpRecordingEffect final : public K3Effect {
public:
    MpRecordingEffect() : K3Effect(kEffectTypeText, 0) {}
    // A scalar is stored as a vector of one element, so the recorded size tells which setter was
    // called: 1 for this one, 4 for SetVectorParameter.
    bool SetFloatParameter(int32_t parameter, float value) override {
        mVectors[parameter] = {value};
        return true;
    }
    // The four values are copied, because the pointer need only be valid during the call while the
    // tests read the record afterwards.
    bool SetVectorParameter(int32_t parameter, const float value[4]) override {
        mVectors[parameter].assign(value, value + 4);
        return true;
    }
    // Reading with operator[] creates an empty vector for a parameter that was never set. A test
    // has to check the size before it indexes into the result.
    std::map<int32_t, std::vector<float>> mVectors;
};

K3EffectParameters MpNeeds(std::initializer_list<int32_t> parameters) {
    K3EffectParameters set;
    for (int32_t p : parameters)
        set.Set(p);
    return set;
}

// The largest |(f·x + e)² − x^n| over [0, 1] (the line counting 0 below its zero).
float MpFitError(float power, const float fit[2]) {
    // Samples 1001 points, both ends included. With power 4 and the plain line (1, 0) the gap is
    // x² − x⁴, which peaks at x² = 0.5 with 0.5 − 0.25 = 0.25.
    float worst = 0.0f;
    for (int32_t i = 0; i <= 1000; ++i) {
        const float x = float(i) / 1000.0f;
        // A slope above 1 through (1, 1) needs a negative offset, so the line is below zero near x
        // = 0. Squaring it without this clamp would turn that stretch into a false positive bump.
        const float line = std::fmax(fit[0] * x + fit[1], 0.0f);
        worst = std::fmax(worst, std::fabs(line * line - std::pow(x, power)));
    }
    return worst;
}

} // namespace

// ---- Specular fit ----------------------------------------------------------------------------------

TEST(MaterialSpecularFitTest, LowPowersGiveTheLineAndHigherOnesBeatIt) {
    // Up to power 2 the fit must be the line x itself, whose square is exact at 2. NaN has to take
    // the same branch.
    for (float power : {-3.0f, 0.0f, 1.0f, 1.999f, 2.0f, kMpNaN}) {
        // Neither 7 is a valid answer, so a FitSpecular that returned early without writing both
        // values would be caught.
        float fit[2] = {7.0f, 7.0f};
        K3EffectMaterialInterface::FitSpecular(power, fit);
        EXPECT_EQ(fit[0], 1.0f) << power;
        EXPECT_EQ(fit[1], 0.0f) << power;
    }
    for (float power : {4.0f, 16.0f, 100.0f, 1000000.0f}) {
        float fit[2] = {0.0f, 0.0f};
        K3EffectMaterialInterface::FitSpecular(power, fit);
        EXPECT_GT(fit[0], 1.0f) << power;
        EXPECT_NEAR(fit[0] + fit[1], 1.0f, 1e-5f) << power; // through (1, 1)
        // The unfitted line is the yardstick: a fit must at least halve its worst error. For power
        // 4 that means staying below 0.125.
        const float plain[2] = {1.0f, 0.0f};
        EXPECT_LT(MpFitError(power, fit), 0.5f * MpFitError(power, plain)) << power;
    }
}

// ---- Fill ------------------------------------------------------------------------------------------------

class MaterialFillTest : public CameraSceneTest {
protected:
    void BeforeStart() override { RegisterTypesForTests(); }

    // Supplies the fixture's triangle set and object, so a test changes those first and then calls
    // this. The defaults stand for no ambient occlusion, full opacity and a middle alpha
    // threshold.
    void Fill(K3EffectMaterialInterface& params, bool ambientOcclusion = false, float alpha = 1.0f,
              float threshold = 0.5f) {
        K3EffectMaterialInterface::Fill(params, mSet, ambientOcclusion, *mpObject, alpha, threshold);
    }

    // The base set-up has to come first because the render object is constructed with mpScene,
    // which it provides.
    void SetUp() override {
        CameraSceneTest::SetUp();
        mpObject = new RenderObject_Mesh(mpScene);
    }
    // Reverse order of SetUp: the object goes while the scene it was built with still exists.
    void TearDown() override {
        delete mpObject;
        CameraSceneTest::TearDown();
    }

    D3DMeshTriangleSet mSet;
    RenderObject_Mesh* mpObject = nullptr;
};

TEST_F(MaterialFillTest, EccentricityGivesPowerAndFit) {
    struct Case {
        const char* mpName;
        float mEccentricity;
        bool mbMultiplier;
        float mMultiplier;
        float mScaled;
        float mPower;
    };
    const Case cases[] = {
        {"eccentricity 0 gives power 1,000,000", 0.0f, false, 1.0f, 0.0f, 1000000.0f},
        {"square at the 1e-6 bound", 0.001f, false, 1.0f, 0.001f, 1000000.0f},
        {"plain", 0.5f, false, 4.0f, 0.5f, 4.0f},
        {"multiplier 4 halves it", 0.5f, true, 4.0f, 0.25f, 16.0f},
        {"multiplier 0", 0.5f, true, 0.0f, 500000.0f, 1.0f / (500000.0f * 500000.0f)},
        {"negative multiplier as 0", 0.5f, true, -1.0f, 500000.0f, 1.0f / (500000.0f * 500000.0f)},
        {"NaN eccentricity as 0", kMpNaN, false, 1.0f, 0.0f, 1000000.0f},
    };
    for (const Case& c : cases) {
        // The "plain" case keeps a multiplier of 4 with the flag off, which shows that the number
        // alone has no effect.
        mpScene->mbSpecularMultiplierEnabled = c.mbMultiplier;
        mpScene->mSpecularExponentMultiplier = c.mMultiplier;
        mSet.mfEccentricity = c.mEccentricity;
        K3EffectMaterialInterface params;
        Fill(params);
        EXPECT_FLOAT_EQ(params.mEccentricity, c.mScaled) << c.mpName;
        EXPECT_FLOAT_EQ(params.mSpecularPower, c.mPower) << c.mpName;
        float fit[2];
        // The expected fit comes from the same function, so this checks only that Fill hands over
        // the final, scaled power. How good the fit is gets measured in MaterialSpecularFitTest.
        K3EffectMaterialInterface::FitSpecular(c.mPower, fit);
        EXPECT_EQ(params.mSpecularFit[0], fit[0]) << c.mpName;
        EXPECT_EQ(params.mSpecularFit[1], fit[1]) << c.mpName;
    }
}

// Fill recomputes the fit only when the eccentricity differs from the one already in the params.
// Code that changes the power or the fit by hand must not expect an unchanged eccentricity to
// restore them.
TEST_F(MaterialFillTest, SameEccentricityKeepsTheFit) {
    mSet.mfEccentricity = 0.25f;
    K3EffectMaterialInterface params;
    Fill(params);
    EXPECT_FLOAT_EQ(params.mSpecularPower, 16.0f);
    params.mSpecularFit[0] = -9.0f; // a refit would overwrite it
    Fill(params);
    EXPECT_EQ(params.mSpecularFit[0], -9.0f);
    // 0.5 differs from the stored 0.25, so power and fit are both made again: 1 / 0.25 = 4, and
    // the -9 marker gives way to a slope above 1.
    mSet.mfEccentricity = 0.5f;
    Fill(params);
    EXPECT_FLOAT_EQ(params.mSpecularPower, 4.0f);
    EXPECT_GT(params.mSpecularFit[0], 1.0f);
}

TEST_F(MaterialFillTest, AlphaReferenceAndShadowIntensity) {
    // The threshold is cut down to a whole step of 255: 0.5 * 255 = 127.5 becomes 127, so the
    // reference is 127 / 255 and not 0.5. A threshold of -1 comes through as -1, and NaN ends as
    // 0.
    const std::pair<float, float> references[] = {
        {0.5f, 127.0f / 255.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {-1.0f, -1.0f}, {kMpNaN, 0.0f}};
    for (const auto& [threshold, reference] : references) {
        K3EffectMaterialInterface params;
        Fill(params, false, 1.0f, threshold);
        EXPECT_FLOAT_EQ(params.mAlphaRef, reference) << threshold;
    }
    mpObject->mRecShadowsIntensity = 0.25f;
    // A negative intensity in the triangle set means "use the object's", here 0.25. Zero is a real
    // value of the set's own and must not fall back.
    const std::pair<float, float> shadows[] = {{-1.0f, 0.25f}, {0.7f, 0.7f}, {0.0f, 0.0f}};
    for (const auto& [own, expected] : shadows) {
        mSet.mReceiveShadowIntensity = own;
        K3EffectMaterialInterface params;
        Fill(params);
        EXPECT_FLOAT_EQ(params.mShadowIntensity, expected) << own;
    }
}

TEST_F(MaterialFillTest, AmbientOcclusionFromObjectAndScene) {
    mpObject->mAmbientOcclusion = 0.4f;
    mpObject->mAmbientOcclusionFalloff = 0.6f;
    mpObject->mAmbientOcclusionLightmap = 0.8f;
    mpScene->mFXAmbientOcclusionIntensity = 2.0f;
    mpScene->mFXAmbientOcclusionFalloff = 3.0f;
    mpScene->mFXAmbientOcclusionLightmap = 0.5f;
    struct Case {
        bool mbWanted;
        int32_t mLightMapIndex;
        float mAmount, mFalloff, mLightmap;
    };
    // Object and scene values multiply: 0.4 * 2 = 0.8, 0.6 * 3 = 1.8 and 0.8 * 0.5 = 0.4. Without
    // a light map (index -1) only the light map part drops to 0. When occlusion is not wanted the
    // amount is 0 as well, and the falloff is the scene's 3 without the object's factor.
    const Case cases[] = {
        {true, 0, 0.8f, 1.8f, 0.4f},
        {true, -1, 0.8f, 1.8f, 0.0f},
        {false, 0, 0.0f, 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        mSet.mTxIndex[eMeshTextureLightMap] = c.mLightMapIndex;
        K3EffectMaterialInterface params;
        params.mLightmapOcclusion = 5.0f; // a previous fill's value does not linger
        Fill(params, c.mbWanted);
        SCOPED_TRACE(testing::Message() << c.mbWanted << " " << c.mLightMapIndex);
        EXPECT_FLOAT_EQ(params.mAmbientOcclusionParams[0], c.mAmount);
        EXPECT_FLOAT_EQ(params.mAmbientOcclusionParams[1], c.mFalloff);
        EXPECT_FLOAT_EQ(params.mLightmapOcclusion, c.mLightmap);
    }
}

TEST_F(MaterialFillTest, SceneEffectsAndSetValues) {
    mpScene->mPostEffects.mFXColorActive = true;
    mpScene->mPostEffects.mFXColor = Color{0.2f, 0.4f, 0.6f, 1.0f};
    mpScene->mPostEffects.mFXColorOpacity = 0.5f;
    mpScene->mShadowColor = Color{0.1f, 0.2f, 0.3f, 0.4f};
    struct Case {
        bool mbObjectColor, mbSceneColor, mbTonemap;
        Color mPlane;
        float mIntensity, mRange;
    };
    // The colour plane needs both the object's and the scene's flag. It then takes the scene
    // colour's red, green and blue with an alpha of 0.5, the opacity; otherwise it is all zero.
    // With tonemapping off, intensity and range are 1 and 1 whatever the scene holds.
    const Case cases[] = {
        {false, true, false, Color{0, 0, 0, 0}, 1.0f, 1.0f},
        {true, false, true, Color{0, 0, 0, 0}, 0.75f, 3.0f},
        {true, true, false, Color{0.2f, 0.4f, 0.6f, 0.5f}, 1.0f, 1.0f},
    };
    mpScene->mFXTonemapIntensity = 0.75f;
    mpScene->mFXTonemapRange = 3.0f;
    for (const Case& c : cases) {
        mpObject->mbFXColorActive = c.mbObjectColor;
        // Replaces the value set at the top of the test, so the scene flag really varies between
        // cases.
        mpScene->mPostEffects.mFXColorActive = c.mbSceneColor;
        mpScene->mbFXTonemapActive = c.mbTonemap;
        K3EffectMaterialInterface params;
        Fill(params);
        SCOPED_TRACE(testing::Message() << c.mbObjectColor << c.mbSceneColor << c.mbTonemap);
        EXPECT_EQ(params.mColorPlaneColor, c.mPlane);
        EXPECT_FLOAT_EQ(params.mTonemapParams[0], c.mIntensity);
        EXPECT_FLOAT_EQ(params.mTonemapParams[1], c.mRange);
        EXPECT_EQ(params.mShadowColor, mpScene->mShadowColor);
    }

    // Both bump heights are scaled by 2.6: 0.5 * 2.6 = 1.3 and 2 * 2.6 = 5.2.
    mSet.mfBumpHeight = 0.5f;
    mSet.mfDetailBumpHeight = 2.0f;
    // The flag reaches the params as a float, 1.0 when set.
    mSet.mFlags.Set(D3DMeshTriangleSet::eFlagEnvLightUseSphericalNormal);
    mSet.mEnvLightPivotPoint = Vector3{1.0f, 2.0f, 3.0f};
    mpObject->mSpecularFresnel = 0.3f;
    K3EffectMaterialInterface params;
    // Fill must leave the diffuse colour alone. A caller can therefore set it before or after
    // filling.
    params.mDiffuseColor = Color::Red; // the caller's
    Fill(params, false, 0.6f);
    EXPECT_FLOAT_EQ(params.mBumpScale, 1.3f);
    EXPECT_FLOAT_EQ(params.mDetailBumpScale, 5.2f);
    EXPECT_EQ(params.mUseSphericalNormals, 1.0f);
    EXPECT_EQ(params.mEnvLightPivot, (Vector3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(params.mSpecularFresnel, 0.3f);
    EXPECT_EQ(params.mSilhouetteColor, mSet.mToonOutlineColor);
    EXPECT_EQ(params.mAlpha, 0.6f);
    EXPECT_EQ(params.mDiffuseColor, Color::Red);
}

TEST_F(MaterialFillTest, SilhouetteSizeFollowsThePixelScale) {
    Camera camera;
    const Vector3 position{0.0f, 0.0f, -40.0f};
    struct Case {
        float mMax, mMin;
        float mPixelScale;
    };
    // With both limits at 0 the plain pixel scale applies. One nonzero limit is enough to choose
    // the clamped scale, as the third case shows with a maximum of 0 and a minimum of 60.
    const Case cases[] = {
        {0.0f, 0.0f, camera.GetPixelScale(position)},
        {5.0f, 2.0f, camera.GetPixelScaleClamped(position, 5.0f, 2.0f)},
        {0.0f, 60.0f, camera.GetPixelScaleClamped(position, 0.0f, 60.0f)},
    };
    // If clamping changed nothing at this position, the cases could not tell the two scale
    // functions apart and would pass for the wrong reason.
    ASSERT_NE(cases[0].mPixelScale, cases[1].mPixelScale);
    for (const Case& c : cases) {
        mSet.mToonMaxZConstOutlineSize = c.mMax;
        mSet.mToonMinZConstOutlineSize = c.mMin;
        K3EffectMaterialInterface params;
        K3EffectMaterialInterface::FillSilhouette(params, mSet, position, &camera);
        EXPECT_FLOAT_EQ(params.mSilhouetteSize, 1.0f + 1.5f * c.mPixelScale * -0.03f) << c.mMax << " " << c.mMin;
    }
    K3EffectMaterialInterface params;
    // Without a camera there is no pixel scale, and the size stays at the neutral 1.
    K3EffectMaterialInterface::FillSilhouette(params, mSet, position, nullptr);
    EXPECT_EQ(params.mSilhouetteSize, 1.0f);
}

// ---- Upload ----------------------------------------------------------------------------------------------

TEST(MaterialUploadTest, TonemapRangeGuardAndSpecularValues) {
    struct Case {
        float mIntensity, mRange;
        float mC;
    };
    // The first component is (range + intensity) / range, with the range held at 0.001 or more:
    // 2.5 / 2 = 1.25, while a range of 0 or NaN gives 0.501 / 0.001 = 501. The guard keeps the
    // division finite even for params that were never filled.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f}, // the starting values
        {0.5f, 0.0f, (0.001f + 0.5f) / 0.001f},
        {0.5f, kMpNaN, (0.001f + 0.5f) / 0.001f},
        {0.5f, 2.0f, 1.25f},
    };
    // Names the parameters the effect is said to need. The upload is asked for these two only.
    const K3EffectParameters needed = MpNeeds({kParamTonemapParams, kParamMaterialSpecularParams0});
    for (const Case& c : cases) {
        MpRecordingEffect effect;
        K3EffectMaterialInterface params;
        params.mTonemapParams[0] = c.mIntensity;
        params.mTonemapParams[1] = c.mRange;
        UploadMaterial(&effect, needed, &params, nullptr);
        const std::vector<float>& tonemap = effect.mVectors[kParamTonemapParams];
        // Stops here if the parameter was never uploaded or went through the scalar setter, since
        // the lines below index up to 3.
        ASSERT_EQ(tonemap.size(), 4u);
        EXPECT_FLOAT_EQ(tonemap[0], c.mC) << c.mRange;
        EXPECT_EQ(tonemap[3], c.mIntensity) << c.mRange;
    }

    K3EffectMaterialInterface params;
    params.mEccentricity = 0.5f;
    params.mSpecularPower = 4.0f;
    K3EffectMaterialInterface::FitSpecular(4.0f, params.mSpecularFit);
    MpRecordingEffect effect;
    UploadMaterial(&effect, needed, &params, nullptr);
    // The order in the vector is slope, offset, eccentricity, power. The exact comparison also
    // shows that the upload passes the stored values on without recomputing them.
    EXPECT_EQ(effect.mVectors[kParamMaterialSpecularParams0],
              (std::vector<float>{params.mSpecularFit[0], params.mSpecularFit[1], 0.5f, 4.0f}));
}

// ---- Mesh material properties ---------------------------------------------------------------------------

namespace {

class MaterialPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTypesForTests();
        UseNullGlApi();
    }

    // wall.d3dmesh with one texture reference in each of kinds 0, 1, 2, 4 and 5.
    static std::vector<uint8_t> WallBytes() {
        D3DMesh mesh;
        mesh.mName = "wall.d3dmesh";
        const std::pair<int32_t, const char*> textures[] = {{0, "brick.d3dtx"},
                                                            {1, "brick_lm.d3dtx"},
                                                            {2, "brick_nm.d3dtx"},
                                                            {4, "grain.d3dtx"},
                                                            {5, "grain_nm.d3dtx"}};
        for (const auto& [kind, name] : textures) {
            D3DMeshTexture texture;
            texture.mName = Handle<K3Texture>(name);
            mesh.mTextures[kind].Add(texture);
        }
        // The empty buffers make a mesh without geometry. The property keys depend only on the
        // names and texture kinds.
        return MakeMeshFileBytes(mesh, MeshFileBuffers());
    }

    // Takes the bytes by value, so the memory file works on its own copy and a test can read the
    // same array twice.
    static bool Read(std::vector<uint8_t> bytes, D3DMesh& mesh) {
        FileInterface_MemBuffer file;
        file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
        file.SetName("wall.d3dmesh");
        MetaStream stream;
        if (!stream.OpenFile(&file, MetaStream::eModeRead))
            return false;
        // Both checks are needed: the operation's result and the stream's error state are separate
        // reports of failure.
        return PerformMetaOperation(&mesh, GetD3DMeshDescription(), nullptr, eMetaOpSerialize, &stream) == eOpDone &&
               !stream.HasError();
    }

    // The test looks up the mesh's property set here by name, and a second read of the same mesh
    // finds the set that is already loaded.
    ObjectCache mCache;
};

} // namespace

TEST_F(MaterialPropertiesTest, KeysByTextureKind) {
    D3DMesh mesh;
    ASSERT_TRUE(Read(WallBytes(), mesh));
    PropertySet* set = mesh.GetPropertySet().Get();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(mCache.FindObjectInfo("\"wall.d3dmesh\" Mesh Properties"), mesh.GetPropertySet().GetHandleObjectInfo());
    // Key names drop the file extension: "wall.d3dmesh" becomes "Mesh wall" and "brick.d3dtx"
    // becomes "brick". The property follows after " - ".
    EXPECT_EQ(mesh.GetNameSymbol(), Symbol("Mesh wall"));
    EXPECT_EQ(mesh.MakeKey("Visible"), Symbol("Mesh wall - Visible"));
    const Symbol brick = mesh.mTextures[eMeshTextureDiffuse][0].mNameSymbol;
    EXPECT_EQ(brick, Symbol("brick"));
    EXPECT_EQ(D3DMesh::MakeTextureKey(brick, "Alpha"), Symbol("brick - Alpha"));

    struct Case {
        const char* mpKey;
        bool mbPresent;
    };
    // The kind decides the keys. Kind 0 gets the full material group, alpha and visibility
    // included; kind 1 gets none; kinds 2 and 5 add a bump scale; kind 4 gets texture placement
    // such as "Scale U" but no alpha mode or visibility.
    const Case cases[] = {
        {"Mesh wall - Visible", true},   {"brick - Texture", true},       {"brick - Alpha", true},
        {"brick - Rotate", true},        {"brick - Alpha Mode", true},    {"brick - Visible", true},
        {"brick - Bump Scale", false},   {"brick_lm - Texture", false},   {"brick_lm - Alpha", false},
        {"brick_nm - Texture", true},    {"brick_nm - Bump Scale", true}, {"brick_nm - Alpha", false},
        {"grain - Scale U", true},       {"grain - Alpha Mode", false},   {"grain - Visible", false},
        {"grain_nm - Bump Scale", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(set->ExistKey(Symbol(c.mpKey), false), c.mbPresent) << c.mpKey;

    // The starting values differ from the expected defaults, so a GetKeyValue that reported
    // success without writing would still fail the comparisons.
    float alpha = 0.0f, alphaRef = 0.0f, scale = 0.0f;
    bool visible = false;
    Color diffuse;
    EXPECT_TRUE(set->GetKeyValue(Symbol("brick - Alpha"), alpha));
    EXPECT_TRUE(set->GetKeyValue(Symbol("brick - Alpha Ref"), alphaRef));
    EXPECT_TRUE(set->GetKeyValue(Symbol("grain - Scale V"), scale));
    EXPECT_TRUE(set->GetKeyValue(Symbol("brick - Visible"), visible));
    EXPECT_TRUE(set->GetKeyValue(Symbol("brick - Light Color Diffuse"), diffuse));
    EXPECT_EQ(alpha, 1.0f);
    EXPECT_EQ(alphaRef, -1.0f);
    EXPECT_EQ(scale, 1.0f);
    EXPECT_TRUE(visible);
    EXPECT_EQ(diffuse, (Color{1.0f, 1.0f, 1.0f, 1.0f}));
    BlendMode mode;
    // Not the expected mode, so the check below proves that the value was really written.
    mode.mVal = -7;
    EXPECT_TRUE(set->GetKeyValue(Symbol("brick - Alpha Mode"), mode));
    EXPECT_EQ(mode.mVal, BlendMode::eDefault);
}

// The property set belongs to the mesh's name and not to one D3DMesh object. A second read must
// neither reset edited values nor bring back removed keys, or run-time changes would be lost with
// each reload.
TEST_F(MaterialPropertiesTest, RereadKeepsTheLoadedSetAndItsOverrides) {
    const std::vector<uint8_t> bytes = WallBytes();
    D3DMesh first;
    ASSERT_TRUE(Read(bytes, first));
    PropertySet* set = first.GetPropertySet().Get();
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set->SetKeyValue(Symbol("brick - Alpha"), 0.25f));
    ASSERT_TRUE(set->RemoveKey(Symbol("grain - Rotate"), true));
    // Counted after the removal, so a read that restored the missing key would raise the number.
    const int32_t keys = set->GetNumKeys(false);

    D3DMesh second;
    ASSERT_TRUE(Read(bytes, second));
    // Pointer equality: both meshes share one set, and the edits made through the first are
    // visible through the second.
    EXPECT_EQ(second.GetPropertySet().Get(), set);
    EXPECT_EQ(set->GetNumKeys(false), keys);
    EXPECT_FALSE(set->ExistKey(Symbol("grain - Rotate"), false));
    float alpha = 0.0f;
    EXPECT_TRUE(set->GetKeyValue(Symbol("brick - Alpha"), alpha));
    EXPECT_EQ(alpha, 0.25f);
}
