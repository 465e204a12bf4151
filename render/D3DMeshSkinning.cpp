/*
 * Builds the reflection descriptions through which the default serialiser reads and writes the
 * mesh's deformation records. Each getter owns one function-static description: the first call
 * fills it through a builder, and later calls find it initialised and return the same object, so
 * members are not registered twice. The member descriptions are static as well, because the
 * description outlives the call that fills it. Members are registered in the order their structs
 * declare them, which is also their order in the stream.
 */
#include "render/D3DMeshSkinning.h"

#include "meta/ContainerReflection.h"
#include "meta/DArrayReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/SArrayReflection.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"

// Every record uses the default member serialiser: no per-type operation is installed.

TypeDescription* TypeDescriptionGetter<D3DMeshVertexAnimation>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using R = D3DMeshVertexAnimation;
    TypeDescriptionBuilder<R> builder(sDescription);
    static MemberDescription sName, sGroups, sStart, sCount;
    QV_META_MEMBER(builder, sName, R, mName);
    QV_META_MEMBER(builder, sGroups, R, mResourceGroupMembership);
    // The range is kept as a start and a length: start 10 with 5 vertices covers vertices 10 to
    // 14.
    QV_META_MEMBER(builder, sStart, R, mStartIndex);
    QV_META_MEMBER(builder, sCount, R, mNumVertices);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<D3DMeshPaletteEntry>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<D3DMeshPaletteEntry> builder(sDescription);
    static MemberDescription sBone;
    QV_META_MEMBER(builder, sBone, D3DMeshPaletteEntry, mBoneName);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<D3DMeshSkinningEntry>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using R = D3DMeshSkinningEntry;
    TypeDescriptionBuilder<R> builder(sDescription);
    static MemberDescription sVerts, sBones, sTexture, sIndices;
    // Runs follow one another, so each length also places the next run: lengths 100 and 50 put the
    // second run at vertex 100, and the mesh reader then expects a software-skinning stream of 150
    // vertices.
    QV_META_MEMBER(builder, sVerts, R, mNumVerts);
    QV_META_MEMBER(builder, sBones, R, mBoneCount);
    QV_META_MEMBER(builder, sTexture, R, mTextureIndex);
    // The fixed array is one member whatever mBoneCount says. With a count of 2, the reader's
    // CheckRecords tests the first two indices against the bone list and ignores the third.
    QV_META_MEMBER(builder, sIndices, R, mBoneIndex);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<D3DMeshBoneEntry>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<D3DMeshBoneEntry> builder(sDescription);
    static MemberDescription sBone, sTexture;
    // Skinning runs refer to these records by position in the mesh's bone list, so reordering that
    // list changes which bone a run follows.
    QV_META_MEMBER(builder, sBone, D3DMeshBoneEntry, mBoneName);
    QV_META_MEMBER(builder, sTexture, D3DMeshBoneEntry, mTextureIndex);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<D3DMeshAnimatedVertexEntry>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using R = D3DMeshAnimatedVertexEntry;
    TypeDescriptionBuilder<R> builder(sDescription);
    static MemberDescription sGroup, sSubGroup, sIndices, sGroups, sOffset;
    QV_META_MEMBER(builder, sGroup, R, mGroupName);
    QV_META_MEMBER(builder, sSubGroup, R, mSubGroupName);
    QV_META_MEMBER(builder, sIndices, R, mBufferIndices);
    QV_META_MEMBER(builder, sGroups, R, mResourceGroupMembership);
    QV_META_MEMBER(builder, sOffset, R, mBufferOffset);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<D3DMeshAnimatedVertexSubGroupEntry>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using R = D3DMeshAnimatedVertexSubGroupEntry;
    TypeDescriptionBuilder<R> builder(sDescription);
    static MemberDescription sName, sGroups, sIndices, sOffset, sCount;
    QV_META_MEMBER(builder, sName, R, mName);
    QV_META_MEMBER(builder, sGroups, R, mResourceGroupMembership);
    QV_META_MEMBER(builder, sIndices, R, mVertexIndices);
    QV_META_MEMBER(builder, sOffset, R, mVertexOffset);
    QV_META_MEMBER(builder, sCount, R, mNumVertices);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<D3DMeshAnimatedVertexGroupEntry>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using R = D3DMeshAnimatedVertexGroupEntry;
    TypeDescriptionBuilder<R> builder(sDescription);
    static MemberDescription sName, sSubEntries, sOffset;
    QV_META_MEMBER(builder, sName, R, mName);
    // The sub-group records are nested by value in this map, so their layout comes from the
    // sub-group description above.
    QV_META_MEMBER(builder, sSubEntries, R, mSubEntries);
    QV_META_MEMBER(builder, sOffset, R, mVertexOffset);
    return builder.Get();
}
