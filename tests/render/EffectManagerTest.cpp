// Effect types, feature normalisation, variant names and the two manager implementations. The FXB
// manager runs over an object cache and a memory directory; the fixed-function one on the null GL
// backend (its GL state is read back in the ES 1.1 program).
#include "../common/ConsoleCapture.h"
#include "MemoryDirectory.h"

#include "core/ServiceGroup.h"
#include "render/EffectManager.h"
#include "render/EffectManager_Impl.h"
#include "render/K3FixedFunctionEffect.h"
#include "render/GlApi.h"
#include "render/K3EffectBinary.h"
#include "render/PlatformViewServices.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pins which feature and variance bits survive normalisation, how variant names are spelt, and
// what each of the two managers hands out. The manager and its tables are static state, so the
// fixtures shut it down around each test. Tests of the tables alone call PrepareTables; the others
// register a view service first and then call BuildEffectTable, which picks the implementation
// from that view. A view like this one, reporting GL version 2 and a GLES2 context, leads to the
// FXB manager.
struct EffectManagerEs2View final : PlatformViewServices {
    int32_t GetGlApiVersion() override { return 2; }
    bool IsGLES2Context() override { return true; }
};

// A fresh manager per test, chosen by the view's context kind.
class EffectManagerTest : public ::testing::Test {
protected:
    // A manager left in static state would turn a later BuildEffectTable into a no-op, so it is
    // shut down before the test as well as after. The call counters are zeroed because the
    // fixed-function test compares exact counts.
    void SetUp() override {
        UseNullGlApi();
        ResetGlCallCounts();
        EffectManager::Shutdown();
    }
    void TearDown() override {
        EffectManager::Shutdown();
        UseNullGlApi();
    }
};

struct NormalizeCase {
    const char* mpWhat;
    int32_t mType;
    int32_t mQuality;
    uint32_t mFeatures;
    uint32_t mVariance;
    // Rules cascade, so one lost bit can take others with it. Type 0 at quality 1 with 0x3FFF: the
    // type mask removes 0x100, _SCM goes for want of variance, _SSS removes _LGT, _ENV and _DBMP,
    // _SDW falls without _LGT, and _TDTL falls without _SDW. That leaves 0x3263.
    uint32_t mExpectedFeatures;
    // Normalising can add variance bits as well as remove them. At quality 0, 0x2F becomes 0x6F:
    // bit 3 protects bits 1 and 2, and bit 5 brings in bit 6.
    uint32_t mExpectedVariance;
};

// Type 0 allows features 0x3EFF and variance 0x1C007F; each row is named after the rule it reaches.
const NormalizeCase kNormalizeCases[] = {
    {"allowed masks", 3, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0x0, 0x0},
    {"bits 14-31 cleared", 0, 1, 0xFFFFC000, 0x0, 0x0, 0x0},
    {"q0 without bit 3 clears bits 1, 2", 0, 0, 0x0, 0x6, 0x0, 0x0},
    {"q0 with bit 3 keeps bits 1, 2", 0, 0, 0x0, 0xE, 0x0, 0xE},
    {"q1 clears bit 3", 0, 1, 0x0, 0x8, 0x0, 0x0},
    {"bit 0 needs bit 1", 0, 1, 0x0, 0x1, 0x0, 0x0},
    {"with _BMP bit 0 needs bit 2", 0, 1, 0x2, 0x3, 0x2, 0x2},
    {"bit 0 kept clears bit 4", 0, 1, 0x0, 0x13, 0x0, 0x3},
    {"_SCM kept with bit 1", 0, 1, 0x4, 0x2, 0x4, 0x2},
    {"_SCM dropped without bits 1, 3", 0, 1, 0x4, 0x0, 0x0, 0x0},
    {"_DBMP needs _DTL and _BMP", 0, 1, 0x80 | 0x40, 0x0, 0x40, 0x0},
    {"_DBMP kept", 0, 1, 0x80 | 0x40 | 0x2, 0x0, 0xC2, 0x0},
    {"_SSS needs _BMP", 0, 1, 0x20, 0x0, 0x0, 0x0},
    {"q2 clears _BMP _SCM _SSS _DBMP", 0, 2, 0x2 | 0x4 | 0x20 | 0x40 | 0x80, 0x2, 0x40, 0x2},
    {"q1 _DBMP drops _ENV", 0, 1, 0xC2 | 0x10, 0x0, 0xC2, 0x0},
    {"q1 bit 0 drops _SSS", 0, 1, 0x22, 0x7, 0x2, 0x7},
    {"q1 clears bits 5, 6", 0, 1, 0x0, 0x60, 0x0, 0x0},
    {"q0 bit 5 sets 6", 0, 0, 0x0, 0x20, 0x0, 0x60},
    {"q0 bits 0, 2 without 5 drop _SSS", 0, 0, 0x22, 0xF, 0x2, 0xF},
    {"q0 bit 5 keeps _SSS", 0, 0, 0x22, 0x2F, 0x22, 0x6F},
    {"q0 clears bit 4", 0, 0, 0x0, 0x10, 0x0, 0x0},
    {"_SSS drops _LGT _ENV _DBMP", 0, 0, 0x2 | 0x20 | 0x8 | 0x10 | 0x40 | 0x80, 0x0, 0x62, 0x0},
    {"_SDW needs _LGT", 0, 1, 0x400, 0x0, 0x0, 0x0},
    {"_TDTL needs _SDW and _DTL", 0, 1, 0x8 | 0x400 | 0x800, 0x0, 0x408, 0x0},
    {"_TDTL kept", 0, 1, 0x8 | 0x400 | 0x800 | 0x40, 0x0, 0xC48, 0x0},
    {"_TONE needs _CC", 0, 1, 0x2000, 0x0, 0x0, 0x0},
    {"_CC alone stays", 0, 1, 0x1000, 0x0, 0x1000, 0x0},
    {"every feature of type 0 at q1", 0, 1, 0x3FFF, 0x0, 0x3263, 0x0},
    {"render-state variance kept", 1, 1, 0x0, 0x180000, 0x0, 0x180000},
    {"type -1 clears both", -1, 1, 0x1, 0x1, 0x0, 0x0},
    {"type 72 clears both", 72, 1, 0x1, 0x1, 0x0, 0x0},
};

TEST_F(EffectManagerTest, NormalizeFeaturesTable) {
    EffectManager::PrepareTables();
    for (const NormalizeCase& row : kNormalizeCases) {
        // NormalizeFeatures rewrites both arguments in place, so the const row is copied into
        // locals first.
        uint32_t features = row.mFeatures;
        uint32_t variance = row.mVariance;
        EffectManager::NormalizeFeatures(row.mType, row.mQuality, features, variance);
        EXPECT_EQ(features, row.mExpectedFeatures) << row.mpWhat;
        EXPECT_EQ(variance, row.mExpectedVariance) << row.mpWhat;
    }
}

TEST_F(EffectManagerTest, VariantNames) {
    EffectManager::PrepareTables();
    EXPECT_EQ(std::string(BuildEffectVariantName("NormalMap3Lights", 0x3263, 1).c_str()),
              "NormalMap3Lights_SKN_BMP_SSS_DTL_VCOL_CC_TONE_QLo");
    // 0x3FFF sets all fourteen suffix bits. The order shows at _SDW (bit 10), which comes before
    // _SSS (bit 5), and at _TDTL (bit 11), which comes before _DBMP (bit 7).
    EXPECT_EQ(std::string(BuildEffectVariantName("X", 0x3FFF, 0).c_str()),
              "X_SKN_BMP_ENV_SCM_LGT_SDW_SSS_DTL_TDTL_DBMP_OUT_VCOL_CC_TONE_QHi")
        << "suffixes follow the fixed order, not bit order";
    // Bits 14 to 31 have no suffix, so only the quality part is added to the name.
    EXPECT_EQ(std::string(BuildEffectVariantName("X", 0xFFFFC000, 1).c_str()), "X_QLo");
    EXPECT_EQ(std::string(BuildEffectVariantName("X", 0x1, 2).c_str()), "X_SKN");
    // Only qualities 0 and 1 add a suffix, _QHi and _QLo; 2 and an unknown 7 both add nothing.
    EXPECT_EQ(std::string(BuildEffectVariantName("X", 0x1, 7).c_str()), "X_SKN");
    EXPECT_STREQ(GetEffectFeatureSuffix(11), "_TDTL");
    EXPECT_EQ(GetEffectFeatureSuffix(14), nullptr);
    EXPECT_STREQ(EffectManager::mEffectNames[kEffectTypeText], "Text");
    EXPECT_STREQ(EffectManager::mEffectFiles[19], "ScreenSpaceFX\\FullScreenShadowMap0Blur.fx");
    // 71 is the last valid type; the tests below use 72 as the first number outside the table.
    EXPECT_EQ(EffectManager::FindEffectType("BakeVertexLighting_Tool"), 71);
}

// The FXB manager over a memory directory and an object cache.
class EffectManagerFxbTest : public EffectManagerTest {
protected:
    // The view has to be registered before BuildEffectTable, which asks it for the context kind.
    // The cast then proves that the FXB manager was chosen, since the tests in this fixture depend
    // on its named handles.
    void SetUp() override {
        EffectManagerTest::SetUp();
        mpFileSystem = new FileSysBase();
        mpFileSystem->AddDirectory(&mDirectory, true);
        mpFileSystem->SetCurrentDirectory(&mDirectory);
        mpCache = new ObjectCache();
        mScoped = std::make_unique<ScopedServiceGroup<PlatformViewServices>>(mView);
        ASSERT_TRUE(BuildEffectTable());
        ASSERT_NE(dynamic_cast<K3EffectManagerFXBImpl*>(EffectManager::GetImpl()), nullptr);
    }
    // Order matters: the manager goes first, while the view, cache and file system still exist.
    // Deleting the cache comes before sweeping unreferenced records, and the directory is detached
    // before the file system that lists it is deleted.
    void TearDown() override {
        EffectManagerTest::TearDown();
        mScoped.reset();
        delete mpCache;
        HandleObjectInfo::DeleteUnreferenced();
        mpFileSystem->RemoveDirectory(&mDirectory);
        delete mpFileSystem;
    }

    EffectManagerEs2View mView;
    // Held by pointer so that TearDown decides when the registration ends. It is declared after
    // mView, so the view also outlives it if the members are simply destroyed.
    std::unique_ptr<ScopedServiceGroup<PlatformViewServices>> mScoped;
    MemoryDirectory mDirectory;
    FileSysBase* mpFileSystem = nullptr;
    ObjectCache* mpCache = nullptr;
};

TEST_F(EffectManagerFxbTest, HandlesAreNamedAfterTheVariant) {
    // The file name has mixed case while the handle reports it in lower case. The content is a
    // single byte because the test looks at names and console lines and never asks the handle for
    // its object.
    mDirectory.SetFile("SceneNormal_SKN_QLo.k3fxb", std::vector<uint8_t>{0});
    ConsoleCapture capture;
    Handle<K3EffectBinary> normal = EffectManager::GetEffectBinaryAtQuality(40, 0x1, 1);
    EXPECT_EQ(std::string(normal.GetObjectName().c_str()), "scenenormal_skn_qlo.k3fxb");
    EXPECT_TRUE(capture.Empty()) << "the file exists";

    Handle<K3EffectBinary> glow = EffectManager::GetEffectBinaryAtQuality(5, 0x0, 1);
    EXPECT_TRUE(glow.IsNull()) << "type 5 exists only at high quality";
    glow = EffectManager::GetEffectBinaryAtQuality(5, 0x0, 0);
    EXPECT_EQ(std::string(glow.GetObjectName().c_str()), "sceneglowalphablend_qhi.k3fxb");
    // The count covers all three requests so far, so the null handle for type 5 at low quality was
    // not reported; only the missing high-quality file was.
    ASSERT_EQ(capture.Count(), 1u) << "a missing file is reported and still named";
    EXPECT_EQ(capture.Last().mLevel, 0);

    EXPECT_TRUE(EffectManager::SetQualityLevel());
    // GetEffectBinary takes no quality and uses the current level, which the _qlo ending shows to
    // be low after SetQualityLevel. No variance is passed either, so 0x5 loses _SCM and becomes
    // 0x1, giving just _SKN.
    Handle<K3EffectBinary> scm = EffectManager::GetEffectBinary(0, 0x4 | 0x1);
    EXPECT_EQ(std::string(scm.GetObjectName().c_str()), "normalmap3lights_skn_qlo.k3fxb") << "_SCM needs variance";
}

TEST_F(EffectManagerFxbTest, TypesOutsideTheTableGiveNothing) {
    // The values lie just below the table, just past its end and far beyond it. Each pass makes a
    // new capture, so the two expected lines are one from each call.
    for (int32_t type : {-1, 72, 1000}) {
        ConsoleCapture capture;
        EXPECT_TRUE(EffectManager::GetEffectBinaryAtQuality(type, 0, 1).IsNull()) << type;
        EXPECT_EQ(EffectManager::CreateEffect(type, 1, 0, 0), nullptr) << type;
        ASSERT_EQ(capture.Count(), 2u) << type;
        EXPECT_EQ(capture.Last().mLevel, 0);
        EXPECT_EQ(capture.Last().Category(), "Render");
    }
}

TEST_F(EffectManagerFxbTest, SecondBuildChangesNothing) {
    K3EffectManagerImpl* impl = EffectManager::GetImpl();
    const uint32_t hash = EffectManager::mLayoutHash;
    EXPECT_NE(hash, 0u);
    EXPECT_TRUE(BuildEffectTable());
    EXPECT_EQ(EffectManager::GetImpl(), impl);
    EXPECT_EQ(EffectManager::mLayoutHash, hash);
    EXPECT_EQ(EffectManager::ComputeLayoutHash(), hash) << "the hash depends only on the tables";
    // The pointer in impl is not used after this. The rebuilt manager may have any address, so
    // only the hash is compared again.
    EffectManager::Shutdown();
    EXPECT_EQ(EffectManager::GetImpl(), nullptr);
    EXPECT_TRUE(BuildEffectTable());
    EXPECT_EQ(EffectManager::mLayoutHash, hash);
}

// Only the version is overridden, so IsGLES2Context keeps the base class's answer. With this view
// BuildEffectTable makes the fixed-function manager.
struct EffectManagerEs1View final : PlatformViewServices {
    int32_t GetGlApiVersion() override { return 1; }
};

TEST_F(EffectManagerTest, FixedFunctionBinariesAreSharedPerVariant) {
    EffectManagerEs1View view;
    ScopedServiceGroup<PlatformViewServices> scoped(view);
    ASSERT_TRUE(BuildEffectTable());
    auto* impl = dynamic_cast<K3EffectManagerFFImpl_GL*>(EffectManager::GetImpl());
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(GetGlCallCount(eGl_Enable), 1u);
    // The two light model settings may go through either the scalar or the vector call, so only
    // their sum is fixed.
    EXPECT_EQ(GetGlCallCount(eGl_LightModelf) + GetGlCallCount(eGl_LightModelfv), 2u);
    EXPECT_EQ(GetGlCallCount(eGl_Materialfv), 3u);
    EXPECT_EQ(GetGlCallCount(eGl_Materialf), 1u);

    Handle<K3EffectBinary> a = EffectManager::GetEffectBinaryAtQuality(0, 0x1, 1);
    Handle<K3EffectBinary> b = EffectManager::GetEffectBinaryAtQuality(0, 0x1, 1);
    Handle<K3EffectBinary> c = EffectManager::GetEffectBinaryAtQuality(0, 0x0, 1);
    ASSERT_NE(a.Get(), nullptr);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_NE(a.Get(), c.Get());
    // Three requests but two distinct feature sets, 0x1 and 0x0, so two nodes. Sharing comes from
    // the manager's own nodes, as these binaries have no object name.
    EXPECT_EQ(impl->GetNodeCount(), 2);
    EXPECT_TRUE(a.GetObjectName().empty());
    EXPECT_EQ(a->mEffectTechnique, kEffectQualityFixedFunction);
    EXPECT_EQ(a->mVersion, 1);
    // The binary refers back to the same record that its handles share.
    EXPECT_EQ(a->GetOwnerInfo(), a.GetHandleObjectInfo());
    K3Effect* effect = a->GetEffect(0);
    ASSERT_NE(dynamic_cast<K3FFEffectMesh_GL*>(effect), nullptr) << "the manager makes the fixed-function effect";
    EXPECT_EQ(effect->GetPassCount(), 1);
    EXPECT_EQ(a->GetEffect(0), effect);
    a->ReleaseDeviceObjects(); // unnamed: no reload is scheduled, the manager makes it again
    // Only the type is checked, because the effect made after the release need not have the
    // address of the earlier one.
    EXPECT_NE(dynamic_cast<K3FFEffectMesh_GL*>(a->GetEffect(0)), nullptr);
    // The handles let go of their binaries before the manager is shut down, and only then are the
    // unreferenced records swept.
    a.Clear();
    b.Clear();
    c.Clear();
    EffectManager::Shutdown();
    HandleObjectInfo::DeleteUnreferenced();
}

} // namespace
