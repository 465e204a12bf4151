/*
 * Ties the texture state of a drawn mesh to the textures and movie sources that point back at it,
 * and covers the mesh object's creation, teardown, lookups and dirty-bit spreading. A texture is
 * watched from the first GetTextureObject until it is released, replaced or the instance detaches,
 * so the cached pointer never outlives it. Changes to an instance go to its owner as dirty bits,
 * which PropagateDirtyBits hands on to the triangle sets. Texture instances must detach while the
 * owner still knows its agent, because their callbacks sit in that agent's property set.
 */
#include "render/RenderObject_Mesh.h"

#include "core/FixedSizePool.h"
#include "core/PoolTable.h"
#include "meta/PropertySet.h"
#include "render/D3DMesh.h"
#include "render/K3Texture.h"
#include "render/RenderObject_Mesh_Callbacks.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"

#include <utility>

namespace {

using TextureReleaseCallback = RenderObjectMeshPointerCallback<RenderObjectMeshTextureInstance, K3Texture>;

} // namespace

// ---- Texture animated values ---------------------------------------------------------------------------

RenderObjectMeshTextureAnimatedValues::~RenderObjectMeshTextureAnimatedValues() {
    for (Ptr<AnimationMixerBase>& mixer : mpMixers)
        mixer.Release();
}

// ---- Texture instances ---------------------------------------------------------------------------------

RenderObjectMeshTextureInstance::RenderObjectMeshTextureInstance(const RenderObjectMeshTextureInstance& other) {
    // Neither the watch nor the animated values are copied; the copy registers its own release
    // callback when GetTextureObject first needs it.
    CopyValues(other);
}

RenderObjectMeshTextureInstance::RenderObjectMeshTextureInstance(RenderObjectMeshTextureInstance&& other) noexcept {
    CopyValues(other);
    // The release callback is bound to the address of the old instance, so it cannot move along.
    // The new instance registers its own on the next GetTextureObject.
    other.StopWatching();
    mpAnimatedValues = other.mpAnimatedValues;
    other.mpAnimatedValues = nullptr;
}

RenderObjectMeshTextureInstance&
RenderObjectMeshTextureInstance::operator=(const RenderObjectMeshTextureInstance& other) {
    if (this == &other)
        return *this;
    // GetTextureObject returns the watched texture as long as one is set, so without this the
    // instance would go on handing out its old texture after the handle has changed.
    StopWatching();
    delete mpAnimatedValues;
    mpAnimatedValues = nullptr;
    CopyValues(other);
    return *this;
}

RenderObjectMeshTextureInstance&
RenderObjectMeshTextureInstance::operator=(RenderObjectMeshTextureInstance&& other) noexcept {
    if (this == &other)
        return *this;
    StopWatching();
    other.StopWatching();
    delete mpAnimatedValues;
    CopyValues(other);
    // Ownership moves over, and the source is set to null so that its destructor does not delete
    // the same values again.
    mpAnimatedValues = other.mpAnimatedValues;
    other.mpAnimatedValues = nullptr;
    return *this;
}

RenderObjectMeshTextureInstance::~RenderObjectMeshTextureInstance() {
    ReleaseMovieSource();
    StopWatching();
    delete mpAnimatedValues;
}

// Both copying and moving go through here, so a new value field must be added to this list or it
// is silently lost. The watched texture and the animated values are left to the callers, since one
// is bound to an address and the other has a single owner. The owner pointer is copied, so a copy
// reports its changes to the same object.
void RenderObjectMeshTextureInstance::CopyValues(const RenderObjectMeshTextureInstance& o) {
    mhOwnTexture = o.mhOwnTexture;
    mName = o.mName;
    mKeyName = o.mKeyName;
    mLightGroupName = o.mLightGroupName;
    mLightGroupInstanceIndex = o.mLightGroupInstanceIndex;
    mbHidden = o.mbHidden;
    mBoundingBox = o.mBoundingBox;
    mBoundingSphere = o.mBoundingSphere;
    mMaxObjAreaPerUVArea = o.mMaxObjAreaPerUVArea;
    mbHasLightmap = o.mbHasLightmap;
    mbHasNonLightmap = o.mbHasNonLightmap;
    mbFullWeightKeyLight = o.mbFullWeightKeyLight;
    mbHasSpecular = o.mbHasSpecular;
    mbOverridden = o.mbOverridden;
    mRenderScale = o.mRenderScale;
    mBlendMode = o.mBlendMode;
    mMoveU = o.mMoveU;
    mMoveV = o.mMoveV;
    mScaleU = o.mScaleU;
    mScaleV = o.mScaleV;
    mScaleOriginU = o.mScaleOriginU;
    mScaleOriginV = o.mScaleOriginV;
    mShearU = o.mShearU;
    mShearV = o.mShearV;
    mShearOriginU = o.mShearOriginU;
    mShearOriginV = o.mShearOriginV;
    mRotate = o.mRotate;
    mRotateOriginU = o.mRotateOriginU;
    mRotateOriginV = o.mRotateOriginV;
    mAlpha = o.mAlpha;
    mAlphaRef = o.mAlphaRef;
    mGlowIntensity = o.mGlowIntensity;
    mBumpScale = o.mBumpScale;
    mLightIntensityDiffuse = o.mLightIntensityDiffuse;
    mLightIntensitySpecular = o.mLightIntensitySpecular;
    mLightIntensity = o.mLightIntensity;
    mLightColorDiffuse = o.mLightColorDiffuse;
    mpOwner = o.mpOwner;
    mhTexture = o.mhTexture;
    // A source binds one instance and hears of its end; copies start unbound.
    mpMovieSource = nullptr;
}

void RenderObjectMeshTextureInstance::StopWatching() {
    if (!mpWatchedTexture)
        return;
    // The callback that was added is not kept anywhere, so a temporary one with the same instance,
    // method and description stands in for it when the list looks for the entry to remove. These
    // arguments must stay the same as those in GetTextureObject.
    TextureReleaseCallback probe(this, &RenderObjectMeshTextureInstance::OnTextureReleased, &GetK3TextureDescription);
    mpWatchedTexture->GetReleaseCallbacks().Remove(&probe);
    mpWatchedTexture = nullptr;
}

void RenderObjectMeshTextureInstance::AddOwnerDirty(uint32_t bits) {
    if (mpOwner)
        mpOwner->AddDirtyBits(bits);
}

// The property set is reached through the owner, so the owner pointer has to be cleared last.
// Afterwards the instance raises no more dirty bits.
void RenderObjectMeshTextureInstance::Detach() {
    if (mpOwner && mpOwner->mpAgent) {
        if (PropertySet* set = mpOwner->mpAgent->GetProps())
            set->RemoveAllCallbacks(this);
    }
    ReleaseMovieSource();
    StopWatching();
    mpOwner = nullptr;
}

void RenderObjectMeshTextureInstance::ReleaseMovieSource() {
    K3MovieTextureSource* source = mpMovieSource;
    // Cleared before the call, so that if the source calls back into this instance it finds no
    // source and the release is not repeated.
    mpMovieSource = nullptr;
    if (source)
        source->OnMovieTargetReleased(this);
}

// A handle without an object ends the override and brings back the instance's own texture.
void RenderObjectMeshTextureInstance::SetOverrideTexture(const Handle<K3Texture>& texture) {
    if (texture.HasObject()) {
        mbOverridden = true;
        SetTexture(texture);
        return;
    }
    mbOverridden = false;
    SetTexture(mhOwnTexture);
}

void RenderObjectMeshTextureInstance::SetTexture(const Handle<K3Texture>& texture) {
    if (mhTexture.Equals(texture))
        return;
    StopWatching();
    mhTexture = texture;
    // These are bits 2, 4 and 8, so the owner's mask gains 14. Setting an equal handle returns
    // earlier and dirties nothing.
    AddOwnerDirty(RenderObject_Mesh::kDirtyTextures | RenderObject_Mesh::kDirtyLights |
                  RenderObject_Mesh::kDirtyRenderState);
}

void RenderObjectMeshTextureInstance::SetHidden(bool hidden) {
    mbHidden = hidden;
    // Set for showing as well as for hiding: either way the visibility now comes from an explicit
    // call.
    mbOverridden = true;
}

void RenderObjectMeshTextureInstance::SetRenderScale(const Vector3& scale) {
    const Vector3 d = scale - mRenderScale;
    // The squared length is compared, so changes shorter than about 0.0001 are dropped: 0.00005 on
    // one axis gives 2.5e-9 and is ignored, 0.001 gives 1e-6 and is stored. The comparison is with
    // the last stored scale, so small steps add up until they pass.
    if (d.x * d.x + d.y * d.y + d.z * d.z < 1e-8f)
        return;
    mRenderScale = scale;
    AddOwnerDirty(RenderObject_Mesh::kDirtyRenderState);
}

void RenderObjectMeshTextureInstance::SetMovieSource(K3MovieTextureSource* source) {
    if (source == mpMovieSource)
        return;
    // A replaced source is told, so it never holds an instance that shows another source.
    K3MovieTextureSource* previous = mpMovieSource;
    mpMovieSource = source;
    if (previous)
        previous->OnMovieTargetReleased(this);
    AddOwnerDirty(RenderObject_Mesh::kDirtyTextures);
}

// The early return keeps it to one registered callback per instance, however often this is called.
// Null means the handle gave no texture, and the next call tries again.
K3Texture* RenderObjectMeshTextureInstance::GetTextureObject() {
    if (mpWatchedTexture)
        return mpWatchedTexture;
    K3Texture* texture = mhTexture.Get();
    if (!texture)
        return nullptr;
    texture->GetReleaseCallbacks().Add(new TextureReleaseCallback(
        this, &RenderObjectMeshTextureInstance::OnTextureReleased, &GetK3TextureDescription));
    mpWatchedTexture = texture;
    return texture;
}

// The handle is left as it is, so a later GetTextureObject asks it afresh. Clearing the pointer
// first also keeps StopWatching away from a texture that is going.
void RenderObjectMeshTextureInstance::OnTextureReleased(K3Texture*) {
    // The texture's list drops the callback itself once it has called it.
    mpWatchedTexture = nullptr;
    if (!mpOwner)
        return;
    mpOwner->AddDirtyBits(RenderObject_Mesh::kDirtyTextures);
    mpOwner->PropagateDirtyBits();
}

// ---- Set-up and life -----------------------------------------------------------------------------------

void RenderObject_Mesh::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    Node* node = agent->GetNode();
    if (node->GetObjData<RenderObject_Mesh>(Symbol(), false))
        return;
    // The class's operator new is noexcept, so when the pool has no block the constructor is
    // skipped and the result is null, which the next check catches.
    RenderObject_Mesh* object = new RenderObject_Mesh(agent->GetScene());
    if (!object)
        return;
    object->SetAgent(agent);
    node->AddObjData<RenderObject_Mesh>(object, Symbol());
}

RenderObject_Mesh* RenderObject_Mesh::FindForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr;
}

RenderObject_Mesh::RenderObject_Mesh(Scene* scene) { mpScene = scene; }

RenderObject_Mesh::~RenderObject_Mesh() {
    // Has to run while mpAgent is still set, since Detach reaches the property set through it.
    ReleaseTextureInstances();
    ReleaseLightGroupInstances();
    ReleaseMeshInstance(mBaseMeshInstance);
    for (MeshInstance& instance : mMeshInstanceList)
        ReleaseMeshInstance(instance);
    mMeshInstanceList.ClearElements();
    if (mpAgent) {
        if (PropertySet* set = mpAgent->GetProps())
            set->RemoveAllCallbacks(this);
        if (Scene* scene = mpAgent->GetScene())
            scene->RemoveRenderObject(this);
    }
    mpAgent = nullptr;
    mpScene = nullptr;
}

void* RenderObject_Mesh::operator new(size_t size) noexcept {
    static_assert(sizeof(RenderObject_Mesh) <= kPoolElementSizeRenderObjectMesh, "pool element size");
    return PoolTable::Get(ePoolRenderObjectMesh).Alloc(size, "RenderObject_Mesh");
}

void RenderObject_Mesh::operator delete(void* block) noexcept {
    // A block that outlives the pool table is left alone, as there is no pool to give it back to.
    if (block && PoolTable::IsAlive())
        PoolTable::Get(ePoolRenderObjectMesh).Free(block);
}

void RenderObject_Mesh::ReleaseTextureInstances() {
    // Every instance leaves the agent's set before any is freed.
    for (DCArray<TextureInstance>& instances : mTextureInstances)
        for (TextureInstance& instance : instances)
            instance.Detach();
    // By now the instances have no source, watch or owner, so their destructors only have the
    // animated values left to free.
    for (DCArray<TextureInstance>& instances : mTextureInstances)
        instances.ClearElements();
}

// ---- Queries -------------------------------------------------------------------------------------------

RenderObject_Mesh::TextureInstance* RenderObject_Mesh::FindTextureInstanceByName(const Symbol& name) {
    // The arrays are built lazily, so a search without this could miss instances not yet made. The
    // returned pointer lasts only until the arrays are next rebuilt.
    PrepareToRender();
    for (TextureInstance& instance : mTextureInstances[eMeshTextureDiffuse])
        if (instance.mName == name)
            return &instance;
    return nullptr;
}

RenderObject_Mesh::TextureInstance* RenderObject_Mesh::FindTextureInstanceByTexture(const Handle<K3Texture>& texture) {
    PrepareToRender();
    for (TextureInstance& instance : mTextureInstances[eMeshTextureDiffuse])
        if (instance.mhTexture.Equals(texture))
            return &instance;
    return nullptr;
}

int32_t RenderObject_Mesh::GetTextureInstanceCount() {
    PrepareToRender();
    return mTextureInstances[eMeshTextureDiffuse].GetSize();
}

RenderObject_Mesh::TextureInstance* RenderObject_Mesh::GetTextureInstance(int32_t index) {
    PrepareToRender();
    return static_cast<TextureInstance*>(mTextureInstances[eMeshTextureDiffuse].GetElement(index));
}

// The index counts light-map instances, so GetTextureInstanceCount, which counts diffuse ones, is
// not its bound.
RenderObject_Mesh::TextureInstance* RenderObject_Mesh::GetLightMapTextureInstance(int32_t index) {
    PrepareToRender();
    return static_cast<TextureInstance*>(mTextureInstances[eMeshTextureLightMap].GetElement(index));
}

void RenderObject_Mesh::PropagateDirtyBits() {
    ForEachMeshInstance([this](MeshInstance& instance) {
        for (TriangleSetInstance& set : instance.mTriangleSets) {
            // Bits are only added: a set holding 8 with an object mask of 2 ends at 10, or at 14
            // when its light group asked for an update. The object's own mask is not cleared here.
            set.mDirtyBits |= mChangeMask;
            const int32_t group = set.mLightGroupInstanceIndex;
            if (group >= 0 && group < mLightGroupInstances.GetSize() && mLightGroupInstances[group].mbUpdateRequested)
                set.mDirtyBits |= kDirtyLights;
        }
    });
}

float RenderObject_Mesh::GetAverageVertexAlpha() {
    // Each loaded mesh weighs by its vertex count; no vertices at all gives 0, never a division by 0.
    double weighted = 0.0;
    int64_t vertices = 0;
    ForEachMeshInstance([&](MeshInstance& instance) {
        const D3DMesh* mesh = instance.mhD3DMesh.Get();
        if (!mesh)
            return;
        const int32_t count = mesh->GetVertexCount();
        if (count <= 0)
            return;
        // With 100 vertices at alpha 1 and 300 at 0.5, the sum is 250 over 400 vertices, which
        // gives 0.625.
        weighted += double(mesh->GetAverageVertexAlpha()) * double(count);
        vertices += count;
    });
    return vertices > 0 ? float(weighted / double(vertices)) : 0.0f;
}
