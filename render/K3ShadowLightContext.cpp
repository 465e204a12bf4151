/*
 * Keeps, for one scene, a list of records that tie each shadow light to the meshes it reaches, and
 * lends those records pooled targets for the length of a frame. UpdateShadowLights collects the
 * live casters and lights and calls RebuildMap only when either list has changed. AimShadowCameras
 * and AssignTargets then work through the records, matching casters, cameras and targets by index.
 * The two free functions at the end drive this through the scenes, and the end call must follow
 * even when the start call answered false.
 */
#include "render/K3ShadowLightContext.h"

#include "render/K3RenderTarget.h"
#include "render/K3ZBuffer.h"
#include "render/LightInstance.h"
#include "render/RenderObject_Mesh.h"
#include "render/RenderSystemSettings.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/Scene.h"

#include <algorithm>

namespace {

// The scratch lists of every frame; their storage lives on between frames.
DCArray<RenderObject_Mesh*>& ScratchCasters() {
    // One list serves the contexts of all scenes, so its contents hold only within a single
    // UpdateShadowLights call, which empties it first and copies out what it keeps.
    static DCArray<RenderObject_Mesh*> sCasters;
    return sCasters;
}

DCArray<LightInstance*>& ScratchLights() {
    static DCArray<LightInstance*> sLights;
    return sLights;
}

// Compares pointers in order, so the same objects in another order count as a change. The size
// test has to come first because std::equal reads as many elements of b as a has.
template <class T>
bool SameList(const DCArray<T*>& a, const DCArray<T*>& b) {
    return a.GetSize() == b.GetSize() && std::equal(a.begin(), a.end(), b.begin());
}

bool CastsShadows(const LightInstance& light) {
    const int32_t type = light.mLightType.mVal;
    return (type == LightType::eDirectionalShadows || type == LightType::ePointShadows) && light.mbTurnedOn;
}

// The caster's light group: in the key order of its "Render Lighting Groups", the first group name
// the scene has a group of (no "default" group is assumed).
LightGroupBase* CasterLightGroup(Scene& scene, RenderObject_Mesh& caster) {
    Map<Symbol, Symbol> groups;
    CopyShadowCasterLightGroups(caster, groups);
    for (const auto& entry : groups) {
        if (LightGroupBase* group = scene.GetLightGroup(entry.second, false))
            return group;
    }
    return nullptr;
}

// The direction the camera looks along at the caster: from a point light to the sphere's centre
// (left as it is when shorter than 1e-10), or a directional light's +z.
Vector3 ShadowDirection(LightInstance& light, const Sphere& sphere, bool& isPoint) {
    isPoint = light.mLightType.mVal == LightType::ePointShadows;
    Agent* agent = light.GetAgent();
    Node* node = agent ? agent->GetNode() : nullptr;
    const Transform world = node ? node->GetGlobalTransform() : Transform{};
    if (!isPoint)
        return Vector3::Rotate(Vector3{0.0f, 0.0f, 1.0f}, world.mRot);
    Vector3 direction = sphere.mCenter - world.mTrans;
    if (LengthSquared(direction) >= 1e-20f)
        direction.Normalize();
    return direction;
}

} // namespace

K3ShadowLightContext::~K3ShadowLightContext() { EndFrame(); }

// The order matters: the later steps dereference the lights and casters of the records, which is
// valid only once UpdateShadowLights has matched them against the live scene.
bool K3ShadowLightContext::BeginFrame() {
    if (!UpdateShadowLights() || !AimShadowCameras() || !AssignTargets())
        return false;
    // A buffer still held from an earlier call is kept; taking another would lose the pointer
    // needed to release the first.
    if (!mpDepthBuffer)
        mpDepthBuffer = K3ZBuffer::GetPooled(mShadowMapSize, mShadowMapSize, false);
    return mpDepthBuffer != nullptr;
}

// Emptying the list and nulling the pointer means a second call, such as the destructor's after a
// normal frame, finds nothing to release.
void K3ShadowLightContext::EndFrame() {
    for (K3RenderTarget* target : mTargetPool)
        target->Release();
    mTargetPool.ClearElements();
    if (mpDepthBuffer)
        mpDepthBuffer->Release();
    mpDepthBuffer = nullptr;
}

// The result points into mShadowLights, so it must not be kept across a rebuild of the map.
K3ShadowLight* K3ShadowLightContext::FindShadowLight(const LightInstance* light) {
    for (K3ShadowLight& record : mShadowLights) {
        if (record.mpLight == light)
            return &record;
    }
    return nullptr;
}

bool K3ShadowLightContext::GetShadowMapTargets(DCArray<K3RenderTarget*>& targets) {
    if (!mShadowLights.IsEmpty())
        targets.ClearElements();
    return false;
}

// Fills the scratch lists from the scene and compares them with the lists of the last rebuild. The
// early returns leave the old map as it was, and BeginFrame then stops before a later step reads
// it.
bool K3ShadowLightContext::UpdateShadowLights() {
    DCArray<RenderObject_Mesh*>& casters = ScratchCasters();
    DCArray<LightInstance*>& lights = ScratchLights();
    casters.ClearElements();
    lights.ClearElements();
    if (!mpScene || mpScene->GetRenderObjects().IsEmpty())
        return false;
    LinkedList<RenderObjectInterface, 0>& objects = mpScene->GetRenderObjects();
    for (RenderObjectInterface* object = objects.GetFirst(); object; object = objects.GetNext(object)) {
        RenderObject_Mesh* mesh = object->AsMesh();
        // Hiding an agent or switching off its shadows takes the mesh out of the list, which in
        // turn makes the lists differ and rebuilds the map.
        if (mesh && mesh->mbCastShadows && mesh->mpAgent && !mesh->mpAgent->IsHidden())
            casters.Add(mesh);
    }
    if (mpScene->mLights.IsEmpty())
        return false;
    for (LightInstanceBase* entry = mpScene->mLights.GetFirst(); entry; entry = mpScene->mLights.GetNext(entry)) {
        auto* light = dynamic_cast<LightInstance*>(entry);
        if (light && CastsShadows(*light))
            lights.Add(light);
    }
    if (lights.IsEmpty())
        return false;

    const bool castersDiffer = !SameList(casters, mCasters);
    const bool lightsDiffer = !SameList(lights, mLights);
    // The map can be empty although both lists have entries, when no caster's group contains any
    // of the lights. Unchanged lists then answer false without another rebuild.
    if (!castersDiffer && !lightsDiffer)
        return !mShadowLights.IsEmpty();
    if (castersDiffer)
        mCasters.Assign(casters);
    if (lightsDiffer)
        mLights.Assign(lights);
    return RebuildMap();
}

// Tests each light against each caster's group. If caster A's group holds lights 1 and 2 and
// caster B's holds only 2, the records are 1 with A, and 2 with A and B. A light that reaches no
// caster gets no record.
bool K3ShadowLightContext::RebuildMap() {
    ++mRebuildCount;
    mShadowLights.ClearElements();
    if (!mpScene)
        return false;
    for (LightInstance* light : mLights) {
        light->ResetShadowCameraFlags();
        K3ShadowLight record;
        record.mpLight = light;
        for (RenderObject_Mesh* caster : mCasters) {
            LightGroupBase* group = CasterLightGroup(*mpScene, *caster);
            if (!group)
                continue;
            for (auto* member : group->mLights) {
                if (member == light)
                    record.mCasters.Add(caster);
            }
        }
        if (!record.mCasters.IsEmpty())
            mShadowLights.Add(record);
    }
    return !mShadowLights.IsEmpty();
}

// Camera i of a light belongs to caster i of its record, so the count is set before the cameras
// are fetched, and a caster that can't be read is skipped without shifting the ones after it.
bool K3ShadowLightContext::AimShadowCameras() {
    if (mShadowLights.IsEmpty())
        return false;
    for (K3ShadowLight& record : mShadowLights) {
        LightInstance* light = record.mpLight;
        light->SetShadowCameraCount(record.mCasters.GetSize());
        for (int32_t i = 0; i < record.mCasters.GetSize(); ++i) {
            Camera* camera = light->GetShadowCamera(i);
            K3ShadowCasterValues caster;
            if (!camera || !ReadShadowCasterValues(*record.mCasters[i], caster))
                continue;
            // Exactly -1 means the caster has no alpha stream, which counts as full intensity; any
            // other value, such as 0.5, is passed on as it is.
            const float intensity = caster.mAlphaStreamValue == -1.0f ? 1.0f : caster.mAlphaStreamValue;
            const Sphere sphere = GetCasterBoundingSphere(caster);
            bool isPoint = false;
            const Vector3 direction = ShadowDirection(*light, sphere, isPoint);
            camera->FitOrthographicToSphere(sphere.mCenter, sphere.mRadius, direction);
            if (isPoint)
                camera->LookAt(sphere.mCenter);
            camera->SetShadowFactor(intensity);
        }
    }
    return true;
}

// Tops the pool list up to eight, so targets already held are not taken twice. On failure those
// taken stay in mTargetPool for EndFrame to release.
bool K3ShadowLightContext::AssignTargets() {
    if (mShadowLights.IsEmpty())
        return false;
    while (mTargetPool.GetSize() < kTargetPoolSize) {
        K3RenderTarget* target = K3RenderTarget::GetPooled(mShadowMapSize, mShadowMapSize, kTargetKind);
        if (!target)
            return false;
        mTargetPool.Add(target);
    }
    // The index runs on across the records: with 5 and 6 casters, the first light gets five
    // targets and the second the remaining three. mTargets can therefore be shorter than mCasters,
    // and its size must be checked before indexing.
    int32_t next = 0;
    for (K3ShadowLight& record : mShadowLights) {
        record.mTargets.ClearElements();
        for (int32_t i = 0; i < record.mCasters.GetSize() && next < mTargetPool.GetSize(); ++i)
            record.mTargets.Add(mTargetPool[next++]);
    }
    return true;
}

// With object scale 2 and axis scales 1, 0.5 and 1 the largest product is 2, padded to 2.6, so a
// radius of 1 becomes 2.6. The scales affect only the radius; the centre goes through the
// transform alone.
Sphere K3ShadowLightContext::GetCasterBoundingSphere(const K3ShadowCasterValues& caster) {
    const Vector3& axis = caster.mAxisScale;
    float scale = std::max({caster.mObjectScale * axis.x, caster.mObjectScale * axis.y, caster.mObjectScale * axis.z});
    if (scale != 1.0f)
        scale *= 1.3f;
    Sphere sphere;
    sphere.mCenter = TransformPoint(caster.mTransform, caster.mBoundingSphere.mCenter);
    sphere.mRadius = caster.mBoundingSphere.mRadius * scale;
    return sphere;
}

bool BeginFrameShadowLights(int32_t effectQualityLevel) {
    if (effectQualityLevel != 0 || RenderSystemSettings::GetShadowRenderingSetting() == 2)
        return false;
    for (Scene* scene = Scene::GetList().GetFirst(); scene; scene = Scene::GetList().GetNext(scene)) {
        // The first visible scene decides the answer, even if it has no shadow lights; later
        // scenes are not tried.
        if (!scene->IsHidden())
            return scene->PrepareShadows();
    }
    return false;
}

// Goes through hidden scenes too, since the scene that was prepared may have been hidden during
// the frame.
void EndFrameShadowLights() {
    for (Scene* scene = Scene::GetList().GetFirst(); scene; scene = Scene::GetList().GetNext(scene))
        scene->ReleaseShadows();
}
