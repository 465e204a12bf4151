// The scene's render side: render objects in layer order, viewports, lights and light groups, the
// one-time preparation after opening, the per-frame collection and the shadow hooks.
#include "core/ConsoleGuards.h"
#include "scene/RenderSceneServices.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

#include <algorithm>
#include <vector>

namespace {

// Hidden agents' render objects and viewports are neither prepared nor drawn; objects without an
// agent always are.
bool IsAgentHidden(const Agent* agent) { return agent && agent->IsHidden(); }

// The array is taken by reference with its size, so passing one of another length does not
// compile.
void CopyColor(float (&out)[4], const Color& color) {
    out[0] = color.r;
    out[1] = color.g;
    out[2] = color.b;
    out[3] = color.a;
}

// The block's colour, levels and radial blur as the after effects read them.
void PublishPostEffects(const PostEffectSettings& effects, SceneAfterEffectSettings& settings) {
    CopyColor(settings.mFXColor, effects.mFXColor);
    settings.mFXColorOpacity = effects.mFXColorOpacity;
    settings.mLevelsBlack = effects.mFXLevelsBlack;
    settings.mLevelsWhite = effects.mFXLevelsWhite;
    settings.mLevelsIntensity = effects.mFXLevelsIntensity;
    // Slots 0 to 2 hold the per-channel saturations and slot 3 the combined RGB value; readers
    // depend on this order.
    settings.mSaturation[0] = effects.mFXLevelsSaturationR;
    settings.mSaturation[1] = effects.mFXLevelsSaturationG;
    settings.mSaturation[2] = effects.mFXLevelsSaturationB;
    settings.mSaturation[3] = effects.mFXLevelsSaturationRGB;
    settings.mRadialBlurIntensity = effects.mFXRadialBlurIntensity;
    settings.mRadialBlurInner = effects.mFXRadialBlurInnerRadius;
    settings.mRadialBlurOuter = effects.mFXRadialBlurOuterRadius;
    CopyColor(settings.mRadialBlurTint, effects.mFXRadialBlurTint);
    settings.mRadialBlurTintIntensity = effects.mFXRadialBlurTintIntensity;
    settings.mRadialBlurScale = effects.mFXRadialBlurScale;
}

} // namespace

// One instance serves the whole process, so scenes collected one after another write to the same
// settings and the later one overwrites the earlier.
SceneAfterEffectSettings& GetSceneAfterEffectSettings() {
    static SceneAfterEffectSettings sSettings;
    return sSettings;
}

// ---- Render objects, viewports, lights -----------------------------------------------------------

void Scene::AddRenderObject(RenderObjectInterface* object) {
    if (!object || mRenderObjects.Contains(object))
        return;
    // Before the first object of a greater layer: the objects past that point leave the tail and
    // come back after the new one, so equal layers keep their order of addition.
    std::vector<RenderObjectInterface*> later;
    // With layers 0, 1, 1, 3 in the list and a new object of layer 1, the 3 is taken off, the loop
    // stops at the second 1, and the result is 0, 1, 1, new, 3. An object of the greatest layer
    // moves nothing.
    while (RenderObjectInterface* last = mRenderObjects.GetLast()) {
        if (last->mRenderLayer <= object->mRenderLayer)
            break;
        mRenderObjects.Remove(last);
        later.push_back(last);
    }
    mRenderObjects.PushBack(object);
    // The objects were gathered from the tail, so they go back in reverse: layers 5 and 7 were
    // stored as 7, 5 and are appended as 5, 7.
    for (auto it = later.rbegin(); it != later.rend(); ++it)
        mRenderObjects.PushBack(*it);
}

void Scene::RemoveRenderObject(RenderObjectInterface* object) {
    if (object)
        mRenderObjects.Remove(object);
}

void RenderObjectInterface::Render(RenderContext& context) {
    if (context.mpLists)
        context.mpLists->AddLayerMarkers(mRenderLayer);
}

// The layer is stored before the object is put back because AddRenderObject sorts by it, and the
// removal comes first because AddRenderObject ignores an object already listed. The object ends up
// behind others of its new layer. One that is not in the list only stores the value, which counts
// when it is added.
void RenderObjectInterface::SetRenderLayer(int32_t layer) {
    if (layer == mRenderLayer)
        return;
    mRenderLayer = layer;
    if (mpScene && mpScene->GetRenderObjects().Contains(this)) {
        mpScene->RemoveRenderObject(this);
        mpScene->AddRenderObject(this);
    }
}

void Scene::AddViewport(ViewportInterface* viewport) {
    if (viewport && !mViewports.Contains(viewport))
        mViewports.PushBack(viewport);
}

void Scene::RemoveViewport(ViewportInterface* viewport) {
    if (viewport)
        mViewports.Remove(viewport);
}

int32_t Scene::CountVisibleViewports() {
    int32_t count = 0;
    for (ViewportInterface* viewport = mViewports.GetFirst(); viewport; viewport = mViewports.GetNext(viewport)) {
        if (!IsAgentHidden(viewport->mpAgent))
            ++count;
    }
    return count;
}

void Scene::AddLight(LightInstanceBase* light) {
    if (light && !mLights.Contains(light))
        mLights.PushBack(light);
}

void Scene::RemoveLight(LightInstanceBase* light) {
    if (!light)
        return;
    mLights.Remove(light);
    // Iterates over a copy, so the loop stays valid even if a group's reaction to the removal
    // changes the light's own set of names.
    const std::set<Symbol> groups = light->mGroupNames;
    for (const Symbol& name : groups) {
        if (LightGroupBase* group = GetLightGroup(name, true))
            group->RemoveLight(light);
    }
}

// ---- Light groups: the renderer's when it is installed, else the plain base -------------------------

void LightGroupBase::AddLight(LightInstanceBase* light) {
    mLights.push_back(light);
    InvalidateLightKinds(light);
}

// Comparing sizes shows whether anything was erased, so a light that was not listed causes no
// notice. The notice goes out after the erase, when HasLight already answers false.
void LightGroupBase::RemoveLight(LightInstanceBase* light) {
    const size_t before = mLights.size();
    std::erase(mLights, light);
    if (mLights.size() != before)
        InvalidateLightKinds(light);
}

// The stale bit is set after the virtual notice, so it stands on return whatever an override does
// to the flags.
void LightGroupBase::InvalidateLightKinds(LightInstanceBase* light) {
    NotifyLightChanged(2, light);
    mFlags |= kFlagKindsStale;
}

bool LightGroupBase::HasLight(const LightInstanceBase* light) const {
    return std::find(mLights.begin(), mLights.end(), light) != mLights.end();
}

LightGroupBase* Scene::GetLightGroup(const Symbol& name, bool create) {
    for (LightGroupBase* group = mLightGroups.GetFirst(); group; group = mLightGroups.GetNext(group)) {
        if (group->mName == name)
            return group;
    }
    return create ? CreateLightGroup(name) : nullptr;
}

// Does not look for an existing group of that name; GetLightGroup does so before calling here,
// which keeps names unique. The scene owns the result until DeleteLightGroups.
LightGroupBase* Scene::CreateLightGroup(const Symbol& name) {
    LightGroupBase* group = RenderSceneServices::Get().CreateLightGroup();
    if (!group)
        group = new LightGroupBase();
    group->mName = name;
    mLightGroups.PushFront(group);
    return group;
}

void Scene::DeleteLightGroups() {
    // Each group is unlinked before it is deleted, so the list never points to freed memory and
    // GetFirst moves on. The lights are not deleted, as groups only refer to them.
    while (LightGroupBase* group = mLightGroups.GetFirst()) {
        mLightGroups.Remove(group);
        delete group;
    }
}

// ---- Rendering -------------------------------------------------------------------------------------

void Scene::PrepareToRender() {
    if (mbPreparedToRender)
        return;
    for (RenderObjectInterface* object = mRenderObjects.GetFirst(); object;) {
        // The successor is read before the call, so the object may leave the list while it
        // prepares itself.
        RenderObjectInterface* next = mRenderObjects.GetNext(object);
        if (!IsAgentHidden(object->mpAgent))
            object->PrepareToRender();
        object = next;
    }
    mbPreparedToRender = true;
}

// Does the one-time preparation early; a later PrepareToRender then returns at once.
void Scene::Preload() {
    if (!mbPreloadable)
        return;
    ConsoleReport(kConsoleLevelNotice, nullptr, "scene \"%s\": preloading", mName.c_str());
    PrepareToRender();
}

// Publishes the effect settings first, then lets render objects and viewports add their instances.
// A hidden scene returns before any of this and leaves the shared settings as they were.
void Scene::CollectRenderInstances(Camera* camera, int32_t pass) {
    if (mbHidden)
        return;
    SceneAfterEffectSettings& settings = GetSceneAfterEffectSettings();
    settings.m2DShadowBIntensity = m2DShadowBIntensity;
    settings.m2DShadowCIntensity = m2DShadowCIntensity;
    // When this is false the effect values below are not written and keep what an earlier
    // collection left, so readers must test the flag first. The 2D shadow intensities above are
    // written either way.
    settings.mbPublished = mbAfterEffectEnabled;
    if (mbAfterEffectEnabled) {
        // Works on a copy, so what the camera contributes never changes the scene's own stored
        // settings. The camera's parts are taken last and can therefore replace the colour and
        // opacity set just before.
        PostEffectSettings effects = mPostEffects;
        effects.mFXColor = GetFXColor();
        effects.mFXColorOpacity = GetFXColorOpacity();
        if (camera)
            effects.TakeActiveParts(camera->mPostEffects);
        PublishPostEffects(effects, settings);
        // An enabled camera with intensity 0.4 publishes 0.4; a disabled one, or no camera,
        // publishes 0 and so clears the value of an earlier collection.
        settings.mMotionBlur = camera && camera->mbMotionBlurEnabled ? camera->mMotionBlurIntensity : 0.0f;
        settings.mbCartoon = mbFXCartoonEnabled;
    }

    // Without a camera the render objects are skipped, but the viewports below still collect.
    if (camera) {
        RenderObjectInterface::RenderContext context;
        context.mpLists = mpRenderInstanceLists;
        context.mPass = pass;
        context.mpCamera = camera;
        for (RenderObjectInterface* object = mRenderObjects.GetFirst(); object;) {
            RenderObjectInterface* next = mRenderObjects.GetNext(object);
            if (!IsAgentHidden(object->mpAgent))
                object->Render(context);
            object = next;
        }
        // Closes the pass only after the last render object has added its instances.
        if (mpRenderInstanceLists)
            mpRenderInstanceLists->FinishPass();
    }
    for (ViewportInterface* viewport = mViewports.GetFirst(); viewport; viewport = mViewports.GetNext(viewport)) {
        if (!IsAgentHidden(viewport->mpAgent))
            viewport->CollectRenderInstances(pass);
    }
    // From here the next changed setting walks the render objects again. Their own change masks
    // are not cleared here.
    mPendingChanges = 0;
}

// Visits the viewports of hidden agents too, unlike the collection, so one hidden during the frame
// still gets its end-of-frame call.
void Scene::EndFrame() {
    if (mpRenderInstanceLists)
        mpRenderInstanceLists->Reset();
    for (ViewportInterface* viewport = mViewports.GetFirst(); viewport; viewport = mViewports.GetNext(viewport))
        viewport->EndFrame();
}

// Without a shadow map the answer is false, the same as having no active shadow lights.
bool Scene::PrepareShadows() { return mpShadowLightMap && mpShadowLightMap->PrepareShadows(this); }

void Scene::ReleaseShadows() {
    if (mpShadowLightMap)
        mpShadowLightMap->ReleaseShadows(this);
}
