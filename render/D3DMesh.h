#pragma once
// The mesh resource ("d3dmesh"): triangle sets with their texture references, bone palettes and
// skinning tables, vertex-animation records, and the GPU index buffer and up to thirteen vertex
// buffers (one per stream slot). A file is a MetaStream whose body is the described members in
// file order, then the buffer section: the index buffer when eHasIndexBuffer is set, then each
// stream slot whose flag is set, in slot order, each as its members followed by its data.
//
// Ownership: the mesh owns its buffers and deletes them. The two vertex samples (base positions
// and normals of the animated vertices) are shared by copies. A copy takes no buffers and no
// destruction callbacks. Main thread only, GL context current while reading.
#include "core/BoundingBox.h"
#include "core/Callbacks/CallbackList.h"
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/SArray.h"
#include "core/Sphere.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector2.h"
#include "meta/PropertySet.h"
#include "meta/RegisteredTypes.h"
#include "render/D3DMeshSkinning.h"
#include "render/D3DMeshTexture.h"
#include "render/D3DMeshTriangleSet.h"
#include "meta/resource/HandleLock.h"
#include "meta/resource/ToolProps.h"

#include <cstdint>
#include <utility>
#include <vector>

class K3IndexBuffer;
class K3VertexBuffer;
class MemberDescription;
class MetaStream;

// Base positions or normals of a mesh's animated vertices, shared by the mesh and its copies.
struct D3DMeshVertexSamples : PtrCounted {
    explicit D3DMeshVertexSamples(std::vector<float> values) : mValues(std::move(values)) {}

    std::vector<float> mValues;
};

class D3DMesh {
public:
    using TriangleSet = D3DMeshTriangleSet;
    using Texture = D3DMeshTexture;
    using VertexAnimation = D3DMeshVertexAnimation;
    using PaletteEntry = D3DMeshPaletteEntry;
    using SkinningEntry = D3DMeshSkinningEntry;
    using BoneEntry = D3DMeshBoneEntry;
    using AnimatedVertexEntry = D3DMeshAnimatedVertexEntry;
    using AnimatedVertexGroupEntry = D3DMeshAnimatedVertexGroupEntry;

    static constexpr int32_t kTextureSlotCount = eMeshTextureSlotCount;
    static constexpr int32_t kFileVersion = 5;

    // Bits of mFlags.
    enum : uint32_t {
        eHasIndexBuffer = 0x1,
        eHasPosStream = 0x2,
        eHasNormStream = 0x4,
        eHasSmoothNormStream = 0x8,
        eHasBlendWeightStream = 0x10,
        eHasBlendIdxStream = 0x20,
        eHasUV1Stream = 0x40,
        eHasUV2Stream = 0x80,
        eHasUV3Stream = 0x100,
        eHasUV4Stream = 0x200,
        eHasTangentStream = 0x400,
        eHasColorStream = 0x800,
        eHasVertexAnimation = 0x10000,
        eHasTriangleSetSkinning = 0x20000,
        eTriangleSetsFixedUp = 0x40000,
        eHasZeroVertexAlpha = 0x80000,
        eIsManualSort = 0x100000,
        eHasInterleavedStream = 0x200000,
        eHasSoftwareSkinningStream = 0x400000,
        eDeformable = 0x800000,
        eToonRendering = 0x1000000,
        // The bits a write recomputes from the buffers held.
        kBufferFlags = 0xFFF | eHasInterleavedStream | eHasSoftwareSkinningStream,
    };

    // Stream slots, in the order of the buffer section.
    enum StreamSlot : int32_t {
        kSlotPosition,
        kSlotNormal,
        kSlotBlendWeight,
        kSlotBlendIndex,
        kSlotUV1,
        kSlotUV2,
        kSlotUV3,
        kSlotUV4,
        kSlotTangent,
        kSlotColor,
        kSlotSmoothNormal,
        kSlotInterleaved,
        kSlotSoftwareSkinning,
        kSlotCount,
    };
    struct SlotInfo {
        uint32_t mFlag;
        int32_t mStreamKind;    // stored into the buffer's mType on reading; -1 keeps the stored one
        int32_t mComponentKind; // declared after reading; -1 keeps the stored table
        int32_t mComponentCount;
        int32_t mComponentType;
    };
    static const SlotInfo& GetSlotInfo(int32_t slot);

    D3DMesh();
    D3DMesh(const D3DMesh& other);
    D3DMesh& operator=(const D3DMesh&) = delete;
    // Releases the device data (ReleaseDeviceData), then frees the rest.
    ~D3DMesh();

    // Calls the release callbacks with the mesh and its description and removes them, then deletes
    // the index buffer and every stream buffer. The members and samples stay.
    void ReleaseDeviceData();

    K3IndexBuffer* GetIndexBuffer() const { return mpIndexBuffer; }
    K3VertexBuffer* GetVertexBuffer(int32_t slot) const { return mpVertexBuffers[slot]; }
    // Takes ownership; a buffer it replaces is deleted (null removes).
    void SetIndexBuffer(K3IndexBuffer* buffer);
    void SetVertexBuffer(int32_t slot, K3VertexBuffer* buffer);
    float GetLowestCoordinate() const { return mLowestCoordinate; }
    float GetHighestCoordinate() const { return mHighestCoordinate; }
    Symbol GetNameSymbol() const { return mNameSymbol; }
    const HandleLock<PropertySet>& GetPropertySet() const { return mhPropertySet; }
    // Called with the mesh (D3DMesh&) when its device data is released or the mesh destroyed.
    CallbackList& GetReleaseCallbacks() { return mReleaseCallbacks; }
    CallbackList& GetDestructionCallbacks() { return mReleaseCallbacks; }

    // The buffer that supplies a vertex stream kind: the interleaved buffer when its component of
    // that kind has a type, else the software-skinning buffer by the same test, else the kind's own
    // stream buffer when it holds that component. Null for kind 6, kinds outside 0..11 and streams
    // the mesh lacks.
    K3VertexBuffer* GetStream(int32_t kind) const;
    bool HasStream(int32_t kind) const { return GetStream(kind) != nullptr; }
    // The stream slot of a vertex stream kind's own buffer; -1 for kind 6 and kinds outside 0..11.
    static int32_t GetSlotOfStreamKind(int32_t kind);
    // Vertices of the interleaved buffer, else of the position buffer, else 0.
    int32_t GetVertexCount() const;
    // The mean over the colour buffer's vertices of their fourth byte / 255; 0 without a colour
    // buffer that locks.
    float GetAverageVertexAlpha() const;
    // The first vertex animation of that name, or null.
    const VertexAnimation* FindVertexAnimation(Symbol name) const;
    Sphere GetBoundingSphere() const { return mBoundingSphere; }
    // Bones a palette may hold: 28 for palette index 7, 22 for any other (three vectors a bone in
    // the effect parameter table).
    static int32_t GetMaxBonesPerPalette(int32_t paletteIndex) { return paletteIndex == 7 ? 28 : 22; }
    // Base positions / normals of the first mAnimatedVertexCount vertices (3 floats each); shared
    // by copies; null when the mesh has none.
    const std::vector<float>* GetPositionSamples() const {
        return mpPositionSamples ? &mpPositionSamples->mValues : nullptr;
    }
    const std::vector<float>* GetNormalSamples() const { return mpNormalSamples ? &mpNormalSamples->mValues : nullptr; }

    // Sets the name symbol and locks the property set `"<mName>" Mesh Properties`. A set the cache
    // already holds loaded is kept as it is (overrides survive a reread); otherwise one is made and
    // cached with the mesh's "Visible" key and the material keys of every texture reference.
    void BuildPropertySet();
    // The property-set name of a mesh named `name`.
    static String MakePropertySetName(const String& name);
    // Keys of the material property set: `<mesh name symbol> - <text>` (the name symbol is
    // "Mesh <mName without extension>", set on reading) and `<texture name symbol> - <text>`.
    Symbol MakeKey(const char* text) const;
    static Symbol MakeTextureKey(Symbol textureNameSymbol, const char* text);

    // eMetaOpSerialize. Writing recomputes the version and buffer bits; reading checks every count,
    // index and size against what the mesh holds. Reading again reuses the buffers the mesh still
    // holds for the streams the file has and deletes the others. Index scratch comes from the
    // temporary allocator, then from the mesh loader's scratch pages (D3DMeshDataScratch.h), all
    // given back before it returns. A failure reports one "Render" line naming the file and answers
    // 0; the mesh is then left without buffers.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    // Serialised members, in file order.
    String mName;
    int32_t mVersion = 0;
    Flags mFlags{int32_t(eIsManualSort)};
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    DCArray<TriangleSet> mTriangleSets;
    DCArray<VertexAnimation> mVertexAnimations;
    DCArray<DCArray<PaletteEntry>> mBonePalettes;
    DCArray<SkinningEntry> mSkinningData;
    DCArray<BoneEntry> mBoneData;
    int32_t mTriangleStripState = 1;
    int32_t mAnimatedVertexCount = 0;
    SArray<DCArray<Texture>, kTextureSlotCount> mTextures;
    float mToonOutlineSize = 0.0f;
    float mToonMaxZConstOutlineSize = 0.0f;
    float mToonMinZConstOutlineSize = 0.0f;
    Vector2 mDiffuseScale{1.0f, 1.0f};
    Vector2 mLightMapScale{1.0f, 1.0f};
    Vector2 mShadowMapScale{1.0f, 1.0f};
    Vector2 mDetailScale{1.0f, 1.0f};
    DCArray<AnimatedVertexEntry> mToolAnimatedVertexEntries;
    Map<Symbol, AnimatedVertexGroupEntry> mToolAnimatedVertexGroupEntries;
    ToolProps mToolProps;

private:
    friend struct D3DMeshSerializer;

    void DeleteBuffers();

    K3IndexBuffer* mpIndexBuffer = nullptr;
    K3VertexBuffer* mpVertexBuffers[kSlotCount] = {};
    Ptr<D3DMeshVertexSamples> mpPositionSamples;
    Ptr<D3DMeshVertexSamples> mpNormalSamples;
    Symbol mNameSymbol;
    float mLowestCoordinate = 0.0f;
    float mHighestCoordinate = 0.0f;
    HandleLock<PropertySet> mhPropertySet;
    CallbackList mReleaseCallbacks;
};

// Equality of two texture lists (the description's equivalence of the eleven lists): same length,
// same handle, flags, bounds and ratio in order.
bool operator==(const DCArray<D3DMeshTexture>& a, const DCArray<D3DMeshTexture>& b);

// The description the render folder gives "D3DMesh" (SetExternalTypeGetter): extension "d3dmesh",
// the members in file order and the mesh operations.
TypeDescription* GetD3DMeshDescription();
