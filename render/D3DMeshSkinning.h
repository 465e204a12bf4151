#pragma once
// The records that deform a mesh: vertex animations ("D3DMesh::VertexAnimation"), bone palette
// entries, skinning runs and bone entries, and the two authoring tables of animated-vertex groups.
// Plain data, serialised member by member with the default serialiser; they appear only as
// elements of containers, never inside a size block of their own. Counts and indices are stored as
// read: whoever uses them (the mesh load, software skinning) checks them.
#include "core/DArray.h"
#include "core/Map.h"
#include "core/SArray.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

struct D3DMeshVertexAnimation {
    Symbol mName;
    Map<Symbol, float> mResourceGroupMembership; // weight per resource group
    int32_t mStartIndex = 0;                     // first vertex of the animated range
    int32_t mNumVertices = 0;
};

struct D3DMeshPaletteEntry {
    Symbol mBoneName;
};

// One run of vertices sharing the same bones; runs follow one another through the vertex buffer.
struct D3DMeshSkinningEntry {
    static constexpr int32_t kMaxBones = 3;
    uint32_t mNumVerts = 0;
    uint32_t mBoneCount = 0; // 0 to 3; checked where used
    uint32_t mTextureIndex = 0;
    SArray<unsigned short, kMaxBones> mBoneIndex;
};

struct D3DMeshBoneEntry {
    Symbol mBoneName;
    uint32_t mTextureIndex = 0; // the bone's index in a mesh instance's bone map
};

struct D3DMeshAnimatedVertexEntry {
    Symbol mGroupName;
    Symbol mSubGroupName;
    DArray<int32_t> mBufferIndices;
    Map<Symbol, float> mResourceGroupMembership;
    int32_t mBufferOffset = -1; // -1: unset
};

struct D3DMeshAnimatedVertexSubGroupEntry {
    Symbol mName;
    Map<Symbol, float> mResourceGroupMembership;
    DArray<int32_t> mVertexIndices;
    int32_t mVertexOffset = -1; // -1: unset
    int32_t mNumVertices = -1;  // -1: unset
};

struct D3DMeshAnimatedVertexGroupEntry {
    Symbol mName;
    Map<Symbol, D3DMeshAnimatedVertexSubGroupEntry> mSubEntries;
    int32_t mVertexOffset = -1; // -1: unset
};

QV_TYPE_NAME(D3DMeshVertexAnimation, "D3DMesh::VertexAnimation");
QV_TYPE_NAME(D3DMeshPaletteEntry, "D3DMesh::PaletteEntry");
QV_TYPE_NAME(D3DMeshSkinningEntry, "D3DMesh::SkinningEntry");
QV_TYPE_NAME(D3DMeshBoneEntry, "D3DMesh::BoneEntry");
QV_TYPE_NAME(D3DMeshAnimatedVertexEntry, "D3DMesh::AnimatedVertexEntry");
QV_TYPE_NAME(D3DMeshAnimatedVertexSubGroupEntry, "D3DMesh::AnimatedVertexSubGroupEntry");
QV_TYPE_NAME(D3DMeshAnimatedVertexGroupEntry, "D3DMesh::AnimatedVertexGroupEntry");
QV_DECLARE_TYPE_DESCRIPTION(D3DMeshVertexAnimation);
QV_DECLARE_TYPE_DESCRIPTION(D3DMeshPaletteEntry);
QV_DECLARE_TYPE_DESCRIPTION(D3DMeshSkinningEntry);
QV_DECLARE_TYPE_DESCRIPTION(D3DMeshBoneEntry);
QV_DECLARE_TYPE_DESCRIPTION(D3DMeshAnimatedVertexEntry);
QV_DECLARE_TYPE_DESCRIPTION(D3DMeshAnimatedVertexSubGroupEntry);
QV_DECLARE_TYPE_DESCRIPTION(D3DMeshAnimatedVertexGroupEntry);

// The first vertex animation named `name`, or null.
template <class Animations>
const D3DMeshVertexAnimation* FindVertexAnimation(const Animations& animations, Symbol name) {
    for (const D3DMeshVertexAnimation& animation : animations) {
        if (animation.mName == name)
            return &animation;
    }
    return nullptr;
}
