// Camera layers, and the scene's active camera chosen from them.
#include "scene/CameraLayer.h"

#include "core/Symbol.h"
#include "engine/Application.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "script/ScriptCalls.h"
#include "script/ScriptGuard.h"
#include "script/ScriptManager.h"

#include <algorithm>

// Keeps a stack of weak camera references per layer and picks the scene's active camera from the
// layers. A change to a stack ends in Scene::OnCameraChanged, which drops the cached choice,
// chooses again, moves the scene-effect ownership and calls the script functions. Scene::GetCamera
// fills that cache on demand, so a cached camera stays the answer until it dies or the cache is
// reset. The scene's own activate, push and pop calls work on the tail layer alone.
CameraLayer::CameraLayer(Scene* scene, const String& name, int32_t owner)
    : mpScene(scene), mName(name), mOwner(owner) {}

void CameraLayer::NotifyScene() {
    if (mpScene)
        mpScene->OnCameraChanged();
}

Camera* CameraLayer::GetCamera() {
    while (!mCameras.empty()) {
        if (Camera* camera = mCameras.back().Get())
            return camera;
        mCameras.pop_back();
    }
    return nullptr;
}

void CameraLayer::SetCamera(Camera* camera) {
    if (mCameras.size() == 1 && mCameras.front().Get() == camera && camera)
        return;
    // With the stack empty, PushCamera cannot refuse the camera as already current, so a
    // replacement gives the scene exactly one notice.
    mCameras.clear();
    if (!camera) {
        NotifyScene();
        return;
    }
    PushCamera(camera);
}

void CameraLayer::PushCamera(Camera* camera) {
    if (!camera || GetCamera() == camera)
        return;
    mCameras.emplace_back(camera);
    NotifyScene();
}

void CameraLayer::PopCamera(Camera* camera) {
    // Read before the entries go: afterwards an empty cache could be refilled from what is left,
    // and the comparison below would miss the change.
    Camera* active = mpScene ? mpScene->GetCamera() : nullptr;
    auto found = std::find_if(mCameras.begin(), mCameras.end(),
                              [camera](const WeakPtr<Camera>& entry) { return entry.Get() == camera; });
    if (found == mCameras.end())
        return;
    WeakPointerSlot* slot = found->GetSlot();
    // Entries are matched by weak-pointer slot, not by pointer, because all dead entries read as
    // null. A null argument thus removes one dead camera's entries and leaves those of other dead
    // cameras.
    std::erase_if(mCameras, [slot](const WeakPtr<Camera>& entry) { return entry.GetSlot() == slot; });
    if (active == camera)
        NotifyScene();
}

void CameraLayer::SetCameraFromAgent(const String& agentName) {
    if (!mpScene)
        return;
    Scene::AgentInfo* info = mpScene->FindAgent(Symbol(agentName.c_str()));
    if (!info) {
        SetCamera(nullptr);
        return;
    }
    Agent* agent = info->mpAgent.Get();
    if (!agent)
        return;
    Node* node = agent->GetNode();
    SetCamera(node ? node->GetObjData<Camera>(Symbol(), false) : nullptr);
}

void CameraLayer::Clear() {
    mCameras.clear();
    mpScene = nullptr;
}

// ---- The scene's side ------------------------------------------------------------------------------

namespace {

// Calls the global function of that name, protected, with the text as its one argument; a missing
// function or an error is dropped. The stack is left as it was.
void CallCameraChangeFunction(lua_State* L, const String& name, const String& agentName) {
    if (!ScriptFunctionExists(name))
        return;
    const int32_t height = lua_gettop(L);
    ScriptGuard(L, [&](lua_State* state) {
        int32_t index = 0;
        if (!LookUpScriptFunction(state, name.c_str(), &index))
            return;
        lua_pushstring(state, agentName.c_str());
        ProtectedCallAt(state, index);
    });
    lua_settop(L, height);
}

} // namespace

Camera* Scene::GetCamera() {
    if (Camera* cached = mActiveCamera.Get())
        return cached;
    // GetCamera on a layer drops dead entries from its top, so a layer holding only destroyed
    // cameras is passed over like an empty one.
    for (CameraLayer* layer = mpCameraLayers; layer; layer = layer->mpNext) {
        if (Camera* camera = layer->GetCamera()) {
            mActiveCamera = camera;
            return camera;
        }
    }
    return nullptr;
}

CameraLayer* Scene::AddCameraLayer(const String& name, int32_t owner) {
    // A new layer is empty and cannot supply a camera, so the active choice stands and no notice
    // is needed.
    CameraLayer* layer = new CameraLayer(this, name, owner);
    layer->mpNext = mpCameraLayers;
    if (mpCameraLayers)
        mpCameraLayers->mpPrev = layer;
    mpCameraLayers = layer;
    return layer;
}

void Scene::RemoveCameraLayer(const String& name, int32_t owner) {
    Camera* active = GetCamera();
    for (CameraLayer* layer = mpCameraLayers; layer; layer = layer->mpNext) {
        if (layer->GetOwner() != owner || !(layer->GetName() == name))
            continue;
        Camera* top = layer->GetCamera();
        (layer->mpPrev ? layer->mpPrev->mpNext : mpCameraLayers) = layer->mpNext;
        if (layer->mpNext)
            layer->mpNext->mpPrev = layer->mpPrev;
        delete layer;
        // The cache still holds the outgoing camera here, which lets OnCameraChanged take the
        // scene effects from it before choosing again.
        if (active && active == top)
            OnCameraChanged();
        break;
    }
    // The view may have cut to another camera: the renderer holds back at least one frame.
    Application::RaiseRenderDelay(1);
}

void Scene::DeleteCameraLayers() {
    while (CameraLayer* layer = mpCameraLayers) {
        mpCameraLayers = layer->mpNext;
        delete layer;
    }
    // The layers' destructors do not notify the scene, and a camera can outlive its layers, so the
    // cache would go on returning it without this reset.
    mActiveCamera.Reset();
}

CameraLayer* Scene::GetBaseCameraLayer() const {
    CameraLayer* layer = mpCameraLayers;
    while (layer && layer->mpNext)
        layer = layer->mpNext;
    return layer;
}

void Scene::ActivateCamera(Camera* camera) {
    if (CameraLayer* base = GetBaseCameraLayer())
        base->SetCamera(camera);
}

void Scene::PushCamera(Camera* camera) {
    if (CameraLayer* base = GetBaseCameraLayer())
        base->PushCamera(camera);
}

void Scene::PopCamera(Camera* camera) {
    if (CameraLayer* base = GetBaseCameraLayer())
        base->PopCamera(camera);
}

void Scene::OnCameraChanged() {
    // Must come before the reset: the cache is what still knows the previous camera. If that
    // camera has died, this finds the new choice, which gives up the ownership and regains it
    // below.
    if (Camera* old = GetCamera())
        old->SetSceneFXOwner(this, false);
    mActiveCamera.Reset();
    Camera* camera = GetCamera();
    if (!camera)
        return;
    // Done ahead of the script checks, so the effects switch even when no function is called.
    camera->SetSceneFXOwner(this, true);
    lua_State* L = GetScriptState();
    Agent* agent = camera->GetAgent();
    if (!L || mCameraChangeCallbacks.empty() || !agent)
        return;
    // Copies: a callback may rename the agent or change the list.
    const String agentName = agent->GetName();
    const std::vector<String> names = mCameraChangeCallbacks;
    for (const String& name : names) {
        if (!name.empty())
            CallCameraChangeFunction(L, name, agentName);
    }
}
