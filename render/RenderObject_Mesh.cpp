#include "render/RenderObject_Mesh.h"

#include "animation/Animation.h"
#include "core/PoolTable.h"
#include "core/FixedSizePool.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/PropertyKeyBinding.h"
#include "render/D3DMesh.h"
#include "render/K3VertexBuffer.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"

#include <utility>

// ---- Vertex-animation records ----------------------------------------------------------------------

RenderObjectMeshVertexAnimationInstance::RenderObjectMeshVertexAnimationInstance(
    RenderObjectMeshVertexAnimationInstance&& other) noexcept
    : mpPositionValue(other.mpPositionValue), mpNormalValue(other.mpNormalValue) {
    other.mpPositionValue = nullptr;
    other.mpNormalValue = nullptr;
}

RenderObjectMeshVertexAnimationInstance& RenderObjectMeshVertexAnimationInstance::operator=(
    const RenderObjectMeshVertexAnimationInstance& other) {
    if (this != &other)
        Reset();
    return *this;
}

RenderObjectMeshVertexAnimationInstance& RenderObjectMeshVertexAnimationInstance::operator=(
    RenderObjectMeshVertexAnimationInstance&& other) noexcept {
    if (this == &other)
        return *this;
    Reset();
    std::swap(mpPositionValue, other.mpPositionValue);
    std::swap(mpNormalValue, other.mpNormalValue);
    return *this;
}

void RenderObjectMeshVertexAnimationInstance::Reset() {
    AnimationValueInterfaceBase* position = mpPositionValue;
    AnimationValueInterfaceBase* normal = mpNormalValue;
    mpPositionValue = nullptr;
    mpNormalValue = nullptr;
    delete position;
    if (normal != position)
        delete normal;
}

// ---- Set-up and life -----------------------------------------------------------------------------------

void RenderObject_Mesh::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    Node* node = agent->GetNode();
    if (node->GetObjData<RenderObject_Mesh>(Symbol(), false))
        return;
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
    if (mpAgent) {
        if (Scene* scene = mpAgent->GetScene())
            scene->RemoveRenderObject(this);
        if (PropertySet* set = mpAgent->GetProps())
            set->RemoveAllCallbacks(this);
    }
    ReleaseMeshInstance(mBaseMeshInstance);
    for (MeshInstance& instance : mMeshInstanceList)
        ReleaseMeshInstance(instance);
    mpAgent = nullptr;
    mpScene = nullptr;
}

void* RenderObject_Mesh::operator new(size_t size) noexcept {
    static_assert(sizeof(RenderObject_Mesh) <= kPoolElementSizeRenderObjectMesh, "pool element size");
    return PoolTable::Get(ePoolRenderObjectMesh).Alloc(size, "RenderObject_Mesh");
}

void RenderObject_Mesh::operator delete(void* block) noexcept {
    if (block && PoolTable::IsAlive())
        PoolTable::Get(ePoolRenderObjectMesh).Free(block);
}

void RenderObject_Mesh::SetAgent(Agent* agent) {
    mpAgent = agent;
    if (!agent)
        return;
    if (mpScene)
        mpScene->AddRenderObject(this);
    if (Node* node = agent->GetNode())
        node->AddListener(this);
    PropertySet* set = agent->GetProps();
    if (!set)
        return;
    BindKeyCallback(*set, Symbol("D3D Mesh"), this, &RenderObject_Mesh::SetMesh);
    BindKeyCallback(*set, Symbol("D3D Mesh List"), this, &RenderObject_Mesh::SetMeshList);
    set->CallAllCallbacks(this);
}

// ---- Mesh instances ------------------------------------------------------------------------------------

void RenderObject_Mesh::SetMesh(Handle<D3DMesh> mesh) {
    if (mBaseMeshInstance.mbBuilt && mBaseMeshInstance.mhD3DMesh.GetHandleObjectInfo() == mesh.GetHandleObjectInfo())
        return;
    ReleaseMeshInstance(mBaseMeshInstance);
    if (!mesh.IsNull())
        BuildMeshInstance(mBaseMeshInstance, mesh);
}

void RenderObject_Mesh::SetMeshList(DCArray<Handle<D3DMesh>>& meshes) {
    for (MeshInstance& instance : mMeshInstanceList)
        ReleaseMeshInstance(instance);
    mMeshInstanceList.ClearElements();
    for (const Handle<D3DMesh>& mesh : meshes) {
        if (mesh.IsNull())
            continue;
        MeshInstance* instance = mMeshInstanceList.AddDefault();
        if (!instance)
            return;
        BuildMeshInstance(*instance, mesh);
    }
}

bool RenderObject_Mesh::BuildMeshInstance(MeshInstance& instance, const Handle<D3DMesh>& mesh) {
    instance.mhD3DMesh = mesh;
    D3DMesh* data = mesh.Get();
    if (!data)
        return false;
    instance.mBoundingBox = data->mBoundingBox;
    instance.mBoundingSphere = data->mBoundingSphere;
    instance.mbDeformable = data->mFlags.Test(D3DMesh::eDeformable);
    instance.mbTriangleSetSkinning = data->mFlags.Test(D3DMesh::eHasTriangleSetSkinning);

    Handle<PropertySet> sceneSet = mpAgent ? mpAgent->GetSceneProperties() : Handle<PropertySet>();
    instance.mhSceneProperties = sceneSet;
    instance.mhMeshProperties = data->GetPropertySet();
    PropertySet* scene = sceneSet.Get();
    if (scene && instance.mhMeshProperties.Get() && !scene->IsMyParent(instance.mhMeshProperties, false))
        scene->AddParent(instance.mhMeshProperties, false);

    // The agent sees the mesh's "Visible" key through the scene set's new parent.
    Symbol visibleKey = data->GetNameSymbol();
    visibleKey.Concat(" - ").Concat("Visible");
    if (PropertySet* props = mpAgent ? mpAgent->GetProps() : nullptr)
        props->GetKeyValue(visibleKey, instance.mbVisible, true);

    instance.mTriangleSets.ClearElements();
    if (data->mTriangleSets.GetSize() > 0)
        instance.mTriangleSets.Resize(data->mTriangleSets.GetSize());
    instance.mVertexAnimationInstances.ClearElements();
    for (int32_t i = 0; i < data->mVertexAnimations.GetSize(); ++i)
        instance.mVertexAnimationInstances.AddDefault();
    instance.mbBuildPending = false;
    instance.mbBuilt = true;
    return true;
}

void RenderObject_Mesh::ReleaseMeshInstance(MeshInstance& instance) {
    delete instance.mpSkinnedVertexBuffer;
    if (instance.mpOutlineVertexBuffer != instance.mpSkinnedVertexBuffer)
        delete instance.mpOutlineVertexBuffer;
    instance.mpSkinnedVertexBuffer = nullptr;
    instance.mpOutlineVertexBuffer = nullptr;
    instance = MeshInstance();
}
