#pragma once
// The mesh module (template "module_renderable.prop"): makes an agent visible as one or more meshes.
// It follows the agent's keys (one callback per key, registered by SetAgent), keeps a copy of every
// value and ORs dirty bits that tell the drawing which parameters to rebuild. PrepareToRender builds
// lazily what the keys ask for: a mesh instance per mesh ("D3D Mesh" is the base instance, "D3D Mesh
// List" the list), the texture instances shared by all meshes, the light-group instances and the
// bounds. It sits in its scene's render-object list and hangs on the agent's node under the empty
// name. Main thread only.
//
// Invariants: the base instance is always visited before the list; callbacks bound to the object,
// its texture instances or its mesh instances are taken off the agent's set before any of them is
// freed; the texture-instance arrays and the mesh list never grow while callbacks hold addresses
// in them (they are emptied and rebuilt whole).
#include "core/BoundingBox.h"
#include "core/Color.h"
#include "core/ContainersFwd.h"
#include "core/DCArray.h"
#include "core/ListNode.h"
#include "core/Map.h"
#include "core/Sphere.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "meta/TypeName.h"
#include "render/LightGroupInstance.h"
#include "render/RenderObject_MeshRecords.h"
#include "render/RenderValueTypes.h"
#include "render/SoftwareSkinning.h"
#include "scene/Node.h"
#include "scene/SceneRenderInterfaces.h"

#include <cstddef>
#include <cstdint>

class Agent;
class AnimationValueInterfaceBase;
class Camera;
class D3DMesh;
class D3DMeshTriangleSet;
class K3Effect;
class K3RenderInst;
class LightGroup;
class Skeleton;
class SkeletonInstance;
struct Matrix4;
class D3DMeshTexture;
class K3Texture;
class PlaybackController;
class Scene;

class RenderObject_Mesh final : public ListNode<RenderObject_Mesh, 0>,
                                public NodeListener,
                                public RenderObjectInterface {
public:
    using MeshInstance = RenderObjectMeshInstance;
    using TextureInstance = RenderObjectMeshTextureInstance;
    using TriangleSetInstance = RenderObjectMeshTriangleSetInstance;
    using VertexAnimationInstance = RenderObjectMeshVertexAnimationInstance;
    using TextureAnimatedValues = RenderObjectMeshTextureAnimatedValues;

    static constexpr int32_t kTextureKindCount = MeshInstance::kTextureKindCount;
    // Bits of mChangeMask (the interface's "mRenderDirty"), and of each triangle set's mDirtyBits.
    static constexpr uint32_t kDirtyMaterial = 1;
    static constexpr uint32_t kDirtyTextures = 2;
    static constexpr uint32_t kDirtyLights = 4;
    static constexpr uint32_t kDirtyRenderState = 8;
    static constexpr uint32_t kDirtyEffect = 16;
    static constexpr uint32_t kDirtyAll = 31;

    // The module set-up: for an agent with a node whose set derives from the template, a render
    // object hung on the node under the empty name; nothing otherwise (or when one is there).
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);
    // The render object on the node of the agent, or null (never creates one).
    static RenderObject_Mesh* FindForAgent(Agent* agent);

    explicit RenderObject_Mesh(Scene* scene);
    RenderObject_Mesh(const RenderObject_Mesh&) = delete;
    RenderObject_Mesh& operator=(const RenderObject_Mesh&) = delete;
    // Texture instances detach and go, light-group instances leave their groups, mesh instances are
    // released (base first), the object's callbacks leave the agent's set; then it leaves the scene.
    ~RenderObject_Mesh() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // ---- Render-object interface ----
    RenderObject_Mesh* AsMesh() override { return this; }
    // Keeps the agent, joins the scene's list, listens to the node and registers every key
    // (RenderObject_Mesh_Keys.cpp), applying each once.
    void SetAgent(Agent* agent) override;
    const BoundingBox* GetBounds() override { return &mBoundingBox; }
    float GetObjectScale() override { return mObjectScale; }
    Vector3 GetAxisScale() override { return mAxisScale; }
    // The node's transform went stale.
    void NodeInvalidated() override { mbNodeChanged = true; }
    // Builds what is missing (RenderObject_Mesh_Build.cpp).
    void PrepareToRender() override;
    // Turns every visible triangle set into render instances in the context's lists
    // (RenderObject_Mesh_Draw.cpp).
    void Render(RenderContext& context) override;
    bool UpdateExtents() override;

    // ---- Queries (each runs PrepareToRender first where it looks at texture instances) ----
    Agent* GetAgent() const { return mpAgent; }
    MeshInstance& GetBaseMeshInstance() { return mBaseMeshInstance; }
    DCArray<MeshInstance>& GetMeshInstances() { return mMeshInstanceList; }
    Sphere GetBoundingSphere() const { return mBoundingSphere; }
    // First diffuse instance of that resource name (with extension), or null.
    TextureInstance* FindTextureInstanceByName(const Symbol& name);
    TextureInstance* FindTextureInstanceByTexture(const Handle<K3Texture>& texture);
    int32_t GetTextureInstanceCount();
    // The caller keeps the index in range.
    TextureInstance* GetTextureInstance(int32_t index);
    TextureInstance* GetLightMapTextureInstance(int32_t index);
    // The vertex-count-weighted mean of the loaded meshes' average vertex alpha; 0 without one.
    float GetAverageVertexAlpha();
    void AdjustAlphaBuffer(const Vector3&) {}
    void CopyLightGroups(Map<Symbol, Symbol>& destination) const { destination = mLightGroups; }
    Handle<D3DMesh> GetMeshHandle() const { return mBaseMeshInstance.mhD3DMesh; }
    // The mesh set to none and back, which rebuilds the mesh instances (after the skeleton's rest
    // data changed).
    void ReloadMesh() {
        const Handle<D3DMesh> mesh = GetMeshHandle();
        SetMesh(Handle<D3DMesh>());
        SetMesh(mesh);
    }
    // The "force as alpha" switch of the agent's keys.
    bool IsForcedAsAlpha() const { return mbForceAsAlpha; }
    // Every triangle set of every mesh instance takes the object's dirty bits (and the lights bit
    // when its light-group instance saw changed lights).
    void PropagateDirtyBits();
    void AddDirtyBits(uint32_t bits) { mChangeMask |= bits; }
    uint32_t GetDirtyBits() const { return mChangeMask; }

    // ---- Building (RenderObject_Mesh_Build.cpp) ----
    // Makes the instance's vertex arrays over the mesh's device data; false when it has none.
    bool CreateVertexArrays(MeshInstance& instance, D3DMesh& mesh);

    // ---- Animated values (RenderObject_Mesh_Animation.cpp) ----
    bool AddTextureAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    bool AddVertexAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    void ApplyTextureAnimation();
    void RemoveAnimatedValues(PlaybackController* controller);

    // ---- CPU deformation (RenderObject_Mesh_Skinning.cpp) ----
    // Skins the instance for this frame; boneTransforms holds one record per skeleton node.
    bool UpdateSoftwareSkinning(MeshInstance& instance, const Transform* boneTransforms, int32_t transformCount);
    float UpdateToonOutlineSize(MeshInstance& instance);
    void UpdateStaticOutlineVertices(MeshInstance& instance);
    // out[0] = 1 / compressed position scale, out[1] = offset, when the positions are compressed.
    void SetOutlineDecompression(float out[2]);
    // The outline's recorded camera changes (three vectors kept in mToonOutlineCache after its size).
    Vector3 GetToonOutlineChange(int32_t index) const;
    void SetToonOutlineChange(int32_t index, const Vector3& change);

    // ---- Drawing (RenderObject_Mesh_Draw.cpp: the object and its meshes; RenderObject_Mesh_Batches.cpp:
    // one triangle set per batch) ----
    // What one Render hands its meshes and batches; valid until Render returns. The bone arrays
    // hold one entry per skeleton node and, at index mBoneCount, the identity: the bone of a joint
    // the skeleton lacks.
    struct DrawFrame {
        RenderContext* mpContext = nullptr;
        Camera* mpCamera = nullptr;
        float mPlanes[6][4] = {}; // object-space frustum planes: normal x, y, z, distance
        const K3RenderInst* mpTemplate = nullptr;
        SkeletonInstance* mpSkeleton = nullptr;
        const Transform* mpBoneRecords = nullptr;
        const Matrix4* mpBoneMatrices = nullptr;
        int32_t mBoneCount = 0;
    };
    void DrawMeshInstance(MeshInstance& instance, const DrawFrame& frame, float depth);
    // "eRSAlphaRef" of an alpha reference: 255 from 1 on, else trunc(reference x 255) saturated to
    // 0..255; NaN gives 0.
    static uint32_t AlphaRefToByte(float reference);

    // ---- Lights (RenderObject_Mesh_Lights.cpp) ----
    // The instance's group; an unbound instance is bound to its scene's group of its name (never
    // created), or stays unbound when there is none. Null without a group.
    LightGroup* GetLightGroup(LightGroupInstance& instance);
    // Refills the instance from its group's ranked lights: up to four main slots with weights, the
    // rest as harmonic entries; records of lights that stay keep their countdown and class, new ones
    // count down from 2 s. True when a baked light left the instance or its baked lights changed
    // since the last gather (the CPU vertex lighting is then stale).
    bool GatherLights(LightGroupInstance& instance, Camera* camera, bool deformable);
    // Counts down the records of lights without colour correction; true when one became baked.
    static bool FadeLights(LightGroupInstance& instance, float step);
    // The baked lights of every triangle set with a light-group instance into the instance's lit
    // colour buffer (made on first use); streams the kernels cannot read leave it alone.
    void RelightMeshInstance(MeshInstance& instance);
    // The last CPU vertex lighting found baked lights: batches draw through the lit colours.
    bool mbSoftwareLit = false;

    // ---- Values the effects, shadows and tests read ----
    DCArray<LightGroupInstance> mLightGroupInstances;
    int32_t mEffectQuality = 2;
    Sphere mBoundingSphere;
    BoundingBox mBoundingBox;
    bool mbDraw = true;
    bool mbZWrite = true;
    ZTestFunction mZFunc;
    float mObjectScale = 1.0f;
    Vector3 mAxisScale{1.0f, 1.0f, 1.0f};
    bool mbScaledUp = false;
    float mSortedAlphaRef = 0.0f;
    Color mConstantEmission{0.0f, 0.0f, 0.0f, 1.0f}; // alpha holds "Render Color Correction"
    Color mDiffuseColor{1.0f, 1.0f, 1.0f, 1.0f};
    Map<Symbol, Symbol> mLightGroups; // texture name -> light group name
    bool mbCastShadows = false;
    float mRecShadowsIntensity = 1.0f;
    Color mFogColor{1.0f, 1.0f, 1.0f, 1.0f};
    bool mbFXColorActive = false;
    float mAlphaStreamValue = -1.0f; // negative: no constant alpha
    bool mbConstantAlpha = false;
    float mSpecularFresnel = 0.0f;
    float mAmbientOcclusion = 0.0f;
    float mAmbientOcclusionLightmap = 0.0f;
    float mAmbientOcclusionFalloff = 0.0f;
    bool mbPreparedToDraw = false;
    float mLightFade = 0.0f;
    bool mbPositionsCompressed = false;
    float mCompressedPositionOffset = 0.0f;
    float mCompressedPositionScale = 1.0f;
    float mToonOutlineScale = 0.0f;
    // The outline size of the last rebuild, then three recorded camera changes (x, y, z each).
    float mToonOutlineCache[10] = {};
    // The driving skeleton's nodes as skinning sees them, filled by the skeleton's owner; a node
    // index outside gives the identity.
    DCArray<SkinNodeRecord> mSkeletonNodes;

private:
    // Only the object's own files (RenderObject_Mesh*.cpp) reach below this line.
    friend struct TypeDescriptionGetter<RenderObject_Mesh>;
    struct BatchValues;

    // eMetaOpReportHandles: each mesh handle is asked to preload at the given time.
    static int32_t MetaPreloadMeshes(void* object, TypeDescription*, MemberDescription*, void* userData);

    // The bits of a render context's pass as the mesh reads them; the alpha pre-pass collects under
    // the further list's bit.
    static constexpr int32_t kPassBitDepthOnly = 1 << RenderInstanceLists::eListDepthOnly;
    static constexpr int32_t kPassBitOpaque = 1 << RenderInstanceLists::eListOpaque;
    static constexpr int32_t kPassBitPrepass = 1 << RenderInstanceLists::eListFurther;
    static constexpr int32_t kPassBitTransparent = 1 << RenderInstanceLists::eListTransparent;
    // Sort classes of the keys (smaller sorts first): blended batches, then depth-only ones.
    static constexpr int32_t kSortClassBlended = 1;
    static constexpr int32_t kSortClassDepthOnly = 3;
    static constexpr int32_t kRenderInstAlignment = 8;

    // ---- Keys (RenderObject_Mesh_Keys.cpp) ----
    void SetMesh(Handle<D3DMesh> mesh);
    void SetMeshList(DCArray<Handle<D3DMesh>>& meshes);
    void SetTextureOverrides(const Map<String, String>& overrides);
    void SetLightMapOverrides(const Map<String, String>& overrides);
    void SetLightingGroups(const Map<Symbol, Symbol>& groups);
    void SetForceAsAlpha(bool force);
    void SetGlobalScale(float scale);
    void SetAxisScale(const Vector3& scale);
    void SetRenderLayerKey(int32_t layer) { SetRenderLayer(layer); }
    // Values outside eZTestNever..eZTestAlways are refused with a "Render" line.
    void SetZFunc(ZTestFunction function);
    void SetCamFacingType(CameraFacingTypes type) { mCamFacingType = type; }
    void SetSharedSkeletonAgentName(const String& name) { mSharedSkeletonAgentName = Symbol::FromString(name); }
    void SetEmissionColor(const Color& color);
    void SetDiffuseColor(const Color& color);
    void SetConstantAlpha(float alpha);
    void SetColorCorrection(float value);
    void SetFogColor(const Color& color);
    template <bool RenderObject_Mesh::*Field>
    void StoreBool(bool value);
    template <bool RenderObject_Mesh::*Field, uint32_t Dirty>
    void SetChangedBool(bool value);
    template <float RenderObject_Mesh::*Field, uint32_t Dirty>
    void SetChangedFloat(float value);
    template <float RenderObject_Mesh::*Field>
    void StoreFloat(float value);
    void ApplyOverrides(const Map<String, String>& overrides, MeshTextureSlot kind);

    // ---- Building (RenderObject_Mesh_Build.cpp) ----
    void BuildMeshInstance(MeshInstance& instance, Set<void*>& built);
    void BuildTextureInstances(Set<void*>& built);
    int32_t AddTextureInstance(int32_t kind, const D3DMeshTexture& record);
    void UpdateBounds();
    void BuildLightGroupInstances();
    void TouchMeshTextures(MeshInstance& instance);
    void ReleaseMeshInstance(MeshInstance& instance);
    void ReleaseTextureInstances();
    void ReleaseLightGroupInstances();
    void UpdateScaledUp();
    // Base first, then the list.
    template <class F>
    void ForEachMeshInstance(F&& visit) {
        visit(mBaseMeshInstance);
        for (MeshInstance& instance : mMeshInstanceList)
            visit(instance);
    }

    // ---- CPU deformation (RenderObject_Mesh_Skinning.cpp) ----
    SkinOutlineState GetOutlineState() const;
    void SetOutlineState(const SkinOutlineState& state);

    // ---- Drawing the object (RenderObject_Mesh_Draw.cpp) ----
    // The bone a map entry names: the entry itself when it is a node, else the identity entry.
    int32_t ResolveBone(const DrawFrame& frame, int32_t node) const {
        return node >= 0 && node < frame.mBoneCount ? node : frame.mBoneCount;
    }
    SkeletonInstance* PoseFrameSkeleton(const Transform& world, Transform& cullTransform);
    void FillFramePlanes(DrawFrame& frame, const Transform& cullTransform);
    void FillFrameBones(DrawFrame& frame, SkeletonInstance* skeleton);
    void NoteMovementForLights(const Transform& world);
    bool UpdateFrameLights(Camera* camera);
    bool FillFrameTemplate(Camera* camera, float z, K3RenderInst& templ);
    // The shared skeleton's agent's, else the own agent's skeleton instance; null when none.
    SkeletonInstance* FindSkeletonInstance();
    // Bone maps for the skeleton unless they were made for it: a joint it lacks maps to -1, and a
    // triangle set's bone outside its palette map to -1; either gives one "Render" line per mesh.
    void BindSkeleton(MeshInstance& instance, Skeleton* skeleton);
    // Six world planes into the object space of the transform: n'.p + d' = n.(T p) + d.
    static void TransformFrustumPlanes(float planes[6][4], const Transform& transform);
    // The whole-object test against object-space planes (sphere unless scaled up, then the box).
    bool IsCulled(const float planes[6][4]) const;
    // Stamps every visible texture instance's texture as used this frame.
    void TouchTextures();
    bool HasAlphaTriangleSets();
    bool UsesAlphaPrepass();
    bool WritesAlphaDepth() const;
    // The process-wide toon outline values for this object seen by the camera.
    void SetToonOutlineScreenValues(Camera* camera);

    // ---- One batch (RenderObject_Mesh_Batches.cpp) ----
    // The texture instance a triangle set uses in a slot, or null (no reference, or one outside the
    // mesh instance's map or the object's instances).
    TextureInstance* FindSetTexture(MeshInstance& instance, const D3DMeshTriangleSet& set, MeshTextureSlot kind);
    // One batch into the context's lists; false when it was culled or its texture is hidden.
    bool DrawTriangleSet(const DrawFrame& frame, RenderContext& context, MeshInstance& instance, D3DMesh& mesh,
                         int32_t drawIndex, float depth, const D3DMeshTriangleSet& set,
                         TriangleSetInstance& setInstance);
    bool IsTriangleSetCulled(const DrawFrame& frame, const D3DMesh& mesh, const D3DMeshTriangleSet& set,
                             const BatchValues& values) const;
    void PlaceTriangleSet(const DrawFrame& frame, const D3DMeshTriangleSet& set, const TriangleSetInstance& setInstance,
                          BatchValues& values) const;
    bool ReadDiffuseValues(MeshInstance& instance, const D3DMeshTriangleSet& set, BatchValues& values);
    void DecideBlending(const RenderContext& context, const D3DMeshTriangleSet& set, BatchValues& values);
    bool AttachOwnMatrices(const DrawFrame& frame, const D3DMeshTriangleSet& set, const BatchValues& values,
                           K3RenderInst& batch);
    bool AttachGpuSkinning(const DrawFrame& frame, MeshInstance& instance, const D3DMeshTriangleSet& set,
                           const BatchValues& values, K3RenderInst& batch);
    void RefillLights(Camera* camera, MeshInstance& instance, const D3DMeshTriangleSet& set,
                      TriangleSetInstance& setInstance, const BatchValues& values);
    void RefillMaterial(Camera* camera, MeshInstance& instance, const D3DMeshTriangleSet& set,
                        TriangleSetInstance& setInstance, const BatchValues& values);
    void RefillRenderState(TriangleSetInstance& setInstance, const BatchValues& values);
    void SubmitBatch(const DrawFrame& frame, RenderContext& context, MeshInstance& instance, D3DMesh& mesh,
                     const D3DMeshTriangleSet& set, TriangleSetInstance& setInstance, const BatchValues& values,
                     K3RenderInst& batch, int32_t drawIndex, float depth);
    void ChooseEffects(MeshInstance& instance, D3DMesh& mesh, Scene* scene, const D3DMeshTriangleSet& set,
                       TriangleSetInstance& setInstance);
    void SetupGeometry(K3RenderInst& renderInst, MeshInstance& instance, D3DMesh& mesh, const D3DMeshTriangleSet& set);
    // The set's textures and UV transforms into its textures block, then its key.
    void FillBatchTextures(MeshInstance& instance, D3DMesh& mesh, const D3DMeshTriangleSet& set,
                           TriangleSetInstance& setInstance);
    // A copy in the per-frame heap; null when the heap has no memory.
    static K3RenderInst* CloneRenderInst(const K3RenderInst& renderInst, int32_t alignment);
    // The effect in that slot for the variance; null when the slot is empty or not loadable.
    static K3Effect* GetEffect(TriangleSetInstance& setInstance, int32_t slot, uint32_t variance);
    // The opaque list's sort class of a draw mode: 3 for Normal, 2 for 3 and 4, else 1.
    static int32_t OpaquePassClass(int32_t drawMode);

    // ---- Lights (RenderObject_Mesh_Lights.cpp) ----
    // Relights every mesh instance when some light-group instance holds baked lights, and keeps
    // mbSoftwareLit (the lights bit, plus the effect bit when it changes). True when relit.
    bool SoftwareVertexLighting();
    // The lit buffer of the vertex count exists (with its vertex array when the instance has one).
    bool EnsureSoftwareLitBuffer(MeshInstance& instance, int32_t vertexCount);
    // The triangle set's light-group instance through its diffuse texture; null when the set has none.
    LightGroupInstance* FindSetLightGroup(MeshInstance& instance, const D3DMeshTriangleSet& set);

    // ---- State ----
    MeshInstance mBaseMeshInstance;
    DCArray<MeshInstance> mMeshInstanceList;
    DCArray<TextureInstance> mTextureInstances[kTextureKindCount];
    bool mbAnyDeformable = false;
    bool mbAnyTriangleSetSkinning = false;
    bool mbCameraFacing = false;
    CameraFacingTypes mCamFacingType;
    bool mbZTest = true;
    bool mbZWriteAlpha = false;
    bool mbZ3DAlpha = false;
    bool mbColorWrite = true;
    bool mbShowNormals = false;
    bool mbShowTangents = false;
    bool mbShowBounds = false;
    bool mbCulling = true;
    bool mbForceAsAlpha = false;
    bool mbHasGlow = false;
    bool mbHasAlpha = false;
    Symbol mSharedSkeletonAgentName;
    bool mbSortedAlpha = false;
    bool mbHighQualityShadow = false;
    bool mbReceiveShadowsNew = true;
    bool mbMotionBlur = false;
    bool mbFogOverride = false;
    bool mbFogEnabled = false;
    float mFogNearPlane = 10.0f;
    float mFogFarPlane = 100.0f;
    bool mbCast2DShadows = false;
    bool mbFXCartoon = false;
    float mAlphaMultiply = 1.0f;
    bool mbStatic = false;
    Transform mLastWorldTransform;
    bool mbAlphaPrepassKnown = false;
    bool mbAlphaPrepass = false;
    bool mbNodeChanged = false;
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
