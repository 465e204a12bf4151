// The frame road: every visible scene collects its render instances, then is drawn with its
// viewports into the default target, pass kind by pass kind with the after-effect switch on, in
// one bucket per scene and viewport without it; at the end the picture goes to the external screen.
// The view's own copy is made by the engine-facing device after the 2D layer (GLRenderDevice).
#include "render/RenderDevice.h"

#include "core/WeakPtr.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "render/AfterEffects.h"
#include "render/EffectManager.h"
#include "render/ExternalScreenCutoff.h"
#include "render/K3RenderBucket.h"
#include "render/K3RenderInstanceLists.h"
#include "render/K3ShadowLightContext.h"
#include "render/RenderObject_Viewport.h"
#include "render/TargetSlots.h"
#include "meta/resource/FileSysBase.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

#include <string>

namespace {

constexpr int32_t kPassKindCount = 11;
constexpr int32_t kDepthPrePassKind = 1;
constexpr int32_t kMainColourPassKind = 5;
// Lists 0, 1 and 3: what the scene collection fills.
constexpr int32_t kCollectedLists = 11;
const char kOverlayTintPrefix[] = "fx_overlayColorTint";

ExternalScreenCutoffReader gCutoffReader = nullptr;

// Weak: a camera that dies between frames is not mistaken for a new one made at its address.
WeakPtr<Camera>& LastCamera() {
    static WeakPtr<Camera>& sCamera = *new WeakPtr<Camera>(); // frames may run until the process ends
    return sCamera;
}

bool IsAgentHidden(const Agent* agent) { return agent && agent->IsHidden(); }

RenderObject_Viewport* AsViewport(ViewportInterface* viewport) {
    return dynamic_cast<RenderObject_Viewport*>(viewport);
}

bool StartsWith(const String& text, const char* prefix) {
    const size_t length = std::char_traits<char>::length(prefix);
    return text.size() >= length && std::char_traits<char>::compare(text.c_str(), prefix, length) == 0;
}

// The lists and region a pass draws: the viewport's own lists and its region, else the scene's
// lists and the whole target. False when there are no lists to draw.
bool ChoosePassInput(Scene* scene, RenderObject_Viewport* viewport, RenderInstanceLists*& lists,
                     ViewportRegion& region) {
    if (viewport) {
        lists = viewport->mpRenderInstanceLists;
        region = viewport->GetRegion();
    } else {
        lists = scene ? scene->mpRenderInstanceLists : nullptr;
    }
    return lists != nullptr;
}

void ExecuteListPass(RenderInstanceLists& lists, const ViewportRegion* region, bool clearColour, bool clearDepth,
                     const Color* clearColor, uint32_t listMask) {
    K3RenderBucket bucket(nullptr, false, region);
    bucket.mbClearColor = clearColour;
    bucket.mbClearDepth = clearDepth;
    if (clearColor)
        bucket.SetClearColor(*clearColor);
    if (!bucket.AddManagerPass(&lists))
        return;
    for (int32_t list = 0; list < K3RenderBucket::kListCount; ++list) {
        if (listMask & (1u << list))
            bucket.SetLastPassList(list);
    }
    bucket.Execute(true);
}

} // namespace

void SetExternalScreenCutoffReader(ExternalScreenCutoffReader reader) { gCutoffReader = reader; }

ExternalScreenCutoff GetExternalScreenCutoff() { return gCutoffReader ? gCutoffReader() : ExternalScreenCutoff(); }

Camera* RenderDevice::GetLastCamera() { return LastCamera().Get(); }

void RenderDevice::CheckCameraContinuity() {
    Scene* first = nullptr;
    for (Scene* scene = Scene::GetList().GetFirst(); scene; scene = Scene::GetList().GetNext(scene)) {
        if (!scene->IsHidden()) {
            first = scene;
            break;
        }
    }
    WeakPtr<Camera>& last = LastCamera();
    if (!first) {
        last = nullptr;
        return;
    }
    Camera* camera = first->GetCamera();
    if (!camera || camera != last.Get()) {
        last = camera;
        return;
    }
    if (camera->IsDelayMotionBlur())
        camera->ClearDelayMotionBlur();
}

void RenderDevice::DepthPrePass(RenderInstanceLists& lists, const ViewportRegion* region) {
    ExecuteListPass(lists, region, true, true, nullptr, 1u << 0);
}

void RenderDevice::MainColourPass(Scene* scene, RenderInstanceLists& lists, const ViewportRegion* region) {
    auto* k3Lists = dynamic_cast<K3RenderInstanceLists*>(&lists);
    if (k3Lists)
        k3Lists->mbExternalScreenCopy = false;
    if (!region && scene && k3Lists) {
        const ExternalScreenCutoff cutoff = GetExternalScreenCutoff();
        if (cutoff.mbEnabled && (cutoff.mScene.empty() || cutoff.mScene == scene->GetName())) {
            k3Lists->mbExternalScreenCopy = true;
            k3Lists->mCopyPriority = cutoff.mValue;
        }
    }
    const Color& background = GetBackgroundColor();
    const Color opaque{background.r, background.g, background.b, 1.0f};
    ExecuteListPass(lists, region, true, true, &opaque, (1u << 1) | (1u << 3));
}

bool RenderDevice::RenderScenePass(int32_t kind, Scene* scene, RenderObject_Viewport* viewport) {
    if (kind != kDepthPrePassKind && kind != kMainColourPassKind)
        return true;
    RenderInstanceLists* lists = nullptr;
    ViewportRegion region;
    if (!ChoosePassInput(scene, viewport, lists, region))
        return true;
    const ViewportRegion* ownRegion = viewport ? &region : nullptr;
    if (kind == kDepthPrePassKind)
        DepthPrePass(*lists, ownRegion);
    else
        MainColourPass(scene, *lists, ownRegion);
    return true;
}

void RenderDevice::DirectScenePass(Scene* scene, RenderObject_Viewport* viewport, bool clearColour, bool clearDepth) {
    RenderInstanceLists* lists = nullptr;
    ViewportRegion region;
    if (!ChoosePassInput(scene, viewport, lists, region))
        return;
    ExecuteListPass(*lists, viewport ? &region : nullptr, clearColour, clearDepth, nullptr,
                    (1u << 0) | (1u << 1) | (1u << 3));
}

bool RenderDevice::RenderScenes() {
    Scene::List& scenes = Scene::GetList();
    CheckCameraContinuity();
    for (Scene* scene = scenes.GetFirst(); scene; scene = scenes.GetNext(scene)) {
        if (!scene->IsHidden() && scene->mbAfterEffectEnabled)
            AfterEffects::PrepareScene(scene);
    }
    if (GameWindow* window = GameEngine::GetGameWindow())
        window->PreRender();
    SetLetterboxAllowed(true);

    for (Scene* scene = scenes.GetFirst(); scene; scene = scenes.GetNext(scene)) {
        if (scene->IsHidden())
            continue;
        scene->CollectRenderInstances(scene->GetCamera(), kCollectedLists);
        // The viewports sort their own lists; the scene's are sorted here.
        if (scene->mpRenderInstanceLists)
            scene->mpRenderInstanceLists->Sort(kCollectedLists);
    }
    // Finished loads are delivered between collection and drawing.
    if (FileSysBase* files = FileSysBase::Get())
        files->UpdateAsyncResults();
    // Only at effect quality 0, which the device never sets; no pass draws shadow maps yet.
    BeginFrameShadowLights(EffectManager::GetQualityLevel());

    bool drewAfterEffectScene = false;
    for (Scene* scene = scenes.GetFirst(); scene; scene = scenes.GetNext(scene)) {
        if (scene->IsHidden() || !scene->mbAfterEffectEnabled || !BeginScene(false))
            continue;
        for (int32_t kind = 0; kind < kPassKindCount; ++kind) {
            RenderScenePass(kind, scene, nullptr);
            for (ViewportInterface* entry = scene->mViewports.GetFirst(); entry;
                 entry = scene->mViewports.GetNext(entry)) {
                RenderObject_Viewport* viewport = AsViewport(entry);
                if (!viewport)
                    continue;
                viewport->MarkDrawn();
                if (!IsAgentHidden(viewport->mpAgent))
                    RenderScenePass(kind, scene, viewport);
            }
        }
        EndScene();
        ClearDepthStencil();
        drewAfterEffectScene = true;
    }

    // Only the first scene drawn clears the target; the rest draw over it (a viewport always
    // clears the colour of its own region).
    bool drewDirectScene = false;
    for (Scene* scene = scenes.GetFirst(); scene; scene = scenes.GetNext(scene)) {
        if (StartsWith(scene->GetName(), kOverlayTintPrefix) || scene->IsHidden() || scene->mbAfterEffectEnabled ||
            !BeginScene(false))
            continue;
        const bool first = !drewAfterEffectScene && !drewDirectScene;
        DirectScenePass(scene, nullptr, first, first);
        for (ViewportInterface* entry = scene->mViewports.GetFirst(); entry; entry = scene->mViewports.GetNext(entry)) {
            RenderObject_Viewport* viewport = AsViewport(entry);
            if (viewport && !IsAgentHidden(viewport->mpAgent))
                DirectScenePass(scene, viewport, true, first);
        }
        EndScene();
        ClearDepthStencil();
        drewDirectScene = true;
    }

    TargetSlots::ReleaseSlot(TargetSlots::Get(0));
    TargetSlots::ReleaseAll();
    AfterEffects::EndFrame();
    EndFrameShadowLights();

    if (!GetExternalScreenCutoff().mbEnabled)
        CopyToScreen(1, 2);
    return true;
}
