// The GLSL effect: pass records, program builds, uniform and sampler lookup, the setters and the
// per-pass upload cache on the null backend; compile and link failures, uniform names and a whole
// textured draw on the shared ES 2 context (GlTest).
#include "core/Matrix4.h"
#include "render/EffectManager.h"
#include "render/EffectParameters.h"
#include "render/GlApi.h"
#include "render/K3CgEffect_GL.h"
#include "render/K3EffectBinary.h"
#include "render/K3EffectParameterInterface.h"
#include "render/K3RenderInst.h"
#include "render/K3Texture.h"
#include "render/K3VertexArray.h"
#include "render/K3VertexArrayEffectData.h"
#include "render/K3VertexBuffer.h"
#include "render/RenderDevice.h"

#include "GlTestContext.h"
#include "common/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The line break at the end is needed: the effect joins this line, the stage's preamble and the
// stage's text into one source, and without the break the start of the preamble would fall inside
// the GLSL comment.
const char kCgNameLine[] = "//Text\n";
// Neither stage text reads an attribute or uniform. That is enough on the null backend, which
// still answers uniform lookups with locations of 0 or more, so tests there can name parameters
// the text never declares.
const char kCgAnyVertexText[] = "void main() { gl_Position = vec4(0.0); }\n";
const char kCgAnyFragmentText[] = "void main() { gl_FragColor = vec4(1.0); }\n";

// A GLSL effect of one pass reading the given parameters, made as a binary record would make it.
std::unique_ptr<K3CgEffect_GL> MakeCgTestEffect(const std::vector<int32_t>& parameters,
                                                const char* vertexText = kCgAnyVertexText,
                                                const char* fragmentText = kCgAnyFragmentText,
                                                uint32_t streamFlags = 0x1, uint32_t neededInterfaces = 0) {
    auto effect = std::make_unique<K3CgEffect_GL>(kEffectTypeText, 0, 0);
    effect->ReservePasses(1);
    // A null text is passed on as a null pointer with length 0, so strlen never sees it. Leaving
    // out a stage this way produces a pass without a program.
    K3CgEffect_GL::Pass& pass = effect->AddPass(
        kCgNameLine, int32_t(std::strlen(kCgNameLine)), reinterpret_cast<const uint8_t*>(vertexText),
        vertexText ? int32_t(std::strlen(vertexText)) : 0, reinterpret_cast<const uint8_t*>(fragmentText),
        fragmentText ? int32_t(std::strlen(fragmentText)) : 0);
    // Setting the parameters after AddPass is early enough: AddPass only creates and sources the
    // GL objects, while attribute binding and uniform lookup wait for the first Begin.
    for (int32_t parameter : parameters)
        pass.mParameters.Set(parameter);
    // One bit per vertex stream: 0x1 is stream 0 alone. mNeededInterfaces likewise has one bit per
    // interface kind, so 1u << 2 asks for the material.
    pass.mStreamFlags = streamFlags;
    pass.mNeededInterfaces = neededInterfaces;
    return effect;
}

// Puts the interface cache back to its empty state, key 0 and no interface for each kind. The
// cache is static in EffectManager, so it outlives the effects and tests that filled it. A draw
// carrying key 0 matches this empty state and is skipped.
void ResetCgInterfaceCache() {
    for (int32_t kind = 0; kind < eInterfaceKindCount; ++kind) {
        EffectManager::mCurrentInterfaceKeys[kind] = 0;
        EffectManager::mCurrentInterfaces[kind] = nullptr;
    }
}

// Runs a test on the null backend with call counts starting at zero, so the tests can expect exact
// numbers of GL calls. The cache is cleared on both sides because it holds raw pointers to
// interfaces that are local variables of the tests.
class CgEffectNullTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseNullGlApi();
        ResetGlCallCounts();
        ResetCgInterfaceCache();
    }
    void TearDown() override { ResetCgInterfaceCache(); }
};

// (Their lengths are checked where they are defined, at compile time.)
TEST(CgEffectPreambleTest, OnlyTheFragmentPreambleSetsAPrecision) {
    // The fragment stage alone sets a default precision; the vertex stage's qualifiers stay plain.
    EXPECT_NE(std::strstr(K3CgEffect_GL::kFragmentPreamble, "precision lowp float;\n"), nullptr);
    // This looks for the bare word, not the whole statement, so any default precision in the
    // vertex preamble fails the test, whichever type or level it names.
    EXPECT_EQ(std::strstr(K3CgEffect_GL::kVertexPreamble, "precision"), nullptr);
}

// Separates the two steps of a pass's life: AddPass creates, sources and attaches, and the first
// Begin compiles and links. IsValid is already true in between, so before a Begin it says nothing
// about whether the shaders compile.
TEST_F(CgEffectNullTest, CreatingSourcesShadersButBuildsNothing) {
    auto effect = MakeCgTestEffect({49});
    EXPECT_EQ(GetGlCallCount(eGl_CreateShader), 2u);
    EXPECT_EQ(GetGlCallCount(eGl_ShaderSource), 2u);
    EXPECT_EQ(GetGlCallCount(eGl_CreateProgram), 1u);
    EXPECT_EQ(GetGlCallCount(eGl_AttachShader), 2u);
    EXPECT_EQ(GetGlCallCount(eGl_CompileShader), 0u);
    EXPECT_EQ(GetGlCallCount(eGl_LinkProgram), 0u);
    const K3CgEffect_GL::Pass* pass = effect->GetPass(0);
    ASSERT_NE(pass, nullptr);
    EXPECT_FALSE(pass->mbBuilt);
    EXPECT_TRUE(effect->IsValid());

    // Begin returns the number of passes, here 1, and builds those not yet built on the way.
    EXPECT_EQ(effect->Begin(), 1);
    EXPECT_TRUE(pass->mbBuilt);
    EXPECT_EQ(GetGlCallCount(eGl_CompileShader), 2u);
    EXPECT_EQ(GetGlCallCount(eGl_LinkProgram), 1u);
    // A built pass is not built again.
    effect->PrepareAllPasses();
    // Both PrepareAllPasses and a second Begin reach a pass with mbBuilt set and leave it alone,
    // so the link count stays at the 1 of the first Begin.
    EXPECT_EQ(effect->Begin(), 1);
    EXPECT_EQ(GetGlCallCount(eGl_LinkProgram), 1u);
}

// Texture parameters take units in increasing parameter order; other parameters keep uniform
// locations in both stages.
TEST_F(CgEffectNullTest, SamplersTakeUnitsInParameterOrder) {
    // The list is out of order on purpose. The pass keeps a set, so 108 gets unit 0 and 110 gets
    // unit 1 whatever the order of insertion, and 109, which is not in the set, uses up no unit.
    auto effect = MakeCgTestEffect({110, 49, 108});
    effect->Begin();
    const K3CgEffect_GL::Pass& pass = *effect->GetPass(0);
    // For a texture parameter, mFragmentLocations holds the texture unit and not the GL uniform
    // location; for other parameters it holds the location.
    EXPECT_EQ(pass.mFragmentLocations[108], 0);
    EXPECT_EQ(pass.mFragmentLocations[110], 1);
    EXPECT_EQ(pass.mVertexLocations[108], -1) << "textures have no vertex location";
    EXPECT_EQ(pass.mVertexLocations[110], -1);
    EXPECT_GE(pass.mVertexLocations[49], 0);
    EXPECT_GE(pass.mFragmentLocations[49], 0);
    EXPECT_EQ(pass.mVertexLocations[50], -1) << "parameters the pass does not read stay absent";
    // Three parameters times two stages makes 6, so the lookup is done for the vertex names of
    // textures as well, although their vertex entry stays -1.
    EXPECT_EQ(GetGlCallCount(eGl_GetUniformLocation), 6u) << "V and F per parameter";
    EXPECT_EQ(GetGlCallCount(eGl_Uniform1i), 2u) << "one sampler uniform per texture";
}

TEST_F(CgEffectNullTest, SamplersPastTheLastUnitKeepNoUnit) {
    std::vector<int32_t> textures;
    // 34 textures, 108 to 141, for 32 units: 108 to 139 take units 0 to 31, and 140 and 141 are
    // left over. Each of the two left over logs one error.
    for (int32_t parameter = 108; parameter < 108 + 34; ++parameter)
        textures.push_back(parameter);
    auto effect = MakeCgTestEffect(textures);
    ConsoleCapture capture;
    effect->Begin();
    const K3CgEffect_GL::Pass& pass = *effect->GetPass(0);
    for (int32_t unit = 0; unit < 32; ++unit)
        EXPECT_EQ(pass.mFragmentLocations[108 + unit], unit);
    EXPECT_EQ(pass.mFragmentLocations[140], -1);
    EXPECT_EQ(pass.mFragmentLocations[141], -1);
    EXPECT_EQ(GetGlCallCount(eGl_Uniform1i), 32u);
    ASSERT_EQ(capture.Count(), 2u);
    EXPECT_EQ(capture.Last().mLevel, kConsoleLevelError);
    EXPECT_EQ(capture.Last().Category(), "Render");
    // The last error is for parameter 141, which is 0x8D, so its fragment uniform is named F8D.
    EXPECT_NE(capture.Last().mText.find("F8D"), std::string::npos) << capture.Last().mText;

    // The setters also return false when no pass is current, so the pass has to begin first for
    // the two refusals below to have the reasons they state.
    effect->BeginPass(0);
    EXPECT_FALSE(effect->SetTextureParameter(140, nullptr)) << "no unit, no bind";
    EXPECT_FALSE(effect->SetTextureParameter(49, nullptr)) << "not a texture parameter";
    effect->EndPass();
}

TEST_F(CgEffectNullTest, AttributesAreBoundPerStreamFlag) {
    // 0x2003 has bits 0, 1 and 13 set, which gives three streams and so three bindings. GL applies
    // attribute bindings at link time, so they must be made before the program is linked.
    auto effect = MakeCgTestEffect({}, kCgAnyVertexText, kCgAnyFragmentText, 0x2003);
    effect->Begin();
    EXPECT_EQ(GetGlCallCount(eGl_BindAttribLocation), 3u);
}

TEST_F(CgEffectNullTest, BeginPassComparesUnsigned) {
    auto effect = MakeCgTestEffect({49});
    effect->Begin();
    // Drops the calls made by building, so that the UseProgram and uniform counts below belong to
    // BeginPass, EndPass and the setters alone.
    ResetGlCallCounts();
    // With one pass, index 1 is the first past the end. Read as unsigned, -1 becomes 4294967295
    // and INT32_MIN becomes 2147483648, so a single comparison with the pass count refuses all
    // three.
    for (int32_t index : {-1, 1, INT32_MIN}) {
        effect->BeginPass(index);
        EXPECT_EQ(effect->GetCurrentPass(), nullptr) << index;
    }
    effect->EndPass(); // nothing current: no program change
    EXPECT_EQ(GetGlCallCount(eGl_UseProgram), 0u);
    EXPECT_FALSE(effect->SetFloatParameter(49, 1.0f)) << "setters need a current pass";

    effect->BeginPass(0);
    EXPECT_EQ(effect->GetCurrentPass(), effect->GetPass(0));
    Matrix4 identity;
    // Parameter 49 has a location in both stages on the null backend, hence one upload for V31 and
    // one for F31.
    EXPECT_TRUE(effect->SetMatrixParameter(49, &identity));
    EXPECT_EQ(GetGlCallCount(eGl_UniformMatrix4fv), 2u) << "vertex and fragment";
    EXPECT_TRUE(effect->SetFloatParameter(10, 1.0f)) << "an unread parameter is accepted and skipped";
    EXPECT_EQ(GetGlCallCount(eGl_Uniform1f), 0u);
    // 230 and -1 are refused, while 10, which the pass merely does not read, is accepted above. A
    // false here comes from the range of the index and not from the pass's parameter set.
    EXPECT_FALSE(effect->SetFloatParameter(230, 1.0f));
    EXPECT_FALSE(effect->SetFloatParameter(-1, 1.0f));
    effect->EndPass();
    EXPECT_EQ(effect->GetCurrentPass(), nullptr);
    // One call from BeginPass(0) and one from EndPass. The refused BeginPass calls and the EndPass
    // without a current pass added none.
    EXPECT_EQ(GetGlCallCount(eGl_UseProgram), 2u);
}

TEST_F(CgEffectNullTest, EffectsWithoutProgramsAreInvalid) {
    // An effect without any pass: Begin reports 0 passes, and IsValid is false even though nothing
    // has failed.
    K3CgEffect_GL none(kEffectTypeText, 0, 0);
    EXPECT_EQ(none.Begin(), 0);
    EXPECT_FALSE(none.IsValid());

    // A pass without a fragment text has no program: never built, drawn with program 0.
    auto vertexOnly = MakeCgTestEffect({49}, kCgAnyVertexText, nullptr);
    EXPECT_EQ(GetGlCallCount(eGl_CreateProgram), 0u);
    // Begin still counts the pass, so its return value does not tell whether the pass can draw;
    // IsValid does.
    EXPECT_EQ(vertexOnly->Begin(), 1);
    EXPECT_FALSE(vertexOnly->IsValid());
    EXPECT_EQ(GetGlCallCount(eGl_CompileShader), 0u);
    vertexOnly->BeginPass(0);
    // The setter succeeds because a pass is current and 49 is in range, but a pass that was never
    // built has no locations, so no uniform call is made.
    EXPECT_TRUE(vertexOnly->SetFloatParameter(49, 1.0f));
    EXPECT_EQ(GetGlCallCount(eGl_UniformMatrix4fv) + GetGlCallCount(eGl_Uniform1f), 0u);
    vertexOnly->EndPass();
}

// The inner scope destroys the effect before the counts are read. Each object must be released
// exactly once: both shaders detached and deleted, then the one program deleted.
TEST_F(CgEffectNullTest, DestructorDeletesWhatEachPassHolds) {
    {
        auto effect = MakeCgTestEffect({49});
        effect->Begin();
    }
    EXPECT_EQ(GetGlCallCount(eGl_DetachShader), 2u);
    EXPECT_EQ(GetGlCallCount(eGl_DeleteShader), 2u);
    EXPECT_EQ(GetGlCallCount(eGl_DeleteProgram), 1u);
    ResetGlCallCounts();
    // The temporary lives only until the end of this statement. It holds a vertex shader but no
    // program, so there is one shader to delete and nothing to detach it from.
    MakeCgTestEffect({49}, kCgAnyVertexText, nullptr); // destroyed at once
    EXPECT_EQ(GetGlCallCount(eGl_DetachShader), 0u);
    EXPECT_EQ(GetGlCallCount(eGl_DeleteShader), 1u);
    EXPECT_EQ(GetGlCallCount(eGl_DeleteProgram), 0u);
}

// --- The upload cache ---

struct CgTestInterface : K3EffectParameterInterface {
    // Records direct ApplyTo calls and the interface it was told came before. In these tests only
    // the fixed-function path calls ApplyTo; the other path goes through the upload handler and
    // leaves both fields as they are.
    int32_t mApplied = 0;
    K3EffectParameterInterface* mpPreviousSeen = nullptr;
    void ApplyTo(K3Effect*, K3EffectParameterInterface* previous) override {
        ++mApplied;
        mpPreviousSeen = previous;
    }
};

// Counts the blocks an effect opens around each upload.
class CgBlockCountingEffect : public K3Effect {
public:
    CgBlockCountingEffect() : K3Effect(kEffectTypeText, 0) {}
    // These are masks with one bit per kind: two material blocks leave 0x4 just as one does. The
    // number of uploads therefore has to come from sCgUploadLog.
    void BeginParameterBlock(int32_t kind) override { mBegun |= 1u << kind; }
    void EndParameterBlock(int32_t kind) override { mEnded |= 1u << kind; }
    uint32_t mBegun = 0;
    uint32_t mEnded = 0;
};

// What the counting handler saw. The handler is a plain function without an object to write to, so
// the log is a single global that each test has to clear before use.
struct CgUploadLog {
    int32_t mCalls = 0;
    K3EffectParameterInterface* mpLastInterface = nullptr;
    K3EffectParameterInterface* mpLastPrevious = nullptr;
    const K3EffectParameters* mpLastNeeded = nullptr;
};
CgUploadLog sCgUploadLog;

// Takes the place of the material upload and sends nothing to GL. Only the address of `needed` is
// kept, for comparison, so it must not be followed once the caller's set is gone.
void CgCountingUpload(K3Effect*, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                      K3EffectParameterInterface* previous) {
    ++sCgUploadLog.mCalls;
    sCgUploadLog.mpLastInterface = interface;
    sCgUploadLog.mpLastPrevious = previous;
    sCgUploadLog.mpLastNeeded = &needed;
}

// Installs the counting handler on kind 2 (material) for one test.
class CgUploadCacheTest : public CgEffectNullTest {
protected:
    // The handler table is shared by the whole program, so the previous entry is kept here and put
    // back in TearDown. Otherwise later tests would send their materials to the counting handler.
    void SetUp() override {
        CgEffectNullTest::SetUp();
        sCgUploadLog = CgUploadLog();
        mpSaved = SetEffectParameterUploadHandler(eInterfaceMaterial, &CgCountingUpload);
    }
    void TearDown() override {
        SetEffectParameterUploadHandler(eInterfaceMaterial, mpSaved);
        CgEffectNullTest::TearDown();
    }
    // Fills the material slot of a draw. The key goes into the draw's own array and the
    // interface's mKey is left untouched, which shows that ApplyParameterInterfaces compares the
    // former.
    static void Carry(K3RenderInst& instance, CgTestInterface* material, uint32_t key) {
        instance.mInterfaces[eInterfaceMaterial] = material;
        instance.mInterfaceKeys[eInterfaceMaterial] = key;
    }
    EffectParameterUploadHandler mpSaved = nullptr;
};

// There are eight kinds, 0 to 7, so 8 is the first index past the table and -1 lies before it.
// Both must be refused without reading or writing an entry.
TEST(CgUploadHandlerTableTest, RefusesOtherKinds) {
    EXPECT_EQ(SetEffectParameterUploadHandler(8, &CgCountingUpload), nullptr);
    EXPECT_EQ(SetEffectParameterUploadHandler(-1, &CgCountingUpload), nullptr);
    EXPECT_EQ(GetEffectParameterUploadHandler(8), nullptr);
    EXPECT_EQ(GetEffectParameterUploadHandler(-1), nullptr);
}

TEST_F(CgUploadCacheTest, KeysDecideWhichDrawsUpload) {
    // Two draws with different interface objects run one after the other, and mUploads is the
    // total for both. As the objects always differ, only the keys can make the second draw skip
    // its upload.
    struct Case {
        const char* mpName;
        uint32_t mFirstKey;
        uint32_t mSecondKey;
        bool mResetBetween;
        int32_t mUploads;
    };
    const Case cases[] = {
        {"equal keys upload once", 7, 7, false, 1},
        {"a new key uploads again", 7, 8, false, 2},
        {"a reset cache uploads again", 7, 7, true, 2},
        {"key 0 matches the empty cache", 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Needed in every round because the cache outlives it: the first case leaves key 7 behind,
        // so the first draw of the second case, also key 7, would be skipped and only 1 upload
        // counted instead of 2.
        ResetCgInterfaceCache();
        sCgUploadLog = CgUploadLog();
        CgBlockCountingEffect effect;
        K3EffectParameters needed{};
        needed.Set(178);
        CgTestInterface first, second;
        K3RenderInst a, b;
        Carry(a, &first, c.mFirstKey);
        Carry(b, &second, c.mSecondKey);
        // For keys 7 and 8: the empty cache holds 0, so 7 uploads and is stored; then 8 differs
        // from 7 and uploads too. For keys 0 and 0 neither draw differs from the empty cache, so
        // nothing is uploaded although both carry an interface.
        EffectManager::ApplyParameterInterfaces(&effect, a, needed, 1u << eInterfaceMaterial);
        if (c.mResetBetween)
            ResetCgInterfaceCache();
        EffectManager::ApplyParameterInterfaces(&effect, b, needed, 1u << eInterfaceMaterial);
        EXPECT_EQ(sCgUploadLog.mCalls, c.mUploads);
        // Blocks are opened only around a real upload: the mask is 1u << 2 when at least one took
        // place, and 0 when both draws were skipped.
        EXPECT_EQ(effect.mBegun, c.mUploads ? 1u << eInterfaceMaterial : 0u);
        EXPECT_EQ(effect.mEnded, effect.mBegun);
        if (c.mUploads == 2) {
            EXPECT_EQ(sCgUploadLog.mpLastInterface, &second);
            // The handler receives the interface the cache held before this draw, which lets it
            // compare the two. After a reset there is none, so it gets null and has nothing to
            // compare with.
            EXPECT_EQ(sCgUploadLog.mpLastPrevious, c.mResetBetween ? nullptr : &first);
            EXPECT_EQ(sCgUploadLog.mpLastNeeded, &needed);
        }
    }
}

TEST_F(CgUploadCacheTest, OnlyNeededKindsAreConsidered) {
    CgBlockCountingEffect effect;
    K3EffectParameters needed{};
    CgTestInterface material;
    K3RenderInst instance;
    Carry(instance, &material, 5);
    // Kind 2 not asked for, and bits past the eight kinds name nothing.
    EXPECT_FALSE(EffectManager::ApplyParameterInterfaces(&effect, instance, needed, 0xFFFFFF00u | 0x3u));
    // Bits 0 and 1 did ask for two other kinds, but the draw's keys for them match the cleared
    // cache. The material's key 5 was not looked at, so its cache entry is still 0.
    EXPECT_EQ(sCgUploadLog.mCalls, 0);
    EXPECT_EQ(EffectManager::mCurrentInterfaceKeys[eInterfaceMaterial], 0u);

    // Now bit 2 is set too and key 5 differs from 0, so the material is uploaded and cached. The
    // same call afterwards finds key 5 in the cache and returns false.
    EXPECT_TRUE(EffectManager::ApplyParameterInterfaces(&effect, instance, needed, 0xFFFFFFFFu));
    EXPECT_EQ(sCgUploadLog.mCalls, 1);
    EXPECT_EQ(EffectManager::mCurrentInterfaces[eInterfaceMaterial], &material);
    EXPECT_FALSE(EffectManager::ApplyParameterInterfaces(&effect, instance, needed, 0xFFFFFFFFu));
}

TEST_F(CgUploadCacheTest, AnAbsentInterfaceChangesTheCacheButUploadsNothing) {
    CgBlockCountingEffect effect;
    K3EffectParameters needed{};
    K3RenderInst instance;
    instance.mInterfaceKeys[eInterfaceMaterial] = 9; // a key without its interface
    // The result tells whether the cache changed, not whether something was uploaded: key 9
    // differs from 0 and is stored, but with no interface to send, no block is opened and no
    // handler called.
    EXPECT_TRUE(EffectManager::ApplyParameterInterfaces(&effect, instance, needed, 1u << eInterfaceMaterial));
    EXPECT_EQ(sCgUploadLog.mCalls, 0);
    EXPECT_EQ(effect.mBegun, 0u);
    EXPECT_EQ(EffectManager::mCurrentInterfaceKeys[eInterfaceMaterial], 9u);
}

TEST_F(CgUploadCacheTest, FixedFunctionComparesTheInterfacesOwnKey) {
    CgBlockCountingEffect effect;
    CgTestInterface first, second;
    // Equal keys on two different objects: the first draw applies 11 over the empty 0, and the
    // second is skipped because its interface also says 11.
    first.mKey = second.mKey = 11;
    K3RenderInst a, b;
    a.mInterfaces[eInterfaceMaterial] = &first; // the draw's key array is not consulted
    b.mInterfaces[eInterfaceMaterial] = &second;
    // This path reads the key from the interface itself, so a kind whose interface is null has no
    // key to read and must be passed over before the comparison.
    uint32_t mask = (1u << eInterfaceMaterial) | (1u << eInterfaceLights); // lights absent: skipped
    EXPECT_TRUE(EffectManager::ApplyParameterInterfacesFixedFunction(&effect, a, mask));
    EXPECT_FALSE(EffectManager::ApplyParameterInterfacesFixedFunction(&effect, b, mask));
    EXPECT_EQ(first.mApplied, 1);
    EXPECT_EQ(second.mApplied, 0);
    // Key 12 differs from the cached 11, so the second interface is now applied. It is handed the
    // first as its predecessor, because the skipped draw in between did not replace the cached
    // one.
    second.mKey = 12;
    EXPECT_TRUE(EffectManager::ApplyParameterInterfacesFixedFunction(&effect, b, mask));
    EXPECT_EQ(second.mApplied, 1);
    EXPECT_EQ(second.mpPreviousSeen, &first);
    EXPECT_EQ(sCgUploadLog.mCalls, 0) << "the fixed-function path does not use the handlers";
}

// Through the effect's own draw: the pass's needed kinds decide, and both draws are issued.
TEST_F(CgUploadCacheTest, DrawsOfOnePassUploadAnEqualMaterialOnce) {
    auto effect = MakeCgTestEffect({178}, kCgAnyVertexText, kCgAnyFragmentText, 0x1, 1u << eInterfaceMaterial);
    ASSERT_EQ(effect->Begin(), 1);

    K3VertexBuffer positions;
    // Four vertices of 12 bytes each, which is three floats of position in stream 0, the only
    // stream the pass's flag 0x1 names.
    ASSERT_TRUE(positions.Create(4, 12, 0, K3VertexBuffer::eUsageStatic));
    positions.SetComponent(0, 0, 3, K3VertexComponent::eVTypeFloat);
    K3VertexArray array;
    array.SetVertexBuffer(&positions);

    CgTestInterface material;
    K3DrawRange fan;
    // The count is in primitives, not vertices: a fan of 2 triangles runs over 2 + 2 = 4 vertices,
    // all that the buffer holds.
    fan.mCount = 2;
    fan.mMode = GL_TRIANGLE_FAN;
    K3RenderInst first, second;
    for (K3RenderInst* instance : {&first, &second}) {
        instance->mpEffect = effect.get();
        instance->mpVertexArray = &array;
        instance->AddDrawRange(&fan);
        // Both draws carry the same key, and it must not be 0, since 0 would match the cleared
        // cache and even the first draw would upload nothing.
        Carry(*instance, &material, 0x1234);
    }
    effect->BeginPass(0);
    effect->Draw(first);
    effect->Draw(second);
    effect->EndPass();
    // The cache saves the upload only; both draws still reach glDrawArrays.
    EXPECT_EQ(sCgUploadLog.mCalls, 1);
    EXPECT_EQ(GetGlCallCount(eGl_DrawArrays), 2u);

    // The draw lists clear the cache after each pass: the next pass uploads again.
    ResetCgInterfaceCache();
    effect->BeginPass(0);
    effect->Draw(second);
    effect->EndPass();
    EXPECT_EQ(sCgUploadLog.mCalls, 2);

    // Outside a pass, or without a vertex array, nothing is drawn or uploaded.
    ResetCgInterfaceCache();
    // The reset before this call matters: with the old key still cached, a missing upload could
    // come from the cache and would not show that the draw stopped for lack of a current pass.
    effect->Draw(first);
    K3RenderInst bare;
    // A key the cache does not hold, so an upload would happen if the draw got as far as the
    // interfaces. The missing vertex array has to stop it earlier.
    Carry(bare, &material, 0x99);
    effect->BeginPass(0);
    effect->Draw(bare);
    effect->EndPass();
    EXPECT_EQ(sCgUploadLog.mCalls, 2);
    // Two draws in the first pass and one in the second; the last two attempts added nothing.
    EXPECT_EQ(GetGlCallCount(eGl_DrawArrays), 3u);
}

// ---- On the ES 2 context ----

// Uniforms and attributes the preambles' qualifiers declare; every one is used, so none is dropped.
const char kCgNamesVertexText[] = "ahi vec3 A0;\n"
                                  "uhi mat4 V31;\n"
                                  "uhi vec4 VA;\n"
                                  "vmed vec4 tint;\n"
                                  "void main() { tint = VA; gl_Position = vec4(A0, 1.0) * V31; }\n";
// The digits after the stage letter are the parameter number in hexadecimal: F6C is 108, F6E is
// 110, F31 is 49 and FA is 10.
const char kCgNamesFragmentText[] =
    "umed sampler2D F6C;\n"
    "umed sampler2D F6E;\n"
    "ulow vec4 FA;\n"
    "ulow vec4 F31;\n"
    "vmed vec4 tint;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(F6C, vec2(0.5)) + texture2D(F6E, vec2(0.5)) + FA + F31 + tint;\n"
    "}\n";

class CgEffectGlTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        K3RenderStateBlock::InitLayout(); // the default block the draws start from
        EffectManager::PrepareTables();   // effect names for the name line and the diagnostics
        ResetCgInterfaceCache();
    }
    void TearDown() override { ResetCgInterfaceCache(); }

    // Reads a shader's text back from GL. The reported length includes the closing null character
    // and is 0 when there is no source, so the buffer is kept at one byte or more. `written`
    // leaves the null out, and the resize cuts it off: a text of 7 characters reports 8 and
    // returns 7.
    static std::string ShaderSource(GLuint shader) {
        GLint length = 0;
        GL::GetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
        std::string source(size_t(length > 0 ? length : 1), '\0');
        GLsizei written = 0;
        GL::GetShaderSource(shader, GLsizei(source.size()), &written, source.data());
        source.resize(size_t(written));
        return source;
    }
};

TEST_F(CgEffectGlTest, ShadersAreTheNameLinePreambleAndText) {
    auto effect = MakeCgTestEffect({49});
    const K3CgEffect_GL::Pass& pass = *effect->GetPass(0);
    // No Begin is needed before reading the text, because the source is handed to GL when the pass
    // is added.
    EXPECT_EQ(ShaderSource(pass.mVertexShader),
              std::string(kCgNameLine) + K3CgEffect_GL::kVertexPreamble + kCgAnyVertexText);
    EXPECT_EQ(ShaderSource(pass.mFragmentShader),
              std::string(kCgNameLine) + K3CgEffect_GL::kFragmentPreamble + kCgAnyFragmentText);
}

TEST_F(CgEffectGlTest, UniformsAreFoundByHexadecimalNames) {
    // 111 is asked for although neither text declares it. The real context then finds no such
    // uniform, unlike the null backend, and the pass must treat the texture as absent.
    auto effect = MakeCgTestEffect({10, 49, 108, 110, 111}, kCgNamesVertexText, kCgNamesFragmentText);
    ConsoleCapture capture;
    ASSERT_EQ(effect->Begin(), 1);
    ASSERT_TRUE(effect->IsValid()) << (capture.Empty() ? "" : capture.Last().mText);
    const K3CgEffect_GL::Pass& pass = *effect->GetPass(0);
    EXPECT_GE(pass.mVertexLocations[10], 0) << "VA";
    EXPECT_GE(pass.mFragmentLocations[10], 0) << "FA";
    EXPECT_GE(pass.mVertexLocations[49], 0) << "V31";
    EXPECT_GE(pass.mFragmentLocations[49], 0) << "F31";
    EXPECT_EQ(pass.mFragmentLocations[108], 0) << "F6C on unit 0";
    EXPECT_EQ(pass.mFragmentLocations[110], 1) << "F6E on unit 1";
    EXPECT_EQ(pass.mFragmentLocations[111], -1) << "no F6F sampler: no unit";
    GLint unit = -1;
    // Asks GL for the sampler's value, which shows that the unit in the pass's table was also sent
    // to the program.
    GL::GetUniformiv(pass.mProgram, GL::GetUniformLocation(pass.mProgram, "F6E"), &unit);
    EXPECT_EQ(unit, 1);

    effect->BeginPass(0);
    // A texture without a unit makes the setter return false, even though the parameter is in the
    // pass's set.
    EXPECT_FALSE(effect->SetTextureParameter(111, nullptr));
    const float values[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    EXPECT_TRUE(effect->SetVectorParameter(10, values));
    effect->EndPass();
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CgEffectGlTest, AShaderThatFailsToCompileInvalidatesItsPassForGood) {
    const char brokenFragment[] = "void main() { gl_FragColor = vec4(1.0) }\n"; // missing ';'
    auto effect = MakeCgTestEffect({49}, kCgAnyVertexText, brokenFragment);
    EXPECT_TRUE(effect->IsValid()) << "nothing is compiled before the first Begin";
    ConsoleCapture capture;
    // The capture and the zeroed counts both start after the effect exists, so the deletions
    // counted below come from the failed build and not from creating the pass.
    ResetGlCallCounts();
    EXPECT_EQ(effect->Begin(), 1);
    EXPECT_FALSE(effect->IsValid());

    const CapturedLine* line = capture.Find("fragment");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mLevel, kConsoleLevelError);
    EXPECT_EQ(line->Category(), "Render");
    EXPECT_NE(line->mText.find("\"Text\""), std::string::npos) << line->mText;
    EXPECT_NE(line->mText.find("pass 0"), std::string::npos) << line->mText;
    EXPECT_NE(line->mText.find("error"), std::string::npos) << "the info log: " << line->mText;
    EXPECT_EQ(capture.Find("vertex"), nullptr) << "the vertex stage compiled";

    const K3CgEffect_GL::Pass& pass = *effect->GetPass(0);
    // A failure in one stage gives up the whole pass: the vertex shader, which did compile, is
    // deleted along with the fragment shader and the program, and all three names go to 0. The
    // zeros also keep the destructor from having anything left to delete.
    EXPECT_EQ(pass.mVertexShader, 0u);
    EXPECT_EQ(pass.mFragmentShader, 0u);
    EXPECT_EQ(pass.mProgram, 0u);
    EXPECT_FALSE(pass.mbBuilt);
    EXPECT_EQ(GetGlCallCount(eGl_DeleteShader), 2u);
    EXPECT_EQ(GetGlCallCount(eGl_DeleteProgram), 1u);
    // Compilation is checked before linking, so the program log plays no part in this failure.
    EXPECT_EQ(GetGlCallCount(eGl_LinkProgram), 0u);

    // Never built again, and drawing with it uses no program.
    const uint32_t compiles = GetGlCallCount(eGl_CompileShader);
    // mbBuilt is still false, so it cannot be what prevents another try. The pass is now in the
    // same state as one made without a program, which Begin counts but does not build.
    EXPECT_EQ(effect->Begin(), 1);
    effect->PrepareAllPasses();
    EXPECT_EQ(GetGlCallCount(eGl_CompileShader), compiles);
    effect->BeginPass(0);
    GLint current = -1;
    GL::GetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    effect->EndPass();
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CgEffectGlTest, ALinkFailureIsReportedWithTheProgramLog) {
    // The fragment stage reads a varying the vertex stage never writes.
    const char lonelyFragment[] = "vmed vec4 missing;\nvoid main() { gl_FragColor = missing; }\n";
    // Each stage compiles by itself, since a fragment shader may declare any varying. The mismatch
    // only shows when the two are linked, so the error has to come from the program's log and not
    // from a shader's.
    auto effect = MakeCgTestEffect({}, kCgAnyVertexText, lonelyFragment);
    ConsoleCapture capture;
    effect->Begin();
    EXPECT_FALSE(effect->IsValid());
    const CapturedLine* line = capture.Find("program");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Category(), "Render");
    EXPECT_NE(line->mText.find("missing"), std::string::npos) << line->mText;
}

// The whole effect path: a record made in memory, its binary's effect, a vertex array of the
// buffers, a texture, and the draw, read back from a 64x64 target.
const char kCgTextVertexText[] = "ahi vec3 A0;\n"
                                 "ahi vec2 A1;\n"
                                 "uhi mat4 V37;\n"
                                 "vmed vec2 uv;\n"
                                 "void main() { uv = A1; gl_Position = vec4(A0, 1.0) * V37; }\n";
// FB2 is parameter 178 (0xB2), F6C is 108 and V37 in the vertex text is 55, which are the three
// numbers the record below must list.
const char kCgTextFragmentText[] = "umed sampler2D F6C;\n"
                                   "ulow vec4 FB2;\n"
                                   "vmed vec2 uv;\n"
                                   "void main() { gl_FragColor = texture2D(F6C, uv) * FB2; }\n";

// The draw goes through the started render device (its state cache knows the context is ES 2).
class CgEffectDrawGlTest : public CgEffectGlTest {
protected:
    // The device starts only once the base fixture has set up the context, and TearDown goes the
    // other way round, so the device shuts down before the base cleans up.
    void SetUp() override {
        CgEffectGlTest::SetUp();
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    }
    void TearDown() override {
        RenderDevice::Shutdown();
        CgEffectGlTest::TearDown();
    }
};

TEST_F(CgEffectDrawGlTest, ATwoByTwoTextureDrawsAsFourQuadrants) {
    constexpr int32_t kSize = 64;
    // Target: a 64x64 colour texture of its own frame buffer.
    GLuint target = 0, framebuffer = 0;
    GL::GenTextures(1, &target);
    GL::BindTexture(GL_TEXTURE_2D, target);
    GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GL::GenFramebuffers(1, &framebuffer);
    GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GL::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    // Drawing to an incomplete framebuffer is an error in GL and leaves no pixels, so the test
    // stops here instead of failing later on wrong colours.
    ASSERT_EQ(GL::CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    GL::Viewport(0, 0, kSize, kSize);
    // The clear colour is black, which none of the four texels is, so a pixel the quad does not
    // cover fails its probe.
    GL::ClearColor(0, 0, 0, 1);
    GL::Clear(GL_COLOR_BUFFER_BIT);

    // The binary: type 3 with one GLSL record, streams 0 and 1, parameters {55, 108, 178}, no state.
    K3EffectBinary binary(kEffectTypeText, 0, kEffectQualityLow);
    auto* record = new K3EffectBinaryDataCg_GL();
    K3EffectBinaryDataCg::Pass source;
    source.mVertexProgram.SetData(int32_t(std::strlen(kCgTextVertexText)), kCgTextVertexText);
    source.mFragmentProgram.SetData(int32_t(std::strlen(kCgTextFragmentText)), kCgTextFragmentText);
    // The two streams feed the attributes A0 and A1 of the vertex text, position and texture
    // coordinate; the vertex buffer below has to supply both.
    source.mVertexDecl.AddStream(0);
    source.mVertexDecl.AddStream(1);
    source.mStateMask = K3RenderStateBlock::GetAllZero(); // the instance's state decides
    for (int32_t parameter : {55, 108, 178})
        source.mParameters.Set(parameter);
    record->mPasses.Add(source);
    binary.AddRecord(record);
    K3Effect* effect = binary.GetEffect(0);
    ASSERT_NE(effect, nullptr);

    // Texels from the first row: red, green / blue, white; nearest filtering.
    const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    K3Texture texture;
    texture.CreateTexture(2, 2, true, false);
    // With nearest filtering each texel fills a flat quarter of the target, so even the pixels
    // next to the middle have exact colours. Linear filtering would blend them.
    texture.SetFiltering(false);
    GL::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    texture.UpdateRegion(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    ResetBindings(); // the texture calls above bound outside the unit cache

    // The unit quad: position (x, y, 0) and uv (x, y).
    const float vertices[4][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}};
    K3VertexBuffer quad;
    // Each vertex is 20 bytes: three floats of position at offset 0 for stream 0, then two floats
    // of texture coordinate at offset 12 for stream 1.
    ASSERT_TRUE(quad.Create(4, int32_t(sizeof(vertices[0])), 0, K3VertexBuffer::eUsageStatic));
    quad.SetComponent(0, 0, 3, K3VertexComponent::eVTypeFloat);
    quad.SetComponent(1, 12, 2, K3VertexComponent::eVTypeFloat);
    // The vertices may only be written between Lock and Unlock, and both results are checked
    // because a failed one would leave the quad without its data.
    ASSERT_TRUE(quad.Lock());
    for (int32_t i = 0; i < 4; ++i)
        quad.SetVertex(i, vertices[i]);
    ASSERT_TRUE(quad.Unlock());
    K3VertexArray array;
    array.SetVertexBuffer(&quad);

    K3RenderInst instance;
    instance.mpEffect = effect;
    instance.mpVertexArray = &array;
    K3DrawRange fan;
    // Two triangles from the four corners, sharing the first: corners 0, 1, 2 and corners 0, 2, 3,
    // which together cover the square.
    fan.mCount = 2;
    fan.mMode = GL_TRIANGLE_FAN;
    instance.AddDrawRange(&fan);
    // The binary's state mask is all zero, so blending, culling and depth testing for this draw
    // come from the fields set here.
    K3RenderStateBlock::SetBlendPreset(instance.mState, 0, false);
    K3RenderStateBlock::SetField(instance.mState, K3RenderStateBlock::eRSCullMode, 1);
    K3RenderStateBlock::SetField(instance.mState, K3RenderStateBlock::eRSZEnable, 0);

    // [0, 1] onto the whole view; its translation row only lands right when uploaded transposed.
    Matrix4 projection;
    // Maps x to 2x - 1 and y likewise, so corner (0, 0) lands at (-1, -1), the lower left pixel,
    // and (1, 1) at the upper right.
    Matrix4::Orthographic(projection, 0, 1, 0, 1, 0, 1);
    const float white[4] = {1, 1, 1, 1};
    ASSERT_EQ(effect->Begin(), 1);
    ASSERT_TRUE(effect->IsValid());
    // Begin has to build the program before the pass can select it, and the setters write to the
    // current pass, so they belong between BeginPass and Draw.
    effect->BeginPass(0);
    EXPECT_TRUE(effect->SetMatrixParameter(55, &projection));
    EXPECT_TRUE(effect->SetTextureParameter(108, &texture));
    // White leaves the texel unchanged in the shader's multiplication, so the target shows the
    // texture's own colours.
    EXPECT_TRUE(effect->SetVectorParameter(178, white));
    effect->Draw(instance);
    effect->EndPass();
    effect->End();
    EXPECT_EQ(GetGlCallCount(eGl_DrawArrays), 1u);
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));

    std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
    GL::PixelStorei(GL_PACK_ALIGNMENT, 1);
    // The read comes from the framebuffer that is bound now, so it must happen before the clean-up
    // at the end.
    GL::ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Read rows start at the bottom, where uv.y is 0: the texture's first row.
    struct Probe {
        int32_t mX, mY;
        uint8_t mR, mG, mB;
    };
    // Two probes per quadrant, one near the outer corner and one at the middle. Pixel 31 samples
    // at 31.5 / 64 = 0.492 and falls in texel 0; pixel 32 samples at 32.5 / 64 = 0.508 and falls
    // in texel 1. A shift of one pixel in either direction would therefore show.
    const Probe probes[] = {{2, 2, 255, 0, 0},  {31, 31, 255, 0, 0}, {61, 2, 0, 255, 0},      {32, 31, 0, 255, 0},
                            {2, 61, 0, 0, 255}, {31, 32, 0, 0, 255}, {61, 61, 255, 255, 255}, {32, 32, 255, 255, 255}};
    for (const Probe& probe : probes) {
        // Rows follow each other without padding, four bytes per pixel: probe (61, 2) starts at (2
        // * 64 + 61) * 4 = 756.
        const uint8_t* pixel = &pixels[size_t(probe.mY * kSize + probe.mX) * 4];
        EXPECT_EQ(pixel[0], probe.mR) << probe.mX << "," << probe.mY;
        EXPECT_EQ(pixel[1], probe.mG) << probe.mX << "," << probe.mY;
        EXPECT_EQ(pixel[2], probe.mB) << probe.mX << "," << probe.mY;
    }

    ResetBindings();
    // The context is shared with other tests, so the default framebuffer is bound again before the
    // target's objects are deleted.
    GL::BindFramebuffer(GL_FRAMEBUFFER, 0);
    GL::DeleteFramebuffers(1, &framebuffer);
    GL::DeleteTextures(1, &target);
}

} // namespace
