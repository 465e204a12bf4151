// The descriptions of the mesh render object, its base and its per-mesh records.
#include "render/RenderObject_Mesh.h"

#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/RegisteredTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "render/D3DMesh.h"
#include "render/K3EffectBinary.h"
#include "scene/Agent.h"

#include <cstring>

namespace {

// Render objects are made only by their module set-up: the descriptions create none and copy
// nothing; Delete and Destroy go through the virtual destructor.
void* NewNothing() { return nullptr; }
void ConstructNothing(void*) {}
void CopyNothing(void*, const void*) {}
// A static_cast from void* adjusts no address, so the pointer passed in must have started out as a
// RenderObjectInterface*. The delete expression runs the destructor and then frees the storage.
void DeleteRenderObject(void* object) { delete static_cast<RenderObjectInterface*>(object); }
// Runs the destructor alone. The storage stays with the caller, so this suits an object embedded
// in memory that something else owns.
void DestroyRenderObject(void* object) { static_cast<RenderObjectInterface*>(object)->~RenderObjectInterface(); }
// Has its own cast because a void* does not carry its type: the mesh table receives a pointer to
// the whole RenderObject_Mesh, which must not be read as a base pointer without the compiler's
// conversion.
void DeleteMeshObject(void* object) { delete static_cast<RenderObject_Mesh*>(object); }
void DestroyMeshObject(void* object) { static_cast<RenderObject_Mesh*>(object)->~RenderObject_Mesh(); }

// The entries are matched by position: new, delete, construct, copy, destroy, then a sixth left
// null. Swapping two with the same signature, such as delete and destroy, would still compile but
// would free memory the caller still holds.
constexpr TypeFunctionTable kInterfaceFunctions = {&NewNothing,  &DeleteRenderObject,  &ConstructNothing,
                                                   &CopyNothing, &DestroyRenderObject, nullptr};
constexpr TypeFunctionTable kMeshObjectFunctions = {&NewNothing,  &DeleteMeshObject,  &ConstructNothing,
                                                    &CopyNothing, &DestroyMeshObject, nullptr};

// A pointer member's type: pointer-sized, not serialised, no functions.
TypeDescription* DescribePointer(TypeDescription& description, const char* name) {
    // The callers pass a function-local static, so the first call fills it in and later calls
    // return the same address unchanged.
    if (description.IsInitialized())
        return &description;
    // The flag is added with |=, so flags already set on the description remain.
    description.mFlags |= kTypeNotSerialized;
    description.Initialize(name);
    // The size is that of the pointer itself, not of the object it points to: 8 bytes in a 64-bit
    // build.
    description.mSize = int32_t(sizeof(void*));
    return &description;
}
// The static lives inside this function, so Scene* and Agent* get separate descriptions although
// both are filled by the same helper.
TypeDescription* GetScenePointerDescription() {
    static TypeDescription sDescription;
    return DescribePointer(sDescription, "Scene*");
}
TypeDescription* GetAgentPointerDescription() {
    static TypeDescription sDescription;
    return DescribePointer(sDescription, "Agent*");
}

} // namespace

// The cache declines preloads on this platform; the answer is 1 whatever the handles say.
int32_t RenderObject_Mesh::MetaPreloadMeshes(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // The cast is unchecked. It holds because the operation is installed on the RenderObject_Mesh
    // description, whose objects are of this type.
    RenderObject_Mesh& mesh = *static_cast<RenderObject_Mesh*>(object);
    float time = 0.0f;
    // The caller may pass a pointer to a float as user data; null leaves the time at 0. Copying
    // the bytes avoids assuming that the untyped pointer is aligned for a float.
    if (userData)
        std::memcpy(&time, userData, sizeof(time));
    auto preload = [time](const RenderObject_Mesh::MeshInstance& instance) {
        // An instance whose mesh handle has no object info is skipped, so an unset mesh does not
        // stop the remaining ones from being asked for.
        if (HandleObjectInfo* info = instance.mhD3DMesh.GetHandleObjectInfo())
            info->PreloadAsync(time);
    };
    // The base instance is stored outside mMeshInstanceList and needs its own call. With three
    // entries in the list, four instances are visited.
    preload(mesh.mBaseMeshInstance);
    for (const RenderObject_Mesh::MeshInstance& instance : mesh.mMeshInstanceList)
        preload(instance);
    return eOpDone;
}

TypeDescription* TypeDescriptionGetter<RenderObjectInterface>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<RenderObjectInterface> builder(sDescription);
    builder.SetFunctions(&kInterfaceFunctions);
    // The member records are handed over by reference and are static, so they last as long as the
    // description they are added to.
    static MemberDescription sScene, sAgent, sLayer, sDirty;
    // The pointer members take their pointer descriptions in place of the placeholder type.
    builder.AddMember<int32_t>(sScene, "mpScene", QV_META_OFFSETOF(RenderObjectInterface, mpScene))
        .mpGetTypeDescription = &GetScenePointerDescription;
    // Without the replaced getter this member would be described as a four-byte integer, while the
    // pointer takes eight bytes in a 64-bit build.
    builder.AddMember<int32_t>(sAgent, "mpAgent", QV_META_OFFSETOF(RenderObjectInterface, mpAgent))
        .mpGetTypeDescription = &GetAgentPointerDescription;
    QV_META_MEMBER(builder, sLayer, RenderObjectInterface, mRenderLayer);
    // The registered name differs from the C++ field, so both are spelled out here. Code that
    // looks the member up by name has to use mRenderDirty.
    builder.AddMember<uint32_t>(sDirty, "mRenderDirty", QV_META_OFFSETOF(RenderObjectInterface, mChangeMask));
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<RenderObjectMeshTriangleSetInstance>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // No members are added, so a walk over the described members reaches this type but finds none
    // of its fields, among them mLightsParams, which relighting writes to.
    TypeDescriptionBuilder<RenderObjectMeshTriangleSetInstance> builder(sDescription);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<RenderObjectMeshVertexAnimationInstance>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<RenderObjectMeshVertexAnimationInstance> builder(sDescription);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<RenderObjectMeshInstance>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using Instance = RenderObjectMeshInstance;
    TypeDescriptionBuilder<Instance> builder(sDescription);
    // mSoftwareLitVertexBuffer and mVertexArrayLit are not registered. EnsureSoftwareLitBuffer
    // deletes and rebuilds them through raw pointers, so generic member code does not see them.
    static MemberDescription sMesh, sScene, sSphere, sBox, sSets, sAnimations, sDeformable, sSkinning, sVisible;
    QV_META_MEMBER(builder, sMesh, Instance, mhD3DMesh);
    QV_META_MEMBER(builder, sScene, Instance, mhSceneProperties);
    QV_META_MEMBER(builder, sSphere, Instance, mBoundingSphere);
    QV_META_MEMBER(builder, sBox, Instance, mBoundingBox);
    QV_META_MEMBER(builder, sSets, Instance, mTriangleSets);
    QV_META_MEMBER(builder, sAnimations, Instance, mVertexAnimationInstances);
    QV_META_MEMBER(builder, sDeformable, Instance, mbDeformable);
    QV_META_MEMBER(builder, sSkinning, Instance, mbTriangleSetSkinning);
    QV_META_MEMBER(builder, sVisible, Instance, mbVisible);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<RenderObject_Mesh>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using Mesh = RenderObject_Mesh;
    TypeDescriptionBuilder<Mesh> builder(sDescription);
    // Replaces the functions with the mesh's own table, so creating or copying through this
    // description does nothing, while delete and destroy work on the full mesh type.
    builder.SetFunctions(&kMeshObjectFunctions);
    // One static record per registration. A newly described member needs a record of its own,
    // since reusing one would make two registrations share the same storage.
    static MemberDescription sBase, sBaseInstance, sInstances, sDraw, sFacing, sFacingType, sZTest, sZWrite,
        sZWriteAlpha, sZ3DAlpha, sZFunc, sColorWrite, sCulling, sNormals, sTangents, sBounds, sObjectScale, sAxisScale,
        sSkeletonName, sPrepared, sCastShadows, sReceiveShadows, sCast2D, sShadowIntensity, sConstantAlpha,
        sAlphaStream, sAlphaMultiply, sForceAlpha, sGlow, sAlpha, sFresnel, sFXColor, sEmission, sDiffuse,
        sGroupInstances, sGroups;
    // The scene, agent, layer and dirty mask are reached through this base entry, so they are not
    // listed again below.
    QV_META_BASE(builder, sBase, Mesh, RenderObjectInterface);
    QV_META_MEMBER(builder, sBaseInstance, Mesh, mBaseMeshInstance);
    QV_META_MEMBER(builder, sInstances, Mesh, mMeshInstanceList);
    QV_META_MEMBER(builder, sDraw, Mesh, mbDraw);
    QV_META_MEMBER(builder, sFacing, Mesh, mbCameraFacing);
    QV_META_MEMBER(builder, sFacingType, Mesh, mCamFacingType);
    QV_META_MEMBER(builder, sZTest, Mesh, mbZTest);
    QV_META_MEMBER(builder, sZWrite, Mesh, mbZWrite);
    QV_META_MEMBER(builder, sZWriteAlpha, Mesh, mbZWriteAlpha);
    QV_META_MEMBER(builder, sZ3DAlpha, Mesh, mbZ3DAlpha);
    QV_META_MEMBER(builder, sZFunc, Mesh, mZFunc);
    QV_META_MEMBER(builder, sColorWrite, Mesh, mbColorWrite);
    QV_META_MEMBER(builder, sCulling, Mesh, mbCulling);
    QV_META_MEMBER(builder, sNormals, Mesh, mbShowNormals);
    QV_META_MEMBER(builder, sTangents, Mesh, mbShowTangents);
    QV_META_MEMBER(builder, sBounds, Mesh, mbShowBounds);
    QV_META_MEMBER(builder, sObjectScale, Mesh, mObjectScale);
    QV_META_MEMBER(builder, sAxisScale, Mesh, mAxisScale);
    QV_META_MEMBER(builder, sSkeletonName, Mesh, mSharedSkeletonAgentName);
    QV_META_MEMBER(builder, sPrepared, Mesh, mbPreparedToDraw);
    QV_META_MEMBER(builder, sCastShadows, Mesh, mbCastShadows);
    QV_META_MEMBER(builder, sReceiveShadows, Mesh, mbReceiveShadowsNew);
    QV_META_MEMBER(builder, sCast2D, Mesh, mbCast2DShadows);
    QV_META_MEMBER(builder, sShadowIntensity, Mesh, mRecShadowsIntensity);
    QV_META_MEMBER(builder, sConstantAlpha, Mesh, mbConstantAlpha);
    QV_META_MEMBER(builder, sAlphaStream, Mesh, mAlphaStreamValue);
    QV_META_MEMBER(builder, sAlphaMultiply, Mesh, mAlphaMultiply);
    QV_META_MEMBER(builder, sForceAlpha, Mesh, mbForceAsAlpha);
    QV_META_MEMBER(builder, sGlow, Mesh, mbHasGlow);
    QV_META_MEMBER(builder, sAlpha, Mesh, mbHasAlpha);
    QV_META_MEMBER(builder, sFresnel, Mesh, mSpecularFresnel);
    QV_META_MEMBER(builder, sFXColor, Mesh, mbFXColorActive);
    QV_META_MEMBER(builder, sEmission, Mesh, mConstantEmission);
    QV_META_MEMBER(builder, sDiffuse, Mesh, mDiffuseColor);
    // Textures refer to these elements by position through mLightGroupInstanceIndex. With three
    // elements, index 2 finds the last, while -1 or 3 makes FindSetLightGroup return null and the
    // set is not relit. Reordering the array therefore changes which lights a set receives.
    QV_META_MEMBER(builder, sGroupInstances, Mesh, mLightGroupInstances);
    QV_META_MEMBER(builder, sGroups, Mesh, mLightGroups);
    static OperationNode sPreload;
    // A request to report handles on a mesh object runs the preload callback. It must stay on this
    // description, because the callback casts its object straight to RenderObject_Mesh.
    builder.InstallOperation(sPreload, eMetaOpReportHandles, &RenderObject_Mesh::MetaPreloadMeshes);
    return builder.Get();
}
