/*
 * Implements the mesh resource: ownership of its device buffers, the lookup of vertex streams, the
 * property set with its mesh and texture keys, and the reflected description. The mesh owns its
 * index and vertex buffers through raw pointers, which the setters, ReleaseDeviceData and the
 * destructor delete. BuildPropertySet needs the name and the texture lists filled in first,
 * because it derives the keys from them; it also sets mNameSymbol, which MakeKey relies on. The
 * description routes serialization, memory accounting and texture preloading to their handlers.
 */
#include "render/D3DMesh.h"

#include "core/Color.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleLockReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/SArrayReflection.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "render/BlendMode.h"
#include "render/K3IndexBuffer.h"
#include "render/K3Texture.h"
#include "render/K3VertexBuffer.h"
#include "render/RenderValueTypes.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <cstring>

namespace {

using VC = K3VertexComponent;

// Indexed by slot, so the rows must stay in the order of the slot constants. The third column is
// the stream kind that GetSlotOfStreamKind maps back to the row: UV2 has 9 here, and kind 9
// answers kSlotUV2. The two shared streams at the end carry several kinds, hence -1 and no
// component layout.
constexpr D3DMesh::SlotInfo kSlots[D3DMesh::kSlotCount] = {
    {D3DMesh::eHasPosStream, 1, 0, 3, VC::eVTypeFloat},         {D3DMesh::eHasNormStream, 2, 2, 3, VC::eVTypeFloat},
    {D3DMesh::eHasBlendWeightStream, 4, 3, 3, VC::eVTypeFloat}, {D3DMesh::eHasBlendIdxStream, 5, 4, 4, VC::eVTypeU8},
    {D3DMesh::eHasUV1Stream, 3, 1, 2, VC::eVTypeFloat},         {D3DMesh::eHasUV2Stream, 3, 9, 2, VC::eVTypeFloat},
    {D3DMesh::eHasUV3Stream, 3, 10, 2, VC::eVTypeFloat},        {D3DMesh::eHasUV4Stream, 3, 11, 2, VC::eVTypeFloat},
    {D3DMesh::eHasTangentStream, 2, 7, 3, VC::eVTypeFloat},     {D3DMesh::eHasColorStream, 6, 5, 4, VC::eVTypeU8},
    {D3DMesh::eHasSmoothNormStream, 2, 8, 3, VC::eVTypeFloat},  {D3DMesh::eHasInterleavedStream, -1, -1, 0, 0},
    {D3DMesh::eHasSoftwareSkinningStream, -1, -1, 0, 0},
};

// The key `<prefix> - <word>`.
Symbol MeshKey(Symbol prefix, const char* word) {
    // The prefix is a by-value copy, so appending leaves the caller's symbol unchanged. "Mesh box"
    // with "Visible" gives the key "Mesh box - Visible".
    prefix.Concat(" - ");
    prefix.Concat(word);
    return prefix;
}

// Float keys of texture slots 0 and 4, with their defaults.
struct FloatKey {
    const char* mpWord;
    float mValue;
};
constexpr FloatKey kTransformKeys[] = {
    {"Alpha", 1.0f},           {"Move U", 0.0f},         {"Move V", 0.0f},         {"Scale U", 1.0f},
    {"Scale V", 1.0f},         {"Scale Origin U", 0.0f}, {"Scale Origin V", 0.0f}, {"Shear U", 0.0f},
    {"Shear V", 0.0f},         {"Shear Origin U", 0.0f}, {"Shear Origin V", 0.0f}, {"Rotate Origin U", 0.0f},
    {"Rotate Origin V", 0.0f}, {"Rotate", 0.0f},
};
// Given to slot 0 only, on top of the transform keys it shares with slot 4.
constexpr FloatKey kDiffuseKeys[] = {
    {"Alpha Ref", -1.0f},
    {"Glow Intensity", -1.0f},
    {"Light Intensity", 1.0f},
    {"Light Intensity Diffuse", 1.0f},
    {"Light Intensity Specular", 1.0f},
};

} // namespace

// Order counts: the lists are compared index by index, floats exactly. A texture's mNameSymbol is
// not compared, so a difference there alone still gives equal lists.
bool operator==(const DCArray<D3DMeshTexture>& a, const DCArray<D3DMeshTexture>& b) {
    if (a.GetSize() != b.GetSize())
        return false;
    for (int32_t i = 0; i < a.GetSize(); ++i) {
        const D3DMeshTexture& x = a[i];
        const D3DMeshTexture& y = b[i];
        if (!x.mName.Equals(y.mName) || x.mFlags.mFlags != y.mFlags.mFlags || !(x.mBoundingBox == y.mBoundingBox) ||
            !(x.mBoundingSphere == y.mBoundingSphere) || x.mMaxObjAreaPerUVArea != y.mMaxObjAreaPerUVArea)
            return false;
    }
    return true;
}

// No range check: the slot must lie in 0..kSlotCount-1.
const D3DMesh::SlotInfo& D3DMesh::GetSlotInfo(int32_t slot) { return kSlots[slot]; }

D3DMesh::D3DMesh() = default;

// Members and samples are copied (the samples shared); buffers, callbacks and the property-set
// lock stay with the source.
D3DMesh::D3DMesh(const D3DMesh& other)
    : mName(other.mName), mVersion(other.mVersion), mFlags(other.mFlags), mBoundingBox(other.mBoundingBox),
      mBoundingSphere(other.mBoundingSphere), mTriangleSets(other.mTriangleSets),
      mVertexAnimations(other.mVertexAnimations), mBonePalettes(other.mBonePalettes),
      mSkinningData(other.mSkinningData), mBoneData(other.mBoneData), mTriangleStripState(other.mTriangleStripState),
      mAnimatedVertexCount(other.mAnimatedVertexCount), mTextures(other.mTextures),
      mToonOutlineSize(other.mToonOutlineSize), mToonMaxZConstOutlineSize(other.mToonMaxZConstOutlineSize),
      mToonMinZConstOutlineSize(other.mToonMinZConstOutlineSize), mDiffuseScale(other.mDiffuseScale),
      mLightMapScale(other.mLightMapScale), mShadowMapScale(other.mShadowMapScale), mDetailScale(other.mDetailScale),
      mToolAnimatedVertexEntries(other.mToolAnimatedVertexEntries),
      mToolAnimatedVertexGroupEntries(other.mToolAnimatedVertexGroupEntries), mToolProps(other.mToolProps),
      mpPositionSamples(other.mpPositionSamples), mpNormalSamples(other.mpNormalSamples),
      mNameSymbol(other.mNameSymbol), mLowestCoordinate(other.mLowestCoordinate),
      mHighestCoordinate(other.mHighestCoordinate) {}

// A mesh whose device data was released earlier can be destroyed normally: the callbacks are
// cleared and the pointers null by then.
D3DMesh::~D3DMesh() { ReleaseDeviceData(); }

void D3DMesh::ReleaseDeviceData() {
    // The callbacks run before the buffers go, so a listener can still reach them through the
    // mesh. Clearing the list keeps a second release, such as the destructor's, from notifying
    // again.
    if (!mReleaseCallbacks.IsEmpty()) {
        mReleaseCallbacks.Call(this, GetD3DMeshDescription());
        mReleaseCallbacks.Clear();
    }
    DeleteBuffers();
}

// Kind 6 has no slot and answers -1, as does a kind outside 0..11. Callers must test for a
// negative result before using it as an index.
int32_t D3DMesh::GetSlotOfStreamKind(int32_t kind) {
    static constexpr int32_t kKindSlots[12] = {kSlotPosition,     kSlotUV1,   kSlotNormal, kSlotBlendWeight,
                                               kSlotBlendIndex,   kSlotColor, -1,          kSlotTangent,
                                               kSlotSmoothNormal, kSlotUV2,   kSlotUV3,    kSlotUV4};
    return kind >= 0 && kind < 12 ? kKindSlots[kind] : -1;
}

K3VertexBuffer* D3DMesh::GetStream(int32_t kind) const {
    const int32_t slot = GetSlotOfStreamKind(kind);
    if (slot < 0)
        return nullptr;
    // The shared buffers are asked first, interleaved before software skinning. If the interleaved
    // buffer carries normals, it is returned even when the normal slot has a buffer of its own. A
    // component of type eVTypeNone means the buffer lacks that kind.
    for (int32_t shared : {kSlotInterleaved, kSlotSoftwareSkinning}) {
        K3VertexBuffer* buffer = mpVertexBuffers[shared];
        if (buffer && buffer->GetComponent(kind).mType != K3VertexComponent::eVTypeNone)
            return buffer;
    }
    K3VertexBuffer* own = mpVertexBuffers[slot];
    return own && own->GetComponent(kind).mType != K3VertexComponent::eVTypeNone ? own : nullptr;
}

int32_t D3DMesh::GetVertexCount() const {
    // The interleaved buffer decides the count when there is one, else the position buffer. A mesh
    // with neither reports 0, even if other slots are filled.
    if (const K3VertexBuffer* interleaved = mpVertexBuffers[kSlotInterleaved])
        return interleaved->GetNumVerts();
    if (const K3VertexBuffer* positions = mpVertexBuffers[kSlotPosition])
        return positions->GetNumVerts();
    return 0;
}

float D3DMesh::GetAverageVertexAlpha() const {
    K3VertexBuffer* colors = mpVertexBuffers[kSlotColor];
    // The lock comes last in the condition, so the early return leaves nothing locked. The size
    // test guards the read of byte 3, where the alpha sits.
    if (!colors || colors->GetVertSize() < 4 || !colors->Lock(false))
        return 0.0f;
    const uint8_t* data = colors->GetData();
    const size_t size = size_t(colors->GetVertSize());
    // 64 bits wide, because 255 per vertex would overflow 32 bits at about 16.8 million vertices.
    uint64_t sum = 0;
    for (int32_t v = 0; v < colors->GetNumVerts(); ++v)
        sum += data[size_t(v) * size + 3];
    const int32_t count = colors->GetNumVerts();
    colors->Unlock();
    // Scales bytes to 0..1 and averages them: two vertices with alpha 255 and 0 sum to 255, and
    // 255 / 255 / 2 gives 0.5.
    return float(double(sum) / 255.0 / double(count));
}

const D3DMesh::VertexAnimation* D3DMesh::FindVertexAnimation(Symbol name) const {
    // The leading :: selects the free function; without it the name would resolve to this member.
    return ::FindVertexAnimation(mVertexAnimations, name);
}

void D3DMesh::DeleteBuffers() {
    delete mpIndexBuffer;
    mpIndexBuffer = nullptr;
    // Iterates by reference so that the null lands in the array itself. With the pointers cleared,
    // the function can be called again without deleting twice.
    for (K3VertexBuffer*& buffer : mpVertexBuffers) {
        delete buffer;
        buffer = nullptr;
    }
}

void D3DMesh::SetIndexBuffer(K3IndexBuffer* buffer) {
    // Takes ownership of the new buffer and deletes the old one. Setting the buffer already held
    // must not delete it, and null simply drops the current one.
    if (buffer != mpIndexBuffer)
        delete mpIndexBuffer;
    mpIndexBuffer = buffer;
}

void D3DMesh::SetVertexBuffer(int32_t slot, K3VertexBuffer* buffer) {
    // With a slot out of range the mesh does not take the buffer, which stays the caller's to
    // delete.
    if (slot < 0 || slot >= kSlotCount)
        return;
    if (buffer != mpVertexBuffers[slot])
        delete mpVertexBuffers[slot];
    mpVertexBuffers[slot] = buffer;
}

// The name keeps its extension here, unlike in the key prefix: box.d3dmesh becomes "box.d3dmesh"
// Mesh Properties, quotes included.
String D3DMesh::MakePropertySetName(const String& name) { return String("\"") + name + String("\" Mesh Properties"); }

Symbol D3DMesh::MakeKey(const char* text) const { return MeshKey(mNameSymbol, text); }

Symbol D3DMesh::MakeTextureKey(Symbol textureNameSymbol, const char* text) { return MeshKey(textureNameSymbol, text); }

// Ends with the lock on a set already loaded under the mesh's set name, or on a new one filled
// with defaults. If the cache refuses the new set, the lock is left as it was.
void D3DMesh::BuildPropertySet() {
    // Works on a copy, so mName keeps its extension. For box.d3dmesh the key prefix becomes "Mesh
    // box".
    String bare = mName;
    bare.RemoveExtension();
    mNameSymbol = Symbol::FromString(String("Mesh ") + bare);

    const String setName = MakePropertySetName(mName);
    ObjectCache* cache = ObjectCache::Get();
    HandleObjectInfo* info = cache ? cache->FindObjectInfo(setName) : nullptr;
    // The cache's empty info counts as not found; otherwise the new set could be stored into that
    // placeholder.
    if (info && cache->IsEmptyInfo(info))
        info = nullptr;
    Handle<PropertySet> handle;
    handle.SetObjectInfo(info);
    // A loaded set is taken as it stands: no default is written, so values changed in it earlier
    // survive.
    if (info && handle.IsLoaded() && info->GetObject()) {
        mhPropertySet = HandleLock<PropertySet>(info);
        return;
    }
    auto* made = new PropertySet();
    made->mPropertyFlags.Set(PropertySet::eMeshGenerated);
    // The name is already registered as a cache resource, so the new set goes into the existing
    // entry instead of a second one under the same name.
    if (info && info->HasFlag(HandleObjectInfo::eCacheResource)) {
        info->mFlags |= HandleObjectInfo::eLoaded;
        info->SetObject(made);
    } else if (cache) {
        info = cache->AddObject(setName, made, GetTypeDescription<PropertySet>());
        // The cache did not take the set, so it is still owned here and must be deleted before
        // leaving.
        if (cache->IsEmptyInfo(info)) {
            delete made;
            return;
        }
        // Set by hand because the object was made here rather than loaded.
        info->mFlags |= HandleObjectInfo::eLoaded;
    } else {
        // Without a cache the set's own handle supplies the info to lock, and the set is not
        // registered under setName.
        info = made->GetHandle().GetHandleObjectInfo();
    }
    mhPropertySet = HandleLock<PropertySet>(info);
    PropertySet* set = mhPropertySet.Get();
    if (!set)
        return;
    // From here on only a newly made set is filled. This key uses the mesh prefix; those in the
    // loop use each texture's own symbol.
    set->SetKeyValue(MeshKey(mNameSymbol, "Visible"), true);
    for (int32_t slot = 0; slot < kTextureSlotCount; ++slot) {
        for (const Texture& texture : mTextures[slot]) {
            // Textures with the same symbol share their keys. Writing a key again does no harm,
            // since a given key gets the same default in each slot.
            const Symbol prefix = texture.mNameSymbol;
            if (slot != eMeshTextureLightMap)
                set->SetKeyValue(MeshKey(prefix, "Texture"), Handle<K3Texture>());
            if (slot == 0 || slot == 4)
                for (const FloatKey& key : kTransformKeys)
                    set->SetKeyValue(MeshKey(prefix, key.mpWord), key.mValue);
            if (slot == 0) {
                BlendMode mode;
                // Needed because a BlendMode starts as eNormal, which would be a real choice;
                // eDefault (-1) leaves the mode to the owner.
                mode.mVal = BlendMode::eDefault;
                set->SetKeyValue(MeshKey(prefix, "Alpha Mode"), mode);
                for (const FloatKey& key : kDiffuseKeys)
                    set->SetKeyValue(MeshKey(prefix, key.mpWord), key.mValue);
                set->SetKeyValue(MeshKey(prefix, "Light Color Diffuse"), Color{1.0f, 1.0f, 1.0f, 1.0f});
                set->SetKeyValue(MeshKey(prefix, "Visible"), true);
            }
            // Bump Scale is the only float key these two slots get, starting at 1.
            if (slot == 2 || slot == 5)
                set->SetKeyValue(MeshKey(prefix, "Bump Scale"), 1.0f);
        }
    }
}

// ---- Description ----

namespace {

constexpr uint32_t kMemberBitFlags = 0x40000;
constexpr uint32_t kTypeHasGpuData = 0x200000;

struct NamedFlag {
    const char* mpName;
    uint32_t mValue;
};
constexpr NamedFlag kFlagNames[] = {
    {"eHasIndexBuffer", D3DMesh::eHasIndexBuffer},
    {"eHasPosStream", D3DMesh::eHasPosStream},
    {"eHasNormStream", D3DMesh::eHasNormStream},
    {"eHasSmoothNormStream", D3DMesh::eHasSmoothNormStream},
    {"eHasBlendWeightStream", D3DMesh::eHasBlendWeightStream},
    {"eHasBlendIdxStream", D3DMesh::eHasBlendIdxStream},
    {"eHasUV1Stream", D3DMesh::eHasUV1Stream},
    {"eHasUV2Stream", D3DMesh::eHasUV2Stream},
    {"eHasUV3Stream", D3DMesh::eHasUV3Stream},
    {"eHasUV4Stream", D3DMesh::eHasUV4Stream},
    {"eHasTangentStream", D3DMesh::eHasTangentStream},
    {"eHasColorStream", D3DMesh::eHasColorStream},
    {"eHasVertexAnimation", D3DMesh::eHasVertexAnimation},
    {"eHasTriangleSetSkinning", D3DMesh::eHasTriangleSetSkinning},
    {"eTriangleSetsFixedUp", D3DMesh::eTriangleSetsFixedUp},
    {"eHasZeroVertexAlpha", D3DMesh::eHasZeroVertexAlpha},
    {"eIsManualSort", D3DMesh::eIsManualSort},
    {"eHasInterleavedStream", D3DMesh::eHasInterleavedStream},
    {"eHasSoftwareSkinningStream", D3DMesh::eHasSoftwareSkinningStream},
    {"eDeformable", D3DMesh::eDeformable},
    {"eToonRendering", D3DMesh::eToonRendering},
};
// Derived from the table, so a new row also enlarges the array of enum descriptions built from it.
constexpr size_t kFlagCount = sizeof(kFlagNames) / sizeof(kFlagNames[0]);

// Installed for both lock and unlock: it reports success and leaves the mesh untouched.
int32_t LockNothing(void*, TypeDescription*, MemberDescription*, void*) { return eOpDone; }

// Main memory: the mesh, its records and buffer objects, and the software-skinning vertices; video
// memory: what the index buffer and the other stream buffers hold on the device. Both are recorded
// only when there is video memory.
int32_t SetMeshObjectInfo(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto& mesh = *static_cast<D3DMesh*>(object);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    if (!info)
        return eOpDone;
    uint64_t video = 0;
    // Counts the mesh and the elements of these two arrays by their own size. Memory that the
    // elements own, and the other arrays, are not included.
    uint64_t main = sizeof(D3DMesh) + uint64_t(mesh.mTriangleSets.GetSize()) * sizeof(D3DMeshTriangleSet) +
                    uint64_t(mesh.mVertexAnimations.GetSize()) * sizeof(D3DMeshVertexAnimation);
    if (K3IndexBuffer* indices = mesh.GetIndexBuffer()) {
        // Going through uint32_t first keeps a signed size with its top bit set from being
        // sign-extended: 0x80000000 adds 2147483648, not a number near 2^64.
        video += uint64_t(uint32_t(indices->GetVideoMemorySize()));
        main += sizeof(K3IndexBuffer);
    }
    for (int32_t slot = 0; slot < D3DMesh::kSlotCount; ++slot) {
        K3VertexBuffer* buffer = mesh.GetVertexBuffer(slot);
        if (!buffer)
            continue;
        main += sizeof(K3VertexBuffer);
        // These vertices count as main memory by count times stride: 1000 vertices of 32 bytes add
        // 32000. Their buffer's video size is left out.
        if (slot == D3DMesh::kSlotSoftwareSkinning)
            main += uint64_t(uint32_t(buffer->GetNumVerts())) * uint64_t(uint32_t(buffer->GetVertSize()));
        else
            video += uint64_t(uint32_t(buffer->GetVideoMemorySize()));
    }
    // Without video memory the info keeps whatever usage it had before. The 64-bit sums are capped
    // at UINT32_MAX when stored, so a total of 5 GiB reads 4294967295 instead of wrapping to 1
    // GiB.
    if (video != 0) {
        info->SetVideoMemoryUsage(uint32_t(video > UINT32_MAX ? UINT32_MAX : video));
        info->SetMemoryUsage(uint32_t(main > UINT32_MAX ? UINT32_MAX : main));
    }
    return eOpDone;
}

// eMetaOpReportHandles: every texture handle set in the eleven lists is asked to preload at the given time.
int32_t PreloadMeshTextures(void* object, TypeDescription*, MemberDescription*, void* userData) {
    const auto& mesh = *static_cast<const D3DMesh*>(object);
    // Stays 0 when no time is passed. The bytes are copied because userData is untyped and need
    // not be aligned for a float.
    float time = 0.0f;
    if (userData)
        memcpy(&time, userData, sizeof(time));
    for (int32_t slot = 0; slot < D3DMesh::kTextureSlotCount; ++slot)
        for (const D3DMeshTexture& texture : mesh.mTextures[slot])
            if (HandleObjectInfo* info = texture.mName.GetHandleObjectInfo())
                info->PreloadAsync(time);
    return eOpDone;
}

} // namespace

// The first call fills the description and later calls return the same object. The members, flag
// names and operation nodes are static too, because the description refers to them after this
// function returns.
TypeDescription* GetD3DMeshDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<D3DMesh> builder(sDescription, kTypeHasGpuData);
    builder.SetExtension("d3dmesh");
    // One element for each member registered below, 23 in all. Registering another means enlarging
    // this array, or m[i++] runs past its end.
    static MemberDescription m[23];
    static EnumDescription sFlagNames[kFlagCount];
    int i = 0;
    QV_META_MEMBER(builder, m[i++], D3DMesh, mName);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mVersion);
    // The returned reference is kept so that the flag names can be attached to this member.
    MemberDescription& flags = QV_META_MEMBER(builder, m[i++], D3DMesh, mFlags, kMemberBitFlags);
    for (size_t f = 0; f < kFlagCount; ++f)
        flags.AddEnumValue(sFlagNames[f], kFlagNames[f].mpName, int32_t(kFlagNames[f].mValue));
    QV_META_MEMBER(builder, m[i++], D3DMesh, mBoundingBox);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mBoundingSphere);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mTriangleSets);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mVertexAnimations);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mBonePalettes);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mSkinningData);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mBoneData);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mTriangleStripState);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mAnimatedVertexCount);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mTextures);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mToonOutlineSize);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mToonMaxZConstOutlineSize);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mToonMinZConstOutlineSize);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mDiffuseScale);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mLightMapScale);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mShadowMapScale);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mDetailScale);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mToolAnimatedVertexEntries);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mToolAnimatedVertexGroupEntries);
    QV_META_MEMBER(builder, m[i++], D3DMesh, mToolProps, kMemberNoSizeBlock);
    // Each operation needs a node of its own, even lock and unlock, which share one handler.
    static OperationNode sSerialize, sSetInfo, sLock, sUnlock, sPreload;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &D3DMesh::MetaSerialize)
        .InstallOperation(sSetInfo, eMetaOpSetHandleObjectInfo, &SetMeshObjectInfo)
        .InstallOperation(sLock, eMetaOpLock, &LockNothing)
        .InstallOperation(sUnlock, eMetaOpUnlock, &LockNothing)
        .InstallOperation(sPreload, eMetaOpReportHandles, &PreloadMeshTextures);
    return builder.Get();
}
