#pragma once
// The mesh module (template "module_renderable.prop"): draws an agent's meshes. It follows the
// agent's keys "D3D Mesh" (one mesh: the base instance) and "D3D Mesh List" (one instance per
// non-empty handle), builds a MeshInstance from each mesh (bounds, flags, property-set locks, one
// record per triangle set and per vertex animation), sits in its scene's render-object list and
// hangs on the agent's node under the empty name. Main thread only.
//
// Ownership: a mesh instance holds its mesh handle, locks on its two property sets and its arrays;
// the vertex buffers it points at (skinning target, static outline) belong to the render object,
// which deletes them when the instance is rebuilt or the object dies. Copies share those pointers.
#include "core/BoundingBox.h"
#include "core/Color.h"
#include "core/DCArray.h"
#include "core/ListNode.h"
#include "core/Map.h"
#include "core/Sphere.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "meta/PropertySet.h"
#include "meta/TypeName.h"
#include "render/K3EffectMeshInterfaces.h"
#include "render/K3RenderStateBlock.h"
#include "render/LightGroupInstance.h"
#include "render/RenderValueTypes.h"
#include "render/SoftwareSkinning.h"
#include "resource/Handle.h"
#include "resource/HandleLock.h"
#include "scene/Node.h"
#include "scene/SceneRenderInterfaces.h"

#include <cstddef>
#include <cstdint>

class Agent;
class AnimationValueInterfaceBase;
class D3DMesh;
class K3EffectBinary;
class K3VertexBuffer;
class Scene;

// Per-draw state of one triangle set, filled by the drawing code: the pre-depth effect in the first
// and third handle, the set's own effect in the second and fourth, the effect feature bits, the
// three parameter blocks and the render states. A copy shares the handles' records.
struct RenderObjectMeshTriangleSetInstance {
    Handle<K3EffectBinary> mhEffects[4];
    int32_t mEffectFeatures = 0;
    K3EffectTexturesInterface mTexturesParams;
    K3EffectMaterialInterface mMaterialParams;
    K3EffectLightsInterface mLightsParams;
    K3RenderStateBlock mRenderStates; // a copy of the device's default block
    int32_t mDrawOrder = -1;
    int32_t mBatchIndex = -1;
    int32_t mLightMask = 31;
};

// The values that animate one vertex animation of the mesh (either may be null). The record owns
// them: ownership moves with a move, a copy is always empty, destruction deletes both.
class RenderObjectMeshVertexAnimationInstance {
public:
    RenderObjectMeshVertexAnimationInstance() = default;
    RenderObjectMeshVertexAnimationInstance(const RenderObjectMeshVertexAnimationInstance&) {}
    RenderObjectMeshVertexAnimationInstance(RenderObjectMeshVertexAnimationInstance&& other) noexcept;
    // Copy assignment empties the target (deleting what it held); move assignment takes over.
    RenderObjectMeshVertexAnimationInstance& operator=(const RenderObjectMeshVertexAnimationInstance& other);
    RenderObjectMeshVertexAnimationInstance& operator=(RenderObjectMeshVertexAnimationInstance&& other) noexcept;
    ~RenderObjectMeshVertexAnimationInstance() { Reset(); }

    // Deletes both values; the record is empty afterwards.
    void Reset();

    AnimationValueInterfaceBase* mpPositionValue = nullptr;
    AnimationValueInterfaceBase* mpNormalValue = nullptr;
};

// One mesh drawn by the render object. The defaulted copy follows the record rules: the mesh
// handle and the build handle share their records (+1), the property-set locks lock again (+1),
// every array gets its own storage of the source's capacity, vertex-animation records copy empty,
// buffer pointers are shared.
struct RenderObjectMeshInstance {
    static constexpr int32_t kBuildArrayCount = 10;

    RenderObjectMeshInstance() = default;
    RenderObjectMeshInstance(const RenderObjectMeshInstance&) = default;
    RenderObjectMeshInstance(RenderObjectMeshInstance&&) = default;
    RenderObjectMeshInstance& operator=(const RenderObjectMeshInstance&) = default;
    RenderObjectMeshInstance& operator=(RenderObjectMeshInstance&&) = default;
    ~RenderObjectMeshInstance() = default;

    Sphere mBoundingSphere;
    BoundingBox mBoundingBox;
    Handle<D3DMesh> mhD3DMesh;
    HandleLock<PropertySet> mhSceneProperties; // the scene's set among the agent's runtime parents
    HandleLock<PropertySet> mhMeshProperties;  // the mesh's set; a parent of mhSceneProperties
    DCArray<int> mBoneMap;                     // mesh bone -> skeleton node
    DCArray<int> mBuildArrays[kBuildArrayCount]; // per-mesh tables of the drawing code
    DCArray<RenderObjectMeshTriangleSetInstance> mTriangleSets;
    DCArray<RenderObjectMeshVertexAnimationInstance> mVertexAnimationInstances;
    DCArray<DCArray<int>> mBuildTable;
    DCArray<int> mBoneTransformMap; // palette entry -> entry of the current bone transforms
    HandleBase mhBuildResource;
    K3VertexBuffer* mpSkinnedVertexBuffer = nullptr; // software-skinning target (render object's)
    int64_t mLastSkinningFrame = -1;
    K3VertexBuffer* mpOutlineVertexBuffer = nullptr; // static-mesh outline buffer (render object's)
    bool mbBuildPending = true;
    bool mbPositionsAnimated = false;
    bool mbNormalsAnimated = false;
    bool mbDeformable = false;
    bool mbTriangleSetSkinning = false;
    bool mbBuilt = false;
    bool mbVisible = true;
};

class RenderObject_Mesh final : public ListNode<RenderObject_Mesh, 0>,
                                public NodeListener,
                                public RenderObjectInterface {
public:
    using MeshInstance = RenderObjectMeshInstance;
    using TriangleSetInstance = RenderObjectMeshTriangleSetInstance;
    using VertexAnimationInstance = RenderObjectMeshVertexAnimationInstance;

    // The module set-up: for an agent with a node whose set derives from the template, a render
    // object hung on the node under the empty name; nothing otherwise (or when one is there).
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);
    // The render object on the node of the agent, or null (never creates one).
    static RenderObject_Mesh* FindForAgent(Agent* agent);

    explicit RenderObject_Mesh(Scene* scene);
    RenderObject_Mesh(const RenderObject_Mesh&) = delete;
    RenderObject_Mesh& operator=(const RenderObject_Mesh&) = delete;
    // Leaves the scene's list, removes the key callbacks bound to it and deletes the buffers its
    // mesh instances point at.
    ~RenderObject_Mesh() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Keeps the agent, joins the scene's render-object list, listens to the agent's node, binds the
    // keys "D3D Mesh" and "D3D Mesh List" and applies their current values.
    void SetAgent(Agent* agent) override;

    Agent* GetAgent() const { return mpAgent; }
    MeshInstance& GetBaseMeshInstance() { return mBaseMeshInstance; }
    DCArray<MeshInstance>& GetMeshInstances() { return mMeshInstanceList; }

    // Key callbacks: rebuild the base instance, respectively the instance list (one per non-empty
    // handle, in list order).
    void SetMesh(Handle<D3DMesh> mesh);
    void SetMeshList(DCArray<Handle<D3DMesh>>& meshes);

    // Fills the instance from its mesh: bounds, flags, property-set locks (the mesh's set becomes a
    // parent of the scene set), the visibility key "<mesh name> - Visible" in the scene set, one
    // triangle-set record per triangle set, one empty record per vertex animation. False, the
    // instance left unbuilt, when the handle gives no mesh.
    bool BuildMeshInstance(MeshInstance& instance, const Handle<D3DMesh>& mesh);
    // Empties the instance, deleting the buffers it points at.
    void ReleaseMeshInstance(MeshInstance& instance);

    // Software skinning of a skinned instance for this frame (RenderObject_Mesh_Skinning.cpp).
    bool UpdateSoftwareSkinning(MeshInstance& instance, const Transform* boneTransforms, int32_t transformCount);
    float UpdateToonOutlineSize(MeshInstance& instance);
    void UpdateStaticOutlineVertices(MeshInstance& instance);
    // out[0] = 1 / outline scale, out[1] = outline centre, when the outline is compressed.
    void SetOutlineDecompression(float out[2]);

    // Described members, in description order.
    MeshInstance mBaseMeshInstance;
    DCArray<MeshInstance> mMeshInstanceList;
    bool mbDraw = true;
    bool mbCameraFacing = false;
    CameraFacingTypes mCamFacingType;
    bool mbZTest = true;
    bool mbZWrite = true;
    bool mbZWriteAlpha = false;
    bool mbZ3DAlpha = false;
    ZTestFunction mZFunc;
    bool mbColorWrite = true;
    bool mbCulling = true;
    bool mbShowNormals = false;
    bool mbShowTangents = false;
    bool mbShowBounds = false;
    float mObjectScale = 1.0f;
    Vector3 mAxisScale{1.0f, 1.0f, 1.0f};
    Symbol mSharedSkeletonAgentName;
    bool mbPreparedToDraw = false;
    bool mbCastShadows = true;
    bool mbReceiveShadowsNew = true;
    bool mbCast2DShadows = false;
    float mRecShadowsIntensity = 1.0f;
    bool mbConstantAlpha = false;
    float mAlphaStreamValue = 1.0f;
    float mAlphaMultiply = 1.0f;
    bool mbForceAsAlpha = false;
    bool mbHasGlow = false;
    bool mbHasAlpha = false;
    float mSpecularFresnel = 0.0f;
    bool mbFXColorActive = false;
    Color mConstantEmission{0.0f, 0.0f, 0.0f, 0.0f};
    Color mDiffuseColor{1.0f, 1.0f, 1.0f, 1.0f};
    DCArray<LightGroupInstance> mLightGroupInstances;
    Map<Symbol, Symbol> mLightGroups;

    // Skinning state.
    SkinOutlineState mOutline;
    float mLastOutlineSize = 0.0f;
    Vector3 mOutlineChange[3];
    // The agent skeleton's nodes as skinning sees them, filled by the skeleton's owner; a node index
    // outside gives the identity.
    DCArray<SkinNodeRecord> mSkeletonNodes;
};

QV_TYPE_NAME(RenderObjectInterface, "RenderObjectInterface");
QV_TYPE_NAME(RenderObject_Mesh, "RenderObject_Mesh");
QV_TYPE_NAME(RenderObjectMeshInstance, "RenderObject_Mesh::MeshInstance");
QV_TYPE_NAME(RenderObjectMeshTriangleSetInstance, "RenderObject_Mesh::TriangleSetInstance");
QV_TYPE_NAME(RenderObjectMeshVertexAnimationInstance, "RenderObject_Mesh::VertexAnimationInstance");
QV_DECLARE_TYPE_DESCRIPTION(RenderObjectInterface);
QV_DECLARE_TYPE_DESCRIPTION(RenderObject_Mesh);
QV_DECLARE_TYPE_DESCRIPTION(RenderObjectMeshInstance);
QV_DECLARE_TYPE_DESCRIPTION(RenderObjectMeshTriangleSetInstance);
QV_DECLARE_TYPE_DESCRIPTION(RenderObjectMeshVertexAnimationInstance);
