// Building a mesh render object's instances: PrepareToRender turns the mesh handles into mesh
// instances, the texture instances shared by all meshes, the light-group instances and the bounds,
// once per change. Vertex arrays are made on the first draw (CreateVertexArrays) and dropped when the
// mesh's device data changes.
#include "render/RenderObject_Mesh.h"

#include "core/ConsoleGuards.h"
#include "core/Set.h"
#include "core/String.h"
#include "meta/PropertyKeyBinding.h"
#include "render/D3DMesh.h"
#include "render/K3Texture.h"
#include "render/K3VertexArray.h"
#include "render/K3VertexBuffer.h"
#include "render/LightGroup.h"
#include "render/RenderDevice.h"
#include "render/RenderObject_Mesh_Callbacks.h"
#include "render/PlatformViewServices.h"
#include "meta/resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cfloat>
#include <new>

using Mesh = RenderObject_Mesh;

// BuildTextureInstances calls this only after all records of all meshes have been added, because
// adding an element can move the array and the instance is passed by reference.
void RegisterTextureInstanceKeys(PropertySet& set, RenderObjectMeshTextureInstance& instance, int32_t kind);

namespace {

using MeshDataCallback = RenderObjectMeshPointerCallback<RenderObjectMeshInstance, D3DMesh>;

// The list the mesh calls when its device data goes away.
CallbackList& MeshDataCallbacks(D3DMesh& mesh) { return mesh.GetReleaseCallbacks(); }

void MergeBox(BoundingBox& box, const BoundingBox& other) {
    box.mMin = Vector3{std::min(box.mMin.x, other.mMin.x), std::min(box.mMin.y, other.mMin.y),
                       std::min(box.mMin.z, other.mMin.z)};
    box.mMax = Vector3{std::max(box.mMax.x, other.mMax.x), std::max(box.mMax.y, other.mMax.y),
                       std::max(box.mMax.z, other.mMax.z)};
}

// The CPU deformation target of a skinned mesh, in the layout its drawing expects.
K3VertexBuffer* MakeDeformationBuffer(const D3DMesh& mesh) {
    const int32_t count = mesh.GetVertexCount();
    auto* buffer = new (std::nothrow) K3VertexBuffer();
    if (!buffer)
        return nullptr;
    using C = K3VertexComponent;
    // The compact outline layout needs both the toon flag and a context other than GLES2. When it
    // applies, tangentKind is ignored.
    const bool outline = mesh.mFlags.Test(D3DMesh::eToonRendering) && !PlatformViewServices::Get().IsGLES2Context();
    // Stream 8 wins over stream 7 when the mesh has both, and -1 means neither is present, so no
    // third component is laid out.
    const int32_t tangentKind = mesh.HasStream(8) ? 8 : (mesh.HasStream(7) ? 7 : -1);
    // The size must match the offsets set below. Three floats take 12 bytes and four S8 values
    // take 4, giving 16. The tangent layout places its S8 groups at 16 and 20, so it ends at 24.
    // Three S16 values at 0, three more at 6 and three S8 at 12 end at byte 15, within 16.
    const int32_t size = outline ? 16 : (tangentKind >= 0 ? 24 : 16);
    if (!buffer->Create(count, size, 0, K3VertexBuffer::eUsageDynamic)) {
        delete buffer;
        return nullptr;
    }
    if (outline) {
        buffer->SetComponent(0, 0, 3, C::eVTypeS16);
        buffer->SetComponent(12, 6, 3, C::eVTypeS16);
        buffer->SetComponent(2, 12, 3, C::eVTypeS8);
    } else if (tangentKind >= 0) {
        buffer->SetComponent(0, 0, 3, C::eVTypeFloat);
        buffer->SetComponent(2, 16, 4, C::eVTypeS8);
        buffer->SetComponent(tangentKind, 20, 4, C::eVTypeS8);
    } else {
        buffer->SetComponent(0, 0, 3, C::eVTypeFloat);
        buffer->SetComponent(2, 12, 4, C::eVTypeS8);
    }
    return buffer;
}

} // namespace

// ---- Preparing -----------------------------------------------------------------------------------------

void Mesh::PrepareToRender() {
    if (mbPreparedToDraw)
        return;
    // Set before the work starts, so a nested call returns at once, and a reset made by a callback
    // during the work is not overwritten at the end.
    mbPreparedToDraw = true;
    // Collects the addresses of the objects built in this pass: mesh instances first, then the
    // texture instances, then this object. If it stays empty, the textures and bounds are left as
    // they are.
    Set<void*> built;
    ForEachMeshInstance([this, &built](MeshInstance& instance) {
        if (!instance.mbBuilt)
            BuildMeshInstance(instance, built);
    });
    if (!built.empty()) {
        BuildTextureInstances(built);
        UpdateBounds();
        built.insert(this);
        // Runs after the mesh and texture keys have been registered, so the new bindings are
        // already in the set when the callbacks are called for the built objects.
        if (PropertySet* set = mpAgent ? mpAgent->GetProps() : nullptr)
            set->CallKeyCallbacks(nullptr, &built);
        // Comes after the callbacks because the key bound to SetVisible can change mbVisible, and
        // textures of hidden meshes are not touched here.
        ForEachMeshInstance([this](MeshInstance& instance) {
            if (instance.mbVisible)
                TouchMeshTextures(instance);
        });
    }
    // Runs even when no mesh was built, so changes to mLightGroups take effect on the next
    // preparation without rebuilding meshes.
    BuildLightGroupInstances();
}

// Fills one instance from its mesh. If the handle yields no mesh, it returns with mbBuilt still
// false and nothing added to built, so a later preparation tries again. Texture maps are left to
// BuildTextureInstances, which needs all meshes at once.
void Mesh::BuildMeshInstance(MeshInstance& instance, Set<void*>& built) {
    if (instance.mbBuilt)
        return;
    instance.mbVertexArraysDirty = true;
    instance.mbVisible = true;
    D3DMesh* mesh = instance.mhD3DMesh.Get();
    Handle<PropertySet> sceneSet = mpAgent ? mpAgent->GetSceneProperties() : Handle<PropertySet>();
    instance.mhSceneProperties = sceneSet;
    if (!mesh)
        return;
    instance.mbDeformable = mesh->mFlags.Test(D3DMesh::eDeformable);
    instance.mbTriangleSetSkinning = mesh->mFlags.Test(D3DMesh::eHasTriangleSetSkinning);
    instance.mBoundingSphere = mesh->mBoundingSphere;
    instance.mBoundingBox = mesh->mBoundingBox;

    instance.mhMeshProperties = mesh->GetPropertySet();
    PropertySet* scene = instance.mhSceneProperties.Get();
    // The mesh's property set becomes a parent of the scene's set. The IsMyParent test keeps a
    // rebuild, or a second instance of the same mesh, from adding it twice.
    if (scene && instance.mhMeshProperties.Get() && !scene->IsMyParent(instance.mhMeshProperties, false))
        scene->AddParent(instance.mhMeshProperties, false);

    if (PropertySet* props = mpAgent ? mpAgent->GetProps() : nullptr) {
        // The key is the mesh name plus a suffix, so a mesh named "body" is controlled by "body -
        // Visible".
        Symbol visibleKey = mesh->GetNameSymbol();
        visibleKey.Concat(" - ").Concat("Visible");
        BindKeyCallback(*props, visibleKey, &instance, &MeshInstance::SetVisible);
    }
    built.insert(&instance);

    instance.mTriangleSets.ClearElements();
    if (mesh->mTriangleSets.GetSize() > 0)
        instance.mTriangleSets.Resize(mesh->mTriangleSets.GetSize());
    instance.mVertexAnimationInstances.ClearElements();
    if (mesh->mVertexAnimations.GetSize() > 0)
        instance.mVertexAnimationInstances.Resize(mesh->mVertexAnimations.GetSize());
    // A buffer that already exists is kept. If making one fails, the pointer stays null and the
    // instance still counts as built.
    if (!mesh->mSkinningData.IsEmpty() && !instance.mSkinnedVertexBuffer)
        instance.mSkinnedVertexBuffer = MakeDeformationBuffer(*mesh);
    instance.mbBuilt = true;
}

// Rebuilds the shared list from all meshes, not just the new ones. Releasing the old instances
// makes every stored map index stale, so each mesh with data gets its maps refilled.
void Mesh::BuildTextureInstances(Set<void*>& built) {
    ReleaseTextureInstances();
    ForEachMeshInstance([this](MeshInstance& instance) {
        D3DMesh* mesh = instance.mhD3DMesh.Get();
        if (!mesh)
            return;
        for (int32_t kind = 0; kind < kTextureKindCount; ++kind) {
            const DCArray<D3DMeshTexture>& records = mesh->mTextures[kind];
            DCArray<int>& map = instance.mTextureMap[kind];
            map.ClearElements();
            if (records.GetSize() > 0)
                map.Resize(records.GetSize());
            // Entry j of the map turns the mesh's own record number into an index in the shared
            // list. If records 0 and 2 name the same texture, both entries hold the same index.
            for (int32_t j = 0; j < records.GetSize(); ++j)
                map[j] = AddTextureInstance(kind, records[j]);
        }
    });
    PropertySet* props = mpAgent ? mpAgent->GetProps() : nullptr;
    for (int32_t kind = 0; kind < kTextureKindCount; ++kind) {
        for (TextureInstance& instance : mTextureInstances[kind]) {
            if (props)
                RegisterTextureInstanceKeys(*props, instance, kind);
            built.insert(&instance);
        }
    }
    mChangeMask |= kDirtyTextures;
}

// Finds or adds the shared instance for a record and returns its index, or -1 if adding fails.
// Sharing is per kind, so a texture used in two kinds gets two instances. An index is returned
// because a pointer would not survive the array growing.
int32_t Mesh::AddTextureInstance(int32_t kind, const D3DMeshTexture& record) {
    DCArray<TextureInstance>& instances = mTextureInstances[kind];
    const bool lightmap = record.mFlags.Test(D3DMeshTexture::eFlagHasLightmap);
    const bool nonLightmap = record.mFlags.Test(D3DMeshTexture::eFlagHasNonLightmap);
    const bool fullWeightKey = record.mFlags.Test(D3DMeshTexture::eFlagFullWeightKeyLight);
    const bool specular = record.mFlags.Test(D3DMeshTexture::eFlagHasSpecular);
    for (int32_t i = 0; i < instances.GetSize(); ++i) {
        TextureInstance& instance = instances[i];
        // Matches on mhOwnTexture, the texture named by the mesh record, and not on mhTexture, the
        // separate handle that TouchMeshTextures uses.
        if (!instance.mhOwnTexture.Equals(record.mName))
            continue;
        MergeBox(instance.mBoundingBox, record.mBoundingBox);
        instance.mBoundingSphere.Merge(record.mBoundingSphere);
        // The shared instance must cover the most demanding user, so ratios of 2 and 3.5 give 3.5,
        // and a flag set by one record stays set for all.
        instance.mMaxObjAreaPerUVArea = std::max(instance.mMaxObjAreaPerUVArea, record.mMaxObjAreaPerUVArea);
        instance.mbHasLightmap = instance.mbHasLightmap || lightmap;
        instance.mbHasNonLightmap = instance.mbHasNonLightmap || nonLightmap;
        instance.mbFullWeightKeyLight = instance.mbFullWeightKeyLight || fullWeightKey;
        instance.mbHasSpecular = instance.mbHasSpecular || specular;
        return i;
    }
    TextureInstance* instance = instances.AddDefault();
    if (!instance)
        return -1;
    instance->mpOwner = this;
    instance->mhTexture = record.mName;
    instance->mhOwnTexture = record.mName;
    const String& name = record.mName.GetObjectName();
    instance->mName = Symbol::FromString(name);
    // Works on a copy because the full name belongs to the handle. "wall.tex" gives mName
    // "wall.tex" and mKeyName "wall"; the light-group lookup uses the full mName.
    String stem = name;
    instance->mKeyName = Symbol::FromString(stem.RemoveExtension());
    instance->mLightGroupInstanceIndex = -1;
    instance->mBoundingBox = record.mBoundingBox;
    instance->mBoundingSphere = record.mBoundingSphere;
    instance->mMaxObjAreaPerUVArea = record.mMaxObjAreaPerUVArea;
    instance->mbHasLightmap = lightmap;
    instance->mbHasNonLightmap = nonLightmap;
    instance->mbFullWeightKeyLight = fullWeightKey;
    instance->mbHasSpecular = specular;
    return instances.GetSize() - 1;
}

void Mesh::UpdateBounds() {
    mBoundingSphere = Sphere();
    // Starts inverted so that the first merged box replaces both corners. Starting from zero would
    // wrongly pull the origin into the bounds. With no built instance the box stays inverted.
    mBoundingBox.mMin = Vector3{FLT_MAX, FLT_MAX, FLT_MAX};
    mBoundingBox.mMax = Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    mbAnyDeformable = false;
    mbAnyTriangleSetSkinning = false;
    // Unbuilt instances are skipped because their bounds have not been taken from a mesh. Boxes
    // and spheres are merged as stored, with no transform applied.
    ForEachMeshInstance([this](MeshInstance& instance) {
        if (!instance.mbBuilt)
            return;
        mbAnyDeformable = mbAnyDeformable || instance.mbDeformable;
        mbAnyTriangleSetSkinning = mbAnyTriangleSetSkinning || instance.mbTriangleSetSkinning;
        MergeBox(mBoundingBox, instance.mBoundingBox);
        mBoundingSphere.Merge(instance.mBoundingSphere);
    });
    mChangeMask |= kDirtyAll;
}

void Mesh::ReleaseLightGroupInstances() {
    // Each instance leaves its group as it is destroyed.
    mLightGroupInstances.ClearElements();
}

void Mesh::BuildLightGroupInstances() {
    ReleaseLightGroupInstances();
    // One slot for each mapped texture plus one for "default" is the most distinct names possible,
    // so three entries reserve four. Reserving first means the array need not grow, and move its
    // elements, once instances have joined their groups.
    const int64_t wanted = int64_t(mLightGroups.size()) + 1;
    if (mLightGroupInstances.GetCapacity() < wanted)
        mLightGroupInstances.Grow(int32_t(std::min<int64_t>(wanted, INT32_MAX)) - mLightGroupInstances.GetCapacity());
    static const Symbol kDefaultGroup("default");
    // Only diffuse textures decide the grouping. Textures with no entry in mLightGroups go to
    // "default", and textures with the same group name share one instance.
    for (TextureInstance& texture : mTextureInstances[eMeshTextureDiffuse]) {
        auto found = mLightGroups.find(texture.mName);
        texture.mLightGroupName = found != mLightGroups.end() ? found->second : kDefaultGroup;
        int32_t index = -1;
        // The search stops at the first match because index is then no longer negative. Names are
        // unique in the array, since an instance is added only when this finds none.
        for (int32_t i = 0; i < mLightGroupInstances.GetSize() && index < 0; ++i)
            if (mLightGroupInstances[i].mGroupName == texture.mLightGroupName)
                index = i;
        if (index < 0) {
            LightGroupInstance* instance = mLightGroupInstances.AddDefault();
            if (!instance)
                continue;
            instance->mGroupName = texture.mLightGroupName;
            instance->SetLightGroup(LightGroup::Find(mpScene, texture.mLightGroupName, true));
            index = mLightGroupInstances.GetSize() - 1;
        }
        texture.mLightGroupInstanceIndex = index;
        LightGroupInstance& instance = mLightGroupInstances[index];
        MergeBox(instance.mBoundingBox, texture.mBoundingBox);
        instance.mBoundingSphere.Merge(texture.mBoundingSphere);
        instance.mbHasLightmap = instance.mbHasLightmap || texture.mbHasLightmap;
        instance.mbHasNonLightmap = instance.mbHasNonLightmap || texture.mbHasNonLightmap;
        instance.mbFullWeightKeyLight = instance.mbFullWeightKeyLight || texture.mbFullWeightKeyLight;
        instance.mbHasSpecular = instance.mbHasSpecular || texture.mbHasSpecular;
    }
    ForEachMeshInstance([this](MeshInstance& instance) {
        D3DMesh* mesh = instance.mhD3DMesh.Get();
        if (!mesh)
            return;
        const DCArray<int>& map = instance.mTextureMap[eMeshTextureDiffuse];
        // Takes the smaller count so neither array is read past its end if the instance's sets and
        // the mesh's sets differ in number.
        const int32_t sets = std::min(instance.mTriangleSets.GetSize(), mesh->mTriangleSets.GetSize());
        for (int32_t j = 0; j < sets; ++j) {
            const int32_t record = mesh->mTriangleSets[j].mTxIndex[eMeshTextureDiffuse];
            int32_t group = -1;
            // Indices from the file are checked against the map and the instances.
            if (record >= 0 && record < map.GetSize()) {
                // The lookup goes from triangle set to record, to texture instance, to group. With
                // record 2, map[2] equal to 0 and texture 0 in group 1, the set gets group 1. A
                // failed step leaves -1.
                const int32_t texture = map[record];
                if (texture >= 0 && texture < mTextureInstances[eMeshTextureDiffuse].GetSize())
                    group = mTextureInstances[eMeshTextureDiffuse][texture].mLightGroupInstanceIndex;
            }
            instance.mTriangleSets[j].mLightGroupInstanceIndex = group;
        }
    });
}

void Mesh::TouchMeshTextures(MeshInstance& instance) {
    for (int32_t kind = 0; kind < kTextureKindCount; ++kind) {
        for (int index : instance.mTextureMap[kind]) {
            // The index test skips the -1 entries left by AddTextureInstance. HasObject's result
            // is dropped, so the call matters only for its effect on the handle.
            if (index >= 0 && index < mTextureInstances[kind].GetSize())
                mTextureInstances[kind][index].mhTexture.HasObject();
        }
    }
}

// ---- Releasing -----------------------------------------------------------------------------------------

void Mesh::ReleaseMeshInstance(MeshInstance& instance) {
    // IsLoaded is tested first so that releasing an instance does not call Get on a mesh that is
    // not loaded.
    D3DMesh* mesh = instance.mhD3DMesh.IsLoaded() ? instance.mhD3DMesh.Get() : nullptr;
    // A clean flag means CreateVertexArrays registered a callback that is still in the list. The
    // probe is a temporary with the same instance and method, used to find the registered callback
    // by value.
    if (!instance.mbVertexArraysDirty && mesh) {
        MeshDataCallback probe(&instance, &MeshInstance::OnMeshDataChanged, &GetD3DMeshDescription);
        MeshDataCallbacks(*mesh).Remove(&probe);
    }
    // The arrays go before the skinned and software-lit buffers deleted further down, because they
    // were set up to refer to those buffers.
    delete instance.mVertexArray;
    delete instance.mVertexArrayExtra;
    delete instance.mVertexArrayLit;
    instance.mVertexArray = instance.mVertexArrayExtra = instance.mVertexArrayLit = nullptr;
    // Undoes the visibility binding made in BuildMeshInstance, so the property set no longer
    // refers to this instance.
    if (PropertySet* props = mpAgent ? mpAgent->GetProps() : nullptr)
        props->RemoveAllCallbacks(&instance);
    if (PropertySet* scene = instance.mhSceneProperties.Get())
        if (instance.mhMeshProperties.Get())
            scene->RemoveParent(instance.mhMeshProperties, 0);
    instance.mhSceneProperties = HandleLock<PropertySet>();
    instance.mhMeshProperties = HandleLock<PropertySet>();
    delete instance.mSkinnedVertexBuffer;
    delete instance.mSoftwareLitVertexBuffer;
    instance.mSkinnedVertexBuffer = instance.mSoftwareLitVertexBuffer = nullptr;
    instance.mbDeformable = instance.mbTriangleSetSkinning = false;
    instance.mTriangleSets.ClearElements();
    instance.mVertexAnimationInstances.ClearElements();
    for (DCArray<int>& map : instance.mTextureMap)
        map.ClearElements();
    instance.mBonePaletteMap.ClearElements();
    instance.mBoneMap.ClearElements();
    instance.mhD3DMesh = Handle<D3DMesh>();
    instance.mhSkeleton.Clear();
    instance.mpBoundSkeleton = nullptr;
    instance.mLastSkinningFrame = -1;
    instance.mbVertexArraysDirty = true;
    // Together with the dirty flag, this returns the instance to its unbuilt state, so the next
    // preparation that does its work builds it again if it has a mesh.
    instance.mbBuilt = false;
}

// Serves both as the mesh's release callback and as the cleanup step of CreateVertexArrays. It
// drops only the arrays and the registration; mbBuilt, the texture maps and the instance's own
// buffers remain. With a null mesh there is no list to leave, so only the arrays go.
void RenderObjectMeshInstance::OnMeshDataChanged(D3DMesh* mesh) {
    if (mesh) {
        MeshDataCallback probe(this, &RenderObjectMeshInstance::OnMeshDataChanged, &GetD3DMeshDescription);
        MeshDataCallbacks(*mesh).Remove(&probe);
    }
    delete mVertexArray;
    delete mVertexArrayExtra;
    delete mVertexArrayLit;
    mVertexArray = mVertexArrayExtra = mVertexArrayLit = nullptr;
    mbVertexArraysDirty = true;
}

// ---- Vertex arrays -------------------------------------------------------------------------------------

bool Mesh::CreateVertexArrays(MeshInstance& instance, D3DMesh& mesh) {
    QV_GUARD_CAT(mesh.GetIndexBuffer(), false, kConsoleLevelError, kConsoleCategoryRender,
                 "mesh \"%s\": no index buffer to draw from", mesh.mName.c_str());
    // Clears earlier arrays and their registration first, so the callback is not added twice. It
    // also sets the dirty flag, which stays set if the allocation below fails.
    instance.OnMeshDataChanged(&mesh);
    auto* array = new (std::nothrow) K3VertexArray();
    if (!array)
        return false;
    array->SetIndexBuffer(mesh.GetIndexBuffer());
    // Later suppliers win a kind: the per-kind buffers, then the skinning stream, then interleaved.
    for (int32_t slot = 0; slot < D3DMesh::kSlotInterleaved; ++slot)
        array->SetVertexBuffer(mesh.GetVertexBuffer(slot));
    array->SetVertexBuffer(mesh.GetVertexBuffer(D3DMesh::kSlotSoftwareSkinning));
    array->SetVertexBuffer(mesh.GetVertexBuffer(D3DMesh::kSlotInterleaved));
    // Set last of the mesh streams so the CPU-deformed components replace the mesh's static ones
    // of the same kind.
    array->SetVertexBuffer(instance.mSkinnedVertexBuffer);
    if (!array->GetVertexBuffer(K3VertexBuffer::kColorStream))
        array->SetVertexBuffer(RenderDevice::GetDefaultColorStream());
    instance.mVertexArray = array;
    if (mesh.mFlags.Test(D3DMesh::eHasZeroVertexAlpha)) {
        // A copy that differs only in its colour stream, where the default replaces the mesh's
        // own. If this allocation fails the pointer stays null and the function still succeeds;
        // the same holds for the lit copy below.
        instance.mVertexArrayExtra = new (std::nothrow) K3VertexArray(*array);
        if (instance.mVertexArrayExtra)
            instance.mVertexArrayExtra->SetVertexBuffer(RenderDevice::GetDefaultColorStream());
    }
    if (instance.mSoftwareLitVertexBuffer) {
        instance.mVertexArrayLit = new (std::nothrow) K3VertexArray(*array);
        if (instance.mVertexArrayLit)
            instance.mVertexArrayLit->SetVertexBuffer(instance.mSoftwareLitVertexBuffer);
    }
    MeshDataCallbacks(mesh).Add(
        new MeshDataCallback(&instance, &MeshInstance::OnMeshDataChanged, &GetD3DMeshDescription));
    // Cleared only once the callback is registered, because ReleaseMeshInstance reads this flag to
    // decide whether there is one to remove.
    instance.mbVertexArraysDirty = false;
    return true;
}
