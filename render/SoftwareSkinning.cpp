/*
 * Deforms a mesh's vertices on the CPU, from a source vertex buffer into a target one.
 * UpdateSoftwareSkinning admits one attempt per frame and instance, checks and locks the buffers,
 * then runs Deform. Deform builds a bone matrix palette, blends vertex animations into a scratch
 * copy of the leading vertices, and sends the runs through a kernel picked by vertex layout and
 * bone count. The outline layout also needs a packing scale, computed from the palette before any
 * vertex is written.
 */
#include "render/SoftwareSkinning.h"

#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/FastTempAllocator.h"
#include "render/K3VertexBuffer.h"
#include "render/PlatformViewServices.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// Running total over all instances; this code only adds to it, so a per-frame figure needs the
// difference of two readings.
double sSkinningMilliseconds = 0.0;

// The kernels' view of one run: up to three bone matrices (identity for missing ones).
struct SkinRun {
    uint8_t* mpTarget;
    const uint8_t* mpSource;
    int32_t mSourceStride;
    int32_t mTargetStride;
    int32_t mCount;
    // Left null for the plain copy, which reads no bones. The other kernels dereference all three
    // entries, so the walker fills each one.
    const SkinningMatrix* mpBones[3];
    // Read by the outline kernels only; null when the buffer is copied without runs.
    const SkinOutlineState* mpOutline;
};

using SkinKernel = void (*)(const SkinRun&);

const SkinningMatrix& IdentityMatrix() {
    static const SkinningMatrix identity = [] {
        SkinningMatrix m;
        m.Identity();
        // The fourth column is set to 1 in each row, as BuildSkinningPalette does for composed
        // matrices. The kernels read columns 0 to 2 only.
        for (int r = 0; r < 4; ++r)
            m(r, 3) = 1.0f;
        return m;
    }();
    return identity;
}

inline float LoadFloat(const uint8_t* p) {
    // Copied by bytes because a vertex field need not be aligned for float, and a pointer cast
    // would break the aliasing rules.
    float f;
    memcpy(&f, p, 4);
    return f;
}

inline void StoreFloat(uint8_t* p, float f) { memcpy(p, &f, 4); }

// Truncation toward zero, saturated to the type; NaN gives 0.
inline int8_t SaturateS8(float v) {
    // Only NaN differs from itself. This and the range tests must come before the cast, since
    // converting NaN or an out-of-range float to an integer is undefined.
    if (v != v)
        return 0;
    if (v >= 127.0f)
        return 127;
    if (v <= -128.0f)
        return -128;
    return int8_t(int32_t(v));
}

inline int16_t SaturateS16(float v) {
    if (v != v)
        return 0;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return int16_t(int32_t(v));
}

inline void StoreS16(uint8_t* p, int16_t v) { memcpy(p, &v, 2); }

// The position takes bytes 0 to 11 of a source vertex. The tangent layout has its normal at 16,
// its tangent at 20 and its weights at 24; the other two have the normal at 12 and the weights at
// 16.
constexpr int32_t NormalOffset(SkinLayout layout) { return layout == SkinLayout::eTangent ? 16 : 12; }
constexpr int32_t WeightOffset(SkinLayout layout) { return layout == SkinLayout::eTangent ? 24 : 16; }

// Transforms a direction of three signed bytes by the 3×3 part of the blended matrix m (rows of 3).
inline void TransformBytes(const float* m, const uint8_t* bytes, float scale, float out[3]) {
    const float x = float(int8_t(bytes[0])) * scale, y = float(int8_t(bytes[1])) * scale,
                z = float(int8_t(bytes[2])) * scale;
    for (int c = 0; c < 3; ++c)
        out[c] = x * m[c] + y * m[3 + c] + z * m[6 + c];
}

// Per vertex the bones' matrices are blended by the weights (the transforms are linear, so this is
// the weighted sum of the per-bone results), then applied once.
template <int Bones, SkinLayout Layout>
void SkinKernelT(const SkinRun& run) {
    const SkinningMatrix& b0 = *run.mpBones[0];
    // A bone the kernel does not use aliases bone 0, which keeps the reference valid without being
    // read.
    const SkinningMatrix& b1 = *run.mpBones[Bones > 1 ? 1 : 0];
    const SkinningMatrix& b2 = *run.mpBones[Bones > 2 ? 2 : 0];
    float m[12];
    // With one bone the matrix is the same for the whole run, so it is copied once outside the
    // vertex loop.
    if constexpr (Bones == 1) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                m[3 * r + c] = b0(r, c);
    }
    for (int32_t i = 0; i < run.mCount; ++i) {
        const uint8_t* s = run.mpSource + size_t(i) * size_t(run.mSourceStride);
        uint8_t* t = run.mpTarget + size_t(i) * size_t(run.mTargetStride);
        if constexpr (Bones > 1) {
            const float w0 = LoadFloat(s + WeightOffset(Layout)), w1 = LoadFloat(s + WeightOffset(Layout) + 4);
            // Only two weights are stored, and the third bone gets the remainder: 0.5 and 0.3
            // leave 0.2. The two-bone kernel does not apply the remainder and uses its two weights
            // as stored.
            const float w2 = 1.0f - w0 - w1;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) {
                    float v = w0 * b0(r, c) + w1 * b1(r, c);
                    if constexpr (Bones > 2)
                        v += w2 * b2(r, c);
                    m[3 * r + c] = v;
                }
        }
        const float x = LoadFloat(s), y = LoadFloat(s + 4), z = LoadFloat(s + 8);
        // Row-vector convention: rows 0 to 2 of the matrix hold the linear part and row 3, at m[9]
        // to m[11], the translation. Directions go through TransformBytes, which leaves the
        // translation out.
        float p[3];
        for (int c = 0; c < 3; ++c)
            p[c] = x * m[c] + y * m[3 + c] + z * m[6 + c] + m[9 + c];
        if constexpr (Layout == SkinLayout::eOutline) {
            float n[3];
            // The scale of 1 keeps the normal in byte units up to 127; the division by 127 is
            // already part of mOutlineNormalOffset.
            TransformBytes(m, s + 12, 1.0f, n);
            const SkinOutlineState& o = *run.mpOutline;
            for (int c = 0; c < 3; ++c) {
                // Writes 15 bytes per vertex: the packed position at 0, the position moved against
                // the normal by the outline size at 6, and the normal at 12. Both positions share
                // one centre and scale.
                const float q = o.mOutlineScale * (p[c] - o.mOutlineCentre);
                StoreS16(t + 2 * c, SaturateS16(q));
                StoreS16(t + 6 + 2 * c, SaturateS16(q - o.mOutlineNormalOffset * n[c]));
                t[12 + c] = uint8_t(SaturateS8(n[c]));
            }
        } else {
            for (int c = 0; c < 3; ++c)
                StoreFloat(t + 4 * c, p[c]);
            float n[3];
            TransformBytes(m, s + NormalOffset(Layout), 1.0f / 127.0f, n);
            // The normal is not brought back to unit length, so a scaling bone changes it.
            // Components beyond the byte range saturate instead of wrapping.
            for (int c = 0; c < 3; ++c)
                t[NormalOffset(Layout) + c] = uint8_t(SaturateS8(n[c] * 127.0f));
            if constexpr (Layout == SkinLayout::eTangent) {
                TransformBytes(m, s + 20, 1.0f / 127.0f, n);
                for (int c = 0; c < 3; ++c)
                    t[20 + c] = uint8_t(SaturateS8(n[c] * 127.0f));
                // Clears the fourth byte of the normal and of the tangent, so all 24 bytes of the
                // target vertex are defined.
                t[19] = 0;
                t[23] = 0;
            }
        }
    }
}

// Copies the smaller of the two strides per vertex, so neither buffer is overrun. Extra bytes of a
// wider target vertex keep their old content.
void SkinCopy(const SkinRun& run) {
    const size_t bytes = size_t(run.mSourceStride < run.mTargetStride ? run.mSourceStride : run.mTargetStride);
    for (int32_t i = 0; i < run.mCount; ++i)
        memcpy(run.mpTarget + size_t(i) * size_t(run.mTargetStride),
               run.mpSource + size_t(i) * size_t(run.mSourceStride), bytes);
}

// Indexed by layout, then by the run's bone count.
constexpr SkinKernel kSkinKernels[3][4] = {
    {SkinCopy, SkinKernelT<1, SkinLayout::eNormal>, SkinKernelT<2, SkinLayout::eNormal>,
     SkinKernelT<3, SkinLayout::eNormal>},
    {SkinCopy, SkinKernelT<1, SkinLayout::eTangent>, SkinKernelT<2, SkinLayout::eTangent>,
     SkinKernelT<3, SkinLayout::eTangent>},
    {SkinCopy, SkinKernelT<1, SkinLayout::eOutline>, SkinKernelT<2, SkinLayout::eOutline>,
     SkinKernelT<3, SkinLayout::eOutline>},
};

// Scratch of one deformation: temporary memory, the heap when that is exhausted. Gives everything
// back when it goes out of scope.
class SkinScratch {
public:
    SkinScratch() : mMark(FastTempAllocator::GetMark()) {}
    ~SkinScratch() {
        // Heap blocks are freed one by one, while the temporary memory is released in one step by
        // going back to the mark taken at construction.
        for (int32_t i = 0; i < mHeapCount; ++i)
            EngineHeap::Free(mpHeap[i]);
        FastTempAllocator::SetMark(mMark);
    }
    // A copy would free the same heap blocks and reset the same mark a second time.
    SkinScratch(const SkinScratch&) = delete;
    SkinScratch& operator=(const SkinScratch&) = delete;

    void* Alloc(int64_t bytes) {
        // A mesh without bones asks for 0 bytes. Rounding up to 1 makes it a real request, so a
        // null result can be read as a lack of memory.
        if (bytes <= 0)
            bytes = 1;
        // The temporary allocator takes a 32-bit size, so a larger request fails here instead of
        // being cut short by the cast.
        if (bytes > INT32_MAX)
            return nullptr;
        if (void* p = FastTempAllocator::Alloc(int32_t(bytes), 16))
            return p;
        if (mHeapCount == kMaxHeapBlocks)
            return nullptr;
        void* p = EngineHeap::AllocAligned(size_t(bytes), 16);
        if (p)
            mpHeap[mHeapCount++] = p;
        return p;
    }

private:
    // Deform makes at most three requests, so four slots suffice even if each falls back to the
    // heap. Raise this when adding more.
    static constexpr int32_t kMaxHeapBlocks = 4;
    int32_t mMark;
    void* mpHeap[kMaxHeapBlocks] = {};
    int32_t mHeapCount = 0;
};

// Moves positions and normals of the scratch copy toward each animation's values, in list order.
// Each step starts from the previous result, so order matters: from 0, a target of 10 at 0.5 gives
// 5, then a target of 20 at 0.5 gives 12.5.
void BlendAnimations(const SoftwareSkinningInput& input, uint8_t* copy, int32_t animated, int32_t stride,
                     SoftwareSkinningInstance& instance) {
    const int32_t normalOffset = NormalOffset(input.mLayout);
    for (int32_t k = 0; k < input.mAnimationCount; ++k) {
        const SkinVertexAnimation& a = input.mpAnimations[k];
        if (a.mpPositions && a.mPositionContribution > 1e-6f) {
            const float c = a.mPositionContribution;
            const int32_t n = a.mNumVertices < a.mPositionCount ? a.mNumVertices : a.mPositionCount;
            for (int32_t j = 0; j < n; ++j) {
                // Added in 64 bits so that a large start index cannot overflow. Vertices outside
                // the copied range are skipped one by one, so an animation may overlap the range
                // only in part.
                const int64_t v = int64_t(a.mStartIndex) + j;
                if (v < 0 || v >= animated)
                    continue;
                uint8_t* p = copy + size_t(v) * size_t(stride);
                const float s[3] = {a.mpPositions[j].x, a.mpPositions[j].y, a.mpPositions[j].z};
                for (int i = 0; i < 3; ++i) {
                    const float x = LoadFloat(p + 4 * i);
                    StoreFloat(p + 4 * i, x + (s[i] - x) * c);
                }
            }
            // Set once the animation has contributed, even if all its vertices fell outside the
            // range.
            instance.mbPositionsAnimated = true;
        }
        if (a.mpNormals && a.mNormalContribution > 1e-6f) {
            const float c = a.mNormalContribution;
            const int32_t n = a.mNumVertices < a.mNormalCount ? a.mNumVertices : a.mNormalCount;
            for (int32_t j = 0; j < n; ++j) {
                const int64_t v = int64_t(a.mStartIndex) + j;
                if (v < 0 || v >= animated)
                    continue;
                uint8_t* b = copy + size_t(v) * size_t(stride) + normalOffset;
                const float s[3] = {a.mpNormals[j].x, a.mpNormals[j].y, a.mpNormals[j].z};
                float d[3];
                for (int i = 0; i < 3; ++i) {
                    // Stored normals are signed bytes and are brought to -1..1 before blending
                    // with the animation's float normals.
                    const float x = float(int8_t(b[i])) / 127.0f;
                    d[i] = x + (s[i] - x) * c;
                }
                const float len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                // Blending shortens a normal, so it is scaled back to unit length. Two nearly
                // opposite normals can cancel out; the scale then stays 1 to avoid dividing by
                // zero.
                const float scale = len2 - 1e-20f >= 0.0f ? 1.0f / std::sqrt(len2) : 1.0f;
                for (int i = 0; i < 3; ++i)
                    b[i] = uint8_t(SaturateS8(d[i] * scale * 127.0f));
            }
            instance.mbNormalsAnimated = true;
        }
    }
}

// Walks the runs across the passes; runs of 0 vertices are passed over.
class RunWalker {
public:
    RunWalker(const SoftwareSkinningInput& input, const SkinningMatrix* palette) : mInput(input), mpPalette(palette) {
        if (mInput.mRunCount > 0)
            mLeft = mInput.mpRuns[0].mNumVerts;
    }

    // Transforms n vertices from `source` into `target`; false once the runs are used up.
    bool Pass(const uint8_t* source, uint8_t* target, int32_t n, int32_t ss, int32_t ts, const SkinOutlineState& o) {
        // The run index and the vertices left in it survive between calls, so a run may straddle
        // two passes. With 100 animated vertices and a first run of 150, the first pass uses 100
        // and the second starts with the other 50.
        int32_t done = 0;
        while (done < n) {
            // A loop, not a single test, because several empty runs may follow one another.
            while (mLeft == 0) {
                if (++mRun >= mInput.mRunCount)
                    return false;
                mLeft = mInput.mpRuns[mRun].mNumVerts;
            }
            const D3DMeshSkinningEntry& entry = mInput.mpRuns[mRun];
            const int32_t count = uint32_t(n - done) < mLeft ? n - done : int32_t(mLeft);
            // The kernel table has entries for 0 to 3 bones, so this test bounds the index.
            // Vertices of a run with more bones are still counted below, which keeps later runs on
            // their own vertices.
            if (entry.mBoneCount <= 3) {
                SkinRun run{
                    target + size_t(done) * size_t(ts), source + size_t(done) * size_t(ss), ss, ts, count, {}, &o};
                for (int b = 0; b < 3; ++b) {
                    // Slots beyond the run's bone count, and indices outside the palette, fall
                    // back to the identity matrix.
                    const int32_t index = b < int32_t(entry.mBoneCount) ? entry.mBoneIndex[b] : -1;
                    run.mpBones[b] = index >= 0 && index < mInput.mBoneCount ? &mpPalette[index] : &IdentityMatrix();
                }
                kSkinKernels[int32_t(mInput.mLayout)][entry.mBoneCount](run);
            }
            done += count;
            mLeft -= uint32_t(count);
        }
        return true;
    }

private:
    const SoftwareSkinningInput& mInput;
    const SkinningMatrix* mpPalette;
    int32_t mRun = 0;
    uint32_t mLeft = 0;
};

void Deform(const SoftwareSkinningInput& input, SoftwareSkinningInstance& instance, SkinScratch& scratch) {
    K3VertexBuffer& source = *input.mpSource;
    K3VertexBuffer& target = *input.mpTarget;
    const int32_t count = source.GetNumVerts(), ss = source.GetVertSize(), ts = target.GetVertSize();
    // Without runs there is nothing to skin: the source is copied over and no palette, packing or
    // animation is computed.
    if (input.mRunCount <= 0 || !input.mpRuns) {
        SkinRun run{target.GetData(), source.GetData(), ss, ts, count, {}, nullptr};
        SkinCopy(run);
        return;
    }
    const int32_t bones = input.mBoneCount > 0 && input.mpBones ? input.mBoneCount : 0;
    auto* palette = static_cast<SkinningMatrix*>(scratch.Alloc(int64_t(bones) * int64_t(sizeof(SkinningMatrix))));
    auto* present = static_cast<bool*>(scratch.Alloc(bones));
    QV_GUARD_VOID_CAT(palette && present, kConsoleLevelError, kConsoleCategoryRender,
                      "software skinning: no memory for %d bones", bones);
    BuildSkinningPalette(input, palette, present);
    // Must come after the palette, which it measures, and before the passes, whose outline kernels
    // read the scale and centre it stores.
    if (input.mLayout == SkinLayout::eOutline)
        ComputeSkinOutlinePacking(palette, present, bones, input.mMeshMin, input.mMeshMax, instance.mOutline);

    int32_t animated = 0;
    uint8_t* copy = nullptr;
    if (input.mAnimationCount > 0 && input.mpAnimations && input.mAnimatedVertexCount > 0) {
        // Only the leading animated vertices are copied. The blend then works on scratch memory
        // and leaves the source buffer unchanged for the next frame.
        animated = input.mAnimatedVertexCount < count ? input.mAnimatedVertexCount : count;
        copy = static_cast<uint8_t*>(scratch.Alloc(int64_t(animated) * ss));
        QV_GUARD_VOID_CAT(copy, kConsoleLevelError, kConsoleCategoryRender,
                          "software skinning: no memory for %d animated vertices", animated);
        memcpy(copy, source.GetData(), size_t(animated) * size_t(ss));
        BlendAnimations(input, copy, animated, ss, instance);
    }

    // The clock covers the kernels only, not the palette or the animation blend.
    const auto start = std::chrono::steady_clock::now();
    RunWalker walker(input, palette);
    // The first pass reads the blended copy, the second the untouched rest of the source. Without
    // animation the first pass has 0 vertices and returns true at once, leaving all of them to the
    // second. When the runs end early, the second is skipped.
    if (walker.Pass(copy ? copy : source.GetData(), target.GetData(), animated, ss, ts, instance.mOutline))
        walker.Pass(source.GetData() + size_t(animated) * size_t(ss), target.GetData() + size_t(animated) * size_t(ts),
                    count - animated, ss, ts, instance.mOutline);
    sSkinningMilliseconds +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// The outline layout takes precedence over tangents, but only outside GLES2, where toon meshes are
// skinned like the others.
SkinLayout ChooseSkinLayout(const K3VertexBuffer& source, bool toonRendering, bool gles2) {
    if (!gles2 && toonRendering)
        return SkinLayout::eOutline;
    if (source.GetComponent(7).mCount > 0 || source.GetComponent(8).mCount > 0)
        return SkinLayout::eTangent;
    return SkinLayout::eNormal;
}

SkinLayout ChooseSkinLayout(const K3VertexBuffer& source, bool toonRendering) {
    return ChooseSkinLayout(source, toonRendering, PlatformViewServices::Get().IsGLES2Context());
}

// The minimum source stride ends after the two weight floats: 24 + 8 for tangents, 16 + 8
// otherwise. Larger strides are accepted.
int32_t GetSkinSourceStride(SkinLayout layout) { return layout == SkinLayout::eTangent ? 32 : 24; }

int32_t GetSkinTargetStride(SkinLayout layout) { return layout == SkinLayout::eTangent ? 24 : 15; }

// Resolves each bone in two ways: its texture index leads through the bone map to a node, which
// supplies the scale, and its position in the list leads through the transform map to rotation and
// translation. If either lookup fails, the bone gets the identity and is marked as not present.
void BuildSkinningPalette(const SoftwareSkinningInput& input, SkinningMatrix* out, bool* present) {
    for (int32_t i = 0; i < input.mBoneCount; ++i) {
        const uint32_t mapIndex = input.mpBones[i].mTextureIndex;
        // The unsigned comparison needs a map count that is not negative. An index past the end
        // becomes -1 and fails the test below.
        const int32_t node = mapIndex < uint32_t(input.mBoneMapCount) ? input.mpBoneMap[mapIndex] : -1;
        const int32_t transform = i < input.mTransformMapCount ? input.mpTransformMap[i] : -1;
        const bool ok = node >= 0 && node < input.mNodeCount && !input.mpNodes[node].mbAbsent && transform >= 0 &&
                        transform < input.mTransformCount;
        if (ok) {
            const Transform& t = input.mpTransforms[transform];
            SkinningMatrix::Compose(out[i], input.mpNodes[node].mScale, t.mRot, t.mTrans);
            for (int r = 0; r < 4; ++r)
                out[i](r, 3) = 1.0f;
        } else {
            out[i] = IdentityMatrix();
        }
        if (present)
            present[i] = ok;
    }
}

// Finds the value range that the present bones can move the mesh to and derives the centre and
// scale that fit it into 16 bits. One range serves all three axes, so packing keeps the
// proportions.
void ComputeSkinOutlinePacking(const SkinningMatrix* palette, const bool* present, int32_t count, float meshMin,
                               float meshMax, SkinOutlineState& outline) {
    // Starts inverted so that the bones widen the range. An identity bone gives exactly meshMin to
    // meshMax.
    float smallest = meshMax, largest = meshMin;
    for (int32_t i = 0; i < count; ++i) {
        if (present && !present[i])
            continue;
        const SkinningMatrix& m = palette[i];
        for (int c = 0; c < 3; ++c) {
            const float lo = meshMin * (m(0, c) + m(1, c) + m(2, c)) + m(3, c);
            const float hi = meshMax * (m(0, c) + m(1, c) + m(2, c)) + m(3, c);
            smallest = lo < smallest ? lo : smallest;
            largest = hi > largest ? hi : largest;
        }
    }
    const float s = outline.mOutlineSize;
    // Widened by the outline size on both sides, because the second packed position is moved by
    // that much along the normal.
    const float low = smallest - s, high = largest + s;
    const float span = high - low;
    float scale = 0.0f;
    if (span != 0.0f && std::isfinite(span)) {
        // Maps the span to -30720..30720, inside the 16-bit range. For low -1 and high 2 the scale
        // is 20480 and the centre 0.5, so 2 packs to 1.5 * 20480 = 30720. An empty or infinite
        // span keeps scale 0.
        scale = 61440.0f / span;
        if (!std::isfinite(scale))
            scale = 0.0f;
    }
    outline.mOutlineCentre = (low + high) * 0.5f;
    outline.mOutlineScale = scale;
    // Divided by 127 because the kernel multiplies by a normal in byte units. Size 0.1 at scale
    // 20480 gives about 16.13, and times 127 that is 2048 packed units.
    outline.mOutlineNormalOffset = s * scale / 127.0f;
    outline.mOutlineCompressed = true;
}

bool UpdateSoftwareSkinning(const SoftwareSkinningInput& input, SoftwareSkinningInstance& instance, int64_t frame) {
    if (instance.mLastFrame == frame)
        return false;
    // Recorded before the checks, so a call that fails is not tried again within the same frame.
    instance.mLastFrame = frame;
    instance.mbPositionsAnimated = false;
    instance.mbNormalsAnimated = false;
    K3VertexBuffer* source = input.mpSource;
    K3VertexBuffer* target = input.mpTarget;
    if (!source || !target || source->GetNumVerts() <= 0)
        return false;
    instance.mOutline.mOutlineCompressed = input.mLayout == SkinLayout::eOutline;
    QV_GUARD_CAT(target->GetNumVerts() >= source->GetNumVerts(), false, kConsoleLevelError, kConsoleCategoryRender,
                 "software skinning: target holds %d vertices, source %d", target->GetNumVerts(),
                 source->GetNumVerts());
    const bool runs = input.mRunCount > 0 && input.mpRuns;
    // The kernels use fixed offsets, so both strides must reach the layout's minimum. The plain
    // copy adapts to any stride and is exempt.
    QV_GUARD_CAT(!runs || (source->GetVertSize() >= GetSkinSourceStride(input.mLayout) &&
                           target->GetVertSize() >= GetSkinTargetStride(input.mLayout)),
                 false, kConsoleLevelError, kConsoleCategoryRender,
                 "software skinning: strides %d -> %d below the layout's %d -> %d", source->GetVertSize(),
                 target->GetVertSize(), GetSkinSourceStride(input.mLayout), GetSkinTargetStride(input.mLayout));
    if (!target->Lock())
        return false;
    if (!source->Lock()) {
        // The target is already locked here and must be released before giving up.
        target->Unlock();
        return false;
    }
    {
        // The inner block ends the scratch object's life, and so returns its memory, before the
        // buffers are unlocked.
        SkinScratch scratch;
        Deform(input, instance, scratch);
    }
    source->Unlock();
    target->Unlock();
    return true;
}

double GetSoftwareSkinningMilliseconds() { return sSkinningMilliseconds; }
