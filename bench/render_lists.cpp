// Render-instance lists on the null GL backend. Frame: 10k instances over 16 effects (the
// matrices and material interfaces shared by runs of instances), a third of them transparent,
// recorded into lists 1 and 3 from the per-frame heap, sorted, drawn (each effect binds its program
// and vertex array at Begin, applies the draw's state, uploads changed interfaces and issues one
// draw per range), then the heap reset. The anchor is a hand-written renderer doing the same work:
// it records the same per-draw fields (160-byte records in a reused array, 1.6 MB a frame, where
// the engine keeps 168-byte instances and 16-byte ranges), std::sorts their keys, binds program and
// vertex array once per run of one effect, applies blending when the state block changes, and for
// each draw whose matrices or material block differs from the last one the program got compares it
// with that one and uploads the changed values the program reads; the programs here read none, as
// the engine's bench effects need none, so neither side writes a uniform. Before timing, the
// anchor's keys and its interface uploads, program binds, uniform writes and draws are checked
// against one engine frame (15832, 6682, 0 and 10000 a frame). Sort: the lists' sort of the 10k
// beside std::sort of the 10k uint64_t keys (both gather the keys from where they live first). The
// frame counts its engine-heap allocations ("allocations"; the aim is 0 once the heap is warm).
// Every case runs five repetitions in turn with the others'; the fastest stands.
// Frame aim: at most 2 (measured 0.91-1.27 against this anchor; 2.85-2.94 against the former one,
// which recorded nothing and uploaded nothing). The engine's frame: a quarter records the instances
// (past the core's second-level cache), a third uploads interfaces (after the depth sort the two
// interfaces of nearly every draw differ from the last draw's), a fifth sorts (four radix passes,
// 0.75 of std::sort of the keys), the rest is the draw loop; the anchor now pays the same recording
// and uploads.
#include "EngineVsAnchor.h"
#include "RenderBenchView.h"

#include "core/EngineHeap.h"
#include "render/EffectManager.h"
#include "render/EffectParameters.h"
#include "render/GLRenderDevice.h"
#include "render/GlApi.h"
#include "render/K3Effect.h"
#include "render/K3EffectMaterialInterface.h"
#include "render/K3EffectMatricesInterface.h"
#include "render/K3EffectParameterInterface.h"
#include "render/K3RenderInst.h"
#include "render/K3RenderInstanceLists.h"
#include "render/RenderDevice.h"
#include "render/RenderDevice_local.h"
#include "render/PlatformViewServices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kInstances = 10000;
constexpr int32_t kEffects = 16;
constexpr int32_t kRunLength = 8; // instances in a row sharing their interfaces
constexpr double kFrameNs = 16.7e6;

RenderBenchView gView;

// The GL work a one-pass program effect does around its draws.
class BenchEffect final : public K3Effect {
public:
    explicit BenchEffect(GLuint name) : K3Effect(0, 0), mName(name) { mParameters.Clear(); }
    int32_t Begin() override {
        GL::UseProgram(mName);
        GL::BindVertexArrayOES(mName);
        return 1;
    }
    void End() override { GL::BindVertexArrayOES(0); }
    void Draw(K3RenderInst& instance) override {
        EffectManager::ApplyParameterInterfaces(this, instance, mParameters, 0x5);
        RenderDevice::SetRenderState(instance.mState);
        for (const K3DrawRange* range = instance.mpDrawRanges; range; range = range->mpNext)
            GL::DrawElements(range->mMode, range->mCount * 3, GL_UNSIGNED_SHORT, nullptr);
    }

private:
    GLuint mName;
    K3EffectParameters mParameters;
};

// Interfaces of the kinds their slots hold (the upload handlers read them as such), keyed by run.
template <class Interface>
Interface* NewBenchInterface(uint32_t key) {
    auto* interface = new Interface();
    interface->mKey = key;
    return interface;
}

struct Scenario {
    std::vector<BenchEffect*> mEffects;
    std::vector<K3EffectMatricesInterface*> mMatrices;
    std::vector<K3EffectMaterialInterface*> mMaterials;
    K3RenderStateBlock mOpaque, mTransparent;

    Scenario() {
        PlatformViewServices::Install(&gView);
        UseNullGlApi();
        GetGLRenderDevice().InitLayout();
        RenderDevice::Initialize(nullptr);
        GetRenderDeviceState().mbAutomaticAlphaSort = true;
        for (int32_t i = 0; i < kEffects; ++i)
            mEffects.push_back(new BenchEffect(GLuint(i + 1)));
        for (int32_t i = 0; i < kInstances / kRunLength + 1; ++i) {
            mMatrices.push_back(NewBenchInterface<K3EffectMatricesInterface>(uint32_t(2 * i + 1)));
            mMaterials.push_back(NewBenchInterface<K3EffectMaterialInterface>(uint32_t(2 * i + 2)));
        }
        mOpaque = K3RenderStateBlock::GetDefault();
        mTransparent = mOpaque;
        K3RenderStateBlock::SetBlendPreset(mTransparent, RenderDevice::kBlendAlpha, false);
    }
    ~Scenario() {
        for (BenchEffect* effect : mEffects)
            delete effect;
        for (K3EffectMatricesInterface* interface : mMatrices)
            delete interface;
        for (K3EffectMaterialInterface* interface : mMaterials)
            delete interface;
        RenderDevice::ResetFrameHeap();
        RenderDevice::Shutdown();
    }

    static bool IsTransparent(int32_t i) { return i % 3 == 0; }
    static int32_t EffectOf(int32_t i) { return (i / kRunLength) % kEffects; }
    static float DepthOf(int32_t i) { return float((i * 7919) % 1000); }

    // What a render object does per draw: an instance from the heap with its key, state,
    // interfaces and one range, filed in its list.
    void Record(K3RenderInstanceLists& lists) {
        for (int32_t i = 0; i < kInstances; ++i) {
            K3RenderInst* instance = RenderInstHeap::NewRenderInst();
            const bool transparent = IsTransparent(i);
            const int32_t effect = EffectOf(i);
            instance->mpEffect = mEffects[size_t(effect)];
            instance->mState = transparent ? mTransparent : mOpaque;
            instance->mInterfaces[eInterfaceMatrices] = mMatrices[size_t(i / kRunLength)];
            instance->mInterfaces[eInterfaceMaterial] = mMaterials[size_t(i / kRunLength)];
            instance->UpdateInterfaceKeys();
            instance->SetDepthKey(transparent ? 3 : 1, 0, effect, transparent, transparent ? -DepthOf(i) : DepthOf(i));
            RenderInstHeap::NewDrawRange(instance, GL_TRIANGLES, 0, 12);
            lists.Add(transparent ? 3 : 1, instance);
        }
    }

    std::vector<uint64_t> Keys() {
        K3RenderInstanceLists lists;
        Record(lists);
        std::vector<uint64_t> keys;
        for (int32_t list : {1, 3}) {
            for (K3RenderInst* instance = lists.GetHead(list); instance; instance = instance->mpNext)
                keys.push_back(instance->mKey);
        }
        lists.Clear();
        RenderDevice::ResetFrameHeap();
        return keys;
    }
};

constexpr uint32_t kListMask = (1u << 1) | (1u << 3);

void Frame_engine(benchmark::State& state) {
    Scenario scenario;
    K3RenderInstanceLists lists;
    uint64_t allocations = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const uint64_t before = EngineHeap::GetAllocationCount();
        scenario.Record(lists);
        lists.Sort(kListMask);
        lists.DrawLists(kListMask);
        lists.Clear();
        RenderDevice::ResetFrameHeap();
        allocations += EngineHeap::GetAllocationCount() - before;
        ++frames;
    }
    state.counters["allocations"] = frames ? double(allocations) / double(frames) : 0.0;
}

// A program of the anchor and the uniforms it reads (bit n asks for location n): none here, as the
// engine's bench effects need no parameter.
struct AnchorProgram {
    GLuint mName = 0;
    uint32_t mNeeded = 0;
    bool Needs(GLint location) const { return (mNeeded >> location) & 1u; }
};

// The anchor: a hand-written renderer over the same scene. Its record of a draw holds the fields the
// engine keeps per draw (key, effect, the eight interface slots and their keys, state block, vertex
// array, feature and variance bits, range info) with its one range inline rather than linked.
struct AnchorDraw {
    uint64_t mKey;
    const AnchorProgram* mpProgram;
    const K3EffectParameterInterface* mInterfaces[K3RenderInst::kInterfaceKindCount];
    uint32_t mInterfaceKeys[K3RenderInst::kInterfaceKindCount];
    K3RenderStateBlock mState;
    uint16_t mStart, mCount, mMode;
    const void* mpVertexArray;
    uint32_t mFeatures, mVariance;
    uint16_t mRangeInfo[2];
};
static_assert(sizeof(AnchorDraw) == 160);

// Uniform locations of the values a program may read.
enum AnchorLocation : GLint {
    kAnchorWorld,
    kAnchorFogParams,
    kAnchorFogColor,
    kAnchorShadowRange,
    kAnchorVertexParams,
    kAnchorPixelParams,
    kAnchorAlphaParams,
    kAnchorSilhouetteColor,
    kAnchorSilhouetteSize,
    kAnchorShadowIntensity,
    kAnchorGlowIntensity,
    kAnchorDiffuse,
    kAnchorBump,
    kAnchorDetailBump,
    kAnchorSphericalNormals,
    kAnchorEnvPivot,
    kAnchorSubsurface,
    kAnchorShadowColor,
    kAnchorColorPlane,
    kAnchorOcclusion,
};

void AnchorUpload(const AnchorProgram& program, GLint location, float x, float y, float z, float w) {
    if (!program.Needs(location))
        return;
    const float value[4] = {x, y, z, w};
    GL::Uniform4fv(location, 1, value);
}

void AnchorUploadColor(const AnchorProgram& program, GLint location, const Color& c) {
    AnchorUpload(program, location, c.r, c.g, c.b, c.a);
}

// The world matrix, fog and shadow range, each only when it differs from the block the program got
// last (all of it for the program's first block).
void AnchorUploadMatrices(const AnchorProgram& program, const K3EffectMatricesInterface& m,
                          const K3EffectMatricesInterface* p) {
    const bool world =
        !p || std::memcmp(m.mWorldMatrix.mData, p->mWorldMatrix.mData, sizeof(m.mWorldMatrix.mData)) != 0;
    const bool fog = !p || m.mFogColor != p->mFogColor || m.mFogStart != p->mFogStart || m.mFogEnd != p->mFogEnd;
    if (world && program.Needs(kAnchorWorld))
        GL::UniformMatrix4fv(kAnchorWorld, 1, GL_FALSE, m.mWorldMatrix.mData);
    if (fog) {
        AnchorUpload(program, kAnchorFogParams, m.mFogStart, m.mFogEnd - m.mFogStart, 0.0f, 0.0f);
        AnchorUploadColor(program, kAnchorFogColor, m.mFogColor);
    }
    AnchorUpload(program, kAnchorShadowRange, m.m2DShadowNear, m.m2DShadowFar, 0.0f, 0.0f);
}

// The material's values; the ones that rarely move only when they differ from the last block's.
void AnchorUploadMaterial(const AnchorProgram& program, const K3EffectMaterialInterface& m,
                          const K3EffectMaterialInterface* p) {
    if (!p || m.mAlpha != p->mAlpha)
        AnchorUpload(program, kAnchorVertexParams, 0.0f, 0.0f, 0.0f, m.mAlpha);
    if (!p || m.mReflectivity != p->mReflectivity || m.mDetailAlpha != p->mDetailAlpha)
        AnchorUpload(program, kAnchorPixelParams, m.mReflectivity, m.mReflectivity, m.mReflectivity, m.mDetailAlpha);
    if (!p || m.mAlphaRef != p->mAlphaRef)
        AnchorUpload(program, kAnchorAlphaParams, 0.0f, 0.0f, 0.0f, m.mAlphaRef);
    if (!p || m.mSSSRadius != p->mSSSRadius)
        AnchorUpload(program, kAnchorSubsurface, m.mSSSRadius, m.mSSSRadius, m.mSSSRadius, m.mSSSRadius);
    AnchorUploadColor(program, kAnchorSilhouetteColor, m.mSilhouetteColor);
    AnchorUpload(program, kAnchorSilhouetteSize, m.mSilhouetteSize, 0.0f, 0.0f, 0.0f);
    AnchorUpload(program, kAnchorShadowIntensity, m.mShadowIntensity, 0.0f, 0.0f, 0.0f);
    AnchorUpload(program, kAnchorGlowIntensity, m.mGlowIntensity, 0.0f, 0.0f, 0.0f);
    AnchorUploadColor(program, kAnchorDiffuse, m.mDiffuseColor);
    AnchorUpload(program, kAnchorBump, m.mBumpScale, 0.0f, 0.0f, 0.0f);
    AnchorUpload(program, kAnchorDetailBump, m.mDetailBumpScale, 0.0f, 0.0f, 0.0f);
    AnchorUpload(program, kAnchorSphericalNormals, m.mUseSphericalNormals, 0.0f, 0.0f, 0.0f);
    AnchorUpload(program, kAnchorEnvPivot, m.mEnvLightPivot.x, m.mEnvLightPivot.y, m.mEnvLightPivot.z, 1.0f);
    AnchorUploadColor(program, kAnchorShadowColor, m.mShadowColor);
    AnchorUploadColor(program, kAnchorColorPlane, m.mColorPlaneColor);
    AnchorUpload(program, kAnchorOcclusion, m.mAmbientOcclusionParams[0], m.mLightmapOcclusion, 0.0f,
                 m.mAmbientOcclusionParams[1]);
}

// The engine's key layout (pass class, priority 0, the 24-bit depth field, the low value); the low
// value is the effect above the record's index, so one sort of the keys orders the records as the
// engine's keys order its instances, equal keys in recording order.
uint64_t AnchorKey(int32_t pass, bool farFirst, float depth, uint32_t low) {
    float t = std::min(std::max(depth, 0.0f) / 1000.0f, 1.0f);
    if (farFirst)
        t = 1.0f - t;
    return uint64_t(pass) << 62 | uint64_t(0x8000) << 46 | uint64_t(double(t) * double(0xFFFFFF)) << 22 | low;
}
constexpr int32_t kAnchorEffectShift = 14;
constexpr uint64_t kAnchorIndexBits = (1u << kAnchorEffectShift) - 1;
constexpr uint64_t kAnchorLowBits = 0x3FFFFF;
static_assert(kInstances <= int32_t(kAnchorIndexBits) + 1);

class AnchorRenderer {
public:
    explicit AnchorRenderer(const Scenario& scenario) : mScenario(scenario) {
        mDraws.reserve(size_t(kInstances));
        mOrder.reserve(size_t(kInstances));
        for (int32_t i = 0; i < kEffects; ++i)
            mPrograms.push_back(AnchorProgram{GLuint(i + 1), 0});
        benchmark::DoNotOptimize(mPrograms.data());
    }

    // The frame's draws recorded the way the engine's are (see Scenario::Record).
    void Record() {
        mDraws.clear();
        mOrder.clear();
        for (int32_t i = 0; i < kInstances; ++i) {
            const bool transparent = Scenario::IsTransparent(i);
            const int32_t effect = Scenario::EffectOf(i);
            AnchorDraw& draw = mDraws.emplace_back();
            draw.mpProgram = &mPrograms[size_t(effect)];
            draw.mState = transparent ? mScenario.mTransparent : mScenario.mOpaque;
            draw.mInterfaces[eInterfaceMatrices] = mScenario.mMatrices[size_t(i / kRunLength)];
            draw.mInterfaces[eInterfaceMaterial] = mScenario.mMaterials[size_t(i / kRunLength)];
            for (int32_t kind = 0; kind < K3RenderInst::kInterfaceKindCount; ++kind) {
                if (const K3EffectParameterInterface* interface = draw.mInterfaces[kind]) {
                    draw.mInterfaceKeys[kind] = interface->mKey;
                    draw.mFeatures |= interface->mFeatures;
                }
            }
            const float depth = transparent ? -Scenario::DepthOf(i) : Scenario::DepthOf(i);
            draw.mKey = AnchorKey(transparent ? 3 : 1, transparent, depth,
                                  uint32_t(effect) << kAnchorEffectShift | uint32_t(i));
            draw.mMode = GL_TRIANGLES;
            draw.mCount = 12;
            draw.mRangeInfo[1] = 0xFFFF;
            mOrder.push_back(draw.mKey);
        }
    }

    void SortAndDraw() {
        std::sort(mOrder.begin(), mOrder.end());
        const AnchorProgram* program = nullptr;
        const K3EffectParameterInterface* uploaded[2] = {};
        uint32_t uploadedKeys[2] = {};
        K3RenderStateBlock applied = mScenario.mOpaque;
        const size_t count = mOrder.size();
        for (size_t index = 0; index < count; ++index) {
            // The sorted records lie all over the 1.6 MB: ask for a record a few draws ahead and
            // for the blocks of a nearer one, as the engine's draw loop does.
            if (index + kAnchorPrefetchAhead < count)
                PrefetchRecord(mDraws[size_t(mOrder[index + kAnchorPrefetchAhead] & kAnchorIndexBits)]);
            if (index + kAnchorPrefetchAhead / 2 < count)
                PrefetchBlocks(mDraws[size_t(mOrder[index + kAnchorPrefetchAhead / 2] & kAnchorIndexBits)]);
            const AnchorDraw& draw = mDraws[size_t(mOrder[index] & kAnchorIndexBits)];
            // A new program has none of the draw's values yet.
            if (draw.mpProgram != program) {
                program = draw.mpProgram;
                GL::UseProgram(program->mName);
                GL::BindVertexArrayOES(program->mName);
                uploaded[0] = uploaded[1] = nullptr;
                uploadedKeys[0] = uploadedKeys[1] = 0;
            }
            // The blocks here differ only in blending.
            if (std::memcmp(&draw.mState, &applied, sizeof(applied)) != 0) {
                applied = draw.mState;
                ApplyBlending(draw.mKey >> 62 == 3);
            }
            if (draw.mInterfaceKeys[eInterfaceMatrices] != uploadedKeys[0]) {
                const auto* previous = static_cast<const K3EffectMatricesInterface*>(uploaded[0]);
                uploaded[0] = draw.mInterfaces[eInterfaceMatrices];
                uploadedKeys[0] = draw.mInterfaceKeys[eInterfaceMatrices];
                mUploads += uploaded[0] != nullptr;
                if (uploaded[0])
                    AnchorUploadMatrices(*program, *static_cast<const K3EffectMatricesInterface*>(uploaded[0]),
                                         previous);
            }
            if (draw.mInterfaceKeys[eInterfaceMaterial] != uploadedKeys[1]) {
                const auto* previous = static_cast<const K3EffectMaterialInterface*>(uploaded[1]);
                uploaded[1] = draw.mInterfaces[eInterfaceMaterial];
                uploadedKeys[1] = draw.mInterfaceKeys[eInterfaceMaterial];
                mUploads += uploaded[1] != nullptr;
                if (uploaded[1])
                    AnchorUploadMaterial(*program, *static_cast<const K3EffectMaterialInterface*>(uploaded[1]),
                                         previous);
            }
            GL::DrawElements(draw.mMode, draw.mCount * 3, GL_UNSIGNED_SHORT, nullptr);
        }
        if (std::memcmp(&applied, &mScenario.mOpaque, sizeof(applied)) != 0)
            ApplyBlending(false);
        benchmark::DoNotOptimize(mDraws.data());
    }

    // The engine's keys of the recorded frame (the effect as the low value), sorted, for checking
    // the anchor's against them.
    std::vector<uint64_t> EngineKeys() const {
        std::vector<uint64_t> keys;
        for (const AnchorDraw& draw : mDraws)
            keys.push_back((draw.mKey & ~kAnchorLowBits) | (draw.mKey & kAnchorLowBits) >> kAnchorEffectShift);
        std::sort(keys.begin(), keys.end());
        return keys;
    }

private:
    static constexpr size_t kAnchorPrefetchAhead = 6;

    static void PrefetchRecord(const AnchorDraw& draw) {
        const char* bytes = reinterpret_cast<const char*>(&draw);
        for (size_t offset = 0; offset < sizeof(AnchorDraw); offset += 64)
            __builtin_prefetch(bytes + offset);
    }
    static void PrefetchBlocks(const AnchorDraw& draw) {
        __builtin_prefetch(draw.mInterfaces[eInterfaceMatrices]);
        __builtin_prefetch(draw.mInterfaces[eInterfaceMaterial]);
    }

    static void ApplyBlending(bool on) {
        if (on) {
            GL::Enable(GL_BLEND);
            GL::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            GL::Disable(GL_BLEND);
        }
    }

    const Scenario& mScenario;
    std::vector<AnchorProgram> mPrograms;
    std::vector<AnchorDraw> mDraws;
    std::vector<uint64_t> mOrder;

public:
    uint32_t mUploads = 0; // interface blocks handed to a program, for the check against the engine
};

// What one frame does that must match between the two sides: interface uploads, program binds,
// uniform writes and draws.
struct FrameCalls {
    uint32_t mUploads = 0, mPrograms = 0, mUniforms = 0, mDraws = 0;
    bool operator==(const FrameCalls&) const = default;
};

// The engine's upload handlers of the two kinds the frame uses, counted while the check runs.
uint32_t gEngineUploads = 0;
EffectParameterUploadHandler gCountedHandlers[eInterfaceKindCount] = {};

template <int32_t Kind>
void CountingUpload(K3Effect* effect, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                    K3EffectParameterInterface* previous) {
    ++gEngineUploads;
    gCountedHandlers[Kind](effect, needed, interface, previous);
}

template <class Frame>
FrameCalls CountFrameCalls(const uint32_t& uploads, Frame&& frame) {
    const auto count = [&uploads] {
        return FrameCalls{uploads, gGlCallCounts[eGl_UseProgram],
                          gGlCallCounts[eGl_Uniform1f] + gGlCallCounts[eGl_Uniform1i] + gGlCallCounts[eGl_Uniform4fv] +
                              gGlCallCounts[eGl_UniformMatrix4fv],
                          gGlCallCounts[eGl_DrawElements]};
    };
    const FrameCalls before = count();
    frame();
    const FrameCalls after = count();
    return FrameCalls{after.mUploads - before.mUploads, after.mPrograms - before.mPrograms,
                      after.mUniforms - before.mUniforms, after.mDraws - before.mDraws};
}

void Frame_anchor(benchmark::State& state) {
    Scenario scenario;
    AnchorRenderer anchor(scenario);
    // The anchor stands for the engine's frame only while it makes the same keys and GL calls.
    std::vector<uint64_t> engineKeys = scenario.Keys();
    std::sort(engineKeys.begin(), engineKeys.end());
    K3RenderInstanceLists lists;
    gCountedHandlers[eInterfaceMatrices] =
        SetEffectParameterUploadHandler(eInterfaceMatrices, &CountingUpload<eInterfaceMatrices>);
    gCountedHandlers[eInterfaceMaterial] =
        SetEffectParameterUploadHandler(eInterfaceMaterial, &CountingUpload<eInterfaceMaterial>);
    const FrameCalls engineCalls = CountFrameCalls(gEngineUploads, [&] {
        scenario.Record(lists);
        lists.Sort(kListMask);
        lists.DrawLists(kListMask);
        lists.Clear();
        RenderDevice::ResetFrameHeap();
    });
    SetEffectParameterUploadHandler(eInterfaceMatrices, gCountedHandlers[eInterfaceMatrices]);
    SetEffectParameterUploadHandler(eInterfaceMaterial, gCountedHandlers[eInterfaceMaterial]);
    const FrameCalls anchorCalls = CountFrameCalls(anchor.mUploads, [&] {
        anchor.Record();
        anchor.SortAndDraw();
    });
    anchor.Record();
    if (anchor.EngineKeys() != engineKeys || !(anchorCalls == engineCalls)) {
        state.SkipWithError("the anchor's frame differs from the engine's");
        return;
    }
    for (auto _ : state) {
        anchor.Record();
        anchor.SortAndDraw();
    }
}

void Sort_engine(benchmark::State& state) {
    Scenario scenario;
    K3RenderInstanceLists lists;
    for (auto _ : state) {
        PauseMeasuring(state);
        RenderDevice::ResetFrameHeap();
        lists.Clear();
        scenario.Record(lists);
        ResumeMeasuring(state);
        lists.Sort(kListMask);
        benchmark::DoNotOptimize(lists.GetSorted(1));
    }
    lists.Clear();
}

void Sort_anchor(benchmark::State& state) {
    Scenario scenario;
    const std::vector<uint64_t> source = scenario.Keys();
    std::vector<uint64_t> keys(source.size());
    for (auto _ : state) {
        PauseMeasuring(state);
        std::copy(source.begin(), source.end(), keys.begin());
        ResumeMeasuring(state);
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
}

// The frame's share of a 60 Hz frame, printed after the table.
class ListsReporter : public EngineVsAnchorReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        EngineVsAnchorReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred &&
                r.benchmark_name().rfind("Frame10k/engine", 0) == 0) {
                const double ns = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                  benchmark::GetTimeUnitMultiplier(r.time_unit);
                if (mFrameNs == 0.0 || ns < mFrameNs)
                    mFrameNs = ns;
            }
        }
    }
    void Finalize() override {
        EngineVsAnchorReporter::Finalize();
        if (mFrameNs > 0.0)
            std::printf("Frame10k engine: %.1f us, %.2f%% of a 16.7 ms frame\n", mFrameNs / 1000.0,
                        100.0 * mFrameNs / kFrameNs);
    }

private:
    double mFrameNs = 0.0;
};

} // namespace

BENCHMARK(Frame_engine)->Name("Frame10k/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame_anchor)->Name("Frame10k/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(Sort_engine)->Name("Sort10k/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(Sort_anchor)->Name("Sort10k/anchor")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets() = {{"Frame10k", "<= 2"}, {"Sort10k", "<= 1.0"}};
    // Five repetitions of each case in turn with the others' (flags given on the command line still
    // win); the fastest stands, so a busy spell of the machine falls on both sides of a ratio.
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    ListsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
