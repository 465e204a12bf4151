#pragma once
// CPU deformation of a skinned mesh: vertex animations are blended into a copy of the animated
// vertices, one matrix per mesh bone is built from the skeleton's pose, and a kernel runs over each
// run of vertices sharing the same bones (D3DMeshSkinningEntry), from the mesh's software-skinning
// buffer into the instance's target buffer.
//
// Vertex layouts (byte offsets; the buffers' strides may be larger):
//   normal source      position 3 floats at 0, normal 3 s8 at 12, weights floats at 16 and 20
//   tangent source     position at 0, normal 3 s8 at 16, tangent 3 s8 at 20, weights at 24 and 28
//   normal target      position at 0, normal at 12 (nothing else written)
//   tangent target     position at 0, normal at 16 (byte 19 = 0), tangent at 20 (byte 23 = 0)
//   outline target     position 3 int16 at 0, outline position 3 int16 at 6, normal 3 s8 at 12
// Normal bytes are component × 127. A three-bone vertex's third weight is 1 - w0 - w1.
//
// Everything here takes plain inputs; the mesh render object gathers them from its mesh instance.
// Main thread only: scratch memory comes from FastTempAllocator (the heap when it is exhausted) and
// is given back before UpdateSoftwareSkinning returns.
#include "core/SkinningMatrix.h"
#include "core/Transform.h"
#include "core/Vector3.h"
#include "render/D3DMeshSkinning.h"

#include <cstdint>

class K3VertexBuffer;

enum class SkinLayout : int32_t { eNormal = 0, eTangent = 1, eOutline = 2 };

// The outline table serves only OpenGL ES-CM 1.1 (not gles2) with "eToonRendering"; else the tangent
// table when the source declares a tangent or smoothed-normal component (kinds 7, 8); else normal.
SkinLayout ChooseSkinLayout(const K3VertexBuffer& source, bool toonRendering, bool gles2);
// The same, asking the render view whether the context is OpenGL ES 2.0.
SkinLayout ChooseSkinLayout(const K3VertexBuffer& source, bool toonRendering);

// Least strides of a layout's source and target vertices; a buffer below them is not deformed.
int32_t GetSkinSourceStride(SkinLayout layout);
int32_t GetSkinTargetStride(SkinLayout layout);

// A skeleton node as skinning sees it.
struct SkinNodeRecord {
    bool mbAbsent = false;
    Vector3 mScale{1.0f, 1.0f, 1.0f};
};

// The outline state of a render object: the 16-bit position packing of the outline kernels.
struct SkinOutlineState {
    bool mOutlineCompressed = false;
    float mOutlineCentre = 0.0f;
    float mOutlineScale = 0.0f; // 0 when the span is zero or not finite
    float mOutlineNormalOffset = 0.0f;
    float mOutlineSize = 0.0f; // world size of the outline (input)
};

// One active vertex animation, its samples already computed: element j applies to vertex
// mStartIndex + j of the animated vertices; elements outside them are skipped. Contributions of
// 1e-6 or less leave the vertices alone.
struct SkinVertexAnimation {
    int32_t mStartIndex = 0;
    int32_t mNumVertices = 0;             // elements used: min(this, the sample's count)
    const Vector3* mpPositions = nullptr; // null: no position value
    int32_t mPositionCount = 0;
    float mPositionContribution = 0.0f;
    const Vector3* mpNormals = nullptr; // null: no normal value
    int32_t mNormalCount = 0;
    float mNormalContribution = 0.0f;
};

struct SoftwareSkinningInput {
    K3VertexBuffer* mpSource = nullptr; // the mesh's software-skinning buffer
    K3VertexBuffer* mpTarget = nullptr; // at least as many vertices as the source
    SkinLayout mLayout = SkinLayout::eNormal;
    const D3DMeshSkinningEntry* mpRuns = nullptr; // none: the vertices are copied
    int32_t mRunCount = 0;
    const D3DMeshBoneEntry* mpBones = nullptr; // palette entries; mTextureIndex indexes mpBoneMap
    int32_t mBoneCount = 0;
    const int32_t* mpBoneMap = nullptr; // mesh bone -> skeleton node
    int32_t mBoneMapCount = 0;
    const SkinNodeRecord* mpNodes = nullptr;
    int32_t mNodeCount = 0;
    const int32_t* mpTransformMap = nullptr; // palette entry -> bone transform
    int32_t mTransformMapCount = 0;
    const Transform* mpTransforms = nullptr;
    int32_t mTransformCount = 0;
    int32_t mAnimatedVertexCount = 0; // the first vertices of the source
    const SkinVertexAnimation* mpAnimations = nullptr;
    int32_t mAnimationCount = 0;
    float mMeshMin = -0.5f; // the mesh's lowest and highest coordinate (outline bounds)
    float mMeshMax = 0.5f;
};

// What a mesh instance keeps between deformations.
struct SoftwareSkinningInstance {
    int64_t mLastFrame = -1;
    bool mbPositionsAnimated = false;
    bool mbNormalsAnimated = false;
    SkinOutlineState mOutline;
};

// Deforms once per frame: a second call with the same frame returns false at once. Nothing is written
// without source vertices, when the target has fewer vertices than the source, or when a stride is
// below the layout's (one "Render" report). Bones whose node is absent, or whose bone-map, node or
// transform index is out of range, take the identity; a run naming a bone outside the palette
// takes the identity for it; runs of more than 3 bones leave their vertices untouched.
bool UpdateSoftwareSkinning(const SoftwareSkinningInput& input, SoftwareSkinningInstance& instance, int64_t frame);

// One matrix per palette entry of the input (out holds mBoneCount); `present` (optional) tells which
// bones had a present node.
void BuildSkinningPalette(const SoftwareSkinningInput& input, SkinningMatrix* out, bool* present);
// The outline packing from the bounds of (m, m, m) and (M, M, M) under the present bones, widened
// by mOutlineSize; sets mOutlineCompressed.
void ComputeSkinOutlinePacking(const SkinningMatrix* palette, const bool* present, int32_t count, float meshMin,
                               float meshMax, SkinOutlineState& outline);

// Milliseconds spent in the kernels since start (the renderer's skinning-time figure).
double GetSoftwareSkinningMilliseconds();
