// Software skinning of a 10k-vertex mesh (runs of 1, 2 and 3 bones, 40 bones; normal and tangent
// layouts) against a plain loop that fetches each vertex's bone matrices and sums the weighted
// per-bone results. The engine's figure "heap_allocs" is engine-heap allocations per call (target 0).
#include "EngineVsAnchor.h"

#include "core/EngineHeap.h"
#include "core/Thread.h"
#include "render/K3VertexBuffer.h"
#include "render/SoftwareSkinning.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kVertexCount = 10000;
constexpr int32_t kBoneCount = 40;
// 10000 / 25 gives 400 runs. Their bone counts cycle through 1, 2 and 3, so 134 runs have one bone
// and 133 each have two and three.
constexpr int32_t kRunLength = 25;

struct SkinBenchMesh {
    SkinLayout mLayout;
    K3VertexBuffer mSource;
    K3VertexBuffer mTarget;
    std::vector<D3DMeshSkinningEntry> mRuns;
    std::vector<D3DMeshBoneEntry> mBones;
    std::vector<int32_t> mBoneMap, mTransformMap;
    std::vector<SkinNodeRecord> mNodes;
    std::vector<Transform> mTransforms;
    std::vector<SkinningMatrix> mPalette; // the anchor's matrices
    std::vector<uint16_t> mVertexBones;   // the anchor's 3 bone indices per vertex
    std::vector<uint8_t> mVertexBoneCount;

    // Fills a source mesh, the engine's run and bone tables, and the same bone choice spread out
    // per vertex for the anchor. The palette is built last, once the tables it reads are complete.
    explicit SkinBenchMesh(SkinLayout layout) : mLayout(layout) {
        const bool tangent = layout == SkinLayout::eTangent;
        // Source and target strides. With tangents a source vertex has position at 0, normal at
        // 16, tangent at 20 and weights at 24; without, the normal is at 12 and the weights at 16.
        // SkinAnchor repeats these offsets, so both places must change together.
        const int32_t ss = tangent ? 32 : 24, ts = tangent ? 24 : 16;
        mSource.Create(kVertexCount, ss, 13, K3VertexBuffer::eUsageMemory);
        mTarget.Create(kVertexCount, ts, 13, K3VertexBuffer::eUsageMemory);
        for (int32_t i = 0; i < kVertexCount; ++i) {
            uint8_t* v = mSource.GetData() + size_t(i) * ss;
            const float p[3] = {float(i % 97) * 0.01f, float(i % 31) * 0.02f, float(i % 13) * 0.05f};
            memcpy(v, p, 12);
            const int8_t n[3] = {int8_t(i % 127), int8_t(-(i % 61)), 40};
            memcpy(v + (tangent ? 16 : 12), n, 3);
            if (tangent)
                memcpy(v + 20, n, 3);
            // Two weights are stored per vertex and the third is what is left to 1: 1 - 0.5 - 0.3
            // = 0.2.
            const float w[2] = {0.5f, 0.3f};
            memcpy(v + (tangent ? 24 : 16), w, 8);
        }
        for (int32_t b = 0; b < kBoneCount; ++b) {
            D3DMeshBoneEntry bone;
            // Texture index, bone map and transform map all send b to b, so bone b ends at
            // transform b.
            bone.mTextureIndex = uint32_t(b);
            mBones.push_back(bone);
            mBoneMap.push_back(b);
            mTransformMap.push_back(b);
            mNodes.push_back(SkinNodeRecord{});
            Transform t;
            // A unit quaternion about the y axis with half angle 0.01 * b; bone 0 is unrotated and
            // unmoved.
            t.mRot = Quaternion{0.0f, std::sin(0.01f * b), 0.0f, std::cos(0.01f * b)};
            t.mTrans = Vector3{0.1f * b, 0.0f, -0.05f * b};
            mTransforms.push_back(t);
        }
        for (int32_t first = 0, r = 0; first < kVertexCount; first += kRunLength, ++r) {
            D3DMeshSkinningEntry run;
            run.mNumVerts = uint32_t(std::min(kRunLength, kVertexCount - first));
            run.mBoneCount = uint32_t(r % 3 + 1);
            // Three indices are filled in whatever the run's bone count is. Run 39 gets 39, 46 %
            // 40 = 6 and 53 % 40 = 13; the offsets 0, 7 and 14 are below 40, so the three always
            // differ.
            for (int b = 0; b < 3; ++b)
                run.mBoneIndex[b] = uint16_t((r + 7 * b) % kBoneCount);
            mRuns.push_back(run);
            // Spreads the run over its vertices: vertex i finds its indices at 3 * i to 3 * i + 2,
            // the layout SkinAnchor reads.
            for (uint32_t k = 0; k < run.mNumVerts; ++k) {
                for (int b = 0; b < 3; ++b)
                    mVertexBones.push_back(run.mBoneIndex[b]);
                mVertexBoneCount.push_back(uint8_t(run.mBoneCount));
            }
        }
        mPalette.resize(kBoneCount);
        SoftwareSkinningInput in = Input();
        // The anchor's matrices come from the engine's own palette builder, so both sides skin
        // with the same bones. This is done once, outside the anchor's timed loop.
        BuildSkinningPalette(in, mPalette.data(), nullptr);
    }

    // Hands out pointers into this mesh's buffers and vectors. They hold while the mesh stays in
    // place and its vectors do not grow.
    SoftwareSkinningInput Input() {
        SoftwareSkinningInput in;
        in.mpSource = &mSource;
        in.mpTarget = &mTarget;
        in.mLayout = mLayout;
        in.mpRuns = mRuns.data();
        in.mRunCount = int32_t(mRuns.size());
        in.mpBones = mBones.data();
        in.mBoneCount = kBoneCount;
        in.mpBoneMap = mBoneMap.data();
        in.mBoneMapCount = kBoneCount;
        in.mpNodes = mNodes.data();
        in.mNodeCount = kBoneCount;
        in.mpTransformMap = mTransformMap.data();
        in.mTransformMapCount = kBoneCount;
        in.mpTransforms = mTransforms.data();
        in.mTransformCount = kBoneCount;
        return in;
    }
};

// Clamps before converting, as a value outside the byte's range would not survive the cast. The
// fraction is cut towards zero: 200 becomes 127 and -3.7 becomes -3.
inline int8_t BenchToByte(float v) {
    v = v > 127.0f ? 127.0f : (v < -128.0f ? -128.0f : v);
    return int8_t(int32_t(v));
}

// Weighted sum over the vertex's bones of v × M (w = 0 for translation-free directions).
inline void BenchTransform(const SkinningMatrix* const* m, const float* weights, int32_t bones, const float v[3],
                           float w, float out[3]) {
    // Cleared before `v` is read, so `out` and `v` must be different arrays.
    out[0] = out[1] = out[2] = 0.0f;
    for (int32_t b = 0; b < bones; ++b)
        for (int c = 0; c < 3; ++c)
            out[c] +=
                weights[b] * (v[0] * (*m[b])(0, c) + v[1] * (*m[b])(1, c) + v[2] * (*m[b])(2, c) + w * (*m[b])(3, c));
}

void SkinAnchor(SkinBenchMesh& mesh) {
    const bool tangent = mesh.mLayout == SkinLayout::eTangent;
    const int32_t ss = mesh.mSource.GetVertSize(), ts = mesh.mTarget.GetVertSize();
    const int32_t no = tangent ? 16 : 12, wo = tangent ? 24 : 16;
    for (int32_t i = 0; i < kVertexCount; ++i) {
        const uint8_t* s = mesh.mSource.GetData() + size_t(i) * ss;
        uint8_t* t = mesh.mTarget.GetData() + size_t(i) * ts;
        const int32_t bones = mesh.mVertexBoneCount[i];
        const SkinningMatrix* m[3];
        // Three pointers are set even for vertices with fewer bones. That works because
        // mVertexBones has three entries per vertex; BenchTransform reads the first `bones` of
        // them.
        for (int b = 0; b < 3; ++b)
            m[b] = &mesh.mPalette[mesh.mVertexBones[3 * size_t(i) + b]];
        // A one-bone vertex keeps weight 1 and its stored weights are not read.
        float weights[3] = {1.0f, 0.0f, 0.0f};
        if (bones > 1) {
            memcpy(weights, s + wo, 8);
            weights[2] = 1.0f - weights[0] - weights[1];
        }
        float v[3], out[3];
        memcpy(v, s, 12);
        BenchTransform(m, weights, bones, v, 1.0f, out);
        memcpy(t, out, 12);
        // One pass for the normal and, in the tangent layout, a second for the tangent at offset
        // 20. Both have the same offsets in source and target.
        for (int32_t d = 0; d < (tangent ? 2 : 1); ++d) {
            const int32_t at = d == 0 ? no : 20;
            // Signed bytes are scaled to -1..1 and back by 127. The w of 0 in the call below
            // leaves the bone's translation out, as a direction must turn but not move.
            for (int c = 0; c < 3; ++c)
                v[c] = float(int8_t(s[at + c])) / 127.0f;
            BenchTransform(m, weights, bones, v, 0.0f, out);
            for (int c = 0; c < 3; ++c)
                t[at + c] = uint8_t(BenchToByte(out[c] * 127.0f));
            if (tangent)
                t[at + 3] = 0;
        }
    }
}

void Skinning_engine(benchmark::State& state) {
    SkinBenchMesh mesh(SkinLayout(state.range(0)));
    SoftwareSkinningInput in = mesh.Input();
    SoftwareSkinningInstance instance;
    int64_t frame = 0;
    // One call before the count is taken, so allocations made on first use are left out of
    // heap_allocs. The frame number rises with each call, so no two calls carry the same one.
    UpdateSoftwareSkinning(in, instance, frame++);
    const uint64_t before = EngineHeap::GetAllocationCount();
    for (auto _ : state) {
        UpdateSoftwareSkinning(in, instance, frame++);
        benchmark::DoNotOptimize(mesh.mTarget.GetData());
    }
    state.counters["heap_allocs"] = double(EngineHeap::GetAllocationCount() - before) / double(state.iterations());
}

void Skinning_anchor(benchmark::State& state) {
    SkinBenchMesh mesh(SkinLayout(state.range(0)));
    for (auto _ : state) {
        SkinAnchor(mesh);
        benchmark::DoNotOptimize(mesh.mTarget.GetData());
    }
}

} // namespace

// The argument, 0 or 1, is cast to SkinLayout, so each side runs once per layout.
BENCHMARK(Skinning_engine)->Name("SoftwareSkinning10k/engine")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(Skinning_anchor)->Name("SoftwareSkinning10k/anchor")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    InitializeMainThread(); // the temporary allocator serves the main thread only
    EngineVsAnchorReporter::Targets() = {{"SoftwareSkinning10k", "<= 1.0; heap_allocs == 0"}};
    return RunEngineVsAnchor(argc, argv);
}
